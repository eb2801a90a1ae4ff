#pragma once
// A hidden helper program serves one host: the window that started it. When the host is gone (it was killed,
// it crashed) nobody will end the helper, so the helper watches for that itself and ends within a few
// seconds.
#include <sys/types.h>

#include <atomic>
#include <thread>

#include "platform/win/messages.h"

namespace win {

// While it lives, looks every IntervalMs whether the host is still there: the window Host (when not 0) still
// exists, and the process that started this one has not ended. When the host is gone, WM_CLOSE is posted to
// Own, whose procedure ends the message loop; a loop that does not end within GraceMs (a request under way
// that only the host could have cut off) is ended with the process. Made and destroyed on the thread of Own.
class THostWatch {
 public:
  THostWatch(HWND Own, HWND Host, unsigned IntervalMs = 500, unsigned GraceMs = 3000);
  ~THostWatch();
  THostWatch(const THostWatch&) = delete;
  THostWatch& operator=(const THostWatch&) = delete;

  // The host's state as the watch sees it: false once its window or the starting process is gone.
  static bool HostAlive(HWND Host, pid_t StartingProcess);

 private:
  void Run();

  const HWND own_;
  const HWND host_;
  const pid_t parent_;
  const unsigned intervalMs_;
  const unsigned graceMs_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace win
