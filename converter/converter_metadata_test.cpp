// What a copy carries besides its pixels: the picture's ICC profile (colours as the phone shows them) and
// its Exif block (when, where, which way up), also when that block is larger than a JPEG segment.
#include <gtest/gtest.h>

#include <cstdio>

#include "converter/converter.h"
#include "converter/converter_protocol.h"
#include "converter/converter_test_support.h"
#include "converter/exif_test_support.h"
#include "testing/heif/exif_block.h"
#include "testing/heif/icc_profile.h"

namespace {

using namespace zentrix::testing;
using heiffix::TestImage;
using zentrix::ConvertFile;

// A phone's picture: a 2 x 2 grid of hidden tiles as the primary item, with the given colr properties and
// Exif item.
std::vector<std::uint8_t> GridPicture(const std::vector<std::uint8_t>& profile, const std::string& type, bool codedOnly,
                                      bool nclx, const std::vector<std::uint8_t>& exif = {}) {
  heiffix::THeifBuilder b(Stream("colour8.hevc"));
  if (nclx) b.SetColour({1, 13, 6, true});
  if (!profile.empty()) b.SetColourProfile(profile, type, codedOnly);
  std::vector<std::uint32_t> tiles;
  for (std::size_t i = 0; i < 4; ++i) tiles.push_back(b.AddImage(i, true));
  const std::uint32_t grid = b.AddGrid(2, 2, 128, 128, tiles);
  b.SetPrimary(grid);
  if (!exif.empty()) b.AddExif(exif, grid);
  return b.Build();
}

std::vector<std::uint8_t> SinglePicture(const std::vector<std::uint8_t>& profile, const std::string& type) {
  heiffix::THeifBuilder b(Stream("colour8.hevc"));
  b.SetColourProfile(profile, type);
  b.SetPrimary(b.AddImage(2));
  return b.Build();
}

int Count(const std::vector<heiffix::JpegMarker>& markers, int code) {
  int n = 0;
  for (const auto& m : markers) n += m.code == code ? 1 : 0;
  return n;
}

class Metadata : public ConversionTest {};

// The profile, "prof" or "rICC", goes into the JPEG (601, 602) and the PNG (603) byte for byte, whether the
// grid or only its tiles carry it, and beside an nclx; one larger than a segment is split over several APP2
// segments, which libjpeg puts together again. The Exif block stays first.
TEST_F(Metadata, ColourProfileIsCarriedByteForByte) {
  const std::vector<std::uint8_t> p3 = heiffix::MakeDisplayP3Profile();
  const std::vector<std::uint8_t> large = heiffix::MakeDisplayP3Profile(200000);
  ASSERT_EQ(p3.size() % 4, 0u);
  struct Case {
    const char* what;
    const std::vector<std::uint8_t>& profile;
    const char* type;
    bool codedOnly, nclx;
  };
  const Case cases[] = {
      {"prof", p3, "prof", false, false},
      {"rICC", p3, "rICC", false, false},
      {"on the tiles only", p3, "prof", true, false},
      {"beside an nclx", p3, "prof", false, true},
      {"larger than a segment", large, "prof", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string grid =
        Write("grid.heic", GridPicture(c.profile, c.type, c.codedOnly, c.nclx, heiffix::MakeExifItem(6)));
    const std::string single = Write("single.heic", SinglePicture(c.profile, c.type));
    const std::size_t segments = (c.profile.size() + 65518) / 65519;
    for (const auto& [code, src] : {std::pair{kJpeg, grid}, std::pair{kSingle, single}}) {
      SCOPED_TRACE(testing::Message() << "code " << code);
      ASSERT_TRUE(ConvertAgain(code, src, dir / "out.jpg"));
      std::vector<heiffix::JpegMarker> markers;
      EXPECT_EQ(Jpeg(dir / "out.jpg", &markers).width, code == kJpeg ? 128u : 64u);
      EXPECT_EQ(heiffix::ReadJpegIccProfile(dir / "out.jpg"), c.profile);
      EXPECT_EQ(Count(markers, 0xE2), int(segments));
      EXPECT_TRUE(JpegSegmentsChain(heiffix::ReadFileBytes(dir / "out.jpg")));
      if (code == kJpeg) {
        EXPECT_EQ(markers.front().code, 0xE1);
      }
    }
    ASSERT_TRUE(ConvertAgain(kPng, grid, dir / "out.png"));
    EXPECT_EQ(Png(dir / "out.png").width, 128u);
    EXPECT_EQ(heiffix::ReadPngIccProfile(dir / "out.png"), c.profile);
  }
  // Without a profile (an nclx only, or no colour description at all) none is written.
  for (const bool nclx : {true, false}) {
    const std::string src = Write("plain.heic", GridPicture({}, "prof", false, nclx));
    ASSERT_TRUE(ConvertAgain(kJpeg, src, dir / "out.jpg"));
    std::vector<heiffix::JpegMarker> markers;
    Jpeg(dir / "out.jpg", &markers);
    EXPECT_EQ(Count(markers, 0xE2), 0);
    ASSERT_TRUE(ConvertAgain(kPng, src, dir / "out.png"));
    EXPECT_TRUE(heiffix::ReadPngIccProfile(dir / "out.png").empty());
  }
}

// A profile that is no RGB profile of its stated length goes into a JPEG as it is (the file said so), while
// libpng refuses it for a PNG: the PNG is written all the same, without it.
TEST_F(Metadata, ProfileThatIsNoProfileNeverCostsThePicture) {
  std::vector<std::uint8_t> junk(300, 0x5A);
  const std::string src = Write("junk.heic", GridPicture(junk, "prof", false, true));
  ASSERT_TRUE(ConvertFile(kJpeg, src, dir / "out.jpg"));
  EXPECT_EQ(heiffix::ReadJpegIccProfile(dir / "out.jpg"), junk);
  ASSERT_TRUE(ConvertFile(kPng, src, dir / "out.png"));
  EXPECT_EQ(Png(dir / "out.png").width, 128u);
  EXPECT_TRUE(heiffix::ReadPngIccProfile(dir / "out.png").empty());
}

// heif-convert's copies of the same pictures: the same profile in its JPEG and PNG, none for an nclx (it
// writes a JFIF segment and no profile; ours the same), at our fidelity. (Of an Exif block larger than a
// segment it writes the first 65,533 bytes into one APP1 segment and the rest into more, which no Exif
// reader follows.)
TEST_F(Metadata, ColourAsHeifConvertCarriesIt) {
  if (!HaveProgram("heif-convert")) GTEST_SKIP() << "heif-convert (libheif-examples) is not installed";
  const std::vector<std::uint8_t> p3 = heiffix::MakeDisplayP3Profile();
  heiffix::TCameraExif camera;
  camera.makerNoteBytes = 60000;
  camera.thumbnailBytes = 90000;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
    std::vector<std::uint8_t> profile;
  };
  const Case cases[] = {
      {"P3 profile (prof)", GridPicture(p3, "prof", false, false), p3},
      {"P3 profile (rICC)", GridPicture(p3, "rICC", false, false), p3},
      {"nclx only", GridPicture({}, "prof", false, true), {}},
      {"Exif of 150 KB, P3 profile",
       GridPicture(p3, "prof", false, true, heiffix::ExifItemOf(heiffix::MakeCameraExif(camera))), p3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string src = Write("in.heic", c.file);
    fs::remove(dir / "ref.png");
    fs::remove(dir / "theirs.jpg");
    ASSERT_EQ(RunQuiet({"heif-convert", src, dir / "ref.png"}), 0);
    ASSERT_EQ(RunQuiet({"heif-convert", "-q", "95", src, dir / "theirs.jpg"}), 0);
    ASSERT_TRUE(ConvertAgain(kJpeg, src, dir / "ours.jpg"));
    ASSERT_TRUE(ConvertAgain(kPng, src, dir / "ours.png"));
    const std::vector<std::uint8_t> theirs = heiffix::ReadJpegIccProfile(dir / "theirs.jpg");
    const std::vector<std::uint8_t> ours = heiffix::ReadJpegIccProfile(dir / "ours.jpg");
    EXPECT_EQ(theirs, c.profile);
    EXPECT_EQ(ours, c.profile);
    EXPECT_EQ(heiffix::ReadPngIccProfile(dir / "ref.png"), c.profile);
    EXPECT_EQ(heiffix::ReadPngIccProfile(dir / "ours.png"), c.profile);
    std::vector<heiffix::JpegMarker> theirMarkers, ourMarkers;
    Jpeg(dir / "theirs.jpg", &theirMarkers);
    Jpeg(dir / "ours.jpg", &ourMarkers);
    EXPECT_EQ(Count(ourMarkers, 0xE2), Count(theirMarkers, 0xE2));
    const TFidelity f = CompareFidelity(dir / "ours.jpg", dir / "theirs.jpg", Png(dir / "ref.png"));
    std::printf(
        "%s: ours %.2f dB %ju bytes profile %s, %d APP1; heif-convert's %.2f dB %ju bytes profile %s, %d APP1\n",
        c.what, f.ours, f.oursBytes, ours.empty() ? "no" : "yes", Count(ourMarkers, 0xE1), f.theirs, f.theirsBytes,
        theirs.empty() ? "no" : "yes", Count(theirMarkers, 0xE1));
    // Sizes are compared without the Exif blocks, which are not alike.
    const auto app1Bytes = [](const std::vector<heiffix::JpegMarker>& markers) {
      std::uintmax_t n = 0;
      for (const auto& m : markers) n += m.code == 0xE1 ? m.data.size() + 4 : 0;
      return n;
    };
    TFidelity pictures = f;
    pictures.oursBytes -= app1Bytes(ourMarkers);
    pictures.theirsBytes -= app1Bytes(theirMarkers);
    ExpectFidelityOfHeifConvert(pictures);
  }
}

// An Exif block larger than a JPEG segment keeps when, where and which way up: the thumbnail goes, then
// the maker note; the file opens in libjpeg, its segments chain by their lengths, and libexif finds the
// block sound. Only a block that is still too large is left out.
TEST_F(Metadata, LargeExifKeepsWhenWhereAndWhichWayUp) {
  struct Case {
    const char* what;
    heiffix::TCameraExif exif;
    bool app1, makerNote;
  };
  const Case cases[] = {
      {"150 KB: a large thumbnail and maker note",
       heiffix::TCameraExif{.makerNoteBytes = 60000, .thumbnailBytes = 90000}, true, true},
      {"150 KB: a maker note too large with the rest",
       heiffix::TCameraExif{.littleEndian = true, .makerNoteBytes = 80000, .thumbnailBytes = 70000}, true, false},
      {"a comment too large on its own",
       heiffix::TCameraExif{.makerNoteBytes = 20000, .thumbnailBytes = 80000, .userCommentBytes = 70000}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::uint8_t> item = heiffix::ExifItemOf(heiffix::MakeCameraExif(c.exif));
    const std::string src = Write("exif.heic", GridPicture({}, "prof", false, true, item));
    ASSERT_TRUE(ConvertAgain(kJpeg, src, dir / "out.jpg"));
    std::vector<heiffix::JpegMarker> markers;
    EXPECT_EQ(Jpeg(dir / "out.jpg", &markers).width, 128u);
    const std::vector<std::uint8_t> bytes = heiffix::ReadFileBytes(dir / "out.jpg");
    std::vector<std::size_t> lengths;
    EXPECT_TRUE(JpegSegmentsChain(bytes, &lengths));
    ASSERT_FALSE(markers.empty());
    if (!c.app1) {
      EXPECT_EQ(Count(markers, 0xE1), 0);
      continue;
    }
    ASSERT_EQ(markers.front().code, 0xE1);
    EXPECT_EQ(lengths.front(), markers.front().data.size() + 2);
    const TExifFacts facts = ReadExifWithLibexif(markers.front().data);
    EXPECT_EQ(facts.corrupt, 0);
    ExpectWhenWhereAndWhichWayUp(facts);
    EXPECT_EQ(facts.hasMakerNote, c.makerNote);
    if (c.makerNote) {
      EXPECT_EQ(facts.makerNote, heiffix::ExifMakerNoteBytes(c.exif.makerNoteBytes));
    }
  }
}

}  // namespace
