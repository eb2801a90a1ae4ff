#pragma once
// A plain 24-bit picture and the file codecs the catalogue needs (BMP by hand, JPEG through libjpeg-turbo,
// PNG through libpng). Toolkit-free: the GUI converts a TBitmapRGB into its own image type.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/classes.h"

namespace lumora {

// Rows top to bottom, each Width() × 3 bytes in the order blue, green, red, without padding.
class TBitmapRGB {
 public:
  TBitmapRGB() = default;
  TBitmapRGB(int width, int height) { SetSize(width, height); }

  // Keeps nothing of the earlier picture: the new pixels are black. Negative sizes count as 0.
  void SetSize(int width, int height);
  // The same without clearing: the pixels are about to be overwritten (keeps the memory it has).
  void SetSizeUninitialized(int width, int height);
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  bool Empty() const { return FWidth == 0 || FHeight == 0; }

  uint8_t* ScanLine(int row) { return FPixels.data() + static_cast<size_t>(row) * FWidth * 3; }
  const uint8_t* ScanLine(int row) const { return FPixels.data() + static_cast<size_t>(row) * FWidth * 3; }
  // Pixel access for tests and small jobs.
  void SetPixel(int x, int y, uint8_t r, uint8_t g, uint8_t b);
  void GetPixel(int x, int y, uint8_t& r, uint8_t& g, uint8_t& b) const;

  std::vector<uint8_t>& Pixels() { return FPixels; }
  const std::vector<uint8_t>& Pixels() const { return FPixels; }

 private:
  int FWidth = 0;
  int FHeight = 0;
  std::vector<uint8_t> FPixels;
};

// Pictures larger than this many pixels are refused by the decoders (no thumbnail comes near it).
constexpr int64_t kMaxDecodedPixels = int64_t{1} << 26;

// A 24-bit uncompressed BMP file (bottom-up rows, each padded to 4 bytes).
void SaveBitmapToBmp(const TBitmapRGB& bitmap, rtl::TStream& output);
std::vector<uint8_t> EncodeBmp(const TBitmapRGB& bitmap);
// Reads uncompressed BMP files of 24 or 32 bits per pixel, top-down or bottom-up. False on anything else.
bool LoadBitmapFromBmp(const uint8_t* data, size_t size, TBitmapRGB& bitmap);

// JPEG at the given quality (the platform encoder's default is 90).
constexpr int kDefaultJpegQuality = 90;
std::vector<uint8_t> EncodeJpeg(const TBitmapRGB& bitmap, int quality = kDefaultJpegQuality);
// The same, written straight onto a stream at its position. False (nothing useful written) on failure.
bool EncodeJpegToStream(const TBitmapRGB& bitmap, rtl::TStream& output, int quality = kDefaultJpegQuality);
bool DecodeJpeg(const uint8_t* data, size_t size, TBitmapRGB& bitmap);

std::vector<uint8_t> EncodePng(const TBitmapRGB& bitmap);
// Any PNG, converted to 8-bit RGB (alpha dropped, grey expanded).
bool DecodePng(const uint8_t* data, size_t size, TBitmapRGB& bitmap);

}  // namespace lumora
