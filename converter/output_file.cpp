// Writing Canvas as the output file: JPEG (quality 95, with the picture's Exif block in an APP1 segment
// when it has one) or PNG. The file is written under a temporary name in the target folder and renamed
// only when the encoding succeeded, so that a failure never leaves a file that would pass for a result.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <string>

#include "converter/converter.h"
#include "converter/converter_protocol.h"
#include "converter/converter_state.h"

extern "C" {
#include <jpeglib.h>
#include <png.h>
}

namespace zentrix {

namespace {

constexpr int kJpegQuality = 95;
constexpr std::size_t kMaxMarkerPayload = 65533;
constexpr unsigned char kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};

struct JpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

void JpegErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }
void JpegQuiet(j_common_ptr) {}

// Only plain C objects live in this frame, since an encoder error leaves it through longjmp.
bool WriteJpeg(std::FILE* file, const std::uint8_t* app1, std::size_t app1Size) {
  jpeg_compress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = JpegErrorExit;
  err.pub.output_message = JpegQuiet;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = CanvasWidth;
  cinfo.image_height = CanvasHeight;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, kJpegQuality, TRUE);
  // Exif wants its APP1 right after the start of image, so no JFIF segment goes before it.
  if (app1Size > 0) cinfo.write_JFIF_header = FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  if (app1Size > 0) jpeg_write_marker(&cinfo, JPEG_APP0 + 1, app1, static_cast<unsigned>(app1Size));
  const std::size_t stride = std::size_t(CanvasWidth) * 3;
  JSAMPROW rows[16];
  while (cinfo.next_scanline < cinfo.image_height) {
    unsigned n = 0;
    for (; n < 16 && cinfo.next_scanline + n < cinfo.image_height; ++n) {
      rows[n] = Canvas + std::size_t(cinfo.next_scanline + n) * stride;
    }
    jpeg_write_scanlines(&cinfo, rows, n);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

bool WritePng(std::FILE* file) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, CanvasWidth, CanvasHeight, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const std::size_t stride = std::size_t(CanvasWidth) * 4;
  for (std::uint32_t y = 0; y < CanvasHeight; ++y) png_write_row(png, Canvas + std::size_t(y) * stride);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// A new file beside the target, never one that exists already.
int CreateTemporary(const std::string& target, std::string& name) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path folder = std::filesystem::path(target).parent_path();
  if (folder.empty()) folder = ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = (folder / (".zentrix-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp"))
               .string();
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

std::vector<std::uint8_t> ExifApp1Payload(const std::vector<std::uint8_t>& exifItem) {
  if (exifItem.size() < 4) return {};
  const std::uint64_t offset = (std::uint64_t(exifItem[0]) << 24) | (std::uint64_t(exifItem[1]) << 16) |
                               (std::uint64_t(exifItem[2]) << 8) | exifItem[3];
  const std::uint64_t start = 4 + offset;
  if (start >= exifItem.size()) return {};
  const std::uint64_t tiffSize = exifItem.size() - start;
  if (sizeof kExifHeader + tiffSize > kMaxMarkerPayload) return {};
  std::vector<std::uint8_t> payload(kExifHeader, kExifHeader + sizeof kExifHeader);
  payload.insert(payload.end(), exifItem.begin() + static_cast<std::ptrdiff_t>(start), exifItem.end());
  return payload;
}

bool WriteOutputFile(std::uintptr_t code) {
  if (!Canvas) return false;
  const bool png = code == ZENTRIX_HEIC_TO_PNG;
  if (png != (CanvasChannels == 4)) return false;
  std::vector<std::uint8_t> app1;
  if (!png && !ExifData.empty()) app1 = ExifApp1Payload(ExifData);

  std::string temporary;
  const int fd = CreateTemporary(TargetPath, temporary);
  if (fd < 0) return false;
  std::FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return false;
  }
  bool ok = png ? WritePng(file) : WriteJpeg(file, app1.data(), app1.size());
  ok = std::fflush(file) == 0 && !std::ferror(file) && ok;
  ok = std::fclose(file) == 0 && ok;
  // rename replaces an existing target at once; a symlink there is replaced, not followed.
  if (!ok || std::rename(temporary.c_str(), TargetPath.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace zentrix
