#include "mainwindow/thumb_crop.h"

#include <algorithm>
#include <vector>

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

namespace {

// The source pixels an output pixel covers and their weights (summing to 256).
struct TTap {
  int first = 0;
  int count = 0;
  uint32_t w[16] = {};
};

std::vector<TTap> Taps(int s, int d) {
  std::vector<TTap> taps(static_cast<size_t>(d));
  for (int o = 0; o < d; ++o) {
    // Output pixel o covers the source span [o s / d, (o + 1) s / d), here in units of 1 / d pixel.
    const int64_t lo = int64_t{o} * s, hi = int64_t{o + 1} * s;
    TTap& t = taps[static_cast<size_t>(o)];
    t.first = static_cast<int>(lo / d);
    t.count = static_cast<int>((hi - 1) / d) - t.first + 1;
    uint32_t total = 0, largest = 0;
    for (int k = 0; k < t.count; ++k) {
      const int64_t a = std::max(lo, int64_t{t.first + k} * d), b = std::min(hi, int64_t{t.first + k + 1} * d);
      t.w[k] = static_cast<uint32_t>((b - a) * 256 / s);
      total += t.w[k];
      if (t.w[k] > t.w[largest]) largest = static_cast<uint32_t>(k);
    }
    t.w[largest] += 256 - total;  // the rounding goes to the largest share
  }
  return taps;
}

}  // namespace

bool ResampleSquare(const uint8_t* source, int64_t stride, int s, bool swapRedBlue, uint8_t* output,
                    int64_t outputStride, int d) {
  if (s <= 0 || d <= 0 || s > 15 * d) return false;
  // A view resamples thousands of squares of the same sizes: the taps and the work rows are kept per thread.
  thread_local int tapsS = 0, tapsD = 0;
  thread_local std::vector<TTap> taps;
  thread_local std::vector<uint16_t> rows;
  if (tapsS != s || tapsD != d) {
    taps = Taps(s, d);
    tapsS = s;
    tapsD = d;
  }
  const size_t width = static_cast<size_t>(s) * 3;
  // Rows first (long runs the compiler vectorises), in 8.8 fixed point: 255 x 256 fits 16 bits.
  rows.resize(static_cast<size_t>(d) * width);
  for (int o = 0; o < d; ++o) {
    const TTap& t = taps[static_cast<size_t>(o)];
    uint16_t* out = rows.data() + static_cast<size_t>(o) * width;
    const uint8_t* r0 = source + t.first * stride;
    if (t.count == 1) {
      for (size_t x = 0; x < width; ++x) out[x] = static_cast<uint16_t>(r0[x] * t.w[0]);
    } else if (t.count == 2) {
      const uint8_t* r1 = r0 + stride;
      for (size_t x = 0; x < width; ++x) out[x] = static_cast<uint16_t>(r0[x] * t.w[0] + r1[x] * t.w[1]);
    } else {
      for (size_t x = 0; x < width; ++x) {
        uint32_t sum = 0;
        for (int k = 0; k < t.count; ++k) sum += source[(t.first + k) * stride + static_cast<int64_t>(x)] * t.w[k];
        out[x] = static_cast<uint16_t>(sum);
      }
    }
  }
  // Then columns, to 8 bits with rounding.
  const int r = swapRedBlue ? 2 : 0, b = swapRedBlue ? 0 : 2;
  for (int y = 0; y < d; ++y) {
    const uint16_t* in = rows.data() + static_cast<size_t>(y) * width;
    uint8_t* out = output + y * outputStride;
    for (int o = 0; o < d; ++o) {
      const TTap& t = taps[static_cast<size_t>(o)];
      const uint16_t* p = in + 3 * t.first;
      uint32_t c0 = 0, c1 = 0, c2 = 0;
      for (int k = 0; k < t.count; ++k, p += 3) {
        c0 += p[0] * t.w[k];
        c1 += p[1] * t.w[k];
        c2 += p[2] * t.w[k];
      }
      out[3 * o + r] = static_cast<uint8_t>((c0 + 32768) >> 16);
      out[3 * o + 1] = static_cast<uint8_t>((c1 + 32768) >> 16);
      out[3 * o + b] = static_cast<uint8_t>((c2 + 32768) >> 16);
    }
  }
  return true;
}

}  // namespace lumora
