#include "controls/orb_label.h"

namespace lumora {

TOrbLabel::TOrbLabel(vcl::TComponent* AOwner) : TDPIScaled<vcl::TCustomLabel>(AOwner) {
  Font().PixelsPerInch = MonitorDpiY();
  // Labels show names and paths as they are stored ("Mum & Dad's iPhone"): no label of the program has a
  // shortcut key, so an "&" is never taken for one.
  ShowAccelChar = false;
}

void TOrbLabel::SetFontDI(const TFontDPIIndependent& font) {
  FFontNormal.Assign(font);
  SyncFontDI();
}

void TOrbLabel::SyncFontDI() {
  vcl::TFont& f = Font();
  if (f.Size == FFontNormal.Size() && f.Style == FFontNormal.Style() && f.Color == FFontNormal.Color()) return;
  vcl::TFont next = f;
  next.Size = FFontNormal.Size();
  next.Style = FFontNormal.Style();
  next.Color = FFontNormal.Color();
  SetFont(next);
  Canvas().Font = next;
}

void TOrbLabel::ChangeDPI(int, int DPIY) {
  vcl::TFont next = Font();
  next.PixelsPerInch = DPIY;
  next.Size = FFontNormal.Size();
  Canvas().Font.PixelsPerInch = DPIY;
  Canvas().Font.Size = FFontNormal.Size();
  SetFont(next);
}

void TOrbLabel::SetAutoSizeWidthAndHeight(int NewWidth, int NewHeight) {
  if (!AutoSize() || (NewWidth != 0 && NewHeight != 0)) {
    SetBounds(Left(), Top(), NewWidth, NewHeight);
    return;
  }
  if (NewWidth != 0)
    SetBounds(Left(), Top(), NewWidth, Height());
  else
    SetBounds(Left(), Top(), Width(), NewHeight);
  const std::string caption = Caption();
  SetCaption(caption + " ");
  SetCaption(caption);
}

void TOrbLabel::Paint() {
  SyncFontDI();
  vcl::TCustomLabel::Paint();
  PaintMaskOverlay(Canvas(), *this);
}

}  // namespace lumora
