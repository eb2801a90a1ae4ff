/*
 * Lays out the step guide in one pass: the margins above, below and beside the picture are
 * reserved first, the picture is shrunk if needed into what remains, and every other box is then
 * placed from the picture's final box.
 */
#include "controls/step_guide_layout.h"

#include <algorithm>
#include <cstdint>

#include "platform/rtl/rounding.h"

namespace lumora {

namespace {
// Rounds half to even, e.g. 58 at 1.5 gives 87.
int Scaled(int v96, double f) { return static_cast<int>(rtl::RoundHalfEven(v96 * f)); }
}  // namespace

TStepGuidePlaces PlaceStepGuide(const TStepGuideParts& p) {
  const double f = p.Factor;
  TStepGuidePlaces out;
  const int top = p.Captions ? Scaled(58, f) : Scaled(12, f);
  const int below = Scaled(16, f) + p.PlayHeight + (p.DotHeight > 0 ? Scaled(10, f) + p.DotHeight : 0);
  const int beside = 2 * (Scaled(20, f) + p.ArrowWidth);
  int width = p.PictureWidth, height = p.PictureHeight;
  const int roomHeight = std::max(0, p.Height - top - below), roomWidth = std::max(0, p.Width - beside);
  if (width > 0 && height > 0 && (width > roomWidth || height > roomHeight)) {
    // The side that is short of room the most decides; the other follows, rounded down, so the smaller
    // picture never takes the pixel that would push the dots out.
    if (int64_t{height} * roomWidth >= int64_t{width} * roomHeight) {
      width = static_cast<int>(int64_t{width} * roomHeight / height);
      height = roomHeight;
    } else {
      height = static_cast<int>(int64_t{height} * roomWidth / width);
      width = roomWidth;
    }
  }
  const int left = std::max(0, (p.Width - width) / 2);
  out.Picture = {left, top, width, height};
  out.CaptionBottom = std::max(0, top - Scaled(26, f));
  const int arrowTop = std::max(0, top + (height - p.ArrowHeight) / 2);
  out.Backward = {std::max(0, left - Scaled(20, f) - p.ArrowWidth), arrowTop, p.ArrowWidth, p.ArrowHeight};
  out.Forward = {left + width + Scaled(20, f), arrowTop, p.ArrowWidth, p.ArrowHeight};
  const int playTop = top + height + Scaled(16, f);
  out.Play = {std::max(0, (p.Width - p.PlayWidth) / 2), playTop, p.PlayWidth, p.PlayHeight};
  out.DotTop = playTop + p.PlayHeight + Scaled(10, f);
  return out;
}

}  // namespace lumora
