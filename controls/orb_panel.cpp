/*
 * Implements a skinned panel and a scroll box that both follow the DPI protocol: setting width or
 * height directly also stores the DPI-independent size, and a parent's DPI change rescales the
 * control only with AutosizeOnDPIChange, then updates its fonts and passes the change on to its
 * children. The panel paints an optional glyph and a caption whose font follows the pointer state
 * kept by its mouse handlers. It can size itself to its caption, reports one horizontal drag of
 * more than 50 screen pixels per press, and can show itself alone in a modal form that HideModel
 * closes.
 */
#include "controls/orb_panel.h"

#include <QWidget>

#include "foundation/common_controller.h"

namespace lumora {

namespace {
// Tags the borderless form that ShowModel creates, so HideModel closes only that form and leaves
// any other parent form alone.
constexpr intptr_t kModalFormTag = 12929;
// What a panel sized to its caption adds to the caption's measured width and height.
constexpr int kAutoSizeMargin = 30;
}  // namespace

// ---- TOrbPanel -----------------------------------------------------------------------------------------
TOrbPanel::TOrbPanel(vcl::TComponent* AOwner) : TDPIScaled<vcl::TCustomPanel>(AOwner) {
  // The canvas gets a copy of this Arial 10 font, so a caption measured in CMTextChanged before
  // any DPI change is measured with it.
  Font().PixelsPerInch = MonitorDpiY();
  Font().Name = "Arial";
  Font().Size = 10;
  Canvas().Font = Font();
  InitDPISize(100, 100);
  SetCreationSize(100, 100);
}

TOrbPanel::~TOrbPanel() = default;

void TOrbPanel::SetWidth(int value) {
  StoreDirectWidth(value);
  TDPIScaled<vcl::TCustomPanel>::SetWidth(value);
}

void TOrbPanel::SetHeight(int value) {
  StoreDirectHeight(value);
  TDPIScaled<vcl::TCustomPanel>::SetHeight(value);
}

// Only the fonts take the new DPI; the horizontal DPI is unused. When FontNormal's size is 0 or
// less, the point size stays as it was and only PixelsPerInch changes.
void TOrbPanel::ChangeDPI(int, int DPIY) {
  Font().PixelsPerInch = DPIY;
  Canvas().Font.PixelsPerInch = DPIY;
  if (FontNormal.Size > 0) {
    Font().Size = FontNormal.Size;
    Canvas().Font.Size = FontNormal.Size;
  }
  Invalidate();
}

void TOrbPanel::ChangeChildOnDPI(int DPIX, int DPIY, double adjust) { ChangeChildrenOnDPI(this, DPIX, DPIY, adjust); }

void TOrbPanel::ChangeOnParentDPI(int DPIX, int DPIY, double adjust) {
  if (AutosizeOnDPIChange()) ScaleToDPI(adjust);
  ChangeDPI(DPIX, DPIY);
  ChangeChildOnDPI(DPIX, DPIY, adjust);
}

vcl::TBitmap& TOrbPanel::Glyph() {
  // The bitmap is created on first use, so a panel that was never given a glyph holds none, and
  // Paint skips the glyph step while FGlyph is null.
  if (!FGlyph) FGlyph = std::make_unique<vcl::TBitmap>();
  return *FGlyph;
}

void TOrbPanel::SetGlyph(const vcl::TGraphic& picture) { Glyph().Assign(picture); }

void TOrbPanel::SetPanelVisible(bool value) {
  // Setting the visibility it already has does nothing and fires no OnVisibleChange; only a real
  // change notifies listeners.
  if (value == Visible()) return;
  SetVisible(value);
  vcl::CallEvent(OnVisibleChange, this);
}

// Only the sizes of the three state fonts change; their styles and colours stay. The new size
// reaches the canvas when ApplyCaptionFont runs during measuring or painting.
void TOrbPanel::SetFontSize(int size) {
  FontNormal.Size = size;
  FontDown.Size = size;
  FontMouseEnter.Size = size;
}

void TOrbPanel::ApplyCaptionFont(vcl::TFont& font, TButtonStatus status) const {
  // A status not listed here, such as bsDisabled, leaves the font as it was passed in. A state
  // size of 0 keeps the font's size, but style and colour are always replaced.
  const TFontSimple* state = status == bsDown         ? &FontDown
                             : status == bsMouseEnter ? &FontMouseEnter
                             : status == bsNormal     ? &FontNormal
                                                      : nullptr;
  if (!state) return;
  if (state->Size > 0) font.Size = state->Size;
  font.Style = state->Style;
  font.Color = state->Color;
}

void TOrbPanel::CMTextChanged() {
  // Without a parent there is nothing to bound the measurement, so the size stays as it is and
  // only a repaint is queued.
  if (AutoSizeOnText && Parent()) {
    // Measured with the font the caption is painted with.
    vcl::TCanvas& c = Canvas();
    // The canvas font is saved and restored, so measuring with the normal-state caption font
    // leaves no trace on later painting.
    const vcl::TFont panelFont = c.Font;
    ApplyCaptionFont(c.Font, bsNormal);
    // The text is wrapped within half of the parent's width and height; with DT_CALCRECT, DrawText
    // only measures and leaves the wrapped block's size in r.
    vcl::TRect r{0, 0, Parent()->Width() / 2, Parent()->Height() / 2};
    c.DrawText(Caption(), r, vcl::DT_CALCRECT | vcl::DT_CENTER | vcl::DT_WORDBREAK);
    c.Font = panelFont;
    // These calls go to the overrides above, so the autosized size is also stored as the
    // DPI-independent size. For example, a 120 x 16 caption gives a 150 x 46 panel.
    SetWidth(r.Width() + kAutoSizeMargin);
    SetHeight(r.Height() + kAutoSizeMargin);
  }
  Invalidate();
}

// Moves the panel into a temporary form that has the panel's size and is centred over the panel's
// form when there is one, otherwise placed at 0, 0. ShowModal blocks until HideModel closes that
// form; afterwards the panel gets back its parent, position and visibility. The form lives on the
// stack, so putting the old parent back before returning is required.
void TOrbPanel::ShowModel() {
  vcl::TWinControl* oldParent = Parent();
  const bool oldVisible = Visible();
  const int oldLeft = Left(), oldTop = Top();
  vcl::TForm form(oldParent);
  form.Tag = kModalFormTag;
  form.SetBorderStyle(vcl::bsNone);
  form.SetBounds(0, 0, Width(), Height());
  if (vcl::TForm* owner = ParentForm()) {
    form.SetBounds(owner->Left() + (owner->Width() - Width()) / 2, owner->Top() + (owner->Height() - Height()) / 2,
                   Width(), Height());
  }
  SetParent(&form);
  // The base class's SetBounds is named explicitly, so any override of it in the DPI layers is
  // skipped, both for this temporary placement and for the restore below.
  vcl::TControl::SetBounds(0, 0, Width(), Height());
  SetVisible(true);
  form.ShowModal();
  SetParent(oldParent);
  vcl::TControl::SetBounds(oldLeft, oldTop, Width(), Height());
  SetVisible(oldVisible);
}

void TOrbPanel::HideModel() {
  // Only a parent tagged by ShowModel is closed; when the panel sits in its normal parent, nothing
  // happens.
  auto* form = dynamic_cast<vcl::TForm*>(Parent());
  if (form && form->Tag == kModalFormTag) form->Close();
}

void TOrbPanel::WMLButtonDown(vcl::TMouseMsg& m) {
  // The screen x of the press is the reference point that WMMouseMove measures drags from.
  BackupMouseXPos = ClientToScreen({m.X, m.Y}).X;
  FButtonStatus = bsDown;
  vcl::TCustomPanel::WMLButtonDown(m);
}

void TOrbPanel::WMLButtonDblClk(vcl::TMouseMsg& m) {
  BackupMouseXPos = ClientToScreen({m.X, m.Y}).X;
  FButtonStatus = bsDown;
  vcl::TCustomPanel::WMLButtonDblClk(m);
}

void TOrbPanel::WMLButtonUp(vcl::TMouseMsg& m) {
  // Releasing the button re-arms drag detection for the next press.
  FPanelDragLock = false;
  FButtonStatus = bsNormal;
  vcl::TCustomPanel::WMLButtonUp(m);
}

void TOrbPanel::WMMouseMove(vcl::TMouseMsg& m) {
  // At most one drag event fires until the lock is cleared. For a press at screen x 300, a move to
  // 249 fires OnDragLeft, a move to 351 fires OnDragRight, and anything from 250 to 350 fires
  // nothing.
  if ((m.Keys & vcl::ssLeft) && !FPanelDragLock) {
    const int x = ClientToScreen({m.X, m.Y}).X;
    if (x < BackupMouseXPos - 50) {
      FPanelDragLock = true;
      vcl::CallEvent(OnDragLeft, this);
    } else if (x - BackupMouseXPos >= 51) {
      FPanelDragLock = true;
      vcl::CallEvent(OnDragRight, this);
    }
  }
  vcl::TCustomPanel::WMMouseMove(m);
}

void TOrbPanel::CMMouseEnter() {
  // A pressed or disabled state is left alone, so hovering does not drop the down look. The panel
  // repaints only when a caption is shown whose font could change.
  if (FButtonStatus != bsDown && FButtonStatus != bsDisabled) {
    FButtonStatus = bsMouseEnter;
    if (CaptionShown()) Repaint();
  }
  vcl::TCustomPanel::CMMouseEnter();
}

void TOrbPanel::CMMouseLeave() {
  // Leaving the panel also clears the drag lock, so with the button still held, a further move
  // beyond 50 px of the press can fire a drag event again.
  FPanelDragLock = false;
  if (FButtonStatus != bsDown && FButtonStatus != bsDisabled) {
    FButtonStatus = bsNormal;
    if (CaptionShown()) Repaint();
  }
  vcl::TCustomPanel::CMMouseLeave();
}

// The glyph is drawn first, then the caption over it with a clear brush. The panel colour is
// filled only when neither a glyph nor a caption was drawn.
void TOrbPanel::Paint() {
  vcl::TCanvas& c = Canvas();
  const bool glyph = FGlyph && FGlyph->Width() >= 1;
  if (glyph) DrawGlyph(c, *FGlyph, {0, 0, FGlyph->Width(), FGlyph->Height()}, Width(), Height(), FGlyphStyle);
  const bool caption = CaptionShown();
  if (caption) {
    c.Brush.Style = vcl::bsClear;
    const vcl::TFont panelFont = c.Font;
    ApplyCaptionFont(c.Font, FButtonStatus);
    unsigned flags = Alignment == vcl::taCenter         ? vcl::DT_CENTER
                     : Alignment == vcl::taRightJustify ? vcl::DT_RIGHT
                                                        : vcl::DT_LEFT;
    vcl::TRect r = ClientRect();
    if (AutoSizeOnText) {
      // The lines as they were measured: wrapped within the measured width, the block placed by the
      // vertical alignment.
      flags |= vcl::DT_WORDBREAK;
      // Taking half of the 30 px margin off each side gives back the width measured in
      // CMTextChanged, so a 150 px panel wraps its caption within 120 px, just as it was measured.
      r.Inflate(-kAutoSizeMargin / 2, 0);
      vcl::TRect block = r;
      c.DrawText(Caption(), block, flags | vcl::DT_CALCRECT);
      // The wrapped block's height is measured first and the top is moved by hand. For example, a
      // 32 px block in a 62 px panel starts 15 px down.
      if (VerticalAlignment == vcl::taVerticalCenter)
        r.Top += (r.Height() - block.Height()) / 2;
      else if (VerticalAlignment == vcl::taAlignBottom)
        r.Top = r.Bottom - block.Height();
    } else if (VerticalAlignment == vcl::taVerticalCenter) {
      // Without autosizing, the caption is drawn as one line, and that is what lets DT_VCENTER
      // centre it.
      flags |= vcl::DT_VCENTER | vcl::DT_SINGLELINE;
    } else if (VerticalAlignment == vcl::taAlignBottom) {
      flags |= vcl::DT_BOTTOM;
    }
    c.DrawText(Caption(), r, flags);
    c.Font = panelFont;
  }
  if (!glyph && !caption) {
    c.Brush.Style = vcl::bsSolid;
    c.Brush.Color = Color();
    c.FillRect(ClientRect());
  }
  // The mask overlay is painted last, so it lies over the glyph, the caption and the fill alike.
  PaintMaskOverlay(c, *this);
}

// ---- TOrbScrollBox -------------------------------------------------------------------------------------
TOrbScrollBox::TOrbScrollBox(vcl::TComponent* AOwner) : TDPIScaled<vcl::TScrollBox>(AOwner) {
  // Same font and creation size as the panel, except that the canvas font is not set here.
  Font().PixelsPerInch = MonitorDpiY();
  Font().Name = "Arial";
  Font().Size = 10;
  InitDPISize(100, 100);
  SetCreationSize(100, 100);
}

void TOrbScrollBox::SetWidth(int value) {
  StoreDirectWidth(value);
  TDPIScaled<vcl::TScrollBox>::SetWidth(value);
}

void TOrbScrollBox::SetHeight(int value) {
  StoreDirectHeight(value);
  TDPIScaled<vcl::TScrollBox>::SetHeight(value);
}

void TOrbScrollBox::ChangeDPI(int, int DPIY) { Font().PixelsPerInch = DPIY; }

void TOrbScrollBox::ChangeChildOnDPI(int DPIX, int DPIY, double adjust) {
  ChangeChildrenOnDPI(this, DPIX, DPIY, adjust);
}

void TOrbScrollBox::ChangeOnParentDPI(int DPIX, int DPIY, double adjust) {
  if (AutosizeOnDPIChange()) ScaleToDPI(adjust);
  ChangeDPI(DPIX, DPIY);
  ChangeChildOnDPI(DPIX, DPIY, adjust);
}

// The scroll box does nothing with the position except hand it to OnVScroll.
void TOrbScrollBox::WMVScroll(int position) { vcl::CallEvent(OnVScroll, this, position); }

}  // namespace lumora
