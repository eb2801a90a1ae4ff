#include "platform/win/host_watch.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace win {

THostWatch::THostWatch(HWND Own, HWND Host, unsigned IntervalMs, unsigned GraceMs)
    : own_(Own), host_(Host), parent_(::getppid()), intervalMs_(IntervalMs), graceMs_(GraceMs) {
  thread_ = std::thread([this] { Run(); });
}

THostWatch::~THostWatch() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

bool THostWatch::HostAlive(HWND Host, pid_t StartingProcess) {
  // An orphan is adopted by another process: the one that started it has ended.
  if (StartingProcess > 1 && ::getppid() != StartingProcess) return false;
  return Host == 0 || IsWindow(Host);
}

void THostWatch::Run() {
  using clock = std::chrono::steady_clock;
  // Short sleeps, so that the watch's end (the loop ended for another reason) is not held up.
  constexpr auto kStep = std::chrono::milliseconds(50);
  auto next = clock::now() + std::chrono::milliseconds(intervalMs_);
  while (!stop_) {
    std::this_thread::sleep_for(kStep);
    if (clock::now() < next) continue;
    next = clock::now() + std::chrono::milliseconds(intervalMs_);
    if (HostAlive(host_, parent_)) continue;
    PostMessage(own_, WM_CLOSE, 0, 0);
    const auto until = clock::now() + std::chrono::milliseconds(graceMs_);
    while (!stop_ && clock::now() < until) std::this_thread::sleep_for(kStep);
    if (!stop_) std::_Exit(0);
    return;
  }
}

}  // namespace win
