/*
 * Reads pictures back for tests. DecodeJpeg drives libjpeg once to get the pixels, the saved APPn
 * markers and the ICC profile, and ReadJpeg and ReadJpegIccProfile each open the file and hand it
 * to it. PNG pixels come from libpng's simplified API, and the PNG profile from its classic
 * reader. Errors in both libraries come back through longjmp, so each reader sets its jump point
 * before calling in. Both PSNR functions compare RGB values through PsnrOfArea.
 */
#include "testing/heif/image_io.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>

extern "C" {
#include <jpeglib.h>
#include <png.h>
}

namespace heiffix {

namespace {

// libjpeg hands back only the error manager pointer, and pub comes first, so OnJpegError can cast
// that pointer back to the JpegError to reach jump.
struct JpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};
// Jumping back to DecodeJpeg's setjmp turns a fatal libjpeg error into a false return.
void OnJpegError(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }
// Warnings are dropped, so broken test files print nothing.
void Quiet(j_common_ptr) {}

bool DecodeJpeg(std::FILE* f, TestImage& image, std::vector<JpegMarker>* markers,
                std::vector<std::uint8_t>* profile = nullptr) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = OnJpegError;
  err.pub.output_message = Quiet;
  // A later libjpeg error lands here, and image may then be partly filled.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  // Markers are kept only if asked for before jpeg_read_header reads them. The 0xFFFF limit keeps
  // each APPn segment whole, and jpeg_read_icc_profile builds the profile from the saved APP2
  // segments.
  for (int m = 0; m < 16; ++m) jpeg_save_markers(&cinfo, JPEG_APP0 + m, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  JOCTET* icc = nullptr;
  unsigned int iccSize = 0;
  // libjpeg allocates the assembled profile with malloc, so it is released with std::free.
  if (profile && jpeg_read_icc_profile(&cinfo, &icc, &iccSize) && icc) {
    profile->assign(icc, icc + iccSize);
    std::free(icc);
  }
  // Asking for RGB makes libjpeg convert greyscale and YCbCr, so channels is always 3.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  image.width = cinfo.output_width;
  image.height = cinfo.output_height;
  image.channels = 3;
  image.pixels.assign(std::size_t(image.width) * image.height * 3, 0);
  while (cinfo.output_scanline < cinfo.output_height) {
    // Each scanline goes straight into its row of the packed buffer, at offset y * width * 3.
    JSAMPROW row = image.pixels.data() + std::size_t(cinfo.output_scanline) * image.width * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  if (markers) {
    markers->clear();
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
      markers->push_back({m->marker, std::vector<std::uint8_t>(m->data, m->data + m->data_length)});
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

bool ReadJpeg(const std::string& path, TestImage& image, std::vector<JpegMarker>* markers) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  const bool ok = DecodeJpeg(f, image, markers);
  std::fclose(f);
  return ok;
}

bool ReadPng(const std::string& path, TestImage& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
  const bool alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  // 16-bit files are read as they are ("linear" to libpng, so it changes nothing) and then cut to 8 bits;
  // asking libpng for 8 bits would gamma-encode them.
  const bool wide = (png.format & PNG_FORMAT_FLAG_LINEAR) != 0;
  // The file's linear flag is kept, so 16-bit data arrives unchanged in buffer.
  png.format = (alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB) | (wide ? PNG_FORMAT_FLAG_LINEAR : 0);
  image.width = png.width;
  image.height = png.height;
  image.channels = alpha ? 4 : 3;
  const std::size_t values = std::size_t(png.width) * png.height * image.channels;
  // For 8-bit files buffer stays empty, and the rounding loop below does nothing.
  std::vector<std::uint16_t> buffer(wide ? values : 0);
  image.pixels.assign(values, 0);
  void* target = wide ? static_cast<void*>(buffer.data()) : static_cast<void*>(image.pixels.data());
  if (!png_image_finish_read(&png, nullptr, target, 0, nullptr)) {
    png_image_free(&png);
    return false;
  }
  // This rounds to the nearest 8-bit value: 65535 gives 255 and 32768 gives 128.
  for (std::size_t i = 0; i < buffer.size(); ++i) image.pixels[i] = std::uint8_t((buffer[i] * 255u + 32767u) / 65535u);
  return true;
}

std::vector<std::uint8_t> ReadJpegIccProfile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {};
  TestImage image;
  std::vector<std::uint8_t> profile;
  if (!DecodeJpeg(f, image, nullptr, &profile)) profile.clear();
  std::fclose(f);
  return profile;
}

std::vector<std::uint8_t> ReadPngIccProfile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {};
  std::vector<std::uint8_t> profile;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // On a libpng error setjmp returns nonzero, and profile stays empty.
  if (png && info && !setjmp(png_jmpbuf(png))) {
    png_init_io(png, f);
    png_read_info(png, info);
    png_charp name = nullptr;
    int compression = 0;
    png_bytep data = nullptr;
    png_uint_32 size = 0;
    if (png_get_iCCP(png, info, &name, &compression, &data, &size) == PNG_INFO_iCCP && data) {
      profile.assign(data, data + size);
    }
  }
  if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  std::fclose(f);
  return profile;
}

namespace {

double PsnrOfArea(const TestImage& a, std::uint32_t ax, std::uint32_t ay, const TestImage& b, std::uint32_t w,
                  std::uint32_t h, std::uint32_t step) {
  double sum = 0;
  std::size_t n = 0;
  for (std::uint32_t y = 0; y < h; y += step) {
    for (std::uint32_t x = 0; x < w; x += step) {
      const std::uint8_t* p = a.At(ax + x, ay + y);
      const std::uint8_t* q = b.At(x, y);
      for (int c = 0; c < 3; ++c) {
        const double d = double(p[c]) - double(q[c]);
        sum += d * d;
        ++n;
      }
    }
  }
  // n is 0 when the area has no width or height.
  if (n == 0) return 0;
  // Identical pixels would give an infinite ratio, so they report 99. For example, a mean squared
  // error of 1 gives about 48.1 dB.
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

}  // namespace

double Psnr(const TestImage& a, const TestImage& b) {
  // Both pictures are aligned at the top left corner.
  return PsnrOfArea(a, 0, 0, b, std::min(a.width, b.width), std::min(a.height, b.height), 1);
}

double PsnrOfPart(const TestImage& whole, std::uint32_t x, std::uint32_t y, const TestImage& part, std::uint32_t step) {
  // The sums are taken in 64 bits so that they cannot wrap past the bounds check.
  if (std::uint64_t(x) + part.width > whole.width || std::uint64_t(y) + part.height > whole.height) return 0;
  // A step of 0 would never advance the loops, so it is raised to 1.
  return PsnrOfArea(whole, x, y, part, part.width, part.height, std::max(step, 1u));
}

}  // namespace heiffix
