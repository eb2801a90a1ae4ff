/*
 * Implements the model's resets: the record Init helpers, the constructor's list settings, and the
 * clears of the three catalogues. ClearPhotoDatabase and ClearPhotosSqlite only mark a clear
 * pending while a read of that catalogue runs. Otherwise they call the Do variants, which close
 * open sources first and then empty the lists and the four shared tab flags. SetiDeviceType resets
 * all five tab flags and then drives all three clears.
 */
#include "catalogue/idevice.h"

#include <algorithm>

#include "foundation/shared_settings.h"
#include "platform/rtl/sys_utils.h"
#include "platform/sqlite/sqlite_db.h"

namespace lumora {

// A trailing slash is added only to a non-empty folder: "/data" gives "/data/", while "" stays "",
// so names joined to it become relative paths.
std::string CatalogueDataDir() {
  std::string dir = settings::DataDir();
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

// ---------------------------------------------------------------------------------------------------------
// Records

void TPhotosSqliteImage::Init() {
  Key = 0;
  ThumbIndex = 0;
  Height = 0;
  Width = 0;
  TakenUnixTime = 0;
  IsDeleted = false;
  IsLivePhoto = false;
  ImagePathIniDevice.clear();
  // Only the pointers are dropped; the albums belong to the model's album list.
  AlbumObjectList.clear();
}

void TPhotosSqliteImage::UnInit() { AlbumObjectList.clear(); }

// There is no duplicate check: adding the same album twice stores it twice, and InAlbum's linear
// search still finds it.
void TPhotosSqliteImage::AddToAlbum(const TPhotosAlbumObject* AlbumObject) { AlbumObjectList.push_back(AlbumObject); }

bool TPhotosSqliteImage::InAlbum(const TPhotosAlbumObject* AlbumObject) const {
  return std::find(AlbumObjectList.begin(), AlbumObjectList.end(), AlbumObject) != AlbumObjectList.end();
}

void TPhotosPersonRecord::Init() {
  Key = 0;
  ZPERSON = 0;
  zpztype = 0;
  ZMDID.clear();
  ZDISPLAYNAME.clear();
  ZFULLNAME.clear();
  ZRESOURCEDATA.reset();
}

void TPhotosPersonRecord::UnInit() { ZRESOURCEDATA.reset(); }

std::string TPhotosPersonRecord::GetDisplayName() const {
  if (!ZDISPLAYNAME.empty()) return ZDISPLAYNAME;
  if (!ZFULLNAME.empty()) return ZFULLNAME;
  return ZMDID;
}

// ---------------------------------------------------------------------------------------------------------
// TiDevice

TiDevice::TiDevice(rtl::TObject* AOwner) {
  (void)AOwner;
  // Sorted with duplicates accepted, so recordings with equal names are kept side by side.
  FRecordingsList.SetSorted(true);
  FRecordingsList.SetDuplicates(rtl::dupAccept);
  FRecordingsList.SortType = hilSortString;
  FBaseLocationList.SortType = hslSortName;
}

TiDevice::~TiDevice() {
  // The database first: nothing may read it while the catalogue goes.
  PhotoSqliteDB.reset();
}

void TiDevice::SetiDeviceType(TiDeviceType Value) {
  FiDeviceType = Value;
  Photo_CameraRoll_Exist = false;
  Photo_Shared_Exist = false;
  Photo_Library_Exist = false;
  Photo_Albums_Exist = false;
  Photo_Person_Exist = false;
  // Music is cleared at once, but the two photo clears may be deferred while a read of theirs
  // runs, so their lists can outlive this call.
  ClearMusic();
  ClearPhotoDatabase();
  ClearPhotosSqlite();
}

void TiDevice::ClearPhotoSettings() {
  F_PhotossqliteCopied = false;
  F_120x120ithmbCopied = false;
  F_PhotoDatabaseCopied = false;
  F_BTH_5Copied = false;
  F_BTH_7Copied = false;
  F_158x158ithmbCopied = false;
  F_iOS7_4031ithmbCopied = false;
  F_iOS7_4132ithmbCopied = false;
  F_240x240ithmbCopied = false;
  F_iOS15_4531ithmbCopied = false;
}

void TiDevice::ClearPhotoDatabase() {
  // Emptying the lists now would free objects the running read is still filling, so only the
  // request is kept.
  if (FReadingPhotoDatabase) {
    FPendingClearPhotoDatabase = true;
    return;
  }
  DoClearPhotoDatabase();
}

void TiDevice::ClearPhotosSqlite() {
  if (FReadingPhotosSqlite) {
    FPendingClearPhotosSqlite = true;
    return;
  }
  DoClearPhotosSqlite();
}

void TiDevice::DoClearPhotoDatabase() {
  FThumbFileCache.reset();  // no file of the old source stays open (an iPod must be able to go)
  FPhotoDatabaseAlbumList.Clear();
  FPhotoDatabaseImagesList.Clear();
  Photo_CameraRoll_Exist = false;
  Photo_Shared_Exist = false;
  Photo_Library_Exist = false;
  Photo_Albums_Exist = false;
}

void TiDevice::DoClearPhotosSqlite() {
  PhotoSqliteDB.reset();
  // The assets point at the albums: they go first.
  FPhotosSqliteImagesList.clear();
  FPhotosSqliteAlbumList.Clear();
  Photo_CameraRoll_Exist = false;
  Photo_Shared_Exist = false;
  Photo_Library_Exist = false;
  Photo_Albums_Exist = false;
}

void TiDevice::ClearMusic() {
  // Assigning {} sets all 20 list holders back to zero lengths and starts.
  AmhsdListSongs = {};
  MediaLibraryItemDictionary.clear();
  MediaLibraryItemArtistDictionary.clear();
  MediaLibraryAlbumDictionary.clear();
  MediaLibraryGenreDictionary.clear();
  MediaLibraryComposerDictionary.clear();
  MediaLibraryContainerDictionary.clear();
  FBaseLocationList.Clear();
  Songs.clear();
  PurchasesDictionary.clear();
  PodcastsDictionary.clear();
  PlaylistDictionary.clear();
  FileTypeDictionary.clear();
  AlbumDictionary.clear();
  ArtistDictionary.clear();
  FRecordingsList.Clear();  // the list owns its objects
}

}  // namespace lumora
