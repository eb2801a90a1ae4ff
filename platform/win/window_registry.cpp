#include "platform/win/window_registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/rtl/decimal.h"
#include "platform/rtl/file_io.h"
#include "platform/rtl/sys_utils.h"
#include "platform/rtl/text_encoding.h"
#include "platform/win/message_wire.h"
#include "platform/win/runtime_dir.h"
#include "platform/win/socket_address.h"
#include "platform/win/socket_diag.h"

namespace win {

namespace detail {

using namespace wire;

namespace {

// Captions longer than this are not written into the window's description file; FindWindow asks the owner
// for them instead, which only a search for an equally long caption ever needs.
constexpr std::size_t kCaptionLimit = 1024;
// A description is a line and two names: anything larger is not one of ours.
constexpr std::size_t kMaxInfoBytes = 64 * 1024;

// The start time of a process (field 22 of /proc/<pid>/stat) tells a live owner from a later process that
// reuses its pid. A zombie counts as gone: its windows can no longer answer; so does a process that has begun
// to exit (PF_EXITING in field 9), whose sockets are being released in no particular order. Only a missing
// process is gone: a look that fails for another reason (no descriptor left) tells nothing.
TPresence ReadProcStart(pid_t pid, std::string* start) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  rtl::TFileHandle f = rtl::OpenFile(path, O_RDONLY);
  if (!f) return errno == ENOENT || errno == ESRCH ? TPresence::pGone : TPresence::pUnknown;
  char buf[1024];
  const ssize_t n = rtl::ReadFull(f.Get(), buf, sizeof buf - 1);
  if (n < 0 && errno == ESRCH) return TPresence::pGone;  // ended after the open
  if (n <= 0) return TPresence::pUnknown;
  buf[n] = 0;
  const char* p = std::strrchr(buf, ')');
  if (p == nullptr) return TPresence::pUnknown;
  ++p;
  // After ")" come: state (field 3) ... starttime (field 22).
  int field = 2;
  const char* tok = p;
  std::string state;
  while (*tok != 0) {
    while (*tok == ' ') ++tok;
    const char* end = tok;
    while (*end != 0 && *end != ' ') ++end;
    ++field;
    if (field == 3) state.assign(tok, end);
    if (field == 9 && (std::strtoul(tok, nullptr, 10) & 0x4) != 0) return TPresence::pGone;  // PF_EXITING
    if (field == 22) {
      if (state == "Z" || state == "X" || state == "x") return TPresence::pGone;
      start->assign(tok, end);
      return TPresence::pLive;
    }
    tok = end;
  }
  return TPresence::pUnknown;
}

std::string FormatInfo(const Window& w) {
  const bool isLong = w.text.size() > kCaptionLimit;
  std::string s = "LMWINFO1 " + std::to_string(getpid()) + " " + OwnStart() + " " + std::to_string(w.created) + " " +
                  std::to_string(w.className.size()) + " " +
                  (isLong ? std::string("-1") : std::to_string(w.text.size())) + " " + std::to_string(w.socketInode) +
                  "\n";
  s += w.className;
  if (!isLong) s += w.text;
  return s;
}

// A description is never followed through a link; a file larger than any description is read only in part.
// Anything but a regular file (a FIFO would hold the open or the read until someone writes into it) is not one.
// Gone when there is none; unknown when it could not be read.
TPresence ReadInfoFile(const std::string& path, std::string& out) {
  rtl::TFileHandle f = rtl::OpenFile(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (!f) return errno == ENOENT || errno == ELOOP || errno == ENOTDIR ? TPresence::pGone : TPresence::pUnknown;
  struct stat st {};
  if (fstat(f.Get(), &st) != 0) return TPresence::pUnknown;
  if (!S_ISREG(st.st_mode)) return TPresence::pGone;
  out.clear();
  char buf[4096];
  for (;;) {
    const ssize_t n = rtl::ReadFull(f.Get(), buf, sizeof buf);
    if (n < 0) return TPresence::pUnknown;
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    if (static_cast<std::size_t>(n) < sizeof buf || out.size() > kMaxInfoBytes) break;
  }
  return TPresence::pLive;
}

// What the kernel says of the windows' sockets during one look-up. Asking the kernel leaves nothing behind,
// where a probe connection would stay queued at a window whose owner is stopped until it runs again, and
// enough of those fill its queue of callers. It is asked about each socket alone; its whole table, whose
// length grows with every socket of the machine and whose lines other users can forge, is read (once) only
// where the kernel cannot be asked.
class TListeningSockets {
 public:
  bool Listens(std::uint64_t inode) {
    if (inode == 0) return false;
    // The kernel's no is as final as its yes: the table it is checked against can be forged.
    const TDiagAnswer answer = diag_.Ask(inode);
    if (answer != TDiagAnswer::daUnasked) return answer == TDiagAnswer::daListens;
    if (!table_) {
      std::string text;
      if (!rtl::ReadWholeFile("/proc/net/unix", text)) text.clear();
      table_.emplace(text);
    }
    return table_->Listens(inode);
  }

 private:
  TSocketDiag diag_;
  std::optional<TSocketTable> table_;
};

// A dying process closes its sockets before /proc shows it as a zombie: only a socket that still takes
// connections proves that its window can answer. The kernel's table says so without connecting; only a socket
// the table does not show as listening is probed (refused at once when nothing listens).
TPresence SocketPresence(const std::string& dir, HWND h, std::uint64_t inode, TListeningSockets& listening) {
  if (listening.Listens(inode)) return TPresence::pLive;
  const TSocketAddress address(SocketPath(dir, h));
  // A folder this process could not open (no descriptor left) says nothing of the window.
  if (!address.Valid()) return errno == ENAMETOOLONG ? TPresence::pGone : TPresence::pUnknown;
  rtl::TFileHandle fd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return TPresence::pUnknown;
  int r;
  do {
    r = connect(fd.Get(), address.Get(), address.Size());
  } while (r != 0 && errno == EINTR);
  if (r == 0 || errno == EAGAIN) return TPresence::pLive;  // EAGAIN: alive with a full backlog
  // Nothing listens there, or nothing is there; any other failure is the prober's own.
  return errno == ECONNREFUSED || errno == ENOENT || errno == ENOTDIR || errno == EPROTOTYPE ? TPresence::pGone
                                                                                             : TPresence::pUnknown;
}

TPresence OwnerPresence(const std::string& dir, const WindowInfo& info, HWND h, TListeningSockets& listening) {
  if (info.pid == getpid()) {
    return info.start == OwnStart() && LocalWindow(h) != nullptr ? TPresence::pLive : TPresence::pGone;
  }
  const TPresence process = ProcessPresence(info.pid, info.start);
  return process != TPresence::pLive ? process : SocketPresence(dir, h, info.socketInode, listening);
}

// The description of the window: gone when there is none, or what is there is no description of ours.
TPresence ReadInfo(const std::string& dir, HWND h, WindowInfo& info) {
  std::string s;
  const TPresence file = ReadInfoFile(InfoPath(dir, h), s);
  if (file != TPresence::pLive) return file;
  return ParseWindowInfo(s, info) ? TPresence::pLive : TPresence::pGone;
}

// The window's state, with its description when it is live. Descriptions left by dead processes are removed
// on the way; one whose owner could not be looked at is left alone.
TPresence LiveInfo(const std::string& dir, HWND h, WindowInfo& info, TListeningSockets& listening) {
  const TPresence described = ReadInfo(dir, h, info);
  if (described != TPresence::pLive) return described;
  const TPresence owner = OwnerPresence(dir, info, h, listening);
  if (owner != TPresence::pGone) return owner;
  // Read again before removing: the handle may have been taken over meanwhile.
  WindowInfo again;
  if (ReadInfo(dir, h, again) == TPresence::pLive && again.pid == info.pid && again.start == info.start) {
    unlink(InfoPath(dir, h).c_str());
    unlink(SocketPath(dir, h).c_str());
  }
  return TPresence::pGone;
}

std::uint32_t RandomHandle() {
  static thread_local std::mt19937_64 rng(std::random_device{}() ^ (static_cast<std::uint64_t>(getpid()) << 32) ^
                                          static_cast<std::uint64_t>(RealtimeNs()));
  return static_cast<std::uint32_t>(0x10000 + rng() % (0x7FFFFFFFu - 0x10000));
}

}  // namespace

TSocketTable::TSocketTable(std::string_view text) {
  std::size_t at = text.find('\n');  // the heading
  while (at != std::string_view::npos && at + 1 < text.size()) {
    const std::size_t begin = at + 1;
    at = text.find('\n', begin);
    const std::string line(text.substr(begin, at == std::string_view::npos ? std::string_view::npos : at - begin));
    // Num RefCount Protocol Flags Type St Inode Path
    unsigned long flags = 0;
    unsigned long long inode = 0;
    if (std::sscanf(line.c_str(), "%*s %*s %*s %lx %*s %*s %llu", &flags, &inode) != 2 || inode == 0) continue;
    TLines& seen = sockets_[inode];
    ++seen.lines;
    seen.listening = (flags & kAcceptsConnections) != 0;
  }
}

bool TSocketTable::Listens(std::uint64_t inode) const {
  const auto it = sockets_.find(inode);
  return it != sockets_.end() && it->second.lines == 1 && it->second.listening;
}

bool ParseWindowInfo(const std::string& s, WindowInfo& info) {
  const std::size_t nl = s.find('\n');
  if (nl == std::string::npos || s.compare(0, 9, "LMWINFO1 ") != 0) return false;
  // The numbers are read from the first line alone: the names after it may hold anything.
  const std::string head = s.substr(0, nl);
  long long pid = 0, created = 0, classLen = 0, capLen = 0;
  char start[64] = {0};
  int tail = 0;
  if (std::sscanf(head.c_str(), "LMWINFO1 %lld %63s %lld %lld %lld%n", &pid, start, &created, &classLen, &capLen,
                  &tail) != 5)
    return false;
  // Then the listening socket's inode, which an older owner does not write.
  std::uint64_t socketInode = 0;
  const std::string_view inode = std::string_view(head).substr(static_cast<std::size_t>(tail));
  if (!inode.empty() && (inode[0] != ' ' || !rtl::ParseDecimal(inode.substr(1), &socketInode))) return false;
  const std::size_t body = nl + 1;
  if (classLen < 0 || pid <= 0 || pid > INT32_MAX) return false;
  const std::size_t rest = s.size() - body;
  if (static_cast<unsigned long long>(classLen) > rest) return false;
  info.pid = static_cast<pid_t>(pid);
  info.start = start;
  info.created = created;
  info.socketInode = socketInode;
  info.className = s.substr(body, static_cast<std::size_t>(classLen));
  info.caption.clear();
  info.captionLong = capLen < 0;
  if (!info.captionLong) {
    if (static_cast<unsigned long long>(capLen) > rest - static_cast<std::size_t>(classLen)) return false;
    info.caption = s.substr(body + static_cast<std::size_t>(classLen), static_cast<std::size_t>(capLen));
  }
  return true;
}

const std::string& OwnStart() {
  static const std::string s = [] {
    std::string v;
    ReadProcStart(getpid(), &v);
    return v;
  }();
  return s;
}

TPresence ProcessPresence(pid_t pid, const std::string& start) {
  std::string now;
  const TPresence process = ReadProcStart(pid, &now);
  if (process != TPresence::pLive) return process;
  return now == start ? TPresence::pLive : TPresence::pGone;
}

TPresence WindowPresence(HWND h) {
  if (h == 0) return TPresence::pGone;
  const std::string dir = RuntimeDir();
  if (dir.empty()) return TPresence::pUnknown;
  WindowInfo info;
  TListeningSockets listening;
  return LiveInfo(dir, h, info, listening);
}

Hub& TheHub() {
  static Hub* hub = new Hub;  // never destroyed: threads may still exit after static destruction began
  return *hub;
}

std::shared_ptr<Window> LocalWindow(HWND h) {
  Hub& hub = TheHub();
  std::lock_guard<std::mutex> lock(hub.mu);
  auto it = hub.windows.find(h);
  return it == hub.windows.end() ? nullptr : it->second;
}

bool ClassProc(const std::string& className, WNDPROC* proc) {
  Hub& hub = TheHub();
  std::lock_guard<std::mutex> lock(hub.mu);
  auto it = hub.classes.find(rtl::LowerCase(className));
  if (it == hub.classes.end()) return false;
  *proc = it->second;
  return true;
}

std::int64_t RealtimeNs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

HWND ReserveHandle(const std::string& dir) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const HWND candidate = RandomHandle();
    if (rtl::OpenFile(InfoPath(dir, candidate), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600)) return candidate;
  }
  return 0;
}

bool WriteInfo(const Window& w) {
  // Descriptions change with every caption (a thumbnail answer each time) and mean nothing after a restart:
  // the rename alone gives readers the all-or-nothing view, without a disk sync each time.
  return rtl::ReplaceFileAtomically(InfoPath(w.dir, w.handle), FormatInfo(w), rtl::TFileAccess::faPrivate,
                                    rtl::TFileDurability::fdTransient);
}

void UnpublishFiles(const Window& w) {
  unlink(InfoPath(w.dir, w.handle).c_str());
  unlink(SocketPath(w.dir, w.handle).c_str());
}

}  // namespace detail

using namespace detail;

bool RegisterClass(const WNDCLASS& wc) {
  if (wc.lpszClassName.empty()) return false;
  Hub& hub = TheHub();
  std::lock_guard<std::mutex> lock(hub.mu);
  return hub.classes.emplace(rtl::LowerCase(wc.lpszClassName), wc.lpfnWndProc).second;
}

bool UnregisterClass(const std::string& className) {
  Hub& hub = TheHub();
  std::lock_guard<std::mutex> lock(hub.mu);
  return hub.classes.erase(rtl::LowerCase(className)) > 0;
}

WNDPROC SetWindowProc(HWND hwnd, WNDPROC proc) {
  Hub& hub = TheHub();
  std::lock_guard<std::mutex> lock(hub.mu);
  auto it = hub.windows.find(hwnd);
  if (it == hub.windows.end()) return nullptr;
  std::swap(it->second->proc, proc);
  return proc;
}

HWND FindWindow(const char* className, const char* windowName) {
  const std::string dir = RuntimeDir();
  if (dir.empty()) return 0;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return 0;
  std::vector<HWND> candidates;
  while (dirent* e = readdir(d)) {
    const char* n = e->d_name;
    if (n[0] != 'w') continue;
    char* end = nullptr;
    unsigned long long v = std::strtoull(n + 1, &end, 10);
    if (end == n + 1 || std::strcmp(end, ".info") != 0 || v == 0) continue;
    candidates.push_back(static_cast<HWND>(v));
  }
  closedir(d);
  HWND best = 0;
  std::int64_t bestCreated = 0;
  TListeningSockets listening;
  for (HWND h : candidates) {
    WindowInfo info;
    if (LiveInfo(dir, h, info, listening) != TPresence::pLive) continue;
    if (className != nullptr && !rtl::SameText(info.className, className)) continue;
    if (windowName != nullptr) {
      const std::string want = windowName;
      if (info.captionLong) {
        if (want.size() <= kCaptionLimit || !rtl::SameText(GetWindowText(h), want)) continue;
      } else if (!rtl::SameText(info.caption, want)) {
        continue;
      }
    }
    if (best == 0 || info.created > bestCreated) {
      best = h;
      bestCreated = info.created;
    }
  }
  return best;
}

bool IsWindow(HWND hwnd) { return WindowPresence(hwnd) == TPresence::pLive; }

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
  WindowInfo info;
  const std::string dir = RuntimeDir();
  DWORD pid = 0;
  TListeningSockets listening;
  if (hwnd != 0 && !dir.empty() && LiveInfo(dir, hwnd, info, listening) == TPresence::pLive)
    pid = static_cast<DWORD>(info.pid);
  if (processId) *processId = pid;
  return pid;
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SETTEXT: {
      const auto* s = reinterpret_cast<const char16_t*>(lParam);
      std::string text = s ? rtl::Utf16ToUtf8(std::u16string_view(s)) : std::string();
      std::shared_ptr<Window> w;
      bool republish = false;
      {
        Hub& hub = TheHub();
        std::lock_guard<std::mutex> lock(hub.mu);
        auto it = hub.windows.find(hwnd);
        if (it == hub.windows.end()) return 0;
        w = it->second;
        // A long text is not written out: going from one long text to another leaves the description alone.
        republish = w->text.size() <= kCaptionLimit || text.size() <= kCaptionLimit;
        w->text = std::move(text);
      }
      if (republish) WriteInfo(*w);
      return 1;
    }
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
      std::u16string text;
      {
        Hub& hub = TheHub();
        std::lock_guard<std::mutex> lock(hub.mu);
        auto it = hub.windows.find(hwnd);
        if (it == hub.windows.end()) return 0;
        text = rtl::Utf8ToUtf16(it->second->text);
      }
      if (msg == WM_GETTEXTLENGTH) return static_cast<LRESULT>(text.size());
      auto* buf = reinterpret_cast<char16_t*>(lParam);
      if (wParam == 0 || buf == nullptr) return 0;
      std::size_t n = std::min<std::size_t>(text.size(), wParam - 1);
      std::copy_n(text.data(), n, buf);
      buf[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    default: return 0;
  }
}

}  // namespace win
