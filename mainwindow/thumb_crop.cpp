#include "mainwindow/thumb_crop.h"

#include <algorithm>

namespace lumora {

TCropRect ThumbContentRect(int n, int32_t oriWidth, int32_t oriHeight) {
  const TCropRect whole{0, 0, n, n};
  if (n <= 0 || oriWidth <= 0 || oriHeight <= 0 || oriWidth == oriHeight) return whole;
  const int64_t w = oriWidth, h = oriHeight;
  if (w < h) {
    const int m = static_cast<int>(((h - w) * n / h) / 2 + 1);
    return m * 2 >= n ? whole : TCropRect{m, 0, n - 2 * m, n};
  }
  const int b = static_cast<int>(((w - h) * n / w) / 2 + 1);
  return b * 2 >= n ? whole : TCropRect{0, b, n, n - 2 * b};
}

TCropRect CentredSquare(const TCropRect& rect) {
  const int side = std::max(0, std::min(rect.width, rect.height));
  return {rect.left + (rect.width - side) / 2, rect.top + (rect.height - side) / 2, side, side};
}

}  // namespace lumora
