#pragma once
// What the toolkit-free foundation needs from the GUI toolkit: a timer, a control seen from outside, the
// mouse position and the folder dialog. The GUI layer installs the real ones at start-up (foundation/gui/);
// tests install fakes. Everything here is used on the GUI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/rtl/object.h"

namespace lumora {

// A timer of the toolkit. It is created disabled; callers set its interval and event, then enable it.
class ITimer : public rtl::TObject {
 public:
  virtual bool Enabled() const = 0;
  virtual void SetEnabled(bool value) = 0;
  virtual uint32_t Interval() const = 0;
  virtual void SetInterval(uint32_t milliseconds) = 0;
  // Called with the timer as sender each time the interval passes while the timer is enabled.
  std::function<void(rtl::TObject* sender)> OnTimer;
};

// A control as the helpers see it: a rectangle in its parent's coordinates, its visibility and a repaint.
// The form at the top has no parent.
class IControl {
 public:
  virtual ~IControl() = default;
  virtual int Left() const = 0;
  virtual int Top() const = 0;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual void SetLeft(int value) = 0;
  virtual void SetTop(int value) = 0;
  virtual IControl* Parent() const = 0;
  virtual bool Visible() const = 0;
  virtual void Repaint() = 0;
};

struct TGuiHooks {
  // A new, disabled toolkit timer. Unset: timers that keep their settings and never fire.
  std::function<std::unique_ptr<ITimer>()> CreateTimer;
  // The mouse cursor in screen coordinates; false when unknown. Unset: unknown.
  std::function<bool(int& x, int& y)> GetCursorPos;
  // The folder dialog: the chosen folder as the user picked it, "" when cancelled. Unset: cancelled.
  std::function<std::string(IControl* owner, const std::string& initialFolder, const std::string& title)> SelectFolder;
};

// The hooks in use; the GUI layer fills them before the first window opens.
TGuiHooks& GuiHooks();

}  // namespace lumora
