/*
 * Checks the picture codecs both ways: BMP and PNG must give back every channel unchanged for
 * widths whose rows need different padding, and JPEG, being lossy, only the width. Then the BMP
 * reader must refuse cut or oversized files, the JPEG and PNG readers must refuse junk, and a cut
 * JPEG must not crash.
 */
#include "catalogue/bitmap_rgb.h"

#include <gtest/gtest.h>

#include "testing/catalogue/catalogue_fixtures.h"

namespace lumora {
namespace {

TEST(BitmapRGB, FileCodecsRoundTrip) {
  // At three bytes a pixel the rows hold 3, 9, 12 and 111 bytes, so padding of 1, 3, 0 and 1 byte
  // is exercised.
  for (int width : {1, 3, 4, 37}) {
    const TBitmapRGB picture = testing::MakeTestPicture(width, 5, width);
    TBitmapRGB back;
    const std::vector<uint8_t> bmp = EncodeBmp(picture);  // rows padded to 4 bytes
    ASSERT_TRUE(LoadBitmapFromBmp(bmp.data(), bmp.size(), back));
    EXPECT_EQ(testing::MaxChannelDifference(back, picture), 0) << width;
    const std::vector<uint8_t> png = EncodePng(picture);
    ASSERT_TRUE(DecodePng(png.data(), png.size(), back));
    EXPECT_EQ(testing::MaxChannelDifference(back, picture), 0) << width;
    const std::vector<uint8_t> jpeg = EncodeJpeg(picture);
    ASSERT_TRUE(DecodeJpeg(jpeg.data(), jpeg.size(), back));
    EXPECT_EQ(back.Width(), width);
  }
}

TEST(BitmapRGB, DecodersRefuseBadInput) {
  const TBitmapRGB picture = testing::MakeTestPicture(8, 8, 1);
  std::vector<uint8_t> bmp = EncodeBmp(picture);
  TBitmapRGB out;
  for (size_t n : {size_t{0}, size_t{10}, size_t{54}, bmp.size() - 1}) {
    EXPECT_FALSE(LoadBitmapFromBmp(bmp.data(), n, out)) << n;
  }
  std::vector<uint8_t> huge = bmp;
  // Bytes 18 to 21 hold the little-endian width. With byte 21 still 0 it becomes 0x7F7F7F, that is
  // 8,355,711 pixels, against a real width of 8.
  huge[18] = huge[19] = huge[20] = 0x7F;  // width far beyond the data
  EXPECT_FALSE(LoadBitmapFromBmp(huge.data(), huge.size(), out));
  const std::vector<uint8_t> junk(100, 0x42);
  EXPECT_FALSE(DecodeJpeg(junk.data(), junk.size(), out));
  EXPECT_FALSE(DecodePng(junk.data(), junk.size(), out));
  std::vector<uint8_t> jpeg = EncodeJpeg(picture);
  jpeg.resize(jpeg.size() / 3);
  DecodeJpeg(jpeg.data(), jpeg.size(), out);  // a truncated picture: no crash, either answer
}

}  // namespace
}  // namespace lumora
