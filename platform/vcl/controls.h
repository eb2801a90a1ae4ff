#pragma once
// Components and controls of the VCL stand-in. A windowed control (TWinControl) owns one QWidget; a graphic
// control (TGraphicControl) owns none and is painted by its parent inside the parent's paint cycle, before
// the parent's windowed children, so graphic controls lie beneath windowed siblings and thousands of them
// stay cheap. Visible and Enabled are each control's own flags: disabling a container blocks input to its
// children but does not make them paint as disabled. A click is reported before the mouse-up event.
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/graphics.h"
#include "platform/vcl/types.h"

class QPainter;
class QRect;
class QWidget;

namespace vcl {

class TWinControl;
class TVclWidget;

enum TOperation { opInsert, opRemove };

class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const { return components_[index]; }
  bool Destroying() const { return destroying_; }

  // Asks to be told (Notification with opRemove) when other is destroyed.
  void FreeNotification(TComponent* other);
  void RemoveFreeNotification(TComponent* other);
  virtual void Notification(TComponent* component, TOperation operation) { (void)component, (void)operation; }

  intptr_t Tag = 0;

 protected:
  bool destroying_ = false;

 private:
  void InsertComponent(TComponent* c) { components_.push_back(c); }
  void RemoveComponent(TComponent* c);
  TComponent* owner_ = nullptr;
  std::string name_;
  std::vector<TComponent*> components_;
  std::unique_ptr<std::vector<TComponent*>> notifies_;
};

// Tells code that calls out to a handler whether the component still exists afterwards: a handler may free
// the very control whose event it handles (a panel rebuilt from its own button's click), and nothing may
// touch the control after that. Watches live on the stack of the thread that handles the event.
class TComponentWatch {
 public:
  explicit TComponentWatch(const TComponent* component);
  ~TComponentWatch();
  TComponentWatch(const TComponentWatch&) = delete;
  TComponentWatch& operator=(const TComponentWatch&) = delete;
  bool Alive() const { return component_ != nullptr; }

 private:
  friend class TComponent;
  const TComponent* component_;
  TComponentWatch* next_;
};

// What a mouse message carries: the keys held and the position in the receiving control's client area.
struct TMouseMsg {
  TShiftState Keys = 0;
  int X = 0;
  int Y = 0;
};

class TControl : public TComponent {
 public:
  explicit TControl(TComponent* owner);
  ~TControl() override;

  TWinControl* Parent() const { return parent_; }
  virtual void SetParent(TWinControl* parent);

  // In the parent's client area: a scrolled parent's children move with its scroll position.
  int Left() const;
  int Top() const;
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int v) { SetBounds(v, Top(), width_, height_); }
  void SetTop(int v) { SetBounds(Left(), v, width_, height_); }
  virtual void SetWidth(int v) { SetBounds(Left(), Top(), v, height_); }
  virtual void SetHeight(int v) { SetBounds(Left(), Top(), width_, v); }
  virtual void SetBounds(int left, int top, int width, int height);
  TRect BoundsRect() const { return Bounds(Left(), Top(), width_, height_); }
  virtual int ClientWidth() const { return width_; }
  virtual int ClientHeight() const { return height_; }
  TRect ClientRect() const { return {0, 0, ClientWidth(), ClientHeight()}; }

  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible, and every parent up to a form visible too.
  bool Showing() const;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  // Own flag and every parent's: whether input reaches the control.
  bool InputAllowed() const;

  TAlign Align() const { return align_; }
  void SetAlign(TAlign align);
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  bool ParentColor = false;
  bool ParentFont = true;
  TFont& Font() { return font_; }
  const TFont& Font() const { return font_; }
  void SetFont(const TFont& font);
  const std::string& Caption() const { return text_; }
  void SetCaption(const std::string& text) { SetText(text); }
  const std::string& Text() const { return text_; }
  void SetText(const std::string& text);

  virtual bool IsWindowed() const { return false; }
  virtual void Invalidate();
  // Paints at once.
  virtual void Repaint();
  void Refresh() { Repaint(); }
  void BringToFront();
  void SendToBack();

  // Client coordinates to screen coordinates and back (through the windows that hold the control).
  TPoint ClientToScreen(TPoint p) const;
  TPoint ScreenToClient(TPoint p) const;
  // Client coordinates of the control to client coordinates of the window that paints it.
  TPoint ClientOriginInHost() const;
  // The form the control lies on, or null.
  class TForm* ParentForm() const;

  // The pointer's shape while it is over the control (over a graphic control too: the window that holds it
  // takes that shape while the pointer is over it).
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor cursor);

  // The text the pointer's rest over the control shows, when ShowHint is set.
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& hint) { hint_ = hint; }
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool show) { showHint_ = show; }

  // Events.
  TNotifyEvent OnClick, OnDblClick, OnMouseEnter, OnMouseLeave, OnResize;
  TMouseEvent OnMouseDown, OnMouseUp;
  TMouseMoveEvent OnMouseMove;

  // Message handlers; the defaults do what the VCL does and subclasses may take them over.
  virtual void WMLButtonDown(TMouseMsg& m);
  virtual void WMLButtonUp(TMouseMsg& m);
  virtual void WMLButtonDblClk(TMouseMsg& m);
  virtual void WMRButtonDown(TMouseMsg& m);
  virtual void WMRButtonUp(TMouseMsg& m);
  virtual void WMMouseMove(TMouseMsg& m);
  virtual void CMMouseEnter();
  virtual void CMMouseLeave();
  virtual void CMEnabledChanged() { Invalidate(); }
  virtual void CMVisibleChanged() {}
  virtual void CMTextChanged() { Invalidate(); }
  virtual void CMColorChanged() { Invalidate(); }
  virtual void CMFontChanged() { Invalidate(); }

  virtual void Click();
  virtual void DblClick();
  virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseMove(TShiftState shift, int x, int y);
  virtual void Resize();

  // Graphic controls paint through this inside their parent's paint cycle.
  virtual void PaintInHost(QPainter& painter);

 protected:
  friend class TWinControl;
  friend class TVclWidget;
  friend class TScrollBox;
  virtual void BoundsChanged(const TRect& old);
  bool clicked_ = false;
  bool clickEvents_ = true;
  // Under a parent, in the parent's scrolled content (its client area plus its children's offset).
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;

 private:
  TWinControl* parent_ = nullptr;
  bool visible_ = true;
  bool enabled_ = true;
  TAlign align_ = alNone;
  TColor color_ = clBtnFace;
  TFont font_;
  std::string text_;
  std::string hint_;
  bool showHint_ = false;
  TCursor cursor_ = crDefault;
};

class TGraphicControl : public TControl {
 public:
  explicit TGraphicControl(TComponent* owner) : TControl(owner) {}
  ~TGraphicControl() override;
  // The canvas of the paint cycle; outside one it draws nothing.
  TCanvas& Canvas();
  void PaintInHost(QPainter& painter) override;

 protected:
  virtual void Paint() {}

 private:
  std::unique_ptr<TCanvas> canvas_;
};

class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* owner);
  ~TWinControl() override;

  QWidget* Widget() const;
  // The widget that holds the children and paints the graphic ones.
  virtual QWidget* ClientWidget() const;
  bool IsWindowed() const override { return true; }

  int ControlCount() const { return static_cast<int>(controls_.size()); }
  TControl* Controls(int index) const { return controls_[index]; }
  // The topmost visible, enabled graphic child at a client point, or null.
  TControl* ControlAtPos(TPoint p) const;

  void SetParent(TWinControl* parent) override;
  void SetBounds(int left, int top, int width, int height) override;
  void Invalidate() override;
  void Repaint() override;
  void InvalidateRect(const TRect& r);
  void RepaintRect(const TRect& r);

  bool Focused() const;
  void SetFocus();
  bool TabStop = false;
  bool DoubleBuffered = true;
  // When false the control fills its client area with Color before painting.
  bool ParentBackground = true;

  void DisableAlign() { ++alignDisabled_; }
  void EnableAlign();
  void Realign();

  TKeyEvent OnKeyDown, OnKeyUp;
  TKeyPressEvent OnKeyPress;
  TNotifyEvent OnEnter, OnExit;

  virtual void KeyDown(uint16_t& key, TShiftState shift);
  virtual void KeyUp(uint16_t& key, TShiftState shift);
  virtual void KeyPress(char32_t& key);
  virtual void DoEnter();
  virtual void DoExit();

  // A child's bounds, visibility or membership changed.
  virtual void ControlsChanged() {}

  // The paint cycle of the client widget: the control itself, then its graphic children.
  void PaintHandler(QPainter& painter, const QRect& exposed);
  TVclWidget* Host() const { return host_; }
  // Extra painting after the control and its graphic children (size grips and the like), one per key;
  // an empty function removes the key's painting.
  void SetPaintOverlay(const void* key, std::function<void(QPainter&)> paint);

 protected:
  friend class TControl;
  // Makes widget the control's widget (takes ownership); client is the widget that holds the children.
  void AdoptWidget(QWidget* widget, TVclWidget* client);
  virtual void PaintWindow(QPainter& painter);
  virtual void AlignControls(TRect& rect);
  virtual TRect AlignRect() const { return ClientRect(); }
  void BoundsChanged(const TRect& old) override;
  void CMEnabledChanged() override;
  void CMVisibleChanged() override;
  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);
  // The children that may lie in area (client coordinates), as an index range of controls_; all of them
  // unless the control knows better.
  virtual void ChildrenIn(const QRect& area, size_t& first, size_t& end) const;
  std::vector<TControl*> controls_;
  // How far the children's content is scrolled: a child shows at its content place less this.
  int childDX_ = 0, childDY_ = 0;
  int windowedChildren_ = 0;

 private:
  QWidget* widget_ = nullptr;
  TVclWidget* host_ = nullptr;
  int alignDisabled_ = 0;
  bool aligning_ = false;
  std::vector<std::pair<const void*, std::function<void(QPainter&)>>> overlays_;
};

// A windowed control that paints itself on its canvas.
class TCustomControl : public TWinControl {
 public:
  explicit TCustomControl(TComponent* owner);
  ~TCustomControl() override;
  TCanvas& Canvas() { return *canvas_; }

 protected:
  virtual void Paint() {}
  void PaintWindow(QPainter& painter) override;

 private:
  std::unique_ptr<TCanvas> canvas_;
};

}  // namespace vcl
