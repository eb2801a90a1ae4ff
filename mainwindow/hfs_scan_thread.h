#pragma once
// TGetHFSDriverThread: the search for a Mac-formatted iPod. A worker thread runs the archive tool's list
// command for the physical drives 0 to 25, one after the other, each to its end; the tool itself tells the main
// window when a drive is such an iPod (report 103). After the last drive, or once asked to stop, the thread
// sends the main window 0x505 (wParam 10) and ends. It touches nothing of the window: it only starts and waits
// for the tool, and remembers what the main window asks it about (which drives it named, what stopped probes).
//
// Stop() ends the running probe at once (the tool's own 7-Zip dies with it) and the loop before the next drive.
#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/win/messages.h"

namespace lumora {

class TGetHFSDriverThread {
 public:
  static constexpr int kDriveCount = 26;

  // ToolPath: the archive tool; WorkDir: the folder it runs in; MainWindow: where 0x505 goes.
  TGetHFSDriverThread(std::string ToolPath, std::string WorkDir, win::HWND MainWindow);
  // Ends the running probe and waits for the thread (Stop() and WaitForEnd() first when the main window must
  // keep answering meanwhile).
  ~TGetHFSDriverThread();
  TGetHFSDriverThread(const TGetHFSDriverThread&) = delete;
  TGetHFSDriverThread& operator=(const TGetHFSDriverThread&) = delete;

  void Start();
  // The thread's work: every drive in turn, then 0x505.
  void Execute();
  // Runs the list command for one drive and waits for it to exit.
  void ProbePhysicalDrive(int Index);

  int CurrentHFSDriverIndex() const { return FCurrentHFSDriverIndex; }
  bool StopGetHFSDriver() const { return FStopGetHFSDriver; }
  // Only stores the flag: the loop ends before its next drive.
  void SetStopGetHFSDriver(bool Value) { FStopGetHFSDriver = Value; }
  // Sets the flag and ends the probe that runs now.
  void Stop();

  // The drive text of "\\.\PhysicalDriveN".
  static std::string DriveText(int Index);
  // Whether a probe of this scan was started for the drive text (only such a drive may be reported).
  bool HasProbed(const std::string& Drive) const;
  // The loop is over (0x505 is being or has been sent).
  bool LoopDone() const { return FLoopDone; }
  // The thread function has returned: joining is immediate.
  bool Ended() const { return FEnded; }
  // Joins; the caller's thread keeps answering window messages meanwhile (0x505 is sent to it). False when the
  // thread had not ended within the time.
  bool WaitForEnd(int Milliseconds);
  // The probe running now (-1 for none), for tests.
  pid_t ProbePid() const;

  // What the probes said, once the loop is over: a drive this user may not read; 7-Zip missing.
  bool PermissionRefused() const { return FPermissionRefused; }
  bool SevenZipMissing() const { return FSevenZipMissing; }

 private:
  std::string FToolPath, FWorkDir;
  win::HWND FMainWindow;
  std::atomic<int> FCurrentHFSDriverIndex{0};
  std::atomic<bool> FStopGetHFSDriver{false};
  std::atomic<bool> FLoopDone{false}, FEnded{false};
  std::atomic<bool> FPermissionRefused{false}, FSevenZipMissing{false};
  mutable std::mutex FLock;  // the probe's pid and the drives named
  pid_t FProbePid = -1;
  std::set<std::string> FProbed;
  std::thread FThread;
};

}  // namespace lumora
