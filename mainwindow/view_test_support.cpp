/*
 * Generates test sources by painting pictures with Qt, building photo-library databases and
 * backups with the testing generators, and packing the results into files and byte buffers.
 * SceneImage and FacePictureJpeg draw the pictures, and ScenePicture turns scenes into catalogue
 * bitmaps that feed the thumbnail records and the cache JPEGs. PhotosSqliteFile builds a library
 * in a scratch folder, writes a face JPEG into each face crop row of a copy, returns that copy's
 * bytes and removes the files it made. MakeBackupFixture and MakePhotoCacheFixture assemble these
 * into folders on disk, and TFolderAnswer swaps the dialog service for its lifetime.
 */
#include "mainwindow/view_test_support.h"

#include <sqlite3.h>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "testing/backup/backup_generator.h"
#include "testing/plist/bplist_builder.h"

namespace lumora::testing {

namespace fs = std::filesystem;

namespace {

// The hue steps by 47 degrees per seed and the horizon lies between 0.45 and 0.63 of the height:
// seed 1 gives hue 47 and a horizon at 0.59 of the height, 70.8 rows down in a 120-row picture.
QImage SceneImage(int width, int height, int seed) {
  QImage img(width, height, QImage::Format_RGB888);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const int hue = (seed * 47) % 360;
  const double horizon = height * (0.45 + 0.2 * ((seed * 7) % 10) / 10.0);
  QLinearGradient sky(0, 0, 0, horizon);
  sky.setColorAt(0, QColor::fromHsv((hue + 200) % 360, 120, 235));
  sky.setColorAt(1, QColor::fromHsv((hue + 180) % 360, 60, 250));
  p.fillRect(QRectF(0, 0, width, height), sky);
  QLinearGradient land(0, horizon, 0, height);
  land.setColorAt(0, QColor::fromHsv((hue + 90) % 360, 150, 170));
  land.setColorAt(1, QColor::fromHsv((hue + 60) % 360, 170, 90));
  QPainterPath hills;
  hills.moveTo(0, horizon);
  // The outline is sampled every sixteenth of the width, or every pixel when the width is under
  // 16, up to and including x = width, then closed along the right and bottom edges.
  for (int x = 0; x <= width; x += std::max(1, width / 16))
    hills.lineTo(x, horizon - height * 0.08 * std::sin((x + seed * 13) * 6.28 / width * (1 + seed % 3)));
  hills.lineTo(width, height);
  hills.lineTo(0, height);
  p.fillPath(hills, land);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromHsv((hue + 30) % 360, 90, 255));
  const double r = std::min(width, height) * 0.1;
  // The sun's radius is a tenth of the shorter side; it sits at 0.4 of the horizon's height and,
  // by seed, between 0.2 and about 0.71 of the width.
  p.drawEllipse(QPointF(width * (0.2 + 0.6 * ((seed * 3) % 7) / 7.0), horizon * 0.4), r, r);
  return img;
}

TBitmapRGB ToBitmap(const QImage& image) {
  // Converting first gives three bytes per pixel in red, green, blue order, which the loop hands
  // to SetPixel one pixel at a time.
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  TBitmapRGB b(rgb.width(), rgb.height());
  for (int y = 0; y < rgb.height(); ++y) {
    const uchar* line = rgb.constScanLine(y);
    for (int x = 0; x < rgb.width(); ++x) b.SetPixel(x, y, line[3 * x], line[3 * x + 1], line[3 * x + 2]);
  }
  return b;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened yields an empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Copies the main file alone (its -wal stays behind) and gives every face crop a real JPEG face.
std::vector<uint8_t> MainFileWithFaces(const std::string& built, const std::string& scratch) {
  const std::string copy = scratch + "library-main.sqlite";
  // copy_file fails when the target exists, so a copy left by an earlier run is removed first.
  fs::remove(copy);
  fs::copy_file(built, copy);
  TFixtureDatabase fixture(copy);
  if (sqlite3* db = fixture.Handle()) {
    sqlite3_stmt* rows = nullptr;
    std::vector<int64_t> keys;
    // A failed prepare leaves keys empty, so no row is updated.
    if (sqlite3_prepare_v2(db, "SELECT Z_PK FROM ZFACECROP", -1, &rows, nullptr) == SQLITE_OK) {
      while (sqlite3_step(rows) == SQLITE_ROW) keys.push_back(sqlite3_column_int64(rows, 0));
    }
    sqlite3_finalize(rows);
    sqlite3_stmt* set = nullptr;
    if (sqlite3_prepare_v2(db, "UPDATE ZFACECROP SET ZRESOURCEDATA = ?1 WHERE Z_PK = ?2", -1, &set, nullptr) ==
        SQLITE_OK) {
      for (int64_t key : keys) {
        // Each face is seeded by its row key, so different rows get differently coloured faces.
        const std::vector<uint8_t> face = FacePictureJpeg(200, static_cast<int>(key));
        // SQLITE_TRANSIENT makes SQLite copy the blob, because face is freed at the end of this
        // iteration; the reset lets the one statement run again for the next key.
        sqlite3_bind_blob(set, 1, face.data(), static_cast<int>(face.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(set, 2, key);
        sqlite3_step(set);
        sqlite3_reset(set);
      }
    }
    sqlite3_finalize(set);
    fixture.Close();
  }
  std::vector<uint8_t> bytes = ReadAll(copy);
  // The copy is deleted once read, so only the returned bytes remain.
  fs::remove(copy);
  return bytes;
}

}  // namespace

TBitmapRGB ScenePicture(int width, int height, int seed) { return ToBitmap(SceneImage(width, height, seed)); }

std::vector<uint8_t> FacePictureJpeg(int side, int seed) {
  QImage img(side, side, QImage::Format_RGB888);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const int hue = (seed * 71) % 360;
  QLinearGradient back(0, 0, side, side);
  back.setColorAt(0, QColor::fromHsv(hue, 70, 210));
  back.setColorAt(1, QColor::fromHsv((hue + 40) % 360, 90, 150));
  p.fillRect(img.rect(), back);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromHsv((hue + 180) % 360, 110, 120));
  p.drawEllipse(QRectF(side * 0.18, side * 0.72, side * 0.64, side * 0.6));  // shoulders
  p.setBrush(QColor::fromHsv(25, 90 + (seed * 13) % 60, 200 + (seed * 7) % 40));
  p.drawEllipse(QRectF(side * 0.3, side * 0.22, side * 0.4, side * 0.48));  // face
  p.setBrush(QColor::fromHsv(30, 120, 60 + (seed * 29) % 80));
  p.drawChord(QRectF(side * 0.28, side * 0.16, side * 0.44, side * 0.4), 0, 180 * 16);  // hair
  p.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, "JPEG", 88);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::vector<uint8_t> PhotosSqliteFile(TPhotosLayout layout, const std::string& scratch) {
  const std::string built = scratch + "library-built.sqlite";
  if (!BuildPhotosSqlite(built, layout)) return {};
  std::vector<uint8_t> bytes = MainFileWithFaces(built, scratch);
  // The empty suffix removes the built file itself, then its -wal and -shm companions.
  for (const char* end : {"", "-wal", "-shm"}) fs::remove(built + end);
  return bytes;
}

std::vector<uint8_t> LargePhotosSqliteFile(int count, int albums, const std::string& scratch) {
  const std::string built = scratch + "large-built.sqlite";
  if (!BuildLargePhotosSqlite(built, count, albums, count)) return {};
  std::vector<uint8_t> bytes = ReadAll(built);
  fs::remove(built);
  return bytes;
}

std::vector<uint8_t> Thumbs120File(int records) {
  std::vector<uint8_t> bytes;
  // Records are appended back to back, record i painted with seed i; the reserve assumes 28828
  // bytes per record, the size passed to EncodeFixedRecord.
  bytes.reserve(static_cast<size_t>(records) * 28828);
  for (int i = 0; i < records; ++i) {
    const std::vector<uint8_t> record = EncodeFixedRecord(ScenePicture(120, 120, i), 120, 28828);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

bool WriteThumbs120File(const std::string& path, int records) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // A few distinct pictures repeat: making each one is slower than the views that show them.
  std::vector<std::vector<uint8_t>> pictures;
  // Sixty-four pictures are encoded once and then cycled: record 130 repeats picture 2.
  for (int i = 0; i < 64; ++i) pictures.push_back(EncodeFixedRecord(ScenePicture(120, 120, i), 120, 28828));
  // Writing stops at the first failed write, and the stream's state becomes the result; trunc
  // replaces any older content of the file.
  for (int i = 0; i < records && out; ++i) {
    const std::vector<uint8_t>& record = pictures[static_cast<size_t>(i) % pictures.size()];
    out.write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
  }
  return static_cast<bool>(out);
}

std::string MakeBackupFixture(const std::string& root, const TBackupFixture& fixture) {
  BackupRecipe recipe;
  recipe.udid = fixture.udid;
  recipe.deviceName = fixture.deviceName;
  recipe.displayName = fixture.deviceName;
  recipe.productVersion = fixture.productVersion;
  recipe.encrypted = fixture.encrypted;
  recipe.keybag.password = fixture.password;
  // The scratch folder is named from the root and udid, and is removed as soon as the database
  // bytes are made.
  const std::string scratch = root + ".scratch-" + fixture.udid + "/";
  fs::create_directories(scratch);
  BackupFile sqlite;
  sqlite.relativePath = "Media/PhotoData/Photos.sqlite";
  sqlite.content = PhotosSqliteFile(fixture.layout, scratch);
  fs::remove_all(scratch);
  BackupFile thumbs;
  thumbs.relativePath = "Media/PhotoData/Thumbnails/4031.ithmb";
  thumbs.content = Thumbs120File(32);  // the fixtures' thumbnail indices stay below 32
  recipe.files = {sqlite, thumbs};
  const GeneratedBackup g = GenerateBackup(root + fixture.udid, recipe);
  // Status.plist is rewritten only for a snapshot state other than "finished", carrying the
  // recipe's date and version with the fixture's state.
  if (fixture.snapshotState != "finished") {
    const Bytes status = WriteBPlist(PDict({{"BackupState", PStr("new")},
                                            {"Date", PDate(recipe.statusDate)},
                                            {"SnapshotState", PStr(fixture.snapshotState)},
                                            {"Version", PStr(recipe.statusVersion)}}));
    std::ofstream(g.folder + "Status.plist", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(status.data()), static_cast<std::streamsize>(status.size()));
  }
  if (fixture.snapshotFolder) fs::create_directories(g.folder + "Snapshot");
  return g.folder;
}

std::string MakePhotoCacheFixture(const std::string& folderIn, int count, bool withFullResolution) {
  std::string folder = folderIn;
  // A trailing slash is added so the names below join onto the folder.
  if (folder.back() != '/') folder += '/';
  fs::create_directories(folder + "Thumbs");
  std::vector<uint8_t> ithmb;
  std::vector<TPdbImage> images;
  TPdbAlbum album{"Synced", {}};
  for (int i = 0; i < count; ++i) {
    const std::vector<uint8_t> jpeg = EncodeJpeg(ScenePicture(140, 100, 100 + i), 90);
    TPdbEntry entry;
    entry.kind = 2;
    entry.format = 1081;
    // Each JPEG's offset is the .ithmb length before it is appended, so they lie back to back: the
    // first at 0, the second at the first one's size.
    entry.offset = static_cast<uint32_t>(ithmb.size());
    entry.size = static_cast<uint32_t>(jpeg.size());
    entry.width = 140;
    entry.height = 100;
    entry.fileNames = {":Thumbs:F1081_1.ithmb"};
    ithmb.insert(ithmb.end(), jpeg.begin(), jpeg.end());
    // Image ids start at 1000, and every image joins the one album.
    const uint32_t id = 1000 + static_cast<uint32_t>(i);
    images.push_back({id, {entry}});
    album.members.push_back(id);
  }
  if (withFullResolution) {
    // Only a full-resolution file, named as iTunes stored it on another computer: found by its name here.
    WriteFile(folder + "full.jpg", EncodeJpeg(ScenePicture(400, 300, 999), 90));
    TPdbEntry full;
    full.kind = 5;
    full.format = 1;
    full.width = 400;
    full.height = 300;
    full.size = 1;
    full.fileNames = {"C::Users:anna:Pictures:full.jpg"};
    images.push_back({5000, {full}});
    album.members.push_back(5000);
    // One whose full-resolution path climbs out of the cache to a picture that is there: never shown.
    WriteFile(folder + "../outside.jpg", EncodeJpeg(ScenePicture(400, 300, 998), 90));
    // escaping copies every field of full and changes only its file name.
    TPdbEntry escaping = full;
    escaping.fileNames = {"..:outside.jpg"};
    images.push_back({5001, {escaping}});
    album.members.push_back(5001);
  }
  // The .ithmb file is written after the loop, once every thumbnail has been packed into it.
  WriteFile(folder + "Thumbs/F1081_1.ithmb", ithmb);
  WriteFile(folder + "Photo Database", BuildPhotoDatabase({album}, images));
  return folder;
}

namespace {
class TFolderService : public vcl::IDialogService {
 public:
  explicit TFolderService(std::string folder) : FFolder(std::move(folder)) {}
  // Every message box is answered with IDNO and every folder picker with the stored folder.
  int MessageBox(vcl::TWinControl*, const std::string&, const std::string&, unsigned) override { return vcl::IDNO; }
  std::string SelectFolder(vcl::TWinControl*, const std::string&, const std::string&, bool) override { return FFolder; }

 private:
  std::string FFolder;
};
}  // namespace

// The previous service is kept and put back by the destructor, so the scripted answers last only
// while this object lives.
TFolderAnswer::TFolderAnswer(const std::string& folder)
    : FPrevious(vcl::SetDialogService(std::make_unique<TFolderService>(folder))) {}

TFolderAnswer::~TFolderAnswer() { vcl::SetDialogService(std::move(FPrevious)); }

}  // namespace lumora::testing
