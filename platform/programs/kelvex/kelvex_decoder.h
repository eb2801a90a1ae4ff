#pragma once
// The ASTC side of the thumbnail decoder: one compressed record into a 24-bit BMP file.
#include <cstdint>
#include <string>
#include <vector>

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

// Decodes the blocks at the start of data into a bottom-up 24-bit BMP file. False when the record is
// shorter than the geometry needs or the decoder refuses it.
bool DecodeAstcRecordToBmp(const uint8_t* data, size_t size, const TAstcGeometry& geometry,
                           std::vector<uint8_t>& bmpFile);

}  // namespace lumora::kelvex
