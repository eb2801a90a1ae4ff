/*
 * Generates a scenario's photo library files. WritePhotosSqlite opens an empty Photos.sqlite of
 * the chosen layout through TDatabase. TLibraryWriter then inserts albums, persons with face
 * crops, and assets with their join and face rows, using statements prepared per layout. The asset
 * rows can be split so that the last ones stay in the write-ahead log. WriteThumbnailFile fills a
 * thumbnail file with one fixed-size record per asset and caches encoded records across calls.
 * PhotoDatabaseFiles builds an older photo database in memory: record files per format or per
 * picture, optional full-resolution entries, and the database indexing them.
 */
#include "testing/scenario/library_files.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "testing/scenario/file_out.h"
#include "testing/scenario/media_files.h"

namespace lumora::scenario {

namespace fs = std::filesystem;
using testing::TPhotosLayout;

namespace {

// Seconds from 1970-01-01 to 2001-01-01, where the library's clock starts.
constexpr int64_t kLibraryEpoch = 978307200;

// ---------------------------------------------------------------------------------------------------------
// Photos.sqlite

class TDatabase {
 public:
  // FDb is initialised from FFixture, so FFixture must be declared before it. A null handle means
  // the fixture could not open the file.
  explicit TDatabase(const std::string& path) : FPath(path), FFixture(path), FDb(FFixture.Handle()) {
    if (FDb == nullptr) throw std::runtime_error(FPath + ": open: " + FFixture.Error());
  }
  // The body runs before any member is destroyed, so the statements are finalised while FFixture
  // still holds the connection.
  ~TDatabase() {
    for (sqlite3_stmt* s : FStatements) sqlite3_finalize(s);
  }
  void Exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      const std::string text = message ? message : "error";
      sqlite3_free(message);
      throw std::runtime_error(FPath + ": " + text);
    }
  }
  // The statement is owned by this object and finalised in its destructor. Callers keep only the
  // raw pointer, valid as long as the database lives.
  sqlite3_stmt* Prepare(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(FDb, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) Fail(sql);
    FStatements.push_back(s);
    return s;
  }
  // Each statement is a single INSERT, so anything other than SQLITE_DONE is an error. reset lets
  // the same statement run again, and its bindings keep their values until they are rebound.
  void Step(sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_DONE) Fail("insert");
    sqlite3_reset(s);
  }

 private:
  [[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(FPath + ": " + what + ": " + (FDb ? sqlite3_errmsg(FDb) : "no database"));
  }
  std::string FPath;
  testing::TFixtureDatabase FFixture;
  sqlite3* FDb = nullptr;
  std::vector<sqlite3_stmt*> FStatements;
};

// SQLITE_TRANSIENT makes SQLite copy the text, so temporaries such as the "MD-" string can be
// bound.
void BindText(sqlite3_stmt* s, int index, const std::string& text) {
  sqlite3_bind_text(s, index, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// The rows of one layout; the asset rows (with their join and face rows) may come in two parts.
class TLibraryWriter {
 public:
  // psv1 returns early, leaving the album, join, face, person and crop statements null. That is
  // why AlbumsAndPersons and Asset never touch them for that layout.
  TLibraryWriter(TDatabase& db, const TScenario& s, TPhotosLayout layout) : FDb(db), FS(s), FLayout(layout) {
    switch (layout) {
      case TPhotosLayout::psv1:
        FAsset = db.Prepare(
            "INSERT INTO Photo (primaryKey, title, directory, filename, thumbnailIndex, height, width) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        return;
      case TPhotosLayout::psv2:
        FAsset = db.Prepare(
            "INSERT INTO ZGENERICASSET (Z_PK, Z_ENT, ZDIRECTORY, ZFILENAME, ZSAVEDASSETTYPE, "
            "ZTHUMBNAILINDEX, "
            "ZHEIGHT, ZWIDTH, ZKIND, ZKINDSUBTYPE, ZFAVORITE, ZHIDDEN, ZADDEDDATE, ZDATECREATED) "
            "VALUES (?1, 21, ?2, ?3, 3, ?4, ?5, ?6, ?7, ?8, ?9, 0, ?10, ?11)");
        FAlbum = db.Prepare("INSERT INTO ZGENERICALBUM (Z_PK, Z_ENT, ZKIND, ZTITLE) VALUES (?1, 11, 2, ?2)");
        FJoin = db.Prepare("INSERT INTO Z_11ASSETS (Z_11ALBUMS, Z_20ASSETS) VALUES (?1, ?2)");
        FFace = db.Prepare("INSERT INTO ZDETECTEDFACE (Z_PK, ZASSET, ZPERSON, ZASSETVISIBLE) VALUES (?1, ?2, ?3, 1)");
        break;
      case TPhotosLayout::psv3:
        FAsset = db.Prepare(
            "INSERT INTO ZASSET (Z_PK, Z_ENT, ZDIRECTORY, ZFILENAME, ZSAVEDASSETTYPE, ZTHUMBNAILINDEX, "
            "ZHEIGHT, "
            "ZWIDTH, ZKIND, ZKINDSUBTYPE, ZFAVORITE, ZHIDDEN, ZADDEDDATE, ZDATECREATED, "
            "ZPACKEDBADGEATTRIBUTES, "
            "ZDERIVEDCAMERACAPTUREDEVICE, ZDEPTHTYPE) "
            "VALUES (?1, 3, ?2, ?3, 3, ?4, ?5, ?6, ?7, ?8, ?9, 0, ?10, ?11, 0, 0, 0)");
        FAlbum = db.Prepare(
            "INSERT INTO ZGENERICALBUM (Z_PK, Z_ENT, ZKIND, ZTITLE, ZCLOUDGUID) VALUES (?1, 26, 2, ?2, "
            "NULL)");
        FJoin = db.Prepare("INSERT INTO Z_26ASSETS (Z_26ALBUMS, Z_3ASSETS, Z_FOK_3ASSETS) VALUES (?1, ?2, ?3)");
        FFace = db.Prepare(
            "INSERT INTO ZDETECTEDFACE (Z_PK, ZASSETFORFACE, ZPERSONFORFACE, ZASSETVISIBLE) VALUES (?1, ?2, "
            "?3, 1)");
        break;
    }
    FPerson =
        db.Prepare("INSERT INTO ZPERSON (Z_PK, ZTYPE, ZDISPLAYNAME, ZFULLNAME, ZMDID) VALUES (?1, 1, ?2, ?2, ?3)");
    FCrop = db.Prepare("INSERT INTO ZFACECROP (Z_PK, ZPERSON, ZRESOURCEDATA) VALUES (?1, ?2, ?3)");
  }

  void AlbumsAndPersons() {
    if (FLayout == TPhotosLayout::psv1) return;
    for (const TAlbum& a : FS.albums) {
      sqlite3_bind_int(FAlbum, 1, a.id);
      BindText(FAlbum, 2, a.title);
      FDb.Step(FAlbum);
    }
    // Crop keys are 900000 plus the person's position, and the crop seed is 50 plus that position.
    // For example, the third person gets key 900002 and seed 52.
    for (size_t i = 0; i < FS.persons.size(); ++i) {
      const TPerson& p = FS.persons[i];
      sqlite3_bind_int(FPerson, 1, p.id);
      BindText(FPerson, 2, p.name);
      BindText(FPerson, 3, "MD-" + std::to_string(p.id));
      FDb.Step(FPerson);
      // Face keys are far from the asset and person keys, so that a mix-up shows.
      const std::vector<uint8_t>& crop = PictureJpeg(64, 64, 50 + static_cast<int>(i));
      sqlite3_bind_int(FCrop, 1, 900000 + static_cast<int>(i));
      sqlite3_bind_int(FCrop, 2, p.id);
      // SQLITE_STATIC means SQLite does not copy the blob, so the crop bytes must stay in place
      // until the step that follows.
      sqlite3_bind_blob(FCrop, 3, crop.data(), static_cast<int>(crop.size()), SQLITE_STATIC);
      FDb.Step(FCrop);
    }
  }

  // Covers the half-open range [from, to) of FS.assets. Two calls with adjacent ranges insert each
  // asset once, and FOrder and FFaces carry on across the calls.
  void Assets(size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) Asset(FS.assets[i]);
  }

 private:
  void Asset(const TAsset& a) {
    const std::string directory = "DCIM/" + a.folder;
    if (FLayout == TPhotosLayout::psv1) {
      sqlite3_bind_int(FAsset, 1, a.id);
      // The title is the file name without its last extension: IMG_0001.JPG gives IMG_0001. A name
      // with no dot is kept whole, because rfind returns npos.
      BindText(FAsset, 2, a.fileName.substr(0, a.fileName.rfind('.')));
      BindText(FAsset, 3, directory);
      BindText(FAsset, 4, a.fileName);
      sqlite3_bind_int(FAsset, 5, a.thumbIndex);
      sqlite3_bind_int(FAsset, 6, a.height);
      sqlite3_bind_int(FAsset, 7, a.width);
      FDb.Step(FAsset);
      return;
    }
    // Library times count seconds from kLibraryEpoch. For example, a taken time of 978307260 gives
    // ZDATECREATED 60 and ZADDEDDATE 60.25.
    const double created = static_cast<double>(a.taken - kLibraryEpoch);
    sqlite3_bind_int(FAsset, 1, a.id);
    BindText(FAsset, 2, directory);
    BindText(FAsset, 3, a.fileName);
    sqlite3_bind_int(FAsset, 4, a.thumbIndex);
    sqlite3_bind_int(FAsset, 5, a.height);
    sqlite3_bind_int(FAsset, 6, a.width);
    sqlite3_bind_int(FAsset, 7, a.type == TAssetType::video ? 1 : 0);
    sqlite3_bind_int(FAsset, 8, a.livePhoto ? 2 : 0);
    sqlite3_bind_int(FAsset, 9, a.favorite ? 1 : 0);
    sqlite3_bind_double(FAsset, 10, created + 0.25);  // added a moment after it was taken
    sqlite3_bind_double(FAsset, 11, created);
    FDb.Step(FAsset);
    for (int album : a.albums) {
      // Entries in a.albums and a.persons are indexes into the scenario's lists, while the rows
      // store those entries' ids.
      const TAlbum& al = FS.albums[static_cast<size_t>(album)];
      sqlite3_bind_int(FJoin, 1, al.id);
      sqlite3_bind_int(FJoin, 2, a.id);
      // In psv3 each join row carries a per-album position counting from 1. The first asset joined
      // to album 7 gets 1, and the next one gets 2.
      if (FLayout == TPhotosLayout::psv3) sqlite3_bind_int(FJoin, 3, ++FOrder[al.id]);
      FDb.Step(FJoin);
    }
    for (int person : a.persons) {
      // Face keys run 1000001, 1000002 and so on across all assets and both Assets calls.
      sqlite3_bind_int(FFace, 1, 1000000 + ++FFaces);
      sqlite3_bind_int(FFace, 2, a.id);
      sqlite3_bind_int(FFace, 3, FS.persons[static_cast<size_t>(person)].id);
      FDb.Step(FFace);
    }
  }

  TDatabase& FDb;
  const TScenario& FS;
  TPhotosLayout FLayout;
  sqlite3_stmt* FAsset = nullptr;
  sqlite3_stmt* FAlbum = nullptr;
  sqlite3_stmt* FJoin = nullptr;
  sqlite3_stmt* FFace = nullptr;
  sqlite3_stmt* FPerson = nullptr;
  sqlite3_stmt* FCrop = nullptr;
  std::map<int32_t, int> FOrder;
  int FFaces = 0;
};

void CopyFile(const std::string& from, const std::string& to) {
  // overwrite_existing replaces an earlier copy at the target, and any other failure throws
  // filesystem_error.
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

void RemoveWithCompanions(const std::string& path) {
  std::error_code ec;
  // Removes the database and the companion files SQLite may keep beside it. Errors such as a
  // missing file are swallowed through ec.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(path + suffix, ec);
}

// ---------------------------------------------------------------------------------------------------------
// Older photo databases

struct TFormatRecordSpec {
  int32_t format;
  int width, height;
  bool ycbcr;  // 1019; else 16-bit pixels
  bool is555;
};

// The list order is the order in which each picture's records are encoded, and the order
// PhotoDatabaseFormats reports.
std::vector<TFormatRecordSpec> Specs(TPhotoDatabaseKind kind) {
  if (kind == TPhotoDatabaseKind::device) return {{3039, 320, 240, false, true}, {3008, 80, 60, false, true}};
  return {{1019, 720, 480, true, false}, {1024, 320, 240, false, false}, {1015, 130, 88, false, false}};
}

std::vector<uint8_t> EncodeRecord(const TFormatRecordSpec& f, int seed) {
  const TBitmapRGB picture = testing::MakeScenePicture(f.width, f.height, seed);
  // YCbCr formats go through the ithmb encoder with their format number. The others go through the
  // 16-bit encoder, with a row width equal to the picture width.
  if (f.ycbcr) return testing::EncodeIthmbRecord(f.format, picture, f.width, f.height, 0, 0);
  return testing::EncodeRgb16Record(picture, {f.is555, f.width, 0}, f.width, f.height, 0, 0);
}

}  // namespace

void WritePhotosSqlite(const std::string& path, const TScenario& scenario, TPhotosLayout layout, int walAssets) {
  const size_t count = scenario.assets.size();
  // walAssets larger than the asset count is clamped, so 5 with 3 assets puts all 3 in the log.
  // Zero or a negative value writes everything directly at path.
  const size_t tail = walAssets > 0 ? std::min(count, static_cast<size_t>(walAssets)) : 0;
  // With a tail the library is built beside the target and copied, -wal and all, while it is still open.
  const std::string work = tail > 0 ? path + ".work" : path;
  fs::create_directories(fs::path(path).parent_path());
  // Leftovers at both names, including an old -wal or -shm, are cleared before the empty database
  // is built.
  RemoveWithCompanions(path);
  RemoveWithCompanions(work);
  std::string error;
  if (!testing::BuildEmptyPhotosSqlite(work, layout, &error)) throw std::runtime_error(path + ": " + error);
  // Nothing half-made stays behind.
  struct TCleanUp {
    std::string work, path;
    bool done = false;
    ~TCleanUp() {
      // The separate work file is always removed, and path is kept only once done has been set.
      if (work != path) RemoveWithCompanions(work);
      if (!done) RemoveWithCompanions(path);
    }
  } cleanUp{work, path};
  {
    TDatabase db(work);
    // All rows before the tail are committed before the journal mode changes.
    db.Exec("PRAGMA synchronous=OFF; BEGIN;");
    TLibraryWriter writer(db, scenario, layout);
    writer.AlbumsAndPersons();
    writer.Assets(0, count - tail);
    db.Exec("COMMIT;");
    if (tail > 0) {
      // With automatic checkpoints off, the tail's rows stay in the work -wal. Copying while the
      // connection is open matters, because closing it would checkpoint the log into the main
      // file.
      db.Exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; BEGIN;");
      writer.Assets(count - tail, count);
      db.Exec("COMMIT;");
      CopyFile(work, path);
      CopyFile(work + "-wal", path + "-wal");
    }
  }
  // done is set only after db and writer are gone, so an exception anywhere above also removes the
  // target.
  cleanUp.done = true;
}

const char* ThumbFileName(TThumbFile kind) {
  switch (kind) {
    case TThumbFile::t4531: return "4531.ithmb";
    case TThumbFile::t4031: return "4031.ithmb";
    case TThumbFile::t4132: return "4132.ithmb";
    case TThumbFile::t120x120: return "120x120.ithmb";
    case TThumbFile::t158x158: return "158x158.ithmb";
    case TThumbFile::t240x240: return "240x240.ithmb";
  }
  // Reached only for a value outside the enum.
  return "";
}

bool ParseThumbFile(const std::string& text, TThumbFile& kind) {
  for (TThumbFile k : {TThumbFile::t4531, TThumbFile::t4031, TThumbFile::t4132, TThumbFile::t120x120,
                       TThumbFile::t158x158, TThumbFile::t240x240}) {
    const std::string name = ThumbFileName(k);
    // Accepts the name with or without its ".ithmb" ending, so "4531" and "4531.ithmb" both give
    // t4531.
    if (text == name || text + ".ithmb" == name) {
      kind = k;
      return true;
    }
  }
  return false;
}

void WriteThumbnailFile(const std::string& path, const TScenario& scenario, TThumbFile kind) {
  // Record sizes, stored row widths and picture sides as devices write them; a record ends with 28 bytes
  // that no reader uses.
  int side = 120, stored = 120, recordSize = 28828;
  // The defaults serve 4031 and 120x120. 158x158 stores its 158-pixel picture in 160-pixel rows.
  switch (kind) {
    case TThumbFile::t4531: recordSize = 14428; break;
    case TThumbFile::t4031:
    case TThumbFile::t120x120: break;
    case TThumbFile::t4132:
      side = stored = 64;
      recordSize = 8220;
      break;
    case TThumbFile::t158x158:
      side = 158;
      stored = 160;
      recordSize = 50588;
      break;
    case TThumbFile::t240x240:
      side = 235;
      stored = 240;
      recordSize = 115228;
      break;
  }
  // Records by kind and seed, kept for the next file: compressing one takes a while.
  static std::mutex lock;
  // The cache is shared by every call in the process. The guard holds through the whole file, so
  // concurrent calls run one at a time.
  static std::map<std::pair<TThumbFile, int>, std::vector<uint8_t>> records;
  std::lock_guard guard(lock);
  TBufferedFile out(path);
  for (const TAsset& a : scenario.assets) {
    // The key is kind and seed, so assets that share a thumbSeed reuse one record. An empty vector
    // marks a record not yet encoded.
    std::vector<uint8_t>& record = records[{kind, a.thumbSeed}];
    if (record.empty()) {
      const TBitmapRGB picture = testing::MakeScenePicture(side, side, a.thumbSeed);
      record = kind == TThumbFile::t4531 ? testing::EncodeAstcRecord(picture)
                                         : testing::EncodeFixedRecord(picture, stored, recordSize);
      // Every record must be exactly recordSize bytes, so the records lie back to back at fixed
      // offsets.
      if (record.size() != static_cast<size_t>(recordSize))
        throw std::runtime_error(std::string("cannot encode a record of ") + ThumbFileName(kind));
    }
    // Records are written in scenario.assets order.
    out.Write(record);
  }
  // Close reports a failed final flush, which the destructor would not.
  out.Close();
}

std::vector<TPdbFormat> PhotoDatabaseFormats(TPhotoDatabaseKind kind) {
  std::vector<TPdbFormat> out;
  for (const TFormatRecordSpec& s : Specs(kind)) out.push_back({s.format, s.width, s.height});
  return out;
}

std::string FullResolutionPath(const TSyncedPicture& picture) {
  const std::time_t t = static_cast<std::time_t>(picture.taken);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[96];
  std::snprintf(text, sizeof text, "Full Resolution/%04d/%02d/%02d/IMG_%04u.JPG", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, picture.id);
  return text;
}

std::map<std::string, std::vector<uint8_t>> PhotoDatabaseFiles(const std::vector<TSyncedPicture>& pictures,
                                                               TPhotoDatabaseKind kind) {
  std::map<std::string, std::vector<uint8_t>> files;
  // Every file name below is relative to the folder that holds "Photo Database".
  const std::string folder = kind == TPhotoDatabaseKind::photoCache ? "F00" : "Thumbs";
  std::vector<testing::TPdbImage> images;
  std::vector<testing::TPdbAlbum> albums;
  for (const TSyncedPicture& p : pictures) {
    testing::TPdbImage image{p.id, {}};
    for (const TFormatRecordSpec& f : Specs(kind)) {
      // A device keeps each format's records in a file of its own; iTunes' cache keeps each picture's.
      const std::string name = kind == TPhotoDatabaseKind::photoCache ? "T" + std::to_string(p.id) + ".ithmb"
                                                                      : "F" + std::to_string(f.format) + "_1.ithmb";
      // The file is looked up by name. On a device or iPod, each picture therefore appends to the
      // same per-format file, and in the cache a picture's formats share its T file.
      std::vector<uint8_t>& ithmb = files[folder + "/" + name];
      const std::vector<uint8_t> record = EncodeRecord(f, p.seed);
      testing::TPdbEntry e;
      e.kind = 2;
      e.format = f.format;
      // The offset is the file's length before this append. For example, with 1000-byte records
      // the third picture's entry gets offset 2000.
      e.offset = static_cast<uint32_t>(ithmb.size());
      e.size = static_cast<uint32_t>(record.size());
      e.width = static_cast<uint16_t>(f.width);
      e.height = static_cast<uint16_t>(f.height);
      // The stored name joins folder and file with colons, as in :Thumbs:F3039_1.ithmb.
      e.fileNames = {":" + folder + ":" + name};
      image.entries.push_back(e);
      ithmb.insert(ithmb.end(), record.begin(), record.end());
    }
    const bool fullResolution =
        kind == TPhotoDatabaseKind::photoCache || (kind == TPhotoDatabaseKind::ipod && p.fullResolution);
    if (fullResolution) {
      const std::vector<uint8_t>& jpeg = PictureJpeg(p.width, p.height, p.seed);
      testing::TPdbEntry e;
      e.kind = 5;
      e.format = 1;
      e.size = static_cast<uint32_t>(jpeg.size());
      e.width = static_cast<uint16_t>(p.width);
      e.height = static_cast<uint16_t>(p.height);
      char name[32];
      std::snprintf(name, sizeof name, "IMG_%04u.JPG", p.id);
      if (kind == TPhotoDatabaseKind::ipod) {
        const std::string path = FullResolutionPath(p);
        // Slashes become colons. For example, Full Resolution/1970/01/02/IMG_0007.JPG is stored as
        // :Full Resolution:1970:01:02:IMG_0007.JPG, while the JPEG goes into files under the slash
        // path.
        std::string stored = ":" + path;
        for (char& c : stored)
          if (c == '/') c = ':';
        e.fileNames = {stored};
        files[path] = jpeg;
      } else {
        // Only the name is stored, and no JPEG is added to files for it.
        e.fileNames = {std::string("C::Users:Anna:Pictures:") + name};
      }
      image.entries.push_back(e);
    }
    images.push_back(image);
    // Pictures with the same album name collect in one entry. Albums keep the order in which they
    // first appear, and members keep picture order.
    auto album = std::find_if(albums.begin(), albums.end(), [&](const auto& a) { return a.name == p.album; });
    if (album == albums.end()) album = albums.insert(albums.end(), testing::TPdbAlbum{p.album, {}});
    album->members.push_back(p.id);
  }
  // The database is built last, once every entry's offset and size is known.
  files["Photo Database"] = testing::BuildPhotoDatabase(albums, images);
  return files;
}

}  // namespace lumora::scenario
