/*
 * Implements the picture and its codecs: BMP headers are written and parsed by hand, JPEG goes
 * through libjpeg with fatal errors turned into a longjmp back to the caller, and PNG uses
 * libpng's simplified API. Every codec works in the blue, green, red byte order the picture
 * stores. Each decoder checks the declared size against kMaxDecodedPixels before allocating, and
 * it touches the output bitmap only when nothing further can fail.
 */
#include "catalogue/bitmap_rgb.h"

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

namespace lumora {

// Negative sizes clamp to 0 and every byte is zeroed; 2 × 3 gives 18 bytes.
void TBitmapRGB::SetSize(int width, int height) {
  FWidth = width > 0 ? width : 0;
  FHeight = height > 0 ? height : 0;
  FPixels.assign(static_cast<size_t>(FWidth) * FHeight * 3, 0);
}

// resize keeps the bytes already present (they land on other pixels if the width changed) and
// zeroes only those it adds.
void TBitmapRGB::SetSizeUninitialized(int width, int height) {
  FWidth = width > 0 ? width : 0;
  FHeight = height > 0 ? height : 0;
  FPixels.resize(static_cast<size_t>(FWidth) * FHeight * 3);
}

// x and y must lie inside the picture; nothing checks them. Bytes are stored blue first.
void TBitmapRGB::SetPixel(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
  uint8_t* p = ScanLine(y) + x * 3;
  p[0] = b;
  p[1] = g;
  p[2] = r;
}

void TBitmapRGB::GetPixel(int x, int y, uint8_t& r, uint8_t& g, uint8_t& b) const {
  const uint8_t* p = ScanLine(y) + x * 3;
  b = p[0];
  g = p[1];
  r = p[2];
}

// ---------------------------------------------------------------------------------------------------------
// BMP

namespace {

void Put16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
  out[at] = v & 0xFF;
  out[at + 1] = v >> 8;
}
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = (v >> (8 * i)) & 0xFF;
}
// The top byte is widened to 32 bits before its shift, so a value of 128 or more is not shifted
// into the sign of an int.
uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The product is 64-bit, so 65536 × 65536 cannot wrap; 8192 × 8192 is exactly the limit and
// passes, while 8193 × 8192 is refused.
bool SizeAllowed(int64_t w, int64_t h) { return w > 0 && h > 0 && w * h <= kMaxDecodedPixels; }

}  // namespace

std::vector<uint8_t> EncodeBmp(const TBitmapRGB& bitmap) {
  // Rows pad to a multiple of 4 bytes: width 5 needs 15 bytes, stored in 16.
  const uint32_t stride = (static_cast<uint32_t>(bitmap.Width()) * 3 + 3) & ~3u;
  const uint32_t imageSize = stride * static_cast<uint32_t>(bitmap.Height());
  // The 54 bytes of headers are the 14-byte file header and the 40-byte info header; padding bytes
  // stay 0 from this fill.
  std::vector<uint8_t> out(54 + imageSize, 0);
  out[0] = 'B';
  out[1] = 'M';
  Put32(out, 2, 54 + imageSize);
  Put32(out, 10, 54);
  Put32(out, 14, 40);
  Put32(out, 18, bitmap.Width());
  Put32(out, 22, bitmap.Height());
  Put16(out, 26, 1);
  Put16(out, 28, 24);
  Put32(out, 34, imageSize);
  Put32(out, 38, 3780);  // 96 DPI
  Put32(out, 42, 3780);
  for (int y = 0; y < bitmap.Height(); ++y) {
    // File row 0 holds the bitmap's last row, since a positive height marks bottom-up rows.
    const uint8_t* src = bitmap.ScanLine(bitmap.Height() - 1 - y);
    std::memcpy(out.data() + 54 + static_cast<size_t>(y) * stride, src, static_cast<size_t>(bitmap.Width()) * 3);
  }
  return out;
}

void SaveBitmapToBmp(const TBitmapRGB& bitmap, rtl::TStream& output) {
  const std::vector<uint8_t> bytes = EncodeBmp(bitmap);
  output.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

bool LoadBitmapFromBmp(const uint8_t* data, size_t size, TBitmapRGB& bitmap) {
  if (!data || size < 54 || data[0] != 'B' || data[1] != 'M') return false;
  const uint32_t pixelOffset = Get32(data + 10);
  const uint32_t headerSize = Get32(data + 14);
  if (headerSize < 40) return false;
  // Read as signed 32-bit, so a negative height, which marks top-down rows, survives.
  const int64_t width = static_cast<int32_t>(Get32(data + 18));
  int64_t height = static_cast<int32_t>(Get32(data + 22));
  const uint16_t bits = Get16(data + 28);
  const uint32_t compression = Get32(data + 30);
  const bool topDown = height < 0;
  if (topDown) height = -height;
  // 32-bit pictures may declare bit fields; the usual ones keep blue, green, red in bytes 0 to 2.
  if ((bits != 24 && bits != 32) || (compression != 0 && !(bits == 32 && compression == 3))) return false;
  if (!SizeAllowed(width, height)) return false;
  const uint64_t bpp = bits / 8;
  const uint64_t stride = (static_cast<uint64_t>(width) * bpp + 3) & ~uint64_t{3};
  // pixelOffset is checked first so size - pixelOffset cannot wrap. A 10 × 2 picture of 24 bits
  // has 32-byte rows, so it needs 64 bytes after the offset.
  if (pixelOffset > size || stride * static_cast<uint64_t>(height) > size - pixelOffset) return false;
  bitmap.SetSize(static_cast<int>(width), static_cast<int>(height));
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* src = data + pixelOffset + stride * static_cast<uint64_t>(topDown ? y : height - 1 - y);
    uint8_t* dst = bitmap.ScanLine(static_cast<int>(y));
    if (bpp == 3) {
      std::memcpy(dst, src, static_cast<size_t>(width) * 3);
    } else {
      // 32-bit pixels keep their first three bytes and drop the fourth.
      for (int64_t x = 0; x < width; ++x) std::memcpy(dst + x * 3, src + x * 4, 3);
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------------------
// JPEG

namespace {

// mgr comes first, so the jpeg_error_mgr pointer libjpeg hands back can be cast to the whole
// struct.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void JpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  // Jumps back to the setjmp of the running call instead of letting libjpeg's default handler end
  // the process.
  std::longjmp(err->jump, 1);
}

void JpegSilent(j_common_ptr) {}

}  // namespace

namespace {

// Compresses the picture into whatever destination setDestination installs; false when libjpeg fails.
template <typename SetDestination>
bool CompressBgr(const TBitmapRGB& bitmap, int quality, SetDestination setDestination) {
  jpeg_compress_struct cinfo{};
  JpegError err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.output_message = JpegSilent;
  // Reached again with a nonzero value when libjpeg fails; the compressor is destroyed and the
  // call reports false.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  setDestination(cinfo);
  cinfo.image_width = static_cast<JDIMENSION>(bitmap.Width());
  cinfo.image_height = static_cast<JDIMENSION>(bitmap.Height());
  cinfo.input_components = 3;
  // libjpeg-turbo's BGR input matches the stored byte order, so rows are read as they are.
  cinfo.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // The cast only satisfies libjpeg's row type; the rows are read, not changed.
    JSAMPROW row = const_cast<JSAMPROW>(bitmap.ScanLine(static_cast<int>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

// A destination that writes compressed data onto a stream through a small buffer.
struct StreamDestination {
  jpeg_destination_mgr mgr;
  rtl::TStream* stream;
  JOCTET buffer[16384];
  // Set by any short write; compression goes on, so the caller learns of it only at the end.
  bool failed;
};

void StreamInit(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<StreamDestination*>(cinfo->dest);
  d->mgr.next_output_byte = d->buffer;
  d->mgr.free_in_buffer = sizeof d->buffer;
}

boolean StreamEmpty(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<StreamDestination*>(cinfo->dest);
  // Called when the buffer is full: all of it is written and the buffer restarts. Returning TRUE
  // tells libjpeg not to suspend.
  if (d->stream->Write(d->buffer, sizeof d->buffer) != static_cast<int64_t>(sizeof d->buffer)) d->failed = true;
  d->mgr.next_output_byte = d->buffer;
  d->mgr.free_in_buffer = sizeof d->buffer;
  return TRUE;
}

void StreamTerm(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<StreamDestination*>(cinfo->dest);
  // At the finish only the filled part is written: 16384 minus the free bytes.
  const int64_t n = static_cast<int64_t>(sizeof d->buffer - d->mgr.free_in_buffer);
  if (n > 0 && d->stream->Write(d->buffer, n) != n) d->failed = true;
}

}  // namespace

std::vector<uint8_t> EncodeJpeg(const TBitmapRGB& bitmap, int quality) {
  if (bitmap.Empty()) return {};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  std::vector<uint8_t> out;
  // jpeg_mem_dest allocates the buffer with malloc and may grow it; it is freed below on success
  // and failure alike.
  if (CompressBgr(bitmap, quality, [&](jpeg_compress_struct& c) { jpeg_mem_dest(&c, &buffer, &size); }))
    out.assign(buffer, buffer + size);
  std::free(buffer);
  return out;
}

bool EncodeJpegToStream(const TBitmapRGB& bitmap, rtl::TStream& output, int quality) {
  if (bitmap.Empty()) return false;
  auto dest = std::make_unique<StreamDestination>();
  dest->mgr.init_destination = StreamInit;
  dest->mgr.empty_output_buffer = StreamEmpty;
  dest->mgr.term_destination = StreamTerm;
  dest->stream = &output;
  dest->failed = false;
  const bool ok = CompressBgr(bitmap, quality, [&](jpeg_compress_struct& c) { c.dest = &dest->mgr; });
  // False also when libjpeg succeeded but the stream took fewer bytes than it was given.
  return ok && !dest->failed;
}

bool DecodeJpeg(const uint8_t* data, size_t size, TBitmapRGB& bitmap) {
  if (!data || size == 0) return false;
  jpeg_decompress_struct cinfo{};
  JpegError err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.output_message = JpegSilent;
  TBitmapRGB decoded;  // declared before the jump point, so a failure still frees it
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  // The header is read and its size checked before any pixel memory is allocated.
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || !SizeAllowed(cinfo.image_width, cinfo.image_height)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&cinfo);
  decoded.SetSize(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height));
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = decoded.ScanLine(static_cast<int>(cinfo.output_scanline));
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  // The bitmap changes only here, after a full decode.
  bitmap = std::move(decoded);
  return true;
}

// ---------------------------------------------------------------------------------------------------------
// PNG

std::vector<uint8_t> EncodePng(const TBitmapRGB& bitmap) {
  if (bitmap.Empty()) return {};
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(bitmap.Width());
  image.height = static_cast<png_uint_32>(bitmap.Height());
  image.format = PNG_FORMAT_BGR;
  png_alloc_size_t size = 0;
  // A null buffer makes the first call report the size needed. Row stride 0 means packed rows of
  // width × 3 bytes, as stored.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, bitmap.Pixels().data(), 0, nullptr)) return {};
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, bitmap.Pixels().data(), 0, nullptr)) return {};
  out.resize(size);
  return out;
}

bool DecodePng(const uint8_t* data, size_t size, TBitmapRGB& bitmap) {
  if (!data || size == 0) return false;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // Reads only the header; width and height come from it.
  if (!png_image_begin_read_from_memory(&image, data, size)) return false;
  if (!SizeAllowed(image.width, image.height)) {
    png_image_free(&image);
    return false;
  }
  // Asking for BGR makes libpng convert grey, palette and alpha pictures to three bytes per pixel.
  image.format = PNG_FORMAT_BGR;
  TBitmapRGB decoded(static_cast<int>(image.width), static_cast<int>(image.height));
  if (!png_image_finish_read(&image, nullptr, decoded.Pixels().data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  bitmap = std::move(decoded);
  return true;
}

}  // namespace lumora
