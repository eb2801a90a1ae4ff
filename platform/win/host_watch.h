#pragma once
// A hidden helper program serves one host: the process that started it, which names itself on the helper's
// command line after the start token, and the host's window where the helper has one. When the host is gone
// (it was killed, it crashed) nobody will end the helper, so the helper watches for that itself and ends
// within a few seconds.
#include <sys/types.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/messages.h"

namespace win {

// A host process: its id and its start time (field 22 of /proc/<pid>/stat), which tells it from a later
// process that was given the same id.
struct THostProcess {
  pid_t pid = 0;
  std::string start;
};

// This process as the host of a helper it starts: the arguments that follow the start token. None when its
// start time cannot be read; the helper then watches the process that started it, as long as it is its parent.
std::vector<std::string> HostArguments();

// The helper's arguments after its start token (count of them at args). True, with host empty, when there are
// none (a starter that does not name itself: a test, an older host); true, with host set, when they are
// exactly a process id and a start time, in decimal; false for anything else, which no host of ours passes.
bool ReadHostArguments(int count, const char* const* args, std::optional<THostProcess>& host);

// While it lives, looks every IntervalMs, the first time at once, whether the host is still there. When it is
// gone, WM_CLOSE is posted to Own, whose procedure ends the message loop; a loop that does not end within
// GraceMs (a request under way that only the host could have cut off) is ended with the process. Made and
// destroyed on the thread of Own.
class THostWatch {
 public:
  // Host: the host's window (0: none). HostProcess: the host named on the command line; without one, the process
  // that is this one's parent when the watch begins.
  THostWatch(HWND Own, HWND Host, std::optional<THostProcess> HostProcess, unsigned IntervalMs = 500,
             unsigned GraceMs = 3000);
  ~THostWatch();
  THostWatch(const THostWatch&) = delete;
  THostWatch& operator=(const THostWatch&) = delete;

  // True once the host is gone for good: its process has ended (without a named one: this process has another
  // parent than StartingProcess now), or its window (when not 0) is gone. A look that fails for any other
  // reason (no descriptor left, no memory) tells nothing: the next one asks again.
  static bool HostGone(HWND Host, const std::optional<THostProcess>& HostProcess, pid_t StartingProcess);

 private:
  void Run();

  const HWND own_;
  const HWND host_;
  const std::optional<THostProcess> hostProcess_;
  const pid_t parent_;
  const unsigned intervalMs_;
  const unsigned graceMs_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace win
