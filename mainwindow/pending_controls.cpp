#include "mainwindow/pending_controls.h"

#include "controls/control_common.h"
#include "foundation/common_controller.h"
#include "foundation/gui/resources.h"

namespace lumora {

namespace {
// Hides the caption and turns off parent background so the panel paints as a solid block of the
// given colour.
void PlainPanel(TOrbPanel* p, vcl::TColor color) {
  p->ShowCaption = false;
  p->ParentBackground = false;
  p->SetColor(color);
}
}  // namespace

TStringGridStandIn::TStringGridStandIn(vcl::TComponent* AOwner) : TOrbPanel(AOwner) {
  PlainPanel(this, vcl::RGB(250, 250, 251));
}

TPopupStandIn::TPopupStandIn(vcl::TComponent* AOwner) : TOrbPanel(AOwner) { PlainPanel(this, vcl::clWhite); }

TTreeNodeStandIn::TTreeNodeStandIn(vcl::TComponent* AOwner) : TOrbPanel(AOwner) { PlainPanel(this, vcl::clWhite); }

// Repaints only when the state actually changes, so setting the same value again costs nothing.
void TTreeNodeStandIn::SetIsCurrentShow(bool value) {
  if (value == FIsCurrentShow) return;
  FIsCurrentShow = value;
  Repaint();
}

void TTreeNodeStandIn::Paint() {
  vcl::TCanvas& c = Canvas();
  const double f = DPIAdjust();
  const vcl::TRect r = ClientRect();
  // The four parent kinds come first in TTreeViewPanelType, so this one comparison picks them out.
  const bool root = PanelType <= tptiTunesCacheParent;
  c.Brush.Color = root ? vcl::RGB(246, 247, 249) : FIsCurrentShow ? vcl::RGB(228, 238, 253) : vcl::clWhite;
  c.FillRect(r);
  // A padding node gets only the fill and the mask, with no text.
  if (PanelType == tptPadding) return PaintMask(c);
  vcl::TFont font = Font();
  font.Name = "Arial";
  font.Size = 9;
  font.Style = vcl::fsBold;
  font.Color = root             ? vcl::RGB(95, 102, 112)
               : !Enabled()     ? vcl::RGB(139, 139, 139)
               : FIsCurrentShow ? vcl::RGB(75, 75, 75)
                                : vcl::RGB(130, 130, 130);
  c.Font = font;
  c.Brush.Style = vcl::bsClear;
  const int left = ScaleByDPI(root ? 6 : 14, f);
  // Without a subtext the caption is centred over the whole height; with one it takes the top 26
  // px (scaled) and the subtext sits below.
  vcl::TRect line{left, 0, r.Right - ScaleByDPI(16, f), SubText.empty() ? r.Bottom : ScaleByDPI(26, f)};
  c.DrawText(Text, line, vcl::DT_LEFT | vcl::DT_VCENTER | vcl::DT_SINGLELINE | vcl::DT_NOPREFIX | vcl::DT_END_ELLIPSIS);
  if (!SubText.empty()) {
    font.Style = 0;
    font.Color = vcl::RGB(160, 160, 160);
    c.Font = font;
    vcl::TRect sub{left, ScaleByDPI(26, f), line.Right, r.Bottom};
    c.DrawText(SubText, sub, vcl::DT_LEFT | vcl::DT_TOP | vcl::DT_SINGLELINE | vcl::DT_NOPREFIX);
  }
  PaintMask(c);
}

// Nodes dim with the tree they stand in.
void TTreeNodeStandIn::PaintMask(vcl::TCanvas& c) {
  TCommonController* controller = TCommonController::GetInstance();
  // The mask is drawn only while the controller reports ScrollBoxLeft as available, the state
  // ShowOverlayPanel sets when it opens a masked overlay. If the resource bitmap is missing,
  // nothing is drawn.
  if (!controller->GetControlsIsAvailable("ScrollBoxLeft")) return;
  if (vcl::TBitmap* mask = GetResourceBMP("MASKBACKPNG")) c.StretchDraw(ClientRect(), *mask);
}

}  // namespace lumora
