#pragma once
// TTimer over QTimer. Tick runs the timer's event as if its interval had passed (for tests and callers that
// drive time themselves).
#include <memory>

#include "platform/vcl/controls.h"

class QTimer;

namespace vcl {

class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* owner, bool enabled = true);
  ~TTimer() override;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  unsigned Interval() const { return interval_; }
  void SetInterval(unsigned interval);
  TNotifyEvent OnTimer;
  void Tick();

 private:
  void Restart();
  std::unique_ptr<QTimer> timer_;
  bool enabled_;
  unsigned interval_ = 1000;
};

}  // namespace vcl
