/*
 * Wraps a QTimer that is created on the first enable and kept. Each change of Enabled or Interval
 * goes through Restart, which stops the timer. It then starts it again only when the timer is
 * enabled and the interval is non-zero, so every change restarts the count.
 */
#include "platform/vcl/timers.h"

#include <QTimer>

#include "platform/rtl/exception_boundary.h"

namespace vcl {

TTimer::TTimer(TComponent* owner, bool enabled) : TComponent(owner), enabled_(enabled) { Restart(); }

TTimer::~TTimer() = default;

void TTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Restart();
}

void TTimer::SetInterval(unsigned interval) {
  if (interval == interval_) return;
  interval_ = interval;
  Restart();
}

void TTimer::Restart() {
  if (!enabled_ && !timer_) return;
  if (!timer_) {
    timer_ = std::make_unique<QTimer>();
    // A raising OnTimer is reported; the timer keeps running, as the VCL's does.
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { rtl::CallGuarded("timer", [this] { Tick(); }); });
  }
  timer_->stop();
  if (enabled_ && interval_ > 0) timer_->start(static_cast<int>(interval_));
}

void TTimer::Tick() { CallEvent(OnTimer, this); }

}  // namespace vcl
