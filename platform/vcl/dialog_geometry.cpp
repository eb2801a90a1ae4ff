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

}  // namespace vcl
