/*
 * Runs an external program through fork and exec and passes its output and error output to
 * callbacks as chunks arrive. Everything the child needs is built before fork, so the child only
 * moves descriptors and calls exec. A third pipe tells the parent whether exec worked: a
 * successful exec closes its write end, and a failed one sends errno through it. The parent then
 * polls until both output pipes close, the deadline passes or keepGoing returns false, and finally
 * reaps the child, killing it if it is still running.
 */
#include "platform/programs/archive_tool/captured_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "platform/rtl/file_io.h"

extern char** environ;

namespace archive_tool {

namespace {

using Clock = std::chrono::steady_clock;

// Both ends are close-on-exec, so no exec inherits them; the child keeps its output pipes only
// through dup2 onto descriptors 1 and 2.
bool MakePipe(rtl::TFileHandle& readEnd, rtl::TFileHandle& writeEnd) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  readEnd.Reset(fds[0]);
  writeEnd.Reset(fds[1]);
  return true;
}

// Runs in the forked child: only calls that are safe between fork and exec. A failed exec leaves its errno
// in the start pipe, which a successful one closes.
[[noreturn]] void ExecChild(pid_t parent, int out, int err, int start, const char* program, char* const* argv,
                            char* const* envp, bool searchPath) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);  // the parent died before the line above took effect
  const int devNull = open("/dev/null", O_RDONLY);
  // Standard input becomes /dev/null. Descriptors made by dup2 are not close-on-exec, so 0 to 2
  // survive exec while the pipe descriptors they copy are closed.
  if (devNull < 0 || dup2(devNull, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
  sigset_t none;
  sigemptyset(&none);
  // The signal mask is inherited through fork and exec, so a signal blocked here would otherwise
  // stay blocked in the program.
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGPIPE, SIG_DFL);
  if (searchPath)
    execvpe(program, argv, envp);
  else
    execve(program, argv, envp);
  // errno is saved before write can change it; the parent reads exactly these sizeof(int) bytes as
  // the exec error.
  const int e = errno;
  if (write(start, &e, sizeof e) < 0) _exit(127);
  _exit(127);
}

// Waits for the child until the deadline (none when unlimited); false when it is still running then.
bool WaitForChild(pid_t pid, bool unlimited, Clock::time_point deadline, int* exitCode) {
  for (;;) {
    int status = 0;
    // With a limit, WNOHANG returns 0 while the child runs, so the loop checks again every 10 ms
    // until the deadline.
    const pid_t r = waitpid(pid, &status, unlimited ? 0 : WNOHANG);
    if (r < 0 && errno == EINTR) continue;
    if (r == pid) {
      // A death by signal is reported as in a shell: SIGKILL (9) gives 137.
      if (WIFEXITED(status))
        *exitCode = WEXITSTATUS(status);
      else if (WIFSIGNALED(status))
        *exitCode = 128 + WTERMSIG(status);
      return true;
    }
    if (r < 0) return true;  // not ours any more; nothing to wait for
    if (Clock::now() >= deadline) return false;
    usleep(10000);
  }
}

}  // namespace

TCapturedRun RunCaptured(const std::string& program, const std::vector<std::string>& args, int timeoutMs,
                         const std::function<void(std::string_view)>& onOutput,
                         const std::function<void(std::string_view)>& onErrorOutput,
                         const std::function<bool()>& keepGoing) {
  TCapturedRun run;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // 7-Zip prints and writes names in the locale's encoding: make that UTF-8 whatever the user's is.
  std::vector<std::string> keep{"LC_ALL=C.UTF-8"};
  std::vector<char*> envp;
  // Every inherited LC_ALL entry is dropped so that the added one is the only one;
  // LC_ALL=de_DE.UTF-8, for example, never reaches the program.
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (std::strncmp(*e, "LC_ALL=", 7) != 0) envp.push_back(*e);
  }
  envp.push_back(keep[0].data());
  envp.push_back(nullptr);

  rtl::TFileHandle outRead, outWrite, errRead, errWrite, startRead, startWrite;
  if (!MakePipe(outRead, outWrite) || !MakePipe(errRead, errWrite) || !MakePipe(startRead, startWrite)) {
    run.error = std::string("pipe: ") + std::strerror(errno);
    return run;
  }
  // Taken before fork so that the child can compare it with getppid.
  const pid_t parent = getpid();
  const bool searchPath = program.find('/') == std::string::npos;
  const pid_t pid = fork();
  if (pid < 0) {
    run.error = std::string("fork: ") + std::strerror(errno);
    return run;
  }
  if (pid == 0) {
    ExecChild(parent, outWrite.Get(), errWrite.Get(), startWrite.Get(), program.c_str(), argv.data(), envp.data(),
              searchPath);
  }
  // The parent's write ends must close here, or the output pipes never reach end of stream and the
  // start-pipe read blocks forever after a successful exec.
  outWrite.Reset();
  errWrite.Reset();
  startWrite.Reset();
  int execError = 0;
  // A whole int means exec failed and sent errno; end of stream with nothing read means the write
  // end closed at a successful exec.
  if (rtl::ReadFull(startRead.Get(), &execError, sizeof execError) == static_cast<ssize_t>(sizeof execError)) {
    int ignored = 0;
    WaitForChild(pid, true, Clock::now(), &ignored);
    run.error = program + ": " + std::strerror(execError);
    return run;
  }
  startRead.Reset();
  run.started = true;

  const bool unlimited = timeoutMs < 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(unlimited ? 0 : timeoutMs);
  // One buffer is reused for every read, so a callback's string_view is valid only during that
  // call.
  char buffer[65536];
  auto nextCheck = Clock::now() + std::chrono::milliseconds(kKeepGoingCheckMs);
  while (outRead || errRead) {
    if (keepGoing && Clock::now() >= nextCheck) {
      if (!keepGoing()) {
        run.stopped = true;
        break;
      }
      nextCheck = Clock::now() + std::chrono::milliseconds(kKeepGoingCheckMs);
    }
    pollfd fds[2];
    nfds_t n = 0;
    if (outRead) fds[n++] = {outRead.Get(), POLLIN, 0};
    if (errRead) fds[n++] = {errRead.Get(), POLLIN, 0};
    // The poll timeout is the smallest of infinite (-1), the time left before the deadline, and
    // the time until the next keepGoing check: with 3000 ms left and a check due in 40 ms, poll
    // waits 40 ms.
    int wait = -1;
    if (!unlimited) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      wait = static_cast<int>(left);
    }
    if (keepGoing) {
      const auto untilCheck = std::chrono::duration_cast<std::chrono::milliseconds>(nextCheck - Clock::now()).count();
      wait = wait < 0 ? static_cast<int>(std::max<std::int64_t>(0, untilCheck))
                      : std::min(wait, static_cast<int>(std::max<std::int64_t>(0, untilCheck)));
    }
    const int r = poll(fds, n, wait);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      const bool isOut = outRead && fds[i].fd == outRead.Get();
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      // At end of stream or on a read error, that handle is reset and left out of later polls; the
      // loop ends once both are reset.
      if (got <= 0) {
        (isOut ? outRead : errRead).Reset();
        continue;
      }
      (isOut ? onOutput : onErrorOutput)(std::string_view(buffer, static_cast<size_t>(got)));
    }
  }
  // After both streams close, the child still has until the deadline to exit; a stop skips this
  // wait and kills at once.
  if (run.stopped || !WaitForChild(pid, unlimited, deadline, &run.exitCode)) {
    run.timedOut = !run.stopped;
    kill(pid, SIGKILL);  // not yet reaped, so the pid is still this child's
    // A process stuck in a disk read dies only when the read returns: wait a little, then leave it.
    WaitForChild(pid, false, Clock::now() + std::chrono::seconds(5), &run.exitCode);
  }
  return run;
}

}  // namespace archive_tool
