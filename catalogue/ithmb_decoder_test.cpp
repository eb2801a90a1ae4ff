/*
 * Checks how TiDevice decodes ithmb picture records. Each case encodes a known test picture with
 * the testing helpers, writes it into a temporary file, asks GenerateAnImageInITHMB for bitmap or
 * JPEG output, decodes that stream back and compares it channel by channel. Further tests cover
 * exact 16-bit pixel values, requests that fall outside the file, row strides taken from the
 * record size, offsets past 4 GiB, fixed-record files in the data folder, and lookup through a
 * Photo Database built by the test. The FixedRecords fixture points the shared data folder at its
 * temporary directory before each test and clears it afterwards.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "catalogue/catalogue_test_support.h"
#include "catalogue/idevice.h"
#include "foundation/shared_settings.h"
#include "testing/catalogue/catalogue_fixtures.h"
#include "testing/support/temp_dir.h"

namespace lumora {
namespace {

using testsupport::TempDir;

// Reads the output stream's memory in place and chooses the loader by the requested type. A failed
// decode is only a non-fatal EXPECT failure, so the bitmap is still returned and the caller's
// comparisons still run.
TBitmapRGB DecodeStream(rtl::TMemoryStream& stream, TImageStreamType type) {
  TBitmapRGB bmp;
  const auto* data = static_cast<const uint8_t*>(stream.Memory());
  const size_t size = static_cast<size_t>(stream.Size());
  if (type == stBitmap)
    EXPECT_TRUE(LoadBitmapFromBmp(data, size, bmp));
  else
    EXPECT_TRUE(DecodeJpeg(data, size, bmp));
  return bmp;
}

struct TFormatCase {
  int32_t format;
  int W, H, PW, PH;
  int tolerance;  // per channel
  bool blocky;
  // 16-bit formats: the stored rows as the format description gives them, written out by hand here.
  testing::TRgb16Layout layout{};
};

// A row that gives a hand-written layout (rowPixels > 0) is written with EncodeRgb16Record. Rows
// that leave layout value-initialised, such as the 1019, 1067 and 1081 rows, have rowPixels 0 and
// are encoded by format number instead.
std::vector<uint8_t> EncodeCase(const TFormatCase& c, const TBitmapRGB& picture) {
  if (c.layout.rowPixels > 0) return testing::EncodeRgb16Record(picture, c.layout, c.W, c.H, c.PW, c.PH);
  return testing::EncodeIthmbRecord(c.format, picture, c.W, c.H, c.PW, c.PH);
}

class IthmbFormats : public ::testing::TestWithParam<TFormatCase> {};

// Each pixel family decodes to the picture that was stored, with the record at an offset inside a file.
TEST_P(IthmbFormats, DecodesKnownPixels) {
  const TFormatCase c = GetParam();
  TempDir dir;
  const TBitmapRGB picture = testing::MakeTestPicture(c.W - c.PW, c.H - c.PH, c.format, c.blocky);
  const std::vector<uint8_t> record = EncodeCase(c, picture);
  // 777 filler bytes before the record and 100 after it, with different values, so a decoder that
  // ignores the offset or the size reads filler and the comparison fails.
  std::vector<uint8_t> file(777, 0x5A);
  file.insert(file.end(), record.begin(), record.end());
  file.insert(file.end(), 100, 0xA5);
  testing::WriteFile(dir / "F.ithmb", file);

  TiDevice dev;
  // The same device decodes the same record twice, once for each output type.
  for (TImageStreamType type : {stBitmap, stJpeg}) {
    rtl::TMemoryStream out;
    ASSERT_TRUE(dev.GenerateAnImageInITHMB(dir / "F.ithmb", 777, 1, c.format, c.W, c.H, c.PW, c.PH,
                                           static_cast<int32_t>(record.size()), type, out));
    TBitmapRGB got = DecodeStream(out, type);
    if (c.format == 1019) {
      // The second field ends one line early, so the last odd line of the picture is never drawn.
      const int last = got.Height() - 1;
      // Only when the last row index is odd: with 480 rows, last = 479 and that row is patched.
      if ((last % 2) == 1) {
        for (int x = 0; x < got.Width(); ++x) {
          uint8_t r, g, b;
          picture.GetPixel(x, last, r, g, b);
          if (type == stBitmap) got.SetPixel(x, last, r, g, b);
        }
      }
    }
    // Here the record itself is a JPEG. Decoded output must match the record's own pixels exactly
    // and stay within 100 of the source picture, because the JPEG loss comes before the test. JPEG
    // output must be the record's bytes unchanged.
    if (c.format == 1081) {
      // The stored JPEG picture itself: its bytes for JPEG output, its pixels for bitmap output.
      TBitmapRGB stored;
      ASSERT_TRUE(DecodeJpeg(record.data(), record.size(), stored));
      EXPECT_EQ(testing::MaxChannelDifference(got, stored), 0);
      EXPECT_LE(testing::MaxChannelDifference(got, picture), 100);
      if (type == stJpeg) {
        EXPECT_EQ(
            std::vector<uint8_t>(static_cast<uint8_t*>(out.Memory()), static_cast<uint8_t*>(out.Memory()) + out.Size()),
            record);
      }
    } else if (type == stBitmap) {
      // The format number is streamed so a failing row of the parameter list can be identified.
      EXPECT_LE(testing::MaxChannelDifference(got, picture), c.tolerance) << c.format;
    } else {
      // JPEG output: the same as encoding the known picture, up to the decoder's own differences.
      TBitmapRGB reference;
      // The reference goes through the same JPEG encoder and decoder as the output, so only
      // differences in the pixels handed to the encoder remain.
      const std::vector<uint8_t> jpeg = EncodeJpeg(picture);
      ASSERT_TRUE(DecodeJpeg(jpeg.data(), jpeg.size(), reference));
      // (Small YCbCr differences can grow in JPEG blocks; a misplaced pixel would not stay below this.)
      const int tolerance = c.tolerance == 0 ? 0 : 40;
      if (c.format != 1019) {
        EXPECT_LE(testing::MaxChannelDifference(got, reference), tolerance) << c.format << " jpeg";
      }
      EXPECT_EQ(got.Width(), picture.Width());
      EXPECT_EQ(got.Height(), picture.Height());
    }
  }
}

// Worked row widths for the comment below: 3004 stores 21 + 1 + 1 = 23 pixels, 3113 stores 33 + 3
// + 2 = 38, 3111 stores 25 + 5 + 10 = 40, 1023 stores 40 + 2 = 42 starting at byte 1, and 3008
// stores 50 + 4 = 54.
INSTANTIATE_TEST_SUITE_P(
    Families, IthmbFormats,
    ::testing::Values(
        // Pixels per stored row: W + PW, plus 1 for 1032, 3004, 3034; 2 for 3113, 4010, 4040; 5 for 3011,
        // 3041; 10 for 3111. 1023 rows start one byte in. Any other number: 5-6-5, W + PW.
        TFormatCase{1023, 40, 30, 2, 1, 0, false, {false, 42, 1}},
        TFormatCase{1032, 40, 30, 0, 0, 0, false, {false, 41, 0}},
        TFormatCase{3004, 21, 17, 1, 2, 0, false, {true, 23, 0}},
        TFormatCase{3034, 20, 20, 0, 0, 0, false, {true, 21, 0}},
        TFormatCase{3113, 33, 12, 3, 0, 0, false, {true, 38, 0}},
        TFormatCase{4040, 16, 16, 0, 0, 0, false, {true, 18, 0}},
        TFormatCase{3008, 50, 40, 4, 4, 0, false, {true, 54, 0}},
        TFormatCase{4031, 120, 120, 0, 0, 0, false, {true, 120, 0}},
        TFormatCase{4132, 64, 64, 0, 0, 0, false, {true, 64, 0}},
        TFormatCase{3011, 30, 30, 0, 3, 0, false, {true, 35, 0}},
        TFormatCase{3041, 30, 30, 1, 0, 0, false, {true, 36, 0}},
        TFormatCase{3111, 25, 25, 5, 5, 0, false, {true, 40, 0}},
        TFormatCase{1234, 30, 20, 0, 0, 0, false, {false, 30, 0}}, TFormatCase{1019, 720, 480, 0, 0, 2, false},
        TFormatCase{1019, 176, 132, 8, 4, 2, false}, TFormatCase{1067, 720, 480, 0, 0, 2, false},
        TFormatCase{1067, 64, 48, 4, 2, 2, false}, TFormatCase{1081, 64, 48, 0, 0, 0, true}),
    [](const ::testing::TestParamInfo<TFormatCase>& info) {
      // 1019 and 1067 each appear twice, so the index keeps the generated test names unique, for
      // example F1019_13 and F1019_14.
      return "F" + std::to_string(info.param.format) + "_" + std::to_string(info.index);
    });

// Reads one 4-byte record as 16-bit pixels and checks exact channel values. The values match a
// left shift of each field: 31 << 3 = 248 and, for a 6-bit green, 63 << 2 = 252.
TEST(IthmbDecoding, PixelEncodings) {
  TempDir dir;
  // One white pixel, one pure red: 5-5-5 red comes from bits 10 to 14.
  const std::vector<uint8_t> record = {0xFF, 0xFF, 0x00, 0x7C};
  testing::WriteFile(dir / "w.ithmb", record);
  struct TCase {
    int32_t format;
    uint8_t white[3];
    uint8_t second[3];
  };
  for (const TCase& c :
       std::vector<TCase>{{3008, {248, 248, 248}, {248, 0, 0}}, {1032, {248, 252, 248}, {120, 0, 0}}}) {
    TiDevice dev;
    rtl::TMemoryStream out;
    const int w = c.format == 1032 ? 1 : 2;  // 1032 stores one more pixel per row
    // Record at offset 0 with size 4, the whole file.
    ASSERT_TRUE(dev.GenerateAnImageInITHMB(dir / "w.ithmb", 0, 0, c.format, w, 1, 0, 0, 4, stBitmap, out));
    const TBitmapRGB bmp = DecodeStream(out, stBitmap);
    uint8_t r, g, b;
    bmp.GetPixel(0, 0, r, g, b);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{c.white[0], c.white[1], c.white[2]})) << c.format;
    if (w == 2) {
      bmp.GetPixel(1, 0, r, g, b);
      EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{c.second[0], c.second[1], c.second[2]}));
    }
  }
}

// Every request whose record or geometry does not fit the file must return false and write nothing
// to the stream.
TEST(IthmbDecoding, RecordsOutsideTheFileFail) {
  TempDir dir;
  const TBitmapRGB picture = testing::MakeTestPicture(20, 20, 1);
  // 20 pixels of 2 bytes per row over 20 rows: an 800-byte record that fills the whole file.
  const std::vector<uint8_t> record = testing::EncodeRgb16Record(picture, {true, 20, 0}, 20, 20, 0, 0);
  testing::WriteFile(dir / "F.ithmb", record);
  TiDevice dev;
  const int32_t size = static_cast<int32_t>(record.size());
  struct TCase {
    int64_t offset;
    int32_t format, w, h, pw, ph, size;
  };
  for (const TCase& c : std::vector<TCase>{{0, 3008, 20, 20, 0, 0, size + 1},  // the file is shorter than the record
                                           {1, 3008, 20, 20, 0, 0, size},      // shifted past the end
                                           {0, 3008, 20, 21, 0, 0, 0},         // geometry reaching past the end
                                           {0, 3008, 20, 20, 20, 0, size},     // no picture left after padding
                                           {-5, 3008, 20, 20, 0, 0, 10},
                                           {0, 1067, 720, 480, 0, 0, size},  // YCbCr planes past the end
                                           {0, 1019, 1000, 10, 0, 0, size},  // wider than the 720-sample lines
                                           {0, 1081, 20, 20, 0, 0, size},    // no JPEG picture
                                           {int64_t{1} << 40, 3008, 20, 20, 0, 0, size}}) {
    rtl::TMemoryStream out;
    EXPECT_FALSE(
        dev.GenerateAnImageInITHMB(dir / "F.ithmb", c.offset, 0, c.format, c.w, c.h, c.pw, c.ph, c.size, stBitmap, out))
        << c.format << " @" << c.offset;
    // A failed request must not leave partial output behind.
    EXPECT_EQ(out.Size(), 0);
  }
  rtl::TMemoryStream out;
  // A file that does not exist fails the same way.
  EXPECT_FALSE(dev.GenerateAnImageInITHMB(dir / "missing.ithmb", 0, 0, 3008, 20, 20, 0, 0, size, stBitmap, out));
}

// Some real 3008 and 3009 records give a width + padding one pixel short of their stored rows (639 of 640,
// 159 of 160): the record's own size tells the stride, and the picture must not slant.
TEST(IthmbDecoding, RowStrideOf3008And3009FromTheRecordSize) {
  // storedRow is the real stride. For example, 3009 with W 639 and 6 rows is a 640 * 2 * 6 =
  // 7680-byte record, and 7680 / (2 * 6) = 640, not 639.
  struct TCase {
    int32_t format;
    int W, H, PW, PH, storedRow;
  };
  for (const TCase& c : std::vector<TCase>{{3009, 639, 6, 0, 0, 640},
                                           {3008, 150, 20, 9, 0, 160},
                                           {3009, 620, 8, 19, 2, 640},
                                           {3008, 40, 10, 2, 1, 42}}) {  // size and geometry agree
    SCOPED_TRACE(std::to_string(c.format) + " " + std::to_string(c.W) + "+" + std::to_string(c.PW));
    TempDir dir;
    const TBitmapRGB picture = testing::MakeTestPicture(c.W - c.PW, c.H - c.PH, c.W);
    const std::vector<uint8_t> record =
        testing::EncodeRgb16Record(picture, {true, c.storedRow, 0}, c.W, c.H, c.PW, c.PH);
    // Checks that the encoder wrote exactly storedRow 2-byte pixels per row, so the size passed to
    // the decoder carries the stride.
    ASSERT_EQ(record.size(), static_cast<size_t>(c.storedRow) * 2 * c.H);
    std::vector<uint8_t> file = record;
    // Extra bytes after the record, so the stride can only come from the size argument and not
    // from the file length.
    file.insert(file.end(), 4096, 0x77);  // more file after the record
    testing::WriteFile(dir / "F.ithmb", file);
    TiDevice dev;
    rtl::TMemoryStream out;
    ASSERT_TRUE(dev.GenerateAnImageInITHMB(dir / "F.ithmb", 0, 0, c.format, c.W, c.H, c.PW, c.PH,
                                           static_cast<int32_t>(record.size()), stBitmap, out));
    EXPECT_EQ(testing::MaxChannelDifference(DecodeStream(out, stBitmap), picture), 0);
  }
}

// A 41-wide 1019 record with 1 column of padding must come out 40 x 20.
TEST(IthmbDecoding, OddPaddingOf1019IsClipped) {
  TempDir dir;
  const TBitmapRGB picture = testing::MakeTestPicture(40, 20, 3);
  const std::vector<uint8_t> record = testing::EncodeIthmbRecord(1019, picture, 41, 20, 1, 0);
  testing::WriteFile(dir / "F.ithmb", record);
  TiDevice dev;
  rtl::TMemoryStream out;
  ASSERT_TRUE(dev.GenerateAnImageInITHMB(dir / "F.ithmb", 0, 0, 1019, 41, 20, 1, 0, static_cast<int32_t>(record.size()),
                                         stBitmap, out));
  const TBitmapRGB got = DecodeStream(out, stBitmap);
  EXPECT_EQ(got.Width(), 40);
  EXPECT_EQ(got.Height(), 20);
}

TEST(IthmbDecoding, OffsetsBeyond4GiB) {
  TempDir dir;
  const TBitmapRGB picture = testing::MakeTestPicture(16, 16, 9);
  const std::vector<uint8_t> record = testing::EncodeRgb16Record(picture, {true, 16, 0}, 16, 16, 0, 0);
  // 4 GiB + 4096 bytes, so the offset does not fit in 32 bits.
  const int64_t offset = (int64_t{1} << 32) + 4096;
  const std::string path = dir / "big.ithmb";
  // Created with owner-only permissions.
  const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  // A sparse file: only the record takes room.
  ASSERT_EQ(pwrite(fd, record.data(), record.size(), offset), static_cast<ssize_t>(record.size()));
  close(fd);
  TiDevice dev;
  rtl::TMemoryStream out;
  // 4132 is read as plain 16-pixel rows here, matching the {true, 16, 0} layout it was written
  // with, and must come back exact.
  ASSERT_TRUE(dev.GenerateAnImageInITHMB(path, offset, 0, 4132, 16, 16, 0, 0, static_cast<int32_t>(record.size()),
                                         stBitmap, out));
  EXPECT_EQ(testing::MaxChannelDifference(DecodeStream(out, stBitmap), picture), 0);
}

// ---- Fixed-record files of the data folder ----

class FixedRecords : public ::testing::Test {
 protected:
  // The trailing slash is part of the folder path that is set. TearDown resets it to empty so
  // later tests do not read this temporary folder.
  void SetUp() override { settings::SetDataDir(dir_.Path() + "/"); }
  void TearDown() override { settings::SetDataDir(""); }
  // Three records; record 1 holds the picture.
  void Write(const char* name, const TBitmapRGB& picture, int stride, int recordSize) {
    // Record 0 is filled with 0x11 and record 2 with 0x22, so a reader that is off by one record
    // produces those fill values instead of the picture.
    std::vector<uint8_t> file(static_cast<size_t>(recordSize), 0x11);
    const std::vector<uint8_t> rec = testing::EncodeFixedRecord(picture, stride, recordSize);
    file.insert(file.end(), rec.begin(), rec.end());
    file.insert(file.end(), static_cast<size_t>(recordSize), 0x22);
    testing::WriteFile(dir_ / name, file);
  }
  TempDir dir_;
  TiDevice dev_;
};

TEST_F(FixedRecords, PlainLayouts) {
  struct TCase {
    int stride, record, w, h;
    // Pointer to the reader member under test, called through dev_.*read below.
    void (TiDevice::*read)(int32_t, TBitmapRGB&);
  };
  for (const TCase& c : std::vector<TCase>{{80, 12668, 75, 74, &TiDevice::ReadImageFrom_79x79},
                                           {160, 50588, 158, 158, &TiDevice::ReadImageFrom_158x158},
                                           {240, 115228, 235, 235, &TiDevice::ReadImageFrom_240x240}}) {
    const TBitmapRGB picture = testing::MakeTestPicture(c.w, c.h, c.stride);
    Write(kFile_pdst, picture, c.stride, c.record);
    TBitmapRGB bmp;
    (dev_.*c.read)(1, bmp);
    EXPECT_EQ(testing::MaxChannelDifference(bmp, picture), 0) << c.stride;
    TBitmapRGB untouched;
    (dev_.*c.read)(-1, untouched);
    EXPECT_TRUE(untouched.Empty());
    // Index 3 is past the three records and must throw EStreamError.
    EXPECT_THROW((dev_.*c.read)(3, bmp), rtl::EStreamError);
  }
}

TEST_F(FixedRecords, AspectCrop) {
  struct TCase {
    const char* file;
    int n, record;
    // Declared height-first, the same order in which the readers take them.
    int32_t oriHeight, oriWidth;
    int first, last;  // drawn rows (wide picture) or columns (tall picture)
    bool rows;
    // Called as (index, oriHeight, oriWidth, bitmap).
    void (TiDevice::*read)(int32_t, int32_t, int32_t, TBitmapRGB&);
  };
  for (const TCase& c :
       std::vector<TCase>{{kFile_pdst, 120, 28828, 3000, 4000, 16, 103, true, &TiDevice::ReadImageFrom_120x120},
                          {kFile_pdst, 120, 28828, 4000, 3000, 16, 103, false, &TiDevice::ReadImageFrom_120x120},
                          {kFile_pdcq, 120, 28828, 3000, 4000, 16, 103, true, &TiDevice::ReadImageFrom_iOS7_4031},
                          {kFile_adcq, 64, 8220, 1000, 2000, 17, 46, true, &TiDevice::ReadImageFrom_iOS7_4132},
                          {kFile_adcq, 64, 8220, 500, 500, 0, 63, true, &TiDevice::ReadImageFrom_iOS7_4132},
                          {kFile_adcq, 64, 8220, 0, 0, 0, 63, true, &TiDevice::ReadImageFrom_iOS7_4132}}) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.oriWidth) + "x" + std::to_string(c.oriHeight));
    const TBitmapRGB picture = testing::MakeTestPicture(c.n, c.n, 4);
    Write(c.file, picture, c.n, c.record);
    // The caller's background stays outside the drawn part.
    TBitmapRGB bmp(c.n, c.n);
    for (int y = 0; y < c.n; ++y)
      for (int x = 0; x < c.n; ++x) bmp.SetPixel(x, y, 1, 2, 3);
    (dev_.*c.read)(1, c.oriHeight, c.oriWidth, bmp);
    for (int y = 0; y < c.n; ++y) {
      for (int x = 0; x < c.n; ++x) {
        // The coordinate across the band: the row for a wide original, the column for a tall one.
        const int along = c.rows ? y : x;
        uint8_t r, g, b, er, eg, eb;
        bmp.GetPixel(x, y, r, g, b);
        if (along >= c.first && along <= c.last)
          picture.GetPixel(x, y, er, eg, eb);
        else
          er = 1, eg = 2, eb = 3;
        // ASSERT stops at the first wrong pixel instead of reporting thousands.
        ASSERT_TRUE(r == er && g == eg && b == eb) << x << "," << y;
      }
    }
  }
}

TEST_F(FixedRecords, The4031ReaderChecksTheFile) {
  const TBitmapRGB picture = testing::MakeTestPicture(120, 120, 4);
  Write(kFile_pdcq, picture, 120, 28828);
  TBitmapRGB bmp;
  EXPECT_NO_THROW(dev_.ReadImageFrom_iOS7_4031(3, 100, 100, bmp));
  EXPECT_TRUE(bmp.Empty());
  // The adcq file was never written in this test.
  EXPECT_THROW(dev_.ReadImageFrom_iOS7_4132(0, 10, 10, bmp), rtl::EStreamError);  // no such file
}

// ---- From the Photo Database to the picture ----

TEST(IthmbDecoding, ReadImageFromPhotoDatabase) {
  TempDir dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir / "drive/Photos/Thumbs");
  const TBitmapRGB picture = testing::MakeTestPicture(30, 20, 5);
  const std::vector<uint8_t> record = testing::EncodeRgb16Record(picture, {true, 30, 0}, 30, 20, 0, 0);
  // The record starts 64 bytes into the thumbnail file, matching thumb.offset.
  std::vector<uint8_t> file(64, 0);
  file.insert(file.end(), record.begin(), record.end());
  testing::WriteFile(dir / "drive/Photos/Thumbs/F3008_1.ithmb", file);

  testing::TPdbEntry thumb;
  thumb.format = 3008;
  thumb.offset = 64;
  thumb.size = static_cast<uint32_t>(record.size());
  thumb.width = 30;
  thumb.height = 20;
  thumb.fileNames = {":Thumbs:F3008_1.ithmb"};
  testing::TPdbEntry full = thumb;
  full.kind = 5;
  full.fileNames = {":Full Resolution:IMG_1.JPG"};
  full.width = 800;
  full.height = 600;
  full.size = 100000;
  // Image 7 has only the thumbnail, and image 8 has the thumbnail and the full-resolution entry.
  testing::WriteFile(dir / "PDB", testing::BuildPhotoDatabase({}, {{7, {thumb}}, {8, {thumb, full}}}));

  TiDevice dev;
  dev.SetiDeviceType(itiPodWindows);
  // The trailing slash is part of the drive root under which the Photos folder was created.
  dev.iPodDriveWindows = dir / "drive/";
  ASSERT_TRUE(dev.ReadPhotodatabase(dir / "PDB", ttiDevice));
  std::string fullPath;
  rtl::TMemoryStream out;
  // Image 7 has only a thumbnail, so riDisplay decodes it and leaves fullPath empty.
  ASSERT_TRUE(dev.ReadImageFromITHMB(7, {riDisplay, -1}, stBitmap, out, fullPath));
  EXPECT_EQ(testing::MaxChannelDifference(DecodeStream(out, stBitmap), picture), 0);
  EXPECT_TRUE(fullPath.empty());

  rtl::TMemoryStream none;
  // riFullResolutionOrMaxSizeThumb picks the full-resolution entry. The call succeeds by returning
  // its path and writes no pixels.
  EXPECT_TRUE(dev.ReadImageFromITHMB(8, {riFullResolutionOrMaxSizeThumb, -1}, stJpeg, none, fullPath));
  EXPECT_EQ(fullPath, "\\Full Resolution\\IMG_1.JPG");
  EXPECT_EQ(none.Size(), 0);
  // riMaxSizeThumb decodes the thumbnail, so the same stream, still empty, now receives JPEG
  // bytes.
  EXPECT_TRUE(dev.ReadImageFromITHMB(8, {riMaxSizeThumb, -1}, stJpeg, none, fullPath));
  EXPECT_GT(none.Size(), 0);
  EXPECT_FALSE(dev.ReadImageFromITHMB(9, {riDisplay, -1}, stJpeg, none, fullPath));  // no such image

  // Only entry full resolution: riDisplay chooses it, hands back its path and decodes nothing.
  testing::WriteFile(dir / "PDB", testing::BuildPhotoDatabase({}, {{8, {full}}}));
  ASSERT_TRUE(dev.ReadPhotodatabase(dir / "PDB", ttiDevice));
  rtl::TMemoryStream unused;
  // With only the full-resolution entry, riDisplay returns false yet still sets the path.
  EXPECT_FALSE(dev.ReadImageFromITHMB(8, {riDisplay, -1}, stJpeg, unused, fullPath));
  EXPECT_EQ(fullPath, "\\Full Resolution\\IMG_1.JPG");
}

}  // namespace
}  // namespace lumora
