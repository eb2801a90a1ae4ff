// Writing the picture as the output file: JPEG (quality 95, with the picture's Exif block in an APP1
// segment when it has one) or PNG, encoded row band by row band as the decoding hands them over. A picture
// held in JPEG's own planes is handed to libjpeg as it is (its raw-data input), with its chroma sampling. The file
// is written under a temporary name beside the target and takes its name only when the encoding succeeded,
// so that a failure never leaves a file that would pass for a result. A file of the user's copy (the request
// named the copy's folder) is written only inside the folder the request took, entered from it by descriptor,
// and never replaces a file (or a link) already there; another host's output replaces one, atomically.
#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "converter/converter.h"
#include "converter/converter_protocol.h"
#include "converter/converter_state.h"
#include "converter/exif_shrink.h"
#include "platform/rtl/file_io.h"

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
#include <libavutil/log.h>
#include <png.h>
}

namespace zentrix {

namespace {

constexpr int kJpegQuality = 95;
constexpr std::size_t kMaxMarkerPayload = 65533;
constexpr std::size_t kWriteBufferBytes = 1 << 16;
constexpr unsigned char kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
// A profile goes into at most 255 APP2 segments of 65,519 bytes each (the segment's count is one byte).
constexpr std::size_t kMaxJpegProfileBytes = 255 * std::size_t(65519);

struct JpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

void JpegErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }
void JpegQuiet(j_common_ptr) {}

// The output under way. Encoder errors come back through longjmp into the function that made the call, so
// every function that calls the encoders keeps only plain C objects in its frame.
struct Output {
  bool open = false;
  bool failed = false;
  bool png = false;
  bool replaces = false;  // another host's output, not a file of a copy
  rtl::TReplacingFile file;
  std::vector<std::uint8_t> buffer;  // encoded bytes not yet written
  std::size_t buffered = 0;
  jpeg_compress_struct jpeg;
  JpegError jpegError;
  jpeg_destination_mgr jpegDestination;
  bool jpegCreated = false;
  png_structp pngWriter = nullptr;
  png_infop pngInfo = nullptr;
  // Planes go to libjpeg one row of MCUs at a time: 8 << chromaShiftY rows of Y and 8 of Cb and Cr, each
  // row padded to whole blocks with its last sample, as libjpeg pads the rows it converts itself.
  TSampleLayout layout;
  std::vector<std::uint8_t> mcuSamples[3];
  std::vector<JSAMPROW> mcuRows[3];
  std::size_t mcuStride[3] = {};
  std::uint32_t rowsTaken = 0;  // picture rows handed over so far
};
Output& Out() {
  static Output output;
  return output;
}

bool FlushBuffer(Output& o) {
  const bool ok = o.file.Write(o.buffer.data(), o.buffered);
  o.buffered = 0;
  return ok;
}

// libjpeg writes straight into the buffer.
void JpegInitDestination(j_compress_ptr cinfo) {
  Output& o = Out();
  cinfo->dest->next_output_byte = o.buffer.data();
  cinfo->dest->free_in_buffer = o.buffer.size();
}
boolean JpegEmptyBuffer(j_compress_ptr cinfo) {
  Output& o = Out();
  o.buffered = o.buffer.size();  // libjpeg hands over a full buffer whatever free_in_buffer says
  if (!FlushBuffer(o)) ERREXIT(cinfo, JERR_FILE_WRITE);
  JpegInitDestination(cinfo);
  return TRUE;
}
void JpegTermDestination(j_compress_ptr cinfo) {
  Output& o = Out();
  o.buffered = o.buffer.size() - cinfo->dest->free_in_buffer;
  if (!FlushBuffer(o)) ERREXIT(cinfo, JERR_FILE_WRITE);
}

void PngWrite(png_structp png, png_bytep data, png_size_t size) {
  Output& o = *static_cast<Output*>(png_get_io_ptr(png));
  while (size > 0) {
    if (o.buffered == o.buffer.size() && !FlushBuffer(o)) png_error(png, "write failed");
    const std::size_t n = std::min(size, o.buffer.size() - o.buffered);
    std::memcpy(o.buffer.data() + o.buffered, data, n);
    o.buffered += n;
    data += n;
    size -= n;
  }
}
void PngFlush(png_structp) {}

bool StartJpeg(Output& o, const std::uint8_t* app1, std::size_t app1Size) {
  o.jpeg.err = jpeg_std_error(&o.jpegError.pub);
  o.jpegError.pub.error_exit = JpegErrorExit;
  o.jpegError.pub.output_message = JpegQuiet;
  if (setjmp(o.jpegError.jump)) return false;
  jpeg_create_compress(&o.jpeg);
  o.jpegCreated = true;
  o.jpegDestination.init_destination = JpegInitDestination;
  o.jpegDestination.empty_output_buffer = JpegEmptyBuffer;
  o.jpegDestination.term_destination = JpegTermDestination;
  o.jpeg.dest = &o.jpegDestination;
  o.jpeg.image_width = CanvasWidth;
  o.jpeg.image_height = CanvasHeight;
  o.jpeg.input_components = 3;
  o.jpeg.in_color_space = o.layout.planar ? JCS_YCbCr : JCS_RGB;
  jpeg_set_defaults(&o.jpeg);
  jpeg_set_quality(&o.jpeg, kJpegQuality, TRUE);
  if (o.layout.planar) {
    o.jpeg.raw_data_in = TRUE;
    o.jpeg.comp_info[0].h_samp_factor = 1 << o.layout.chromaShiftX;
    o.jpeg.comp_info[0].v_samp_factor = 1 << o.layout.chromaShiftY;
    for (int p = 1; p < 3; ++p) o.jpeg.comp_info[p].h_samp_factor = o.jpeg.comp_info[p].v_samp_factor = 1;
  }
  // Exif wants its APP1 right after the start of image, so no JFIF segment goes before it.
  if (app1Size > 0) o.jpeg.write_JFIF_header = FALSE;
  jpeg_start_compress(&o.jpeg, TRUE);
  if (app1Size > 0) jpeg_write_marker(&o.jpeg, JPEG_APP0 + 1, app1, static_cast<unsigned>(app1Size));
  // The picture's colours as the phone shows them: its ICC profile in APP2 "ICC_PROFILE" segments, as many
  // as it needs.
  if (IccProfile.size() > kMaxJpegProfileBytes) {
    av_log(nullptr, AV_LOG_ERROR, "ICC profile left out: %zu bytes do not fit into 255 JPEG segments\n",
           IccProfile.size());
  } else if (!IccProfile.empty()) {
    jpeg_write_icc_profile(&o.jpeg, IccProfile.data(), static_cast<unsigned>(IccProfile.size()));
  }
  return true;
}

bool JpegRows(Output& o, const std::uint8_t* rows, std::uint32_t count) {
  if (setjmp(o.jpegError.jump)) return false;
  const std::size_t stride = std::size_t(CanvasWidth) * 3;
  JSAMPROW pointers[16];
  std::uint32_t done = 0;
  while (done < count) {
    std::uint32_t n = 0;
    for (; n < 16 && done + n < count; ++n) pointers[n] = const_cast<std::uint8_t*>(rows + (done + n) * stride);
    const JDIMENSION written = jpeg_write_scanlines(&o.jpeg, pointers, n);
    if (written == 0) return false;
    done += written;
  }
  return true;
}

std::uint32_t McuRowHeight(const Output& o) { return 8u << o.layout.chromaShiftY; }

void PrepareMcuRows(Output& o) {
  const std::size_t mcuWidth = std::size_t(8) << o.layout.chromaShiftX;
  const std::size_t lumaWidth = (std::size_t(CanvasWidth) + mcuWidth - 1) / mcuWidth * mcuWidth;
  for (int p = 0; p < 3; ++p) {
    o.mcuStride[p] = lumaWidth >> o.layout.ShiftX(p);
    const std::uint32_t rows = McuRowHeight(o) >> o.layout.ShiftY(p);
    o.mcuSamples[p].assign(o.mcuStride[p] * rows, 0);
    o.mcuRows[p].resize(rows);
    for (std::uint32_t r = 0; r < rows; ++r) o.mcuRows[p][r] = o.mcuSamples[p].data() + r * o.mcuStride[p];
  }
}

void PutPaddedRow(Output& o, int p, std::uint32_t row, const std::uint8_t* samples) {
  const std::size_t width = o.layout.RowBytes(p, CanvasWidth);
  std::uint8_t* dst = o.mcuRows[p][row];
  std::memcpy(dst, samples, width);
  std::memset(dst + width, samples[width - 1], o.mcuStride[p] - width);
}

bool WriteMcuRow(Output& o) {
  JSAMPARRAY planes[3] = {o.mcuRows[0].data(), o.mcuRows[1].data(), o.mcuRows[2].data()};
  return jpeg_write_raw_data(&o.jpeg, planes, McuRowHeight(o)) == McuRowHeight(o);
}

bool JpegPlaneRows(Output& o, const TRowBand& band) {
  if (setjmp(o.jpegError.jump)) return false;
  const std::uint32_t mcuHeight = McuRowHeight(o);
  const std::uint32_t chromaRowMask = (1u << o.layout.chromaShiftY) - 1;
  // A band begins with a chroma row of its own.
  if ((o.rowsTaken & chromaRowMask) != 0 || band.count > CanvasHeight - o.rowsTaken) return false;
  for (std::uint32_t r = 0; r < band.count; ++r) {
    const std::uint32_t row = o.rowsTaken + r;
    PutPaddedRow(o, 0, row % mcuHeight, band.plane[0] + r * band.stride[0]);
    if ((row & chromaRowMask) == 0) {
      const std::uint32_t chromaRow = r >> o.layout.chromaShiftY;
      for (int p = 1; p < 3; ++p) {
        PutPaddedRow(o, p, (row % mcuHeight) >> o.layout.chromaShiftY, band.plane[p] + chromaRow * band.stride[p]);
      }
    }
    if ((row + 1) % mcuHeight == 0 && !WriteMcuRow(o)) return false;
  }
  o.rowsTaken += band.count;
  return true;
}

// The last row of MCUs reaches past the picture: its missing rows repeat the picture's last one.
bool EndJpegPlanes(Output& o) {
  if (setjmp(o.jpegError.jump)) return false;
  const std::uint32_t mcuHeight = McuRowHeight(o);
  const std::uint32_t filled = o.rowsTaken % mcuHeight;
  if (o.rowsTaken != CanvasHeight) return false;
  if (filled == 0) return true;
  for (int p = 0; p < 3; ++p) {
    const std::uint32_t rows = mcuHeight >> o.layout.ShiftY(p);
    const std::uint32_t have = o.layout.Rows(p, filled);
    for (std::uint32_t r = have; r < rows; ++r) std::memcpy(o.mcuRows[p][r], o.mcuRows[p][have - 1], o.mcuStride[p]);
  }
  return WriteMcuRow(o);
}

bool EndJpeg(Output& o) {
  if (setjmp(o.jpegError.jump)) return false;
  jpeg_finish_compress(&o.jpeg);
  return true;
}

void PngWarning(png_structp, png_const_charp) {}

bool StartPng(Output& o) {
  o.pngWriter = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, PngWarning);
  if (!o.pngWriter) return false;
  o.pngInfo = png_create_info_struct(o.pngWriter);
  if (!o.pngInfo) return false;
  if (setjmp(png_jmpbuf(o.pngWriter))) return false;
  png_set_write_fn(o.pngWriter, &o, PngWrite, PngFlush);
  png_set_IHDR(o.pngWriter, o.pngInfo, CanvasWidth, CanvasHeight, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!IccProfile.empty()) {
    // libpng checks the profile against the picture (an RGB profile, its declared length) and leaves out,
    // with a warning, one that does not fit: the picture is written all the same.
    png_set_benign_errors(o.pngWriter, 1);
    png_set_iCCP(o.pngWriter, o.pngInfo, "ICC Profile", PNG_COMPRESSION_TYPE_BASE, IccProfile.data(),
                 static_cast<png_uint_32>(IccProfile.size()));
  }
  png_write_info(o.pngWriter, o.pngInfo);
  return true;
}

bool PngRows(Output& o, const std::uint8_t* rows, std::uint32_t count) {
  if (setjmp(png_jmpbuf(o.pngWriter))) return false;
  const std::size_t stride = std::size_t(CanvasWidth) * 4;
  for (std::uint32_t y = 0; y < count; ++y) png_write_row(o.pngWriter, rows + y * stride);
  return true;
}

bool EndPng(Output& o) {
  if (setjmp(png_jmpbuf(o.pngWriter))) return false;
  png_write_end(o.pngWriter, o.pngInfo);
  return FlushBuffer(o);
}

// Frees the encoders; the file stays with its writer.
void FreeEncoders(Output& o) {
  if (o.jpegCreated) jpeg_destroy_compress(&o.jpeg);
  o.jpegCreated = false;
  if (o.pngWriter) png_destroy_write_struct(&o.pngWriter, o.pngInfo ? &o.pngInfo : nullptr);
  o.pngWriter = nullptr;
  o.pngInfo = nullptr;
  o.buffer.clear();
  o.buffer.shrink_to_fit();
  o.buffered = 0;
  for (int p = 0; p < 3; ++p) {
    o.mcuSamples[p].clear();
    o.mcuSamples[p].shrink_to_fit();
    o.mcuRows[p].clear();
  }
  o.rowsTaken = 0;
  o.open = false;
}

}  // namespace

std::vector<std::uint8_t> ExifApp1Payload(const std::vector<std::uint8_t>& exifItem) {
  auto fail = [](const std::string& why) {
    av_log(nullptr, AV_LOG_ERROR, "Exif left out: %s\n", why.c_str());
    return std::vector<std::uint8_t>();
  };
  if (exifItem.size() < 4) return fail("the Exif item is shorter than its offset field");
  const std::uint64_t offset = (std::uint64_t(exifItem[0]) << 24) | (std::uint64_t(exifItem[1]) << 16) |
                               (std::uint64_t(exifItem[2]) << 8) | exifItem[3];
  const std::uint64_t start = 4 + offset;
  if (start >= exifItem.size()) return fail("the Exif item's offset points past its end");
  const std::uint8_t* tiff = exifItem.data() + start;
  const std::size_t tiffSize = exifItem.size() - start;
  std::vector<std::uint8_t> payload(kExifHeader, kExifHeader + sizeof kExifHeader);
  if (sizeof kExifHeader + tiffSize <= kMaxMarkerPayload) {
    payload.insert(payload.end(), tiff, tiff + tiffSize);
    return payload;
  }
  const TExifShrink shrunk = ShrinkExif(tiff, tiffSize, kMaxMarkerPayload - sizeof kExifHeader);
  if (shrunk.tiff.empty()) {
    return fail("the Exif block of " + std::to_string(tiffSize) +
                " bytes does not fit into a JPEG segment: " + shrunk.failure);
  }
  payload.insert(payload.end(), shrunk.tiff.begin(), shrunk.tiff.end());
  return payload;
}

bool BeginOutput() {
  Output& o = Out();
  AbortOutput();
  o.png = RequestCode == ZENTRIX_HEIC_TO_PNG;
  o.failed = false;
  o.layout = CanvasLayout;
  if (o.png ? o.layout.planar || o.layout.channels != 4 : !o.layout.planar && o.layout.channels != 3) return false;
  std::vector<std::uint8_t> app1;
  if (!o.png && !ExifData.empty()) app1 = ExifApp1Payload(ExifData);
  // A file of the user's copy: Lumora's batch makes it durable with the copy's other files at the copy's
  // end, so it is not synced on its own. Its folder is entered from the copy's folder as the request took it,
  // with no link followed, and the file is made and named relative to that folder only. Another host's output
  // replaces a file of its name in its own folder, and must last on its own.
  o.replaces = CopyFolder == nullptr;
  rtl::TFileHandle folder;
  if (!o.replaces) {
    folder = rtl::OpenTargetFolder(*CopyFolder, CopyFolderPath, TargetPath);
  } else if (const std::size_t slash = TargetPath.rfind('/'); slash != std::string::npos) {
    folder = rtl::OpenTargetFolder(TargetPath.substr(0, slash + 1), TargetPath);
  } else {
    // A bare name is a file of the converter's working folder, as a relative path is.
    folder = rtl::OpenTargetFolder(".", "./" + TargetPath);
  }
  const rtl::TFileDurability durability = o.replaces ? rtl::TFileDurability::fdSynced : rtl::TFileDurability::fdBatch;
  if (!folder || !o.file.OpenIn(std::move(folder), TargetPath, rtl::TFileAccess::faShared, durability)) return false;
  o.buffer.assign(kWriteBufferBytes, 0);
  o.buffered = 0;
  o.rowsTaken = 0;
  if (o.layout.planar) PrepareMcuRows(o);
  o.open = true;
  if (!(o.png ? StartPng(o) : StartJpeg(o, app1.data(), app1.size()))) {
    AbortOutput();
    return false;
  }
  return true;
}

bool OutputOpen() { return Out().open; }

bool WriteOutputRows(const TRowBand& rows) {
  Output& o = Out();
  if (!o.open || o.failed) return false;
  const bool written = o.png             ? PngRows(o, rows.plane[0], rows.count)
                       : o.layout.planar ? JpegPlaneRows(o, rows)
                                         : JpegRows(o, rows.plane[0], rows.count);
  if (!written) o.failed = true;
  return !o.failed;
}

bool FinishOutput() {
  Output& o = Out();
  if (!o.open) return false;
  const bool encoded = !o.failed && (o.png ? EndPng(o) : (!o.layout.planar || EndJpegPlanes(o)) && EndJpeg(o));
  FreeEncoders(o);
  if (!encoded) {
    o.file.Abandon();
    return false;
  }
  return o.replaces ? o.file.Commit() : o.file.CommitIfAbsent();
}

void AbortOutput() {
  Output& o = Out();
  if (!o.open) return;
  FreeEncoders(o);
  o.file.Abandon();
}

}  // namespace zentrix
