#include "platform/vcl/path_ellipsis.h"

#include <vector>

namespace vcl {

namespace {

// Byte offsets where the text's characters start, and its size at the end.
std::vector<size_t> CharStarts(const std::string& text) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  starts.push_back(text.size());
  return starts;
}

// The largest n in [0, most] for which fits(n) holds, fits being true at 0 and falling once as n grows;
// -1 when it does not hold at 0.
template <class Fits>
int LargestFitting(int most, const Fits& fits) {
  if (!fits(0)) return -1;
  int low = 0, high = most;
  while (low < high) {
    const int mid = low + (high - low + 1) / 2;
    if (fits(mid))
      low = mid;
    else
      high = mid - 1;
  }
  return low;
}

}  // namespace

std::string FitMiddle(const std::string& text, int width, const TTextMeasure& measure) {
  if (measure(text) <= width) return text;
  const std::vector<size_t> starts = CharStarts(text);
  const int chars = static_cast<int>(starts.size()) - 1;
  auto shown = [&](int kept) {
    const int head = (kept + 1) / 2, tail = kept / 2;
    return text.substr(0, starts[head]) + kEllipsis + text.substr(starts[chars - tail]);
  };
  const int kept = LargestFitting(chars - 1, [&](int n) { return measure(shown(n)) <= width; });
  return kept < 0 ? std::string() : shown(kept);
}

std::string FitPath(const std::string& text, int width, const TTextMeasure& measure) {
  if (measure(text) <= width) return text;
  // The last name begins after the last "/" that is not the one ending the text.
  const size_t end = text.size() > 1 && text.back() == '/' ? text.size() - 1 : text.size();
  const size_t slash = end == 0 ? std::string::npos : text.rfind('/', end - 1);
  if (slash == std::string::npos || slash == 0) return FitMiddle(text, width, measure);
  const std::string head = text.substr(0, slash);
  const std::string last = text.substr(slash);  // "/" + the last name (+ "/")
  const std::vector<size_t> starts = CharStarts(head);
  const int chars = static_cast<int>(starts.size()) - 1;
  auto shown = [&](int kept) { return head.substr(0, starts[kept]) + kEllipsis + last; };
  const int kept = LargestFitting(chars - 1, [&](int n) { return measure(shown(n)) <= width; });
  if (kept >= 0) return shown(kept);
  // Not even the last name fits beside "…/": it keeps what it can of its start and end.
  const std::string lead = std::string(kEllipsis) + "/";
  if (measure(lead + kEllipsis) > width) return FitMiddle(text, width, measure);
  return lead + FitMiddle(text.substr(slash + 1), width, [&](const std::string& s) { return measure(lead + s); });
}

}  // namespace vcl
