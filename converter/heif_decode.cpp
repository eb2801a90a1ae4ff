// Decoding of a HEIF picture into Canvas: the HEVC-coded image items go through libavcodec, and each
// decoded picture goes straight into its place on the canvas through libswscale.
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
#include "converter/heif_reader.h"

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
std::uint8_t* Canvas = nullptr;
int CanvasChannels = 0;
std::uint32_t CanvasWidth = 0;
std::uint32_t CanvasHeight = 0;
std::uint32_t GridColumns = 0;
std::uint32_t GridRows = 0;
std::uint32_t TileWidth = 0;
std::uint32_t BandHeight = 0;
std::uint32_t BandRow = 0;
std::uint32_t TilesDrawn = 0;
std::vector<std::uint8_t> ExifData;

bool CanvasSizeAllowed(std::uint64_t width, std::uint64_t height) {
  return width > 0 && height > 0 && width <= kMaxCanvasSide && height <= kMaxCanvasSide &&
         width * height <= kMaxCanvasPixels;
}

void ResetRequestState() {
  AbortOutput();
  std::free(Canvas);
  Canvas = nullptr;
  RequestCode = 0;
  CanvasChannels = 0;
  CanvasWidth = CanvasHeight = GridColumns = GridRows = TileWidth = BandHeight = BandRow = TilesDrawn = 0;
  ExifData.clear();
  ExifData.shrink_to_fit();
  SourcePath.clear();
  TargetPath.clear();
}

namespace {

// The band for tiles of this size, and the output file. False when either cannot be had.
bool StartCanvas(std::uint32_t tileWidth, std::uint32_t tileHeight) {
  const std::uint32_t bandHeight = std::min(tileHeight, CanvasHeight);
  if (!CanvasSizeAllowed(CanvasWidth, CanvasHeight) || !CanvasSizeAllowed(CanvasWidth, bandHeight)) return false;
  TileWidth = tileWidth;
  BandHeight = tileHeight;
  // calloc: a band is zero (black, transparent) until tiles are drawn into it.
  Canvas = static_cast<std::uint8_t*>(std::calloc(std::size_t(CanvasWidth) * bandHeight, CanvasChannels));
  if (!Canvas || !BeginOutput()) {
    std::free(Canvas);
    Canvas = nullptr;
    return false;
  }
  return true;
}

// Writes the band's rows that lie inside the picture and moves the band to the next grid row.
bool FlushBand() {
  const std::uint64_t top = std::uint64_t(BandRow) * BandHeight;
  if (top < CanvasHeight) {
    const auto rows = static_cast<std::uint32_t>(std::min<std::uint64_t>(BandHeight, CanvasHeight - top));
    if (!WriteOutputRows(Canvas, rows)) return false;
    std::memset(Canvas, 0, std::size_t(CanvasWidth) * rows * CanvasChannels);
  }
  ++BandRow;
  return true;
}

}  // namespace

bool FinishCanvas() {
  if (!Canvas || BandHeight == 0) return false;
  while (std::uint64_t(BandRow) * BandHeight < CanvasHeight) {
    if (!FlushBand()) return false;
  }
  return true;
}

namespace {

// The FFmpeg objects of one request.
struct Decoder {
  AVCodecContext* context = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scaler = nullptr;
  std::vector<std::uint8_t> scratch;
  heif::ColourInformation colour;  // the item's nclx, for what the bitstream leaves unspecified
  bool haveColour = false;
  bool singleImage = false;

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

void DrawFrame(Decoder& d, const AVFrame* f) {
  if (f->width <= 0 || f->height <= 0 || f->pts == AV_NOPTS_VALUE || f->pts < 0) return;
  const auto index = static_cast<std::uint64_t>(f->pts);
  if (d.singleImage) {
    if (index != 0 || Canvas) return;
    CanvasWidth = static_cast<std::uint32_t>(f->width);
    CanvasHeight = static_cast<std::uint32_t>(f->height);
    GridColumns = GridRows = 1;
  }
  if (GridColumns == 0 || index >= std::uint64_t(GridColumns) * GridRows) return;
  if (!Canvas && !StartCanvas(static_cast<std::uint32_t>(f->width), static_cast<std::uint32_t>(f->height))) {
    return;
  }
  // All tiles of a grid have one size: a tile of another is left out rather than drawn out of place.
  if (std::uint32_t(f->width) != TileWidth || std::uint32_t(f->height) != BandHeight) return;
  const std::uint64_t column = index % GridColumns;
  const std::uint64_t row = index / GridColumns;
  // Tiles come out in the order they went in, so once a tile of a later row arrives the band is done.
  if (row < BandRow) return;
  while (BandRow < row) {
    if (!FlushBand()) return;
  }
  // A tile's place is its cell times the tile size; what falls outside the picture is cut off.
  const std::uint64_t x = column * TileWidth;
  const std::uint64_t y = row * BandHeight;
  if (x >= CanvasWidth || y >= CanvasHeight) return;
  const int w = static_cast<int>(std::min<std::uint64_t>(f->width, CanvasWidth - x));
  const int h = static_cast<int>(std::min<std::uint64_t>(f->height, CanvasHeight - y));

  const AVPixelFormat dstFormat = CanvasChannels == 4 ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
  // The full-range "J" formats are the plain ones with a range that ColourOf gives to the scaler.
  auto srcFormat = static_cast<AVPixelFormat>(f->format);
  if (srcFormat == AV_PIX_FMT_YUVJ420P) srcFormat = AV_PIX_FMT_YUV420P;
  if (srcFormat == AV_PIX_FMT_YUVJ422P) srcFormat = AV_PIX_FMT_YUV422P;
  if (srcFormat == AV_PIX_FMT_YUVJ444P) srcFormat = AV_PIX_FMT_YUV444P;
  // A 1:1 conversion of the visible part: the same planes read as a narrower, shorter picture.
  d.scaler = sws_getCachedContext(d.scaler, w, h, srcFormat, w, h, dstFormat,
                                  SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!d.scaler) return;
  int matrix = 0, fullRange = 0;
  ColourOf(d, f, matrix, fullRange);
  sws_setColorspaceDetails(d.scaler, sws_getCoefficients(matrix), fullRange, sws_getCoefficients(SWS_CS_DEFAULT),
                           1, 0, 1 << 16, 1 << 16);
  // The scaler writes whole blocks of pixels and may pass the end of a row: it draws into a padded
  // scratch picture, whose visible part is then copied into place.
  const int scratchStride = FFALIGN(w * CanvasChannels, 64) + 64;
  const std::size_t scratchSize = std::size_t(scratchStride) * (h + 2);
  if (d.scratch.size() < scratchSize) d.scratch.resize(scratchSize);
  std::uint8_t* dst[4] = {d.scratch.data(), nullptr, nullptr, nullptr};
  const int dstStride[4] = {scratchStride, 0, 0, 0};
  if (sws_scale(d.scaler, f->data, f->linesize, 0, h, dst, dstStride) <= 0) return;
  const std::size_t stride = std::size_t(CanvasWidth) * CanvasChannels;
  const std::size_t rowBytes = std::size_t(w) * CanvasChannels;
  std::uint8_t* out = Canvas + std::size_t(x) * CanvasChannels;
  for (int r = 0; r < h; ++r) std::memcpy(out + std::size_t(r) * stride, d.scratch.data() + std::size_t(r) * scratchStride,
                                          rowBytes);
  ++TilesDrawn;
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

bool FeedTile(Decoder& d, heif::Reader& reader, heif::ItemId id, std::int64_t index) {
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

// The first Exif item that describes the primary item, with data.
void ReadExif(heif::Reader& reader, const heif::FileInformation& info) {
  heif::ItemId primary = 0;
  std::vector<heif::ItemId> describing;
  if (reader.GetPrimaryItem(primary) != heif::OK ||
      reader.GetReferencedToItemListByType(primary, heif::FourCC("cdsc"), describing) != heif::OK) {
    return;
  }
  std::unordered_map<heif::ItemId, std::uint64_t> sizes;
  for (const auto& item : info.items) sizes.emplace(item.id, item.size);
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

}  // namespace

void DecodeGridImage() {
  heif::Reader reader;
  if (reader.Initialize(SourcePath) != heif::OK) return;
  heif::FileInformation info;
  if (reader.GetFileInformation(info) != heif::OK ||
      (info.features & (heif::kFileHasSingleImage | heif::kFileHasImageCollection)) == 0) {
    return;
  }
  std::vector<heif::ItemId> masters, grids, tiles;
  if (reader.GetMasterImages(masters) != heif::OK || masters.empty()) return;

  // The primary item when it is a grid, else the first grid of the file.
  reader.GetItemListByType(heif::FourCC("grid"), grids);
  heif::ItemId primary = 0;
  const bool havePrimary = reader.GetPrimaryItem(primary) == heif::OK;
  if (havePrimary && std::find(grids.begin(), grids.end(), primary) != grids.end()) {
    grids.insert(grids.begin(), primary);
  }
  heif::GridImageItem grid;
  if (!grids.empty() && reader.GetGridItem(grids.front(), grid) == heif::OK) {
    CanvasWidth = grid.outputWidth;
    CanvasHeight = grid.outputHeight;
    GridColumns = grid.columns;
    GridRows = grid.rows;
    tiles = grid.tiles;
  } else {
    tiles = masters;
  }
  if (CanvasWidth == 0 || CanvasHeight == 0 || GridColumns == 0 || GridRows == 0) {
    // No usable grid: the first master image alone.
    const heif::ItemId first = masters.front();
    if (reader.GetWidth(first, CanvasWidth) != heif::OK || reader.GetHeight(first, CanvasHeight) != heif::OK ||
        CanvasWidth == 0 || CanvasHeight == 0) {
      return;
    }
    GridColumns = GridRows = 1;
  }
  ReadExif(reader, info);
  if ((info.metaFeatures & heif::kMetaHasMasterImages) == 0) return;

  const std::size_t cells = std::min<std::uint64_t>(std::uint64_t(GridColumns) * GridRows, tiles.size());
  Decoder d;
  if (tiles.empty() || !OpenDecoder(d, cells)) return;
  d.haveColour = (!grids.empty() && reader.GetColourInformation(grids.front(), d.colour) == heif::OK) ||
                 reader.GetColourInformation(tiles.front(), d.colour) == heif::OK;
  if (!CanvasSizeAllowed(CanvasWidth, CanvasHeight)) return;
  for (std::size_t i = 0; i < cells; ++i) FeedTile(d, reader, tiles[i], static_cast<std::int64_t>(i));
  DecodeAndDrawFrames(d, nullptr);
}

void DecodeSingleImage() {
  heif::Reader reader;
  if (reader.Initialize(SourcePath) != heif::OK) return;
  heif::FileInformation info;
  std::vector<heif::ItemId> masters;
  if (reader.GetFileInformation(info) != heif::OK || reader.GetMasterImages(masters) != heif::OK ||
      masters.size() != 1) {
    return;
  }
  Decoder d;
  d.singleImage = true;
  if (!OpenDecoder(d, 1)) return;
  d.haveColour = reader.GetColourInformation(masters.front(), d.colour) == heif::OK;
  FeedTile(d, reader, masters.front(), 0);
  DecodeAndDrawFrames(d, nullptr);
}

}  // namespace zentrix
