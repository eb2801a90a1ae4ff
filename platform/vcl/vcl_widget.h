#pragma once
// The QWidget behind a windowed control: hands paint, mouse, key and focus events to its control and routes
// mouse input to the graphic children it paints. Internal to platform/vcl.
#include <QWidget>
#include <utility>

#include "platform/rtl/exception_boundary.h"
#include "platform/vcl/controls.h"

namespace vcl {

class TVclWidget : public QWidget {
 public:
  explicit TVclWidget(TWinControl* owner, QWidget* parent = nullptr);
  ~TVclWidget() override;

  TWinControl* Owner() const { return owner_; }
  void Detach() { owner_ = nullptr; }
  // A child control goes away: forget it as hover or capture target.
  void Forget(TControl* control);
  bool Dispatching() const { return depth_ > 0; }
  // Takes the pointer shape of the graphic control the pointer is over, or gives back the control's own.
  void UpdateCursor();

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

  TWinControl* owner_;

 protected:
  // Every event reaches the controls through the one exception boundary: a handler that raises is
  // reported and the event loop goes on. Counted as dispatching (a control freed meanwhile keeps its
  // widget until the event is over).
  template <typename F>
  void Dispatch(const char* where, F&& f) {
    ++depth_;
    rtl::CallGuarded(where, std::forward<F>(f));
    --depth_;
  }

 private:
  TControl* TargetAt(QPoint pos) const;
  void SetHover(TControl* control);
  TControl* hover_ = nullptr;
  TControl* capture_ = nullptr;
  bool childCursor_ = false;  // the widget shows a graphic child's pointer shape
  int depth_ = 0;
};

TShiftState ShiftFromQt(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);
Qt::CursorShape CursorShape(TCursor cursor);

}  // namespace vcl
