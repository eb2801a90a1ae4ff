#include "controls/iphone_popup_panel.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <cstdlib>

#include "foundation/gui/resources.h"

namespace lumora {

namespace {

// The skin's slices at its own pixel scale: columns 0-8 the left cap, 8-49 the middle, 49-57 the right
// cap, 31 rows a state. A skin drawn at a larger scale keeps the proportions.
constexpr int kSkinWidth = 57, kCapRight = 8, kMiddleRight = 49, kSkinStateRows = 31;
constexpr vcl::TColor kSeparatorDark = 5987163;   // RGB (91, 91, 91), the right edge of an item
constexpr vcl::TColor kSeparatorLight = 9934743;  // RGB (151, 151, 151), the left edge of the next one
}  // namespace

// Hides the bubble on a press anywhere outside it, on Escape, when the window it points into moves, hides or
// loses the focus, and when the program loses the focus. It watches the whole application only while the
// bubble shows.
class TPopupCloser : public QObject {
 public:
  explicit TPopupCloser(TiPhonePopupPanel* popup) : popup_(popup) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::NonClientAreaMouseButtonPress:
      case QEvent::TabletPress:
      case QEvent::TouchBegin:
        if (!popup_->OwnsObject(watched)) popup_->HideWindow();
        return false;
      case QEvent::ShortcutOverride:
        // Escape is the bubble's while it shows: no shortcut of the main window takes it first.
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
          event->accept();
          return true;
        }
        return false;
      case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
          popup_->HideWindow();
          return true;  // the Escape closed the bubble; the main window does not see it
        }
        return false;
      case QEvent::Move:
      case QEvent::Hide:
      case QEvent::WindowStateChange:
      case QEvent::WindowDeactivate:
        // The window it points into moved, went or lost the focus: the arrow would point at nothing.
        if (popup_->IsParentWindow(watched)) popup_->HideWindow();
        return false;
      case QEvent::ApplicationStateChange:
        if (QGuiApplication::applicationState() != Qt::ApplicationActive) popup_->HideWindow();
        return false;
      default: return false;
    }
  }

 private:
  TiPhonePopupPanel* popup_;
};

TBubblePlacement PlaceBubble(vcl::TPoint tip, int width, double f, const vcl::TRect& monitor) {
  const int k = vcl::RoundHalfEven(17 * f) / 2;  // half the arrow's base
  const int e = vcl::RoundHalfEven(8 * f) + k;
  int x = tip.X;
  if (x < monitor.Left + e) x = monitor.Left + e + 5;
  if (x > monitor.Right - e) x = monitor.Right - e - 5;
  int left = x - width / 2;
  if (left < monitor.Left + 1) left = monitor.Left + 1;
  if (left > monitor.Right - width - 1) left = monitor.Right - width - 1;
  const int bar = vcl::RoundHalfEven(31 * f), arrow = vcl::RoundHalfEven(6 * f);
  const int base = tip.Y - arrow;
  int top = base - bar;
  TBubblePlacement p;
  p.Arrow = {vcl::TPoint{x - k - left, base - top - 1}, vcl::TPoint{x + k - left, base - top - 1},
             vcl::TPoint{x - left, tip.Y - top}};
  // The arrow belongs to the bar: when the body has to move to stay on the monitor, the arrow moves along.
  const int height = vcl::RoundHalfEven(37 * f);
  if (top + height > monitor.Bottom) top = monitor.Bottom - height;
  if (top < monitor.Top) top = monitor.Top;
  p.TopLeft = {left, top};
  return p;
}

TiPhonePopupPanel::TiPhonePopupPanel(vcl::TComponent* AOwner) : TOrbControl(AOwner) {
  const double f = DPIAdjust();
  FARROWRectOri = vcl::Bounds(vcl::RoundHalfEven(16 * f), vcl::RoundHalfEven(31 * f) - 1, vcl::RoundHalfEven(17 * f),
                              vcl::RoundHalfEven(6 * f));
  FBUBBLERectOri1 = {0, 0, kCapRight, kSkinStateRows};
  FBUBBLERectOri2 = {kCapRight, 0, kMiddleRight, kSkinStateRows};
  FBUBBLERectOri3 = {kMiddleRight, 0, kSkinWidth, kSkinStateRows};
  // A window of its own that the window system never gives the focus: the main window stays active.
  QWidget* w = Widget();
  w->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint | Qt::WindowDoesNotAcceptFocus);
  w->setAttribute(Qt::WA_ShowWithoutActivating);
  w->setFocusPolicy(Qt::NoFocus);
  SetVisible(false);
  SetCreationSize(0, vcl::RoundHalfEven(37 * f));
}

TiPhonePopupPanel::~TiPhonePopupPanel() {
  if (FCloser) qApp->removeEventFilter(FCloser.get());
}

// ---- items -------------------------------------------------------------------------------------------
void TiPhonePopupPanel::ResizeItems(size_t count) {
  FTextArray.resize(count);
  FTextRectOriArray.resize(count);
  FTextRectDestArray.resize(count);
  FBUBBLERectDestArray.resize(count);
  FPress.resize(count, false);
}

void TiPhonePopupPanel::LayoutItem(int index, const std::string& text, int fontSize) {
  const double f = DPIAdjust();
  const int pad = vcl::RoundHalfEven(8 * f), h = vcl::RoundHalfEven(31 * f);
  vcl::TCanvas& c = Canvas();
  c.Font.Name = "Arial";
  c.Font.PixelsPerInch = MonitorDpiY();
  c.Font.Size = fontSize;
  c.Font.Style = vcl::fsBold;
  c.Font.Color = vcl::clWhite;
  vcl::TRect measured{0, 0, 0, 0};
  c.DrawText(text, measured, vcl::DT_CALCRECT | vcl::DT_SINGLELINE | vcl::DT_VCENTER | vcl::DT_CENTER);
  int x = 0;
  for (int i = 0; i < index; ++i) x += FBUBBLERectDestArray[i].Width();
  const int tw = measured.Width();
  FTextArray[index] = text;
  FTextRectOriArray[index] = measured;
  FBUBBLERectDestArray[index] = {x, 0, x + 2 * pad + tw, h};
  FTextRectDestArray[index] = {x + pad, 0, x + pad + tw, h};
}

void TiPhonePopupPanel::UpdateWidth() {
  int width = 0;
  for (const vcl::TRect& cell : FBUBBLERectDestArray) width += cell.Width();
  SetBounds(Left(), Top(), width, vcl::RoundHalfEven(37 * DPIAdjust()));
}

void TiPhonePopupPanel::SetTexts(const std::vector<std::string>& Texts) {
  Actions.assign(Texts.size(), TiPhonePopupActionRecord());
  ResizeItems(Texts.size());
  std::fill(FPress.begin(), FPress.end(), false);
  FPressIndex = 0;
  for (size_t i = 0; i < Texts.size(); ++i) LayoutItem(static_cast<int>(i), Texts[i], 10);
  UpdateWidth();
}

void TiPhonePopupPanel::AddActionRecord(const TiPhonePopupActionRecord& ActionRecord) {
  Actions.push_back(ActionRecord);
  ResizeItems(Actions.size());
  LayoutItem(static_cast<int>(Actions.size()) - 1, ActionRecord.ActionName, 9);
  UpdateWidth();
}

void TiPhonePopupPanel::Clear() { Actions.clear(); }

// ---- placement ---------------------------------------------------------------------------------------
void TiPhonePopupPanel::SetParent(vcl::TWinControl* parent) {
  if (parent == FPopupParent) return;
  if (FPopupParent) RemoveFreeNotification(FPopupParent);
  FPopupParent = parent;
  if (FPopupParent) FreeNotification(FPopupParent);
}

void TiPhonePopupPanel::Notification(vcl::TComponent* component, vcl::TOperation operation) {
  TOrbControl::Notification(component, operation);
  if (operation == vcl::opRemove && component == FPopupParent) FPopupParent = nullptr;
}

void TiPhonePopupPanel::SetPos(int BottomX, int BottomY) {
  SetScreenPos(FPopupParent ? FPopupParent->ClientToScreen({BottomX, BottomY}) : vcl::TPoint{BottomX, BottomY});
}

void TiPhonePopupPanel::SetPos(vcl::TControl* Sender) {
  if (!Sender) return;
  SetScreenPos(Sender->ClientToScreen({vcl::RoundHalfEven(Sender->Width() / 2.0), 0}));
}

void TiPhonePopupPanel::SetScreenPos(vcl::TPoint tip) {
  const QPoint at(tip.X, tip.Y);
  QScreen* screen = QGuiApplication::screenAt(at);
  if (!screen && FPopupParent && FPopupParent->Widget()) screen = FPopupParent->Widget()->window()->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  vcl::TRect monitor{-1000000, -1000000, 1000000, 1000000};
  if (screen) {
    const QRect r = screen->availableGeometry();
    monitor = {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
  }
  const TBubblePlacement p = PlaceBubble(tip, Width(), DPIAdjust(), monitor);
  FArrowPoint = p.Arrow;
  SetBounds(p.TopLeft.X, p.TopLeft.Y, Width(), Height());
  if (Visible()) Widget()->setMask(Shape());  // moved while shown: the arrow's new place
}

// ---- showing -----------------------------------------------------------------------------------------
QRegion TiPhonePopupPanel::Shape() const {
  const double f = DPIAdjust();
  const int bar = vcl::RoundHalfEven(31 * f), r = vcl::RoundHalfEven(12 * f);
  const int W = Width();
  // The rounded bar (corner ellipses r wide and high) and the arrow below it.
  QRegion shape(r / 2, 0, std::max(0, W - r / 2 * 2), bar);
  shape += QRegion(0, r / 2, W, std::max(0, bar - r / 2 * 2));
  for (const QPoint corner : {QPoint(0, 0), QPoint(W - r, 0), QPoint(0, bar - r), QPoint(W - r, bar - r)})
    shape += QRegion(corner.x(), corner.y(), r, r, QRegion::Ellipse);
  QPolygon arrow;
  for (const vcl::TPoint& p : FArrowPoint) arrow << QPoint(p.X, p.Y);
  return shape + QRegion(arrow, Qt::OddEvenFill);
}

void TiPhonePopupPanel::ShowWindow() {
  Widget()->setMask(Shape());
  NeedRePaint = true;
  if (FPopupParent && FPopupParent->Widget()) {
    QWidget* top = FPopupParent->Widget()->window();
    Widget()->winId();
    if (Widget()->windowHandle() && top->windowHandle())
      Widget()->windowHandle()->setTransientParent(top->windowHandle());
  }
  if (Visible())
    Widget()->raise();  // a window being shown comes to the front by itself
  else
    SetVisible(true);
  Invalidate();
}

void TiPhonePopupPanel::HideWindow() {
  if (Visible()) SetVisible(false);
}

void TiPhonePopupPanel::CMVisibleChanged() {
  QWidget* w = Widget();
  if (Visible()) {
    if (!FCloser) FCloser = std::make_unique<TPopupCloser>(this);
    qApp->installEventFilter(FCloser.get());
    w->show();
  } else {
    if (FCloser) qApp->removeEventFilter(FCloser.get());
    w->hide();
  }
}

bool TiPhonePopupPanel::IsParentWindow(const QObject* object) const {
  return FPopupParent && FPopupParent->Widget() && object == FPopupParent->Widget()->window();
}

bool TiPhonePopupPanel::OwnsObject(const QObject* object) const {
  const QWidget* self = Widget();
  if (const auto* w = qobject_cast<const QWidget*>(object)) return w->window() == self;
  if (const auto* win = qobject_cast<const QWindow*>(object)) return win == self->windowHandle();
  return false;
}

// ---- mouse -------------------------------------------------------------------------------------------
bool TiPhonePopupPanel::PressAt(int x, int y) {
  bool changed = false;
  for (size_t i = 0; i < FBUBBLERectDestArray.size(); ++i) {
    const vcl::TRect& cell = FBUBBLERectDestArray[i];
    const bool inside = x >= cell.Left && x <= cell.Right && y >= cell.Top && y <= cell.Bottom;
    if (inside && !FPress[i]) {
      FPress[i] = true;
      FPressIndex = static_cast<int>(i) + 1;
      changed = true;
    }
  }
  return changed;
}

bool TiPhonePopupPanel::ReleaseAll() {
  bool changed = false;
  for (size_t i = 0; i < FPress.size(); ++i) {
    if (FPress[i]) {
      FPress[i] = false;
      changed = true;
    }
  }
  FPressIndex = 0;
  return changed;
}

bool TiPhonePopupPanel::BeyondTolerance(vcl::TPoint screen) const {
  return std::abs(screen.Y - BackupMouseYPos) > 3 || std::abs(screen.X - BackupMouseXPos) >= 4;
}

void TiPhonePopupPanel::PressFromMessage(const vcl::TMouseMsg& m) {
  const vcl::TPoint screen = ClientToScreen({m.X, m.Y});
  BackupMouseXPos = screen.X;
  BackupMouseYPos = screen.Y;
  if (PressAt(m.X, m.Y)) Repaint();
}

void TiPhonePopupPanel::WMLButtonDown(vcl::TMouseMsg& m) {
  vcl::TComponentWatch watch(this);
  TOrbControl::WMLButtonDown(m);
  if (!watch.Alive()) return;
  PressFromMessage(m);
}

void TiPhonePopupPanel::WMLButtonDblClk(vcl::TMouseMsg& m) {
  vcl::TComponentWatch watch(this);
  TOrbControl::WMLButtonDblClk(m);
  if (!watch.Alive()) return;
  PressFromMessage(m);
}

void TiPhonePopupPanel::WMLButtonUp(vcl::TMouseMsg& m) {
  // A release that lies beyond the tolerance counts as a drag off the item, even without a move before it.
  if (BeyondTolerance(ClientToScreen({m.X, m.Y})) && ReleaseAll()) Repaint();
  vcl::TComponentWatch watch(this);
  TOrbControl::WMLButtonUp(m);  // OnClick and OnMouseUp still see PressIndex
  if (!watch.Alive()) return;
  if (ReleaseAll()) Repaint();
}

void TiPhonePopupPanel::WMMouseMove(vcl::TMouseMsg& m) {
  vcl::TComponentWatch watch(this);
  TOrbControl::WMMouseMove(m);
  if (!watch.Alive() || !(m.Keys & vcl::ssLeft)) return;
  const vcl::TPoint screen = ClientToScreen({m.X, m.Y});
  if (!BeyondTolerance(screen)) return;
  BackupMouseXPos = screen.X;
  BackupMouseYPos = screen.Y;
  if (ReleaseAll()) Repaint();
}

// ---- painting ----------------------------------------------------------------------------------------
namespace {
// The skin's colour in the middle of a state's bar, a little above its foot.
vcl::TColor BubbleColour(const QImage& image, bool pressed) {
  const int stateTop = pressed ? image.height() / 2 : 0;
  const int y = std::clamp(stateTop + image.height() / 2 - 13, 0, image.height() - 1);
  return vcl::FromQColor(image.pixelColor(image.width() / 2, y));
}
}  // namespace

void TiPhonePopupPanel::Paint() {
  if (ResourceName.empty()) return;
  const vcl::TPngImage* skin = FindResourcePNG(GetResourceNameBaseOnDPI(ResourceName, isptApp));
  if (!skin || skin->Empty()) return;
  const QImage& image = skin->Image();
  const double f = DPIAdjust();
  const int cap = vcl::RoundHalfEven(8 * f), bar = vcl::RoundHalfEven(31 * f), arrowH = vcl::RoundHalfEven(6 * f);
  // The slices at the skin's own scale.
  const double s = image.width() / double(kSkinWidth);
  const int stateH = image.height() / 2;
  auto slice = [&](const vcl::TRect& r, int stateTop) {
    return vcl::TRect{vcl::RoundHalfEven(r.Left * s), stateTop,
                      r.Right == kSkinWidth ? image.width() : vcl::RoundHalfEven(r.Right * s), stateTop + stateH};
  };
  vcl::TCanvas& c = Canvas();
  c.StretchMode = vcl::smColorOnColor;
  const int n = ItemCount();
  // The bar's ground in the bubble's colour: the window's shape is cut without smoothing, so what shows
  // through the skin's soft corners inside it is the bubble, not a light fringe.
  c.Brush.Style = vcl::bsSolid;
  c.Brush.Color = BubbleColour(image, false);
  c.FillRect({0, 0, Width(), bar});
  auto line = [&](int x, vcl::TColor colour) {
    c.Pen.Color = colour;
    c.Pen.Width = 1;
    c.MoveTo(x, 1);
    c.LineTo(x, bar);
  };
  for (int i = 0; i < n; ++i) {
    const int top = FPress[i] ? stateH : 0;
    const vcl::TRect left = slice(FBUBBLERectOri1, top), middle = slice(FBUBBLERectOri2, top),
                     right = slice(FBUBBLERectOri3, top);
    const int L = FBUBBLERectDestArray[i].Left, R = FBUBBLERectDestArray[i].Right;
    if (n == 1) {
      c.StretchBlt({L, 0, L + cap, bar}, image, left);
      c.StretchBlt({L + cap, 0, R - cap, bar}, image, middle);
      c.StretchBlt({R - cap, 0, R, bar}, image, right);
    } else if (i == 0) {
      c.StretchBlt({L, 0, L + cap, bar}, image, left);
      c.StretchBlt({L + cap, 0, R, bar}, image, middle);
      line(R - 1, kSeparatorDark);
    } else if (i < n - 1) {
      c.StretchBlt({L, 0, R, bar}, image, middle);
      line(R - 1, kSeparatorDark);
      line(L, kSeparatorLight);
    } else {
      c.StretchBlt({L, 0, R - cap, bar}, image, middle);
      c.StretchBlt({R - cap, 0, R, bar}, image, right);
      line(L, kSeparatorLight);
    }
    c.Font.Name = "Arial";
    c.Font.PixelsPerInch = MonitorDpiY();
    c.Font.Size = 9;
    c.Font.Style = vcl::fsBold;
    c.Font.Color = vcl::clWhite;
    c.Brush.Style = vcl::bsClear;
    vcl::TRect text = FTextRectDestArray[i];
    text.Bottom = bar;
    c.DrawText(FTextArray[i], text, vcl::DT_SINGLELINE | vcl::DT_VCENTER | vcl::DT_CENTER | vcl::DT_NOPREFIX);
  }
  // The arrow takes the bubble's colour under the item it leaves from; the window's shape cuts the strip
  // below the bar down to the arrow.
  for (int i = 0; i < n; ++i) {
    const vcl::TColor colour = BubbleColour(image, FPress[i]);
    c.Pen.Color = colour;
    c.Pen.Width = 2;
    c.Brush.Color = colour;
    c.Brush.Style = vcl::bsSolid;
    const int L = FBUBBLERectDestArray[i].Left, R = FBUBBLERectDestArray[i].Right;
    const int from = std::max(FArrowPoint[0].X + 1, L), to = std::min(FArrowPoint[1].X, R);
    if (from < to) {
      c.MoveTo(from, bar - 1);
      c.LineTo(to, bar - 1);
    }
    c.FillRect({L, bar, R + 6, bar + arrowH});
  }
  CanvasPainted = true;
  NeedRePaint = false;
  PaintMaskOverlay(c, *this);
}

}  // namespace lumora
