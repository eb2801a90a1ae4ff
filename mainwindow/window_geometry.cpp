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

TScreenArea RestoredPlace(int minWidth, int minHeight, const TScreenArea& workArea) {
  return {workArea.Left + (workArea.Width - minWidth) / 2, workArea.Top + (workArea.Height - minHeight) / 2, minWidth,
          minHeight};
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
