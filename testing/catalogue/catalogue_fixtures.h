#pragma once
// Fixture builders for the media catalogue's tests and benchmarks: photo library databases of the three
// layouts, binary Photo Database files, .ithmb and fixed-record thumbnail files with known pixels, and
// ASTC thumbnail records.
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/bitmap_rgb.h"

namespace lumora::testing {

// ---- Photo library databases ----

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
