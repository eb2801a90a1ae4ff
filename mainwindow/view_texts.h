#pragma once
// Texts and small rules of the photo views that need no toolkit: the status lines that count what a view
// shows, and the share of the progress bar a load's last section takes.
#include <cstdint>
#include <string>

namespace lumora {

// Counting status lines: none gives noneText, one gives "1" + one, more give the count + many.
std::string CountText(int64_t count, const std::string& noneText, const std::string& one, const std::string& many);

// The share of the bar the last section of a load takes after the sections that used `used` percent, so
// that a finished load fills the bar whatever the earlier sections took; at least 1.
int RemainingShare(int used);

}  // namespace lumora
