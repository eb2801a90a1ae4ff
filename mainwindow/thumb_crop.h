#pragma once
// Where the picture of a thumbnail lies and which square of it a tile shows, without the toolkit.
//
// The fixed-record thumbnail files of a photo library keep a picture that is not square letterboxed in
// its square record: the readers draw only the rows (landscape) or columns (portrait) that hold the
// picture and leave the rest of the square as it was. A tile shows the largest centred square of the part
// that holds the picture, scaled to the tile, so no band of the record shows and nothing is stretched.
#include <cstdint>

namespace lumora {

struct TCropRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const TCropRect&) const = default;
};

// The part of an N x N record that the aspect-cropping readers draw for a picture oriWidth x oriHeight:
// columns m .. N - 1 - m of a portrait picture with m = ((oriHeight - oriWidth) x N div oriHeight) div 2 + 1,
// rows b .. N - 1 - b of a landscape one with b = ((oriWidth - oriHeight) x N div oriWidth) div 2 + 1, the
// whole record for a square picture or an unknown size (0 or below).
TCropRect ThumbContentRect(int n, int32_t oriWidth, int32_t oriHeight);

// The largest square centred in the rectangle (odd leftovers go to the right or bottom).
TCropRect CentredSquare(const TCropRect& rect);

// Resamples an s x s square of 24-bit pixels (rows `stride` bytes apart) to d x d by area averaging: each
// output pixel is the mean of the source area it covers, weighted by the overlap (8-bit weights). The
// channel order is kept, or reversed (blue-green-red in, red-green-blue out) with swapRedBlue; output rows
// are outputStride bytes apart. False (nothing written) when either side is 0 or below, or when s is more
// than 15 times d (callers scale such pictures down first).
bool ResampleSquare(const uint8_t* source, int64_t stride, int s, bool swapRedBlue, uint8_t* output,
                    int64_t outputStride, int d);

}  // namespace lumora
