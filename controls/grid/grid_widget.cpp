/*
 * Connects the Qt widgets to the grid. The viewport turns paint, key, character, wheel and
 * pan-gesture events into grid calls. The frame lays out the viewport and the two bars, turns bar
 * actions into SB_ codes, and moves each thumb back to the grid's ScrollBarPos afterwards. It also
 * watches application-wide focus changes to send the grid its kill-focus, set-focus, exit and
 * enter calls. Every call into the grid runs through the viewport's Guard, and where one call may
 * free the grid, a TComponentWatch stops the calls after it.
 */
#include "controls/grid/grid_widget.h"

#include <QApplication>
#include <QGestureEvent>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPanGesture>
#include <QScrollBar>
#include <QWheelEvent>

#include "controls/grid/custom_grid.h"
#include "controls/grid/grid_keys.h"
#include "controls/grid/inplace_edit.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/screen.h"

namespace lumora {

// ---- TGridViewport -------------------------------------------------------------------------------------
TGridViewport::TGridViewport(TCustomGrid* grid, QWidget* parent) : vcl::TVclWidget(grid, parent), grid_(grid) {
  // Qt does not erase the background before painting, so the grid has to cover the whole exposed
  // area itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  // Without this grab no pan gesture events reach event().
  grabGesture(Qt::PanGesture);
}

bool TGridViewport::event(QEvent* e) {
  if (e->type() == QEvent::KeyPress && grid_) {
    // Tab and Shift+Tab move between cells when the grid wants them, instead of moving the focus on.
    auto* k = static_cast<QKeyEvent*>(e);
    // Handled here because QWidget::event uses Tab for focus navigation before keyPressEvent would
    // see it.
    if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) && grid_->WantTabs()) {
      keyPressEvent(k);
      return true;
    }
  }
  if (e->type() == QEvent::Gesture && grid_) {
    auto* g = static_cast<QGestureEvent*>(e);
    if (auto* pan = static_cast<QPanGesture*>(g->gesture(Qt::PanGesture))) {
      g->accept(pan);
      const QPoint hot = mapFromGlobal(pan->hotSpot().toPoint());
      // The start point is taken only when the gesture begins; later states add the total offset
      // to it, e.g. start (100, 50) with offset (-20, 5) gives (80, 55).
      if (pan->state() == Qt::GestureStarted) panStart_ = {hot.x(), hot.y()};
      const vcl::TPoint at{panStart_.X + static_cast<int>(pan->offset().x()),
                           panStart_.Y + static_cast<int>(pan->offset().y())};
      const bool begin = pan->state() == Qt::GestureStarted;
      // A cancelled pan also ends the grid's pan, so it never stays half-begun.
      const bool end = pan->state() == Qt::GestureFinished || pan->state() == Qt::GestureCanceled;
      Guard("grid gesture", [&] { grid_->GesturePan(begin, end, at); });
      return true;
    }
  }
  return vcl::TVclWidget::event(e);
}

void TGridViewport::paintEvent(QPaintEvent* e) {
  // The area to paint, in the viewport's own coordinates (whatever device the paint goes to).
  if (grid_) grid_->FExposed = {e->rect().left(), e->rect().top(), e->rect().right() + 1, e->rect().bottom() + 1};
  vcl::TVclWidget::paintEvent(e);
}

void TGridViewport::keyPressEvent(QKeyEvent* e) {
  if (!grid_) return vcl::TVclWidget::keyPressEvent(e);
  // Keys first, then the characters they type (the grid's own character handling opens the editor).
  Guard("grid key", [&] {
    uint16_t key = GridVirtualKey(e->key());
    vcl::TShiftState shift = vcl::ShiftFromQt(e->modifiers(), Qt::NoButton);
    if (e->key() == Qt::Key_Backtab) shift |= vcl::ssShift;
    // A KeyDown or WMChar handler may free the grid; the watch stops further characters from
    // reaching it.
    vcl::TComponentWatch watch(grid_);
    if (key) grid_->KeyDown(key, shift);
    for (char32_t ch : e->text().toUcs4()) {
      if (!watch.Alive()) return;
      char32_t c = ch;
      grid_->WMChar(c);
    }
  });
}

void TGridViewport::wheelEvent(QWheelEvent* e) {
  // A wheel step arrives as one message with its delta; events without a vertical delta are not steps.
  const int delta = e->angleDelta().y();
  // Ignoring the event lets Qt pass it to the parent, so a wheel with only a horizontal delta is
  // not lost.
  if (!grid_ || delta == 0) return e->ignore();
  e->accept();
  const QPoint p = e->position().toPoint();
  Guard("grid wheel", [&] {
    grid_->DoMouseWheel(vcl::ShiftFromQt(e->modifiers(), e->buttons()), delta, {p.x(), p.y()});
  });
}

// Focus changes reach the grid through the frame, which sees where the focus came from and went to.
void TGridViewport::focusInEvent(QFocusEvent* e) { QWidget::focusInEvent(e); }
void TGridViewport::focusOutEvent(QFocusEvent* e) { QWidget::focusOutEvent(e); }

// Grid code gets the same event boundary as the viewport's own entry points.
void TCustomGrid::RunGuarded(const char* where, const std::function<void()>& f) { FViewport->Guard(where, f); }

// ---- TGridFrame ----------------------------------------------------------------------------------------
TGridFrame::TGridFrame(TCustomGrid* grid) : grid_(grid) {
  viewport_ = new TGridViewport(grid, this);
  const QString style = vcl::ScrollBarStyleSheet();
  // Index 0 is the horizontal bar (SB_HORZ) and index 1 the vertical one.
  for (int bar = 0; bar < 2; ++bar) {
    auto* b = new QScrollBar(bar == SB_HORZ ? Qt::Horizontal : Qt::Vertical, this);
    b->setStyleSheet(style);
    // Bars start empty and hidden; SetRange shows one once its maximum is above 0.
    b->setRange(0, 0);
    b->setFocusPolicy(Qt::NoFocus);
    b->hide();
    // The filter routes the wheel over a bar to the grid (see eventFilter).
    b->installEventFilter(this);
    QObject::connect(b, &QScrollBar::actionTriggered, this, [this, bar](int action) { BarAction(bar, action); });
    QObject::connect(b, &QScrollBar::sliderReleased, this, [this, bar] { BarReleased(bar); });
    bars_[bar] = b;
  }
  // Focusing the frame focuses the viewport, which is the widget that handles keys.
  setFocusProxy(viewport_);
  QObject::connect(qApp, &QApplication::focusChanged, this,
                   [this](QWidget* old, QWidget* now) { FocusChanged(old, now); });
}

// The focus leaves with the viewport while the widgets go: nothing may reach the grid by then.
TGridFrame::~TGridFrame() { QObject::disconnect(qApp, nullptr, this, nullptr); }

// Once the grid is gone, both frame and viewport drop their pointer, and every handler here
// returns early on a null grid_.
void TGridFrame::Forget() {
  grid_ = nullptr;
  viewport_->Forget();
  viewport_->Detach();
}

QScrollBar* TGridFrame::Bar(int bar) const { return bars_[bar == SB_HORZ ? 0 : 1]; }

int TGridFrame::BorderWidth() const {
  if (!grid_ || grid_->BorderStyle() == bsNoBorder) return 0;
  // Two pixels for the two-line frame paintEvent draws, one for the single line.
  return grid_->Ctl3D() ? 2 : 1;
}

void TGridFrame::Layout() {
  if (!grid_) return;
  const int b = BorderWidth();
  // The vertical bar's width is also used as the horizontal bar's height.
  const int ext = vcl::GetSystemMetrics(vcl::SM_CXVSCROLL);
  const bool v = !bars_[1]->isHidden(), h = !bars_[0]->isHidden();
  // E.g. width 300, border 2 and a shown vertical bar 17 wide gives 300 - 4 - 17 = 279; the result
  // never drops below 0.
  const int cw = std::max(0, width() - 2 * b - (v ? ext : 0));
  const int ch = std::max(0, height() - 2 * b - (h ? ext : 0));
  viewport_->setGeometry(b, b, cw, ch);
  bars_[1]->setGeometry(b + cw, b, ext, ch);
  bars_[0]->setGeometry(b, b + ch, cw, ext);
  update();
  // The grid hears of a size change only when the client size actually changes; the initial -1
  // makes the first layout report it.
  if (cw != clientW_ || ch != clientH_) {
    clientW_ = cw;
    clientH_ = ch;
    grid_->WMSize();
  }
}

void TGridFrame::SetRange(int bar, int max) {
  QScrollBar* b = Bar(bar);
  const bool show = max > 0;
  if (b->maximum() != max) b->setRange(0, max);
  // The thumb shows how much of the grid is in view for the 0..127 scale.
  b->setPageStep(max > 0 ? std::max(1, max / 8) : 1);
  // Equal values mean the visibility must flip; Layout then gives the space to or takes it from
  // the viewport.
  if (show == b->isHidden()) {
    b->setVisible(show);
    Layout();
  }
}

void TGridFrame::SetPosition(int bar, int position) {
  QScrollBar* b = Bar(bar);
  // While the user drags the thumb it is not moved under the pointer.
  if (b->isSliderDown()) return;
  if (b->value() != position) b->setValue(position);
}

bool TGridFrame::HoldsWidget(const QWidget* widget) const {
  // Walks up the parent chain, so the frame itself and every widget inside it count.
  for (const QWidget* w = widget; w; w = w->parentWidget())
    if (w == this) return true;
  return false;
}

void TGridFrame::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  Layout();
}

void TGridFrame::paintEvent(QPaintEvent*) {
  if (!grid_) return;
  QPainter p(this);
  // Only the square between the two bars is erased; the viewport paints everything else.
  const int b = BorderWidth();
  // The square exists only when both bars are shown.
  if (!bars_[0]->isHidden() && !bars_[1]->isHidden())
    p.fillRect(QRect(bars_[1]->x(), bars_[0]->y(), bars_[1]->width(), bars_[0]->height()),
               vcl::ToQColor(grid_->Color()));
  if (b == 0) return;
  const QRect r = rect();
  if (b == 1) {
    p.setPen(vcl::ToQColor(vcl::clWindowFrame));
    p.drawRect(r.adjusted(0, 0, -1, -1));
  } else {
    p.setPen(vcl::ToQColor(vcl::clBtnShadow));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.setPen(vcl::ToQColor(vcl::cl3DLight));
    p.drawRect(r.adjusted(1, 1, -2, -2));
  }
}

bool TGridFrame::eventFilter(QObject* watched, QEvent* e) {
  // The wheel over a bar is the grid's wheel, as it is over the cells.
  if (e->type() == QEvent::Wheel && grid_ && (watched == bars_[0] || watched == bars_[1])) {
    auto* w = static_cast<QWheelEvent*>(e);
    const int delta = w->angleDelta().y();
    // A wheel without a vertical delta stays with the bar.
    if (delta == 0) return false;
    // Mapped into viewport coordinates, so the grid gets the same coordinates as for a wheel over
    // the cells.
    const QPoint p = viewport_->mapFromGlobal(w->globalPosition().toPoint());
    viewport_->Guard("grid wheel", [&] {
      grid_->DoMouseWheel(vcl::ShiftFromQt(w->modifiers(), w->buttons()), delta, {p.x(), p.y()});
    });
    // Consumed, so the bar does not also scroll itself.
    return true;
  }
  return false;
}

void TGridFrame::BarAction(int bar, int action) {
  if (!grid_) return;
  int code = -1;
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; break;
    case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; break;
    case QAbstractSlider::SliderPageStepAdd: code = SB_PAGEDOWN; break;
    case QAbstractSlider::SliderPageStepSub: code = SB_PAGEUP; break;
    case QAbstractSlider::SliderToMinimum: code = SB_TOP; break;
    case QAbstractSlider::SliderToMaximum: code = SB_BOTTOM; break;
    case QAbstractSlider::SliderMove: code = SB_THUMBTRACK; break;
    // Any other action, such as SliderNoAction, is not passed on.
    default: return;
  }
  QScrollBar* b = bars_[bar];
  // When actionTriggered fires, Qt has already moved sliderPosition by the action but not yet the
  // value, so this is the target position.
  const int pos = b->sliderPosition();
  viewport_->Guard("grid scroll bar", [&] {
    if (bar == 0)
      grid_->WMHScroll(code, pos);
    else
      grid_->WMVScroll(code, pos);
  });
  // The grid decides where the thumb stands, except while the user drags it.
  if (grid_ && !(code == SB_THUMBTRACK && b->isSliderDown())) b->setSliderPosition(grid_->ScrollBarPos(bar));
}

void TGridFrame::BarReleased(int bar) {
  if (!grid_) return;
  QScrollBar* b = bars_[bar];
  const int pos = b->sliderPosition();
  viewport_->Guard("grid scroll bar", [&] {
    if (bar == 0)
      grid_->WMHScroll(SB_THUMBPOSITION, pos);
    else
      grid_->WMVScroll(SB_THUMBPOSITION, pos);
  });
  if (grid_) b->setValue(grid_->ScrollBarPos(bar));
}

void TGridFrame::FocusChanged(QWidget* old, QWidget* now) {
  if (!grid_) return;
  // Both tests are taken before any handler runs, since the handlers may move the focus again.
  const bool wasIn = old && HoldsWidget(old), isIn = now && HoldsWidget(now);
  const QWidget* editor = grid_->InplaceEditor() ? grid_->InplaceEditor()->Widget() : nullptr;
  auto inEditor = [editor](const QWidget* w) {
    for (; w; w = w->parentWidget())
      if (w == editor) return true;
    return false;
  };
  viewport_->Guard("grid focus", [&] {
    vcl::TComponentWatch watch(grid_);
    // WMKillFocus is told whether the focus went into the in-place editor, and WMSetFocus whether
    // it came from there.
    if (old == viewport_) grid_->WMKillFocus(now && inEditor(now));
    if (watch.Alive() && now == viewport_) grid_->WMSetFocus(old && inEditor(old));
    // Exit and enter fire only when the focus crosses the frame's edge; moving between viewport
    // and editor fires neither.
    if (watch.Alive() && wasIn && !isIn) grid_->DoExit();
    if (watch.Alive() && isIn && !wasIn) grid_->DoEnter();
  });
}

}  // namespace lumora
