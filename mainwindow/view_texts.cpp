/*
 * Builds counting status lines, and the last load section's share: 100 minus used, never below 1.
 */
#include "mainwindow/view_texts.h"

#include <algorithm>

namespace lumora {

std::string CountText(int64_t count, const std::string& noneText, const std::string& one, const std::string& many) {
  if (count <= 0) return noneText;
  return std::to_string(count) + (count == 1 ? one : many);
}

int RemainingShare(int used) { return std::max(1, 100 - std::max(0, used)); }

}  // namespace lumora
