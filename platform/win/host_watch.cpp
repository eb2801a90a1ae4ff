/*
 * Lets a helper learn and watch its host. HostArguments gives the pid and start time a host passes
 * on, and ReadHostArguments turns them back into a THostProcess. THostWatch polls HostGone on its
 * own thread, which reads only const fields and the atomic stop flag; the destructor sets that
 * flag before joining. Once the host is gone the thread posts WM_CLOSE once, waits out the grace
 * time, and ends the process unless stop_ was set meanwhile.
 */
#include "platform/win/host_watch.h"

#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "platform/rtl/decimal.h"
#include "platform/win/window_registry.h"

namespace win {

using detail::TPresence;

std::vector<std::string> HostArguments() {
  const std::string& start = detail::OwnStart();
  // With no start time nothing is passed, so the helper falls back to watching its parent.
  if (start.empty()) return {};
  return {std::to_string(::getpid()), start};
}

bool ReadHostArguments(int count, const char* const* args, std::optional<THostProcess>& host) {
  host.reset();
  if (count == 0) return true;
  std::uint64_t pid = 0, start = 0;
  if (count != 2 || args[0] == nullptr || args[1] == nullptr || !rtl::ParseDecimal(args[0], &pid) ||
      !rtl::ParseDecimal(args[1], &start) || pid == 0 || pid > INT_MAX) {
    return false;
  }
  // The start time as /proc writes it, whatever zeros led it here.
  host = THostProcess{static_cast<pid_t>(pid), std::to_string(start)};
  return true;
}

THostWatch::THostWatch(HWND Own, HWND Host, std::optional<THostProcess> HostProcess, unsigned IntervalMs,
                       unsigned GraceMs)
    : own_(Own),
      host_(Host),
      hostProcess_(std::move(HostProcess)),
      parent_(::getppid()),
      intervalMs_(IntervalMs),
      graceMs_(GraceMs) {
  thread_ = std::thread([this] { Run(); });
}

THostWatch::~THostWatch() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

bool THostWatch::HostGone(HWND Host, const std::optional<THostProcess>& HostProcess, pid_t StartingProcess) {
  if (HostProcess) {
    if (detail::ProcessPresence(HostProcess->pid, HostProcess->start) == TPresence::pGone) return true;
  } else if (StartingProcess > 1 && ::getppid() != StartingProcess) {
    return true;  // an orphan is adopted by another process: the one that started it has ended
  }
  return Host != 0 && detail::WindowPresence(Host) == TPresence::pGone;
}

void THostWatch::Run() {
  using clock = std::chrono::steady_clock;
  // Short sleeps, so that the watch's end (the loop ended for another reason) is not held up.
  constexpr auto kStep = std::chrono::milliseconds(50);
  // next starts at now, so the first look comes after the first 50 ms step.
  auto next = clock::now();
  while (!stop_) {
    std::this_thread::sleep_for(kStep);
    // Looks come at most every intervalMs_, rounded up to whole 50 ms steps: 500 ms gives one look
    // every tenth step.
    if (clock::now() < next) continue;
    next = clock::now() + std::chrono::milliseconds(intervalMs_);
    if (!HostGone(host_, hostProcess_, parent_)) continue;
    PostMessage(own_, WM_CLOSE, 0, 0);
    const auto until = clock::now() + std::chrono::milliseconds(graceMs_);
    while (!stop_ && clock::now() < until) std::this_thread::sleep_for(kStep);
    // _Exit skips destructors and exit handlers, so a stuck loop cannot hold the exit up; the
    // return below runs only when stop_ was set.
    if (!stop_) std::_Exit(0);
    return;
  }
}

}  // namespace win
