// Reader of a device's photo library database (the connector's or the backup's copy of Photos.sqlite) in
// its three layouts, and the person (face group) queries.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <unordered_map>

#include "catalogue/idevice.h"
#include "foundation/shared_settings.h"
#include "platform/rtl/sys_utils.h"
#include "platform/sqlite/sqlite_db.h"

namespace lumora {

namespace {

// Seconds from 1970-01-01 to 2001-01-01, the epoch of the database's dates.
constexpr int64_t kCoreDataEpoch = 978307200;

std::string Num(int64_t v) { return rtl::IntToStr(v); }

// Album kinds stored in the database.
constexpr int64_t kKindUserCreate = 2;
constexpr int64_t kKindAllPhotos = 1000;
constexpr int64_t kKindPhotoStream = 1500;
constexpr int64_t kKindShared = 1505;
constexpr int64_t kKindLibrary = 1550;

// Which saved-asset types are kept: 0 only with a thumbnail, 2, 3, 4, 6, 7 and 256 always, and in the
// newest layout also 8 and 12.
bool KeepSavedType(int64_t savedType, int64_t thumbIndex, bool newest) {
  switch (savedType) {
    case 0: return thumbIndex >= 0;
    case 2:
    case 3:
    case 4:
    case 6:
    case 7:
    case 256: return true;
    case 8:
    case 12: return newest;
    default: return false;
  }
}

// The taken date: the added date (rounded down), else the creation date (rounded), counted from 2001;
// 0 when neither is positive or the result does not fit.
int32_t TakenUnixTime(const TSQLiteQuery& q, int iAdded, int iCreated) {
  const double added = q.FieldAsDouble(iAdded);
  int64_t t = 0;
  if (std::isfinite(added) && std::fabs(added) < 9e15) t = static_cast<int64_t>(std::floor(added));
  if (t < 1) t = q.FieldAsInt64(iCreated, 0);
  if (t <= 0 || t > INT32_MAX - kCoreDataEpoch) return 0;
  return static_cast<int32_t>(t + kCoreDataEpoch);
}

// Core Data entity numbers of the tables the readers need.
struct TEntityNumbers {
  int64_t GenericAlbum = 0, Album = 0, AssetToAlbumOrder = 0, CloudFeedEntry = 0, GenericAsset = 0, Asset = 0;
};

TEntityNumbers ReadEntityNumbers(TSQLiteDatabase& db, bool newest) {
  TEntityNumbers e;
  if (!db.TableExists("Z_PRIMARYKEY")) return e;
  auto q = db.Prepare("Select * from Z_PRIMARYKEY");
  if (!q) return e;
  int iEnt = -1, iName = -1, iSuper = -1;
  bool first = true;
  while (q->Step()) {
    if (first) {
      first = false;
      iEnt = q->FieldIndex("Z_ENT");
      iName = q->FieldIndex("Z_NAME");
      iSuper = q->FieldIndex("Z_SUPER");
      if (iName < 0 || iSuper < 0 || (newest && iEnt < 0)) break;
    }
    const std::string name = q->FieldAsString(iName);
    if (newest) {
      const int64_t ent = q->FieldAsInt64(iEnt, 0);
      if (rtl::SameText(name, "Album"))
        e.Album = ent;
      else if (rtl::SameText(name, "Asset"))
        e.Asset = ent;
    } else {
      const int64_t super = q->FieldAsInt64(iSuper, 0);
      if (rtl::SameText(name, "GenericAlbum"))
        e.GenericAlbum = super;
      else if (rtl::SameText(name, "Album"))
        e.Album = super;
      else if (rtl::SameText(name, "AssetToAlbumOrder"))
        e.AssetToAlbumOrder = super;
      else if (rtl::SameText(name, "CloudFeedEntry"))
        e.CloudFeedEntry = super;
      else if (rtl::SameText(name, "GenericAsset"))
        e.GenericAsset = super;
      else if (rtl::SameText(name, "Asset"))
        e.Asset = super;
    }
  }
  return e;
}

bool ColumnExists(TSQLiteDatabase& db, const std::string& table, const std::string& column) {
  auto q = db.Prepare("SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2 COLLATE NOCASE");
  if (!q || !q->BindText(1, table) || !q->BindText(2, column)) return false;
  return q->Step();
}

// "alias.column AS column" when the table has the column, else "NULL AS column", so that a joined query
// reads each name from the table it belongs to and still prepares on schemas without the column.
std::string NamedColumn(TSQLiteDatabase& db, const std::string& table, const std::string& alias,
                        const std::string& column, const std::string& as = {}) {
  const std::string source = ColumnExists(db, table, column) ? alias + "." + QuoteIdentifier(column) : "NULL";
  return source + " AS " + QuoteIdentifier(as.empty() ? column : as);
}

// The join table's rows as (asset key, album key), sorted by asset with each asset's albums in row order.
class TAssetAlbums {
 public:
  void Add(int64_t asset, int64_t album) { FRows.emplace_back(asset, album); }
  void Seal() {
    std::stable_sort(FRows.begin(), FRows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  // Calls fn(albumKey) for each album of the asset.
  template <typename Fn>
  void ForEach(int64_t asset, Fn fn) const {
    auto it = std::lower_bound(FRows.begin(), FRows.end(), asset,
                               [](const std::pair<int64_t, int64_t>& row, int64_t key) { return row.first < key; });
    for (; it != FRows.end() && it->first == asset; ++it) fn(it->second);
  }
  // Calls fn(album) for each album of the asset that albums holds.
  template <typename Fn>
  void ForEachKnown(int64_t asset, const std::unordered_map<int64_t, TPhotosAlbumObject*>& albums, Fn fn) const {
    ForEach(asset, [&](int64_t key) {
      auto a = albums.find(key);
      if (a != albums.end()) fn(a->second);
    });
  }

 private:
  std::vector<std::pair<int64_t, int64_t>> FRows;
};

// The albums a reader makes itself, one per album type, made on their first member.
class TMadeAlbums {
 public:
  explicit TMadeAlbums(std::function<TPhotosAlbumObject*(const std::string&, TPhotosAlbumType)> make)
      : FMake(std::move(make)) {}
  TPhotosAlbumObject* Get(const std::string& name, TPhotosAlbumType type) {
    TPhotosAlbumObject*& album = FAlbums[type];
    if (!album) album = FMake(name, type);
    return album;
  }

 private:
  std::function<TPhotosAlbumObject*(const std::string&, TPhotosAlbumType)> FMake;
  std::array<TPhotosAlbumObject*, abtUnknown + 1> FAlbums{};
};

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Shared steps

void TiDevice::SendProgressMax(int64_t total) {
  // The main window is looked up once per read: every row sends a step.
  FProgressHandle = settings::MainFormHandle();
  const int32_t handle = FProgressHandle;
  if (handle == 0) return;
  win::SendMessage(static_cast<win::HWND>(handle), WM_CATALOGUE_PROGRESS_MAX,
                   static_cast<win::WPARAM>(total > 0 ? total : 0), 0);
}

void TiDevice::SendProgressStep() {
  const int32_t handle = FProgressHandle;
  if (handle == 0) return;
  win::SendMessage(static_cast<win::HWND>(handle), WM_CATALOGUE_PROGRESS_STEP, 1, 0);
}

bool TiDevice::PumpMessages() { return ProcessMessages(); }

TPhotosAlbumObject* TiDevice::AddSqliteAlbum(const std::string& key, const std::string& name, TPhotosAlbumType type,
                                             const std::string& cloudGuid) {
  TPhotosAlbumObject* album =
      FPhotosSqliteAlbumList.Add(key.empty() ? CONST_NON_DB_ALBUM_PREFIX + Num(FPhotosSqliteAlbumList.Count()) : key,
                                 std::make_unique<TPhotosAlbumObject>());
  album->AlbumName = name;
  album->AlbumSourceType = astPhotosSqlite;
  album->AlbumType = type;
  album->CloudGUID = cloudGuid;
  return album;
}

TPhotosSqliteImage* TiDevice::NewAsset(int32_t key) {
  // Rows come in key order: the new entry usually goes at the end.
  auto hint = FPhotosSqliteImagesList.end();
  if (!FPhotosSqliteImagesList.empty() && std::prev(hint)->first >= key)
    hint = FPhotosSqliteImagesList.lower_bound(key);
  if (hint != FPhotosSqliteImagesList.end() && hint->first == key) return nullptr;
  TPhotosSqliteImage& asset = FPhotosSqliteImagesList.emplace_hint(hint, key, TPhotosSqliteImage{})->second;
  asset.Init();
  asset.Key = key;
  return &asset;
}

void TiDevice::PutInAlbum(TPhotosSqliteImage& asset, TPhotosAlbumObject* album) {
  if (!album || asset.InAlbum(album)) return;
  album->AddImageID(asset.Key);
  asset.AddToAlbum(album);
}

// ---------------------------------------------------------------------------------------------------------
// Entry point

void TiDevice::ReadPhotosSqlite(const std::string& PhotosSqlitePath) {
  if (FReadingPhotosSqlite) {
    DebugLog("ReadPhotosSqlite busy", dlError);
    return;
  }
  DoClearPhotosSqlite();
  Photo_CameraRoll_Exist = true;
  Photo_Albums_Exist = true;
  FReadingPhotosSqlite = true;
  FPendingClearPhotosSqlite = false;
  try {
    // Our own copy in the data folder: opened for writing so that a -wal copied beside it is applied.
    auto db = std::make_unique<TSQLiteDatabase>();
    if (db->Open(PhotosSqlitePath, TSQLiteDatabase::omReadWrite)) {
      PhotoSqliteDB = std::move(db);
      if (PhotoSqliteDB->TableExists("ZASSET")) {
        PhotoSqliteVersion = psv3;
        ReadPhotosSqliteV3();
      } else if (PhotoSqliteDB->TableExists("ZGENERICASSET")) {
        PhotoSqliteVersion = psv2;
        ReadPhotosSqliteV2();
      } else if (PhotoSqliteDB->TableExists("Photo")) {
        PhotoSqliteVersion = psv1;
        ReadPhotosSqliteV1();
      }
    } else {
      DebugLog("ReadPhotosSqlite open: " + db->LastError(), dlError);
    }
  } catch (const std::exception& e) {
    DebugLog(std::string("ReadPhotosSqlite Exception: ") + e.what(), dlError);
  } catch (...) {
    DebugLog("ReadPhotosSqlite Exception", dlError);
  }
  FReadingPhotosSqlite = false;
  if (FPendingClearPhotosSqlite) {
    FPendingClearPhotosSqlite = false;
    DoClearPhotosSqlite();
  }
}

// ---------------------------------------------------------------------------------------------------------
// Oldest layout: table Photo, every asset in the camera roll.

void TiDevice::ReadPhotosSqliteV1() {
  DebugLog("ReadPhotosSqliteV1");
  TSQLiteDatabase& db = *PhotoSqliteDB;
  int64_t total = 0;
  if (db.TableExists("Photo")) total = db.QueryInt64("SELECT count(*) as count FROM Photo", 0);
  SendProgressMax(total);
  auto q = db.Prepare("Select * from Photo");
  if (!q) return;
  int iKey = -1, iDir = -1, iFile = -1, iThumb = -1, iHeight = -1, iWidth = -1;
  TPhotosAlbumObject* cameraRoll = nullptr;
  bool first = true;
  while (!FPendingClearPhotosSqlite && q->Step()) {
    if (first) {
      first = false;
      iKey = q->FieldIndex("primaryKey");
      iDir = q->FieldIndex("directory");
      iFile = q->FieldIndex("filename");
      iThumb = q->FieldIndex("thumbnailIndex");
      iHeight = q->FieldIndex("height");
      iWidth = q->FieldIndex("width");
      if (iThumb < 0) break;
      cameraRoll = AddSqliteAlbum("", "Camera Roll", abtCameraRoll, "");
    }
    SendProgressStep();
    const int32_t key = static_cast<int32_t>(q->FieldAsInt64(iKey, 0));
    TPhotosSqliteImage* stored = NewAsset(key);
    if (!stored) continue;  // a key seen before keeps its first row
    TPhotosSqliteImage& rec = *stored;
    rec.ThumbIndex = static_cast<int32_t>(q->FieldAsInt64(iThumb, -1));
    rec.ImagePathIniDevice = q->FieldAsString(iDir) + "/" + q->FieldAsString(iFile);
    rec.Height = static_cast<int32_t>(q->FieldAsInt64(iHeight, 0));
    rec.Width = static_cast<int32_t>(q->FieldAsInt64(iWidth, 0));
    PutInAlbum(rec, cameraRoll);
  }
}

// ---------------------------------------------------------------------------------------------------------
// Middle and newest layouts

namespace {

// Walks the join table into per-asset album lists; one progress step per row.
template <typename StepFn>
void ReadJoinTable(TSQLiteDatabase& db, const std::string& table, const std::string& albumColumn,
                   const std::string& assetColumn, TAssetAlbums& out, StepFn step) {
  auto q = db.Prepare("Select * from " + QuoteIdentifier(table));
  if (!q) return;
  int iAlbum = -1, iAsset = -1;
  bool first = true;
  while (q->Step()) {
    if (first) {
      first = false;
      iAlbum = q->FieldIndex(albumColumn);
      iAsset = q->FieldIndex(assetColumn);
      if (iAlbum < 0 || iAsset < 0) break;
    }
    if (!step()) break;
    out.Add(q->FieldAsInt64(iAsset, 0), q->FieldAsInt64(iAlbum, 0));
  }
  out.Seal();
}

using TStoredAlbums = std::unordered_map<int64_t, TPhotosAlbumObject*>;

// Reads the album table into albums (key -> album), the first row of a key winning; a first row without Z_PK,
// ZTITLE or ZKIND ends the read. add(key, name, type, cloudGuid) makes an album. A kind this reader does not
// know is traced as unknownTrace and the kind, and made as abtUnknown only when keepUnknown is set.
template <typename AddFn>
void ReadStoredAlbums(TSQLiteQuery& q, TStoredAlbums& albums, AddFn add, const char* unknownTrace, bool keepUnknown,
                      bool& sharedExist, bool& libraryExist) {
  int iPK = -1, iTitle = -1, iKind = -1, iGuid = -1;
  bool first = true;
  while (q.Step()) {
    if (first) {
      first = false;
      iPK = q.FieldIndex("Z_PK");
      iTitle = q.FieldIndex("ZTITLE");
      iKind = q.FieldIndex("ZKIND");
      iGuid = q.FieldIndex("ZCLOUDGUID");
      if (iPK < 0 || iTitle < 0 || iKind < 0) break;
    }
    const int64_t pk = q.FieldAsInt64(iPK, 0);
    const int64_t kind = q.FieldAsInt64(iKind, -1);
    if (albums.count(pk)) continue;
    std::string name = q.FieldAsString(iTitle);
    TPhotosAlbumType type;
    switch (kind) {
      case kKindUserCreate: type = abtUserCreate; break;
      case kKindAllPhotos:
        type = abtAllPhotos;
        name = "All Photos";
        break;
      case kKindPhotoStream:
        type = abtPhotoStream;
        name = "My Photo Stream";
        break;
      case kKindShared:
        type = abtShared;
        sharedExist = true;
        break;
      case kKindLibrary:
        type = abtLibrary;
        libraryExist = true;
        break;
      default:
        DebugLog(unknownTrace + Num(kind));
        if (!keepUnknown) continue;
        type = abtUnknown;
        break;
    }
    albums[pk] = add(Num(pk), name, type, q.FieldAsString(iGuid));
  }
}

// Column positions of the asset table, looked up by name on its first row.
struct TAssetColumns {
  int PK = -1, Dir = -1, File = -1, Saved = -1, Thumb = -1, Height = -1, Width = -1, Burst = -1, Kind = -1, Sub = -1,
      Trash = -1, Fav = -1, Hidden = -1, Added = -1, Created = -1, Badge = -1, Selfie = -1, Depth = -1;

  void Find(const TSQLiteQuery& q) {
    PK = q.FieldIndex("Z_PK");
    Dir = q.FieldIndex("ZDIRECTORY");
    File = q.FieldIndex("ZFILENAME");
    Saved = q.FieldIndex("ZSAVEDASSETTYPE");
    Thumb = q.FieldIndex("ZTHUMBNAILINDEX");
    Height = q.FieldIndex("ZHEIGHT");
    Width = q.FieldIndex("ZWIDTH");
    Burst = q.FieldIndex("ZAVALANCHEUUID");
    Kind = q.FieldIndex("ZKIND");
    Sub = q.FieldIndex("ZKINDSUBTYPE");
    Trash = q.FieldIndex("ZTRASHEDDATE");
    Fav = q.FieldIndex("ZFAVORITE");
    Hidden = q.FieldIndex("ZHIDDEN");
    Added = q.FieldIndex("ZADDEDDATE");
    Created = q.FieldIndex("ZDATECREATED");
    Badge = q.FieldIndex("ZPACKEDBADGEATTRIBUTES");
    Selfie = q.FieldIndex("ZDERIVEDCAMERACAPTUREDEVICE");
    Depth = q.FieldIndex("ZDEPTHTYPE");
  }
};

// The asset fields the middle and newest layouts read alike.
void ReadAssetFields(const TSQLiteQuery& q, const TAssetColumns& c, int64_t thumbIndex, TPhotosSqliteImage& rec) {
  rec.ThumbIndex = static_cast<int32_t>(thumbIndex);
  rec.ImagePathIniDevice = q.FieldAsString(c.Dir);
  rec.ImagePathIniDevice += '/';
  rec.ImagePathIniDevice += q.FieldAsString(c.File);
  rec.Width = static_cast<int32_t>(q.FieldAsInt64(c.Width, 0));
  rec.Height = static_cast<int32_t>(q.FieldAsInt64(c.Height, 0));
  rec.TakenUnixTime = TakenUnixTime(q, c.Added, c.Created);
  rec.IsDeleted = q.FieldAsDouble(c.Trash) > 0;
}

// The puts of one kept asset that is not deleted: put(name, type) files it in the album the reader makes for
// that type (named by the first asset put there).
struct TAssetRow {
  const TSQLiteQuery& q;
  const TAssetColumns& c;
  int64_t savedType, kind, sub;
  const std::string& cameraRollName;
  const std::function<void(const std::string&, TPhotosAlbumType)>& put;
};

// The middle layout's albums of an asset by its own columns; the stored albums always apply.
bool MiddleLayoutAlbums(const TAssetRow& a) {
  if (!a.q.FieldIsEmpty(a.c.Burst)) a.put("Burst", abtBurst);
  if (a.kind == 0) {
    if (a.sub == 1)
      a.put("Panoramas", abtPanoramas);
    else if (a.sub == 2)
      a.put("Live Photos", abtLivePhotos);
    else if (a.sub == 10)
      a.put("ScreenShots", abtScreenShots);
  }
  if (a.q.FieldAsInt64(a.c.Fav, 0) > 0) a.put("Favorite", abtFavorite);
  if (a.savedType == 0 || a.savedType == 3) a.put("Camera Roll", abtCameraRoll);
  if (a.q.FieldAsInt64(a.c.Hidden, 0) > 0) a.put("Hidden", abtHidden);
  return true;
}

// The newest layout's albums of an asset by its own columns; a hidden asset goes to Hidden alone, without its
// stored albums.
bool NewestLayoutAlbums(const TAssetRow& a) {
  if (a.q.FieldAsInt64(a.c.Hidden, 0) > 0) {
    a.put("Hidden", abtHidden);
    return false;
  }
  if (a.q.FieldAsInt64(a.c.Selfie, 0) > 0) a.put("Selfies", abtSelfies);
  if (a.kind == 1) {
    if (a.sub == 101)
      a.put("Slo-mo", abtSlomo);
    else if (a.sub == 102)
      a.put("Time-lapse", abtTimelapse);
    else if (a.sub == 103)
      a.put("Screen Recordings", abtScreenRecordings);
  }
  if (a.kind == 0) {
    if (!a.q.FieldIsEmpty(a.c.Burst)) a.put("Burst", abtBurst);
    if (a.q.FieldAsInt64(a.c.Badge, 0) > 0) a.put("RAW", abtRAW);
    if (a.q.FieldAsInt64(a.c.Depth, 0) > 0 && a.savedType == 3) a.put("Portrait", abtPortrait);
    if (a.sub == 1) {
      a.put("Panoramas", abtPanoramas);
    } else if (a.sub == 2) {
      if (a.savedType == 3)
        a.put("Live Photos", abtLivePhotos);
      else
        DebugLog("(ZSAVEDASSETTYPE 2 = " + Num(a.savedType) + ") ");
    } else if (a.sub == 10) {
      if (a.savedType == 3)
        a.put("Screenshots", abtScreenShots);
      else
        DebugLog("(ZSAVEDASSETTYPE 10 = " + Num(a.savedType) + ") ");
    }
  }
  if (a.q.FieldAsInt64(a.c.Fav, 0) > 0) a.put("Favorite", abtFavorite);
  if (a.savedType == 3 || a.savedType == 6) a.put(a.cameraRollName, abtCameraRoll);
  return true;
}

// A table of the database named base: "Z_<n>" + base when the entity number n is known, else "Z" + base.
std::string EntityTable(const char* base, int64_t n) { return (n > 0 ? "Z_" + Num(n) : std::string("Z")) + base; }

}  // namespace

// What sets the middle layout (ZGENERICASSET) and the newest (ZASSET) apart; one reader walks both.
struct TPhotosSqliteLayout {
  const char* trace;
  // Entity numbers from Z_ENT (newest) or Z_SUPER; also which saved-asset types are kept.
  bool newest;
  // The join table is Z_<album entity + this>ASSETS.
  int64_t joinAlbumOffset;
  // Table names after "Z" or "Z_<entity>": assets, albums, and the album order (null: none read). The newest
  // layout knows no GenericAsset or GenericAlbum entity, so its names are always "Z" + name.
  const char* assetTable;
  const char* albumTable;
  const char* orderTable;
  // The newest layout's join table can be large: the window is pumped while it is read.
  bool pumpDuringJoin;
  // The asset table is read only when counting it gave rows (else when it exists).
  bool countedAssetsOnly;
  // One progress step after the assets too (besides those after the join table and the albums).
  bool stepAfterAssets;
  // Asset columns that must be there besides Z_PK and ZTHUMBNAILINDEX: ZDIRECTORY and ZFILENAME.
  bool needsPathColumns;
  bool marksLivePhotos;
  // An asset in no album goes to "Unknown Album".
  bool unknownAlbumFallback;
  // Album kinds this reader does not know: traced, and kept as abtUnknown or skipped.
  const char* unknownAlbumTrace;
  bool keepUnknownAlbums;
  // Traces of a missing table (null: none).
  const char* noJoinTableTrace;
  const char* noAlbumTableTrace;
  const char* noAssetTableTrace;
  // The albums of a kept asset that is not deleted; false when its stored albums do not apply.
  bool (*assetAlbums)(const TAssetRow&);
};

namespace {

constexpr TPhotosSqliteLayout kMiddleLayout{
    .trace = "ReadPhotosSqliteV2",
    .newest = false,
    .joinAlbumOffset = 1,
    .assetTable = "GENERICASSET",
    .albumTable = "GENERICALBUM",
    .orderTable = "ASSETTOALBUMORDER",
    .pumpDuringJoin = false,
    .countedAssetsOnly = false,
    .stepAfterAssets = true,
    .needsPathColumns = false,
    .marksLivePhotos = false,
    .unknownAlbumFallback = false,
    .unknownAlbumTrace = "Unknown Album Type : ",
    .keepUnknownAlbums = false,
    .noJoinTableTrace = nullptr,
    .noAlbumTableTrace = nullptr,
    .noAssetTableTrace = "No Table: ",
    .assetAlbums = MiddleLayoutAlbums,
};

constexpr TPhotosSqliteLayout kNewestLayout{
    .trace = "ReadPhotosSqliteV3",
    .newest = true,
    .joinAlbumOffset = 0,
    .assetTable = "ASSET",
    .albumTable = "GENERICALBUM",
    .orderTable = nullptr,
    .pumpDuringJoin = true,
    .countedAssetsOnly = true,
    .stepAfterAssets = false,
    .needsPathColumns = true,
    .marksLivePhotos = true,
    .unknownAlbumFallback = true,
    .unknownAlbumTrace = "Unknown Album Type: ",
    .keepUnknownAlbums = true,
    .noJoinTableTrace = "1 No Table ",
    .noAlbumTableTrace = "2 No Table ",
    .noAssetTableTrace = "4 No Table ",
    .assetAlbums = NewestLayoutAlbums,
};

}  // namespace

void TiDevice::ReadPhotosSqliteV2() { ReadPhotosSqliteLayout(kMiddleLayout); }

void TiDevice::ReadPhotosSqliteV3() { ReadPhotosSqliteLayout(kNewestLayout); }

void TiDevice::ReadPhotosSqliteLayout(const TPhotosSqliteLayout& layout) {
  DebugLog(layout.trace);
  TSQLiteDatabase& db = *PhotoSqliteDB;
  // Every table name below is made of the layout's fixed names and numbers; none comes from the database's text.
  const TEntityNumbers ent = ReadEntityNumbers(db, layout.newest);
  const int64_t joinAlbum = ent.Album + layout.joinAlbumOffset;
  const std::string joinTable = "Z_" + Num(joinAlbum) + "ASSETS";
  const std::string joinAlbumColumn = "Z_" + Num(joinAlbum) + "ALBUMS";
  const std::string joinAssetColumn = "Z_" + Num(ent.Asset) + "ASSETS";
  const std::string assetTable = EntityTable(layout.assetTable, ent.GenericAsset);
  const std::string albumTable = EntityTable(layout.albumTable, ent.GenericAlbum);
  const bool joinExists = db.TableExists(joinTable);
  const bool useJoin = ent.Album > 0 && ent.Asset > 0 && joinExists;

  const bool assetTableExists = db.TableExists(assetTable);
  const int64_t assetCount =
      assetTableExists ? db.QueryInt64("SELECT count(*) as count FROM " + QuoteIdentifier(assetTable), 0) : 0;
  int64_t total = (layout.stepAfterAssets ? 3 : 2) + assetCount;
  if (useJoin) total += db.QueryInt64("SELECT count(*) as count FROM " + QuoteIdentifier(joinTable), 0);
  SendProgressMax(total);

  auto going = [this] { return !FPendingClearPhotosSqlite; };
  TAssetAlbums assetAlbums;
  if (useJoin) {
    ReadJoinTable(db, joinTable, joinAlbumColumn, joinAssetColumn, assetAlbums, [&] {
      SendProgressStep();
      return (!layout.pumpDuringJoin || PumpMessages()) && going();
    });
  } else if (!joinExists && layout.noJoinTableTrace) {
    DebugLog(layout.noJoinTableTrace + joinTable);
  }
  SendProgressStep();
  if (!going()) return;

  // Albums stored in the database.
  TStoredAlbums dbAlbums;
  if (layout.noAlbumTableTrace && !db.TableExists(albumTable)) {
    DebugLog(layout.noAlbumTableTrace + albumTable);
  } else if (auto q = db.Prepare("Select * from " + QuoteIdentifier(albumTable))) {
    ReadStoredAlbums(
        *q, dbAlbums, [this](const auto&... a) { return AddSqliteAlbum(a...); }, layout.unknownAlbumTrace,
        layout.keepUnknownAlbums, Photo_Shared_Exist, Photo_Library_Exist);
  }
  SendProgressStep();
  if (!going()) return;

  // Assets, stepped one row at a time: the table can hold tens of thousands of rows.
  const std::string cameraRollName = layout.newest ? settings::CameraRollName() : std::string();
  TMadeAlbums made(
      [this](const std::string& name, TPhotosAlbumType type) { return AddSqliteAlbum("", name, type, ""); });
  std::unique_ptr<TSQLiteQuery> q;
  if (layout.countedAssetsOnly ? assetCount > 0 : assetTableExists)
    q = db.Prepare("Select * from " + QuoteIdentifier(assetTable));
  if (!q) {
    DebugLog(layout.noAssetTableTrace + assetTable);
  } else {
    TAssetColumns c;
    bool first = true;
    while (q->Step()) {
      if (first) {
        first = false;
        c.Find(*q);
        if (c.PK < 0 || c.Thumb < 0 || (layout.needsPathColumns && (c.Dir < 0 || c.File < 0))) break;
      }
      SendProgressStep();
      if (!going()) return;
      const int64_t savedType = q->FieldAsInt64(c.Saved, -1);
      const int64_t thumbIndex = q->FieldAsInt64(c.Thumb, -1);
      if (!KeepSavedType(savedType, thumbIndex, layout.newest)) continue;
      const int32_t key = static_cast<int32_t>(q->FieldAsInt64(c.PK, 0));
      TPhotosSqliteImage* stored = NewAsset(key);
      if (!stored) continue;  // a key seen before keeps its first row
      const int64_t kind = q->FieldAsInt64(c.Kind, -1);
      const int64_t sub = q->FieldAsInt64(c.Sub, -1);
      TPhotosSqliteImage& asset = *stored;
      ReadAssetFields(*q, c, thumbIndex, asset);
      if (layout.marksLivePhotos) asset.IsLivePhoto = kind == 0 && sub == 2;

      if (asset.IsDeleted) {
        PutInAlbum(asset, made.Get("Recently Deleted", abtDeleted));
        continue;
      }
      const std::function<void(const std::string&, TPhotosAlbumType)> put =
          [&](const std::string& name, TPhotosAlbumType type) { PutInAlbum(asset, made.Get(name, type)); };
      if (layout.assetAlbums({*q, c, savedType, kind, sub, cameraRollName, put}))
        assetAlbums.ForEachKnown(key, dbAlbums, [&](TPhotosAlbumObject* album) { PutInAlbum(asset, album); });
      if (layout.unknownAlbumFallback && asset.AlbumObjectList.empty())
        PutInAlbum(asset, made.Get("Unknown Album", abtUnknownAlbum));
    }
  }
  if (layout.stepAfterAssets) SendProgressStep();
  if (!going()) return;

  // Album order: members of albums that the join table does not list.
  const std::string orderTable =
      layout.orderTable ? EntityTable(layout.orderTable, ent.AssetToAlbumOrder) : std::string();
  if (!orderTable.empty() && db.TableExists(orderTable)) {
    if (auto q = db.Prepare("Select * from " + QuoteIdentifier(orderTable))) {
      int iAlbum = -1, iAsset = -1;
      bool first = true;
      while (q->Step()) {
        if (first) {
          first = false;
          if (q->FieldIndex("Z_PK") < 0) break;
          iAlbum = q->FieldIndex("ZALBUM");
          iAsset = q->FieldIndex("ZASSET");
        }
        auto asset = FPhotosSqliteImagesList.find(static_cast<int32_t>(q->FieldAsInt64(iAsset, 0)));
        if (asset == FPhotosSqliteImagesList.end() || asset->second.IsDeleted) continue;
        auto album = dbAlbums.find(q->FieldAsInt64(iAlbum, 0));
        if (album != dbAlbums.end()) PutInAlbum(asset->second, album->second);
      }
    }
  }
  ReadPhotosSqlite_Person();
}

// ---------------------------------------------------------------------------------------------------------
// Persons

void TiDevice::ReadPhotosSqlite_Person() {
  if (!PhotoSqliteDB) return;
  try {
    TSQLiteDatabase& db = *PhotoSqliteDB;
    if (!db.TableExists("ZPERSON") || !db.TableExists("ZFACECROP")) return;
    PhotosSqlitePerson_ZDF_ZASSETFORFACE_ColumnName.clear();
    PhotosSqlitePerson_ZDF_ZPERSONFORFACE_ColumnName.clear();
    {
      auto q = db.Prepare("select * from ZDETECTEDFACE limit 10");
      if (q && q->Step()) {
        if (q->FieldIndex("ZASSETFORFACE") >= 0 && q->FieldIndex("ZPERSONFORFACE") >= 0) {
          PhotosSqlitePerson_ZDF_ZASSETFORFACE_ColumnName = "ZASSETFORFACE";
          PhotosSqlitePerson_ZDF_ZPERSONFORFACE_ColumnName = "ZPERSONFORFACE";
        } else if (q->FieldIndex("ZASSET") >= 0 && q->FieldIndex("ZPERSON") >= 0) {
          PhotosSqlitePerson_ZDF_ZASSETFORFACE_ColumnName = "ZASSET";
          PhotosSqlitePerson_ZDF_ZPERSONFORFACE_ColumnName = "ZPERSON";
        }
      }
    }
    if (PhotosSqlitePerson_ZDF_ZPERSONFORFACE_ColumnName.empty()) {
      DebugLog("ReadPhotosSqlite_Person Error", dlError);
      return;
    }
    FPhotosSqlitePersonList = std::make_unique<std::map<int32_t, TPhotosPersonRecord>>();

    // Each name is read from the table it belongs to: the three tables share column names.
    const std::string sql =
        "select zf.Z_PK as zfzpk, zp.Z_PK as zpzpk, " + NamedColumn(db, "ZPERSON", "zp", "ZTYPE", "zpztype") + ", " +
        NamedColumn(db, "ZPERSON", "zp", "ZMERGETARGETPERSON") + ", " +
        NamedColumn(db, "ZPERSON", "zp", "ZDISPLAYNAME") + ", " + NamedColumn(db, "ZPERSON", "zp", "ZFULLNAME") + ", " +
        NamedColumn(db, "ZPERSON", "zp", "ZMDID") + ", " + NamedColumn(db, "ZFACECROP", "zf", "ZRESOURCEDATA") +
        " from ZFACECROP zf left join ZDETECTEDFACE zd on zd." +
        QuoteIdentifier(PhotosSqlitePerson_ZDF_ZPERSONFORFACE_ColumnName) +
        "=zf.ZPERSON left join ZPERSON zp on zf.ZPERSON = zp.Z_PK where zd.ZASSETVISIBLE > 0"
        " group by zf.ZPERSON order by zpztype desc";
    auto q = db.Prepare(sql);
    if (!q) {
      DebugLog("ReadPhotosSqlite_Person Error", dlError);
      return;
    }
    const int iZp = q->FieldIndex("zpzpk"), iType = q->FieldIndex("zpztype"),
              iMerge = q->FieldIndex("ZMERGETARGETPERSON"), iDisplay = q->FieldIndex("ZDISPLAYNAME"),
              iFull = q->FieldIndex("ZFULLNAME"), iMdid = q->FieldIndex("ZMDID"),
              iData = q->FieldIndex("ZRESOURCEDATA");
    while (q->Step()) {
      TPhotosPersonRecord person;
      person.Init();
      person.ZPERSON = static_cast<int32_t>(q->FieldAsInt64(iZp, 0));
      if (q->FieldAsInt64(iMerge, 0) > 0) DebugLog("ZMERGETARGETPERSON");
      person.ZDISPLAYNAME = q->FieldAsString(iDisplay);
      person.ZFULLNAME = q->FieldAsString(iFull);
      person.ZMDID = q->FieldAsString(iMdid);
      person.ZRESOURCEDATA = std::make_unique<rtl::TMemoryStream>();
      q->FieldAsBlob(iData, *person.ZRESOURCEDATA);
      person.ZRESOURCEDATA->SetPosition(0);
      person.zpztype = static_cast<int32_t>(q->FieldAsInt64(iType, 0));
      person.Key = static_cast<int32_t>(FPhotosSqlitePersonList->size()) + 1;
      (*FPhotosSqlitePersonList)[person.Key] = std::move(person);
    }
    Photo_Person_Exist = true;
  } catch (const std::exception& e) {
    DebugLog(std::string("ReadPhotosSqlite_Person Exception: ") + e.what(), dlError);
  }
}

void TiDevice::ReadPhotosSqlite_AssetForPersons(const std::string& PersonIDs, std::map<int32_t, int32_t>& ImageIDs) {
  if (!PhotoSqliteDB) return;
  try {
    TSQLiteDatabase& db = *PhotoSqliteDB;
    if (!db.TableExists("ZASSET") || !db.TableExists("ZDETECTEDFACE")) return;
    const std::string& assetColumn = PhotosSqlitePerson_ZDF_ZASSETFORFACE_ColumnName;
    const std::string& personColumn = PhotosSqlitePerson_ZDF_ZPERSONFORFACE_ColumnName;
    if (assetColumn.empty() || personColumn.empty()) return;
    for (const char* needed : {"Z_PK", "ZDIRECTORY", "ZFILENAME", "ZTHUMBNAILINDEX"}) {
      if (!ColumnExists(db, "ZASSET", needed)) return;
    }
    // The person keys reach the query as bound values only.
    std::vector<int64_t> persons;
    size_t start = 0;
    while (start <= PersonIDs.size()) {
      size_t end = PersonIDs.find(',', start);
      if (end == std::string::npos) end = PersonIDs.size();
      int64_t id = 0;
      if (rtl::TryStrToInt64(rtl::Trim(std::string_view(PersonIDs).substr(start, end - start)), id)) {
        persons.push_back(id);
      }
      start = end + 1;
    }
    if (persons.empty()) return;
    std::string placeholders;
    for (size_t i = 0; i < persons.size(); ++i) placeholders += (i ? ",?" : "?");
    const std::string from = " from ZDETECTEDFACE zdf left join ZASSET za on za.Z_PK = zdf." +
                             QuoteIdentifier(assetColumn) + " where zdf." + QuoteIdentifier(personColumn) + " in (" +
                             placeholders + ")";
    auto bindAll = [&](TSQLiteQuery& q) {
      for (size_t i = 0; i < persons.size(); ++i) {
        if (!q.BindInt64(static_cast<int>(i) + 1, persons[i])) return false;
      }
      return true;
    };
    auto count = db.Prepare("select count(*)" + from);
    if (!count || !bindAll(*count) || !count->Step() || count->FieldAsInt64(0, 0) <= 0) return;
    auto q = db.Prepare(
        "select za.Z_PK as Z_PK, za.ZDIRECTORY as ZDIRECTORY, za.ZFILENAME as ZFILENAME, "
        "za.ZTHUMBNAILINDEX as ZTHUMBNAILINDEX, " +
        NamedColumn(db, "ZASSET", "za", "ZSAVEDASSETTYPE") + from);
    if (!q || !bindAll(*q)) return;
    const int iPK = q->FieldIndex("Z_PK"), iThumb = q->FieldIndex("ZTHUMBNAILINDEX"),
              iSaved = q->FieldIndex("ZSAVEDASSETTYPE");
    while (q->Step()) {
      if (!KeepSavedType(q->FieldAsInt64(iSaved, -1), q->FieldAsInt64(iThumb, -1), true)) continue;
      ImageIDs[static_cast<int32_t>(ImageIDs.size())] = static_cast<int32_t>(q->FieldAsInt64(iPK, 0));
    }
  } catch (const std::exception& e) {
    DebugLog(std::string("ReadPhotosSqlite_AssetForPersons Exception: ") + e.what(), dlError);
  }
}

}  // namespace lumora
