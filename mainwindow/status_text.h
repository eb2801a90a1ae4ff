#pragma once
// The status line's texts. Toolkit-free.
#include <cstdint>
#include <string>

namespace lumora {

// Texts up to 63 UTF-16 units stay as they are; longer ones keep their first 63 units followed by "...".
// A cut never splits a surrogate pair: the pair's first half goes too, leaving 62 units.
std::string CutStatusText(const std::string& text);

// The status at the end of a copy. "Copy Finished" when every item arrived whole; "Copy Failed" when items
// failed and none arrived. Otherwise, and always for a copy the user stopped (it says how far it came), the
// counts follow: ": " + copied + " copied", then ", " + previews + " as previews" when renditions stood in for
// originals, then ", " + failed + " failed" (for a stopped copy also when none failed), then
// ", " + notCopied + " not copied" for the items a stopped copy never came to (a copy that ended with items
// it neither copied nor failed says so too, stopped or not), and after them, when any failed, the first
// failure's reason ("; " + reason) where the whole line then fits the status line, so that the user learns why
// without opening the error log; where it does not, kWhereReasonsAre where that fits.
inline constexpr const char* kWhereReasonsAre = "; reasons in the error log";
std::string CopyStatusText(bool terminated, int64_t copied, int64_t previews, int64_t failed,
                           const std::string& firstReason, int64_t notCopied = 0);

}  // namespace lumora
