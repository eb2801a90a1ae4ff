// Conversions in this process: the picture a file gives, its Exif segment, and what a failure leaves.
#include "converter/converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "converter/converter_protocol.h"
#include "converter/converter_state.h"
#include "converter/converter_test_support.h"
#include "converter/other_hosts_test_support.h"
#include "platform/rtl/text_encoding.h"
#include "testing/support/runtime_environment.h"

namespace {

using namespace zentrix::testing;
using heiffix::TestImage;
using zentrix::ConvertFile;

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new testsupport::RuntimeFoldersEnvironment);

class Converter : public ConversionTest {};

// A 4 x 3 grid of 64-pixel tiles cut to 240 x 180: tile i goes to column i mod 4, row i div 4, and the
// right column and bottom row are cut at the canvas edge.
TEST_F(Converter, GridTilesLandInTheirCellsAndAreCutAtTheEdge) {
  const auto stream = Stream("colour8.hevc");
  const std::string src = Write("grid.heic", heiffix::MakeGridFile(stream, 3, 4, 240, 180, heiffix::Nclx()));
  ASSERT_TRUE(ConvertFile(kPng, src, dir / "out.png"));
  const TestImage png = Png(dir / "out.png");
  ASSERT_EQ(png.width, 240u);
  ASSERT_EQ(png.height, 180u);
  for (int i = 0; i < 12; ++i) {
    const std::uint32_t x = (i % 4) * 64 + 32, y = (i / 4) * 64 + 32;
    EXPECT_EQ(NearestTile(png.At(x, y)), i) << "tile " << i;
    EXPECT_EQ(png.At(x, y)[3], 255);
  }
  // The 5th tile at column 0, row 1; the 12th at column 3, row 2, reaching the bottom right corner.
  EXPECT_EQ(NearestTile(png.At(0, 64)), 4);
  EXPECT_EQ(NearestTile(png.At(239, 179)), 11);
  EXPECT_EQ(NearestTile(png.At(191, 179)), 10);
  EXPECT_EQ(png.At(239, 179)[3], 255);

  ASSERT_TRUE(ConvertFile(kJpeg, src, dir / "out.jpg"));
  const TestImage jpg = Jpeg(dir / "out.jpg");
  EXPECT_EQ(jpg.width, 240u);
  EXPECT_EQ(jpg.height, 180u);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(NearestTile(jpg.At((i % 4) * 64 + 32, (i / 4) * 64 + 32)), i);
}

// What no tile covers: transparent in a PNG, black in a JPEG. A cut tile and a tile the grid does not list
// leave their cells uncovered, and the other tiles keep their cells.
TEST_F(Converter, UncoveredCellsAreHolesAndLaterTilesKeepTheirPlace) {
  const auto stream = Stream("colour8.hevc");
  heiffix::THeifBuilder b(stream);
  b.SetColour(heiffix::Nclx());
  std::vector<std::uint32_t> tiles;
  for (int i = 0; i < 11; ++i) tiles.push_back(b.AddImage(i, true));  // the 12th cell has no tile
  b.CutItemData(tiles[5], 20);                                        // the 6th tile is cut short
  b.SetPrimary(b.AddGrid(3, 4, 256, 192, tiles));
  const std::string src = Write("holes.heic", b.Build());

  ASSERT_TRUE(ConvertFile(kPng, src, dir / "out.png"));
  const TestImage png = Png(dir / "out.png");
  ASSERT_EQ(png.width, 256u);
  for (int i = 0; i < 12; ++i) {
    const std::uint8_t* p = png.At((i % 4) * 64 + 32, (i / 4) * 64 + 32);
    if (i == 5 || i == 11) {
      EXPECT_EQ(p[3], 0) << "cell " << i;
    } else {
      EXPECT_EQ(p[3], 255) << "cell " << i;
      EXPECT_EQ(NearestTile(p), i) << "cell " << i;
    }
  }
  EXPECT_EQ(png.At(255, 191)[3], 0);
  EXPECT_EQ(png.At(255, 191)[0], 0);

  ASSERT_TRUE(ConvertFile(kJpeg, src, dir / "out.jpg"));
  const TestImage jpg = Jpeg(dir / "out.jpg");
  const std::uint8_t* hole = jpg.At(64 + 32, 64 + 32);
  EXPECT_LT(hole[0] + hole[1] + hole[2], 15);
  EXPECT_EQ(NearestTile(jpg.At(2 * 64 + 32, 64 + 32)), 6);
}

// A picture larger than all of its tiles together is no picture: a few bytes declaring a canvas over one small
// tile, or a grid a column or a row short, write nothing. Nor does a canvas beyond the pixel budget, however
// little of it is covered.
TEST_F(Converter, CanvasBeyondItsTilesOrThePixelBudgetIsRefused) {
  const auto stream = Stream("colour8.hevc");
  heiffix::THeifBuilder overlay(stream);
  overlay.SetPrimary(overlay.AddOverlay({0, 0, 0, 0xFFFF}, 20000, 15000, {{overlay.AddImage(0, true), 0, 0}}));
  const struct {
    const char* name;
    std::vector<std::uint8_t> file;
  } cases[] = {
      {"one tile under a large canvas", heiffix::MakeGridFile(stream, 1, 1, 4000, 3000, {})},
      {"a grid a column short", heiffix::MakeGridFile(stream, 2, 2, 129, 128, {})},
      {"a grid a row short", heiffix::MakeGridFile(stream, 2, 2, 128, 129, {})},
      {"an overlay of 300 megapixels", overlay.Build()},
  };
  for (const auto& c : cases) {
    const std::string src = Write("refused.heic", c.file);
    for (const std::uintptr_t code : {kJpeg, kSingle, kPng}) {
      const fs::path out = dir / (code == kPng ? "out.png" : "out.jpg");
      EXPECT_FALSE(ConvertFile(code, src, out)) << c.name << ", code " << code;
      EXPECT_FALSE(fs::exists(out)) << c.name << ", code " << code;
    }
  }
  // The same grid covered by its tiles is a picture.
  const std::string covered = Write("covered.heic", heiffix::MakeGridFile(stream, 2, 2, 128, 128, {}));
  ASSERT_TRUE(ConvertFile(kJpeg, covered, dir / "out.jpg"));
}

TEST(CanvasSize, RealPicturesFitAndAbsurdCanvasesDoNot) {
  const struct {
    std::uint64_t width, height;
    bool allowed;
  } cases[] = {
      {4032, 3024, true},    {16320, 12240, true},  // a 12 and a 200 megapixel phone picture
      {65500, 2100, true},   {16384, 16384, true},  // the widest panorama; 2^28 pixels
      {16384, 16385, false}, {20000, 15000, false}, {65500, 65500, false}, {65501, 1, false},
      {1, 65501, false},     {0, 1, false},         {1, 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zentrix::CanvasSizeAllowed(c.width, c.height), c.allowed) << c.width << " x " << c.height;
  }
}

// A file cut in the media data: the tiles still whole are drawn, the rest are holes.
TEST_F(Converter, TruncatedFileGivesThePicturesThatAreWhole) {
  const auto stream = Stream("colour8.hevc");
  heiffix::THeifBuilder b(stream);
  b.PutGridInIdat(true);
  std::vector<std::uint32_t> tiles;
  for (int i = 0; i < 4; ++i) tiles.push_back(b.AddImage(i, true));
  b.SetPrimary(b.AddGrid(2, 2, 128, 128, tiles));
  std::vector<std::uint8_t> file = b.Build();
  file.resize(file.size() - 30);  // into the last tile
  const std::string src = Write("cut.heic", file);
  ASSERT_TRUE(ConvertFile(kPng, src, dir / "out.png"));
  const TestImage png = Png(dir / "out.png");
  EXPECT_EQ(NearestTile(png.At(32, 32)), 0);
  EXPECT_EQ(NearestTile(png.At(96, 96 - 64)), 1);
  EXPECT_EQ(NearestTile(png.At(32, 96)), 2);
  EXPECT_EQ(png.At(96, 96)[3], 0);
}

// The sampling factors (horizontal << 4 | vertical) of the JPEG's first component, from its frame header;
// 0 when the file has none.
int LumaSampling(const std::string& path) {
  const std::vector<std::uint8_t> b = heiffix::ReadFileBytes(path);
  std::size_t i = 2;
  while (i + 4 <= b.size() && b[i] == 0xFF) {
    const int marker = b[i + 1];
    const std::size_t length = (std::size_t(b[i + 2]) << 8) | b[i + 3];
    if ((marker == 0xC0 || marker == 0xC1 || marker == 0xC2) && i + 12 <= b.size()) return b[i + 11];
    i += 2 + length;
  }
  return 0;
}

// The matrix and range of the bitstream are honoured, 8 and 10 bits alike: our picture matches libheif's
// decoding of the same file (heif-convert's PNG). Our JPEG is as faithful as heif-convert's JPEG at about
// its size; the pictures of JPEG's own colours keep their chroma sampling, odd sizes included. heif-convert
// writes no JPEG of more than 8 bits, and copies limited-range and 4:4:4 or 4:2:2 planes into a JPEG of
// full range and 4:2:0: ours are held to its fidelity only. A matrix other than JPEG's goes through RGB.
TEST_F(Converter, MatchesHeifConvert) {
  if (!HaveProgram("heif-convert")) GTEST_SKIP() << "heif-convert (libheif-examples) is not installed";
  heiffix::HevcStream phone;
  ASSERT_TRUE(heiffix::LoadAnnexB(LUMORA_PHONE_TILE_STREAM, phone));
  struct Case {
    const char* stream;
    std::uint32_t rows, columns, width, height;
    heiffix::Nclx colour;
    int sampling;   // of our JPEG's luma; 0: not looked at
    bool sameSize;  // within 5 % of heif-convert's JPEG
    // Held to heif-convert's JPEG. libheif widens limited-range luma by 256/219 where the standard says
    // 255/219: its decoding and its JPEG share that error, so ours, which has it not, is held to a bound.
    bool heldToHeifConvert = true;
  };
  const heiffix::Nclx bt601 = {1, 13, 6, true};
  const Case cases[] = {
      {"photo8.hevc", 2, 3, 360, 240, bt601, 0x22, true},
      {"photo8.hevc", 2, 3, 359, 239, bt601, 0x22, true},
      {"colour8.hevc", 3, 4, 240, 180, bt601, 0x22, true},
      {"colour8.hevc", 3, 4, 237, 171, bt601, 0x22, true},
      {"phone8.hevc", 2, 2, 1000, 700, bt601, 0x22, true},
      {"photo8-444.hevc", 2, 3, 360, 239, bt601, 0x11, false},
      {"photo8-422.hevc", 2, 3, 359, 240, bt601, 0x21, false},
      {"photo8-limited.hevc", 2, 3, 359, 239, {1, 13, 6, false}, 0x22, false, false},
      {"colour10.hevc", 2, 2, 128, 100, {1, 13, 1, false}, 0x22, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stream << " " << c.width << " x " << c.height);
    const heiffix::HevcStream stream = std::string(c.stream) == "phone8.hevc" ? phone : Stream(c.stream);
    const std::string src =
        Write("in.heic", heiffix::MakeGridFile(stream, c.rows, c.columns, c.width, c.height, c.colour));
    fs::remove(dir / "ref.png");
    ASSERT_EQ(RunQuiet({"heif-convert", src, dir / "ref.png"}), 0);
    const TestImage ref = Png(dir / "ref.png");
    ASSERT_TRUE(ConvertAgain(kJpeg, src, dir / "out.jpg"));
    ASSERT_TRUE(ConvertAgain(kPng, src, dir / "out.png"));
    const TestImage jpg = Jpeg(dir / "out.jpg");
    const TestImage png = Png(dir / "out.png");
    EXPECT_EQ(jpg.width, ref.width);
    EXPECT_EQ(jpg.height, ref.height);
    EXPECT_GE(heiffix::Psnr(png, ref), 40.0);
    if (c.sampling != 0) {
      EXPECT_EQ(LumaSampling(dir / "out.jpg"), c.sampling);
    }
    fs::remove(dir / "theirs.jpg");
    if (RunQuiet({"heif-convert", "-q", "95", src, dir / "theirs.jpg"}) != 0) continue;
    const TFidelity f = CompareFidelity(dir / "out.jpg", dir / "theirs.jpg", ref);
    std::printf("%s %u x %u: ours %.2f dB %ju bytes, heif-convert's %.2f dB %ju bytes\n", c.stream, c.width, c.height,
                f.ours, f.oursBytes, f.theirs, f.theirsBytes);
    if (c.heldToHeifConvert) {
      ExpectFidelityOfHeifConvert(f, c.sameSize);
    } else {
      EXPECT_GE(f.ours, 45.0);
    }
  }
}

// A grid whose tiles are of two kinds (8 bits, BT.601 at full range; 10 bits, BT.709 at limited range):
// its JPEG, begun in the planes of the first kind, is drawn again in RGB when the other turns up, and every
// tile keeps its cell.
TEST_F(Converter, TilesOfMixedKindsAreDrawnInRgb) {
  const auto colour10 = Stream("colour10.hevc");
  heiffix::THeifBuilder b(Stream("colour8.hevc"));
  const std::vector<std::uint32_t> tiles = {b.AddImage(0, true), b.AddImage(1, true), b.AddImageFrom(colour10, 2, true),
                                            b.AddImageFrom(colour10, 3, true)};
  b.SetPrimary(b.AddGrid(2, 2, 128, 128, tiles));
  const std::string src = Write("mixed.heic", b.Build());
  ASSERT_TRUE(ConvertFile(kPng, src, dir / "mixed.png"));
  ASSERT_TRUE(ConvertFile(kJpeg, src, dir / "mixed.jpg"));
  const TestImage png = Png(dir / "mixed.png");
  const TestImage jpg = Jpeg(dir / "mixed.jpg");
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(NearestTile(png.At((i % 2) * 64 + 32, (i / 2) * 64 + 32)), i) << "tile " << i;
    EXPECT_EQ(NearestTile(jpg.At((i % 2) * 64 + 32, (i / 2) * 64 + 32)), i) << "tile " << i;
  }
  EXPECT_GE(heiffix::Psnr(jpg, png), 30.0);
  ExpectFolderHolds({"mixed.heic", "mixed.png", "mixed.jpg"});
}

// Planes written as they are, in bands of any height (each but the last a whole number of chroma rows),
// at sizes that are no multiple of a block: the JPEG shows the planes' picture, its chroma in place.
TEST_F(Converter, PlanesInBandsOfAnyHeight) {
  constexpr std::uint32_t kWidth = 37, kHeight = 29;
  const struct {
    int shiftX, shiftY;
    std::vector<std::uint32_t> bands;
    int sampling;
  } cases[] = {{1, 1, {6, 10, 13}, 0x22}, {1, 0, {5, 11, 13}, 0x21}, {0, 0, {29}, 0x11}, {0, 0, {3, 9, 17}, 0x11}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "chroma shifts " << c.shiftX << ", " << c.shiftY);
    zentrix::TSampleLayout layout;
    layout.planar = true;
    layout.chromaShiftX = c.shiftX;
    layout.chromaShiftY = c.shiftY;
    // Smooth planes whose chroma changes fast enough down and across that a sample out of place shows.
    std::vector<std::uint8_t> planes[3];
    for (int p = 0; p < 3; ++p) {
      const std::size_t w = layout.RowBytes(p, kWidth), h = layout.Rows(p, kHeight);
      for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
          const double fx = double(x << layout.ShiftX(p)), fy = double(y << layout.ShiftY(p));
          const double v = p == 0 ? 60 + 3 * fx + 2 * fy : 128 + 50 * std::sin((p == 1 ? fy : fx) / 10.0 + p);
          planes[p].push_back(static_cast<std::uint8_t>(std::lround(v)));
        }
      }
    }
    zentrix::ResetRequestState();
    zentrix::RequestCode = kJpeg;
    zentrix::TargetPath = dir / "planes.jpg";
    zentrix::CanvasChannels = 3;
    zentrix::CanvasWidth = kWidth;
    zentrix::CanvasHeight = kHeight;
    zentrix::CanvasLayout = layout;
    fs::remove(dir / "planes.jpg");
    ASSERT_TRUE(zentrix::BeginOutput());
    std::uint32_t top = 0;
    for (const std::uint32_t count : c.bands) {
      zentrix::TRowBand band;
      band.count = count;
      for (int p = 0; p < 3; ++p) {
        band.stride[p] = layout.RowBytes(p, kWidth);
        band.plane[p] = planes[p].data() + layout.Rows(p, top) * band.stride[p];
      }
      ASSERT_TRUE(zentrix::WriteOutputRows(band));
      top += count;
    }
    ASSERT_TRUE(zentrix::FinishOutput());
    zentrix::ResetRequestState();
    EXPECT_EQ(LumaSampling(dir / "planes.jpg"), c.sampling);
    // The planes' picture, each pixel with its own chroma sample (JFIF's conversion).
    TestImage expected;
    expected.width = kWidth;
    expected.height = kHeight;
    expected.channels = 3;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
      for (std::uint32_t x = 0; x < kWidth; ++x) {
        const double luma = planes[0][y * kWidth + x];
        const std::size_t chroma = (y >> c.shiftY) * layout.RowBytes(1, kWidth) + (x >> c.shiftX);
        const double cb = planes[1][chroma] - 128.0, cr = planes[2][chroma] - 128.0;
        for (const double v : {luma + 1.402 * cr, luma - 0.344136 * cb - 0.714136 * cr, luma + 1.772 * cb}) {
          expected.pixels.push_back(static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)));
        }
      }
    }
    const TestImage jpg = Jpeg(dir / "planes.jpg");
    ASSERT_EQ(jpg.width, kWidth);
    ASSERT_EQ(jpg.height, kHeight);
    EXPECT_GE(heiffix::Psnr(jpg, expected), 38.0);
  }
  // A band that ends between the two rows of a chroma sample can only be the last.
  zentrix::TSampleLayout layout;
  layout.planar = true;
  layout.chromaShiftX = layout.chromaShiftY = 1;
  zentrix::RequestCode = kJpeg;
  zentrix::TargetPath = dir / "odd.jpg";
  zentrix::CanvasChannels = 3;
  zentrix::CanvasWidth = 16;
  zentrix::CanvasHeight = 16;
  zentrix::CanvasLayout = layout;
  ASSERT_TRUE(zentrix::BeginOutput());
  std::vector<std::uint8_t> grey(16 * 16, 128);
  zentrix::TRowBand band;
  band.count = 5;
  for (int p = 0; p < 3; ++p) {
    band.plane[p] = grey.data();
    band.stride[p] = layout.RowBytes(p, 16);
  }
  EXPECT_TRUE(zentrix::WriteOutputRows(band));
  EXPECT_FALSE(zentrix::WriteOutputRows(band));
  EXPECT_FALSE(zentrix::FinishOutput());
  zentrix::ResetRequestState();
  EXPECT_FALSE(fs::exists(dir / "odd.jpg"));
}

// heif-enc's own single-image files (with an alpha plane as an auxiliary image): 601 and 602 both decode
// the one master image.
TEST_F(Converter, SingleImageFromHeifEnc) {
  if (!HaveProgram("heif-enc") || !HaveProgram("heif-convert")) GTEST_SKIP() << "libheif-examples missing";
  const std::string grid = Write("grid.heic", heiffix::MakeGridFile(Stream("photo8.hevc"), 2, 3, 360, 240, {}));
  ASSERT_TRUE(ConvertFile(kPng, grid, dir / "picture.png"));
  ASSERT_EQ(RunQuiet({"heif-enc", "-q", "92", dir / "picture.png", "-o", dir / "single.heic"}), 0);
  ASSERT_EQ(RunQuiet({"heif-convert", dir / "single.heic", dir / "ref.png"}), 0);
  const TestImage ref = Png(dir / "ref.png");
  for (std::uintptr_t code : {kJpeg, kSingle}) {
    ASSERT_TRUE(ConvertAgain(code, dir / "single.heic", dir / "out.jpg")) << code;
    const TestImage jpg = Jpeg(dir / "out.jpg");
    EXPECT_EQ(jpg.width, 360u);
    EXPECT_EQ(jpg.height, 240u);
    EXPECT_GE(heiffix::Psnr(jpg, ref), 40.0) << code;
  }
}

// 602 wants exactly one master image unless the primary item is a grid; 601 on a file without a grid takes
// the primary image.
TEST_F(Converter, MasterImagesWithoutGrid) {
  const auto stream = Stream("colour8.hevc");
  heiffix::THeifBuilder two(stream);
  two.SetPrimary(two.AddImage(2));
  two.AddImage(7);
  const std::string twoPath = Write("two.heic", two.Build());
  EXPECT_FALSE(ConvertFile(kSingle, twoPath, dir / "two602.jpg"));
  ASSERT_TRUE(ConvertFile(kPng, twoPath, dir / "two603.png"));
  const TestImage png = Png(dir / "two603.png");
  EXPECT_EQ(png.width, 64u);
  EXPECT_EQ(png.height, 64u);
  EXPECT_EQ(NearestTile(png.At(32, 32)), 2);

  heiffix::THeifBuilder one(stream);
  one.SetPrimary(one.AddImage(3));
  const std::string onePath = Write("one.heic", one.Build());
  ASSERT_TRUE(ConvertFile(kSingle, onePath, dir / "one.jpg"));
  const TestImage jpg = Jpeg(dir / "one.jpg");
  EXPECT_EQ(jpg.width, 64u);
  EXPECT_EQ(NearestTile(jpg.At(32, 32)), 3);
  // A grid primary (a ".hif" from a camera) goes through the grid path: the whole grid.
  const std::string gridPath = Write("grid.heic", heiffix::MakeGridFile(stream, 1, 2, 128, 64, {}));
  ASSERT_TRUE(ConvertFile(kSingle, gridPath, dir / "grid.jpg"));
  const TestImage grid = Jpeg(dir / "grid.jpg");
  EXPECT_EQ(grid.width, 128u);
  EXPECT_EQ(NearestTile(grid.At(32, 32)), 0);
  EXPECT_EQ(NearestTile(grid.At(96, 32)), 1);
  ExpectFolderHolds({"two.heic", "two603.png", "one.heic", "one.jpg", "grid.heic", "grid.jpg"});
}

// The primary item is taken when it is a grid, even when another grid comes first in the file.
TEST_F(Converter, PrimaryGridIsPreferred) {
  const auto stream = Stream("colour8.hevc");
  heiffix::THeifBuilder b(stream);
  std::vector<std::uint32_t> tiles;
  for (int i = 0; i < 4; ++i) tiles.push_back(b.AddImage(i, true));
  b.AddGrid(1, 1, 64, 64, {tiles[3]});
  const std::uint32_t primary = b.AddGrid(2, 2, 128, 128, tiles);
  b.SetPrimary(primary);
  const std::string src = Write("two-grids.heic", b.Build());
  ASSERT_TRUE(ConvertFile(kPng, src, dir / "out.png"));
  const TestImage png = Png(dir / "out.png");
  EXPECT_EQ(png.width, 128u);
  EXPECT_EQ(NearestTile(png.At(32, 32)), 0);
}

// The Exif APP1 segment: right after SOI, "Exif\0\0" and the TIFF data after the item's offset field,
// whatever the offset; libjpeg reads the file and the segment back. A block that fits is written byte for
// byte; one too large loses what follows its last byte in use (here: padding after IFD0, which ends at
// byte 26). 602 and 603 never carry one.
TEST_F(Converter, ExifSegment) {
  const auto stream = Stream("colour8.hevc");
  struct Case {
    std::uint32_t offset;
    std::size_t tiffSize;
    std::uintptr_t code;
    std::size_t keptTiff;  // 0: all of it
  };
  const Case cases[] = {
      {6, 200, kJpeg, 0}, {0, 200, kJpeg, 0}, {6, 65527, kJpeg, 0}, {6, 65528, kJpeg, 26}, {0, 70000, kJpeg, 26}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " size " << c.tiffSize);
    const std::vector<std::uint8_t> item = heiffix::MakeExifItem(c.offset, c.tiffSize);
    const std::string src = Write("exif.heic", heiffix::MakeGridFile(stream, 1, 2, 128, 64, {}, item));
    ASSERT_TRUE(ConvertAgain(c.code, src, dir / "out.jpg"));
    std::vector<heiffix::JpegMarker> markers;
    const TestImage jpg = Jpeg(dir / "out.jpg", &markers);
    EXPECT_EQ(jpg.width, 128u);
    ASSERT_FALSE(markers.empty());
    const std::vector<std::uint8_t> head = heiffix::ReadFileBytes(dir / "out.jpg");
    EXPECT_EQ(std::vector<std::uint8_t>(head.begin(), head.begin() + 4),
              (std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xE1}));
    ASSERT_EQ(markers.front().code, 0xE1);
    std::vector<std::uint8_t> expected = {'E', 'x', 'i', 'f', 0, 0};
    const auto tiff = item.begin() + 4 + c.offset;
    expected.insert(expected.end(), tiff, c.keptTiff ? tiff + static_cast<std::ptrdiff_t>(c.keptTiff) : item.end());
    EXPECT_EQ(markers.front().data, expected);
  }
  const std::string src =
      Write("exif.heic", heiffix::MakeGridFile(stream, 1, 2, 128, 64, {}, heiffix::MakeExifItem(6)));
  ASSERT_TRUE(ConvertFile(kPng, src, dir / "out.png"));
  const auto png = heiffix::ReadFileBytes(dir / "out.png");
  EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");

  heiffix::THeifBuilder b(stream);
  const std::uint32_t image = b.AddImage(0);
  b.SetPrimary(image);
  b.AddExif(heiffix::MakeExifItem(6), image);
  ASSERT_TRUE(ConvertFile(kSingle, Write("single.heic", b.Build()), dir / "single.jpg"));
  std::vector<heiffix::JpegMarker> markers;
  Jpeg(dir / "single.jpg", &markers);
  EXPECT_FALSE(HasExifSegment(markers));
  // 602 on a grid primary with Exif: the picture, still without the block.
  ASSERT_TRUE(ConvertFile(kSingle, src, dir / "grid602.jpg"));
  markers.clear();
  EXPECT_EQ(Jpeg(dir / "grid602.jpg", &markers).width, 128u);
  EXPECT_FALSE(HasExifSegment(markers));
}

TEST(ExifApp1Payload, FramesTheTiffData) {
  using V = std::vector<std::uint8_t>;
  const V tiff = {'M', 'M', 0, 42, 0, 0, 0, 8};
  auto item = [&](std::uint32_t offset, const V& between) {
    V v = {std::uint8_t(offset >> 24), std::uint8_t(offset >> 16), std::uint8_t(offset >> 8), std::uint8_t(offset)};
    v.insert(v.end(), between.begin(), between.end());
    v.insert(v.end(), tiff.begin(), tiff.end());
    return v;
  };
  V framed = {'E', 'x', 'i', 'f', 0, 0};
  framed.insert(framed.end(), tiff.begin(), tiff.end());
  EXPECT_EQ(zentrix::ExifApp1Payload(item(6, {'E', 'x', 'i', 'f', 0, 0})), framed);
  EXPECT_EQ(zentrix::ExifApp1Payload(item(0, {})), framed);
  EXPECT_EQ(zentrix::ExifApp1Payload(item(2, {9, 9})), framed);
  EXPECT_TRUE(zentrix::ExifApp1Payload(item(100, {})).empty());          // offset past the item
  EXPECT_TRUE(zentrix::ExifApp1Payload(item(0xFFFFFFFFu, {})).empty());  // no wrap-around
  EXPECT_TRUE(zentrix::ExifApp1Payload({0, 0, 0}).empty());
}

// The other hosts' request, which names no folder, replaces an existing target: the whole new picture takes its
// name at once, and no temporary file is left. A failed conversion writes nothing and leaves an existing target
// as it was.
TEST_F(Converter, TargetReplacedWholeByASuccessAndKeptByAFailure) {
  const std::string good = Write("good.heic", heiffix::MakeGridFile(Stream("colour8.hevc"), 1, 1, 64, 64, {}));
  std::vector<std::uint8_t> junk(5000, 0x5A);
  const std::string bad = Write("bad.heic", junk);
  Write("target.jpg", {'o', 'l', 'd'});

  ASSERT_TRUE(ConvertFile(kJpeg, good, dir / "target.jpg"));
  EXPECT_EQ(Jpeg(dir / "target.jpg").width, 64u) << "the whole new picture";
  // Through the request as it arrives, in both of the other hosts' forms.
  Write("target.jpg", {'o', 'l', 'd'});
  auto payload = zentrix::testing::OtherHostsPayload(good, dir / "target.jpg");
  EXPECT_EQ(zentrix::ConvertCommand(payload.data(), payload.size(), kJpeg), zentrix::kConvertDone);
  EXPECT_EQ(Jpeg(dir / "target.jpg").width, 64u);
  Write("target.jpg", {'o', 'l', 'd'});
  const auto older = rtl::StringToUtf16LeBytesZ(rtl::Utf8ToUtf16(good + "|" + (dir / "target.jpg")));
  EXPECT_EQ(zentrix::ConvertCommand(older.data(), older.size(), kJpeg), zentrix::kConvertDone);
  EXPECT_EQ(Jpeg(dir / "target.jpg").width, 64u);

  Write("kept.jpg", {'o', 'l', 'd'});
  EXPECT_FALSE(ConvertFile(kJpeg, bad, dir / "kept.jpg"));
  EXPECT_EQ(heiffix::ReadFileBytes(dir / "kept.jpg"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  EXPECT_FALSE(ConvertFile(kJpeg, bad, dir / "new.jpg"));
  EXPECT_FALSE(ConvertFile(kJpeg, dir / "missing.heic", dir / "new.jpg"));
  EXPECT_FALSE(ConvertFile(kJpeg, good, dir / "no-such-folder/new.jpg"));
  // A file whose every tile fails is a failure too, not a black picture.
  heiffix::THeifBuilder b(Stream("colour8.hevc"));
  const std::uint32_t tile = b.AddImage(0, true);
  b.CutItemData(tile, 10);
  b.SetPrimary(b.AddGrid(1, 1, 64, 64, {tile}));
  const std::string broken = Write("broken.heic", b.Build());
  EXPECT_FALSE(ConvertFile(kJpeg, broken, dir / "new.jpg"));
  // A name of the longest length a folder allows: the temporary name beside it does not grow with it.
  const std::string longest = std::string(251, 'x') + ".jpg";
  ASSERT_TRUE(ConvertFile(kJpeg, good, dir / longest));
  ExpectFolderHolds({"good.heic", "bad.heic", "target.jpg", "kept.jpg", "broken.heic", longest});
}

// Told the copy's folder and its identity (the payload's third and fourth texts), the converter writes only
// into that very folder: the output's folder is entered from it name by name, never through a link, and only
// when it is a real folder of the user's; a file there is never replaced. A folder whose path leads elsewhere by
// the time of the request, or that was named without its identity, is refused: nothing is written, and the
// result says so. Before, the converter opened the folder by its path for every request, and the JPEG copy
// went where a link put there led.
TEST_F(Converter, OutputOnlyInsideTheVeryFolderItIsTold) {
  const std::string save = dir / "save", outside = dir / "outside";
  fs::create_directories(save + "/Album");
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, save + "/Linked");
  const std::string good = Write("save/good.heic", heiffix::MakeGridFile(Stream("colour8.hevc"), 1, 1, 64, 64, {}));
  const rtl::TFileHandle held = rtl::OpenFile(save, O_RDONLY | O_DIRECTORY);
  const rtl::TFolderIdentity identity = rtl::FolderIdentityOf(held);
  ASSERT_TRUE(ConvertFile(kJpeg, good, save + "/Album/a.jpg", held, save));
  EXPECT_EQ(Jpeg(save + "/Album/a.jpg").width, 64u);
  for (const std::string& target : {save + "/Linked/a.jpg", outside + "/a.jpg", save + "/Album/../../outside/a.jpg",
                                    save + "/Missing/a.jpg", save + "/a.jpg/", save + "/Album/a.jpg"})
    EXPECT_FALSE(ConvertFile(kJpeg, good, target, held, save)) << target;
  auto convert = [&](const std::string& target, const std::string& folder, const rtl::TFolderIdentity& id) {
    const auto payload = zentrix::BuildConvertPayload(good, target, folder, id);
    return zentrix::ConvertCommand(payload.data(), payload.size(), kJpeg);
  };
  EXPECT_EQ(convert(save + "/Album/b.jpg", save + "/", identity), zentrix::kConvertDone);
  EXPECT_TRUE(fs::exists(save + "/Album/b.jpg"));
  EXPECT_EQ(convert(save + "/Linked/b.jpg", save, identity), zentrix::kConvertDone);
  // Named without its identity, or with another folder's: refused.
  EXPECT_EQ(convert(save + "/Album/c.jpg", save, {}), zentrix::kConvertFolderUnidentified);
  EXPECT_EQ(convert(save + "/Album/c.jpg", save, rtl::FolderIdentityOf(rtl::OpenFile(outside, O_RDONLY | O_DIRECTORY))),
            zentrix::kConvertFolderRefused);
  // The copy's folder swapped for a link to another folder: its path leads there now, and it is refused.
  fs::rename(save, dir / "moved");
  fs::create_directory_symlink(outside, save);
  EXPECT_EQ(convert(save + "/c.jpg", save + "/", identity), zentrix::kConvertFolderRefused);
  // Removed, or a file in its place: nothing can be opened there, which the result tells apart.
  fs::remove(save);
  EXPECT_EQ(convert(save + "/c.jpg", save + "/", identity),
            win::ResultWithErrno(zentrix::kConvertFolderNotOpened, ENOENT));
  Write("save", {'x'});
  EXPECT_EQ(convert(save + "/c.jpg", save + "/", identity),
            win::ResultWithErrno(zentrix::kConvertFolderNotOpened, ENOTDIR));
  fs::remove(save);
  fs::rename(dir / "moved", save);
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_EQ(dir.Names("save/Album"), (std::vector<std::string>{"a.jpg", "b.jpg"}));
  if (::geteuid() != 0) return;  // only root can make a folder of another user
  fs::create_directories(save + "/Theirs");
  ASSERT_EQ(::chown((save + "/Theirs").c_str(), 65534, 65534), 0);
  EXPECT_FALSE(ConvertFile(kJpeg, good, save + "/Theirs/a.jpg", held, save));
  EXPECT_TRUE(fs::is_empty(save + "/Theirs"));
}

// A copy's picture is read from below the folder the request took, as its JPEG copy is written: another user who
// swaps the folder's path for a link to a folder of his once the converter has taken the folder (here: held
// open, as the converter holds it after checking its identity) never has his picture made into the user's JPEG
// copy. The picture must lie in the folder, its folders are entered with no link followed (each a real folder of
// the user's) and its own name is not followed; each refusal says why. Before, the converter opened the picture
// by its path: his picture under the user's picture's name became the user's JPEG copy, inside the user's folder.
TEST_F(Converter, ThePictureIsReadFromTheVeryFolderItIsTold) {
  const std::string save = dir / "save", theirs = dir / "theirs", moved = dir / "moved";
  fs::create_directories(save + "/2024-06");
  fs::create_directories(theirs + "/2024-06");
  // The user's picture is 64 pixels wide, his 96: the JPEG copy tells which was read.
  const auto ours = heiffix::MakeGridFile(Stream("colour8.hevc"), 1, 1, 64, 64, {});
  const auto his = heiffix::MakeGridFile(Stream("colour8.hevc"), 1, 2, 96, 64, {});
  Write("save/2024-06/IMG_0001.HEIC", ours);
  Write("theirs/2024-06/IMG_0001.HEIC", his);
  Write("theirs/2024-06/IMG_0002.HEIC", his);
  const std::string picture = save + "/2024-06/IMG_0001.HEIC";
  const rtl::TFileHandle held = rtl::OpenFile(save, O_RDONLY | O_DIRECTORY);

  fs::rename(save, moved);
  fs::create_directory_symlink(theirs, save);
  win::LRESULT refusal = -1;
  ASSERT_TRUE(ConvertFile(kJpeg, picture, picture + ".jpg", held, save, &refusal));
  EXPECT_EQ(refusal, zentrix::kConvertDone);
  EXPECT_EQ(Jpeg(moved + "/2024-06/IMG_0001.HEIC.jpg").width, 64u) << "the user's own picture";
  // A picture that is in his folder alone is not there for the converter.
  EXPECT_FALSE(
      ConvertFile(kJpeg, save + "/2024-06/IMG_0002.HEIC", save + "/2024-06/IMG_0002.HEIC.jpg", held, save, &refusal));
  EXPECT_EQ(refusal, win::ResultWithErrno(zentrix::kConvertInputNotOpened, ENOENT));
  EXPECT_EQ(dir.Names("theirs/2024-06"), (std::vector<std::string>{"IMG_0001.HEIC", "IMG_0002.HEIC"}));
  EXPECT_EQ(dir.Names("moved/2024-06"), (std::vector<std::string>{"IMG_0001.HEIC", "IMG_0001.HEIC.jpg"}));
  fs::remove(save);
  fs::rename(moved, save);

  // Inside the folder, a link never leads the converter to his picture: not as the picture's name, nor as a
  // folder on its way; a picture outside the folder is refused by its path.
  fs::create_directory_symlink(theirs + "/2024-06", save + "/linked");
  fs::create_symlink(theirs + "/2024-06/IMG_0002.HEIC", save + "/2024-06/IMG_0002.HEIC");
  const rtl::TFolderIdentity identity = rtl::FolderIdentityOf(held);
  auto convert = [&](const std::string& input) {
    const auto payload = zentrix::BuildConvertPayload(input, save + "/2024-06/out.jpg", save, identity);
    return zentrix::ConvertCommand(payload.data(), payload.size(), kJpeg);
  };
  const struct {
    std::string input;
    win::LRESULT result;
  } cases[] = {
      {save + "/2024-06/IMG_0002.HEIC", win::ResultWithErrno(zentrix::kConvertInputNotOpened, ELOOP)},
      {save + "/linked/IMG_0001.HEIC", win::ResultWithErrno(zentrix::kConvertInputNotOpened, EACCES)},
      {save + "/2024-06/../../theirs/2024-06/IMG_0001.HEIC",
       win::ResultWithErrno(zentrix::kConvertInputNotOpened, EACCES)},
      {theirs + "/2024-06/IMG_0001.HEIC", zentrix::kConvertInputOutside},
      {save, zentrix::kConvertInputOutside},
      {save + "/2024-06", win::ResultWithErrno(zentrix::kConvertInputNotOpened, EISDIR)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(convert(c.input), c.result);
    EXPECT_FALSE(fs::exists(save + "/2024-06/out.jpg"));
  }
  EXPECT_EQ(convert(picture), zentrix::kConvertDone);
  EXPECT_EQ(Jpeg(save + "/2024-06/out.jpg").width, 64u);
}

// The request as it arrives: UTF-16 paths become UTF-8 ones (no code-page loss, "|" kept), unknown codes and
// bad payloads are ignored.
TEST_F(Converter, ConvertCommandPayloads) {
  // A folder named with "|", which no path separator may stand for.
  const std::string folder = dir / "Fotos é 日本 😀/p|q";
  fs::create_directories(folder);
  const std::string src = folder + "/IMG_0001.HEIC";
  ASSERT_TRUE(heiffix::WriteFileBytes(src, heiffix::MakeGridFile(Stream("colour8.hevc"), 1, 1, 64, 64, {})));
  auto payload = zentrix::testing::OtherHostsPayload(src, src + ".jpg");
  zentrix::ConvertCommand(payload.data(), payload.size(), 600);
  EXPECT_FALSE(fs::exists(src + ".jpg"));
  zentrix::ConvertCommand(payload.data(), payload.size() - 2, kJpeg);  // without its terminating zero
  EXPECT_FALSE(fs::exists(src + ".jpg"));
  zentrix::ConvertCommand(payload.data(), payload.size(), kJpeg);
  EXPECT_TRUE(fs::exists(src + ".jpg"));
}

TEST(ConvertPayload, ParsedWithinItsSize) {
  using zentrix::ParseConvertPayload;
  zentrix::TConvertRequest r;
  auto p = zentrix::testing::OtherHostsPayload("/a/b.heic", "/a/b.heic.jpg");
  ASSERT_TRUE(ParseConvertPayload(p.data(), p.size(), r));
  EXPECT_EQ(r.input, "/a/b.heic");
  EXPECT_EQ(r.output, "/a/b.heic.jpg");
  EXPECT_FALSE(r.namesFolder);
  // Bytes after the second zero are not looked at, unless they are a third text: the output's folder, and a
  // fourth: its identity.
  auto extra = p;
  extra.insert(extra.end(), {'x', 0, 'y', 0});
  ASSERT_TRUE(ParseConvertPayload(extra.data(), extra.size(), r));
  EXPECT_EQ(r.output, "/a/b.heic.jpg");
  EXPECT_FALSE(r.namesFolder);
  const rtl::TFolderIdentity id{2049, 77};
  auto told = zentrix::BuildConvertPayload("/a/b.heic", "/a/b.heic.jpg", "/a \xFF|", id);
  ASSERT_TRUE(ParseConvertPayload(told.data(), told.size(), r));
  EXPECT_EQ(r, (zentrix::TConvertRequest{"/a/b.heic", "/a/b.heic.jpg", true, "/a \xFF|", id}));
  // The folder with a third text alone, or with a fourth that is no identity: named, without its identity.
  auto withoutIdentity = p;
  for (char16_t u : std::u16string(u"/a/")) withoutIdentity.insert(withoutIdentity.end(), {std::uint8_t(u), 0});
  withoutIdentity.insert(withoutIdentity.end(), {0, 0});
  ASSERT_TRUE(ParseConvertPayload(withoutIdentity.data(), withoutIdentity.size(), r));
  EXPECT_EQ(r, (zentrix::TConvertRequest{"/a/b.heic", "/a/b.heic.jpg", true, "/a/", {}}));
  auto badIdentity = withoutIdentity;
  badIdentity.insert(badIdentity.end(), {'7', 0, 0, 0});
  ASSERT_TRUE(ParseConvertPayload(badIdentity.data(), badIdentity.size(), r));
  EXPECT_TRUE(r.namesFolder);
  EXPECT_FALSE(r.identity.Valid());
  // A folder that cannot be read back (a lone surrogate no path gives) refuses the request.
  auto badFolder = p;
  badFolder.insert(badFolder.end(), {0x00, 0xD8, 0, 0});
  EXPECT_FALSE(ParseConvertPayload(badFolder.data(), badFolder.size(), r));
  // Every legal path travels as it is: "|" in either path, bytes that are not UTF-8, a folder named "p|q".
  const struct {
    std::string in, out;
  } paths[] = {
      {"/in", "/out|x"},
      {"/home/a/p|q/IMG_0001.HEIC", "/home/a/p|q/IMG_0001.HEIC.jpg"},
      {"/a|b|c/x.heic", "/d||e/x.heic.jpg"},
      {"/Fotos \xFF\xFE/x.heic", "/Fotos \xFF\xFE/x.heic.jpg"},
      {"/é 日本 😀/x.heic", "/é 日本 😀/x.heic.jpg"},
  };
  for (const auto& c : paths) {
    auto payload = zentrix::testing::OtherHostsPayload(c.in, c.out);
    ASSERT_TRUE(ParseConvertPayload(payload.data(), payload.size(), r)) << c.in;
    EXPECT_EQ(r.input, c.in);
    EXPECT_EQ(r.output, c.out);
  }
  // The older one-text form is still read, when it ends the payload.
  auto older = rtl::StringToUtf16LeBytesZ(u"/a/b.heic|/a/b.heic.jpg");
  ASSERT_TRUE(ParseConvertPayload(older.data(), older.size(), r));
  EXPECT_EQ(r.input, "/a/b.heic");
  EXPECT_EQ(r.output, "/a/b.heic.jpg");
  EXPECT_FALSE(r.namesFolder);
  auto olderWithMore = older;
  olderWithMore.insert(olderWithMore.end(), {'x', 0});

  auto noBar = rtl::StringToUtf16LeBytesZ(u"/a/b.heic");
  auto emptyOut = zentrix::testing::OtherHostsPayload("/a/b.heic", "");
  auto emptyIn = zentrix::testing::OtherHostsPayload("", "/x.jpg");
  std::vector<std::uint8_t> huge(zentrix::kMaxPayloadBytes + 2, 'a');
  huge[zentrix::kMaxPayloadBytes] = huge[zentrix::kMaxPayloadBytes + 1] = 0;
  huge[2] = '|';
  const struct {
    const std::vector<std::uint8_t>* bytes;
    std::size_t size;
  } refused[] = {
      {&p, p.size() - 2},  // no terminating zero within cbData
      {&p, p.size() - 1},  // the zero cut in half
      {&p, 0},
      {&noBar, noBar.size()},
      {&olderWithMore, olderWithMore.size()},  // one zero, then more than a zero can end
      {&emptyOut, emptyOut.size()},
      {&emptyIn, emptyIn.size()},
      {&huge, huge.size()},  // over 64 KiB
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(ParseConvertPayload(c.bytes->data(), c.size, r)) << c.size;
  }
  EXPECT_FALSE(ParseConvertPayload(nullptr, 20, r));
}

}  // namespace
