#pragma once
// The status line's texts. Toolkit-free.
#include <cstdint>
#include <string>

namespace lumora {

// Texts up to 63 UTF-16 units stay as they are; longer ones keep their first 63 units followed by "...".
// A cut never splits a surrogate pair: the pair's first half goes too, leaving 62 units.
std::string CutStatusText(const std::string& text);

// The status at the end of a copy. "Copy Finished" when every item arrived. A copy the user stopped always
// says how far it came: "Copy Terminated: " + copied + " copied, " + failed + " failed". With failures the
// counts follow "Copy Finished" as well, and the first failure's reason after them ("; " + reason), so that
// the user learns why without opening the error log.
std::string CopyStatusText(bool terminated, int64_t copied, int64_t failed, const std::string& firstReason);

}  // namespace lumora
