#pragma once
// TiDevice: the model of one photo source (a connected device through the connector's copies, an iPod, an
// iTunes photo cache or an iTunes backup). It holds the source's kind, the file-copied flags, the catalogue
// of the photo library database (photos, albums, persons), the catalogue of the older binary Photo
// Database (images with their thumbnail references, albums), the tab flags that tell the main window which
// views to offer, and the music catalogue. Its readers and thumbnail decoders live in the other files of
// this folder. GUI thread only.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalogue/bitmap_rgb.h"
#include "catalogue/foundation_link.h"
#include "catalogue/owned_list.h"
#include "platform/rtl/classes.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/object.h"
#include "platform/rtl/string_list.h"
#include "platform/win/messages.h"

namespace lumora {

class TSQLiteDatabase;
class TSQLiteQuery;
struct TThumbFileCache;
struct TPhotosSqliteLayout;

// Of a fixed width: a kind read from outside may hold any number, which must stay a value to check.
enum TiDeviceType : int { itiPodTouch, itiPhone, itiPad, itiPodMAC, itiPodWindows, itiTunesCache, itiTunes, itNone };
// The set of kinds a device search looks for.
using TiDeviceTypeArray = std::vector<TiDeviceType>;
enum TiDeviceConnectType { icDetecting, icConnected, icDisconnected, icNone };
// Layout of the photo library database: oldest, middle, newest.
enum TPhotoSqliteVersion { psv1, psv2, psv3 };
enum TPhotoAlbumSourceType { astPhotoDatabase, astPhotosSqlite };
enum TPhotosAlbumType {
  abtDeleted,
  abtUserCreate,
  abtCameraRoll,
  abtPhotoStream,
  abtLibrary,
  abtShared,
  abtBurst,
  abtPanoramas,
  abtFavorite,
  abtHidden,
  abtAllPhotos,
  abtLivePhotos,
  abtScreenShots,
  abtScreenRecordings,
  abtSlomo,
  abtTimelapse,
  abtRAW,
  abtSelfies,
  abtPortrait,
  abtUnknownAlbum,
  abtUnknown
};
// How Photo Database file names become paths.
enum TThumbFileType { ttiDevice, ttiTunesCache };
// Encoding of a decoded thumbnail.
enum TImageStreamType { stJpeg, stBitmap };
// Which stored picture of a Photo Database image to use.
enum TReadITHMBModeOption { riFullResolutionOrMaxSizeThumb, riMaxSizeThumb, riDisplay, riThumbImageIndex };
enum TiTunesDBVersion { itdbviTunesDB, itdbviTunesCDB, itdbvMediaLibrary };

// Prefix of the keys of the albums the readers make themselves (followed by the album list's count).
inline constexpr const char* CONST_NON_DB_ALBUM_PREFIX = "CONST_NON_DB_ALBUM_PREFIX";

// Window messages of the progress of a photo library read, sent to the window kept by the controller as
// "TFormMain_Handle": the number of steps of the read, then one per step done.
constexpr win::UINT WM_CATALOGUE_PROGRESS_MAX = 0x507;
constexpr win::UINT WM_CATALOGUE_PROGRESS_STEP = 0x508;

// Fixed-record thumbnail files in the data folder.
inline constexpr const char* kFile_pdst = "pdst.qlx";  // square thumbnails: 79, 120, 158 or 240 layout
inline constexpr const char* kFile_pdcq = "pdcq.qlx";  // 120 x 120, newer layout
inline constexpr const char* kFile_adcq = "adcq.qlx";  // 64 x 64, newer layout
inline constexpr const char* kFile_pscq = "pscq.qlx";  // ASTC-compressed, newest layout

struct TReadITHMBMode {
  TReadITHMBModeOption option = riDisplay;
  int32_t thumbImageIndex = -1;  // callers pass -1
};

// One stored picture of a Photo Database image.
struct RPhotoDatabaseThumbImage {
  std::string filePath;           // .ithmb or full-resolution file, relative, "\" separators as stored
  bool isFullResolution = false;  // a kind 5 entry, or a file name ending in .jpg, .gif or .png
  uint16_t imageHeigth = 0;
  uint16_t imageWidth = 0;
  uint64_t imageFilesize = 0;  // byte size of the record in its file
  int32_t imageMode = 0;       // 2 thumbnail, 5 full resolution
  uint64_t offset = 0;         // byte offset of the record in the .ithmb file
  uint64_t correlationID = 0;  // format number of the record
  uint16_t imageWidthPadding = 0;
  uint16_t imageHeightPadding = 0;
  uint16_t Unknown16_3 = 0, Unknown16_4 = 0;
  uint32_t Unknown32_1 = 0, Unknown32_2 = 0, Unknown32_3 = 0, Unknown32_4 = 0;
};

class TPhotosAlbumObject;

// One photo or video of the photo library database.
struct TPhotosSqliteImage {
  int32_t Key = 0;                 // the asset's primary key
  int32_t ThumbIndex = 0;          // record index in the fixed-record thumbnail files
  bool IsDeleted = false;          // in the trash
  std::string ImagePathIniDevice;  // directory + "/" + file name, a path on the device
  int32_t Height = 0;
  int32_t Width = 0;
  bool IsLivePhoto = false;
  int32_t TakenUnixTime = 0;  // seconds since 1970-01-01 UTC; 0 when unknown
  // The albums the asset belongs to, in the order it was added to them (the index is the running
  // number). The albums belong to the model's album list.
  std::vector<const TPhotosAlbumObject*> AlbumObjectList;

  void Init();
  void UnInit();
  void AddToAlbum(const TPhotosAlbumObject* AlbumObject);
  bool InAlbum(const TPhotosAlbumObject* AlbumObject) const;
};

// One person (face group) of the photo library database.
struct TPhotosPersonRecord {
  int32_t Key = 0;      // running number from 1 in reading order
  int32_t ZPERSON = 0;  // the person's primary key
  std::string ZMDID;
  std::string ZDISPLAYNAME;
  std::string ZFULLNAME;
  std::unique_ptr<rtl::TMemoryStream> ZRESOURCEDATA;  // the face crop blob; freed by UnInit
  int32_t zpztype = 0;

  void Init();
  void UnInit();
  // The display name, else the full name, else the identifier text.
  std::string GetDisplayName() const;
};

class TPhotoDatabaseImage : public rtl::TObject {
 public:
  explicit TPhotoDatabaseImage(rtl::TObject* AOwner = nullptr) { (void)AOwner; }
  uint64_t ImageID = 0;
  uint64_t PosInPhotoDatabase = 0;                    // file offset of the image's record
  std::vector<RPhotoDatabaseThumbImage> ThumbImages;  // in file order
};

class TPhotosAlbumObject : public rtl::TObject {
 public:
  std::string AlbumName;
  TPhotoAlbumSourceType AlbumSourceType = astPhotosSqlite;
  TPhotosAlbumType AlbumType = abtUnknown;
  std::string CloudGUID;
  // Running number (the index) → asset key or image id, in the order members were added.
  std::vector<int64_t> AlbumPhotos;
  // Stores the id under the current count.
  void AddImageID(int64_t ImageID) { AlbumPhotos.push_back(ImageID); }
};

// ---- Music catalogue (nothing in the program fills it; its readers are on no path of the program) ----

struct TSong {
  uint64_t SongID = 0;
  uint64_t filesize = 0;
  std::string title, filename, album, artist, Genre, Filetype, Comment, EQSetting, Composer, Grouping,
      relativeTrackPropertiesPath, relativeArtworkAssetPath, relativeMediaAssetPath;
  int32_t playcount = 0;
  rtl::TDateTime LastPlayed = 0;
  void Init(uint64_t ID) {
    *this = TSong{};
    SongID = ID;
  }
};

struct TSongIDs {
  std::string Key;
  std::string Name;
  std::vector<uint64_t> Songs;
  // Room for count ids; the list starts empty.
  void Init(int count) {
    Songs.clear();
    Songs.reserve(count > 0 ? static_cast<size_t>(count) : 0);
  }
  void Init(const std::string& AKey, const std::string& AName, int count) {
    Key = AKey;
    Name = AName;
    Init(count);
  }
  void AddSongID(uint64_t ID) { Songs.push_back(ID); }
};

struct TMediaLibraryItem {
  int64_t item_pid = 0, item_artist_pid = 0, album_pid = 0, album_artist_pid = 0, genre_id = 0, composer_pid = 0,
          episode_sort_id = 0, base_location_id = 0, remote_location_id = 0, media_type = 0, title_order = 0,
          title_order_section = 0, item_artist_order = 0, item_artist_order_section = 0, series_name_order = 0,
          series_name_order_section = 0, album_order = 0, album_order_section = 0, album_artist_order = 0,
          album_artist_order_section = 0, composer_order = 0, composer_order_section = 0, genre_order = 0,
          genre_order_section = 0, disc_number = 0, track_number = 0, exclude_from_shuffle = 0, keep_local = 0,
          keep_local_status = 0, in_my_library = 0, is_compilation = 0, date_added = 0, show_composer = 0,
          is_music_show = 0, date_downloaded = 0, download_source_container_pid = 0;
  void Init(int64_t pid) {
    *this = TMediaLibraryItem{};
    item_pid = pid;
  }
};
struct TMediaLibraryItemArtist {
  int64_t item_artist_pid = 0;
  std::string item_artist, series_name;
};
struct TMediaLibraryAlbum {
  int64_t album_pid = 0;
  std::string album, sort_album;
  int64_t album_artist_pid = 0, representative_item_pid = 0, grouping_key = 0, cloud_status = 0, user_rating = 0,
          liked_state = 0, all_compilations = 0;
  std::string feed_url;
  int64_t season_number = 0, album_year = 0, keep_local = 0, keep_local_status = 0, app_data = 0,
          contains_classical_work = 0, date_played_local = 0, user_rating_is_derived = 0, sync_id = 0;
};
struct TMediaLibraryComposer {
  int64_t composer_pid = 0;
  std::string composer, sort_composer;
  int64_t grouping_key = 0, cloud_status = 0, representative_item_pid = 0, keep_local = 0, keep_local_status = 0,
          sync_id = 0;
};
struct TMediaLibraryGenre {
  int64_t genre_id = 0;
  std::string genre;
  int64_t grouping_key = 0, cloud_status = 0, representative_item_pid = 0, keep_local = 0, keep_local_status = 0,
          sync_id = 0;
};
struct TMediaLibraryContainer {
  int64_t container_pid = 0;
  std::string name, filepath;
  std::vector<int64_t> item_pids;
  void Init(int64_t pid) {
    *this = TMediaLibraryContainer{};
    container_pid = pid;
  }
  void AddItemPID(int64_t pid) { item_pids.push_back(pid); }
};

// One list holder of a binary database: total length, header length, start.
struct TMhsdEntry {
  int32_t totalLength = 0;
  int32_t headerLength = 0;
  int32_t start = 0;
};

class TiDevice : public rtl::TObject {
 public:
  explicit TiDevice(rtl::TObject* AOwner = nullptr);
  ~TiDevice() override;
  TiDevice(const TiDevice&) = delete;
  TiDevice& operator=(const TiDevice&) = delete;

  // ---- Kind and life cycle ----
  TiDeviceType iDeviceType() const { return FiDeviceType; }
  // Stores the kind, clears the five tab flags and both photo catalogues and the music catalogue (the
  // file-copied flags and the persons stay), even when the kind does not change.
  void SetiDeviceType(TiDeviceType Value);
  // The ten file-copied flags become False.
  void ClearPhotoSettings();
  void ClearPhotoDatabase();
  void ClearPhotosSqlite();
  void ClearMusic();

  // True while a read of that catalogue runs. A read pumps window messages, so handlers may reach the
  // model: a new read of the same catalogue is refused meanwhile, and a clear is carried out when the
  // read has ended (so the catalogue then reflects the clear, as it would have without the overlap).
  bool IsReadingPhotosSqlite() const { return FReadingPhotosSqlite; }
  bool IsReadingPhotoDatabase() const { return FReadingPhotoDatabase; }

  // ---- Photo library database (Photos.sqlite copy) ----
  // Clears the catalogue, sets the camera-roll and albums flags and reads the database with the reader of
  // its layout. The database stays open for ReadPhotosSqlite_AssetForPersons until the next clear.
  void ReadPhotosSqlite(const std::string& PhotosSqlitePath);
  // Reads the persons of the open database (the middle and newest readers call it at their end).
  void ReadPhotosSqlite_Person();
  // Appends to ImageIDs, under keys Count, Count + 1 ..., the key of every asset with a detected face of
  // one of the persons. PersonIDs: comma-separated ZPERSON values (anything that is no integer is
  // skipped); they reach the query only as bound parameters.
  void ReadPhotosSqlite_AssetForPersons(const std::string& PersonIDs, std::map<int32_t, int32_t>& ImageIDs);

  // ---- Binary Photo Database ----
  // True when the whole file was walked.
  bool ReadPhotodatabase(const std::string& PhotoDatabasePath, TThumbFileType ThumbFileType);
  // The index of the picture entry to use; may set FullResolutionPath.
  int GetThumbImageIndexFromPhotoDatabase(const TPhotoDatabaseImage* PhotoDatabaseImage, const TReadITHMBMode& readMode,
                                          std::string& FullResolutionPath);

  // ---- Thumbnail decoding ----
  // True when a picture was decoded into imageStream (written from its start; the caller positions it),
  // or, with riFullResolutionOrMaxSizeThumb, when the image has a full-resolution file: its relative path
  // is then in FullResolutionPath and nothing is decoded. A full-resolution entry under another mode:
  // FullResolutionPath set, False (the caller loads that file; see ResolvePhotoDatabaseFile).
  bool ReadImageFromITHMB(uint64_t ImageID, const TReadITHMBMode& readMode, TImageStreamType imageStreamType,
                          rtl::TMemoryStream& imageStream, std::string& FullResolutionPath);
  // Decodes one .ithmb record into imageStream (JPEG or BMP file). False when the record does not lie
  // wholly inside the file, its geometry does not fit its format, or the picture cannot be decoded.
  bool GenerateAnImageInITHMB(const std::string& iThmbFilePathFull, int64_t iThmbOffset, int32_t ImageID,
                              int32_t correlationID, int32_t iThmbImageWidth, int32_t iThmbImageHeigth,
                              int32_t iThmbImageWidthPadding, int32_t iThmbImageHeigthPadding, int32_t iThmbImageSize,
                              TImageStreamType imageStreamType, rtl::TMemoryStream& imageStream);
  // The file on disk of a Photo Database entry's path for this source, confined to the source's folder
  // and resolved without regard to letter case; False when there is none. Full-resolution files of an
  // iTunes photo cache that name a drive path are looked for by their file name in the cache folder.
  bool ResolvePhotoDatabaseFile(const std::string& EntryPath, std::string& FullPath) const;

  // Fixed-record thumbnail files of the data folder: record ID is drawn into BitmapRGB (24-bit, the
  // picture's size). An ID below 0 does nothing. A missing file or a record past the file's end raises
  // rtl::EStreamError (the 4031 reader traces and draws nothing instead).
  void ReadImageFrom_79x79(int32_t ID, TBitmapRGB& BitmapRGB);
  void ReadImageFrom_158x158(int32_t ID, TBitmapRGB& BitmapRGB);
  void ReadImageFrom_240x240(int32_t ID, TBitmapRGB& BitmapRGB);
  void ReadImageFrom_120x120(int32_t ID, int32_t OriHeight, int32_t OriWidth, TBitmapRGB& BitmapRGB);
  void ReadImageFrom_iOS7_4031(int32_t ID, int32_t OriHeight, int32_t OriWidth, TBitmapRGB& BitmapRGB);
  void ReadImageFrom_iOS7_4132(int32_t ID, int32_t OriHeight, int32_t OriWidth, TBitmapRGB& BitmapRGB);

  // ---- ASTC thumbnails through the outside decoder (platform/programs/kelvex/kelvex_client.h) ----
  // Defined in astc_thumbs.cpp, which only lumora_catalogue_offpath builds: the views decode these records in
  // process (mainwindow/thumb_pictures.h), and a program that calls one of these does not link.
  // Replies: 0 or below success, above 0 failure. Handle 0 sends nothing and gives 0. A decoder that is
  // gone or does not answer in time counts as a failure (kKelvexReplyNoAnswer); the caller never hangs.
  int ReadImageFrom_ASTCStart(const std::string& ASTCFileName, win::HWND Handle);
  int ReadImageFrom_ASTC(win::HWND Handle, int32_t ID, int32_t OriHeight, int32_t OriWidth, TBitmapRGB& BitmapRGB);
  int ReadImageFrom_ASTCFinish(win::HWND Handle);

  // ---- Music catalogue ----
  // Defined in music_library.cpp, which only lumora_catalogue_offpath builds: a program that calls one of these
  // does not link.
  void ReadiTunesDBiPhone();
  void ReadiTunesDBiPodWindows(const std::string& AiPodDriveWindows);
  void ReadiTunesDBiPodMac(const std::string& iTunesDBDir);
  // Decompresses (zlib) inpStream from its position to its end into outStream, then puts outStream at 0.
  static void DecompressStream(rtl::TStream& inpStream, rtl::TStream& outStream);
  bool getSongByID(uint64_t ID, TSong& Song) const;
  void LoadPurchases() {}
  void LoadPodcasts() {}

  // ---- Fields ----
  std::array<TMhsdEntry, 20> AmhsdListSongs{};  // list holders of a music database, by type (1 to 19)
  std::map<int64_t, TMediaLibraryItem> MediaLibraryItemDictionary;
  std::map<int64_t, TMediaLibraryItemArtist> MediaLibraryItemArtistDictionary;
  std::map<int64_t, TMediaLibraryAlbum> MediaLibraryAlbumDictionary;
  std::map<int64_t, TMediaLibraryGenre> MediaLibraryGenreDictionary;
  std::map<int64_t, TMediaLibraryComposer> MediaLibraryComposerDictionary;
  std::map<int64_t, TMediaLibraryContainer> MediaLibraryContainerDictionary;

  std::unique_ptr<TSQLiteDatabase> PhotoSqliteDB;  // open after a read until the next clear
  TPhotoSqliteVersion PhotoSqliteVersion = psv1;
  int32_t PhotoImagesPointer = 0;
  int32_t PhotoImagesHeaderlength = 0;
  int32_t PhotoImagesTotallength = 0;
  std::array<TMhsdEntry, 3> PhotomhsdList{};  // the Photo Database's list holders of types 1 to 3

  std::string iPodDriveWindows;     // root of a Windows-formatted iPod, ending in "/"
  std::string iPodDriveMac;         // the drive as the archive tool reported it
  std::string iPodPathMac;          // extracted copy of a Mac-formatted iPod, ending in "/"
  std::string iPodPathiTunesCache;  // the iTunes photo cache folder, ending in "/"
  TiTunesDBVersion iTunesDBVersion = itdbvMediaLibrary;
  std::map<uint64_t, TSong> Songs;

  bool Photo_CameraRoll_Exist = false;
  bool Photo_Shared_Exist = false;
  bool Photo_Library_Exist = false;
  bool Photo_Albums_Exist = false;
  bool Photo_Person_Exist = false;

  bool F_PhotossqliteCopied = false;     // "1"
  bool F_120x120ithmbCopied = false;     // "2"
  bool F_PhotoDatabaseCopied = false;    // "3"
  bool F_BTH_5Copied = false;            // "5"
  bool F_BTH_7Copied = false;            // "7"
  bool F_158x158ithmbCopied = false;     // "8"
  bool F_iOS7_4031ithmbCopied = false;   // "9"
  bool F_iOS7_4132ithmbCopied = false;   // "10"
  bool F_240x240ithmbCopied = false;     // "11"
  bool F_iOS15_4531ithmbCopied = false;  // "12"

  std::map<std::string, TSongIDs> PurchasesDictionary, PodcastsDictionary, PlaylistDictionary, FileTypeDictionary,
      AlbumDictionary, ArtistDictionary;

  // ---- The lists the model owns, read-only outside it ----
  // Sorted, duplicates accepted; the list owns its objects.
  const THashedStringIntegerList& RecordingsList() const { return FRecordingsList; }
  // "location id=path", sorted by name.
  const THashedStringListNew& BaseLocationList() const { return FBaseLocationList; }
  // "n" → album, and image id → image, of the Photo Database.
  const TOwnedList<TPhotosAlbumObject>& PhotoDatabaseAlbumList() const { return FPhotoDatabaseAlbumList; }
  const TOwnedList<TPhotoDatabaseImage>& PhotoDatabaseImagesList() const { return FPhotoDatabaseImagesList; }
  // Album key (or CONST_NON_DB_ALBUM_PREFIX + count) → album of the photo library.
  const TOwnedList<TPhotosAlbumObject>& PhotosSqliteAlbumList() const { return FPhotosSqliteAlbumList; }
  // Asset key → asset.
  const std::map<int32_t, TPhotosSqliteImage>& PhotosSqliteImagesList() const { return FPhotosSqliteImagesList; }
  // Running number → person; null until persons were read.
  const std::map<int32_t, TPhotosPersonRecord>* PhotosSqlitePersonList() const { return FPhotosSqlitePersonList.get(); }
  std::string PhotosSqlitePerson_ZDF_ZASSETFORFACE_ColumnName;
  std::string PhotosSqlitePerson_ZDF_ZPERSONFORFACE_ColumnName;

 private:
  // Readers of the three layouts (called by ReadPhotosSqlite).
  void ReadPhotosSqliteV1();
  void ReadPhotosSqliteV2();
  void ReadPhotosSqliteV3();
  // The middle and newest layouts' one reader, driven by the layout's table (photos_sqlite_reader.cpp).
  void ReadPhotosSqliteLayout(const TPhotosSqliteLayout& layout);

  void DoClearPhotoDatabase();
  void DoClearPhotosSqlite();
  TPhotosAlbumObject* AddSqliteAlbum(const std::string& key, const std::string& name, TPhotosAlbumType type,
                                     const std::string& cloudGuid);
  void PutInAlbum(TPhotosSqliteImage& asset, TPhotosAlbumObject* album);
  // A new initialised entry of the asset list, or null when the key is taken.
  TPhotosSqliteImage* NewAsset(int32_t key);
  // The running progress messages of a read; false when the pump says the work should stop.
  void SendProgressMax(int64_t total);
  void SendProgressStep();
  bool PumpMessages();

  void ReadFixedRecord(const std::string& fileName, int64_t recordSize, int32_t ID, std::vector<uint8_t>& record);
  void ReadiTunesDBFile(const std::string& path, bool compressed);
  void ReadMediaLibrary(const std::string& path);

  THashedStringIntegerList FRecordingsList{true};
  THashedStringListNew FBaseLocationList;
  TOwnedList<TPhotosAlbumObject> FPhotoDatabaseAlbumList;
  TOwnedList<TPhotoDatabaseImage> FPhotoDatabaseImagesList;
  TOwnedList<TPhotosAlbumObject> FPhotosSqliteAlbumList;
  std::map<int32_t, TPhotosSqliteImage> FPhotosSqliteImagesList;
  std::unique_ptr<std::map<int32_t, TPhotosPersonRecord>> FPhotosSqlitePersonList;

  TiDeviceType FiDeviceType = itNone;
  bool FReadingPhotosSqlite = false;
  bool FReadingPhotoDatabase = false;
  bool FPendingClearPhotosSqlite = false;
  bool FPendingClearPhotoDatabase = false;
  int32_t FProgressHandle = 0;
  std::shared_ptr<TThumbFileCache> FThumbFileCache;  // the .ithmb file last decoded from
};

// The data folder with a trailing "/" ("DataDir" of the controller).
std::string CatalogueDataDir();

}  // namespace lumora
