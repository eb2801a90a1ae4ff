#include "catalogue/idevice.h"

#include "platform/rtl/sys_utils.h"
#include "platform/sqlite/sqlite_db.h"

namespace lumora {

std::string CatalogueDataDir() {
  std::string dir = TCommonController::GetInstance()->GetString("DataDir", "");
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
  AlbumObjectList = new rtl::TStringList();
}

void TPhotosSqliteImage::UnInit() { rtl::FreeAndNil(AlbumObjectList); }

void TPhotosSqliteImage::AddToAlbum(TPhotosAlbumObject* AlbumObject) {
  if (!AlbumObjectList) return;
  AlbumObjectList->AddObject(rtl::IntToStr(AlbumObjectList->Count()), AlbumObject);
}

bool TPhotosSqliteImage::InAlbum(const TPhotosAlbumObject* AlbumObject) const {
  return AlbumObjectList && AlbumObjectList->IndexOfObject(AlbumObject) >= 0;
}

void TPhotosPersonRecord::Init() {
  Key = 0;
  ZPERSON = 0;
  zpztype = 0;
  ZMDID.clear();
  ZDISPLAYNAME.clear();
  ZFULLNAME.clear();
  ZRESOURCEDATA = nullptr;
}

void TPhotosPersonRecord::UnInit() { rtl::FreeAndNil(ZRESOURCEDATA); }

std::string TPhotosPersonRecord::GetDisplayName() const {
  if (!ZDISPLAYNAME.empty()) return ZDISPLAYNAME;
  if (!ZFULLNAME.empty()) return ZFULLNAME;
  return ZMDID;
}

// ---------------------------------------------------------------------------------------------------------
// TiDevice

TiDevice::TiDevice(rtl::TObject* AOwner) {
  (void)AOwner;
  PhotoDatabaseAlbumList = new THashedStringIntegerList();
  PhotoDatabaseImagesList = new THashedStringIntegerList();
  RecordingsList = new THashedStringIntegerList();
  RecordingsList->SetSorted(true);
  RecordingsList->SetDuplicates(rtl::dupAccept);
  RecordingsList->SortType = hilSortString;
  PhotosSqliteAlbumList = new THashedStringIntegerList();
  BaseLocationList = new THashedStringListNew();
  BaseLocationList->SortType = hslSortName;
}

TiDevice::~TiDevice() {
  ClearMusic();
  DoClearPhotoDatabase();
  DoClearPhotosSqlite();
  rtl::FreeAndNil(PhotoDatabaseAlbumList);
  rtl::FreeAndNil(PhotoDatabaseImagesList);
  rtl::FreeAndNil(RecordingsList);
  rtl::FreeAndNil(PhotosSqliteAlbumList);
  rtl::FreeAndNil(BaseLocationList);
  ReleasePersons();
}

void TiDevice::SetiDeviceType(TiDeviceType Value) {
  FiDeviceType = Value;
  Photo_CameraRoll_Exist = false;
  Photo_Shared_Exist = false;
  Photo_Library_Exist = false;
  Photo_Albums_Exist = false;
  Photo_Person_Exist = false;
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
  for (THashedStringIntegerList* list : {PhotoDatabaseAlbumList, PhotoDatabaseImagesList}) {
    if (!list) continue;
    for (int i = 0; i < list->Count(); ++i) delete list->Objects(i);
    list->Clear();
  }
  Photo_CameraRoll_Exist = false;
  Photo_Shared_Exist = false;
  Photo_Library_Exist = false;
  Photo_Albums_Exist = false;
}

void TiDevice::DoClearPhotosSqlite() {
  PhotoSqliteDB.reset();
  for (auto& [key, asset] : PhotosSqliteImagesList) asset.UnInit();
  PhotosSqliteImagesList.clear();
  if (PhotosSqliteAlbumList) {
    for (int i = 0; i < PhotosSqliteAlbumList->Count(); ++i) delete PhotosSqliteAlbumList->Objects(i);
    PhotosSqliteAlbumList->Clear();
  }
  Photo_CameraRoll_Exist = false;
  Photo_Shared_Exist = false;
  Photo_Library_Exist = false;
  Photo_Albums_Exist = false;
}

void TiDevice::ReleasePersons() {
  if (!PhotosSqlitePersonList) return;
  for (auto& [key, person] : *PhotosSqlitePersonList) person.UnInit();
  PhotosSqlitePersonList.reset();
}

void TiDevice::ClearMusic() {
  AmhsdListSongs = {};
  MediaLibraryItemDictionary.clear();
  MediaLibraryItemArtistDictionary.clear();
  MediaLibraryAlbumDictionary.clear();
  MediaLibraryGenreDictionary.clear();
  MediaLibraryComposerDictionary.clear();
  MediaLibraryContainerDictionary.clear();
  if (BaseLocationList) BaseLocationList->Clear();
  Songs.clear();
  PurchasesDictionary.clear();
  PodcastsDictionary.clear();
  PlaylistDictionary.clear();
  FileTypeDictionary.clear();
  AlbumDictionary.clear();
  ArtistDictionary.clear();
  if (RecordingsList) {
    for (int i = 0; i < RecordingsList->Count(); ++i) delete RecordingsList->Objects(i);
    RecordingsList->Clear();
  }
}

bool TiDevice::getSongByID(uint64_t ID, TSong& Song) const {
  auto it = Songs.find(ID);
  if (it == Songs.end()) return false;
  Song = it->second;
  return true;
}

}  // namespace lumora
