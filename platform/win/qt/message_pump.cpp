#include "platform/win/qt/message_pump.h"

#include <QSocketNotifier>

#include "platform/rtl/exception_boundary.h"
#include "platform/win/messages.h"

namespace win {

QtMessagePump::QtMessagePump() {
  const int fd = MessageQueueFd();
  if (fd < 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [] {
    // Each handler has its own boundary already; this one keeps anything else from unwinding into Qt's loop.
    // One pass a wake-up: the notifier fires again while anything is left, and a second look after every
    // message of a device copy's reports cost a system call each.
    rtl::CallGuarded("window messages", [] { ProcessReadyMessages(); });
  });
}

QtMessagePump::~QtMessagePump() = default;

}  // namespace win
