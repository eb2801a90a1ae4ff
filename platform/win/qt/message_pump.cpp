#include "platform/win/qt/message_pump.h"

#include <QSocketNotifier>

#include "platform/win/messages.h"

namespace win {

QtMessagePump::QtMessagePump() {
  const int fd = MessageQueueFd();
  if (fd < 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [] { ProcessPendingMessages(); });
}

QtMessagePump::~QtMessagePump() = default;

}  // namespace win
