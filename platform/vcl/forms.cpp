/*
 * Forms and scroll boxes are backed by Qt widgets, and geometry, visibility and close requests
 * flow both ways between them. A TFormWidget passes Qt's resize, move, show and close events to
 * its TForm through Dispatch. The form pushes its own bounds back with setGeometry, and syncing_
 * keeps one side's echo from coming back. ShowModal runs a nested QEventLoop, which Close,
 * SetModalResult and the destructor quit. A TScrollBox puts a viewport and two bars in a
 * TScrollFrame: UpdateScrollBars derives the ranges from the children and lays out the parts,
 * ScrollTo moves the children and keeps the bars in step, and ControlsChanged queues one update
 * per event-loop pass.
 */
#include "platform/vcl/forms.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>

#include "platform/rtl/exception_boundary.h"
#include "platform/vcl/screen.h"
#include "platform/vcl/vcl_widget.h"

namespace vcl {

namespace {

// The top-level widget of a form. The form's destructor clears form_ through Forget, so Qt events
// that arrive after that reach no form.
class TFormWidget : public TVclWidget {
 public:
  explicit TFormWidget(TForm* form) : TVclWidget(form), form_(form) {}
  void Forget() { form_ = nullptr; }

 protected:
  // Each handler runs QWidget's own handler first and then tells the form, and only while form_ is
  // still set.
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    if (form_) Dispatch("resize", [&] { form_->WidgetResized(width(), height()); });
  }
  void moveEvent(QMoveEvent* e) override {
    QWidget::moveEvent(e);
    if (form_) Dispatch("move", [&] { form_->WidgetMoved(x(), y()); });
  }
  void showEvent(QShowEvent* e) override {
    QWidget::showEvent(e);
    if (form_) Dispatch("show", [&] { form_->WidgetShown(); });
  }
  // The close is always ignored here. The form decides through Close (OnCloseQuery, OnClose)
  // whether to hide, minimize, end a modal run or quit, so Qt never closes the widget by itself.
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    if (form_) Dispatch("close", [&] { form_->WidgetCloseRequested(); });
  }

 private:
  TForm* form_;
};

// The outer widget of a scroll box: holds the viewport and the bars and passes the wheel to the bars.
class TScrollFrame : public QWidget {
 public:
  explicit TScrollFrame(TScrollBox* box) : box_(box) {}
  void Forget() { box_ = nullptr; }

 protected:
  // The wheel over the frame goes to the vertical bar while that bar is shown, so it scrolls the
  // same way the bar does. With no bar shown the event is ignored, and Qt passes it on to the
  // parent widget.
  void wheelEvent(QWheelEvent* e) override {
    if (!box_) return;
    QScrollBar* bar = box_->VerticalBarWidget();
    if (bar && bar->isVisible()) {
      QCoreApplication::sendEvent(bar, e);
      e->accept();
    } else {
      e->ignore();
    }
  }
  // With ParentBackground set the frame paints nothing, so the parent's background shows through;
  // otherwise it fills itself with the box's Color.
  void paintEvent(QPaintEvent*) override {
    if (!box_ || box_->ParentBackground) return;
    QPainter p(this);
    p.fillRect(rect(), ToQColor(box_->Color()));
  }

 private:
  TScrollBox* box_;
};

// %1 is the bar's thickness and %2 the handle's corner radius, both filled in by
// ScrollBarStyleSheet. The step buttons get zero size, so only the handle and the transparent
// track remain.
const char* const kScrollBarStyle =
    "QScrollBar:vertical { background: transparent; width: %1px; margin: 0; }"
    "QScrollBar:horizontal { background: transparent; height: %1px; margin: 0; }"
    "QScrollBar::handle { background: #c4c8ce; border-radius: %2px; }"
    "QScrollBar::handle:hover { background: #a9aeb6; }"
    "QScrollBar::handle:vertical { min-height: 24px; margin: 2px 3px; }"
    "QScrollBar::handle:horizontal { min-width: 24px; margin: 3px 2px; }"
    "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
    "QScrollBar::add-page, QScrollBar::sub-page { background: none; }";

}  // namespace

QString ScrollBarStyleSheet() {
  const int extent = GetSystemMetrics(SM_CXVSCROLL);
  // The radius is half of the extent less the 6 px that the handle's side margins take, and at
  // least 2. For example, an extent of 17 gives (17 - 6) / 2 = 5.
  return QString::fromLatin1(kScrollBarStyle).arg(extent).arg(std::max(2, (extent - 6) / 2));
}

// ---- TForm ---------------------------------------------------------------------------------------------
TForm::TForm(TComponent* owner) : TCustomControl(owner) {
  // The same widget goes in as both arguments of AdoptWidget, where the scroll box passes its
  // frame and its viewport.
  auto* w = new TFormWidget(this);
  AdoptWidget(w, w);
  SetVisible(false);
  ParentBackground = false;
  SetColor(clBtnFace);
  // Starts at the screen's DPI, so CheckMonitorDpi reports a change only for a monitor that
  // differs from it.
  currentPPI_ = Screen().PixelsPerInch();
  // Registered with Screen so that Close can look over all forms; the destructor removes it again.
  Screen().AddForm(this);
  SetBounds(0, 0, 640, 480);
  w->setGeometry(0, 0, 640, 480);
}

// The destructor quits a modal loop that is still running and cuts the widget's link to this form,
// so Qt events during teardown reach no freed form.
TForm::~TForm() {
  Screen().RemoveForm(this);
  if (modalLoop_) modalLoop_->quit();
  if (auto* w = dynamic_cast<TFormWidget*>(Widget())) w->Forget();
}

// bsDialog replaces all flags with Qt::Dialog, while bsSingle and bsSizeable both get a plain
// window. Qt hides a shown widget when its window flags change, so the widget is shown again if it
// was visible before.
void TForm::SetBorderStyle(TFormBorderStyle style) {
  borderStyle_ = style;
  Qt::WindowFlags flags = Qt::Window;
  if (style == bsNone) flags |= Qt::FramelessWindowHint;
  if (style == bsDialog) flags = Qt::Dialog;
  const bool shown = Widget()->isVisible();
  Widget()->setWindowFlags(flags);
  if (shown) Widget()->show();
}

void TForm::SetConstraints(int minWidth, int minHeight) {
  minWidth_ = minWidth;
  minHeight_ = minHeight;
  // Negative minima are clamped to 0 for Qt, but MinWidth and MinHeight still return them as they
  // were given.
  Widget()->setMinimumSize(std::max(0, minWidth), std::max(0, minHeight));
}

// For a top-level form, bounds set in code are pushed to the widget while syncing_ is set, so the
// resize and move events this raises are not written back. Realign and Resize run only when the
// size changed, not after a pure move. A form that has a parent takes the ordinary control path.
void TForm::BoundsChanged(const TRect& old) {
  if (!syncing_ && Widget() && !Parent()) {
    syncing_ = true;
    Widget()->setGeometry(left_, top_, width_, height_);
    syncing_ = false;
    if (old.Width() != width_ || old.Height() != height_) {
      Realign();
      Resize();
    }
    return;
  }
  TWinControl::BoundsChanged(old);
}

// Takes a size that Qt reports, for example after the user drags an edge. It does nothing while
// the form is setting the geometry itself, or when the size is already the form's. Only width_ and
// height_ are stored before the form realigns its children and runs Resize.
void TForm::WidgetResized(int width, int height) {
  if (syncing_ || (width == width_ && height == height_)) return;
  syncing_ = true;
  const TRect old = BoundsRect();
  width_ = width;
  height_ = height;
  syncing_ = false;
  (void)old;
  Realign();
  Resize();
}

// A move reported by Qt updates the position without going through BoundsChanged, so no geometry
// is pushed back to the widget.
void TForm::WidgetMoved(int left, int top) {
  if (syncing_) return;
  left_ = left;
  top_ = top;
}

// The window handle exists once the form is shown, so the screen watch starts here. The DPI check
// catches a form that first appears on a monitor other than the one assumed at construction.
void TForm::WidgetShown() {
  WatchScreen();
  CheckMonitorDpi();
}

// Returns without setting screenWatched_ when there is no window handle yet, so a later show tries
// again. The window's screen gets a connection to its DPI change, and moving to another screen
// hooks that screen and checks the DPI at once. The connections use the widget as their context,
// so Qt drops them when the widget goes, and each call runs under CallGuarded.
void TForm::WatchScreen() {
  if (screenWatched_) return;
  QWindow* window = Widget()->windowHandle();
  if (!window) return;
  screenWatched_ = true;
  auto hookScreen = [this](QScreen* screen) {
    if (!screen) return;
    QObject::connect(screen, &QScreen::logicalDotsPerInchChanged, Widget(),
                     [this] { rtl::CallGuarded("DPI change", [this] { CheckMonitorDpi(); }); });
  };
  hookScreen(window->screen());
  QObject::connect(window, &QWindow::screenChanged, Widget(), [this, hookScreen](QScreen* screen) {
    hookScreen(screen);
    rtl::CallGuarded("DPI change", [this] { CheckMonitorDpi(); });
  });
}

// Both arguments of DpiChanged carry the same monitor DPI. Nothing is reported when the DPI
// matches the last one seen, so 96 followed by 96 reports nothing.
void TForm::CheckMonitorDpi() {
  const int dpi = Screen().MonitorPixelsPerInch(this);
  if (dpi == currentPPI_) return;
  currentPPI_ = dpi;
  DpiChanged(dpi, dpi);
}

void TForm::DpiChanged(int dpiX, int dpiY) { CallEvent(OnDpiChanged, this, dpiX, dpiY); }

void TForm::CMTextChanged() { Widget()->setWindowTitle(QString::fromStdString(Caption())); }

// An embedded form just follows its visibility. A top-level form being shown is first centred on
// its monitor for the three centred positions: for example, 640 x 480 on a 1920 x 1080 monitor at
// 0,0 goes to 640,300. OnShow may hide the form again, so Visible is checked once more before the
// widget is shown.
void TForm::CMVisibleChanged() {
  if (Parent()) {
    Widget()->setVisible(Visible());
    return;
  }
  if (Visible()) {
    if (Position == poScreenCenter || Position == poMainFormCenter || Position == poOwnerFormCenter) {
      const TRect m = Screen().MonitorRect(this);
      SetBounds(m.Left + (m.Width() - Width()) / 2, m.Top + (m.Height() - Height()) / 2, Width(), Height());
    }
    // As on Windows, OnShow runs just before the window appears: what it builds and lays out is painted once,
    // in its final state, instead of step by step on a window already on the screen.
    CallEvent(OnShow, this);
    if (Visible()) Widget()->show();
  } else {
    Widget()->hide();
    // OnHide runs after the widget is hidden, the reverse of the order used for OnShow.
    CallEvent(OnHide, this);
  }
}

void TForm::Show() {
  SetVisible(true);
  // Makes sure the widget ends up shown whenever the form counts as Visible, whatever SetVisible
  // itself did.
  if (Visible() && !Widget()->isVisible()) Widget()->show();
}

void TForm::Hide() { SetVisible(false); }

// If OnCloseQuery clears canClose, or OnClose returns caNone, nothing happens. In a modal run,
// every other action ends the loop, with mrCancel unless a result was already set, and the form is
// left for ShowModal to hide. Outside a modal run, caFree is treated the same as caHide. The form
// hides, and when no top-level form is still visible the application quits.
void TForm::Close() {
  bool canClose = true;
  CallEvent(OnCloseQuery, this, canClose);
  if (!canClose) return;
  TCloseAction action = caHide;
  CallEvent(OnClose, this, action);
  if (action == caNone) return;
  if (modalLoop_) {
    if (modalResult_ == mrNone) modalResult_ = mrCancel;
    modalLoop_->quit();
    return;
  }
  if (action == caMinimize) {
    Widget()->showMinimized();
    return;
  }
  Hide();
  bool anyVisible = false;
  for (TForm* f : Screen().Forms())
    if (f->Visible() && !f->Parent()) anyVisible = true;
  if (!anyVisible && QCoreApplication::instance()) QCoreApplication::quit();
}

// The form is application-modal for the whole run, and modalLoop_ points at the local loop only
// while the run lasts. exec is repeated while the result is still mrNone, so a quit that sets no
// result starts the loop again.
int TForm::ShowModal() {
  modalResult_ = mrNone;
  Widget()->setWindowModality(Qt::ApplicationModal);
  Show();
  QEventLoop loop;
  modalLoop_ = &loop;
  while (modalResult_ == mrNone) loop.exec();
  modalLoop_ = nullptr;
  Hide();
  Widget()->setWindowModality(Qt::NonModal);
  return modalResult_;
}

// Storing mrNone does not end the loop. Any other value quits a running modal loop, and ShowModal
// then returns that value.
void TForm::SetModalResult(int result) {
  modalResult_ = result;
  if (modalLoop_ && result != mrNone) modalLoop_->quit();
}

TWindowState TForm::WindowState() const {
  if (Widget()->isMinimized()) return wsMinimized;
  if (Widget()->isMaximized()) return wsMaximized;
  return wsNormal;
}

// Any state other than the two named ones shows the window normally.
void TForm::SetWindowState(TWindowState state) {
  switch (state) {
    case wsMinimized: Widget()->showMinimized(); break;
    case wsMaximized: Widget()->showMaximized(); break;
    default: Widget()->showNormal(); break;
  }
}

void TForm::BringToFront() {
  Widget()->raise();
  Widget()->activateWindow();
}

void TForm::WidgetCloseRequested() { Close(); }

// ---- TControlScrollBar ---------------------------------------------------------------------------------
int TControlScrollBar::Position() const { return position_; }

// Goes through ScrollTo as a program scroll: the position is clamped to the bar's range, and
// WMVScroll or WMHScroll is not called.
void TControlScrollBar::SetPosition(int position) { box_->ScrollTo(vertical_, position, false); }

// Range and IsScrollBarVisible recompute first, so they include children added since the last
// event-loop pass. Inside a DisableAutoRange block the recompute does nothing, and they return the
// last computed values.
int TControlScrollBar::Range() const {
  box_->UpdateScrollBars();
  return range_;
}

// A negative range goes back to the children's extent; manualRange_ of -1 means no range was set.
void TControlScrollBar::SetRange(int range) {
  manualRange_ = range;
  box_->UpdateScrollBars();
}

// visible_ only permits the bar. Whether it is actually shown also depends on the range, as
// UpdateScrollBars decides.
void TControlScrollBar::SetVisible(bool visible) {
  visible_ = visible;
  box_->UpdateScrollBars();
}

bool TControlScrollBar::IsScrollBarVisible() const {
  box_->UpdateScrollBars();
  return shown_;
}

// ---- TScrollBox ----------------------------------------------------------------------------------------
TScrollBox::TScrollBox(TComponent* owner) : TWinControl(owner) {
  // The frame holds the viewport, which holds the children, with the two bars beside the viewport;
  // LayoutParts places all three. Bar value changes arrive as user scrolls. Every setValue made in
  // code runs under a QSignalBlocker, so it does not come back this way.
  auto* frame = new TScrollFrame(this);
  frame_ = frame;
  viewport_ = new TVclWidget(this, frame);
  vbar_ = new QScrollBar(Qt::Vertical, frame);
  hbar_ = new QScrollBar(Qt::Horizontal, frame);
  const QString style = ScrollBarStyleSheet();
  vbar_->setStyleSheet(style);
  hbar_->setStyleSheet(style);
  vbar_->hide();
  hbar_->hide();
  QObject::connect(vbar_, &QScrollBar::valueChanged, viewport_,
                   [this](int v) { rtl::CallGuarded("scroll", [&] { ScrollTo(true, v, true); }); });
  QObject::connect(hbar_, &QScrollBar::valueChanged, viewport_,
                   [this](int v) { rtl::CallGuarded("scroll", [&] { ScrollTo(false, v, true); }); });
  AdoptWidget(frame, viewport_);
  SetColor(clWindow);
}

TScrollBox::~TScrollBox() {
  // Children go first, while the viewport that holds them still exists.
  destroying_ = true;
  while (!controls_.empty()) delete controls_.back();
  // Clears the frame's pointer back to this box, so any later wheel or paint event on the frame
  // does nothing.
  static_cast<TScrollFrame*>(frame_)->Forget();
}

QWidget* TScrollBox::ClientWidget() const { return viewport_; }

// The width less the vertical bar while that bar is shown, and never below 0.
int TScrollBox::ClientWidth() const { return std::max(0, Width() - (VertScrollBar.shown_ ? vbar_->width() : 0)); }

int TScrollBox::ClientHeight() const { return std::max(0, Height() - (HorzScrollBar.shown_ ? hbar_->height() : 0)); }

// Collects many child changes into one UpdateScrollBars on the next event-loop pass. dirty_ stays
// set until that update runs, so further calls queue nothing. An explicit UpdateScrollBars before
// then clears dirty_, and the queued call does nothing.
void TScrollBox::ControlsChanged() {
  if (dirty_ || destroying_) return;
  dirty_ = true;
  QTimer::singleShot(0, viewport_, [this] {
    if (dirty_) rtl::CallGuarded("scroll range", [this] { UpdateScrollBars(); });
  });
}

// Nested Disable and Enable pairs are counted. Only the call that brings the count back to zero
// recomputes, and an Enable while the count is zero does nothing.
void TScrollBox::EnableAutoRange() {
  if (autoRangeDisabled_ > 0 && --autoRangeDisabled_ == 0) UpdateScrollBars();
}

void TScrollBox::BoundsChanged(const TRect& old) {
  TWinControl::BoundsChanged(old);
  UpdateScrollBars();
}

// The bars sit in strips of the scroll-bar extent on the right and at the bottom, and the corner
// square is left uncovered. For example, 300 x 200 with both bars and an extent of 17 gives a 283
// x 183 viewport, the vertical bar at x 283 and the horizontal bar at y 183.
void TScrollBox::LayoutParts() {
  const int extent = GetSystemMetrics(SM_CXVSCROLL);
  const int cw = std::max(0, Width() - (VertScrollBar.shown_ ? extent : 0));
  const int ch = std::max(0, Height() - (HorzScrollBar.shown_ ? extent : 0));
  viewport_->setGeometry(0, 0, cw, ch);
  vbar_->setGeometry(cw, 0, extent, ch);
  hbar_->setGeometry(0, ch, cw, extent);
  vbar_->setVisible(VertScrollBar.shown_);
  hbar_->setVisible(HorzScrollBar.shown_);
}

// updating_ stops re-entry through ScrollTo. A child's Top is relative to the visible area, so
// adding the scroll position gives its place in the content: Top -40 with height 30 at position
// 100 gives a bottom of 90.
void TScrollBox::UpdateScrollBars() {
  if (updating_ || autoRangeDisabled_ > 0) return;
  updating_ = true;
  dirty_ = false;
  int bottom = 0, right = 0;
  if (VertScrollBar.manualRange_ < 0 || HorzScrollBar.manualRange_ < 0) {
    for (TControl* c : controls_) {
      if (!c->Visible()) continue;
      bottom = std::max(bottom, c->Top() + c->Height() + VertScrollBar.position_);
      right = std::max(right, c->Left() + c->Width() + HorzScrollBar.position_);
    }
  }
  VertScrollBar.range_ = VertScrollBar.manualRange_ >= 0 ? VertScrollBar.manualRange_ : bottom;
  HorzScrollBar.range_ = HorzScrollBar.manualRange_ >= 0 ? HorzScrollBar.manualRange_ : right;
  const int extent = GetSystemMetrics(SM_CXVSCROLL);
  const bool canV = AutoScroll && VertScrollBar.visible_;
  const bool canH = AutoScroll && HorzScrollBar.visible_;
  // Each bar's need depends on the other. The vertical bar is tested against the full height, the
  // horizontal against the width the vertical leaves, and then the vertical again against the
  // height the horizontal leaves. For example, with height 200, extent 17 and vertical range 190:
  // v is false, then h is true, then 190 > 183 makes v true.
  bool v = canV && VertScrollBar.range_ > Height();
  bool h = canH && HorzScrollBar.range_ > Width() - (v ? extent : 0);
  if (h && !v) v = canV && VertScrollBar.range_ > Height() - extent;
  VertScrollBar.shown_ = v;
  HorzScrollBar.shown_ = h;
  LayoutParts();
  // The largest position is the range less the client size, or 0 when the bar is hidden. For
  // example, a range of 1000 with a client height of 183 gives 817.
  const int vmax = v ? std::max(0, VertScrollBar.range_ - ClientHeight()) : 0;
  const int hmax = h ? std::max(0, HorzScrollBar.range_ - ClientWidth()) : 0;
  {
    // Signals are blocked, so a range change that clamps a bar's value does not come back through
    // valueChanged as a user scroll.
    QSignalBlocker b1(vbar_), b2(hbar_);
    vbar_->setRange(0, vmax);
    vbar_->setPageStep(std::max(1, ClientHeight()));
    // One step moves three increments: 24 px at the default Increment of 8.
    vbar_->setSingleStep(std::max(1, VertScrollBar.Increment * 3));
    hbar_->setRange(0, hmax);
    hbar_->setPageStep(std::max(1, ClientWidth()));
    hbar_->setSingleStep(std::max(1, HorzScrollBar.Increment * 3));
  }
  // updating_ is cleared before the clamp because ScrollTo may call back into this method. A
  // position beyond a shrunk range is pulled back, which also moves the children.
  updating_ = false;
  if (VertScrollBar.position_ > vmax) ScrollTo(true, vmax, false);
  if (HorzScrollBar.position_ > hmax) ScrollTo(false, hmax, false);
  QSignalBlocker b1(vbar_), b2(hbar_);
  vbar_->setValue(VertScrollBar.position_);
  hbar_->setValue(HorzScrollBar.position_);
}

// byUser is true for the bars' valueChanged, where Qt has already clamped the value. A program
// call first brings a pending update up to date, then clamps to 0..max, or to 0 when the bar is
// hidden. ScrollBy receives the old position less the new one, so going from 0 to 50 gives -50.
void TScrollBox::ScrollTo(bool vertical, int position, bool byUser) {
  TControlScrollBar& bar = vertical ? VertScrollBar : HorzScrollBar;
  if (!byUser) {
    if (dirty_) UpdateScrollBars();
    const int max = vertical ? vbar_->maximum() : hbar_->maximum();
    position = std::clamp(position, 0, bar.shown_ ? max : 0);
  }
  const int delta = bar.position_ - position;
  if (delta == 0) return;
  bar.position_ = position;
  if (vertical)
    ScrollBy(0, delta);
  else
    ScrollBy(delta, 0);
  // A program scroll sets the bar silently. A user scroll instead calls WMVScroll or WMHScroll,
  // since the bar already shows the value.
  if (!byUser) {
    QSignalBlocker b(vertical ? vbar_ : hbar_);
    (vertical ? vbar_ : hbar_)->setValue(position);
  } else if (vertical) {
    WMVScroll(position);
  } else {
    WMHScroll(position);
  }
}

// The children keep their places in the content; only the windowed ones have widgets to move.
void TScrollBox::ScrollBy(int dx, int dy) {
  childDX_ -= dx;
  childDY_ -= dy;
  if (windowedChildren_ > 0) {
    for (TControl* c : controls_)
      if (c->IsWindowed()) static_cast<TWinControl*>(c)->Widget()->move(c->Left(), c->Top());
  }
  viewport_->update();
}

// Without ChildrenInRows the range is all children. With it, both bounds come from binary searches
// that depend on the row order. For example, rows of height 20 at tops 0, 20, 40 and 60 with an
// area from 25 to 44 give first = 1 and end = 3, the rows at 20 and 40.
void TScrollBox::ChildrenIn(const QRect& area, size_t& first, size_t& end) const {
  first = 0;
  end = controls_.size();
  if (!ChildrenInRows || controls_.empty()) return;
  // The first child whose bottom lies below the area's top, and the first whose top lies below its bottom.
  first = static_cast<size_t>(
      std::partition_point(controls_.begin(), controls_.end(),
                           [&](const TControl* c) { return c->Top() + c->Height() <= area.top(); }) -
      controls_.begin());
  end = static_cast<size_t>(std::partition_point(controls_.begin() + static_cast<ptrdiff_t>(first), controls_.end(),
                                                 [&](const TControl* c) { return c->Top() <= area.bottom(); }) -
                            controls_.begin());
}

// A negative Top lies above the visible area, so the position drops by that much. A child reaching
// below is scrolled just far enough for its bottom to meet the client's bottom: Top 190 and height
// 30 with client height 183 at position 0 give 37. Only the vertical bar moves, and SetPosition
// clamps the value.
void TScrollBox::ScrollInView(TControl* control) {
  if (!control || control->Parent() != this) return;
  if (control->Top() < 0) {
    VertScrollBar.SetPosition(VertScrollBar.Position() + control->Top());
  } else if (control->Top() + control->Height() > ClientHeight()) {
    VertScrollBar.SetPosition(VertScrollBar.Position() + control->Top() + control->Height() - ClientHeight());
  }
}

}  // namespace vcl
