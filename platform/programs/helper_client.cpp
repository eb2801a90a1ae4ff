#include "platform/programs/helper_client.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/win/host_watch.h"
#include "platform/win/process.h"

namespace helper {

namespace {

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<std::string> StartArguments(const std::string& startToken) {
  std::vector<std::string> args{startToken};
  for (std::string& host : win::HostArguments()) args.push_back(std::move(host));
  return args;
}

THelperClient::THelperClient(THelperProgram program)
    : FProgram(std::move(program)), FProgramName(FileNameOf(FProgram.programPath)) {}

THelperClient::~THelperClient() {
  if (FStarted || FWindow != 0) Stop();
}

win::HWND THelperClient::Find() {
  FWindow = win::FindWindow(FProgram.windowClass.c_str(), FProgram.windowTitle.c_str());
  return FWindow;
}

win::HWND THelperClient::Start(std::string* error, const std::function<bool()>& stillWanted, int boundMs) {
  FWindow = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  const pid_t pid = win::StartProcess(FProgram.programPath, StartArguments(FProgram.startToken), FProgram.workDir,
                                      win::SW_HIDE, error);
  if (pid <= 0) return 0;
  FStarted = true;
  FPid = pid;
  // Short slices: stillWanted keeps the caller's window answering, and Stop or closing is seen within one.
  const int slice = std::min(FProgram.looks.pauseMs, 50);
  // False once stillWanted gave the start up.
  auto pause = [&](int ms) {
    if (!stillWanted) {
      Pause(ms);
      return true;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      if (!stillWanted()) return false;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
      if (left <= 0) return true;
      Pause(static_cast<int>(std::min<long long>(slice, left)));
    }
  };
  bool wanted = true;
  for (int i = 0; i < FProgram.looks.tries && FWindow == 0 && wanted; ++i) {
    if (FProgram.looks.pauseFirst) wanted = pause(FProgram.looks.pauseMs);
    if (wanted && Find() == 0 && !FProgram.looks.pauseFirst) wanted = pause(FProgram.looks.pauseMs);
  }
  if (FWindow != 0 || !stillWanted) {
    if (FWindow == 0 && error) *error = FProgramName + " did not show its window";
    return FWindow;
  }
  std::string why = " did not show its window";
  while (wanted) {
    if (win::WaitForProcess(pid, 0)) {
      why = " ended before it showed its window";
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline || !stillWanted()) break;
    if (Find() != 0) return FWindow;
    Pause(slice);
  }
  EndGivenUp(pid);
  if (error) *error = FProgramName + why;
  return 0;
}

void THelperClient::EndGivenUp(pid_t pid) {
  // Only the program this start started: another of the same name (a window found later, another client's)
  // is none of its business. A pid that already ended is never signalled (win::TerminateProcess).
  win::TerminateProcess(pid);
  win::WaitForProcess(pid, kStopBoundMs);
  // stillWanted may have run Stop, or a start of its own, meanwhile: only this start's program is forgotten.
  if (FPid == pid) {
    FPid = -1;
    if (FWindow == 0) FStarted = false;
  }
}

void THelperClient::Stop() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopBoundMs);
  // The window known counts as well as the one found: a helper may have changed its caption since (the
  // thumbnail decoder's holds its last answer), and would then never be found by it.
  const win::HWND known = FWindow;
  for (;;) {
    const bool knownAlive = known != 0 && win::IsWindow(known);
    if (!knownAlive && Find() == 0) break;
    // Only this user's processes, and never this one (platform/win/process.h).
    win::KillProcessByName(FProgramName);
    if (std::chrono::steady_clock::now() >= deadline) break;
    Pause(20);
  }
  // The program this client started is gone for good only once it has been reaped: until then its
  // temporary files still look owned (rtl::RemoveAbandonedTemporaries) and its pid still taken.
  if (FPid > 0) {
    win::TerminateProcess(FPid);
    win::WaitForProcess(FPid, std::max(0, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                               deadline - std::chrono::steady_clock::now())
                                                               .count())));
  }
  FPid = -1;
  FWindow = 0;
  FStarted = false;
}

win::LRESULT THelperClient::SendCopyData(win::HWND window, win::ULONG_PTR code, const void* data, std::size_t size) {
  if (window == 0) return 0;
  win::COPYDATASTRUCT cds;
  cds.dwData = code;
  cds.cbData = static_cast<win::DWORD>(size);
  cds.lpData = size == 0 ? nullptr : const_cast<void*>(data);
  return win::SendMessage(window, win::WM_COPYDATA, 0, reinterpret_cast<win::LPARAM>(&cds));
}

bool THelperClient::SendCopyDataTimeout(win::HWND window, win::ULONG_PTR code, const void* data, std::size_t size,
                                        unsigned timeoutMs, win::LRESULT* result, const std::atomic<bool>* cancel) {
  if (window == 0) return false;
  win::COPYDATASTRUCT cds;
  cds.dwData = code;
  cds.cbData = static_cast<win::DWORD>(size);
  cds.lpData = size == 0 ? nullptr : const_cast<void*>(data);
  const auto lParam = reinterpret_cast<win::LPARAM>(&cds);
  if (cancel) return win::SendMessageCancellable(window, win::WM_COPYDATA, 0, lParam, timeoutMs, *cancel, result);
  return win::SendMessageTimeout(window, win::WM_COPYDATA, 0, lParam, timeoutMs, result);
}

}  // namespace helper
