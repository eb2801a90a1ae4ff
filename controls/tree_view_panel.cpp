/*
 * A node panel of a tree that paints itself as a root or a child row from resource images and
 * texts, and keeps its press, hover and current state. Father and child links are cleared through
 * free notifications when either is removed. A press records the screen position; a release over
 * the node fires OnNormalClick, then OnClick. A move with the left button sends the vertical
 * distance to the main form. Paint redoes the font and width whenever the monitor's DPI differs
 * from the one CalcSize cached.
 */
#include "controls/tree_view_panel.h"

#include <QString>
#include <QWidget>
#include <algorithm>

#include "foundation/common_controller.h"
#include "foundation/gui/resources.h"
#include "foundation/shared_settings.h"
#include "platform/vcl/forms.h"
#include "platform/win/messages.h"

namespace lumora {

namespace {

constexpr vcl::TColor kTextDisabled = 9145227;  // RGB (139, 139, 139)
constexpr vcl::TColor kTextCurrent = 4934475;   // RGB (75, 75, 75)
constexpr vcl::TColor kTextNormal = 8553090;    // RGB (130, 130, 130)
constexpr vcl::TColor kSubText = 10526880;      // RGB (160, 160, 160)

// A PNG of the program's resources in the variant for the monitor's factor; null when it is missing.
vcl::TPngImage* ScaledPNG(const std::string& name) {
  // An empty name gives null without a lookup.
  if (name.empty()) return nullptr;
  return FindResourcePNG(GetResourceNameBaseOnDPI(name, isptApp));
}
}  // namespace

// ---- node data ---------------------------------------------------------------------------------------
std::unique_ptr<TTreeNodeData> TTreeNodeData::Referring(rtl::TObject* object) {
  // The data points at the object without owning it; Owning below also takes ownership, so the
  // object ends with the data.
  return std::unique_ptr<TTreeNodeData>(new TTreeNodeData(object, nullptr));
}

std::unique_ptr<TTreeNodeData> TTreeNodeData::Owning(std::unique_ptr<rtl::TObject> object) {
  rtl::TObject* raw = object.get();
  return std::unique_ptr<TTreeNodeData>(new TTreeNodeData(raw, std::move(object)));
}

// ---- node --------------------------------------------------------------------------------------------
TTreeViewPanel::TTreeViewPanel(vcl::TComponent* AOwner) : TOrbControl(AOwner) { SetShowHint(true); }

TTreeViewPanel::TTreeViewPanel(vcl::TComponent* AOwner, int PanelWidth) : TTreeViewPanel(AOwner) {
  CalcSize(PanelWidth);
}

// The father and the children hear of the node's end through their free notification.
TTreeViewPanel::~TTreeViewPanel() = default;

void TTreeViewPanel::CalcSize(int DefaultWidth) {
  // Caching the DPI lets Paint notice a change of monitor and call this again.
  FPixelsPerInch = MonitorDpiY();
  vcl::TCanvas& c = Canvas();
  c.Brush.Style = vcl::bsClear;
  c.Font.Name = "Arial";
  c.Font.Size = 9;
  c.Font.Style = vcl::fsBold;
  c.Font.PixelsPerInch = FPixelsPerInch;
  SetWidth(DefaultWidth);
}

int TTreeViewPanel::GetRightSpace() const {
  auto* box = dynamic_cast<vcl::TScrollBox*>(Parent());
  // Without a scroll box, or when its range fits its height and there is no bar, a 4-pixel margin
  // scaled; otherwise the bar's width keeps the glyph and eject area clear of it.
  if (!box || box->VertScrollBar.Range() < box->Height()) return vcl::RoundHalfEven(4 * DPIAdjust());
  return settings::VScrollBarWidth();
}

bool TTreeViewPanel::IsInEjectArea(int X, int Y) const {
  if (!FStyle.EjectArea) return false;
  const int W = ClientWidth(), H = ClientHeight();
  // A strip 18 scaled pixels wide ending at the right space, strictly inside. With W 200, factor 1
  // and right space 4, X runs 179..198 and Y 3..H-3.
  return W - vcl::RoundHalfEven(18 * DPIAdjust()) - GetRightSpace() < X && X < W - 1 && 2 < Y && Y < H - 2;
}

void TTreeViewPanel::SetIsCurrentShow(bool value) {
  if (value == FIsCurrentShow) return;
  FIsCurrentShow = value;
  Repaint();
}

void TTreeViewPanel::SetFatherNode(TTreeViewPanel* node) {
  FFatherNode = node;
  // Registering with the father clears FFatherNode through Notification when the father is freed.
  if (node) FreeNotification(node);
}

void TTreeViewPanel::AddChildNode(TTreeViewPanel* child) {
  if (!child) return;
  FChildNodes.push_back(child);
  child->SetFatherNode(this);
}

void TTreeViewPanel::Notification(vcl::TComponent* component, vcl::TOperation operation) {
  TOrbControl::Notification(component, operation);
  if (operation != vcl::opRemove) return;
  if (component == FFatherNode) FFatherNode = nullptr;
  // Every pointer to the removed component is erased from the children.
  std::erase(FChildNodes, component);
}

void TTreeViewPanel::SetData(std::unique_ptr<TTreeNodeData> data) { FData = std::move(data); }

// ---- mouse -------------------------------------------------------------------------------------------
void TTreeViewPanel::Press(const vcl::TMouseMsg& m) {
  const vcl::TPoint screen = ClientToScreen({m.X, m.Y});
  BackupMouseXPos = screen.X;
  BackupMouseYPos = screen.Y;
  // A press while already pressed only updates the stored position.
  if (FPress) return;
  // Set afresh at every press, so that no earlier press's eject mark survives into this one.
  FEjectPress = IsInEjectArea(m.X, m.Y);
  FPress = true;
  Repaint();
}

void TTreeViewPanel::WMLButtonDown(vcl::TMouseMsg& m) {
  // Press runs first so MouseDown handlers see the pressed state.
  Press(m);
  MouseDown(vcl::mbLeft, m.Keys | vcl::ssLeft, m.X, m.Y);
}

void TTreeViewPanel::WMLButtonDblClk(vcl::TMouseMsg& m) {
  Press(m);
  MouseDown(vcl::mbLeft, m.Keys | vcl::ssLeft | vcl::ssDouble, m.X, m.Y);
}

void TTreeViewPanel::WMLButtonUp(vcl::TMouseMsg& m) {
  if (FPress) {
    // Still over the node (edges included), in the node's own client coordinates.
    const bool over = m.X >= 0 && m.X <= ClientWidth() && m.Y >= 0 && m.Y <= ClientHeight();
    if (over) {
      vcl::TComponentWatch watch(this);
      vcl::CallEvent(OnNormalClick, this);
      if (!watch.Alive()) return;  // the handler rebuilt the tree and freed this node
      vcl::CallEvent(OnClick, this);
      if (!watch.Alive()) return;
    }
    FPress = false;
    FEjectPress = false;
    Repaint();
  }
  // Passed on even without a press.
  MouseUp(vcl::mbLeft, m.Keys, m.X, m.Y);
}

void TTreeViewPanel::WMMouseMove(vcl::TMouseMsg& m) {
  vcl::TComponentWatch watch(this);
  TOrbControl::WMMouseMove(m);
  // The base handler may free the node; only left-button moves drag.
  if (!watch.Alive() || !(m.Keys & vcl::ssLeft)) return;
  const vcl::TPoint screen = ClientToScreen({m.X, m.Y});
  const auto handle = static_cast<win::HWND>(settings::MainFormHandle());
  // The stored position changes only when a message is sent.
  if (screen.Y == BackupMouseYPos || handle == 0) return;
  const int dy = screen.Y - BackupMouseYPos;
  BackupMouseXPos = screen.X;
  BackupMouseYPos = screen.Y;
  // Cast through LPARAM, so a negative distance such as -5 keeps its sign when widened.
  win::SendMessage(handle, WM_TREEVIEWPANEL_DRAG, static_cast<win::WPARAM>(static_cast<win::LPARAM>(dy)), 0);
}

void TTreeViewPanel::CMMouseEnter() {
  FIsMouseEnter = true;
  Repaint();
  vcl::TCustomControl::CMMouseEnter();
}

void TTreeViewPanel::CMMouseLeave() {
  FIsMouseEnter = false;
  // Clearing the press makes a release outside the node fire no click.
  FPress = false;
  Repaint();
  vcl::TCustomControl::CMMouseLeave();
}

// ---- painting ----------------------------------------------------------------------------------------
void TTreeViewPanel::PaintRightGlyph(vcl::TCanvas& c, int W, int H) {
  vcl::TPngImage* glyph = ScaledPNG(ResourceRight.ResourceName1);
  if (!glyph) return;
  const int right = W - Left() - GetRightSpace();
  c.Draw(right - glyph->Width(), vcl::RoundHalfEven((H - glyph->Height()) / 2.0), *glyph);
}

void TTreeViewPanel::Paint() {
  const int d = MonitorDpiY();
  // A negative DPI also recalculates; the parent's width is used when there is one.
  if (d < 0 || d != FPixelsPerInch) CalcSize(Parent() ? Parent()->Width() : Width());  // follows a DPI change
  const double f = DPIAdjust();
  const int W = Width(), H = Height();
  vcl::TCanvas& c = Canvas();
  const bool child = IsChild();

  if (vcl::TBitmap* back = GetResourceBMP(ResourceNameBack, isptApp); back && !back->Empty()) {
    const int half = back->Width() / 2;
    // The back bitmap holds two states side by side: the right half for a current or pressed
    // child, the left half otherwise, the root included.
    const bool second = child && (FIsCurrentShow || FPress);
    c.StretchMode = vcl::smColorOnColor;
    c.StretchBlt(ClientRect(), back->Image(),
                 second ? vcl::TRect{half, 0, back->Width(), back->Height()} : vcl::TRect{0, 0, half, back->Height()});
  }

  c.Brush.Style = vcl::bsClear;
  c.Font.Style = vcl::fsBold;
  const unsigned format = vcl::DT_SINGLELINE | vcl::DT_VCENTER | vcl::DT_NOPREFIX;
  if (IsRoot()) {
    c.Font.Color = vcl::cl3DDkShadow;
    // The root's text runs from 6 scaled pixels to the right edge, centred over the full height.
    vcl::TRect r{vcl::RoundHalfEven(6 * f), 0, ClientWidth(), ClientHeight()};
    c.DrawText(Text(), r, format);
    PaintRightGlyph(c, W, H);
  } else if (child) {
    int textLeft = vcl::RoundHalfEven(4 * f);
    const std::string& iconName =
        FIsCurrentShow || FPress ? ResourceLeft.ResourceNameCurrent : ResourceLeft.ResourceNameNormal;
    if (vcl::TPngImage* icon = ScaledPNG(iconName)) {
      const int x = vcl::RoundHalfEven(4 * f), y = vcl::RoundHalfEven((H - icon->Height()) / 2.0);
      c.Draw(x, y, *icon);
      if (ResourceLeft.WithLock) {
        if (vcl::TPngImage* lock = ScaledPNG("TREEVIEWPANELLOCK"))
          c.Draw(x + vcl::RoundHalfEven(16 * f), y + vcl::RoundHalfEven(16 * f), *lock);
      }
      // The text starts after the icon; without an icon it starts at 4 scaled pixels.
      textLeft = x + icon->Width();
    }
    PaintRightGlyph(c, W, H);
    // Disabled wins over current, current over hover, hover over normal.
    c.Font.Color = !Enabled()       ? kTextDisabled
                   : FIsCurrentShow ? kTextCurrent
                   : FIsMouseEnter  ? vcl::cl3DDkShadow
                                    : kTextNormal;
    const int left = textLeft + vcl::RoundHalfEven(6 * f),
              right = ClientWidth() - vcl::RoundHalfEven(16 * f) - GetRightSpace();
    // The main text takes the top 26 scaled pixels and the sub text the rest; at 1.5 that is 0..39
    // and 39 to the bottom.
    vcl::TRect r{left, 0, right, vcl::RoundHalfEven(26 * f)};
    // A text wider than the node ends in "...", a folder's path loses its middle: its last name is what tells
    // two sources apart.
    c.DrawText(Text(), r, format | (FStyle.PathText ? vcl::DT_PATH_ELLIPSIS : vcl::DT_END_ELLIPSIS));
    if (!FSubText.empty()) {
      c.Font.Color = kSubText;
      c.Font.Style = 0;
      vcl::TRect sub{left, vcl::RoundHalfEven(26 * f), right, ClientHeight()};
      c.DrawText(FSubText, sub, format | vcl::DT_END_ELLIPSIS);
      // Restored so the next paint starts bold.
      c.Font.Style = vcl::fsBold;
    }
  }
  // The overlay of the tree's scroll box covers its nodes too.
  if (TCommonController::GetInstance()->GetControlsIsAvailable("ScrollBoxLeft")) {
    // Stretched over the whole client after everything else, so it lies over text and glyphs.
    if (vcl::TPngImage* mask = FindResourcePNG("MASKBACKPNG")) c.StretchDraw(ClientRect(), *mask);
  }
}

}  // namespace lumora
