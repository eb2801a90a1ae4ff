/*
 * Pure arithmetic for the sizes of dialogs the toolkit draws. 96-DPI lengths are scaled by dpi/96,
 * and font points by dpi/72, then rounded half to even. A dpi of 0 or less counts as 96. A
 * work-area or dialog width of 0 or less sets no cap.
 */
#include "platform/vcl/dialog_geometry.h"

#include <algorithm>

#include "platform/rtl/rounding.h"

namespace vcl {

TDialogSize ScaledDialogSize(int width96, int height96, int dpi, int workWidth, int workHeight) {
  const double f = dpi > 0 ? dpi / 96.0 : 1.0;
  TDialogSize size{static_cast<int>(rtl::RoundHalfEven(width96 * f)),
                   static_cast<int>(rtl::RoundHalfEven(height96 * f))};
  if (workWidth > 0) size.Width = std::min(size.Width, workWidth);
  if (workHeight > 0) size.Height = std::min(size.Height, workHeight);
  return size;
}

int FontPixelsAtDpi(double points, int dpi) {
  return std::max(1, static_cast<int>(rtl::RoundHalfEven(points * (dpi > 0 ? dpi : 96) / 72.0)));
}

namespace {
int Scaled(int v96, int dpi) { return static_cast<int>(rtl::RoundHalfEven(v96 * (dpi > 0 ? dpi : 96) / 96.0)); }
}  // namespace

// A list's frame on both sides and its vertical scroll bar, at 96 DPI.
constexpr int kListFrameRoom96 = 24;

int FolderSideListWidth(int widestEntry, int dpi, int dialogWidth) {
  const int width = std::max(0, widestEntry) + Scaled(kListFrameRoom96, dpi);
  return dialogWidth > 0 ? std::min(width, dialogWidth / 2) : width;
}

std::vector<int> FolderListColumns(int listWidth, const std::vector<int>& asked, int minNameWidth) {
  std::vector<int> widths = asked;
  if (widths.empty()) return widths;
  int others = 0;
  for (size_t i = 1; i < widths.size(); ++i) others += std::max(0, widths[i]);
  // Example: a list of 900 with asks {520,110,90,200} leaves 400 for the others, so the name
  // column gets 500. A list of 500 would leave the name column 100, which is raised to
  // minNameWidth.
  widths[0] = std::max(minNameWidth, listWidth - others);
  return widths;
}

int MessageBoxWidthForTitle(int titleWidth, int dpi, int workWidth) {
  const int width = std::max(0, titleWidth) + Scaled(kTitleBarRoom96, dpi);
  return workWidth > 0 ? std::min(width, workWidth) : width;
}

}  // namespace vcl
