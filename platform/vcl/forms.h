#pragma once
// Forms and the scroll box of the VCL stand-in.
#include <functional>
#include <memory>

#include "platform/vcl/controls.h"

class QEventLoop;
class QString;
class QScrollBar;

namespace vcl {

// The thin, rounded look of every scroll bar of the program.
QString ScrollBarStyleSheet();

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog };
enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TPosition { poDesigned, poScreenCenter, poOwnerFormCenter, poMainFormCenter };
constexpr int mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7;

class TForm : public TCustomControl {
 public:
  explicit TForm(TComponent* owner);
  ~TForm() override;

  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle style);
  TPosition Position = poDesigned;
  bool KeyPreview = false;
  void SetConstraints(int minWidth, int minHeight);
  int MinWidth() const { return minWidth_; }
  int MinHeight() const { return minHeight_; }
  void SetClientSize(int width, int height) { SetBounds(Left(), Top(), width, height); }

  void Show();
  void Hide();
  // Asks OnCloseQuery and OnClose; hides the form, ends a modal run, or ends the program for the main form.
  void Close();
  int ShowModal();
  int ModalResult() const { return modalResult_; }
  void SetModalResult(int result);
  bool Modal() const { return modalLoop_ != nullptr; }
  TWindowState WindowState() const;
  void SetWindowState(TWindowState state);
  void BringToFront();

  // DPI of the monitor the form is on, as last seen.
  int CurrentPPI() const { return currentPPI_; }
  // Compares the monitor's DPI with the last one seen and reports a change through DpiChanged.
  void CheckMonitorDpi();
  virtual void DpiChanged(int dpiX, int dpiY);

  std::function<void(TObject*, bool&)> OnCloseQuery;
  std::function<void(TObject*, TCloseAction&)> OnClose;
  TNotifyEvent OnShow, OnHide, OnActivate;
  std::function<void(TObject*, int dpiX, int dpiY)> OnDpiChanged;

  // Called by the form's widget.
  void WidgetResized(int width, int height);
  void WidgetMoved(int left, int top);
  void WidgetShown();
  void WidgetCloseRequested();

 protected:
  void BoundsChanged(const TRect& old) override;
  void CMTextChanged() override;
  void CMVisibleChanged() override;

 private:
  void WatchScreen();
  TFormBorderStyle borderStyle_ = bsSizeable;
  int minWidth_ = 0, minHeight_ = 0;
  int modalResult_ = mrNone;
  QEventLoop* modalLoop_ = nullptr;
  int currentPPI_ = 96;
  bool syncing_ = false;
  bool screenWatched_ = false;
};

class TScrollBox;

class TControlScrollBar {
 public:
  TControlScrollBar(TScrollBox* box, bool vertical) : box_(box), vertical_(vertical) {}
  int Position() const;
  void SetPosition(int position);
  // The scrolled extent: the children's extent unless a range was set.
  int Range() const;
  void SetRange(int range);
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  // Whether the bar is shown now.
  bool IsScrollBarVisible() const;
  int Increment = 8;

 private:
  friend class TScrollBox;
  TScrollBox* box_;
  bool vertical_;
  bool visible_ = true;
  int position_ = 0;
  int range_ = 0;
  int manualRange_ = -1;
  bool shown_ = false;
};

// Children are placed relative to the visible area: scrolling moves them, as the VCL's scroll box does.
class TScrollBox : public TWinControl {
 public:
  explicit TScrollBox(TComponent* owner);
  ~TScrollBox() override;

  TControlScrollBar VertScrollBar{this, true};
  TControlScrollBar HorzScrollBar{this, false};
  bool AutoScroll = true;

  QWidget* ClientWidget() const override;
  int ClientWidth() const override;
  int ClientHeight() const override;
  void ScrollBy(int dx, int dy);
  void ScrollInView(TControl* control);
  // Recomputes the ranges and the bars now (they are otherwise recomputed once per event-loop pass).
  void UpdateScrollBars();
  void ControlsChanged() override;
  void DisableAutoRange() { ++autoRangeDisabled_; }
  void EnableAutoRange();
  // The children lie in rows: each one's top is at or below the one before, and all are of one height. A
  // paint and a hit test then look only at the rows they reach, so a box of any number of children scrolls
  // and paints at the cost of what it shows (with both ranges set, the children are never all visited).
  bool ChildrenInRows = false;
  QScrollBar* VerticalBarWidget() const { return vbar_; }

  // After the user scrolled with the bar or the wheel.
  virtual void WMVScroll(int position) { (void)position; }
  virtual void WMHScroll(int position) { (void)position; }

 protected:
  friend class TControlScrollBar;
  void BoundsChanged(const TRect& old) override;
  void ScrollTo(bool vertical, int position, bool byUser);
  void LayoutParts();
  void ChildrenIn(const QRect& area, size_t& first, size_t& end) const override;

 private:
  QWidget* frame_ = nullptr;
  TVclWidget* viewport_ = nullptr;
  QScrollBar* vbar_ = nullptr;
  QScrollBar* hbar_ = nullptr;
  bool dirty_ = false;
  bool updating_ = false;
  int autoRangeDisabled_ = 0;
};

}  // namespace vcl
