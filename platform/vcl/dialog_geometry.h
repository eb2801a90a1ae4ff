#pragma once
// Sizes of the dialogs the toolkit draws for us (the folder picker): laid out for 96 DPI and scaled by the
// monitor's factor (dots per inch / 96), as every window of the program is. Toolkit-free.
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

}  // namespace vcl
