#pragma once
// Shared by the decoding (heif_decode.cpp) and the overlay composition (overlay_compose.cpp).
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "converter/converter_state.h"
#include "converter/heif_picture.h"
#include "converter/heif_reader.h"

namespace zentrix {

// A grid of equal tiles (a coded image is a grid of one), composed one band of tile rows at a time: the
// band is as wide as the picture and as high as one tile, and holds the grid row bandRow. Begin runs once,
// when the first decoded tile has given the band its height and its layout (and, when width is 0, the
// picture its size); finished rows go to Emit, top to bottom, rows that no tile reached included (black,
// transparent).
//
// The band holds RGB (or RGBA) as layout.channels says. Where planes are allowed, a first tile in JPEG's
// colours makes it hold that tile's planes instead; a later tile that is not in the same layout then stops
// the drawing (mixed), and the picture is to be drawn again in RGB.
struct TTileCanvas {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t columns = 1;
  std::uint32_t rows = 1;
  TSampleLayout layout;
  bool planesAllowed = false;
  std::function<bool(const TTileCanvas&)> begin;
  std::function<bool(const TRowBand& rows)> emit;

  std::uint32_t tileWidth = 0;
  std::uint32_t tileHeight = 0;
  std::uint32_t bandRow = 0;
  std::uint32_t bandHeight = 0;
  std::uint8_t* band = nullptr;
  std::uint8_t* plane[3] = {};
  std::size_t stride[3] = {};
  std::uint32_t drawn = 0;
  bool failed = false;
  bool mixed = false;

  TTileCanvas() = default;
  TTileCanvas(const TTileCanvas&) = delete;
  TTileCanvas& operator=(const TTileCanvas&) = delete;
  ~TTileCanvas() { std::free(band); }
};

// Sets the canvas's size and layout for a grid or a coded image and lists its tiles. A coded image takes
// the size of its ispe property when sizeFromItem is set, else the size of its decoded picture. False for
// a grid that cannot be read, or a size that CanvasSizeAllowed refuses. Whether the tiles cover the size is
// known from the first decoded tile: the band does not begin when they do not.
bool LayOutPicture(const heif::Reader& reader, const heif::TPicture& picture, bool sizeFromItem, TTileCanvas& canvas,
                   std::vector<heif::ItemId>& tiles);
// Decodes the tiles (as many as the grid has cells) into the canvas; the colour description of
// colourItem (else of the first tile) fills in what the bitstream leaves unspecified. The number of
// tiles drawn.
std::uint32_t DrawTiles(const heif::Reader& reader, TTileCanvas& canvas, const std::vector<heif::ItemId>& tiles,
                        heif::ItemId colourItem);
// Emits the rows after the last tile drawn. False when the canvas never began or writing failed.
bool FinishTiles(TTileCanvas& canvas);

// Composes an overlay item into the output, in planes where they are allowed and the inputs have them. True
// when at least one of its inputs was drawn and the whole canvas was written.
bool DrawOverlay(const heif::Reader& reader, heif::ItemId overlay, bool planesAllowed);

}  // namespace zentrix
