// Which picture a file gives: the primary item whatever else the file holds (tone maps, gain maps,
// thumbnails, overlays), and pictures larger than any whole-picture buffer.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "converter/converter.h"
#include "converter/converter_protocol.h"
#include "converter/converter_test_support.h"
#include "testing/support/sanitizers.h"

namespace {

using namespace zentrix::testing;
using heiffix::TestImage;
using zentrix::ConvertFile;

class PrimaryPicture : public ConversionTest {
 public:
  // Converts with each code and checks the size, the tile at each point and the Exif block (never for
  // 602 or a PNG).
  struct Spot {
    std::uint32_t x, y;
    int tile;
  };
  void ExpectPicture(const std::string& src, std::uint32_t width, std::uint32_t height, const std::vector<Spot>& spots,
                     bool exif) {
    for (std::uintptr_t code : {kJpeg, kPng, kSingle}) {
      SCOPED_TRACE(testing::Message() << "code " << code);
      const std::string out = dir / (code == kPng ? "out.png" : "out.jpg");
      ASSERT_TRUE(ConvertAgain(code, src, out));
      std::vector<heiffix::JpegMarker> markers;
      const TestImage image = code == kPng ? Png(out) : Jpeg(out, &markers);
      EXPECT_EQ(image.width, width);
      EXPECT_EQ(image.height, height);
      if (image.width != width || image.height != height) continue;
      for (const Spot& s : spots) EXPECT_EQ(NearestTile(image.At(s.x, s.y)), s.tile) << s.x << "," << s.y;
      EXPECT_EQ(HasExifSegment(markers), exif && code == kJpeg);
    }
  }
};

const std::vector<PrimaryPicture::Spot> kGridOfTiles0To3 = {{32, 32, 0}, {96, 32, 1}, {32, 96, 2}, {96, 96, 3}};

// A phone picture with an HDR gain map: the tone map uses the primary grid, which stays the picture, and
// the gain map (an auxiliary image) never is.
TEST_F(PrimaryPicture, ToneMapOverThePrimaryGrid) {
  const std::string src = Write("hdr.heic", heiffix::MakeToneMapFile(Stream("colour8.hevc"), false));
  ExpectPicture(src, 128, 128, kGridOfTiles0To3, true);
}

// A tone map as the primary item: its base image (first input) is the picture, with the base's Exif.
TEST_F(PrimaryPicture, ToneMapPrimaryShowsItsBaseImage) {
  const std::string src = Write("tmap.heic", heiffix::MakeToneMapFile(Stream("colour8.hevc"), true));
  ExpectPicture(src, 128, 128, kGridOfTiles0To3, true);

  // A coded base, the gain map a coded image after it.
  heiffix::THeifBuilder b(Stream("colour8.hevc"));
  const std::uint32_t base = b.AddImage(6);
  const std::uint32_t gainMap = b.AddImage(8);
  b.AddAuxiliary(gainMap, base, "urn:com:apple:photo:2020:aux:hdrgainmap");
  b.SetPrimary(b.AddToneMap(base, gainMap, 64, 64));
  ExpectPicture(Write("coded.heic", b.Build()), 64, 64, {{32, 32, 6}}, false);
}

// A single-image primary after thumbnail and alpha grids: the primary, never "the first grid".
TEST_F(PrimaryPicture, ThumbnailAndAuxiliaryGridsAreNeverThePicture) {
  const std::string src = Write("thumbs.heic", heiffix::MakeThumbnailFile(Stream("colour8.hevc")));
  ExpectPicture(src, 64, 64, {{32, 32, 3}, {63, 63, 3}}, false);
}

// The primary is not the first item: 601 draws the primary; 602 keeps its rule of exactly one master image.
TEST_F(PrimaryPicture, PrimaryThatIsNotTheFirstItem) {
  heiffix::THeifBuilder b(Stream("colour8.hevc"));
  b.AddImage(2);
  b.SetPrimary(b.AddImage(7));
  const std::string src = Write("second.heic", b.Build());
  ASSERT_TRUE(ConvertFile(kJpeg, src, dir / "out.jpg"));
  EXPECT_EQ(NearestTile(Jpeg(dir / "out.jpg").At(32, 32)), 7);
  ASSERT_TRUE(ConvertFile(kPng, src, dir / "out.png"));
  EXPECT_EQ(NearestTile(Png(dir / "out.png").At(32, 32)), 7);
  EXPECT_FALSE(ConvertFile(kSingle, src, dir / "single.jpg"));
  ExpectFolderHolds({"second.heic", "out.jpg", "out.png"});
}

// An overlay primary: the fill, then each input over the ones before at its offset, cut at the canvas.
TEST_F(PrimaryPicture, OverlayPrimaryIsComposedOnItsCanvas) {
  const auto stream = Stream("colour8.hevc");
  const std::vector<Spot> spots = {
      {10, 10, 0},            // the first input, moved up and left
      {45, 35, 1},            // the grid over the first input
      {40 + 64 + 10, 40, 2},  // the grid's second tile
      {60, 100, 3},          {150, 150 - 1, 4},
      {180, 130, 5},         {199, 149, 5},  // the last input, cut at the bottom right corner
  };
  const std::string src = Write("overlay.heic", heiffix::MakeOverlayFile(stream));
  ExpectPicture(src, 200, 150, spots, false);

  // The fill: its colour's high bytes, its alpha in a PNG; a JPEG shows it over black.
  const std::string half = Write("half.heic", heiffix::MakeOverlayFile(stream, 0x8000));
  ASSERT_TRUE(ConvertFile(kPng, half, dir / "half.png"));
  const TestImage png = Png(dir / "half.png");
  const std::uint8_t* fill = png.At(190, 10);
  EXPECT_EQ(std::vector<int>(fill, fill + 4), (std::vector<int>{0x20, 0x60, 0xA0, 0x80}));
  EXPECT_EQ(png.At(10, 10)[3], 255);
  EXPECT_EQ(png.At(10, 140)[3], 0x80);
  ASSERT_TRUE(ConvertFile(kJpeg, half, dir / "half.jpg"));
  const TestImage jpg = Jpeg(dir / "half.jpg");
  const std::uint8_t* dark = jpg.At(190, 10);
  EXPECT_NEAR(dark[0], 0x10, 4);
  EXPECT_NEAR(dark[1], 0x30, 4);
  EXPECT_NEAR(dark[2], 0x50, 4);

  // libheif composes the same picture (the version at hand mistreats offsets left of or above the canvas,
  // and leaves out the fill's alpha).
  if (!HaveProgram("heif-convert")) GTEST_SKIP() << "heif-convert (libheif-examples) is not installed";
  const std::string inside = Write("inside.heic", heiffix::MakeOverlayFile(stream, 0xFFFF, 16));
  ASSERT_EQ(RunQuiet({"heif-convert", inside, dir / "ref.png"}), 0);
  ASSERT_TRUE(ConvertFile(kPng, inside, dir / "ours.png"));
  const TestImage ref = Png(dir / "ref.png");
  EXPECT_EQ(ref.width, 200u);
  EXPECT_GE(heiffix::Psnr(Png(dir / "ours.png"), ref), 40.0);
  // Its JPEG is as faithful as heif-convert's, composed in planes; an input at an odd offset shares chroma
  // samples with what lies beside it, and that picture goes through RGB.
  for (const std::int32_t first : {16, 15}) {
    SCOPED_TRACE(testing::Message() << "first input at " << first);
    const std::string src = Write("inside.heic", heiffix::MakeOverlayFile(stream, 0xFFFF, first));
    fs::remove(dir / "ref.png");
    fs::remove(dir / "theirs.jpg");
    ASSERT_EQ(RunQuiet({"heif-convert", src, dir / "ref.png"}), 0);
    ASSERT_EQ(RunQuiet({"heif-convert", "-q", "95", src, dir / "theirs.jpg"}), 0);
    ASSERT_TRUE(ConvertAgain(kJpeg, src, dir / "ours.jpg"));
    const TFidelity f = CompareFidelity(dir / "ours.jpg", dir / "theirs.jpg", Png(dir / "ref.png"));
    std::printf("overlay at %d: ours %.2f dB %ju bytes, heif-convert's %.2f dB %ju bytes\n", first, f.ours, f.oursBytes,
                f.theirs, f.theirsBytes);
    ExpectFidelityOfHeifConvert(f);
  }
}

// The size in a JPEG's frame header, read without decoding the picture.
bool JpegSize(const std::vector<std::uint8_t>& jpeg, std::uint32_t& width, std::uint32_t& height) {
  std::size_t at = 2;
  while (at + 9 < jpeg.size() && jpeg[at] == 0xFF) {
    const int code = jpeg[at + 1];
    const std::size_t length = (std::size_t(jpeg[at + 2]) << 8) | jpeg[at + 3];
    if (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) {
      height = (std::uint32_t(jpeg[at + 5]) << 8) | jpeg[at + 6];
      width = (std::uint32_t(jpeg[at + 7]) << 8) | jpeg[at + 8];
      return true;
    }
    at += 2 + length;
  }
  return false;
}

// A picture of more than 2^27 pixels (as a 200-megapixel phone picture) is written, in memory far below
// the whole picture's 400 MB; a side beyond JPEG's 65,500 pixels is refused.
TEST_F(PrimaryPicture, LargePictureNeedsOnlyABand) {
  // 24 columns and 22 rows of a phone's 512-pixel tiles: 12,288 x 11,264 pixels.
  heiffix::HevcStream phone;
  std::string error;
  ASSERT_TRUE(heiffix::LoadAnnexB(LUMORA_PHONE_TILE_STREAM, phone, &error)) << error;
  heiffix::THeifBuilder b(phone);
  std::vector<std::uint32_t> pictures, tiles;
  for (std::size_t i = 0; i < phone.pictures.size(); ++i) pictures.push_back(b.AddImage(i, true));
  for (std::size_t i = 0; i < 24 * 22; ++i) tiles.push_back(pictures[i % pictures.size()]);
  b.SetPrimary(b.AddGrid(22, 24, 12288, 11264, tiles));
  const std::string big = Write("big.heic", b.Build());
  const auto stream = Stream("colour8.hevc");
  const std::string wide = Write("wide.heic", heiffix::MakeGridFile(stream, 1, 2, 65501, 64, {}));
  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // How much more memory the conversion needed than the process held before it.
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
      std::fclose(f);
    }
    const double before = double(resident) * double(sysconf(_SC_PAGESIZE)) / (1 << 20);
    const bool ok = ConvertFile(kJpeg, big, dir / "big.jpg");
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double grew = double(usage.ru_maxrss) / 1024 - before;
    std::printf("conversion needed %.0f MiB more\n", grew);
    std::fflush(stdout);
#if defined(LUMORA_ADDRESS_SANITIZER)
    const bool measured = false;  // the address sanitizer keeps freed memory in quarantine
#else
    const bool measured = true;
#endif
    _exit(!ok ? 1 : measured && grew > 120 ? 2 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not converted; 2: memory grew with the picture";
  std::uint32_t width = 0, height = 0;
  ASSERT_TRUE(JpegSize(heiffix::ReadFileBytes(dir / "big.jpg"), width, height));
  EXPECT_EQ(width, 12288u);
  EXPECT_EQ(height, 11264u);

  EXPECT_FALSE(ConvertFile(kJpeg, wide, dir / "wide.jpg"));
  EXPECT_FALSE(fs::exists(dir / "wide.jpg"));
}

}  // namespace
