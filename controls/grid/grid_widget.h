#pragma once
// The widgets behind a grid: the frame (border, the two scroll bars and the square between them) and the
// viewport in which the grid paints its cells. The viewport passes the wheel, Tab, the keys the platform
// layer does not map, focus changes and pan gestures to the grid; the bars pass their scroll commands.
// Internal to controls/grid.
#include <QWidget>
#include <utility>

#include "platform/vcl/vcl_widget.h"

class QScrollBar;

namespace lumora {

class TCustomGrid;

class TGridViewport : public vcl::TVclWidget {
 public:
  TGridViewport(TCustomGrid* grid, QWidget* parent);
  void Forget() { grid_ = nullptr; }
  // Runs f through the platform's event boundary, counted as dispatching on the grid's widget: a grid freed
  // by a handler keeps its widgets until the event is over. Used by every entry point of the grid's widgets.
  template <typename F>
  void Guard(const char* where, F&& f) {
    Dispatch(where, std::forward<F>(f));
  }

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  TCustomGrid* grid_;
  vcl::TPoint panStart_;
};

class TGridFrame : public QWidget {
 public:
  explicit TGridFrame(TCustomGrid* grid);
  ~TGridFrame() override;
  void Forget();

  TGridViewport* Viewport() const { return viewport_; }
  QScrollBar* Bar(int bar) const;
  // Border width in pixels for the grid's border style.
  int BorderWidth() const;
  // Places viewport and bars; tells the grid when the client area changed size.
  void Layout();
  // Range 0..max (0..0 hides the bar); the position is set only when it differs.
  void SetRange(int bar, int max);
  void SetPosition(int bar, int position);
  // Whether focus lies on the viewport or on a widget inside the grid (its in-place editor).
  bool HoldsWidget(const QWidget* widget) const;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void BarAction(int bar, int action);
  void BarReleased(int bar);
  void FocusChanged(QWidget* old, QWidget* now);

  TCustomGrid* grid_;
  TGridViewport* viewport_;
  QScrollBar* bars_[2];
  int clientW_ = -1, clientH_ = -1;
};

}  // namespace lumora
