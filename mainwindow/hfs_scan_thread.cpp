/*
 * Walks the physical drives 0 to 25 on a worker thread, running the archive tool's list command on
 * one drive at a time and waiting for it to exit. The mutex covers the running probe's pid and the
 * set of drives named, so Stop() can end a probe mid-run. Start() must come first. The worker's
 * last step is a blocking send to the main window, so the main thread has to pump messages while
 * it waits, which WaitForEnd() does.
 */
#include "mainwindow/hfs_scan_thread.h"

#include <chrono>

#include "foundation/debug_log.h"
#include "mainwindow/main_window_messages.h"
#include "platform/programs/archive_tool/archive_tool_protocol.h"
#include "platform/win/process.h"

namespace lumora {

TGetHFSDriverThread::TGetHFSDriverThread(std::string ToolPath, std::string WorkDir, win::HWND MainWindow)
    : FToolPath(std::move(ToolPath)), FWorkDir(std::move(WorkDir)), FMainWindow(MainWindow) {}

TGetHFSDriverThread::~TGetHFSDriverThread() {
  // Stop() kills any running probe, so the join below does not wait for the tool to finish by
  // itself.
  Stop();
  if (FThread.joinable()) FThread.join();
}

void TGetHFSDriverThread::Start() {
  FThread = std::thread([this] { Execute(); });
}

std::string TGetHFSDriverThread::DriveText(int Index) {
  return std::string(archive_tool::kDrivePrefix) + std::to_string(Index);
}

void TGetHFSDriverThread::Execute() {
  // The stop flag is not cleared here: a stop asked for before the thread ran still counts.
  for (int index = 0; index < kDriveCount && !FStopGetHFSDriver; ++index) {
    FCurrentHFSDriverIndex = index;
    ProbePhysicalDrive(index);
  }
  FLoopDone = true;
  // SendMessage blocks until the main window has handled the message, so FEnded turns true only
  // after that handling.
  win::SendMessage(FMainWindow, WM_MAIN_HFSSCANDONE, kHFSScanDoneCode, 0);
  FEnded = true;
}

void TGetHFSDriverThread::ProbePhysicalDrive(int Index) {
  const std::string drive = DriveText(Index);
  pid_t pid;
  {
    std::lock_guard<std::mutex> lock(FLock);
    // The flag is checked under the same lock Stop() takes, so a stop either comes before the tool
    // starts or finds its pid stored.
    if (FStopGetHFSDriver) return;
    FProbed.insert(drive);
    std::string error;
    // The tool is started while the lock is held, so no Stop() can slip in between starting the
    // process and recording its pid.
    pid = win::StartProcess(FToolPath, {"l", drive}, FWorkDir, win::SW_HIDE, &error);
    if (pid < 0) {
      DebugLog("ProbePhysicalDrive: " + error, 1);
      return;
    }
    FProbePid = pid;
  }
  int code = -1;
  // The lock is not held during the wait, so Stop() can take it and terminate this pid.
  win::WaitForProcess(pid, -1, &code);
  {
    std::lock_guard<std::mutex> lock(FLock);
    FProbePid = -1;
  }
  if (code == archive_tool::kExitPermissionRefused) FPermissionRefused = true;
  if (code == archive_tool::kExitNoSevenZip) FSevenZipMissing = true;
}

void TGetHFSDriverThread::Stop() {
  std::lock_guard<std::mutex> lock(FLock);
  FStopGetHFSDriver = true;
  if (FProbePid > 0) win::TerminateProcess(FProbePid);
}

bool TGetHFSDriverThread::HasProbed(const std::string& Drive) const {
  std::lock_guard<std::mutex> lock(FLock);
  return FProbed.count(Drive) > 0;
}

pid_t TGetHFSDriverThread::ProbePid() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FProbePid;
}

bool TGetHFSDriverThread::WaitForEnd(int Milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Milliseconds);
  // Polls every 2 ms; the thread's final SendMessage is answered by the pump below.
  while (!FEnded) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // The thread's last act is a send to this thread's window: answer it.
    win::ProcessPendingMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (FThread.joinable()) FThread.join();
  return true;
}

}  // namespace lumora
