// Painting of the Orb string grid: row skins with hover and selected frames, check boxes, radio buttons and
// the header's select-all box from bitmap strips, cell text in the font of cell, column, row or state, the
// silver frame and the dimming mask.
#include "controls/grid/orb_string_grid.h"
#include "foundation/gui/resources.h"
#include "platform/rtl/sys_utils.h"

namespace lumora {

namespace {
// A skin strip in the variant drawn for the scale factor (1, 1.5 or 2), else as named; null when missing.
vcl::TBitmap* GridSkin(const std::string& name) {
  if (name.empty()) return nullptr;
  const double f = DPIAdjust();
  const double variant = f >= 2 ? 2 : f >= 1.5 ? 1.5 : 1;
  if (variant > 1)
    if (vcl::TBitmap* scaled = GetResourceBMP(ResourceVariantName(name, variant))) return scaled;
  return GetResourceBMP(name);
}
}  // namespace

std::string TOrbStringGrid::RowBackResource(int ACol, int ARow) const {
  auto& self = const_cast<TOrbStringGrid&>(*this);
  std::string name = self.FResourceName_Cell.Values(rtl::IntToStr(ARow) + "-" + rtl::IntToStr(ACol));
  if (name.empty()) name = self.FResourceName_RowBack.Values(rtl::IntToStr(ARow));
  if (name.empty() && !FResourceName_RowBackOdd.empty() && !FResourceName_RowBackEven.empty())
    name = ARow % 2 ? FResourceName_RowBackOdd : FResourceName_RowBackEven;
  return name;
}

void TOrbStringGrid::Paint() {
  TStringGrid::Paint();
  vcl::TCanvas& c = Canvas();
  c.Pen.Color = vcl::clSilver;
  c.Pen.Style = vcl::psSolid;
  c.Pen.Width = 1;
  c.Brush.Style = vcl::bsClear;
  c.Rectangle(0, 0, Width(), Height());
  PaintMaskOverlay(c, *this);
}

void TOrbStringGrid::ContentsScrolled() {
  // The frame does not travel with the cells: its lines inside the scrolled area are painted again.
  const int w = ClientWidth(), h = ClientHeight();
  vcl::TWinControl::InvalidateRect({0, 0, w, 1});
  vcl::TWinControl::InvalidateRect({0, 0, 1, h});
  vcl::TWinControl::InvalidateRect({0, Height() - 1 < h ? Height() - 1 : h - 1, w, h});
  vcl::TWinControl::InvalidateRect({Width() - 1 < w ? Width() - 1 : w - 1, 0, w, h});
}

const TFontSimple* TOrbStringGrid::FontFor(int ACol, int ARow) {
  if (FFonts) {
    const std::string row = rtl::IntToStr(ARow), col = rtl::IntToStr(ACol);
    for (const std::string& key : {row + "-" + col, "-" + col, row + "-"}) {
      auto it = FFonts->find(key);
      if (it != FFonts->end()) return &it->second;
    }
  }
  return IsRowSelected(ARow) ? &FontSelected : &FontNormal;
}

void TOrbStringGrid::PaintCell(int ACol, int ARow, vcl::TRect ARect, TGridDrawState AState) {
  vcl::TCanvas& c = Canvas();
  c.Font = Font();
  c.Font.PixelsPerInch = MonitorDpiY();
  const TFontSimple* f = (AState & gdFixed) ? &FontFixed : FontFor(ACol, ARow);
  // A size of 0 keeps the grid font's size, as a zero height picks the default one.
  if (f->Size > 0) c.Font.Size = f->Size;
  c.Font.Style = f->Style;
  c.Font.Color = f->Color;
  // Cell texts are data: an ampersand is shown, never taken as a mnemonic.
  const unsigned format = (f->uFormat ? f->uFormat : vcl::DT_SINGLELINE | vcl::DT_VCENTER) | vcl::DT_NOPREFIX;
  c.Brush.Style = vcl::bsClear;
  if (!DefaultDrawing) return;
  const std::string text = Cells(ACol, ARow);
  if (text.empty()) return;
  vcl::TRect r = ARect;
  r.Left += 5;
  c.DrawText(text, r, format);
}

void TOrbStringGrid::PaintStripFrame(const vcl::TRect& cell, int ACol, const std::string& name, int frame, int frames) {
  vcl::TBitmap* strip = GridSkin(name);
  if (!strip || strip->Empty()) return;
  const int w = strip->Width(), h = strip->Height() / frames;
  if (h <= 0) return;
  // Centred in the column's width and in the default row height, halving with truncation.
  const int x = cell.Left + (GetColWidths(ACol) - w) / 2;
  const int y = cell.Top + (DefaultRowHeight() - h) / 2;
  Canvas().StretchBlt({x, y, x + w, y + h}, strip->Image(), {0, frame * h, w, frame * h + h});
}

void TOrbStringGrid::PaintCellBackground(const vcl::TRect& ARect, vcl::TColor AColor, TGridDrawState AState, int ACol,
                                         int ARow) {
  vcl::TCanvas& c = Canvas();
  if (AState & gdFixed) {
    TStringGrid::PaintCellBackground(ARect, AColor, AState, ACol, ARow);
    if (FSelectStyle == ssSelectMulti && HasHeaderCheck() && !FNoData) {
      const std::string name = FResourceName_SelectRowsAllCheck.Values(rtl::IntToStr(ACol));
      if (!name.empty()) {
        const std::string status = FSelectRowsAllCheckStatus.Values(rtl::IntToStr(ACol));
        const int frame = FSelectIgnore ? 2 : status == "1" ? 1 : 0;
        PaintStripFrame(ARect, ACol, name, frame, 3);
      }
    }
    return;
  }
  if (FNoData) {
    c.Brush.Color = Color();
    c.Brush.Style = vcl::bsSolid;
    c.FillRect(ARect);
    return;
  }
  const std::string name = RowBackResource(ACol, ARow);
  vcl::TBitmap* strip = GridSkin(name);
  if (strip && strip->Height() >= 3) {
    const int h = strip->Height() / 3;
    const int frame = ARow == FMouseEnterInGridCoord.Y ? 1 : IsRowSelected(ARow) ? 2 : 0;
    c.StretchBlt(ARect, strip->Image(), {0, frame * h, strip->Width(), frame * h + h});
  } else {
    // Without a skin the cell takes its colour, so that nothing of earlier paints shows through.
    c.Brush.Color = AColor == vcl::clBlack ? Color() : AColor;
    c.Brush.Style = vcl::bsSolid;
    c.FillRect(ARect);
  }
  const bool selected = IsRowSelected(ARow);
  if (FSelectStyle == ssSelectMulti && FResourceName_SelectRowCheck.Count() > 0) {
    const std::string check = FResourceName_SelectRowCheck.Values(rtl::IntToStr(ACol));
    if (!check.empty()) PaintStripFrame(ARect, ACol, check, (selected ? 1 : 0) + (FSelectIgnore ? 2 : 0), 4);
  } else if (FSelectStyle == ssSelectSingle && FResourceName_SelectRowRadio.Count() > 0) {
    const std::string radio = FResourceName_SelectRowRadio.Values(rtl::IntToStr(ACol));
    const bool ignored = FSelectIgnore || !Enabled();
    if (!radio.empty()) PaintStripFrame(ARect, ACol, radio, (selected ? 1 : 0) + (ignored ? 2 : 0), 4);
  }
}

void TOrbStringGrid::PaintCellHighlight(const vcl::TRect& ARect, TGridDrawState AState, int ACol, int ARow) {
  vcl::TRect r = ARect;
  r.Right += 1;
  PaintCellBackground(r, vcl::clBlack, AState, ACol, ARow);
}

}  // namespace lumora
