/*
 * Gives a target window control resize handles by installing an event filter on its widget and,
 * when different, its client widget. Hook creates the filter, turns on mouse tracking, registers a
 * paint overlay and computes the grip rectangle. Unhook undoes these, and SetTargetControl and
 * SetEnabled call it before changing state. The filter passes each event to HandleEvent, which
 * moves the grip on resizes, sets the cursor by hit code over the client, and on a left press asks
 * the window system to resize along the matching edges. All grips of one target share its cursor
 * through a widget property that names the grip owning it.
 */
#include "controls/size_grip.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariant>
#include <QWidget>
#include <QWindow>

namespace lumora {

// Passes every event of the widgets it watches to the grip; returning true makes Qt drop the
// event.
class TSizeGripFilter : public QObject {
 public:
  explicit TSizeGripFilter(TSizeGrip* grip) : grip_(grip) {}
  bool eventFilter(QObject* watched, QEvent* e) override { return grip_->HandleEvent(watched, e); }

 private:
  TSizeGrip* grip_;
};

namespace {
// The grips of one target share its cursor: the one that set it is the one that takes it back, so that
// moving from one grip straight into another keeps the other's cursor whatever order the filters run in.
constexpr const char* kCursorOwner = "lumoraSizeGripCursor";

// The grip's address is stored as the owner, so only this grip's ReleaseCursor unsets it; another
// grip's TakeCursor overwrites the owner.
void TakeCursor(QWidget* client, const TSizeGrip* grip, Qt::CursorShape shape) {
  client->setCursor(shape);
  client->setProperty(kCursorOwner, QVariant::fromValue(reinterpret_cast<quintptr>(grip)));
}

void ReleaseCursor(QWidget* client, const TSizeGrip* grip) {
  // When another grip took the cursor since, or no grip holds it, the cursor is left alone.
  if (client->property(kCursorOwner).value<quintptr>() != reinterpret_cast<quintptr>(grip)) return;
  client->setProperty(kCursorOwner, QVariant());
  client->unsetCursor();
}
}  // namespace

// A window control owner becomes the target itself, a plain control owner hands over its parent,
// and any other owner leaves the grip without a target.
TSizeGrip::TSizeGrip(vcl::TComponent* AOwner) : vcl::TComponent(AOwner) {
  if (auto* win = dynamic_cast<vcl::TWinControl*>(AOwner))
    SetTargetControl(win);
  else if (auto* c = dynamic_cast<vcl::TControl*>(AOwner))
    SetTargetControl(c->Parent());
}

// Dropping the target unhooks the filter and overlay and removes the free notification before the
// grip is gone.
TSizeGrip::~TSizeGrip() { SetTargetControl(nullptr); }

void TSizeGrip::SetTargetControl(vcl::TWinControl* target) {
  if (target == FTargetControl) return;
  // The old target's notification is removed before unhooking; Hook runs only after FTargetControl
  // holds the new target, because it reads it.
  if (FTargetControl) RemoveFreeNotification(FTargetControl);
  Unhook();
  FTargetControl = target;
  if (FTargetControl) {
    Hook();
    FTargetControl->FreeNotification(this);
  }
}

void TSizeGrip::SetEnabled(bool value) {
  Unhook();
  FEnabled = value;
  Hook();
}

void TSizeGrip::SetStyle(TSizeGripStyle style) {
  FStyle = style;
  InvalidateGrip();
}

// Only a hooked grip is recomputed; invalidating before and after repaints both the old and the
// new area, e.g. the corner grows from 18 to 27 pixels at 1.5.
void TSizeGrip::SetDPIAdjustExtended(double value) {
  if (value == FDPIAdjustExtended) return;
  FDPIAdjustExtended = value;
  if (FHooked) {
    InvalidateGrip();
    CalcGripRect(FSizeGripRect);
    InvalidateGrip();
  }
}

void TSizeGrip::Notification(vcl::TComponent* component, vcl::TOperation operation) {
  if (operation == vcl::opRemove && component == FTargetControl) {
    // Unhook is not used here because it would reach into the target's widgets and overlay.
    FHooked = false;  // the target's widget goes with it
    FFilter.reset();
    FTargetControl = nullptr;
    FSizeGripRect = {};
  }
}

void TSizeGrip::Hook() {
  // Does nothing when already hooked, without a target, disabled, or while the grip or the target
  // is being destroyed.
  if (FHooked || !FTargetControl || !FEnabled || Destroying() || FTargetControl->Destroying()) return;
  FFilter = std::make_unique<TSizeGripFilter>(this);
  FTargetControl->Widget()->installEventFilter(FFilter.get());
  // Mouse events are handled only on the client widget and resizes only on the outer one, so both
  // need the filter.
  if (FTargetControl->ClientWidget() != FTargetControl->Widget())
    FTargetControl->ClientWidget()->installEventFilter(FFilter.get());
  // Makes plain moves with no button pressed arrive, so the cursor can change on hover.
  FTargetControl->ClientWidget()->setMouseTracking(true);
  FTargetControl->SetPaintOverlay(this, [this](QPainter& p) {
    if (!FTargetControl) return;
    vcl::TCanvas canvas;
    canvas.Bind(&p);
    PaintGrip(canvas, FSizeGripRect);
  });
  FHooked = true;
  // Unhook left the rectangle empty, and InvalidateGrip skips an empty one, so it is computed
  // first.
  CalcGripRect(FSizeGripRect);
  InvalidateGrip();
}

void TSizeGrip::Unhook() {
  if (!FHooked) return;
  FHooked = false;
  if (FTargetControl && FTargetControl->ClientWidget()) ReleaseCursor(FTargetControl->ClientWidget(), this);
  FFilter.reset();  // removing the filter object removes it from the widgets
  if (FTargetControl) FTargetControl->SetPaintOverlay(this, nullptr);
  // Invalidated before the rectangle is cleared, since InvalidateGrip skips an empty rectangle.
  InvalidateGrip();
  FSizeGripRect = {};
}

void TSizeGrip::InvalidateGrip() {
  if (!FTargetControl || FSizeGripRect.IsEmpty()) return;
  FTargetControl->InvalidateRect(FSizeGripRect);
}

void TSizeGrip::CalcGripRect(vcl::TRect& rect) {
  if (!FTargetControl) {
    rect = {};
    return;
  }
  // Cuts a strip from the client rectangle by style, sizes scaled from 96 DPI. For a 300 x 200
  // client at factor 1, sgsRight gives 292..300 by 0..182, leaving the bottom 18 for a corner, and
  // sgsCorner gives 282..300 by 182..200, or 0..18 with RightToLeft.
  rect = FTargetControl->ClientRect();
  const double s = FDPIAdjustExtended;
  auto sc = [s](int v) { return vcl::RoundHalfEven(v * s); };
  switch (FStyle) {
    case sgsLeft: rect.Right = sc(8); break;
    case sgsRight:
      rect.Left = rect.Right - sc(8);
      rect.Bottom -= sc(18);
      break;
    case sgsTop: rect.Bottom = sc(8); break;
    case sgsBottom:
      rect.Top = rect.Bottom - sc(8);
      rect.Right -= sc(18);
      break;
    case sgsCorner:
      rect.Top = rect.Bottom - sc(18);
      if (RightToLeft)
        rect.Right = rect.Left + sc(18);
      else
        rect.Left = rect.Right - sc(18);
      break;
  }
}

int TSizeGrip::HitTest(int x, int y) const {
  if (!FHooked || !FTargetControl || !FSizeGripRect.Contains({x, y})) return HTNOWHERE;
  switch (FStyle) {
    case sgsLeft: return HTLEFT;
    case sgsRight: return HTRIGHT;
    case sgsTop: return HTTOP;
    case sgsBottom: return HTBOTTOM;
    case sgsCorner: return RightToLeft ? HTBOTTOMLEFT : HTBOTTOMRIGHT;
  }
  return HTNOWHERE;
}

bool TSizeGrip::HandleEvent(QObject* watched, void* event) {
  auto* e = static_cast<QEvent*>(event);
  if (!FHooked || !FTargetControl) return false;
  QWidget* client = FTargetControl->ClientWidget();
  // A resize of the outer widget moves the grip; false lets the widget still handle the resize.
  if (e->type() == QEvent::Resize && watched == FTargetControl->Widget()) {
    InvalidateGrip();
    CalcGripRect(FSizeGripRect);
    InvalidateGrip();
    return false;
  }
  if (watched != client) return false;
  if (e->type() == QEvent::MouseMove || e->type() == QEvent::MouseButtonPress) {
    auto* me = static_cast<QMouseEvent*>(e);
    const QPoint p = me->position().toPoint();
    const int hit = HitTest(p.x(), p.y());
    // Outside the grip the cursor is handed back only if this grip holds it, so a neighbouring
    // grip's cursor stays.
    if (hit == HTNOWHERE) {
      ReleaseCursor(client, this);
      return false;
    }
    Qt::Edges edges;
    Qt::CursorShape shape = Qt::SizeFDiagCursor;
    switch (hit) {
      case HTLEFT:
        edges = Qt::LeftEdge;
        shape = Qt::SizeHorCursor;
        break;
      case HTRIGHT:
        edges = Qt::RightEdge;
        shape = Qt::SizeHorCursor;
        break;
      case HTTOP:
        edges = Qt::TopEdge;
        shape = Qt::SizeVerCursor;
        break;
      case HTBOTTOM:
        edges = Qt::BottomEdge;
        shape = Qt::SizeVerCursor;
        break;
      case HTBOTTOMLEFT:
        edges = Qt::BottomEdge | Qt::LeftEdge;
        shape = Qt::SizeBDiagCursor;
        break;
      // Covers HTBOTTOMRIGHT, which keeps the SizeFDiagCursor set above.
      default: edges = Qt::BottomEdge | Qt::RightEdge; break;
    }
    TakeCursor(client, this, shape);
    if (e->type() == QEvent::MouseButtonPress && me->button() == Qt::LeftButton) {
      if (QWindow* w = client->window()->windowHandle()) w->startSystemResize(edges);
    }
    // Presses inside the grip are consumed so the target never sees them; moves pass through.
    return e->type() == QEvent::MouseButtonPress;
  }
  if (e->type() == QEvent::Leave) ReleaseCursor(client, this);
  return false;
}

void TSizeGrip::PaintGrip(vcl::TCanvas& canvas, const vcl::TRect& rect) {
  if (FStyle != sgsCorner || rect.IsEmpty() || !FTargetControl) return;
  const vcl::TColor highlight = vcl::ColorToRGB(vcl::clBtnHighlight);
  const vcl::TColor shadow = vcl::ColorToRGB(vcl::clBtnShadow);
  const vcl::TColor back = vcl::ColorToRGB(FTargetControl->Color());
  // Each channel is the average of background and shadow, e.g. 240 and 160 give 200.
  const vcl::TColor middle =
      vcl::RGB((vcl::GetRValue(back) + vcl::GetRValue(shadow)) / 2, (vcl::GetGValue(back) + vcl::GetGValue(shadow)) / 2,
               (vcl::GetBValue(back) + vcl::GetBValue(shadow)) / 2);
  const int R = rect.Right, B = rect.Bottom;
  // Draws three diagonals 4 pixels apart from the bottom edge to the right edge; with R 300, B 200
  // and k 2, the first runs from (298, 199) to (300, 197).
  auto group = [&](vcl::TColor color, int k) {
    canvas.Pen.Color = color;
    for (int d : {0, 4, 8}) {
      canvas.MoveTo(R - k - d, B - 1);
      canvas.LineTo(R, B - k - d - 1);
    }
  };
  group(shadow, 2);
  group(middle, 3);
  group(highlight, 4);
  group(middle, 7);
  group(highlight, 8);
  group(shadow, 9);
}

}  // namespace lumora
