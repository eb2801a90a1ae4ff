/*
 * Option bits are ORed into a TGridOptions mask and draw-state flags into a TGridDrawState.
 * TGridCoord and TGridRect name cells by column (X, Left/Right) and row (Y, Top/Bottom), and
 * PointInGridRect tests a cell against a rectangle. The SB_ and VK_ constants are the codes the
 * grid's scroll and key handlers take. InvalidGridOp throws EInvalidGridOperation carrying one of
 * the text constants.
 */
#pragma once
// The value types of the grid family: states, options, draw states, cell coordinates, the event signatures
// and the one exception class the grids raise, with its texts.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/rtl/object.h"
#include "platform/vcl/types.h"

namespace lumora {

enum TGridState { gsNormal, gsSelecting, gsRowSizing, gsColSizing, gsRowMoving, gsColMoving };

// Bit 0 to bit 17 of TGridOptions, in this order.
using TGridOptions = uint32_t;
enum TGridOption : TGridOptions {
  goFixedVertLine = 1u << 0,
  goFixedHorzLine = 1u << 1,
  goVertLine = 1u << 2,
  goHorzLine = 1u << 3,
  goRangeSelect = 1u << 4,
  goDrawFocusSelected = 1u << 5,
  goRowSizing = 1u << 6,
  goColSizing = 1u << 7,
  goRowMoving = 1u << 8,
  goColMoving = 1u << 9,
  goEditing = 1u << 10,
  goTabs = 1u << 11,
  goRowSelect = 1u << 12,
  goAlwaysShowEditor = 1u << 13,
  goThumbTracking = 1u << 14,
  goFixedColClick = 1u << 15,
  goFixedRowClick = 1u << 16,
  goFixedHotTrack = 1u << 17,
};
// Lines in fixed and normal cells plus range selection; editing, sizing, moving, tabs and row
// select are all off.
constexpr TGridOptions kDefaultGridOptions =
    goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect;

using TGridDrawState = uint32_t;
enum TGridDrawStateFlag : TGridDrawState {
  gdSelected = 1u << 0,
  gdFocused = 1u << 1,
  gdFixed = 1u << 2,
  gdRowSelected = 1u << 3,
  gdHotTrack = 1u << 4,
  gdPressed = 1u << 5,
};

// X is the column and Y the row, matching how TopLeft and BottomRight build coordinates from
// Left/Top and Right/Bottom.
struct TGridCoord {
  int32_t X = 0;
  int32_t Y = 0;
  bool operator==(const TGridCoord&) const = default;
};

struct TGridRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  TGridCoord TopLeft() const { return {Left, Top}; }
  TGridCoord BottomRight() const { return {Right, Bottom}; }
  bool operator==(const TGridRect&) const = default;
};

// All four bounds are inclusive: {Left 1, Top 1, Right 3, Bottom 2} holds cell (3, 2) but not (4,
// 2), and a rectangle with Left greater than Right holds no cell.
inline bool PointInGridRect(int col, int row, const TGridRect& r) {
  return col >= r.Left && col <= r.Right && row >= r.Top && row <= r.Bottom;
}

struct THotTrackCellInfo {
  // Starts at -1, -1, no cell.
  TGridCoord Coord{-1, -1};
  bool Pressed = false;
  vcl::TMouseButton Button = vcl::mbLeft;
};

enum TGridDrawingStyle { gdsClassic, gdsThemed, gdsGradient };
enum TGridScrollBars { ssNone, ssHorizontal, ssVertical, ssBoth };
enum TGridBorderStyle { bsNoBorder, bsSingleBorder };
enum TEditStyle { esSimple, esEllipsis, esPickList };

// Directions of the timed scroll while selecting outside the cells.
using TGridScrollDirection = uint32_t;
// These are separate bits, so a diagonal scroll combines them: sdLeft | sdUp is 5.
constexpr TGridScrollDirection sdLeft = 1, sdRight = 2, sdUp = 4, sdDown = 8;

// Scroll commands of the bars, keys, timer and gestures.
constexpr int SB_LINEUP = 0, SB_LINEDOWN = 1, SB_PAGEUP = 2, SB_PAGEDOWN = 3, SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5,
              SB_TOP = 6, SB_BOTTOM = 7, SB_ENDSCROLL = 8;
// TGridFrame::Bar maps SB_HORZ to the horizontal bar and any other value to the vertical one.
constexpr int SB_HORZ = 0, SB_VERT = 1, SB_BOTH = 3;

// Virtual key codes the grid handles.
constexpr uint16_t VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_ESCAPE = 0x1B, VK_PRIOR = 0x21, VK_NEXT = 0x22,
                   VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28,
                   VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_F2 = 0x71;

using TSelectCellEvent = std::function<void(rtl::TObject* Sender, int ACol, int ARow, bool& CanSelect)>;
using TDrawCellEvent =
    std::function<void(rtl::TObject* Sender, int ACol, int ARow, vcl::TRect Rect, TGridDrawState State)>;
using TFixedCellClickEvent = std::function<void(rtl::TObject* Sender, int ACol, int ARow)>;
using TGetEditEvent = std::function<void(rtl::TObject* Sender, int ACol, int ARow, std::string& Value)>;
using TSetEditEvent = std::function<void(rtl::TObject* Sender, int ACol, int ARow, const std::string& Value)>;
using TMovedEvent = std::function<void(rtl::TObject* Sender, int FromIndex, int ToIndex)>;
using TGridMouseWheelEvent =
    std::function<void(rtl::TObject* Sender, vcl::TShiftState Shift, int X, int Y, bool& Handled)>;

// Inherits the base constructors, so it is built directly from a message text.
class EInvalidGridOperation : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

// The grid's texts.
inline constexpr const char* SIndexOutOfRange = "Grid index out of range";
inline constexpr const char* STooManyDeleted = "Too many rows or columns deleted";
inline constexpr const char* SGridTooLarge = "Grid too large for operation";
inline constexpr const char* SFixedColTooBig = "Fixed column count must be less than column count";
inline constexpr const char* SFixedRowTooBig = "Fixed row count must be less than row count";
inline constexpr const char* SInvalidStringGridOp = "Cannot insert or delete rows from grid";

// Declared noreturn, so a caller needs no return or value after calling it.
[[noreturn]] inline void InvalidGridOp(const char* text) { throw EInvalidGridOperation(text); }

}  // namespace lumora
