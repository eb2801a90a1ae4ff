#pragma once
// TControlTimer: a named timer of the common controller as one control uses it. Controls own no timer
// object: the controller owns the named timer, and the control hands it a handler. That handler must
// never run once the control is gone, so the control keeps this object as a member:
//
//   TControlTimer FTimer{"TIMER_TMyControl_123_Blink"};
//   FTimer.SetHandler([this] { Blink(); });
//   FTimer.Start(500);
//
// Freeing it (with the control) stops the timer and drops the handler, but only while the timer still runs
// this object's handler: when another control took the same name over, or the controller itself was freed
// first (the main form frees it before its children), the timer is left alone and the controller is not
// created anew.
#include <functional>
#include <memory>
#include <string>

namespace lumora {

class ITimer;

class TControlTimer {
 public:
  explicit TControlTimer(std::string name) : FName(std::move(name)) {}
  ~TControlTimer();
  TControlTimer(const TControlTimer&) = delete;
  TControlTimer& operator=(const TControlTimer&) = delete;

  const std::string& Name() const { return FName; }
  // The handler of every tick; installed on the named timer at once and again whenever the timer was
  // taken over meanwhile.
  void SetHandler(std::function<void()> handler);
  // Enables the timer, then sets the interval; an interval <= 0 leaves the interval as it is.
  void Start(int interval);
  void Stop();
  // True while the timer runs this object's handler and is enabled.
  bool Enabled() const;
  // The timer while it runs this object's handler, else null.
  ITimer* Timer() const;

 private:
  struct TLink {
    ITimer* timer;
  };
  ITimer* Install();
  std::string FName;
  std::function<void()> FHandler;
  // Shared with the handler installed on the timer: it expires when the timer drops that handler (another
  // handler set, or the timer freed with the controller).
  std::weak_ptr<TLink> FLink;
};

}  // namespace lumora
