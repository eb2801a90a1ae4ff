/*
 * Turns one ASTC record into a 24-bit BMP file. The geometry comes from the environment or the
 * defaults. A decompress-only library context made for that geometry decodes the record's leading
 * blocks to RGBA. DecodeAstcRecordToBmp rewrites those pixels as bottom-up BGR rows behind a
 * 54-byte header. Bytes past DataBytes, such as the record's trailer, are never read.
 */
#include "platform/programs/kelvex/kelvex_decoder.h"

#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" {
#include <astcenc.h>
}

namespace lumora::kelvex {

namespace {

// Only the 2D block sizes in this table pass. A swapped pair such as 4x5 is refused.
bool ValidBlock(unsigned x, unsigned y) {
  static const unsigned kSizes[][2] = {{4, 4}, {5, 4},  {5, 5},  {6, 5},  {6, 6},   {8, 5},   {8, 6},
                                       {8, 8}, {10, 5}, {10, 6}, {10, 8}, {10, 10}, {12, 10}, {12, 12}};
  for (const auto& s : kSizes) {
    if (s[0] == x && s[1] == y) return true;
  }
  return false;
}

// BMP header fields are little-endian, so the lowest byte goes first.
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (v >> (8 * i)) & 0xFF;
}

}  // namespace

size_t TAstcGeometry::DataBytes() const {
  // Partial blocks round up. At 120x120 with 4x4 blocks that is 30 x 30 blocks x 16 = 14400 bytes,
  // while a width of 122 would need 31 columns.
  const size_t bw = (width + blockX - 1) / blockX;
  const size_t bh = (height + blockY - 1) / blockY;
  return bw * bh * 16;
}

bool ParseGeometry(const std::string& text, TAstcGeometry& geometry) {
  unsigned bx = 0, by = 0, w = 0, h = 0;
  char tail = 0;
  // The trailing %c makes any extra character give 5 matches, so "4x4/120x120x" is rejected.
  if (std::sscanf(text.c_str(), "%ux%u/%ux%u%c", &bx, &by, &w, &h, &tail) != 4) return false;
  if (!ValidBlock(bx, by) || w == 0 || h == 0 || w > 4096 || h > 4096) return false;
  geometry = {bx, by, w, h};
  return true;
}

TAstcGeometry GeometryFromEnvironment() {
  TAstcGeometry g;
  if (const char* value = std::getenv("KELVEX_ASTC_GEOMETRY")) {
    TAstcGeometry parsed;
    // A malformed value leaves the 4x4/120x120 default.
    if (ParseGeometry(value, parsed)) g = parsed;
  }
  return g;
}

TAstcRecordDecoder::TAstcRecordDecoder(const TAstcGeometry& geometry) : FGeometry(geometry) {
  astcenc_config config{};
  // On any failure FContext stays null, and DecodeRgba then refuses every record.
  if (astcenc_config_init(ASTCENC_PRF_LDR, geometry.blockX, geometry.blockY, 1, ASTCENC_PRE_FASTEST,
                          ASTCENC_FLG_DECOMPRESS_ONLY, &config) != ASTCENC_SUCCESS)
    return;
  astcenc_context* raw = nullptr;
  if (astcenc_context_alloc(&config, 1, &raw) == ASTCENC_SUCCESS) FContext = raw;
}

TAstcRecordDecoder::~TAstcRecordDecoder() {
  if (FContext) astcenc_context_free(FContext);
}

bool TAstcRecordDecoder::DecodeRgba(const uint8_t* data, size_t size, std::vector<uint8_t>& rgba) {
  const TAstcGeometry& g = FGeometry;
  // The size only has to cover the blocks, so a longer record with its trailer is accepted.
  if (!FContext || !data || size < g.DataBytes()) return false;
  rgba.resize(static_cast<size_t>(g.width) * g.height * 4);
  void* slices[] = {rgba.data()};
  astcenc_image image{g.width, g.height, 1, ASTCENC_TYPE_U8, slices};
  const astcenc_swizzle swizzle{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
  const astcenc_error rc = astcenc_decompress_image(FContext, data, g.DataBytes(), &image, &swizzle, 0);
  // The reset lets the same context decompress the next record.
  astcenc_decompress_reset(FContext);
  return rc == ASTCENC_SUCCESS;
}

bool DecodeAstcRecordToBmp(const uint8_t* data, size_t size, const TAstcGeometry& g, std::vector<uint8_t>& bmpFile) {
  // The program decodes on one thread: one context, kept while the geometry stays the same.
  static std::unique_ptr<TAstcRecordDecoder> decoder;
  // A changed geometry replaces the context. An equal one reuses it.
  if (!decoder || decoder->Geometry().blockX != g.blockX || decoder->Geometry().blockY != g.blockY ||
      decoder->Geometry().width != g.width || decoder->Geometry().height != g.height)
    decoder = std::make_unique<TAstcRecordDecoder>(g);
  std::vector<uint8_t> rgba;
  if (!decoder->DecodeRgba(data, size, rgba)) return false;

  // Rows are padded to a multiple of 4 bytes: a width of 5 gives 15 bytes, stored as 16, while 120
  // gives 360 with no padding.
  const uint32_t stride = (g.width * 3 + 3) & ~3u;
  const uint32_t imageSize = stride * g.height;
  // The buffer is zero-filled, so the row padding and the unset header fields stay 0.
  bmpFile.assign(54 + imageSize, 0);
  uint8_t* h = bmpFile.data();
  h[0] = 'B';
  h[1] = 'M';
  Put32(h + 2, 54 + imageSize);
  // Pixel data offset 54, info header size 40, planes 1 and 24 bits per pixel follow the standard
  // BMP layout.
  Put32(h + 10, 54);
  Put32(h + 14, 40);
  Put32(h + 18, g.width);
  Put32(h + 22, g.height);
  h[26] = 1;
  h[28] = 24;
  Put32(h + 34, imageSize);
  for (unsigned y = 0; y < g.height; ++y) {
    // A positive height means the file is bottom-up, so file row 0 takes the last RGBA row.
    const uint8_t* src = rgba.data() + static_cast<size_t>(g.height - 1 - y) * g.width * 4;
    uint8_t* dst = h + 54 + static_cast<size_t>(y) * stride;
    for (unsigned x = 0; x < g.width; ++x, src += 4, dst += 3) {
      // BMP stores blue, green, red, and the alpha byte is dropped.
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
    }
  }
  return true;
}

}  // namespace lumora::kelvex
