#pragma once
// Plain value types of the VCL stand-in: rectangles with exclusive right and bottom edges, points, colours as
// BGR integers, mouse and shift states, alignment kinds and the event signatures the controls expose.
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "platform/rtl/object.h"
#include "platform/rtl/rounding.h"

namespace vcl {

using TObject = rtl::TObject;

struct TPoint {
  int X = 0;
  int Y = 0;
  bool operator==(const TPoint&) const = default;
};

struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;

  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  // Right and bottom edges are outside the rectangle.
  bool Contains(TPoint p) const { return p.X >= Left && p.X < Right && p.Y >= Top && p.Y < Bottom; }
  bool Intersects(const TRect& r) const { return Left < r.Right && r.Left < Right && Top < r.Bottom && r.Top < Bottom; }
  void Offset(int dx, int dy) {
    Left += dx;
    Right += dx;
    Top += dy;
    Bottom += dy;
  }
  void Inflate(int dx, int dy) {
    Left -= dx;
    Right += dx;
    Top -= dy;
    Bottom += dy;
  }
  bool operator==(const TRect&) const = default;
};

inline TRect Rect(int left, int top, int right, int bottom) { return {left, top, right, bottom}; }
inline TRect Bounds(int left, int top, int width, int height) { return {left, top, left + width, top + height}; }
inline TPoint Point(int x, int y) { return {x, y}; }

// Nearest integer, halves to the even neighbour.
inline int RoundHalfEven(double value) { return static_cast<int>(rtl::RoundHalfEven(value)); }

// a * b / c rounded to the nearest integer (halves away from zero); -1 when c is 0.
int MulDiv(int a, int b, int c);

enum TMouseButton { mbLeft, mbRight, mbMiddle };

// The mouse pointer's shape over a control, by the VCL's numbers: crDefault leaves it to the control's
// parent (the arrow, at the top).
using TCursor = int;
constexpr TCursor crDefault = 0, crArrow = -2, crHandPoint = -21;

using TShiftState = unsigned;
constexpr TShiftState ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TVerticalAlignment { taAlignTop, taAlignBottom, taVerticalCenter };
enum TTextLayout { tlTop, tlCenter, tlBottom };

// Calls an event handler through a copy of it: a handler that frees the object holding it (a control freed
// in its own OnClick, a timer freed in its OnTimer) keeps its own captures alive until it returns.
template <typename Event, typename... Args>
void CallEvent(const Event& event, Args&&... args) {
  if (!event) return;
  const Event handler = event;
  handler(std::forward<Args>(args)...);
}

using TNotifyEvent = std::function<void(TObject* sender)>;
using TMouseEvent = std::function<void(TObject* sender, TMouseButton button, TShiftState shift, int x, int y)>;
using TMouseMoveEvent = std::function<void(TObject* sender, TShiftState shift, int x, int y)>;
using TKeyEvent = std::function<void(TObject* sender, uint16_t& key, TShiftState shift)>;
using TKeyPressEvent = std::function<void(TObject* sender, char32_t& key)>;

}  // namespace vcl
