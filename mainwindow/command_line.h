#pragma once
// The program's command line: only the first two arguments count, each judged by its first two characters
// (case-sensitive). "-p<left>+<top>" moves the shown window, "-h<handle>" names a parent window that hears
// when the program starts and closes, "-a" marks a run with administrator rights. Toolkit-free.
#include <cstdint>
#include <string>
#include <vector>

namespace lumora {

enum class TStartArgumentKind { None, Place, Parent, Admin };

struct TStartArgument {
  TStartArgumentKind Kind = TStartArgumentKind::None;
  int Left = 0, Top = 0;  // Place
  int64_t Handle = 0;     // Parent
  bool operator==(const TStartArgument&) const = default;
};

// One argument; malformed "-p" and "-h" values and every other argument give Kind None.
TStartArgument ParseStartArgument(const std::string& argument);
// Arguments 1 and 2 of argv (argument 0 is the program); a third is never read.
std::vector<TStartArgument> ParseStartArguments(const std::vector<std::string>& argv);

struct TWindowPlace {
  int Left = 0, Top = 0;
  bool operator==(const TWindowPlace&) const = default;
};

// Where "-p" puts a window of the given size on a monitor of the given size: at (left, top), centred
// horizontally when it would stick out on the right, vertically when its bottom would come within 30 pixels
// of the monitor's bottom edge.
TWindowPlace PlaceFromArgument(int left, int top, int width, int height, int monitorWidth, int monitorHeight);

// The lParam of the closing notice to a parent: Top in the high 16 bits, Left in the low 16 bits.
std::intptr_t PackWindowPosition(int left, int top);

}  // namespace lumora
