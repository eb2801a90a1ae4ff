// An overlay picture ("iovl"): its inputs are decoded whole, each into memory of its own, then the canvas
// is composed and written a band of rows at a time: the fill colour, then every input in order over the
// ones before, each at its offset and cut at the canvas edge.
//
// A JPEG is composed in the planes of its inputs when they all have one layout in JPEG's colours and every
// edge of an input inside the canvas falls between chroma samples; otherwise the inputs are decoded again,
// in RGB.
#include <algorithm>
#include <cmath>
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
  TSampleLayout layout;
  std::unique_ptr<std::uint8_t, FreeDeleter> pixels;
  std::uint8_t* plane[3] = {};
  std::size_t stride[3] = {};
};

// Decodes one input into memory; false when nothing of it could be drawn. `budget` is what the inputs
// may still take, in pixels.
bool DecodeInput(const heif::Reader& reader, const heif::TPicture& picture, bool planes, TInputImage& image,
                 std::uint64_t& budget, bool& mixed) {
  TTileCanvas c;
  c.layout.channels = CanvasChannels;
  c.planesAllowed = planes;
  std::vector<heif::ItemId> tiles;
  if (!LayOutPicture(reader, picture, false, c, tiles)) return false;
  c.begin = [&](const TTileCanvas& canvas) {
    const std::uint64_t pixels = std::uint64_t(canvas.width) * canvas.height;
    if (pixels > budget) return false;
    std::size_t offsets[3] = {}, total = 0;
    for (int p = 0; p < canvas.layout.Planes(); ++p) {
      image.stride[p] = canvas.layout.RowBytes(p, canvas.width);
      offsets[p] = total;
      total += image.stride[p] * canvas.layout.Rows(p, canvas.height);
    }
    image.pixels.reset(static_cast<std::uint8_t*>(std::malloc(total)));
    if (!image.pixels) return false;
    for (int p = 0; p < canvas.layout.Planes(); ++p) image.plane[p] = image.pixels.get() + offsets[p];
    budget -= pixels;
    image.width = canvas.width;
    image.height = canvas.height;
    image.layout = canvas.layout;
    return true;
  };
  c.emit = [&](const TRowBand& rows) {
    if (rows.count > image.height - image.rowsFilled) return false;
    for (int p = 0; p < image.layout.Planes(); ++p) {
      const std::uint32_t first = image.layout.Rows(p, image.rowsFilled);
      for (std::uint32_t r = 0; r < image.layout.Rows(p, rows.count); ++r) {
        std::memcpy(image.plane[p] + (first + r) * image.stride[p], rows.plane[p] + r * rows.stride[p],
                    image.stride[p]);
      }
    }
    image.rowsFilled += rows.count;
    return true;
  };
  const std::uint32_t drawn = DrawTiles(reader, c, tiles, picture.item);
  mixed = mixed || c.mixed;
  if (drawn == 0 || !FinishTiles(c)) {
    image.pixels.reset();
    return false;
  }
  TilesDrawn += drawn;
  return true;
}

// Whether an edge of an input, at `edge` on a side of `size` pixels sampled every (1 << shift)th, falls
// between samples or outside the canvas.
bool OnSampleBoundary(std::int64_t edge, std::uint32_t size, int shift) {
  return edge <= 0 || edge >= std::int64_t(size) || edge % (std::int64_t(1) << shift) == 0;
}

// The inputs can be composed in their planes: one layout, and no chroma sample inside the canvas shared
// by an input and what lies beside it.
bool ComposableInPlanes(const std::vector<TInputImage>& images, std::uint32_t width, std::uint32_t height) {
  if (images.empty() || !images.front().layout.planar) return false;
  const TSampleLayout& layout = images.front().layout;
  for (const TInputImage& image : images) {
    if (image.layout != layout || !OnSampleBoundary(image.x, width, layout.chromaShiftX) ||
        !OnSampleBoundary(image.x + image.width, width, layout.chromaShiftX) ||
        !OnSampleBoundary(image.y, height, layout.chromaShiftY) ||
        !OnSampleBoundary(image.y + image.height, height, layout.chromaShiftY)) {
      return false;
    }
  }
  return true;
}

// The inputs that can be drawn, decoded. With planes allowed, none when they cannot be composed in planes.
std::vector<TInputImage> DecodeInputs(const heif::Reader& reader, const heif::OverlayImageItem& overlay, bool planes) {
  bool mixed = false;
  std::vector<TInputImage> images;
  std::uint64_t budget = kMaxOverlayInputPixels;
  TilesDrawn = 0;
  for (const auto& input : overlay.inputs) {
    const heif::TPicture picture = heif::ResolvePicture(reader, input.id);
    // An input is a coded image or a grid; an overlay inside an overlay is left out like any input that
    // cannot be drawn.
    if (picture.kind != heif::TPictureKind::pkCoded && picture.kind != heif::TPictureKind::pkGrid) continue;
    TInputImage image;
    image.x = input.x;
    image.y = input.y;
    if (DecodeInput(reader, picture, planes, image, budget, mixed)) images.push_back(std::move(image));
    if (mixed) break;
  }
  const bool anyPlanes =
      std::any_of(images.begin(), images.end(), [](const TInputImage& i) { return i.layout.planar; });
  if (mixed || (anyPlanes && !ComposableInPlanes(images, overlay.outputWidth, overlay.outputHeight))) {
    images.clear();
    TilesDrawn = 0;
  }
  return images;
}

// The fill colour as a pixel of the output. 16-bit values keep their high byte; a JPEG, which has no
// alpha, shows the colour over black, as it shows what no input covers. In planes, the pixel's Y, Cb and
// Cr (as libjpeg computes them).
void FillPixel(const std::uint16_t fill[4], const TSampleLayout& layout, std::uint8_t* pixel) {
  const std::uint32_t alpha = fill[3] >> 8;
  std::uint8_t rgb[3];
  for (int k = 0; k < 3; ++k) {
    const std::uint32_t value = fill[k] >> 8;
    rgb[k] = static_cast<std::uint8_t>(CanvasChannels == 4 ? value : (value * alpha + 127) / 255);
  }
  if (layout.planar) {
    const double r = rgb[0], g = rgb[1], b = rgb[2];
    const double ycbcr[3] = {0.299 * r + 0.587 * g + 0.114 * b, -0.168735892 * r - 0.331264108 * g + 0.5 * b + 128,
                             0.5 * r - 0.418687589 * g - 0.081312411 * b + 128};
    for (int k = 0; k < 3; ++k) pixel[k] = static_cast<std::uint8_t>(std::clamp(std::lround(ycbcr[k]), 0L, 255L));
    return;
  }
  std::memcpy(pixel, rgb, 3);
  if (CanvasChannels == 4) pixel[3] = static_cast<std::uint8_t>(alpha);
}

}  // namespace

bool DrawOverlay(const heif::Reader& reader, heif::ItemId id, bool planesAllowed) {
  heif::OverlayImageItem overlay;
  if (reader.GetOverlayItem(id, overlay) != heif::OK || !CanvasSizeAllowed(overlay.outputWidth, overlay.outputHeight)) {
    return false;
  }
  GridColumns = GridRows = 1;
  if (overlay.inputs.size() > kMaxOverlayInputs) overlay.inputs.resize(kMaxOverlayInputs);
  std::vector<TInputImage> images;
  if (planesAllowed) images = DecodeInputs(reader, overlay, true);
  if (images.empty()) images = DecodeInputs(reader, overlay, false);
  if (TilesDrawn == 0 || images.empty()) return false;

  CanvasWidth = overlay.outputWidth;
  CanvasHeight = overlay.outputHeight;
  CanvasLayout = images.front().layout;
  const TSampleLayout& layout = CanvasLayout;
  if (!BeginOutput()) return false;
  const std::uint32_t bandRows = std::min(kOverlayBandRows, CanvasHeight);
  TRowBand rows;
  std::size_t offsets[3] = {}, total = 0;
  for (int p = 0; p < layout.Planes(); ++p) {
    rows.stride[p] = layout.RowBytes(p, CanvasWidth);
    offsets[p] = total;
    total += rows.stride[p] * layout.Rows(p, bandRows);
  }
  std::unique_ptr<std::uint8_t, FreeDeleter> band(static_cast<std::uint8_t*>(std::malloc(total)));
  if (!band) return false;
  std::uint8_t* plane[3] = {};
  for (int p = 0; p < layout.Planes(); ++p) rows.plane[p] = plane[p] = band.get() + offsets[p];
  std::uint8_t fill[4] = {};
  FillPixel(overlay.fill, layout, fill);
  for (std::uint32_t top = 0; top < CanvasHeight; top += bandRows) {
    rows.count = std::min(bandRows, CanvasHeight - top);
    if (layout.planar) {
      for (int p = 0; p < 3; ++p) std::memset(plane[p], fill[p], rows.stride[p] * layout.Rows(p, rows.count));
    } else {
      for (std::size_t i = 0; i < std::size_t(CanvasWidth) * rows.count; ++i) {
        std::memcpy(plane[0] + i * layout.channels, fill, std::size_t(layout.channels));
      }
    }
    for (const TInputImage& image : images) {
      // The part of the input inside both this band and the canvas.
      const std::int64_t y0 = std::max<std::int64_t>(top, image.y);
      const std::int64_t y1 = std::min<std::int64_t>(std::int64_t(top) + rows.count, image.y + image.height);
      const std::int64_t x0 = std::max<std::int64_t>(0, image.x);
      const std::int64_t x1 = std::min<std::int64_t>(CanvasWidth, image.x + image.width);
      if (y0 >= y1 || x0 >= x1) continue;
      // In planes every one of these lies between chroma samples (ComposableInPlanes), or is the canvas's
      // last row or column.
      for (int p = 0; p < layout.Planes(); ++p) {
        const std::size_t dstColumn = layout.Column(p, std::uint64_t(x0));
        const std::size_t srcColumn = layout.Column(p, std::uint64_t(x0 - image.x));
        const std::size_t bytes = layout.RowBytes(p, std::uint64_t(x1)) - dstColumn;
        const std::uint32_t first = layout.Rows(p, std::uint32_t(y0)) - layout.Rows(p, top);
        const std::uint32_t last = layout.Rows(p, std::uint32_t(y1)) - layout.Rows(p, top);
        const std::uint32_t sourceFirst = layout.Rows(p, std::uint32_t(y0 - image.y));
        for (std::uint32_t r = first; r < last; ++r) {
          std::memcpy(plane[p] + std::size_t(r) * rows.stride[p] + dstColumn,
                      image.plane[p] + std::size_t(sourceFirst + r - first) * image.stride[p] + srcColumn, bytes);
        }
      }
    }
    if (!WriteOutputRows(rows)) return false;
  }
  return true;
}

}  // namespace zentrix
