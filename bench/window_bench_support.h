#pragma once
// What the benchmarks that drive the real main window share: a scratch folder, a wait that sleeps as the
// program's own loop does, and a reference tool run as a child, quietly.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "platform/win/messages.h"
#include "platform/win/process.h"

namespace lumora::bench {

// A fresh folder "<prefix>.XXXXXX/" in /dev/shm when that memory file system has more than minShmBytes free
// (so that writing back to disk does not dominate), else in /tmp; "" when none can be made.
inline std::string ScratchFolder(const std::string& prefix, unsigned long long minShmBytes) {
  struct statvfs st {};
  const bool shm = statvfs("/dev/shm", &st) == 0 && st.f_bavail * st.f_frsize > minShmBytes;
  std::string tmpl = std::string(shm ? "/dev/shm/" : "/tmp/") + prefix + ".XXXXXX";
  if (!mkdtemp(tmpl.data())) return "";
  return tmpl + "/";
}

// Handles Qt events and window messages until done() holds, at most `seconds`. It sleeps until something
// arrives (a tick every 5 ms checks done()): a spinning wait would take a core from the helper programs it
// waits for.
inline bool PumpUntil(const std::function<bool()>& done, int seconds) {
  QElapsedTimer timer;
  timer.start();
  QTimer tick;
  tick.start(5);
  while (!done()) {
    if (timer.elapsed() > seconds * 1000) return false;
    // Window messages reach their windows through the message pump the benchmark installs, as in the
    // program's own loop; a second look here would cost a system call on every wake-up.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Runs a reference tool (args[0] looked up in PATH) to its end; its exit status, or -1 when it could not be
// started. Its output goes nowhere: the tools' own messages would drown the results.
inline int RunQuietly(const std::vector<std::string>& args) {
  const int out = dup(1), err = dup(2), null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  dup2(null, 1);
  dup2(null, 2);
  const pid_t pid =
      win::StartProcess(args[0], std::vector<std::string>(args.begin() + 1, args.end()), "", win::SW_HIDE);
  dup2(out, 1);
  dup2(err, 2);
  for (int fd : {out, err, null}) close(fd);
  int status = -1;
  if (pid < 0 || !win::WaitForProcess(pid, -1, &status)) return -1;
  return status;
}

}  // namespace lumora::bench
