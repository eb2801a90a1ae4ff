// Decoding of a HEIF picture into the output: the HEVC-coded image items go through libavcodec, and each
// decoded picture goes straight into its place in the band: through libswscale into RGB, or, for a JPEG of
// a picture in JPEG's own colours (the BT.601 matrix), as its Y, Cb and Cr planes, which the JPEG takes as
// they are.
//
// Each tile travels as one packet tagged with its index in the grid, and a decoded frame is placed by that
// tag, never by the order frames come out: a tile that cannot be read or decoded leaves a hole instead of
// moving the tiles after it.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unordered_map>
#include <utility>

#include "converter/converter_state.h"
#include "converter/heif_decode_internal.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/common.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace zentrix {

rtl::TFileHandle SourceFile;
std::string TargetPath;
const rtl::TFileHandle* CopyFolder = nullptr;
std::string CopyFolderPath;
std::uintptr_t RequestCode = 0;
int CanvasChannels = 0;
TSampleLayout CanvasLayout;
std::uint32_t CanvasWidth = 0;
std::uint32_t CanvasHeight = 0;
std::uint32_t GridColumns = 0;
std::uint32_t GridRows = 0;
std::uint32_t TilesDrawn = 0;
std::vector<std::uint8_t> ExifData;
std::vector<std::uint8_t> IccProfile;

bool CanvasSizeAllowed(std::uint64_t width, std::uint64_t height) {
  return width > 0 && height > 0 && width <= kMaxCanvasSide && height <= kMaxCanvasSide &&
         width * height <= kMaxPicturePixels;
}

void ResetRequestState() {
  AbortOutput();
  RequestCode = 0;
  CanvasChannels = 0;
  CanvasLayout = {};
  CanvasWidth = CanvasHeight = GridColumns = GridRows = TilesDrawn = 0;
  ExifData.clear();
  ExifData.shrink_to_fit();
  IccProfile.clear();
  IccProfile.shrink_to_fit();
  SourceFile.Reset();
  TargetPath.clear();
  CopyFolder = nullptr;
  CopyFolderPath.clear();
}

namespace {

// The FFmpeg objects of one picture.
struct Decoder {
  AVCodecContext* context = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scaler = nullptr;
  std::vector<std::uint8_t> scratch;
  std::vector<std::uint8_t> repeated;  // Cb and Cr at full size (RepeatChroma)
  heif::ColourInformation colour;      // the item's nclx, for what the bitstream leaves unspecified
  bool haveColour = false;
  TTileCanvas* canvas = nullptr;
  // The tables that take samples of one bit depth and range to JPEG's 8-bit full range: luma, chroma.
  std::vector<std::uint8_t> toJpegRange[2];
  int tableDepth = 0;
  int tableFullRange = -1;

  ~Decoder() {
    sws_freeContext(scaler);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
  }
};

bool OpenDecoder(Decoder& d, std::size_t tileCount) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
  if (!codec) return false;
  d.context = avcodec_alloc_context3(codec);
  d.frame = av_frame_alloc();
  d.packet = av_packet_alloc();
  if (!d.context || !d.frame || !d.packet) return false;
  if (tileCount > 1) {
    // Tiles are independent pictures: frame threads decode several at once. The tags keep them in place.
    const unsigned cores = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    d.context->thread_count = static_cast<int>(cores);
    d.context->thread_type = FF_THREAD_FRAME;
  } else {
    d.context->thread_count = 0;
    d.context->thread_type = FF_THREAD_SLICE;
  }
  return avcodec_open2(d.context, codec, nullptr) >= 0;
}

// The matrix and range of a frame: the bitstream's own when it gives them, else the item's nclx, else
// BT.601 at limited range.
void ColourOf(const Decoder& d, const AVFrame* f, int& matrix, int& fullRange) {
  matrix = f->colorspace;
  if (matrix == AVCOL_SPC_UNSPECIFIED || matrix == AVCOL_SPC_RESERVED) {
    matrix = d.haveColour ? d.colour.matrix : SWS_CS_DEFAULT;
  }
  const auto fmt = static_cast<AVPixelFormat>(f->format);
  if (f->color_range == AVCOL_RANGE_JPEG || fmt == AV_PIX_FMT_YUVJ420P || fmt == AV_PIX_FMT_YUVJ422P ||
      fmt == AV_PIX_FMT_YUVJ444P) {
    fullRange = 1;
  } else if (f->color_range == AVCOL_RANGE_MPEG) {
    fullRange = 0;
  } else {
    fullRange = d.haveColour && d.colour.fullRange ? 1 : 0;
  }
}

// Y, Cb and Cr in planes of their own, of one bit depth and native byte order, no alpha: the bit depth, or 0.
int PlainYuvDepth(const AVPixFmtDescriptor* desc) {
  constexpr std::uint64_t kNotPlainYuv = AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BE |
                                         AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_ALPHA;
  if (!desc || desc->nb_components != 3 || !(desc->flags & AV_PIX_FMT_FLAG_PLANAR) || (desc->flags & kNotPlainYuv)) {
    return 0;
  }
  const int depth = desc->comp[0].depth;
  const int bytes = depth > 8 ? 2 : 1;
  if (depth < 8 || depth > 16) return 0;
  for (int k = 0; k < 3; ++k) {
    const AVComponentDescriptor& comp = desc->comp[k];
    if (comp.plane != k || comp.step != bytes || comp.offset != 0 || comp.shift != 0 || comp.depth != depth) return 0;
  }
  return depth;
}

// A JPEG takes its chroma back by averaging each block of pixels. Handed in RGB, a subsampled frame's chroma
// is therefore repeated over its block rather than interpolated, so that the averaging gives back the
// chroma as decoded: the frame's planes with Cb and Cr repeated to full size, as a 4:4:4 format. False for
// a frame without subsampled chroma or of another kind.
bool RepeatChroma(Decoder& d, const AVFrame* f, int w, int h, const std::uint8_t* planes[4], int strides[4],
                  AVPixelFormat& format) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
  const int depth = PlainYuvDepth(desc);
  if (depth == 0 || (desc->log2_chroma_w == 0 && desc->log2_chroma_h == 0)) return false;
  AVPixelFormat full = AV_PIX_FMT_NONE;
  switch (depth) {
    case 8: full = AV_PIX_FMT_YUV444P; break;
    case 9: full = AV_PIX_FMT_YUV444P9; break;
    case 10: full = AV_PIX_FMT_YUV444P10; break;
    case 12: full = AV_PIX_FMT_YUV444P12; break;
    case 14: full = AV_PIX_FMT_YUV444P14; break;
    case 16: full = AV_PIX_FMT_YUV444P16; break;
    default: return false;
  }
  const int bytes = depth > 8 ? 2 : 1;
  const int sx = desc->log2_chroma_w, sy = desc->log2_chroma_h;
  const int stride = FFALIGN(w * bytes, 64) + 64;
  const std::size_t planeSize = std::size_t(stride) * (h + 2);
  if (d.repeated.size() < 2 * planeSize) d.repeated.resize(2 * planeSize);
  for (int p = 1; p < 3; ++p) {
    std::uint8_t* out = d.repeated.data() + (p - 1) * planeSize;
    for (int r = 0; r < h; ++r) {
      const std::uint8_t* src = f->data[p] + std::ptrdiff_t(r >> sy) * f->linesize[p];
      std::uint8_t* dst = out + std::size_t(r) * stride;
      for (int x = 0; x < w; ++x) std::memcpy(dst + x * bytes, src + (x >> sx) * bytes, std::size_t(bytes));
    }
    planes[p] = out;
    strides[p] = stride;
  }
  planes[0] = f->data[0];
  strides[0] = f->linesize[0];
  format = full;
  return true;
}

// Converts the top left w x h pixels of the frame into dst (RGB or RGBA as the canvas has channels).
bool ConvertFrame(Decoder& d, const AVFrame* f, int w, int h, int channels, std::uint8_t* dst, std::size_t stride) {
  const AVPixelFormat dstFormat = channels == 4 ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
  // The full-range "J" formats are the plain ones with a range that ColourOf gives to the scaler.
  auto srcFormat = static_cast<AVPixelFormat>(f->format);
  if (srcFormat == AV_PIX_FMT_YUVJ420P) srcFormat = AV_PIX_FMT_YUV420P;
  if (srcFormat == AV_PIX_FMT_YUVJ422P) srcFormat = AV_PIX_FMT_YUV422P;
  if (srcFormat == AV_PIX_FMT_YUVJ444P) srcFormat = AV_PIX_FMT_YUV444P;
  // A 1:1 conversion of the visible part: the same planes read as a narrower, shorter picture.
  const std::uint8_t* const* srcData = f->data;
  const int* srcStrides = f->linesize;
  const std::uint8_t* repeated[4] = {};
  int repeatedStrides[4] = {};
  if (channels == 3 && RepeatChroma(d, f, w, h, repeated, repeatedStrides, srcFormat)) {
    srcData = repeated;
    srcStrides = repeatedStrides;
  }
  d.scaler = sws_getCachedContext(d.scaler, w, h, srcFormat, w, h, dstFormat, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!d.scaler) return false;
  int matrix = 0, fullRange = 0;
  ColourOf(d, f, matrix, fullRange);
  sws_setColorspaceDetails(d.scaler, sws_getCoefficients(matrix), fullRange, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                           1 << 16, 1 << 16);
  // The scaler writes whole blocks of pixels and may pass the end of a row: it draws into a padded
  // scratch picture, whose visible part is then copied into place.
  const int scratchStride = FFALIGN(w * channels, 64) + 64;
  const std::size_t scratchSize = std::size_t(scratchStride) * (h + 2);
  if (d.scratch.size() < scratchSize) d.scratch.resize(scratchSize);
  std::uint8_t* planes[4] = {d.scratch.data(), nullptr, nullptr, nullptr};
  const int strides[4] = {scratchStride, 0, 0, 0};
  if (sws_scale(d.scaler, srcData, srcStrides, 0, h, planes, strides) <= 0) return false;
  const std::size_t rowBytes = std::size_t(w) * channels;
  for (int r = 0; r < h; ++r) {
    std::memcpy(dst + std::size_t(r) * stride, d.scratch.data() + std::size_t(r) * scratchStride, rowBytes);
  }
  return true;
}

// The planes of a frame that a JPEG can take as they are: Y, Cb, Cr of one bit depth at 4:2:0, 4:2:2 or
// 4:4:4, in the BT.601 matrix (as the RGB conversion would read them). Their range and depth are changed
// sample by sample on the way; their chroma is never resampled.
bool JpegPlanesOf(const Decoder& d, const AVFrame* f, TSampleLayout& layout) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
  if (PlainYuvDepth(desc) == 0) return false;
  const int sx = desc->log2_chroma_w, sy = desc->log2_chroma_h;
  if (sx > 1 || sy > sx || f->width % (1 << sx) != 0 || f->height % (1 << sy) != 0) return false;
  int matrix = 0, fullRange = 0;
  ColourOf(d, f, matrix, fullRange);
  if (std::memcmp(sws_getCoefficients(matrix), sws_getCoefficients(SWS_CS_ITU601), 4 * sizeof(int)) != 0) return false;
  layout = {};
  layout.planar = true;
  layout.chromaShiftX = sx;
  layout.chromaShiftY = sy;
  return true;
}

// The tables for samples of this depth and range (full range 8 bits needs none).
void MakeRangeTables(Decoder& d, int depth, int fullRange) {
  if (d.tableDepth == depth && d.tableFullRange == fullRange) return;
  const double top = double((1 << depth) - 1);
  const double unit = double(1 << (depth - 8));  // one step of 8 bits
  for (int k = 0; k < 2; ++k) {
    d.toJpegRange[k].resize(std::size_t(1) << depth);
    for (std::size_t v = 0; v < d.toJpegRange[k].size(); ++v) {
      double out = 0;
      if (k == 0) {
        out = fullRange ? double(v) * 255.0 / top : (double(v) / unit - 16.0) * 255.0 / 219.0;
      } else {
        out = fullRange ? (double(v) - double(1 << (depth - 1))) * 255.0 / top + 128.0
                        : (double(v) / unit - 128.0) * 255.0 / 224.0 + 128.0;
      }
      d.toJpegRange[k][v] = static_cast<std::uint8_t>(std::clamp(std::lround(out), 0L, 255L));
    }
  }
  d.tableDepth = depth;
  d.tableFullRange = fullRange;
}

// Copies the top left w x h pixels of the frame into the canvas's planes at column x.
void CopyPlanes(Decoder& d, const AVFrame* f, int w, int h, TTileCanvas& c, std::uint64_t x) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
  const int depth = desc->comp[0].depth;
  int matrix = 0, fullRange = 0;
  ColourOf(d, f, matrix, fullRange);
  const bool asTheyAre = depth == 8 && fullRange;
  if (!asTheyAre) MakeRangeTables(d, depth, fullRange);
  const unsigned mask = (1u << depth) - 1;
  for (int p = 0; p < 3; ++p) {
    const std::size_t samples = c.layout.RowBytes(p, std::uint64_t(w));
    const std::uint32_t rows = c.layout.Rows(p, std::uint32_t(h));
    const std::uint8_t* table = asTheyAre ? nullptr : d.toJpegRange[p > 0 ? 1 : 0].data();
    for (std::uint32_t r = 0; r < rows; ++r) {
      const std::uint8_t* src = f->data[p] + std::ptrdiff_t(r) * f->linesize[p];
      std::uint8_t* dst = c.plane[p] + std::size_t(r) * c.stride[p] + c.layout.Column(p, x);
      if (asTheyAre) {
        std::memcpy(dst, src, samples);
      } else if (depth == 8) {
        for (std::size_t i = 0; i < samples; ++i) dst[i] = table[src[i]];
      } else {
        const auto* wide = reinterpret_cast<const std::uint16_t*>(src);
        for (std::size_t i = 0; i < samples; ++i) dst[i] = table[wide[i] & mask];
      }
    }
  }
}

// Fills the first `rows` rows of the band's planes with black.
void ClearBand(TTileCanvas& c, std::uint32_t rows) {
  for (int p = 0; p < c.layout.Planes(); ++p) {
    std::memset(c.plane[p], c.layout.Black(p), c.stride[p] * c.layout.Rows(p, rows));
  }
}

// The band for tiles of the frame's size and, where the canvas allows planes and the frame has them, in
// the frame's planes. False when the tiles do not cover the picture, when the band would be too large or
// cannot be had, or Begin refuses.
bool StartBand(const Decoder& d, TTileCanvas& c, const AVFrame* f) {
  const auto tileWidth = static_cast<std::uint32_t>(f->width);
  const auto tileHeight = static_cast<std::uint32_t>(f->height);
  if (c.width == 0) {
    c.width = tileWidth;
    c.height = tileHeight;
  }
  // A picture is its tiles, cut at its edge: one larger than all of its tiles together is no picture, only a
  // canvas to be written black.
  if (std::uint64_t(c.columns) * tileWidth < c.width || std::uint64_t(c.rows) * tileHeight < c.height) return false;
  const std::uint64_t bandHeight = std::min(tileHeight, c.height);
  if (!CanvasSizeAllowed(c.width, c.height) || std::uint64_t(c.width) * bandHeight > kMaxBandPixels) return false;
  c.tileWidth = tileWidth;
  c.tileHeight = tileHeight;
  c.bandHeight = static_cast<std::uint32_t>(bandHeight);
  TSampleLayout planes;
  if (c.planesAllowed && JpegPlanesOf(d, f, planes)) c.layout = planes;
  std::size_t offsets[3] = {}, total = 0;
  for (int p = 0; p < c.layout.Planes(); ++p) {
    c.stride[p] = c.layout.RowBytes(p, c.width);
    offsets[p] = total;
    total += c.stride[p] * c.layout.Rows(p, c.bandHeight);
  }
  c.band = static_cast<std::uint8_t*>(std::malloc(total));
  if (!c.band) return false;
  for (int p = 0; p < c.layout.Planes(); ++p) c.plane[p] = c.band + offsets[p];
  ClearBand(c, c.bandHeight);
  return !c.begin || c.begin(c);
}

// Emits the band's rows that lie inside the picture and moves the band to the next grid row.
bool FlushBand(TTileCanvas& c) {
  const std::uint64_t top = std::uint64_t(c.bandRow) * c.tileHeight;
  if (top < c.height) {
    TRowBand rows;
    rows.count = static_cast<std::uint32_t>(std::min<std::uint64_t>(c.tileHeight, c.height - top));
    for (int p = 0; p < c.layout.Planes(); ++p) {
      rows.plane[p] = c.plane[p];
      rows.stride[p] = c.stride[p];
    }
    if (!c.emit(rows)) return false;
    ClearBand(c, rows.count);
  }
  ++c.bandRow;
  return true;
}

void DrawFrame(Decoder& d, const AVFrame* f) {
  TTileCanvas& c = *d.canvas;
  if (c.failed || f->width <= 0 || f->height <= 0 || f->pts == AV_NOPTS_VALUE || f->pts < 0) return;
  const auto index = static_cast<std::uint64_t>(f->pts);
  if (index >= std::uint64_t(c.columns) * c.rows) return;
  if (!c.band && !StartBand(d, c, f)) {
    c.failed = true;
    return;
  }
  // All tiles of a grid have one size: a tile of another is left out rather than drawn out of place.
  if (std::uint32_t(f->width) != c.tileWidth || std::uint32_t(f->height) != c.tileHeight) return;
  const std::uint64_t column = index % c.columns;
  const std::uint64_t row = index / c.columns;
  // Tiles come out in the order they went in, so once a tile of a later row arrives the band is done.
  if (row < c.bandRow) return;
  while (c.bandRow < row) {
    if (!FlushBand(c)) {
      c.failed = true;
      return;
    }
  }
  // A tile's place is its cell times the tile size; what falls outside the picture is cut off.
  const std::uint64_t x = column * c.tileWidth;
  const std::uint64_t y = row * c.tileHeight;
  if (x >= c.width || y >= c.height) return;
  const int w = static_cast<int>(std::min<std::uint64_t>(f->width, c.width - x));
  const int h = static_cast<int>(std::min<std::uint64_t>(f->height, c.height - y));
  if (c.layout.planar) {
    TSampleLayout planes;
    if (!JpegPlanesOf(d, f, planes) || planes != c.layout) {
      c.mixed = c.failed = true;
      return;
    }
    CopyPlanes(d, f, w, h, c, x);
    ++c.drawn;
  } else if (ConvertFrame(d, f, w, h, c.layout.channels, c.plane[0] + c.layout.Column(0, x), c.stride[0])) {
    ++c.drawn;
  }
}

// Sends a packet (none: drain) and draws every frame that comes out.
int DecodeAndDrawFrames(Decoder& d, AVPacket* packet) {
  int ret = avcodec_send_packet(d.context, packet);
  while (ret == AVERROR(EAGAIN)) {
    // The decoder is full: take frames out, then offer the packet again.
    int r = 0;
    while ((r = avcodec_receive_frame(d.context, d.frame)) >= 0) {
      DrawFrame(d, d.frame);
      av_frame_unref(d.frame);
    }
    if (r != AVERROR(EAGAIN)) return r;
    ret = avcodec_send_packet(d.context, packet);
  }
  // A packet the decoder refuses is one hole; the frames already inside still come out.
  for (;;) {
    const int r = avcodec_receive_frame(d.context, d.frame);
    if (r < 0) return ret < 0 ? ret : r;
    DrawFrame(d, d.frame);
    av_frame_unref(d.frame);
  }
}

bool FeedTile(Decoder& d, const heif::Reader& reader, heif::ItemId id, std::int64_t index) {
  std::vector<std::uint8_t> data;
  const heif::ErrorCode e = reader.GetItemDataWithDecoderParameters(id, data, kMaxItemBytes);
  if (e != heif::OK || data.empty()) {
    av_log(nullptr, AV_LOG_ERROR, "getItemDataWithDecoderParameters Error: %d;\n", static_cast<int>(e));
    return false;
  }
  if (av_new_packet(d.packet, static_cast<int>(data.size())) < 0) return false;
  std::memcpy(d.packet->data, data.data(), data.size());
  d.packet->pts = index;
  d.packet->dts = index;
  d.packet->flags |= AV_PKT_FLAG_KEY;
  DecodeAndDrawFrames(d, d.packet);
  av_packet_unref(d.packet);
  return true;
}

// The first Exif item that describes the primary item, with data; without one, the first that describes
// the picture drawn (a tone map's base image may carry it).
void ReadExif(const heif::Reader& reader, heif::ItemId picture) {
  heif::FileInformation info;
  if (reader.GetFileInformation(info) != heif::OK) return;
  std::vector<heif::ItemId> described;
  heif::ItemId primary = 0;
  if (reader.GetPrimaryItem(primary) == heif::OK) described.push_back(primary);
  if (picture != primary) described.push_back(picture);
  std::unordered_map<heif::ItemId, std::uint64_t> sizes;
  for (const auto& item : info.items) sizes.emplace(item.id, item.size);
  for (heif::ItemId target : described) {
    std::vector<heif::ItemId> describing;
    if (reader.GetReferencedToItemListByType(target, heif::FourCC("cdsc"), describing) != heif::OK) continue;
    for (heif::ItemId id : describing) {
      std::uint32_t type = 0;
      if (reader.GetItemType(id, type) != heif::OK || type != heif::FourCC("Exif")) continue;
      const auto it = sizes.find(id);
      if (it == sizes.end() || it->second == 0) continue;
      std::vector<std::uint8_t> data;
      if (reader.GetItemData(id, data, kMaxExifBytes) == heif::OK) ExifData = std::move(data);
      return;
    }
  }
}

// The colour profile of the picture drawn; a grid or an overlay without one of its own takes its first
// input's, as its colour description does.
void ReadColourProfile(const heif::Reader& reader, heif::ItemId picture) {
  if (reader.GetColourProfile(picture, IccProfile) == heif::OK) return;
  std::vector<heif::ItemId> inputs;
  if (reader.GetReferencedFromItemListByType(picture, heif::FourCC("dimg"), inputs) != heif::OK || inputs.empty()) {
    return;
  }
  if (reader.GetColourProfile(inputs.front(), IccProfile) != heif::OK) IccProfile.clear();
}

// A grid or a coded image as the request's picture, straight into the output. A JPEG takes the planes of
// its tiles when they are in JPEG's colours; tiles that turn out to be of mixed layouts have it drawn
// again, in RGB.
bool DrawTiledPicture(const heif::Reader& reader, const heif::TPicture& picture, bool sizeFromItem,
                      bool planesAllowed) {
  for (const bool planes : {planesAllowed, false}) {
    TTileCanvas c;
    c.layout.channels = CanvasChannels;
    c.planesAllowed = planes;
    std::vector<heif::ItemId> tiles;
    if (!LayOutPicture(reader, picture, sizeFromItem, c, tiles)) return false;
    GridColumns = c.columns;
    GridRows = c.rows;
    c.begin = [](const TTileCanvas& canvas) {
      CanvasWidth = canvas.width;
      CanvasHeight = canvas.height;
      CanvasLayout = canvas.layout;
      return BeginOutput();
    };
    c.emit = WriteOutputRows;
    TilesDrawn = DrawTiles(reader, c, tiles, picture.item);
    if (!c.mixed) return TilesDrawn > 0 && FinishTiles(c);
    AbortOutput();
  }
  return false;
}

bool DrawPicture(const heif::Reader& reader, const heif::TPicture& picture, bool sizeFromItem) {
  // A picture with an alpha plane goes through RGB even into a JPEG: under its transparent pixels the colour
  // planes often hold colours that no RGB pixel can show, and every viewer of the original clips them in RGB.
  const bool planes = CanvasChannels == 3 && !heif::HasAlphaPlane(reader, picture.item);
  switch (picture.kind) {
    case heif::TPictureKind::pkGrid:
    case heif::TPictureKind::pkCoded: return DrawTiledPicture(reader, picture, sizeFromItem, planes);
    case heif::TPictureKind::pkOverlay: return DrawOverlay(reader, picture.item, planes);
    case heif::TPictureKind::pkNone: break;
  }
  return false;
}

}  // namespace

bool LayOutPicture(const heif::Reader& reader, const heif::TPicture& picture, bool sizeFromItem, TTileCanvas& canvas,
                   std::vector<heif::ItemId>& tiles) {
  if (picture.kind == heif::TPictureKind::pkGrid) {
    heif::GridImageItem grid;
    if (reader.GetGridItem(picture.item, grid) != heif::OK) return false;
    canvas.width = grid.outputWidth;
    canvas.height = grid.outputHeight;
    canvas.columns = grid.columns;
    canvas.rows = grid.rows;
    tiles = std::move(grid.tiles);
  } else if (picture.kind == heif::TPictureKind::pkCoded) {
    canvas.columns = canvas.rows = 1;
    tiles = {picture.item};
    if (!sizeFromItem) return true;
    if (reader.GetWidth(picture.item, canvas.width) != heif::OK ||
        reader.GetHeight(picture.item, canvas.height) != heif::OK) {
      return false;
    }
  } else {
    return false;
  }
  return CanvasSizeAllowed(canvas.width, canvas.height) && !tiles.empty();
}

std::uint32_t DrawTiles(const heif::Reader& reader, TTileCanvas& canvas, const std::vector<heif::ItemId>& tiles,
                        heif::ItemId colourItem) {
  const std::size_t cells = std::min<std::uint64_t>(std::uint64_t(canvas.columns) * canvas.rows, tiles.size());
  Decoder d;
  d.canvas = &canvas;
  if (cells == 0 || !OpenDecoder(d, cells)) return 0;
  d.haveColour = reader.GetColourInformation(colourItem, d.colour) == heif::OK ||
                 reader.GetColourInformation(tiles.front(), d.colour) == heif::OK;
  for (std::size_t i = 0; i < cells && !canvas.failed; ++i) FeedTile(d, reader, tiles[i], static_cast<std::int64_t>(i));
  DecodeAndDrawFrames(d, nullptr);
  return canvas.drawn;
}

bool FinishTiles(TTileCanvas& c) {
  if (!c.band || c.failed || c.tileHeight == 0) return false;
  while (std::uint64_t(c.bandRow) * c.tileHeight < c.height) {
    if (!FlushBand(c)) return false;
  }
  return true;
}

bool DecodeGridImage() {
  heif::Reader reader;
  if (reader.Initialize(std::move(SourceFile)) != heif::OK) return false;
  const heif::TPicture picture = heif::ChoosePicture(reader);
  if (picture.kind == heif::TPictureKind::pkNone) return false;
  ReadExif(reader, picture.item);
  ReadColourProfile(reader, picture.item);
  return DrawPicture(reader, picture, true);
}

bool DecodeSingleImage() {
  heif::Reader reader;
  if (reader.Initialize(std::move(SourceFile)) != heif::OK) return false;
  // A lone coded image takes the size of its decoded picture.
  const heif::TPicture picture = heif::ChooseSingleImage(reader);
  if (picture.kind != heif::TPictureKind::pkNone) ReadColourProfile(reader, picture.item);
  return DrawPicture(reader, picture, false);
}

}  // namespace zentrix
