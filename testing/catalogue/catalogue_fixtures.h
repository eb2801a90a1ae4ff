#pragma once
// Fixture builders for the media catalogue's tests and benchmarks: photo library databases of the three
// layouts, binary Photo Database files, .ithmb and fixed-record thumbnail files with known pixels, and
// ASTC thumbnail records.
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/bitmap_rgb.h"
#include "platform/sqlite/sqlite_db.h"

namespace lumora::testing {

// A fixture's database opened for writing through the program's SQLite wrapper, made empty first when it does
// not exist: the wrapper opens a file at any depth, while SQLite names files by paths of at most 512 bytes,
// which a fixture below a long $TMPDIR passes. Null Handle(), the reason in Error(), when it cannot be opened.
class TFixtureDatabase {
 public:
  explicit TFixtureDatabase(const std::string& path);
  sqlite3* Handle() const { return FDb.Handle(); }
  const std::string& Error() const { return FDb.LastError(); }
  void Close() { FDb.Close(); }

 private:
  TSQLiteDatabase FDb;
};

// ---- Photo library databases ----
//
// As a device keeps its library (sources: the published Photos.sqlite research of Scott Koenig, as the
// iLEAPP project's Photos.sqlite parsers carry it): a Core Data store whose Z_PRIMARYKEY lists the entity
// numbers; the assets in ZGENERICASSET (iOS 8 to 13) or ZASSET (iOS 14 on) with ZDIRECTORY ("DCIM/100APPLE")
// and ZFILENAME, ZKIND (0 a photo, 1 a video), ZKINDSUBTYPE (2 a Live Photo, 10 a screenshot, 101 to 103
// slow-motion, time-lapse and screen-recording videos), ZTRASHEDDATE, ZFAVORITE, ZHIDDEN, ZADDEDDATE and
// ZDATECREATED (Core Data times: seconds since 2001-01-01 UTC); the albums in ZGENERICALBUM (ZKIND 2 a
// user's album) with a join table named by the entity numbers (Z_<album>ASSETS, as Z_26ASSETS of iOS 14);
// persons in ZPERSON and faces in ZDETECTEDFACE, whose asset and person columns are ZASSET and ZPERSON
// before iOS 17 and ZASSETFORFACE and ZPERSONFORFACE from iOS 17 on. A device's open library is in WAL
// mode: the newest rows may lie in Photos.sqlite-wal only. The scripts (testing/catalogue/sql) hold only the
// tables and columns the reader uses, under the names devices give them; their entity numbers and join
// tables are each layout's own. The oldest layout (one table Photo) follows no public description found.

enum class TPhotosLayout { psv1, psv2, psv3 };

// Builds a Photos.sqlite of that layout from its SQL script (testing/catalogue/sql). The newest layout's
// file also gets rows that exist only in the "-wal" beside it (psv3_wal.sql). False with a reason on error.
bool BuildPhotosSqlite(const std::string& path, TPhotosLayout layout, std::string* error = nullptr);

// The tables of that layout without rows (the entity numbers of Z_PRIMARYKEY kept), for writers that fill
// them with rows of their own.
bool BuildEmptyPhotosSqlite(const std::string& path, TPhotosLayout layout, std::string* error = nullptr);

// A newest-layout library of generated assets (every fourth one a Live Photo, every tenth favourite, one in
// fifty trashed), user albums, and join rows spread over the albums.
bool BuildLargePhotosSqlite(const std::string& path, int assets, int albums, int albumRows,
                            std::string* error = nullptr);

// ---- Binary Photo Database ----
//
// As iTunes writes it (sources: libgpod's artwork parser and writer, db-itunes-parser.h and
// db-artwork-writer.c, and the iPodLinux wiki's description of the Photo Database): little-endian records,
// each a tag, its header length and (but for the lists mhli, mhla, mhlf) its total length, with the header
// lengths iTunes gives them (mhfd 0x84, mhsd 0x60, mhli/mhla/mhlf 0x5C, mhii 0x98, mhod 0x18, mhni 0x4C,
// mhba 0x94, mhia 0x28, mhif 0x7C); mhfd's second field 2 (iTunes 4.9 and later), its three holders (1 the
// image list, 2 the album list, 3 the file list with one mhif per .ithmb format and its picture size) and
// the next free id; an image's children mhod type 2 (a thumbnail) or 5 (the full-resolution picture), each
// holding an mhni (format, offset in its .ithmb file, size, vertical and horizontal padding, height,
// width) whose child is the file name as a string mhod of type 3 in UTF-16LE (encoding byte 2, ":Thumbs:
// F1019_1.ithmb"); an album (mhba: one string child, the number of items, its id from 100 on, type 2 a
// normal album) named by a string mhod of type 1 in UTF-8 (encoding 1) and listing its images by id (mhia).
// String records are padded to whole 4-byte words, the header's byte 15 giving the padding. Not written:
// the "Photo Library" album (type 1) that iTunes puts first with every image in it.

struct TPdbEntry {
  int32_t kind = 2;  // 2 thumbnail, 5 full resolution, anything else is skipped by the reader
  int32_t format = 1019;
  uint32_t offset = 0;
  uint32_t size = 0;
  uint16_t width = 0, height = 0, widthPadding = 0, heightPadding = 0;
  // File names as stored (":Thumbs:F1019_1.ithmb"), each one "mhod" child of the image-name record.
  std::vector<std::string> fileNames;
  bool foreignChild = false;  // add a child with another tag before the names
};

struct TPdbImage {
  uint32_t id = 0;
  std::vector<TPdbEntry> entries;
};

struct TPdbAlbum {
  std::string name;
  std::vector<uint32_t> members;
};

struct TPdbOptions {
  uint32_t extraHeader = 0;       // bytes added to every record's header (newer files have longer ones)
  bool foreignAlbumItem = false;  // put a record that is no "mhia" among the first album's items
};

std::vector<uint8_t> BuildPhotoDatabase(const std::vector<TPdbAlbum>& albums, const std::vector<TPdbImage>& images,
                                        const TPdbOptions& options = {});

// A hostile file: every image is a short record whose header length points at one shared chain of
// `children` thumbnail containers, and every album one whose header length points at one shared name and
// `children` album items.
std::vector<uint8_t> BuildPhotoDatabaseWithSharedChildren(uint32_t images, uint32_t albums, uint32_t children);

// ---- Thumbnail records ----
//
// Record layouts (sources: libgpod's format tables in itdb_device.c and its unpacking in itdb_artwork.c; the
// README of the public ithmbrdr reader for 1067): 1019 is UYVY (Cb, Y0, Cr, Y1 per pair of pixels) of
// 720 x 480 in two fields, the even lines in the first half of the record and the odd ones in the second;
// 1067 is 720 x 480 in 4:2:0 (a Y plane of 720 x 480, then Cb and Cr planes of 360 x 240) in a record of
// 720 x 480 x 2 bytes; the 16-bit formats are little-endian 5-6-5 (1015, 1024: iPods) or 5-5-5 (3004, 3008,
// 3009, 3011: the iPhone and iPod touch) words, row after row, a picture smaller than the format's size
// placed with its padding. 1081 (a JPEG file) is named in those tables but written by none of them. The
// fixed-record files of a device's PhotoData/Thumbnails (120 x 120 and 64 x 64 5-5-5 records with a
// 28-byte trailer, the ASTC records of 4531) and the formats the tables do not list (3039) follow no public
// description found: they are written as the reader reads them.

// A picture whose colours survive the format: multiples of 8 per channel (5-bit families), constant over
// 2 × 2 pixel squares (subsampled chroma), or 16 × 16 blocks when blocky (JPEG's chroma blocks).
TBitmapRGB MakeTestPicture(int width, int height, int seed, bool blocky = false);
// A made-up photo for sample libraries a person looks at: sky, hills and a sun in colours chosen by `seed`,
// smooth, every channel a multiple of 8 (so 5-5-5 and 5-6-5 records keep it exactly).
TBitmapRGB MakeScenePicture(int width, int height, int seed);

// One .ithmb record of format 1067 or 1019 (YCbCr fields) or 1081 (a JPEG file) holding picture, whose size
// is (W - PW) × (H - PH); empty for any other format.
std::vector<uint8_t> EncodeIthmbRecord(int32_t format, const TBitmapRGB& picture, int W, int H, int PW, int PH);

// How a record of 16-bit pixels is stored. The caller states it for the format it writes: the writer knows
// no format table of its own, so a test cannot inherit the decoder's mistakes.
struct TRgb16Layout {
  bool is555 = true;  // 5-5-5, else 5-6-5
  int rowPixels = 0;  // pixels per stored row
  int leadByte = 0;   // bytes before the first row
};

// H stored rows of layout.rowPixels pixels; picture (W - PW) × (H - PH) at row PH, pixel PW of each row.
std::vector<uint8_t> EncodeRgb16Record(const TBitmapRGB& picture, const TRgb16Layout& layout, int W, int H, int PW,
                                       int PH);

// One fixed-record thumbnail of 5-5-5 pixels: rows of storedWidth pixels, the picture at the top left, the
// record padded with zeros to recordSize.
std::vector<uint8_t> EncodeFixedRecord(const TBitmapRGB& picture, int storedWidth, int recordSize);

// One ASTC record of a 120 × 120 picture (4 × 4 blocks, 14428 bytes with the trailer), encoded with
// libastcenc. blockX/blockY/width/height choose another geometry; trailer bytes follow the blocks.
std::vector<uint8_t> EncodeAstcRecord(const TBitmapRGB& picture, unsigned blockX = 4, unsigned blockY = 4,
                                      size_t trailer = 28);

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::string& path);

// Largest difference of any channel between two pictures of equal size; 999 when the sizes differ.
int MaxChannelDifference(const TBitmapRGB& a, const TBitmapRGB& b);

}  // namespace lumora::testing
