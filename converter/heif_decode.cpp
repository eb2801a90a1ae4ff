// Decoding of a HEIF picture into the output: the HEVC-coded image items go through libavcodec, and each
// decoded picture goes straight into its place in the band through libswscale.
//
// Each tile travels as one packet tagged with its index in the grid, and a decoded frame is placed by that
// tag, never by the order frames come out: a tile that cannot be read or decoded leaves a hole instead of
// moving the tiles after it.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unordered_map>

#include "converter/converter_state.h"
#include "converter/heif_decode_internal.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/common.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace zentrix {

std::string SourcePath;
std::string TargetPath;
std::uintptr_t RequestCode = 0;
int CanvasChannels = 0;
std::uint32_t CanvasWidth = 0;
std::uint32_t CanvasHeight = 0;
std::uint32_t GridColumns = 0;
std::uint32_t GridRows = 0;
std::uint32_t TilesDrawn = 0;
std::vector<std::uint8_t> ExifData;

bool CanvasSizeAllowed(std::uint64_t width, std::uint64_t height) {
  return width > 0 && height > 0 && width <= kMaxCanvasSide && height <= kMaxCanvasSide &&
         width * height <= kMaxPicturePixels;
}

void ResetRequestState() {
  AbortOutput();
  RequestCode = 0;
  CanvasChannels = 0;
  CanvasWidth = CanvasHeight = GridColumns = GridRows = TilesDrawn = 0;
  ExifData.clear();
  ExifData.shrink_to_fit();
  SourcePath.clear();
  TargetPath.clear();
}

namespace {

// The band for tiles of this size. False when the tiles do not cover the picture, when the band would be too
// large or cannot be had, or Begin refuses.
bool StartBand(TTileCanvas& c, std::uint32_t tileWidth, std::uint32_t tileHeight) {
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
  // calloc: a band is zero (black, transparent) until tiles are drawn into it.
  c.band = static_cast<std::uint8_t*>(std::calloc(std::size_t(c.width) * bandHeight, std::size_t(c.channels)));
  return c.band && (!c.begin || c.begin(c));
}

// Emits the band's rows that lie inside the picture and moves the band to the next grid row.
bool FlushBand(TTileCanvas& c) {
  const std::uint64_t top = std::uint64_t(c.bandRow) * c.tileHeight;
  if (top < c.height) {
    const auto rows = static_cast<std::uint32_t>(std::min<std::uint64_t>(c.tileHeight, c.height - top));
    if (!c.emit(c.band, rows)) return false;
    std::memset(c.band, 0, std::size_t(c.width) * rows * std::size_t(c.channels));
  }
  ++c.bandRow;
  return true;
}

// The FFmpeg objects of one picture.
struct Decoder {
  AVCodecContext* context = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scaler = nullptr;
  std::vector<std::uint8_t> scratch;
  heif::ColourInformation colour;  // the item's nclx, for what the bitstream leaves unspecified
  bool haveColour = false;
  TTileCanvas* canvas = nullptr;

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

// Converts the top left w x h pixels of the frame into dst (RGB or RGBA as the canvas has channels).
bool ConvertFrame(Decoder& d, const AVFrame* f, int w, int h, int channels, std::uint8_t* dst, std::size_t stride) {
  const AVPixelFormat dstFormat = channels == 4 ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
  // The full-range "J" formats are the plain ones with a range that ColourOf gives to the scaler.
  auto srcFormat = static_cast<AVPixelFormat>(f->format);
  if (srcFormat == AV_PIX_FMT_YUVJ420P) srcFormat = AV_PIX_FMT_YUV420P;
  if (srcFormat == AV_PIX_FMT_YUVJ422P) srcFormat = AV_PIX_FMT_YUV422P;
  if (srcFormat == AV_PIX_FMT_YUVJ444P) srcFormat = AV_PIX_FMT_YUV444P;
  // A 1:1 conversion of the visible part: the same planes read as a narrower, shorter picture.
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
  if (sws_scale(d.scaler, f->data, f->linesize, 0, h, planes, strides) <= 0) return false;
  const std::size_t rowBytes = std::size_t(w) * channels;
  for (int r = 0; r < h; ++r) {
    std::memcpy(dst + std::size_t(r) * stride, d.scratch.data() + std::size_t(r) * scratchStride, rowBytes);
  }
  return true;
}

void DrawFrame(Decoder& d, const AVFrame* f) {
  TTileCanvas& c = *d.canvas;
  if (c.failed || f->width <= 0 || f->height <= 0 || f->pts == AV_NOPTS_VALUE || f->pts < 0) return;
  const auto index = static_cast<std::uint64_t>(f->pts);
  if (index >= std::uint64_t(c.columns) * c.rows) return;
  if (!c.band && !StartBand(c, static_cast<std::uint32_t>(f->width), static_cast<std::uint32_t>(f->height))) {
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
  const std::size_t stride = std::size_t(c.width) * c.channels;
  if (ConvertFrame(d, f, w, h, c.channels, c.band + std::size_t(x) * c.channels, stride)) ++c.drawn;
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

// A grid or a coded image as the request's picture, straight into the output.
bool DrawTiledPicture(const heif::Reader& reader, const heif::TPicture& picture, bool sizeFromItem) {
  TTileCanvas c;
  c.channels = CanvasChannels;
  std::vector<heif::ItemId> tiles;
  if (!LayOutPicture(reader, picture, sizeFromItem, c, tiles)) return false;
  GridColumns = c.columns;
  GridRows = c.rows;
  c.begin = [](const TTileCanvas& canvas) {
    CanvasWidth = canvas.width;
    CanvasHeight = canvas.height;
    return BeginOutput();
  };
  c.emit = WriteOutputRows;
  TilesDrawn = DrawTiles(reader, c, tiles, picture.item);
  return TilesDrawn > 0 && FinishTiles(c);
}

bool DrawPicture(const heif::Reader& reader, const heif::TPicture& picture, bool sizeFromItem) {
  switch (picture.kind) {
    case heif::TPictureKind::pkGrid:
    case heif::TPictureKind::pkCoded: return DrawTiledPicture(reader, picture, sizeFromItem);
    case heif::TPictureKind::pkOverlay: return DrawOverlay(reader, picture.item);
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
  if (reader.Initialize(SourcePath) != heif::OK) return false;
  const heif::TPicture picture = heif::ChoosePicture(reader);
  if (picture.kind == heif::TPictureKind::pkNone) return false;
  ReadExif(reader, picture.item);
  return DrawPicture(reader, picture, true);
}

bool DecodeSingleImage() {
  heif::Reader reader;
  if (reader.Initialize(SourcePath) != heif::OK) return false;
  // A lone coded image takes the size of its decoded picture.
  return DrawPicture(reader, heif::ChooseSingleImage(reader), false);
}

}  // namespace zentrix
