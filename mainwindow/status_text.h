#pragma once
// The status line's texts. Toolkit-free.
#include <cstdint>
#include <string>

namespace lumora {

// The status line shows this many UTF-16 units whole.
inline constexpr size_t kStatusLineUnits = 63;

// Texts up to 63 UTF-16 units stay as they are; longer ones keep their first 63 units followed by "...".
// A cut never splits a surrogate pair: the pair's first half goes too, leaving 62 units.
std::string CutStatusText(const std::string& text);

// Where the reasons of a copy's failures are, said right after the number of items that failed.
inline constexpr const char* kWhereReasonsAre = " (see log)";

// The status at the end of a copy, within the status line's 63 units. "Copy Finished" when every item
// arrived whole; "Copy Failed" when items failed and none arrived. Otherwise, and always for a copy the user
// stopped (it says how far it came), the counts follow: ": " + copied + " copied", then ", " + previews +
// " as previews" when renditions stood in for originals, then ", " + failed + " failed" (for a stopped copy
// also when none failed), then ", " + notCopied + " not copied" for the items a stopped copy never came to (a
// copy that ended with items it neither copied nor failed says so too, stopped or not). When any failed, the
// failed count is followed by kWhereReasonsAre, and the first failure's reason ("; " + reason) ends the line
// where the whole line then fits, so that the user learns why without opening the error log.
// Counts too long for the line are worded shorter, each form only where the one before does not fit: " previews"
// and " left" for the words; then the previews counted with the copied; then without the items not copied;
// then, when any failed, the failed alone. The pointer to the reasons is never left out.
std::string CopyStatusText(bool terminated, int64_t copied, int64_t previews, int64_t failed,
                           const std::string& firstReason, int64_t notCopied = 0);
// The same counts in their full words, however long, and without the reason: the line's hover.
std::string WholeCopyStatusText(bool terminated, int64_t copied, int64_t previews, int64_t failed,
                                int64_t notCopied = 0);
// A copy whose files could not be made durable at its end: "Copy Failed: " + reason + kWhereReasonsAre, the
// reason cut ("...") where the whole does not fit the status line.
std::string UnflushedCopyStatusText(const std::string& reason);

}  // namespace lumora
