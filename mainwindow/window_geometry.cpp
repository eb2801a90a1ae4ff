#include "mainwindow/window_geometry.h"

#include <algorithm>

#include "platform/rtl/rounding.h"

namespace lumora {

TWindowSize ApplySizeRule(double f, const TScreenArea& monitor, bool fitToMonitor, bool centre, int left, int top) {
  int w = static_cast<int>(rtl::RoundHalfEven(1024 * f));
  int h = static_cast<int>(rtl::RoundHalfEven(800 * f));
  TWindowSize result;
  result.MinWidth = static_cast<int>(rtl::RoundHalfEven(w * 0.8));
  result.MinHeight = static_cast<int>(rtl::RoundHalfEven(h * 0.8));
  if (fitToMonitor) {
    if (monitor.Width > 500 && monitor.Width < w) w = static_cast<int>(rtl::RoundHalfEven(monitor.Width * 0.95));
    if (monitor.Height > 500 && monitor.Height < h) h = static_cast<int>(rtl::RoundHalfEven(monitor.Height * 0.95));
  }
  // A minimum above the fitted size would push the window past the monitor's edge (200 % on 1080 lines).
  result.MinWidth = std::min(result.MinWidth, w);
  result.MinHeight = std::min(result.MinHeight, h);
  result.Bounds = {left, top, w, h};
  if (centre) {
    result.Bounds.Left = monitor.Left + (monitor.Width - w) / 2;
    result.Bounds.Top = monitor.Top + (monitor.Height - h) / 2;
  }
  return result;
}

TScreenArea RestoredPlace(const TScreenArea& before, int minWidth, int minHeight, const TScreenArea& workArea) {
  if (before.Width <= 0 || before.Height <= 0)
    return {workArea.Left + (workArea.Width - minWidth) / 2, workArea.Top + (workArea.Height - minHeight) / 2, minWidth,
            minHeight};
  // One side at a time: the size held between the minimum and the work area, then the origin moved so that
  // the window lies inside (or starts at the work area's origin when it is larger than that).
  auto side = [](int origin, int length, int minimum, int areaOrigin, int areaLength, int& outOrigin, int& outLength) {
    outLength = std::max(minimum, std::min(length, areaLength));
    outOrigin = std::max(areaOrigin, std::min(origin, areaOrigin + areaLength - outLength));
  };
  TScreenArea r;
  side(before.Left, before.Width, minWidth, workArea.Left, workArea.Width, r.Left, r.Width);
  side(before.Top, before.Height, minHeight, workArea.Top, workArea.Height, r.Top, r.Height);
  return r;
}

int KeepPartInPlace(int anchor, int partOffset, int height, int areaTop, int areaBottom) {
  const int top = std::min(anchor - partOffset, areaBottom - height);
  return std::max(areaTop, top);
}

TStatusArea PlaceStatusArea(int windowWidth, int lineWidth, int capWidth, int endWidth, int roomLeft, int roomRight) {
  const int room = std::max(0, roomRight - roomLeft);
  const int around = 4 * capWidth + 2 * endWidth;
  const int line = std::clamp(room - around, 0, lineWidth);
  const int whole = line + around;
  const int left = std::max(roomLeft, std::min((windowWidth - whole) / 2, roomRight - whole));
  TStatusArea area;
  area.RecessLeft = left + endWidth;
  area.RecessWidth = line + 4 * capWidth;
  area.LineLeft = area.RecessLeft + 2 * capWidth;
  area.LineWidth = line;
  return area;
}

}  // namespace lumora
