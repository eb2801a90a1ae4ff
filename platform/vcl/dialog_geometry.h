#pragma once
// Sizes of the dialogs the toolkit draws for us (the folder picker, message boxes): laid out for 96 DPI and
// scaled by the monitor's factor (dots per inch / 96), as every window of the program is. Toolkit-free.
#include <vector>

namespace vcl {

// The folder picker's size at 96 DPI: room for the "Look in" path, the folder list with its columns and the
// name line.
inline constexpr int kFolderDialogWidth96 = 624;
inline constexpr int kFolderDialogHeight96 = 412;

struct TDialogSize {
  int Width = 0;
  int Height = 0;
  bool operator==(const TDialogSize&) const = default;
};

// The 96-DPI size at dpi (halves to even), but no larger than the work area it opens on (a side of 0 or less
// is taken as unknown and sets no limit).
TDialogSize ScaledDialogSize(int width96, int height96, int dpi, int workWidth, int workHeight);

// The pixel size of a font of the given points at dpi (a point is 1/72 inch), halves to even, at least 1.
int FontPixelsAtDpi(double points, int dpi);

// What a window's title bar takes beside its title at 96 DPI: the window's icon, the minimise, maximise and
// close buttons and the margins between them.
inline constexpr int kTitleBarRoom96 = 160;

// The width a message box needs for its whole title to show in its title bar: the title's width (measured in
// the title bar's font at dpi) and the bar's room scaled to dpi, but no wider than the work area (a width of 0
// or less is taken as unknown and sets no limit).
int MessageBoxWidthForTitle(int titleWidth, int dpi, int workWidth);

// The side list of the folder picker (the places: the computer, the home folder) as wide as its widest entry
// (its icon and text as the list measures them) with room for the list's frame and a scroll bar at dpi, but at
// most half the dialog's width.
int FolderSideListWidth(int widestEntry, int dpi, int dialogWidth);

// Column widths of the folder picker's list, given the width each column asks for (its title, or its contents
// at the factor, whichever is wider): the columns after the first (size, kind, date) get what they ask for and
// the first (the name) the rest of the list's width, but no less than minNameWidth (the list then scrolls).
std::vector<int> FolderListColumns(int listWidth, const std::vector<int>& asked, int minNameWidth);
// The name column's least width at 96 DPI: a dozen characters of a name.
inline constexpr int kFolderNameColumnMin96 = 150;

}  // namespace vcl
