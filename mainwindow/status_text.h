#pragma once
// The status line's text rule. Toolkit-free.
#include <string>

namespace lumora {

// Texts up to 63 UTF-16 units stay as they are; longer ones keep their first 63 units followed by "...".
// A cut never splits a surrogate pair: the pair's first half goes too, leaving 62 units.
std::string CutStatusText(const std::string& text);

}  // namespace lumora
