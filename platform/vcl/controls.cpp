/*
 * Puts a component and control tree on top of Qt widgets. A TComponent owns and frees its children
 * and keeps two-way lists of partners that are told when it goes. A TControl keeps its bounds in
 * its parent's coordinates, shifted by the parent's childDX_/childDY_. A TWinControl owns a
 * QWidget plus a host TVclWidget, lays out its aligned children and paints itself, then its
 * graphic children, then its overlays. The host turns Qt events into control messages: it
 * hit-tests graphic children and keeps a hover and a capture control, while a TComponentWatch lets
 * a caller see whether a handler freed its control.
 */
#include "platform/vcl/controls.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>

#include "platform/rtl/exception_boundary.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/vcl_widget.h"

namespace vcl {

// ---- TComponentWatch -----------------------------------------------------------------------------------
namespace {
// Head of this thread's live watches, linked through next_; a new watch goes in front, so nested
// watches form a stack.
thread_local TComponentWatch* gWatches = nullptr;
}

TComponentWatch::TComponentWatch(const TComponent* component) : component_(component), next_(gWatches) {
  gWatches = this;
}

TComponentWatch::~TComponentWatch() {
  // Walks pointer-to-pointer so the head and a middle entry unlink alike, even when watches end
  // out of order.
  for (TComponentWatch** w = &gWatches; *w; w = &(*w)->next_) {
    if (*w == this) {
      *w = next_;
      return;
    }
  }
}

// ---- TComponent ----------------------------------------------------------------------------------------
TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_) owner_->InsertComponent(this);
}

TComponent::~TComponent() {
  // Marks the component as going before anything below runs, so code reached from these steps can
  // tell.
  destroying_ = true;
  // Every watch on this component is set to null, so a caller checking after a handler sees that
  // it was freed.
  for (TComponentWatch* w = gWatches; w; w = w->next_)
    if (w->component_ == this) w->component_ = nullptr;
  if (notifies_) {
    // The list is moved out and the member reset first: a Notification that calls
    // RemoveFreeNotification back on this finds nothing to edit, and the loop's list is never
    // changed under it. Each partner drops this from its own list before being told.
    auto list = std::move(*notifies_);
    notifies_.reset();
    for (TComponent* c : list) {
      if (c->notifies_) std::erase(*c->notifies_, this);
      c->Notification(this, opRemove);
    }
  }
  // Frees children last to first; owner_ is cleared first so the child's destructor does not
  // search this list again.
  while (!components_.empty()) {
    TComponent* c = components_.back();
    components_.pop_back();
    c->owner_ = nullptr;
    delete c;
  }
  if (owner_) owner_->RemoveComponent(this);
}

void TComponent::RemoveComponent(TComponent* c) {
  // Children are mostly freed in reverse order of creation: search from the end.
  for (size_t i = components_.size(); i-- > 0;) {
    if (components_[i] == c) {
      components_.erase(components_.begin() + static_cast<ptrdiff_t>(i));
      return;
    }
  }
}

// Links both sides once each, so whichever of the two is freed first tells the other; null and
// self are ignored, and a repeated call adds nothing.
void TComponent::FreeNotification(TComponent* other) {
  if (!other || other == this) return;
  if (!notifies_) notifies_ = std::make_unique<std::vector<TComponent*>>();
  if (std::find(notifies_->begin(), notifies_->end(), other) == notifies_->end()) notifies_->push_back(other);
  if (!other->notifies_) other->notifies_ = std::make_unique<std::vector<TComponent*>>();
  if (std::find(other->notifies_->begin(), other->notifies_->end(), this) == other->notifies_->end())
    other->notifies_->push_back(this);
}

// Unlinks both directions; other may be null.
void TComponent::RemoveFreeNotification(TComponent* other) {
  if (notifies_) std::erase(*notifies_, other);
  if (other && other->notifies_) std::erase(*other->notifies_, this);
}

// ---- TControl ------------------------------------------------------------------------------------------
TControl::TControl(TComponent* owner) : TComponent(owner) {}

TControl::~TControl() {
  // Nothing is done when the parent already removed it, since RemoveControl clears parent_.
  if (parent_) parent_->RemoveControl(this);
}

void TControl::SetParent(TWinControl* parent) {
  // Same parent or itself as parent: no change. The move is a removal followed by an insertion,
  // which sets parent_.
  if (parent == parent_ || parent == this) return;
  if (parent_) parent_->RemoveControl(this);
  if (parent) parent->InsertControl(this);
}

// left_ is stored shifted by the parent's childDX_. With childDX_ = 10, SetBounds(5, ...) stores
// 15 and Left() gives 5 again.
int TControl::Left() const { return parent_ ? left_ - parent_->childDX_ : left_; }
int TControl::Top() const { return parent_ ? top_ - parent_->childDY_ : top_; }

void TControl::SetBounds(int left, int top, int width, int height) {
  // Sizes are clamped before the comparison, so a width of -3 counts as 0 and may leave nothing to
  // do.
  width = std::max(0, width);
  height = std::max(0, height);
  if (left == Left() && top == Top() && width == width_ && height == height_) return;
  // The old rectangle is taken before the fields change, so the area left behind can be redrawn
  // too.
  const TRect old = BoundsRect();
  left_ = parent_ ? left + parent_->childDX_ : left;
  top_ = parent_ ? top + parent_->childDY_ : top;
  width_ = width;
  height_ = height;
  BoundsChanged(old);
}

// Both the old and the new area of the parent are redrawn. The parent realigns only when this
// control is aligned, and Resize fires on a change of size, not on a move.
void TControl::BoundsChanged(const TRect& old) {
  if (parent_ && visible_) {
    parent_->InvalidateRect(old);
    parent_->InvalidateRect(BoundsRect());
  }
  if (parent_) {
    parent_->ControlsChanged();
    if (align_ != alNone) parent_->Realign();
  }
  if (old.Width() != width_ || old.Height() != height_) Resize();
}

void TControl::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  // A graphic control is drawn by its parent, so the parent's area is redrawn; a windowed one
  // shows or hides its own widget in CMVisibleChanged.
  if (!IsWindowed() && parent_) parent_->InvalidateRect(BoundsRect());
  CMVisibleChanged();
  if (parent_) {
    parent_->ControlsChanged();
    if (align_ != alNone) parent_->Realign();
  }
}

// Showing means visible here and showing all the way up. At the top, a windowed control asks its
// widget, and a graphic control without a parent never shows.
bool TControl::Showing() const {
  if (!visible_) return false;
  if (parent_) return parent_->Showing();
  if (IsWindowed()) {
    QWidget* w = static_cast<const TWinControl*>(this)->Widget();
    return w && w->isVisible();
  }
  return false;
}

void TControl::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  CMEnabledChanged();
}

bool TControl::InputAllowed() const {
  // Any disabled ancestor blocks input, not only this control's own flag.
  for (const TControl* c = this; c; c = c->parent_)
    if (!c->enabled_) return false;
  return true;
}

void TControl::SetAlign(TAlign align) {
  if (align == align_) return;
  align_ = align;
  if (parent_) parent_->Realign();
}

void TControl::SetColor(TColor color) {
  if (color == color_) return;
  color_ = color;
  CMColorChanged();
}

void TControl::SetFont(const TFont& font) {
  font_ = font;
  CMFontChanged();
}

void TControl::SetText(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  CMTextChanged();
}

void TControl::Invalidate() {
  if (parent_ && visible_) parent_->InvalidateRect(BoundsRect());
}

void TControl::Repaint() {
  if (parent_ && visible_) parent_->RepaintRect(BoundsRect());
}

// Z-order is the order of the parent's list: painting runs from the front and hit-testing from the
// end, so the last entry is drawn on top and hit first. A widget is raised in Qt as well.
void TControl::BringToFront() {
  if (!parent_) return;
  auto& list = parent_->controls_;
  std::erase(list, this);
  list.push_back(this);
  if (IsWindowed()) static_cast<TWinControl*>(this)->Widget()->raise();
  Invalidate();
}

void TControl::SendToBack() {
  if (!parent_) return;
  auto& list = parent_->controls_;
  std::erase(list, this);
  list.insert(list.begin(), this);
  if (IsWindowed()) static_cast<TWinControl*>(this)->Widget()->lower();
  Invalidate();
}

TPoint TControl::ClientOriginInHost() const { return {Left(), Top()}; }

// A windowed control asks Qt to map from its client widget. A graphic one adds its offset and asks
// its parent: at (5,7), point (1,1) becomes (6,8) in the parent. Without a parent the point comes
// back unchanged.
TPoint TControl::ClientToScreen(TPoint p) const {
  if (IsWindowed()) {
    const QPoint g = static_cast<const TWinControl*>(this)->ClientWidget()->mapToGlobal(QPoint(p.X, p.Y));
    return {g.x(), g.y()};
  }
  if (!parent_) return p;
  return parent_->ClientToScreen({p.X + Left(), p.Y + Top()});
}

TPoint TControl::ScreenToClient(TPoint p) const {
  const TPoint origin = ClientToScreen({0, 0});
  return {p.X - origin.X, p.Y - origin.Y};
}

TForm* TControl::ParentForm() const {
  for (TControl* c = parent_; c; c = c->parent_)
    if (auto* f = dynamic_cast<TForm*>(c)) return f;
  return nullptr;
}

void TControl::WMLButtonDown(TMouseMsg& m) {
  // Arms a click only when click events are on; the release below fires Click only if armed and
  // inside the client area, so releasing outside cancels it.
  if (clickEvents_) clicked_ = true;
  MouseDown(mbLeft, m.Keys | ssLeft, m.X, m.Y);
}

void TControl::WMLButtonUp(TMouseMsg& m) {
  const bool wasClicked = clicked_;
  clicked_ = false;
  if (wasClicked && ClientRect().Contains({m.X, m.Y})) {
    // Click may free this control; once the watch reads dead, no member may be touched, so MouseUp
    // is skipped.
    TComponentWatch watch(this);
    Click();
    if (!watch.Alive()) return;  // freed by its own click handler
  }
  MouseUp(mbLeft, m.Keys, m.X, m.Y);
}

void TControl::WMLButtonDblClk(TMouseMsg& m) {
  // DblClick runs first, then the press is reported again with ssDouble in the shift state.
  if (clickEvents_) {
    TComponentWatch watch(this);
    DblClick();
    if (!watch.Alive()) return;
  }
  MouseDown(mbLeft, m.Keys | ssLeft | ssDouble, m.X, m.Y);
}

void TControl::WMRButtonDown(TMouseMsg& m) { MouseDown(mbRight, m.Keys | ssRight, m.X, m.Y); }
void TControl::WMRButtonUp(TMouseMsg& m) { MouseUp(mbRight, m.Keys, m.X, m.Y); }
void TControl::WMMouseMove(TMouseMsg& m) { MouseMove(m.Keys, m.X, m.Y); }

// Only the hand cursor has its own shape; every other value gives the arrow.
Qt::CursorShape CursorShape(TCursor cursor) {
  switch (cursor) {
    case crHandPoint: return Qt::PointingHandCursor;
    default: return Qt::ArrowCursor;
  }
}

void TControl::SetCursor(TCursor cursor) {
  if (cursor_ == cursor) return;
  cursor_ = cursor;
  // A windowed control sets the shape on its own widget, with crDefault unsetting it. A graphic
  // control has no widget, so its host recomputes the shape.
  if (IsWindowed()) {
    QWidget* w = static_cast<TWinControl*>(this)->Widget();
    if (!w) return;
    if (cursor == crDefault)
      w->unsetCursor();
    else
      w->setCursor(CursorShape(cursor));
  } else if (parent_) {
    // Under the pointer now: the shape changes at once.
    if (auto* host = dynamic_cast<TVclWidget*>(parent_->ClientWidget())) host->UpdateCursor();
  }
}

void TControl::CMMouseEnter() { CallEvent(OnMouseEnter, this); }

void TControl::CMMouseLeave() { CallEvent(OnMouseLeave, this); }

void TControl::Click() { CallEvent(OnClick, this); }

void TControl::DblClick() { CallEvent(OnDblClick, this); }

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  CallEvent(OnMouseDown, this, button, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  CallEvent(OnMouseUp, this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int x, int y) { CallEvent(OnMouseMove, this, shift, x, y); }

void TControl::Resize() { CallEvent(OnResize, this); }

void TControl::PaintInHost(QPainter&) {}

// ---- TGraphicControl -----------------------------------------------------------------------------------
TGraphicControl::~TGraphicControl() = default;

TCanvas& TGraphicControl::Canvas() {
  // Made on first use, taking the control's font at that moment.
  if (!canvas_) {
    canvas_ = std::make_unique<TCanvas>();
    canvas_->Font = Font();
  }
  return *canvas_;
}

void TGraphicControl::PaintInHost(QPainter& painter) {
  // PaintHandler has already clipped and translated the painter, so Paint draws from (0,0) of this
  // control.
  TCanvasBinding binding(Canvas(), &painter);
  Paint();
}

// ---- TWinControl ---------------------------------------------------------------------------------------
TWinControl::TWinControl(TComponent* owner) : TControl(owner) {
  // The new widget serves as both the outer widget and the client host, with this control as its
  // owner.
  auto* w = new TVclWidget(this);
  AdoptWidget(w, w);
}

TWinControl::~TWinControl() {
  // destroying_ makes RemoveControl skip redraws and realigns. Each child's destructor removes it
  // from controls_, which is what ends this loop.
  destroying_ = true;
  while (!controls_.empty()) delete controls_.back();
  if (Parent()) Parent()->RemoveControl(this);
  // The host and, where different, an outer TVclWidget are detached before the widget goes.
  if (host_) host_->Detach();
  if (auto* top = dynamic_cast<TVclWidget*>(widget_); top && top != host_) top->Detach();
  if (widget_) {
    // While the host is dispatching an event into this control, for example a handler freeing its
    // own window, the widget is still on the call stack. It is hidden and deleted later instead of
    // at once.
    if (host_ && host_->Dispatching()) {
      widget_->hide();
      widget_->deleteLater();
    } else {
      delete widget_;
    }
  }
}

void TWinControl::AdoptWidget(QWidget* widget, TVclWidget* client) {
  // Replacing a widget frees the old one after detaching the old host; passing the same widget
  // only changes the host.
  if (widget_ && widget_ != widget) {
    if (host_) host_->Detach();
    delete widget_;
  }
  widget_ = widget;
  host_ = client;
}

QWidget* TWinControl::Widget() const { return widget_; }
QWidget* TWinControl::ClientWidget() const { return host_; }

void TWinControl::ChildrenIn(const QRect&, size_t& first, size_t& end) const {
  // This version gives the whole range [0, size) whatever the rectangle.
  first = 0;
  end = controls_.size();
}

TControl* TWinControl::ControlAtPos(TPoint p) const {
  size_t first = 0, end = 0;
  ChildrenIn(QRect(p.X, p.Y, 1, 1), first, end);
  // Searches from the end so the topmost child wins. Windowed children get their own Qt events,
  // and hidden or disabled children let the point fall through; null means none, and TargetAt then
  // picks the owner.
  for (size_t i = end; i-- > first;) {
    TControl* c = controls_[i];
    if (c->IsWindowed() || !c->Visible() || !c->Enabled()) continue;
    if (c->BoundsRect().Contains(p)) return c;
  }
  return nullptr;
}

void TWinControl::SetParent(TWinControl* parent) { TControl::SetParent(parent); }

void TWinControl::InsertControl(TControl* control) {
  controls_.push_back(control);
  control->parent_ = this;
  // It keeps its place in the client area.
  control->left_ += childDX_;
  control->top_ += childDY_;
  if (control->IsWindowed()) {
    ++windowedChildren_;
    auto* wc = static_cast<TWinControl*>(control);
    QWidget* w = wc->Widget();
    // A windowed child's widget is moved into this client widget and placed and shown to match the
    // control.
    w->setParent(ClientWidget());
    w->setGeometry(wc->Left(), wc->Top(), wc->width_, wc->height_);
    w->setVisible(wc->Visible());
  } else if (control->Visible()) {
    InvalidateRect(control->BoundsRect());
  }
  ControlsChanged();
  if (control->Align() != alNone) Realign();
}

void TWinControl::RemoveControl(TControl* control) {
  for (size_t i = controls_.size(); i-- > 0;) {
    if (controls_[i] == control) {
      controls_.erase(controls_.begin() + static_cast<ptrdiff_t>(i));
      break;
    }
  }
  // The host drops hover and capture pointers to the control before it leaves.
  if (host_) host_->Forget(control);
  // Converted back to plain coordinates while parent_ is still set, since Left() and Top() read
  // it.
  control->left_ = control->Left();
  control->top_ = control->Top();
  control->parent_ = nullptr;
  if (control->IsWindowed()) {
    --windowedChildren_;
    QWidget* w = static_cast<TWinControl*>(control)->Widget();
    if (w) {
      w->hide();
      w->setParent(nullptr);
    }
  } else if (!destroying_ && control->Visible()) {
    InvalidateRect(control->BoundsRect());
  }
  if (!destroying_) {
    ControlsChanged();
    if (control->Align() != alNone) Realign();
  }
}

void TWinControl::SetBounds(int left, int top, int width, int height) { TControl::SetBounds(left, top, width, height); }

void TWinControl::BoundsChanged(const TRect& old) {
  // The widget draws itself, so only its geometry moves; a change of size also realigns this
  // control's own children.
  if (widget_) widget_->setGeometry(Left(), Top(), width_, height_);
  if (Parent()) {
    Parent()->ControlsChanged();
    if (Align() != alNone) Parent()->Realign();
  }
  if (old.Width() != width_ || old.Height() != height_) {
    Realign();
    Resize();
  }
}

void TWinControl::CMEnabledChanged() { Invalidate(); }

void TWinControl::CMVisibleChanged() {
  // Only a control with a parent shows or hides its widget here.
  if (widget_ && (Parent() || dynamic_cast<TForm*>(this) == nullptr)) {
    if (Parent()) widget_->setVisible(Visible());
  }
}

void TWinControl::Invalidate() {
  if (widget_) widget_->update();
  if (host_ && host_ != widget_) host_->update();
}

void TWinControl::Repaint() {
  if (!widget_ || !widget_->isVisible()) return;
  widget_->repaint();
  if (host_ && host_ != widget_) host_->repaint();
}

// Takes client coordinates. Nothing happens without a visible client widget, while destroying, or
// for an empty rectangle or one outside the widget.
void TWinControl::InvalidateRect(const TRect& r) {
  QWidget* w = ClientWidget();
  if (!w || destroying_ || !w->isVisible()) return;
  if (r.IsEmpty() || !r.Intersects({0, 0, w->width(), w->height()})) return;
  w->update(QRect(r.Left, r.Top, r.Width(), r.Height()));
}

void TWinControl::RepaintRect(const TRect& r) {
  QWidget* w = ClientWidget();
  if (!w || destroying_ || !w->isVisible()) return;
  if (r.IsEmpty() || !r.Intersects({0, 0, w->width(), w->height()})) return;
  w->repaint(QRect(r.Left, r.Top, r.Width(), r.Height()));
}

bool TWinControl::Focused() const { return widget_ && widget_->hasFocus(); }

void TWinControl::SetFocus() {
  if (widget_) widget_->setFocus(Qt::OtherFocusReason);
}

void TWinControl::EnableAlign() {
  // The count only falls when above zero; the call that brings it to zero realigns once.
  if (alignDisabled_ > 0 && --alignDisabled_ == 0) Realign();
}

void TWinControl::Realign() {
  // aligning_ stops re-entry, since each child's SetBounds calls back into its parent's Realign.
  // alNone and alCustom children alone need no pass.
  if (alignDisabled_ > 0 || aligning_ || destroying_) return;
  const bool any = std::any_of(controls_.begin(), controls_.end(),
                               [](TControl* c) { return c->Align() != alNone && c->Align() != alCustom; });
  if (!any) return;
  aligning_ = true;
  TRect r = AlignRect();
  AlignControls(r);
  aligning_ = false;
}

// Strips are cut from rect in the order top, bottom, left, right, then client. In 0,0,100,100, a
// top child of height 20 gets (0,0,100,20), a bottom one of height 10 gets y = 90, a left one of
// width 30 gets (0,20,30,70), and a client one gets x 30, y 20, 70 by 70.
void TWinControl::AlignControls(TRect& rect) {
  auto collect = [&](TAlign kind) {
    std::vector<TControl*> list;
    for (TControl* c : controls_)
      if (c->Align() == kind && c->Visible()) list.push_back(c);
    // Within one kind, children keep their current order of position; the stable sort keeps ties
    // in list order. Bottom and right sort by far edge descending, so the outermost stays
    // outermost.
    std::stable_sort(list.begin(), list.end(), [kind](TControl* a, TControl* b) {
      switch (kind) {
        case alTop: return a->Top() < b->Top();
        case alBottom: return a->Top() + a->Height() > b->Top() + b->Height();
        case alLeft: return a->Left() < b->Left();
        case alRight: return a->Left() + a->Width() > b->Left() + b->Width();
        default: return false;
      }
    });
    return list;
  };
  for (TControl* c : collect(alTop)) {
    c->SetBounds(rect.Left, rect.Top, rect.Width(), c->Height());
    rect.Top += c->Height();
  }
  for (TControl* c : collect(alBottom)) {
    c->SetBounds(rect.Left, rect.Bottom - c->Height(), rect.Width(), c->Height());
    rect.Bottom -= c->Height();
  }
  for (TControl* c : collect(alLeft)) {
    c->SetBounds(rect.Left, rect.Top, c->Width(), rect.Height());
    rect.Left += c->Width();
  }
  for (TControl* c : collect(alRight)) {
    c->SetBounds(rect.Right - c->Width(), rect.Top, c->Width(), rect.Height());
    rect.Right -= c->Width();
  }
  for (TControl* c : collect(alClient)) c->SetBounds(rect.Left, rect.Top, rect.Width(), rect.Height());
}

void TWinControl::KeyDown(uint16_t& key, TShiftState shift) { CallEvent(OnKeyDown, this, key, shift); }

void TWinControl::KeyUp(uint16_t& key, TShiftState shift) { CallEvent(OnKeyUp, this, key, shift); }

void TWinControl::KeyPress(char32_t& key) { CallEvent(OnKeyPress, this, key); }

void TWinControl::DoEnter() { CallEvent(OnEnter, this); }

void TWinControl::DoExit() { CallEvent(OnExit, this); }

void TWinControl::PaintWindow(QPainter& painter) {
  // With ParentBackground set, the area is left as the parent painted it.
  if (!ParentBackground) painter.fillRect(QRect(0, 0, ClientWidth(), ClientHeight()), ToQColor(Color()));
}

namespace {
// Keeps the painter's saved states balanced however a piece of painting is left.
class TPainterState {
 public:
  // Saves on construction and restores on destruction, so an exception or early return still
  // restores.
  explicit TPainterState(QPainter& painter) : painter_(painter) { painter_.save(); }
  ~TPainterState() { painter_.restore(); }
  TPainterState(const TPainterState&) = delete;
  TPainterState& operator=(const TPainterState&) = delete;

 private:
  QPainter& painter_;
};
}  // namespace

// Each piece of the paint cycle runs inside the exception boundary on its own: a control whose painting
// raises is reported and leaves the painter as it found it, and the controls after it still paint.
void TWinControl::PaintHandler(QPainter& painter, const QRect& exposed) {
  {
    TPainterState state(painter);
    rtl::CallGuarded("paint", [&] { PaintWindow(painter); });
  }
  size_t first = 0, end = 0;
  ChildrenIn(exposed, first, end);
  // The list size is checked again on each step.
  for (size_t i = first; i < end && i < controls_.size(); ++i) {
    TControl* c = controls_[i];
    if (c->IsWindowed() || !c->Visible() || c->Width() <= 0 || c->Height() <= 0) continue;
    const QRect r(c->Left(), c->Top(), c->Width(), c->Height());
    if (!r.intersects(exposed)) continue;
    TPainterState state(painter);
    // Clipped to the child's bounds and moved to its origin, so it draws in its own coordinates
    // and cannot paint outside itself.
    painter.setClipRect(r, Qt::IntersectClip);
    painter.translate(r.topLeft());
    rtl::CallGuarded("paint", [&] { c->PaintInHost(painter); });
  }
  // Overlays paint last, over all children, in the order they were set.
  for (auto& overlay : overlays_) {
    TPainterState state(painter);
    rtl::CallGuarded("paint", [&] { overlay.second(painter); });
  }
}

void TWinControl::SetPaintOverlay(const void* key, std::function<void(QPainter&)> paint) {
  // Each key has at most one overlay; an empty function only removes it.
  std::erase_if(overlays_, [key](const auto& o) { return o.first == key; });
  if (paint) overlays_.emplace_back(key, std::move(paint));
  Invalidate();
}

// ---- TCustomControl ------------------------------------------------------------------------------------
TCustomControl::TCustomControl(TComponent* owner) : TWinControl(owner), canvas_(std::make_unique<TCanvas>()) {
  canvas_->Font = Font();
}

TCustomControl::~TCustomControl() = default;

void TCustomControl::PaintWindow(QPainter& painter) {
  // Background first, then Paint through the canvas bound to this painter.
  TWinControl::PaintWindow(painter);
  TCanvasBinding binding(*canvas_, &painter);
  Paint();
}

// ---- TVclWidget ----------------------------------------------------------------------------------------
TShiftState ShiftFromQt(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
  TShiftState s = 0;
  if (modifiers & Qt::ShiftModifier) s |= ssShift;
  if (modifiers & Qt::AltModifier) s |= ssAlt;
  if (modifiers & Qt::ControlModifier) s |= ssCtrl;
  if (buttons & Qt::LeftButton) s |= ssLeft;
  if (buttons & Qt::RightButton) s |= ssRight;
  if (buttons & Qt::MiddleButton) s |= ssMiddle;
  return s;
}

namespace {
uint16_t VirtualKey(int qtKey) {
  // Letters and digits map to their uppercase ASCII codes and the listed keys to fixed codes; any
  // other key gives 0.
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return static_cast<uint16_t>('A' + (qtKey - Qt::Key_A));
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return static_cast<uint16_t>('0' + (qtKey - Qt::Key_0));
  switch (qtKey) {
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Tab: return 0x09;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Delete: return 0x2E;
    default: return 0;
  }
}
}  // namespace

TVclWidget::TVclWidget(TWinControl* owner, QWidget* parent) : QWidget(parent), owner_(owner) {
  // Tracking delivers moves with no button down, which drive hover and cursor; the widget takes no
  // keyboard focus.
  setMouseTracking(true);
  setFocusPolicy(Qt::NoFocus);
}

TVclWidget::~TVclWidget() = default;

void TVclWidget::Forget(TControl* control) {
  if (hover_ == control) {
    hover_ = nullptr;
    UpdateCursor();
  }
  if (capture_ == control) capture_ = nullptr;
}

void TVclWidget::UpdateCursor() {
  if (hover_ && hover_ != owner_ && hover_->Cursor() != crDefault) {
    setCursor(CursorShape(hover_->Cursor()));
    childCursor_ = true;
    return;
  }
  // childCursor_ marks a shape set here; only such a shape is ever taken back.
  if (!childCursor_) return;  // a shape set by others (a size grip's) stays theirs
  childCursor_ = false;
  // The control's own shape where this is its widget; else the one of the widget around.
  if (owner_ && owner_->Widget() == this && owner_->Cursor() != crDefault)
    setCursor(CursorShape(owner_->Cursor()));
  else
    unsetCursor();
}

bool TVclWidget::event(QEvent* e) {
  // A graphic control has no window of its own: the window that holds it shows its hint.
  if (e->type() != QEvent::ToolTip || !owner_) return QWidget::event(e);
  // The hint shown is that of the control under the pointer, falling back to the owner.
  auto* help = static_cast<QHelpEvent*>(e);
  const TControl* target = TargetAt(help->pos());
  if (!target || !target->ShowHint() || target->Hint().empty()) return QWidget::event(e);
  QToolTip::showText(help->globalPos(), QString::fromStdString(target->Hint()), this);
  return true;
}

void TVclWidget::paintEvent(QPaintEvent* e) {
  if (!owner_) return;
  QPainter p(this);
  Dispatch("paint", [&] { owner_->PaintHandler(p, e->rect()); });
}

TControl* TVclWidget::TargetAt(QPoint pos) const {
  if (!owner_) return nullptr;
  TControl* c = owner_->ControlAtPos({pos.x(), pos.y()});
  // The graphic child at the point, else the owner itself.
  return c ? c : owner_;
}

namespace {
TMouseMsg MakeMsg(const QMouseEvent* e, const TControl* target, const TWinControl* owner, QPoint pos) {
  TMouseMsg m;
  // Keys include the buttons held. Coordinates become the target's own: point (50,40) over a child
  // at (30,10) gives (20,30).
  m.Keys = ShiftFromQt(e->modifiers(), e->buttons());
  m.X = pos.x();
  m.Y = pos.y();
  if (target != owner) {
    m.X -= target->Left();
    m.Y -= target->Top();
  }
  return m;
}
}  // namespace

void TVclWidget::mousePressEvent(QMouseEvent* e) {
  e->accept();
  // The press that completes a double click arrives again as the double click itself.
  if (!owner_ || (e->flags() & Qt::MouseEventCreatedDoubleClick)) return;
  Dispatch("mouse", [&] {
    const QPoint pos = e->position().toPoint();
    TControl* target = TargetAt(pos);
    // Capture is set even when input is refused, so the rest of the gesture stays with the control
    // pressed.
    capture_ = target;
    if (!target->InputAllowed()) return;
    TMouseMsg m = MakeMsg(e, target, owner_, pos);
    if (e->button() == Qt::LeftButton)
      target->WMLButtonDown(m);
    else if (e->button() == Qt::RightButton)
      target->WMRButtonDown(m);
    else if (e->button() == Qt::MiddleButton)
      target->MouseDown(mbMiddle, m.Keys, m.X, m.Y);
  });
}

void TVclWidget::mouseReleaseEvent(QMouseEvent* e) {
  e->accept();
  if (!owner_) return;
  Dispatch("mouse", [&] {
    const QPoint pos = e->position().toPoint();
    // The captured control gets the release even outside its bounds. Capture ends only when no
    // button is still held, so releasing one of two keeps it.
    TControl* target = capture_ ? capture_ : TargetAt(pos);
    if (e->buttons() == Qt::NoButton) capture_ = nullptr;
    if (!target || !target->InputAllowed()) return;
    TMouseMsg m = MakeMsg(e, target, owner_, pos);
    if (e->button() == Qt::LeftButton)
      target->WMLButtonUp(m);
    else if (e->button() == Qt::RightButton)
      target->WMRButtonUp(m);
    else if (e->button() == Qt::MiddleButton)
      target->MouseUp(mbMiddle, m.Keys, m.X, m.Y);
  });
}

void TVclWidget::mouseDoubleClickEvent(QMouseEvent* e) {
  e->accept();
  if (!owner_) return;
  Dispatch("mouse", [&] {
    const QPoint pos = e->position().toPoint();
    TControl* target = TargetAt(pos);
    capture_ = target;
    if (!target->InputAllowed()) return;
    TMouseMsg m = MakeMsg(e, target, owner_, pos);
    // A right double click is reported as a second right press.
    if (e->button() == Qt::LeftButton)
      target->WMLButtonDblClk(m);
    else if (e->button() == Qt::RightButton)
      target->WMRButtonDown(m);
  });
}

void TVclWidget::SetHover(TControl* control) {
  if (control == hover_) return;
  TControl* old = hover_;
  hover_ = control;
  // The cursor changes before the events; enter fires only if a leave handler did not change
  // hover_ meanwhile.
  UpdateCursor();
  if (old) old->CMMouseLeave();
  if (hover_ && hover_ == control) control->CMMouseEnter();
}

void TVclWidget::mouseMoveEvent(QMouseEvent* e) {
  e->accept();
  if (!owner_) return;
  Dispatch("mouse", [&] {
    const QPoint pos = e->position().toPoint();
    // Hover follows the pointer only inside the widget; a captured drag outside keeps the last
    // one.
    if (rect().contains(pos)) SetHover(TargetAt(pos));
    TControl* target = capture_ ? capture_ : TargetAt(pos);
    // owner_ is checked again since the hover handlers ran in between.
    if (!target || !target->InputAllowed() || !owner_) return;
    TMouseMsg m = MakeMsg(e, target, owner_, pos);
    target->WMMouseMove(m);
  });
}

void TVclWidget::enterEvent(QEnterEvent* e) {
  if (!owner_) return;
  Dispatch("mouse", [&] { SetHover(TargetAt(e->position().toPoint())); });
}

void TVclWidget::leaveEvent(QEvent*) {
  if (!owner_) return;
  Dispatch("mouse", [&] { SetHover(nullptr); });
}

// Ignored, so Qt passes wheel events on to the widget around this one.
void TVclWidget::wheelEvent(QWheelEvent* e) { e->ignore(); }

void TVclWidget::keyPressEvent(QKeyEvent* e) {
  if (!owner_) return QWidget::keyPressEvent(e);
  Dispatch("key", [&] {
    uint16_t key = VirtualKey(e->key());
    const TShiftState shift = ShiftFromQt(e->modifiers(), Qt::NoButton);
    // Keys without a code send no KeyDown, but their text is still delivered character by
    // character; owner_ is checked before each one.
    if (key) owner_->KeyDown(key, shift);
    for (char32_t ch : e->text().toUcs4()) {
      char32_t c = ch;
      if (owner_) owner_->KeyPress(c);
    }
  });
}

void TVclWidget::keyReleaseEvent(QKeyEvent* e) {
  if (!owner_) return QWidget::keyReleaseEvent(e);
  Dispatch("key", [&] {
    uint16_t key = VirtualKey(e->key());
    if (key) owner_->KeyUp(key, ShiftFromQt(e->modifiers(), Qt::NoButton));
  });
}

void TVclWidget::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  // The base class runs first, then the control's own enter or exit event.
  if (owner_) Dispatch("focus", [&] { owner_->DoEnter(); });
}

void TVclWidget::focusOutEvent(QFocusEvent* e) {
  QWidget::focusOutEvent(e);
  if (owner_) Dispatch("focus", [&] { owner_->DoExit(); });
}

}  // namespace vcl
