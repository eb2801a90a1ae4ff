/*
 * Builds the media catalogue's test fixtures: SQLite photo libraries run from SQL scripts (the
 * newest layout also left with rows only in its -wal), byte-exact binary Photo Database files,
 * pictures with known pixels, and thumbnail records in YCbCr, 16-bit RGB, fixed-record and ASTC
 * form. The binary database is built bottom-up. Fields packs header words, and Record or
 * StringRecord wraps a finished body, so each record's total length is known when its header is
 * written and parents are made from their children's bytes. BuildPhotoDatabaseWithSharedChildren
 * instead appends bytes in order to one TBytesOut and patches the holder totals afterwards. Both
 * picture makers keep every channel a multiple of 8, which the 5-bit packings store unchanged.
 */
#include "testing/catalogue/catalogue_fixtures.h"

#include <fcntl.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

extern "C" {
#include <astcenc.h>
}

#include "platform/rtl/file_io.h"

namespace lumora::testing {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------------------
// Photo library databases

namespace {

// The return value of ReadWholeFile is not looked at; callers treat an empty string as a missing
// script.
std::string ReadText(const std::string& path) {
  std::string text;
  rtl::ReadWholeFile(path, text);
  return text;
}

// Returns false so a caller can write `return Failed(...)`; the reason is stored only when error
// is non-null.
bool Failed(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// sqlite3_exec runs every statement in the string in turn and stops at the first error. The
// message it allocates is copied, then freed; sqlite3_free on null does nothing.
bool Exec(sqlite3* db, const std::string& sql, std::string* error) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
  if (error) *error = message ? message : "sqlite error";
  sqlite3_free(message);
  return false;
}

// LUMORA_CATALOGUE_SQL_DIR is a compile-time macro naming the directory of the .sql scripts.
std::string ScriptPath(const char* name) { return std::string(LUMORA_CATALOGUE_SQL_DIR) + "/" + name; }

}  // namespace

// With an error_code, a failed existence check counts as absent. O_EXCL then refuses to overwrite
// a file that does exist. If creating the empty file fails, Open is never called and FDb stays
// unopened.
TFixtureDatabase::TFixtureDatabase(const std::string& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    rtl::TFileHandle made = rtl::OpenFile(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (!made) return;
  }
  FDb.Open(path, TSQLiteDatabase::omReadWrite);
}

bool BuildPhotosSqlite(const std::string& path, TPhotosLayout layout, std::string* error) {
  // Removing the -wal and -shm as well means the new database starts with no leftover journal
  // files from an earlier run beside it.
  fs::remove(path);
  fs::remove(path + "-wal");
  fs::remove(path + "-shm");
  // Any layout other than psv1 or psv2 takes the psv3 script.
  const char* script = layout == TPhotosLayout::psv1   ? "psv1.sql"
                       : layout == TPhotosLayout::psv2 ? "psv2.sql"
                                                       : "psv3.sql";
  const std::string sql = ReadText(ScriptPath(script));
  if (sql.empty()) {
    if (error) *error = "missing script " + ScriptPath(script);
    return false;
  }
  // The older layouts are written in place in the default journal mode. The fixture closes the
  // database when it leaves scope.
  if (layout != TPhotosLayout::psv3) {
    TFixtureDatabase fixture(path);
    sqlite3* db = fixture.Handle();
    if (db == nullptr) return Failed(error, path + ": " + fixture.Error());
    return Exec(db, "PRAGMA synchronous=OFF;", error) && Exec(db, sql, error);
  }
  // The newest layout: build in a work file, add the -wal rows without a checkpoint, and copy the file and
  // its -wal while the writer still holds them, as a device's copy arrives.
  const std::string work = path + ".work";
  fs::remove(work);
  fs::remove(work + "-wal");
  fs::remove(work + "-shm");
  TFixtureDatabase fixture(work);
  sqlite3* db = fixture.Handle();
  if (db == nullptr) return Failed(error, work + ": " + fixture.Error());
  // The script runs before WAL mode is switched on, so its rows land in the main file. With
  // autocheckpoint off, the rows of psv3_wal.sql stay in work-wal only.
  bool ok = Exec(db, "PRAGMA synchronous=OFF;", error) && Exec(db, sql, error) &&
            Exec(db, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;", error) &&
            Exec(db, ReadText(ScriptPath("psv3_wal.sql")), error);
  if (ok) {
    std::error_code ec;
    // Copying happens while the connection is still open, because closing the last connection
    // checkpoints the WAL into the main file and removes it. The -shm is not copied.
    fs::copy_file(work, path, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::copy_file(work + "-wal", path + "-wal", fs::copy_options::overwrite_existing, ec);
    ok = !ec;
  }
  // Only path and path-wal remain afterwards; every work file is removed, whether or not the build
  // succeeded.
  fixture.Close();
  fs::remove(work);
  fs::remove(work + "-wal");
  fs::remove(work + "-shm");
  return ok;
}

bool BuildEmptyPhotosSqlite(const std::string& path, TPhotosLayout layout, std::string* error) {
  fs::remove(path);
  fs::remove(path + "-wal");
  fs::remove(path + "-shm");
  const char* script = layout == TPhotosLayout::psv1   ? "psv1.sql"
                       : layout == TPhotosLayout::psv2 ? "psv2.sql"
                                                       : "psv3.sql";
  const std::string sql = ReadText(ScriptPath(script));
  if (sql.empty()) {
    if (error) *error = "missing script " + ScriptPath(script);
    return false;
  }
  TFixtureDatabase fixture(path);
  sqlite3* db = fixture.Handle();
  if (db == nullptr) return Failed(error, "cannot create " + path + ": " + fixture.Error());
  // BEGIN here and COMMIT at the end put the script and all the deletes in one transaction.
  bool ok = Exec(db, "PRAGMA synchronous=OFF; BEGIN;", error) && Exec(db, sql, error);
  // Every table but the entity numbers loses the script's rows.
  std::vector<std::string> tables;
  // When the script failed, prepare is skipped and list stays null; sqlite3_finalize on null does
  // nothing.
  sqlite3_stmt* list = nullptr;
  if (ok &&
      sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &list, nullptr) == SQLITE_OK) {
    while (sqlite3_step(list) == SQLITE_ROW)
      tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
  }
  sqlite3_finalize(list);
  for (const std::string& table : tables)
    if (ok && table != "Z_PRIMARYKEY") ok = Exec(db, "DELETE FROM \"" + table + "\";", error);
  return ok && Exec(db, "COMMIT;", error);
}

bool BuildLargePhotosSqlite(const std::string& path, int assets, int albums, int albumRows, std::string* error) {
  // Only the main file is removed here, and journal_mode=OFF below writes no journal beside it.
  fs::remove(path);
  TFixtureDatabase fixture(path);
  sqlite3* db = fixture.Handle();
  if (db == nullptr) return Failed(error, path + ": " + fixture.Error());
  std::string schema = ReadText(ScriptPath("psv3.sql"));
  // Only the schema of the script: its rows are replaced by generated ones.
  bool ok = Exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;", error) && Exec(db, schema, error) &&
            Exec(db,
                 "DELETE FROM ZASSET; DELETE FROM ZGENERICALBUM; DELETE FROM Z_26ASSETS; DELETE FROM ZPERSON;"
                 "DELETE FROM ZDETECTEDFACE; DELETE FROM ZFACECROP; BEGIN;",
                 error);
  sqlite3_stmt* asset = nullptr;
  sqlite3_stmt* album = nullptr;
  sqlite3_stmt* join = nullptr;
  // The ZASSET insert gives every column by position, so its value count must match psv3.sql's
  // ZASSET. ?8 fills two columns with the same value.
  ok = ok &&
       sqlite3_prepare_v2(db,
                          "INSERT INTO ZASSET VALUES (?1, 3, 'DCIM/100APPLE', ?2, ?3, ?4, 3024, 4032, NULL, NULL, "
                          "0, ?5, ?6, ?7, 0, ?8, ?8, 0, 0, 0)",
                          -1, &asset, nullptr) == SQLITE_OK &&
       sqlite3_prepare_v2(db, "INSERT INTO ZGENERICALBUM VALUES (?1, 26, 2, ?2, NULL)", -1, &album, nullptr) ==
           SQLITE_OK &&
       sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO Z_26ASSETS VALUES (?1, ?2, ?3)", -1, &join, nullptr) == SQLITE_OK;
  // Example: i = 14 gives IMG_00014.HEIC, ?3 = 6 (14 % 7 == 0), ?4 = 13, ?5 = 0, ?6 NULL, ?7 = 0
  // and ?8 = 600000014. For i = 20, ?5 = 2 and ?7 = 1. For i = 50, ?6 = 700000000.
  for (int i = 1; ok && i <= assets; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%05d.HEIC", i);
    sqlite3_bind_int(asset, 1, i);
    // SQLITE_TRANSIENT makes SQLite copy the text, since name is rewritten on the next pass.
    sqlite3_bind_text(asset, 2, name, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(asset, 3, i % 7 == 0 ? 6 : 3);
    sqlite3_bind_int(asset, 4, i - 1);
    sqlite3_bind_int(asset, 5, i % 4 == 0 ? 2 : 0);
    if (i % 50 == 0)
      sqlite3_bind_double(asset, 6, 700000000.0);
    else
      sqlite3_bind_null(asset, 6);
    sqlite3_bind_int(asset, 7, i % 10 == 0 ? 1 : 0);
    sqlite3_bind_double(asset, 8, 600000000.0 + i);
    ok = sqlite3_step(asset) == SQLITE_DONE;
    // sqlite3_reset keeps the bindings, but every parameter is bound again on each pass anyway.
    sqlite3_reset(asset);
  }
  for (int a = 1; ok && a <= albums; ++a) {
    const std::string title = "Album " + std::to_string(a);
    // Album a gets id 100000 + a, so album 1 is 100001.
    sqlite3_bind_int(album, 1, 100000 + a);
    sqlite3_bind_text(album, 2, title.c_str(), -1, SQLITE_TRANSIENT);
    ok = sqlite3_step(album) == SQLITE_DONE;
    sqlite3_reset(album);
  }
  // The albums > 0 and assets > 0 guard keeps both modulos from dividing by zero. Example with 3
  // albums and 1000 assets: r = 1 joins album 100002 with asset 1 + 7919 % 1000 = 920. Rows that
  // break a uniqueness constraint of the schema are skipped rather than failing.
  for (int r = 0; ok && r < albumRows && albums > 0 && assets > 0; ++r) {
    sqlite3_bind_int(join, 1, 100000 + 1 + r % albums);
    sqlite3_bind_int(join, 2, 1 + (r * 7919) % assets);
    sqlite3_bind_int(join, 3, r);
    ok = sqlite3_step(join) == SQLITE_DONE;
    sqlite3_reset(join);
  }
  sqlite3_finalize(asset);
  sqlite3_finalize(album);
  sqlite3_finalize(join);
  return ok && Exec(db, "COMMIT;", error);
}

// ---------------------------------------------------------------------------------------------------------
// Binary Photo Database

namespace {

// Appends little-endian words. Patch32 overwrites four bytes already written, for lengths known
// only later, so at + 3 must lie inside b.
class TBytesOut {
 public:
  std::vector<uint8_t> b;
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
  }
  void U16(uint16_t v) {
    b.push_back(v & 0xFF);
    b.push_back(v >> 8);
  }
  void Tag(const char* t) { b.insert(b.end(), t, t + 4); }
  void Zeros(size_t n) { b.insert(b.end(), n, 0); }
  void Append(const std::vector<uint8_t>& other) { b.insert(b.end(), other.begin(), other.end()); }
  void Patch32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
  }
};

// A record: the tag, the header length, the total length (unless the record has none), the given header
// fields, zeros up to the header length, then the children. `header` is the length iTunes gives the record's
// header (zero: just what the fields need); `extra` bytes more stand for the longer headers of newer files.
std::vector<uint8_t> Record(const char* tag, const std::vector<uint8_t>& fields, const std::vector<uint8_t>& body,
                            uint32_t extra, bool hasTotal = true, uint32_t header = 0) {
  TBytesOut o;
  // Example: an mhia with Fields({0, id}) and x = 0 needs 8 + 4 + 8 = 20 bytes. max(0x28, 20) = 40
  // is written as both header and total, followed by 20 zero bytes. A header smaller than needed
  // grows to fit the fields.
  const uint32_t needed = 8 + (hasTotal ? 4 : 0) + static_cast<uint32_t>(fields.size());
  const uint32_t length = std::max(header, needed) + extra;
  o.Tag(tag);
  o.U32(length);
  if (hasTotal) o.U32(length + static_cast<uint32_t>(body.size()));
  o.Append(fields);
  o.Zeros(length - needed);
  o.Append(body);
  return o.b;
}

// Each value becomes one 4-byte little-endian word: {1, 2} gives 01 00 00 00 02 00 00 00.
std::vector<uint8_t> Fields(std::initializer_list<uint32_t> values) {
  TBytesOut o;
  for (uint32_t v : values) o.U32(v);
  return o.b;
}

// Header lengths as iTunes writes them (libgpod's artwork writer copies them, "the size iTunes uses").
constexpr uint32_t kMhfd = 0x84, kMhsd = 0x60, kMhli = 0x5C, kMhii = 0x98, kMhod = 0x18, kMhni = 0x4C, kMhla = 0x5C,
                   kMhba = 0x94, kMhia = 0x28, kMhlf = 0x5C, kMhif = 0x7C;
// String records: type 1 an album's name in UTF-8 (encoding 1), type 3 a file name in UTF-16LE (encoding 2).
constexpr uint16_t kAlbumName = 1, kFileName = 3;

std::vector<uint8_t> StringRecord(uint16_t type, const std::vector<uint8_t>& text, uint32_t extra) {
  // The text is padded to whole 4-byte words; the header's byte 15 says by how many bytes.
  const uint8_t padding = static_cast<uint8_t>((4 - text.size() % 4) % 4);
  TBytesOut fields;
  // The type, a zero byte and the padding byte fill bytes 12 to 15, right after the tag and the
  // two lengths.
  fields.U16(type);
  fields.b.push_back(0);
  fields.b.push_back(padding);
  fields.Zeros(8);
  TBytesOut body;
  // Example: a 7-byte name gets padding 1. The header is 0x18 = 24 bytes, already filled by the
  // fields, and the body is 4 + 1 + 7 + 7 + 1 = 20 bytes, so the total is 44.
  body.U32(static_cast<uint32_t>(text.size()));
  // The encoding byte is 2 for file names, which Utf16Le widens; every other type gets 1.
  body.b.push_back(type == kFileName ? 2 : 1);
  body.Zeros(7);
  body.Append(text);
  body.Zeros(padding);
  return Record("mhod", fields.b, body.b, extra, true, kMhod);
}

// Each byte becomes one 16-bit unit with a zero high byte; "ab" gives 61 00 62 00.
std::vector<uint8_t> Utf16Le(const std::string& ascii) {
  std::vector<uint8_t> out;
  for (unsigned char c : ascii) {
    out.push_back(c);
    out.push_back(0);
  }
  return out;
}

}  // namespace

std::vector<uint8_t> BuildPhotoDatabase(const std::vector<TPdbAlbum>& albums, const std::vector<TPdbImage>& images,
                                        const TPdbOptions& options) {
  // x is passed to every Record call, so every record's header grows by the same number of bytes.
  const uint32_t x = options.extraHeader;
  // Images, and the size of a record of each .ithmb format for the file list.
  std::vector<uint8_t> imageList;
  // Keyed by format, so the file list comes out sorted by format number. emplace keeps the first
  // size seen for a format, and only kind 2 entries are counted.
  std::map<int32_t, uint32_t> formats;
  // Album ids continue after the largest image id, with a floor of 100. Example: images 5 and 300
  // give albums 301 and 302, and mhfd stores 303 as the next free id.
  uint32_t nextId = 100;
  for (const TPdbImage& image : images) {
    nextId = std::max(nextId, image.id + 1);
    std::vector<uint8_t> children;
    for (const TPdbEntry& e : image.entries) {
      std::vector<uint8_t> names;
      if (e.foreignChild) {
        auto foreign = Record("mhxx", Fields({0}), {}, x);
        names.insert(names.end(), foreign.begin(), foreign.end());
      }
      for (const std::string& name : e.fileNames) {
        auto s = StringRecord(kFileName, Utf16Le(name), x);
        names.insert(names.end(), s.begin(), s.end());
      }
      if (e.kind == 2) formats.emplace(e.format, e.size);
      TBytesOut ni;
      // The child count includes the foreign record, which comes before the name records.
      ni.U32(static_cast<uint32_t>(e.fileNames.size() + (e.foreignChild ? 1 : 0)));
      ni.U32(static_cast<uint32_t>(e.format));
      ni.U32(e.offset);
      ni.U32(e.size);
      ni.U16(e.heightPadding);
      ni.U16(e.widthPadding);
      ni.U16(e.height);
      ni.U16(e.width);
      ni.U32(0);
      // The field order is child count, format, offset, size, the two paddings, height, width, a
      // zero word and size again.
      ni.U32(e.size);
      auto mhni = Record("mhni", ni.b, names, x, true, kMhni);
      // Each entry is an mhod whose first field is the entry's kind and whose body is the mhni.
      auto container = Record("mhod", Fields({static_cast<uint32_t>(e.kind)}), mhni, x, true, kMhod);
      children.insert(children.end(), container.begin(), container.end());
    }
    auto mhii =
        Record("mhii", Fields({static_cast<uint32_t>(image.entries.size()), image.id}), children, x, true, kMhii);
    imageList.insert(imageList.end(), mhii.begin(), mhii.end());
  }
  // A list has no total length; its one field is the number of records it holds.
  auto mhli = Record("mhli", Fields({static_cast<uint32_t>(images.size())}), imageList, x, false, kMhli);
  auto holder1 = Record("mhsd", Fields({1}), mhli, x, true, kMhsd);

  // Albums: ids from 100 on, each a normal album (type 2) with one name record before its items.
  std::vector<uint8_t> albumList;
  for (size_t a = 0; a < albums.size(); ++a) {
    const TPdbAlbum& album = albums[a];
    std::vector<uint8_t> body = StringRecord(kAlbumName, std::vector<uint8_t>(album.name.begin(), album.name.end()), x);
    uint32_t items = static_cast<uint32_t>(album.members.size());
    // Only the first album gets the foreign record, and it counts toward that album's item number.
    if (options.foreignAlbumItem && a == 0) {
      auto foreign = Record("mhxx", Fields({0, 0}), {}, x);
      body.insert(body.end(), foreign.begin(), foreign.end());
      ++items;
    }
    for (uint32_t id : album.members) {
      auto item = Record("mhia", Fields({0, id}), {}, x, true, kMhia);
      body.insert(body.end(), item.begin(), item.end());
    }
    const uint32_t albumId = nextId++;
    // num_mhods, num_mhias, album_id, 0, then 16 bits of 0 and the album type (byte 30) 2.
    auto mhba = Record("mhba", Fields({1, items, albumId, 0, 0x00020000u}), body, x, true, kMhba);
    albumList.insert(albumList.end(), mhba.begin(), mhba.end());
  }
  auto mhla = Record("mhla", Fields({static_cast<uint32_t>(albums.size())}), albumList, x, false, kMhla);
  auto holder2 = Record("mhsd", Fields({2}), mhla, x, true, kMhsd);

  // The file list: one record per .ithmb format, with the size of its pictures.
  std::vector<uint8_t> files;
  for (const auto& [format, size] : formats) {
    auto mhif = Record("mhif", Fields({0, static_cast<uint32_t>(format), size}), {}, x, true, kMhif);
    files.insert(files.end(), mhif.begin(), mhif.end());
  }
  auto mhlf = Record("mhlf", Fields({static_cast<uint32_t>(formats.size())}), files, x, false, kMhlf);
  auto holder3 = Record("mhsd", Fields({3}), mhlf, x, true, kMhsd);

  // The holders must appear in the order 1, 2, 3, which matches the holder count of 3 in mhfd.
  std::vector<uint8_t> body = holder1;
  body.insert(body.end(), holder2.begin(), holder2.end());
  body.insert(body.end(), holder3.begin(), holder3.end());
  // unknown1 0, unknown2 2 (an iTunes 4.9 or later database), three holders, unknown3 0, the next free id.
  return Record("mhfd", Fields({0, 2, 3, 0, nextId}), body, x, true, kMhfd);
}

std::vector<uint8_t> BuildPhotoDatabaseWithSharedChildren(uint32_t images, uint32_t albums, uint32_t children) {
  TBytesOut o;
  o.Tag("mhfd");
  // A 12-byte header with no fields. The total starts as zero and is patched at the end, once the
  // file's size is known.
  o.U32(12);
  o.U32(0);  // total, patched below
  // Image holder: every image is 20 bytes long, and its header length points at one chain of children.
  const size_t holder1 = o.b.size();
  o.Tag("mhsd");
  o.U32(16);
  o.U32(0);
  o.U32(1);
  o.Tag("mhli");
  o.U32(12);
  o.U32(images);
  const size_t firstImage = o.b.size();
  // Example: with 3 images the list starts at byte 40, so chain = 100. Images at 40, 60 and 80 get
  // header lengths 60, 40 and 20, each ending exactly at the chain.
  const size_t chain = firstImage + size_t{20} * images;
  for (uint32_t n = 0; n < images; ++n) {
    const size_t at = o.b.size();
    o.Tag("mhii");
    o.U32(static_cast<uint32_t>(chain - at));
    // Each image's total is just its own 20 bytes, yet it claims `children` thumbnail containers
    // beyond its header.
    o.U32(20);
    o.U32(children);
    o.U32(n + 1);
  }
  for (uint32_t c = 0; c < children; ++c) {
    o.Tag("mhod");
    o.U32(16);
    // A 44-byte mhni follows: 12 bytes of tag and lengths, then words and halves in
    // BuildPhotoDatabase's mhni order. Those are 0 children, format 1019, offset 0, size 100, no
    // padding, 10 × 10 pixels, 0, and size 100.
    o.U32(16 + 44);
    o.U32(2);
    o.Tag("mhni");
    o.U32(44);
    o.U32(44);
    for (uint32_t v : {0u, 1019u, 0u, 100u}) o.U32(v);
    for (uint16_t v : {0, 0, 10, 10}) o.U16(v);
    o.U32(0);
    o.U32(100);
  }
  // The image holder's total runs from its tag through the end of the chain.
  o.Patch32(holder1 + 8, static_cast<uint32_t>(o.b.size() - holder1));

  // Album holder: every album is 20 bytes long, its header length pointing at one name and its items.
  const size_t holder2 = o.b.size();
  o.Tag("mhsd");
  o.U32(16);
  o.U32(0);
  o.U32(2);
  o.Tag("mhla");
  o.U32(12);
  o.U32(albums);
  // As with the images, every mhba's header length lands on the one name record that follows the
  // last album.
  const size_t shared = o.b.size() + size_t{20} * albums;
  for (uint32_t n = 0; n < albums; ++n) {
    const size_t at = o.b.size();
    o.Tag("mhba");
    o.U32(static_cast<uint32_t>(shared - at));
    o.U32(20);
    // In BuildPhotoDatabase's mhba order, this is 0 string children and `children` items.
    o.U32(0);
    o.U32(children);
  }
  // A 24-byte string header of type 1 with a zero padding byte, then a 12-byte body header giving
  // length 6 and a zero encoding byte, then the 6 bytes "Shared". That makes a total of 42.
  o.Tag("mhod");
  o.U32(24);
  o.U32(24 + 12 + 6);
  o.U16(1);
  o.Zeros(10);
  o.U32(6);
  o.Zeros(8);
  o.Tag("Shar");
  o.b.push_back('e');
  o.b.push_back('d');
  // The items refer to image ids 1 to `children`.
  for (uint32_t c = 0; c < children; ++c) {
    o.Tag("mhia");
    o.U32(20);
    o.U32(20);
    o.U32(0);
    o.U32(c + 1);
  }
  o.Patch32(holder2 + 8, static_cast<uint32_t>(o.b.size() - holder2));

  // An empty file list with no extra header bytes. mhlf is 12 bytes with no total, and mhsd is 16
  // bytes with a total of 28.
  o.Append(Record("mhsd", Fields({3}), Record("mhlf", Fields({0}), {}, 0, false), 0));
  o.Patch32(8, static_cast<uint32_t>(o.b.size()));
  return o.b;
}

// ---------------------------------------------------------------------------------------------------------
// Thumbnail records

TBitmapRGB MakeTestPicture(int width, int height, int seed, bool blocky) {
  TBitmapRGB p(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Example with seed 0 and blocky false: pixel (5, 3) has bx 2 and by 1, so r = 11 × 8 = 88,
      // g = 16 × 8 = 128 and b = 13 × 8 = 104.
      const int bx = blocky ? x / 16 : x / 2, by = blocky ? y / 16 : y / 2;
      const int r = ((bx * 3 + by * 5 + seed) % 32) * 8;
      const int g = ((bx * 7 + by * 2 + seed * 3) % 32) * 8;
      const int b = ((bx + by * 11 + seed * 5) % 32) * 8;
      p.SetPixel(x, y, static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b));
    }
  }
  return p;
}

namespace {

struct TColour {
  double r, g, b;
};

// Hue in degrees, saturation and value in 0..1.
TColour FromHsv(double h, double s, double v) {
  // h becomes a sector index 0 to 5 plus a fraction. Example: h 90, s 1, v 1 gives sector 1 with f
  // 0.5, p 0 and q 0.5, so the colour is {0.5, 1, 0}.
  h = std::fmod(h, 360.0) / 60.0;
  const int i = static_cast<int>(h);
  const double f = h - i, p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  switch (i) {
    case 0: return {v, t, p};
    case 1: return {q, v, p};
    case 2: return {p, v, t};
    case 3: return {p, q, v};
    case 4: return {t, p, v};
    default: return {v, p, q};
  }
}

TColour Mix(const TColour& a, const TColour& b, double t) {
  // t is clamped so values outside 0 to 1 give the nearer endpoint. The sun edge relies on this:
  // at a distance below radius, the sun's colour is used unchanged.
  t = std::clamp(t, 0.0, 1.0);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// The clamp and scale truncate toward zero, then the low three bits are cleared: 0.5 gives 127,
// stored as 120.
uint8_t Channel(double v) { return static_cast<uint8_t>(static_cast<int>(std::clamp(v, 0.0, 1.0) * 255) & ~7); }

}  // namespace

TBitmapRGB MakeScenePicture(int width, int height, int seed) {
  TBitmapRGB p(width, height);
  // Example: seed 10 gives hue 470 % 360 = 110.
  const double hue = (seed * 47) % 360;
  const TColour skyTop = FromHsv(hue + 200, 0.47, 0.92), skyLow = FromHsv(hue + 180, 0.24, 0.98);
  const TColour landTop = FromHsv(hue + 90, 0.59, 0.67), landLow = FromHsv(hue + 60, 0.67, 0.35);
  const TColour sun = FromHsv(hue + 30, 0.35, 1.0);
  // The horizon lies at 45% to 63% of the height, in steps of 2%. Seed 3 gives (21 % 10) = 1,
  // which is 47%.
  const double horizon = height * (0.45 + 0.2 * ((seed * 7) % 10) / 10.0);
  const double sunX = width * (0.2 + 0.6 * ((seed * 3) % 7) / 7.0), sunY = horizon * 0.4;
  const double radius = std::min(width, height) * 0.1;
  const double waves = 1 + seed % 3;
  for (int x = 0; x < width; ++x) {
    // A sine with `waves` periods across the width, an amplitude of 8% of the height and a shift
    // of seed × 13 pixels. 6.2832 is 2π.
    const double ridge = horizon - height * 0.08 * std::sin((x + seed * 13) * 6.2832 / width * waves);
    for (int y = 0; y < height; ++y) {
      TColour c;
      if (y >= ridge) {
        // The max(1.0, ...) keeps the divisor positive when the ridge falls near or below the
        // bottom row.
        c = Mix(landTop, landLow, (y - ridge) / std::max(1.0, height - ridge));
      } else {
        c = Mix(skyTop, skyLow, y / std::max(1.0, ridge));
        // The sun is drawn only above the ridge, so hills cover any part of it below.
        const double d = std::hypot(x - sunX, y - sunY);
        if (d < radius + 1) c = Mix(sun, c, d - radius);  // a one-pixel soft edge
      }
      p.SetPixel(x, y, Channel(c.r), Channel(c.g), Channel(c.b));
    }
  }
  return p;
}

namespace {

uint16_t Pack555(uint8_t r, uint8_t g, uint8_t b) {
  // Bit 15 stays zero. Example: (248, 128, 8) gives 31 << 10 | 16 << 5 | 1 = 0x7E01. Pack565 below
  // keeps six bits of green instead.
  return static_cast<uint16_t>((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
}
uint16_t Pack565(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

uint8_t Clamp8(double v) {
  // Rounds to the nearest integer, then clamps to 0 to 255.
  const long r = std::lround(v);
  return static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
}

void ToYCbCr(uint8_t r, uint8_t g, uint8_t b, uint8_t& y, uint8_t& cb, uint8_t& cr) {
  // Studio-range coefficients: black gives Y 16, Cb 128, Cr 128, and white gives Y 16 + 0.858823 ×
  // 255 ≈ 235.
  y = Clamp8(16 + 0.256788 * r + 0.504129 * g + 0.097906 * b);
  cb = Clamp8(128 - 0.148223 * r - 0.290993 * g + 0.439216 * b);
  cr = Clamp8(128 + 0.439216 * r - 0.367788 * g - 0.071427 * b);
}

}  // namespace

std::vector<uint8_t> EncodeIthmbRecord(int32_t format, const TBitmapRGB& picture, int W, int H, int PW, int PH) {
  // 1081 ignores W, H and the paddings and returns a whole JPEG file at quality 100.
  if (format == 1081) return EncodeJpeg(picture, 100);
  // Positions outside the picture read as black, so padding and out-of-range rows encode as black.
  auto pixel = [&](int x, int y, uint8_t& r, uint8_t& g, uint8_t& b) {
    r = g = b = 0;
    if (x >= 0 && y >= 0 && x < picture.Width() && y < picture.Height()) picture.GetPixel(x, y, r, g, b);
  };
  if (format == 1067) {
    // Example: H 480 gives S = 240 × 2880 = 691200 bytes. In the first half, each line pair r
    // holds two 720-byte Y rows; Cb starts at S / 2 and Cr at S / 2 + S / 8, each with 360 bytes
    // per line.
    const int64_t S = int64_t{H / 2} * 1440 * 2;
    std::vector<uint8_t> rec(static_cast<size_t>(S), 0);
    for (int r = PH / 2; r <= H / 2 - 1; ++r) {
      for (int i = PW; i < W && i < 720; ++i) {
        // Line pair r holds picture rows row and row + 1. With PH 0, r = 0 holds rows 0 and 1.
        const int row = (r - PH / 2) * 2;
        uint8_t R, G, B, y0, y1, cb, cr, dummy1, dummy2;
        pixel(i - PW, row + 1, R, G, B);
        ToYCbCr(R, G, B, y1, dummy1, dummy2);
        pixel(i - PW, row, R, G, B);
        ToYCbCr(R, G, B, y0, cb, cr);
        rec[r * 1440 + i] = y0;
        rec[r * 1440 + 720 + i] = y1;
        // Odd i writes the same chroma byte as i − 1 after it, so the last write wins. Chroma
        // therefore comes from one pixel of the even row.
        rec[S / 2 + r * 360 + i / 2] = cb;
        rec[S / 2 + S / 8 + r * 360 + i / 2] = cr;
      }
    }
    return rec;
  }
  if (format == 1019) {
    int lastRow = 0;
    std::vector<std::pair<int, int>> rows;
    for (int r = PH / 2; r <= H / 2 - 1; ++r) rows.emplace_back(r, (r - PH / 2) * 2);
    for (int r = H / 2 + PH; r <= PH / 2 + H - 2; ++r) rows.emplace_back(r, (r - H / 2 - PH) * 2 + 1);
    for (auto [r, row] : rows) lastRow = std::max(lastRow, r);
    // The record length is the largest line index written, plus one, times 1440 bytes.
    std::vector<uint8_t> rec(static_cast<size_t>(lastRow + 1) * 1440, 0);
    for (auto [r, row] : rows) {
      // Each step packs a pixel pair into 4 bytes, so W 720 fills all 1440 bytes of a line. The
      // second pixel's chroma is computed but not stored.
      for (int i = PW / 2; i <= W / 2 - 1; ++i) {
        uint8_t R, G, B, y0, y1, cb, cr, c2, c3;
        pixel(2 * i - PW, row, R, G, B);
        ToYCbCr(R, G, B, y0, cb, cr);
        pixel(2 * i + 1 - PW, row, R, G, B);
        ToYCbCr(R, G, B, y1, c2, c3);
        uint8_t* p = rec.data() + static_cast<size_t>(r) * 1440 + i * 4;
        p[0] = cb;
        p[1] = y0;
        p[2] = cr;
        p[3] = y1;
      }
    }
    return rec;
  }
  return {};
}

std::vector<uint8_t> EncodeRgb16Record(const TBitmapRGB& picture, const TRgb16Layout& layout, int W, int H, int PW,
                                       int PH) {
  const size_t rowBytes = static_cast<size_t>(layout.rowPixels) * 2;
  // Rows before PH and columns before PW, or at or beyond W or rowPixels, stay zero. So do the
  // leadByte bytes.
  std::vector<uint8_t> rec(static_cast<size_t>(layout.leadByte) + rowBytes * H, 0);
  for (int r = PH; r < H; ++r) {
    for (int i = PW; i < W && i < layout.rowPixels; ++i) {
      uint8_t R = 0, G = 0, B = 0;
      // Stored pixels beyond the picture's size are written as black. Example: PW 2 puts picture
      // pixel (0, 0) at byte leadByte + PH × rowBytes + 4.
      if (i - PW < picture.Width() && r - PH < picture.Height()) picture.GetPixel(i - PW, r - PH, R, G, B);
      const uint16_t v = layout.is555 ? Pack555(R, G, B) : Pack565(R, G, B);
      uint8_t* p = rec.data() + layout.leadByte + r * rowBytes + i * 2;
      p[0] = v & 0xFF;
      p[1] = v >> 8;
    }
  }
  return rec;
}

std::vector<uint8_t> EncodeFixedRecord(const TBitmapRGB& picture, int storedWidth, int recordSize) {
  std::vector<uint8_t> rec(static_cast<size_t>(recordSize), 0);
  for (int y = 0; y < picture.Height(); ++y) {
    // Columns past storedWidth are dropped. Example: 120 × 120 with storedWidth 120 fills 28800
    // bytes, and a recordSize of 28828 leaves a 28-byte zero trailer.
    for (int x = 0; x < picture.Width() && x < storedWidth; ++x) {
      uint8_t r, g, b;
      picture.GetPixel(x, y, r, g, b);
      const uint16_t v = Pack555(r, g, b);
      const size_t at = (static_cast<size_t>(y) * storedWidth + x) * 2;
      // Pixels whose two bytes would end past recordSize are skipped, so a short record is cut off
      // instead of overrun.
      if (at + 1 >= rec.size()) continue;
      rec[at] = v & 0xFF;
      rec[at + 1] = v >> 8;
    }
  }
  return rec;
}

std::vector<uint8_t> EncodeAstcRecord(const TBitmapRGB& picture, unsigned blockX, unsigned blockY, size_t trailer) {
  astcenc_config config{};
  // LDR profile, a block depth of 1, the medium preset and no flags.
  if (astcenc_config_init(ASTCENC_PRF_LDR, blockX, blockY, 1, ASTCENC_PRE_MEDIUM, 0, &config) != ASTCENC_SUCCESS) {
    return {};
  }
  astcenc_context* context = nullptr;
  // Allocates a context for one thread, which matches thread index 0 in the compress call below.
  if (astcenc_context_alloc(&config, 1, &context) != ASTCENC_SUCCESS) return {};
  const unsigned w = static_cast<unsigned>(picture.Width()), h = static_cast<unsigned>(picture.Height());
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  for (unsigned y = 0; y < h; ++y) {
    for (unsigned x = 0; x < w; ++x) {
      uint8_t r, g, b;
      picture.GetPixel(static_cast<int>(x), static_cast<int>(y), r, g, b);
      uint8_t* p = rgba.data() + (static_cast<size_t>(y) * w + x) * 4;
      p[0] = r;
      p[1] = g;
      p[2] = b;
      p[3] = 255;
    }
  }
  void* slices[] = {rgba.data()};
  astcenc_image image{w, h, 1, ASTCENC_TYPE_U8, slices};
  const astcenc_swizzle swizzle{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
  // The block count rounds each side up. Example: 120 × 120 with 4 × 4 blocks is 30 × 30 = 900
  // blocks, or 14400 bytes, plus a 28-byte trailer for 14428.
  const size_t blocks = ((w + blockX - 1) / blockX) * ((h + blockY - 1) / blockY);
  std::vector<uint8_t> out(blocks * 16 + trailer, 0);
  // The encoder is given only the blocks' length, so the trailer stays zero.
  const astcenc_error rc = astcenc_compress_image(context, &image, &swizzle, out.data(), blocks * 16, 0);
  // The context is freed before rc is checked, so it is released on failure as well.
  astcenc_context_free(context);
  if (rc != ASTCENC_SUCCESS) return {};
  return out;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // True when the stream reports no error after the write.
  return static_cast<bool>(out);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  rtl::ReadWholeFile(path, bytes);
  return bytes;
}

int MaxChannelDifference(const TBitmapRGB& a, const TBitmapRGB& b) {
  // 999 exceeds any difference between 8-bit channels, so a size mismatch fails any tolerance a
  // caller checks.
  if (a.Width() != b.Width() || a.Height() != b.Height()) return 999;
  int worst = 0;
  for (size_t i = 0; i < a.Pixels().size(); ++i) worst = std::max(worst, std::abs(a.Pixels()[i] - b.Pixels()[i]));
  return worst;
}

}  // namespace lumora::testing
