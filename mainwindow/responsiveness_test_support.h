#pragma once
// Whether the window's thread answers while a helper is stalled: a Qt event, posted from another thread as a
// click would come, and the time until the window's thread handled it.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <atomic>
#include <chrono>
#include <thread>

namespace lumora::testing {

class TClickProbe : public QObject {
 public:
  // Posts the event from a thread of its own after `after`, so that the window's thread is not the one posting it.
  void PostAfter(std::chrono::milliseconds after) {
    if (poster_.joinable()) poster_.join();
    handledMs_ = -1;
    poster_ = std::thread([this, after] {
      std::this_thread::sleep_for(after);
      postedAt_ = std::chrono::steady_clock::now();
      QCoreApplication::postEvent(this, new QEvent(kProbeEvent));
    });
  }
  // How long the posted event waited for the window's thread (ms), or -1 while it has not been handled.
  long long HandledAfterMs() const { return handledMs_.load(); }
  ~TClickProbe() override {
    if (poster_.joinable()) poster_.join();
  }

 protected:
  bool event(QEvent* e) override {
    if (e->type() != kProbeEvent) return QObject::event(e);
    handledMs_ =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - postedAt_).count();
    return true;
  }

 private:
  static constexpr QEvent::Type kProbeEvent = static_cast<QEvent::Type>(QEvent::User + 417);
  std::thread poster_;
  std::chrono::steady_clock::time_point postedAt_;
  std::atomic<long long> handledMs_{-1};
};

}  // namespace lumora::testing
