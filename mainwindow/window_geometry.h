#pragma once
// The main window's size per monitor and its restore place, as pure arithmetic. Sizes are given at 96 DPI
// and scaled by the factor f; every rounding goes to the nearest integer, halves to even. Toolkit-free.
namespace lumora {

// A rectangle by origin and size, in the window system's desktop coordinates.
struct TScreenArea {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool operator==(const TScreenArea&) const = default;
};

struct TWindowSize {
  TScreenArea Bounds;
  int MinWidth = 0, MinHeight = 0;
  bool operator==(const TWindowSize&) const = default;
};

// The size rule: 1024 x 800 at 96 DPI, the minimum 80 % of that. With fitToMonitor a side longer than a
// monitor side of more than 500 pixels becomes 95 % of that side. The window keeps (left, top) unless
// centre, which centres it on the monitor (measured from the monitor's own origin, so a window on the
// second monitor stays there). The minimum never exceeds the fitted size, so the window always fits.
TWindowSize ApplySizeRule(double f, const TScreenArea& monitor, bool fitToMonitor, bool centre, int left, int top);

// Restoring from maximised: the place the window had before it was maximised (`before`), held to the work area
// it is restored on (a side longer than the work area's becomes as long as it, never shorter than the minimum,
// and the window is moved inside). Without a place before (a width or height of 0) the minimum size, centred
// in the work area.
TScreenArea RestoredPlace(const TScreenArea& before, int minWidth, int minHeight, const TScreenArea& workArea);

// Where an open panel stands after it was laid out anew: the part of it `partOffset` below its top stays at
// `anchor` (so what a person aims at does not move under the pointer), unless the panel would then leave the
// area from areaTop to areaBottom: it moves only as far as it must to stay inside, and at most to areaTop.
int KeepPartInPlace(int anchor, int partOffset, int height, int areaTop, int areaBottom);

// The status area of the top strip: the status line with an end cap on each side, on a recess that reaches
// two caps beyond the line on each side, with an end piece beyond each side of the recess.
struct TStatusArea {
  int RecessLeft = 0, RecessWidth = 0;  // the recess's middle, without its end pieces
  int LineLeft = 0, LineWidth = 0;      // the status line
  bool operator==(const TStatusArea&) const = default;
};

// The area centred in a window of the given width; where that would reach past the room between the logo
// and the window buttons (from roomLeft to roomRight), it moves toward the logo, and where even the room is
// too small, the status line gives up width.
TStatusArea PlaceStatusArea(int windowWidth, int lineWidth, int capWidth, int endWidth, int roomLeft, int roomRight);

}  // namespace lumora
