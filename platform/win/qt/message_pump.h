#pragma once
// Lets a Qt event loop deliver window messages: whenever messages wait for the thread that created the pump,
// Qt's loop hands them to their windows. Kept apart from lumora_win so that programs without Qt link none.
#include <memory>

class QSocketNotifier;

namespace win {

class QtMessagePump {
 public:
  QtMessagePump();
  ~QtMessagePump();
  QtMessagePump(const QtMessagePump&) = delete;
  QtMessagePump& operator=(const QtMessagePump&) = delete;

 private:
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace win
