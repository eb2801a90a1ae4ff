#pragma once
// The ASTC side of the thumbnail decoder: one compressed record into a 24-bit BMP file.
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
struct astcenc_context;
}

namespace lumora::kelvex {

// Geometry of the records: ASTC block size and picture size. The records hold the blocks from their start,
// followed by a trailer that is not used (a 14428-byte record = 30 × 30 blocks of 16 bytes + 28 bytes).
struct TAstcGeometry {
  unsigned blockX = 4;
  unsigned blockY = 4;
  unsigned width = 120;
  unsigned height = 120;

  // Bytes of compressed blocks a record must hold.
  size_t DataBytes() const;
};

// The geometry from the environment variable KELVEX_ASTC_GEOMETRY ("<bx>x<by>/<width>x<height>", e.g.
// "4x4/120x120"), else the default above. Block sizes outside ASTC's 2D set fall back to the default.
TAstcGeometry GeometryFromEnvironment();
bool ParseGeometry(const std::string& text, TAstcGeometry& geometry);

// One decompress-only context of the decoder library for one geometry. Not shared between threads: each
// thread that decodes keeps its own.
class TAstcRecordDecoder {
 public:
  explicit TAstcRecordDecoder(const TAstcGeometry& geometry);
  ~TAstcRecordDecoder();
  TAstcRecordDecoder(const TAstcRecordDecoder&) = delete;
  TAstcRecordDecoder& operator=(const TAstcRecordDecoder&) = delete;

  const TAstcGeometry& Geometry() const { return FGeometry; }
  // The blocks at the start of data as width x height pixels of 4 bytes (red, green, blue, alpha), top row
  // first. False when the record is shorter than the geometry needs or the library refuses it.
  bool DecodeRgba(const uint8_t* data, size_t size, std::vector<uint8_t>& rgba);

 private:
  TAstcGeometry FGeometry;
  ::astcenc_context* FContext = nullptr;
};

// Decodes the blocks at the start of data into a bottom-up 24-bit BMP file. False when the record is
// shorter than the geometry needs or the decoder refuses it.
bool DecodeAstcRecordToBmp(const uint8_t* data, size_t size, const TAstcGeometry& geometry,
                           std::vector<uint8_t>& bmpFile);

}  // namespace lumora::kelvex
