#pragma once
// Reading the converter's output back for tests: PNG and JPEG into 8-bit pixels, the JPEG's markers, the
// ICC profile either carries, and the peak signal-to-noise ratio between two pictures.
#include <cstdint>
#include <string>
#include <vector>

namespace heiffix {

struct TestImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int channels = 0;  // 3 (RGB) or 4 (RGBA)
  std::vector<std::uint8_t> pixels;
  const std::uint8_t* At(std::uint32_t x, std::uint32_t y) const {
    return pixels.data() + (std::size_t(y) * width + x) * channels;
  }
};

struct JpegMarker {
  int code = 0;  // 0xE0 + n for APPn
  std::vector<std::uint8_t> data;
};

// 16-bit PNGs are reduced to 8 bits, grey and palette ones expanded to RGB(A).
bool ReadPng(const std::string& path, TestImage& image);
// The decoded picture and the APPn markers in file order. False when libjpeg refuses the file.
bool ReadJpeg(const std::string& path, TestImage& image, std::vector<JpegMarker>* markers = nullptr);
// The ICC profile a JPEG carries in its APP2 "ICC_PROFILE" segments, put together by libjpeg's own reader;
// empty when it carries none (or libjpeg refuses the file).
std::vector<std::uint8_t> ReadJpegIccProfile(const std::string& path);
// The ICC profile of a PNG's iCCP chunk, uncompressed by libpng; empty when it has none.
std::vector<std::uint8_t> ReadPngIccProfile(const std::string& path);
// PSNR in dB over the RGB channels of the area both pictures share (the larger one's extra rows and
// columns are left out); 99 for identical pictures.
double Psnr(const TestImage& a, const TestImage& b);
// PSNR of `part` against the area of `whole` of part's size whose top left corner is (x, y), sampling every
// `step`th row and column (1: all). 0 when that area does not lie inside `whole`.
double PsnrOfPart(const TestImage& whole, std::uint32_t x, std::uint32_t y, const TestImage& part,
                  std::uint32_t step = 1);

}  // namespace heiffix
