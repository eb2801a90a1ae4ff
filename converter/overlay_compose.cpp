// An overlay picture ("iovl"): its inputs are decoded whole, each into memory of its own, then the canvas
// is composed and written a band of rows at a time: the fill colour, then every input in order over the
// ones before, each at its offset and cut at the canvas edge.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "converter/converter_state.h"
#include "converter/heif_decode_internal.h"

namespace zentrix {

namespace {

constexpr std::uint32_t kOverlayBandRows = 64;
// Each input needs a decoder of its own; real overlays have a handful of inputs, and the ones after
// these are left out.
constexpr std::size_t kMaxOverlayInputs = 256;

struct FreeDeleter {
  void operator()(std::uint8_t* p) const { std::free(p); }
};

struct TInputImage {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t rowsFilled = 0;
  std::unique_ptr<std::uint8_t, FreeDeleter> pixels;
};

// Decodes one input into memory; false when nothing of it could be drawn. `budget` is what the inputs
// may still take, in pixels.
bool DecodeInput(const heif::Reader& reader, const heif::TPicture& picture, TInputImage& image, std::uint64_t& budget) {
  TTileCanvas c;
  c.channels = CanvasChannels;
  std::vector<heif::ItemId> tiles;
  if (!LayOutPicture(reader, picture, false, c, tiles)) return false;
  c.begin = [&](const TTileCanvas& canvas) {
    const std::uint64_t pixels = std::uint64_t(canvas.width) * canvas.height;
    if (pixels > budget) return false;
    image.pixels.reset(static_cast<std::uint8_t*>(std::calloc(pixels, std::size_t(canvas.channels))));
    if (!image.pixels) return false;
    budget -= pixels;
    image.width = canvas.width;
    image.height = canvas.height;
    return true;
  };
  c.emit = [&](const std::uint8_t* rows, std::uint32_t count) {
    const std::size_t stride = std::size_t(image.width) * CanvasChannels;
    if (count > image.height - image.rowsFilled) return false;
    std::memcpy(image.pixels.get() + std::size_t(image.rowsFilled) * stride, rows, stride * count);
    image.rowsFilled += count;
    return true;
  };
  const std::uint32_t drawn = DrawTiles(reader, c, tiles, picture.item);
  if (drawn == 0 || !FinishTiles(c)) {
    image.pixels.reset();
    return false;
  }
  TilesDrawn += drawn;
  return true;
}

// The fill colour as a pixel of the output. 16-bit values keep their high byte; a JPEG, which has no
// alpha, shows the colour over black, as it shows what no input covers.
void FillPixel(const std::uint16_t fill[4], std::uint8_t* pixel) {
  const std::uint32_t alpha = fill[3] >> 8;
  for (int k = 0; k < 3; ++k) {
    const std::uint32_t value = fill[k] >> 8;
    pixel[k] = static_cast<std::uint8_t>(CanvasChannels == 4 ? value : (value * alpha + 127) / 255);
  }
  if (CanvasChannels == 4) pixel[3] = static_cast<std::uint8_t>(alpha);
}

}  // namespace

bool DrawOverlay(const heif::Reader& reader, heif::ItemId id) {
  heif::OverlayImageItem overlay;
  if (reader.GetOverlayItem(id, overlay) != heif::OK || !CanvasSizeAllowed(overlay.outputWidth, overlay.outputHeight)) {
    return false;
  }
  GridColumns = GridRows = 1;
  std::vector<TInputImage> images;
  std::uint64_t budget = kMaxOverlayInputPixels;
  if (overlay.inputs.size() > kMaxOverlayInputs) overlay.inputs.resize(kMaxOverlayInputs);
  for (const auto& input : overlay.inputs) {
    const heif::TPicture picture = heif::ResolvePicture(reader, input.id);
    // An input is a coded image or a grid; an overlay inside an overlay is left out like any input that
    // cannot be drawn.
    if (picture.kind != heif::TPictureKind::pkCoded && picture.kind != heif::TPictureKind::pkGrid) continue;
    TInputImage image;
    image.x = input.x;
    image.y = input.y;
    if (DecodeInput(reader, picture, image, budget)) images.push_back(std::move(image));
  }
  if (TilesDrawn == 0) return false;

  CanvasWidth = overlay.outputWidth;
  CanvasHeight = overlay.outputHeight;
  if (!BeginOutput()) return false;
  const std::size_t stride = std::size_t(CanvasWidth) * CanvasChannels;
  const std::uint32_t bandRows = std::min(kOverlayBandRows, CanvasHeight);
  std::unique_ptr<std::uint8_t, FreeDeleter> band(static_cast<std::uint8_t*>(std::malloc(stride * bandRows)));
  if (!band) return false;
  std::uint8_t fill[4] = {};
  FillPixel(overlay.fill, fill);
  for (std::uint32_t top = 0; top < CanvasHeight; top += bandRows) {
    const std::uint32_t rows = std::min(bandRows, CanvasHeight - top);
    for (std::size_t i = 0; i < std::size_t(CanvasWidth) * rows; ++i) {
      std::memcpy(band.get() + i * CanvasChannels, fill, std::size_t(CanvasChannels));
    }
    for (const TInputImage& image : images) {
      // The part of the input inside both this band and the canvas.
      const std::int64_t y0 = std::max<std::int64_t>(top, image.y);
      const std::int64_t y1 = std::min<std::int64_t>(std::int64_t(top) + rows, image.y + image.height);
      const std::int64_t x0 = std::max<std::int64_t>(0, image.x);
      const std::int64_t x1 = std::min<std::int64_t>(CanvasWidth, image.x + image.width);
      if (y0 >= y1 || x0 >= x1) continue;
      const std::size_t imageStride = std::size_t(image.width) * CanvasChannels;
      const std::size_t bytes = std::size_t(x1 - x0) * CanvasChannels;
      for (std::int64_t y = y0; y < y1; ++y) {
        std::memcpy(
            band.get() + std::size_t(y - top) * stride + std::size_t(x0) * CanvasChannels,
            image.pixels.get() + std::size_t(y - image.y) * imageStride + std::size_t(x0 - image.x) * CanvasChannels,
            bytes);
      }
    }
    if (!WriteOutputRows(band.get(), rows)) return false;
  }
  return true;
}

}  // namespace zentrix
