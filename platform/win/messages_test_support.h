#pragma once
// Helpers shared by the message tests: the peer program in another process, and raw connections that write
// frames no well-behaved caller would.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/file_io.h"
#include "platform/win/message_wire.h"
#include "platform/win/messages.h"
#include "platform/win/runtime_dir.h"
#include "platform/win/socket_address.h"

namespace win::test {

// What the peer's window answers (see messages_test_peer.cpp).
constexpr UINT kPeerQuit = WM_USER + 1;        // quit with exit code wParam
constexpr UINT kPeerDouble = WM_USER + 2;      // wParam * 2
constexpr UINT kPeerNewWindow = WM_USER + 3;   // a new window of its class; its handle
constexpr UINT kPeerDestroy = WM_USER + 4;     // destroys window wParam
constexpr UINT kPeerSleep = WM_USER + 7;       // sleeps wParam ms, then 1
constexpr UINT kPeerFillFds = WM_USER + 8;     // uses up every descriptor the process may open
constexpr UINT kPeerFreeFds = WM_USER + 9;     // gives them back
constexpr UINT kPeerThrow = WM_USER + 10;      // its handler raises
constexpr UINT kPeerPumpDepth = WM_USER + 11;  // the deepest nesting of code-5 handlers since the last ask
constexpr UINT kPeerChurn = WM_USER + 12;      // starts a thread that opens and closes a file without end
constexpr ULONG_PTR kPeerPumpCode = 5;         // WM_COPYDATA whose handler pumps messages while it runs

inline std::string PeerPath() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "win_test_peer").string();
}

struct Peer {
  pid_t pid = -1;
  HWND hwnd = 0;
  FILE* out = nullptr;
  ~Peer() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (out) fclose(out);
  }
  int Wait() {
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The exit code, or -2 when the peer is still running after `limit` (it is then killed).
  int WaitFor(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -2;
  }
  bool Running() const { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }
};

// Starts the peer program with the arguments, optionally through a command prefix (setpriv), and keeps a
// pipe to its standard output.
inline void StartPeer(Peer& p, std::vector<std::string> args, std::vector<std::string> prefix = {}) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::vector<std::string> all = prefix;
  all.insert(all.end(), args.begin(), args.end());
  p.pid = fork();
  ASSERT_GE(p.pid, 0);
  if (p.pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  p.out = fdopen(fds[0], "r");
}

inline std::string ReadLine(Peer& p) {
  char line[256] = {0};
  if (!fgets(line, sizeof line, p.out)) return {};
  std::string s = line;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

inline void StartServer(Peer& p, const std::string& cls, const std::string& caption) {
  StartPeer(p, {PeerPath(), "serve", cls, caption});
  std::string line = ReadLine(p);
  ASSERT_EQ(line.rfind("READY ", 0), 0u) << line;
  p.hwnd = static_cast<HWND>(std::stoull(line.substr(6)));
  ASSERT_NE(p.hwnd, 0u);
}

inline LRESULT Fnv(DWORD cbData, const void* data) {
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&h](std::uint8_t b) {
    h ^= b;
    h *= 1099511628211ull;
  };
  for (int i = 0; i < 4; ++i) mix(static_cast<std::uint8_t>(cbData >> (8 * i)));
  mix(data ? 1 : 0);
  if (data)
    for (DWORD i = 0; i < cbData; ++i) mix(static_cast<const std::uint8_t*>(data)[i]);
  return static_cast<LRESULT>(h & 0x3FFFFFFFFFFFFFFFull);
}

inline LRESULT SendCopyData(HWND h, ULONG_PTR code, const void* data, DWORD cb, WPARAM w = 0) {
  COPYDATASTRUCT cds{code, cb, const_cast<void*>(data)};
  return SendMessage(h, WM_COPYDATA, w, reinterpret_cast<LPARAM>(&cds));
}

// A connection straight to a window's socket, bypassing everything the sending side would check.
inline rtl::TFileHandle RawConnect(HWND hwnd) {
  const TSocketAddress address(wire::SocketPath(RuntimeDir(), hwnd));
  rtl::TFileHandle fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd && (!address.Valid() || connect(fd.Get(), address.Get(), address.Size()) != 0)) fd.Reset();
  return fd;
}

// False when the other end has closed (no SIGPIPE: a refusing owner may close before the frame is through).
inline bool RawWriteBytes(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

inline bool RawWrite(int fd, const wire::FrameHeader& h, const std::vector<std::uint8_t>& payload = {}) {
  return RawWriteBytes(fd, &h, sizeof h) && (payload.empty() || RawWriteBytes(fd, payload.data(), payload.size()));
}

// True when the other end closes the connection within `limit` (whatever it sent before is skipped).
inline bool ClosedWithin(int fd, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  char buf[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
  }
}

// A line of a process's status in KiB ("VmRSS", "VmHWM" …), or -1.
inline long StatusKiB(pid_t pid, const char* key) {
  std::string s;
  if (!rtl::ReadWholeFile("/proc/" + std::to_string(pid) + "/status", s)) return -1;
  const std::string label = std::string(key) + ":";
  const auto at = s.find(label);
  return at == std::string::npos ? -1 : std::strtol(s.c_str() + at + label.size(), nullptr, 10);
}
// Its resident memory now, and the most it ever held.
inline long ResidentKiB(pid_t pid) { return StatusKiB(pid, "VmRSS"); }
inline long PeakResidentKiB(pid_t pid) { return StatusKiB(pid, "VmHWM"); }

// Lowers a limit of a running process (both the soft and the hard value).
inline bool LimitProcess(pid_t pid, int resource, rlim_t value) {
  const rlimit lim{value, value};
  return prlimit(pid, static_cast<__rlimit_resource>(resource), &lim, nullptr) == 0;
}

// Makes sure this process may open at least `count` descriptors (within its hard limit).
inline void AllowDescriptors(rlim_t count) {
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  if (lim.rlim_cur < count) {
    lim.rlim_cur = std::min(count, lim.rlim_max);
    setrlimit(RLIMIT_NOFILE, &lim);
  }
}

// A caller that connects without waiting: an invalid handle when the owner's queue of connections is full
// (refused at once) or the socket is gone.
inline rtl::TFileHandle RawConnectNow(HWND hwnd) {
  const TSocketAddress address(wire::SocketPath(RuntimeDir(), hwnd));
  rtl::TFileHandle fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd && (!address.Valid() || connect(fd.Get(), address.Get(), address.Size()) != 0)) fd.Reset();
  return fd;
}

// Waits for each caller's answer to its one request, within `limit` for all of them together. Callers that
// got their reply count as answered, callers whose connection the owner closed as refused; the rest are left
// waiting.
struct TCallerOutcome {
  int answered = 0;
  int refused = 0;
  int waiting = 0;
};
inline TCallerOutcome AwaitCallers(const std::vector<rtl::TFileHandle>& callers, std::chrono::milliseconds limit) {
  TCallerOutcome outcome;
  std::vector<pollfd> open;
  for (const auto& c : callers)
    if (c) open.push_back({c.Get(), POLLIN, 0});
  std::vector<std::size_t> got(open.size(), 0);
  std::vector<bool> done(open.size(), false);
  const auto until = std::chrono::steady_clock::now() + limit;
  std::size_t left = open.size();
  while (left > 0) {
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (wait.count() <= 0 || poll(open.data(), open.size(), static_cast<int>(wait.count())) <= 0) break;
    for (std::size_t i = 0; i < open.size(); ++i) {
      if (done[i] || open[i].revents == 0) continue;
      char buf[4096];
      const ssize_t n = recv(open[i].fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) got[i] += static_cast<std::size_t>(n);
      if (got[i] >= sizeof(wire::FrameHeader)) {
        ++outcome.answered;
      } else if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        ++outcome.refused;
      } else {
        continue;
      }
      done[i] = true;
      open[i].fd = -1;
      --left;
    }
  }
  outcome.waiting = static_cast<int>(left);
  return outcome;
}

// The processor time a process has used, in clock ticks (user + system).
inline long CpuTicks(pid_t pid) {
  std::string s;
  if (!rtl::ReadWholeFile("/proc/" + std::to_string(pid) + "/stat", s)) return -1;
  const auto close = s.rfind(')');
  if (close == std::string::npos) return -1;
  // After ")": state is field 3; utime and stime are fields 14 and 15.
  const char* p = s.c_str() + close + 1;
  long utime = 0, stime = 0;
  for (int field = 3; field <= 15 && *p; ++field) {
    while (*p == ' ') ++p;
    if (field == 14) utime = std::strtol(p, nullptr, 10);
    if (field == 15) stime = std::strtol(p, nullptr, 10);
    while (*p && *p != ' ') ++p;
  }
  return utime + stime;
}

}  // namespace win::test
