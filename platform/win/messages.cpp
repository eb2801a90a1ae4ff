/*
 * Carries window messages between threads and processes over Unix sockets kept in a runtime
 * folder. Each window gets a random handle, reserved by exclusively creating its description file.
 * It also gets a listening socket named after that handle and an entry in the process-wide hub.
 * The owning thread's queue (an epoll set plus an eventfd) watches the listeners and the
 * connections accepted on them. A send to a window of the calling thread calls its procedure
 * directly; any other send writes a frame on a per-thread cached connection and waits for the
 * reply with its seq, answering the thread's own incoming sends meanwhile. Posts land in the
 * owner's deque and are drained by RunMessageLoop or ProcessPendingMessages, while FindWindow and
 * IsWindow read description files and check that their owners still live.
 */
#include "platform/win/messages.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/rtl/text_encoding.h"
#include "platform/win/message_wire.h"
#include "platform/win/runtime_dir.h"

namespace win {

namespace wire {
// Example: handle 70000 in folder dir gives dir/w70000.sock; the description file below shares the
// "w<handle>" prefix, which is what FindWindow scans for.
std::string SocketPath(const std::string& runtimeDir, std::uint64_t hwnd) {
  return runtimeDir + "/w" + std::to_string(hwnd) + ".sock";
}
std::string InfoPath(const std::string& runtimeDir, std::uint64_t hwnd) {
  return runtimeDir + "/w" + std::to_string(hwnd) + ".info";
}
}  // namespace wire

namespace {

using namespace wire;

// Captions longer than this are not written into the window's description file; FindWindow asks the owner
// for them instead, which only a search for an equally long caption ever needs.
constexpr std::size_t kCaptionLimit = 1024;
// The largest WM_GETTEXT buffer a foreign caller may make us allocate.
constexpr WPARAM kMaxGetTextUnits = 64u << 20;
// The epoll data value that marks the eventfd; listeners and accepted connections take ids from
// nextId, which starts one above it, so the two never collide.
constexpr std::uint64_t kEventId = 1;

// ---------------------------------------------------------------------------------------------------------
// Small helpers

bool EqualsNoCase(const std::string& a, const std::string& b) {
  // Folds only ASCII A to Z; bytes of 0x80 and above (UTF-8 sequences) must match exactly.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    // Adding 32 maps 'A' (65) to 'a' (97).
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Steady clock: wall-clock changes cannot shorten or stretch the send deadlines built on it.
std::int64_t MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Wall-clock nanoseconds: used as a window's creation stamp, which FindWindow compares across
// processes, and to make temp names and the handle generator's seed differ.
std::int64_t RealtimeNs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The start time of a process (field 22 of /proc/<pid>/stat) tells a live owner from a later process that
// reuses its pid. A zombie counts as dead: its windows can no longer answer; so does a process that has begun
// to exit (PF_EXITING in field 9), whose sockets are being released in no particular order.
bool ReadProcStart(pid_t pid, std::string* start) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[1024];
  // One read of at most 1023 bytes; the byte after them is set to 0 so strrchr can search the
  // buffer as a C string.
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return false;
  buf[n] = 0;
  // The command name sits in parentheses and may itself hold spaces or ')', so fields are counted
  // only after the last ')'.
  const char* p = std::strrchr(buf, ')');
  if (p == nullptr) return false;
  ++p;
  // After ")" come: state (field 3) ... starttime (field 22).
  int field = 2;
  const char* tok = p;
  std::string state;
  while (*tok != 0) {
    while (*tok == ' ') ++tok;
    const char* end = tok;
    while (*end != 0 && *end != ' ') ++end;
    // Counting starts at 2, so the first token after ')' is field 3, the state.
    ++field;
    if (field == 3) state.assign(tok, end);
    // Field 9 holds the process flags, tested here for bit 0x4.
    if (field == 9 && (std::strtoul(tok, nullptr, 10) & 0x4) != 0) return false;  // PF_EXITING
    if (field == 22) {
      // Z is a zombie, X and x are dead tasks; none of them yields a start time.
      if (state == "Z" || state == "X" || state == "x") return false;
      start->assign(tok, end);
      return true;
    }
    tok = end;
  }
  // Fewer than 22 fields: no start time could be read.
  return false;
}

// Computed once per process, on first use; it stays empty if this process's own stat could not be
// read.
const std::string& OwnStart() {
  static const std::string s = [] {
    std::string v;
    ReadProcStart(getpid(), &v);
    return v;
  }();
  return s;
}

// A pid that was reused belongs to a process with a different start value, so only the same pid
// with the same start counts as alive.
bool ProcessAlive(pid_t pid, const std::string& start) {
  std::string now;
  return ReadProcStart(pid, &now) && now == start;
}

// ---------------------------------------------------------------------------------------------------------
// Byte buffer without zero-filling, so a large payload is read once, straight into place.

struct ByteBuf {
  // Invariant: start <= end <= cap; bytes in [start, end) are unread, bytes after end are free
  // room for recv.
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t cap = 0;
  std::size_t start = 0;  // first unread byte
  std::size_t end = 0;    // one past the last byte read

  std::size_t Size() const { return end - start; }
  const std::uint8_t* Begin() const { return data.get() + start; }
  // Makes room for total bytes counted from start. It first slides unread bytes to the front when
  // the buffer is drained or the room past start is short, then grows to max(total, 2*cap) if
  // still needed. Example: cap 100, start 60, end 80, total 50: 40 < 50, so 20 bytes move to the
  // front and no allocation follows.
  void Ensure(std::size_t total) {
    if (start > 0 && (start == end || cap - start < total)) {
      if (end > start) std::memmove(data.get(), data.get() + start, end - start);
      end -= start;
      start = 0;
    }
    if (cap - start >= total) return;
    std::size_t ncap = std::max<std::size_t>(total, cap * 2);
    std::unique_ptr<std::uint8_t[]> n(new std::uint8_t[ncap]);
    if (end > start) std::memcpy(n.get(), data.get() + start, end - start);
    end -= start;
    start = 0;
    data = std::move(n);
    cap = ncap;
  }
};

// payload points either at the start of storage's array (a copied payload) or just past the header
// inside a buffer that was handed over whole.
struct Frame {
  FrameHeader h;
  ByteBuf storage;  // owns the payload
  const std::uint8_t* payload = nullptr;
  std::size_t len = 0;
};

// Declared ahead because ReadSome, defined first, calls it.
bool ReadOnce(int fd, ByteBuf& b, bool* more);

// Reads what is waiting; while a large frame is incomplete it keeps reading as long as bytes are there, rather
// than going back to the poll for every chunk. False when the peer is gone or the stream is malformed.
bool ReadSome(int fd, ByteBuf& b) {
  // Each round reads once; ReadOnce asks for another round only while a large frame is still
  // incomplete.
  bool more = true;
  while (more) {
    if (!ReadOnce(fd, b, &more)) return false;
  }
  return true;
}

bool ReadOnce(int fd, ByteBuf& b, bool* more) {
  *more = false;
  // Until a whole header is buffered, only the header is wanted; after that, the header plus its
  // payloadLen.
  std::size_t want = sizeof(FrameHeader);
  if (b.Size() >= sizeof(FrameHeader)) {
    FrameHeader h;
    std::memcpy(&h, b.Begin(), sizeof h);
    // A bad magic or an oversized length is refused here, before any room is allocated for it.
    if (h.magic != kMagic || h.payloadLen > kMaxPayload) return false;
    want = sizeof(FrameHeader) + h.payloadLen;
  }
  // Small frames: read generously so several arrive in one call; large ones: exactly the rest of the frame.
  std::size_t room = want > b.Size() ? want - b.Size() : 0;
  room = std::max<std::size_t>(room, 64 * 1024);
  b.Ensure(b.Size() + room);
  for (;;) {
    // Fills the free space after end; MSG_DONTWAIT keeps the call from blocking on an empty
    // socket.
    ssize_t n = recv(fd, b.data.get() + b.end, b.cap - b.end, MSG_DONTWAIT);
    if (n > 0) {
      b.end += static_cast<std::size_t>(n);
      *more = b.Size() < want && want > 64 * 1024;
      return true;
    }
    // Zero bytes means the peer closed its end.
    if (n == 0) return false;
    if (errno == EINTR) continue;
    // No data right now is not an error: the caller polls again; any other errno ends the
    // connection.
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

// 1: a frame was taken; 0: more bytes needed; -1: malformed.
int TakeFrame(ByteBuf& b, Frame& f) {
  // Shorter than a header: the caller must read more first.
  if (b.Size() < sizeof(FrameHeader)) return 0;
  // The header is copied out because the buffer gives no alignment guarantee for FrameHeader.
  std::memcpy(&f.h, b.Begin(), sizeof f.h);
  if (f.h.magic != kMagic || f.h.payloadLen > kMaxPayload) return -1;
  const std::size_t total = sizeof(FrameHeader) + f.h.payloadLen;
  if (b.Size() < total) return 0;
  f.len = f.h.payloadLen;
  // Hand-over happens only when this frame is exactly what the buffer holds and its payload is 64
  // KiB or more; b is left empty.
  if (b.Size() == total && f.len >= 64 * 1024) {
    // The frame is all the buffer holds: hand the whole buffer over instead of copying a large payload.
    f.storage = std::move(b);
    f.payload = f.storage.Begin() + sizeof(FrameHeader);
    b = ByteBuf{};
    return 1;
  }
  // At least one byte is reserved, so payload is a valid pointer even for an empty frame.
  f.storage.Ensure(f.len == 0 ? 1 : f.len);
  if (f.len > 0) std::memcpy(f.storage.data.get(), b.Begin() + sizeof(FrameHeader), f.len);
  f.storage.end = f.len;
  f.payload = f.storage.data.get();
  // Consumes header and payload; later frames stay buffered for the next call.
  b.start += total;
  // Once drained, offsets return to the front so the next recv has the whole capacity.
  if (b.start == b.end) b.start = b.end = 0;
  return 1;
}

// ---------------------------------------------------------------------------------------------------------
// Process-wide and per-thread state

struct ThreadQueue;

// A window of this process; fields that other threads read (proc, text) change only under the
// hub's lock.
struct Window {
  HWND handle = 0;
  std::string className;
  std::string text;  // UTF-8
  WNDPROC proc;
  // The queue of the thread that created the window; OwnedByThisThread compares it with the
  // caller's queue.
  ThreadQueue* owner = nullptr;
  std::string dir;  // the runtime folder its files live in
  // Key of the window's listening socket in its owner's listeners map, used by DestroyWindow.
  std::uint64_t listenerId = 0;
  // Wall-clock creation time; FindWindow prefers the window with the largest value.
  std::int64_t created = 0;
};

// Process-wide registry; mu guards both maps and the mutable fields of the windows they hold.
struct Hub {
  std::mutex mu;
  // Names are stored lower-cased, so class lookups ignore ASCII case.
  std::map<std::string, WNDPROC> classes;  // keyed by lower-case name
  std::unordered_map<HWND, std::shared_ptr<Window>> windows;
};

Hub& TheHub() {
  static Hub* hub = new Hub;  // never destroyed: threads may still exit after static destruction began
  return *hub;
}

// Lower-cases ASCII letters only; other bytes pass through.
std::string LowerAscii(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// Returns a shared_ptr copy, so the Window outlives the lock and even its removal from the hub
// while the caller holds it; null for handles of other processes.
std::shared_ptr<Window> LocalWindow(HWND h) {
  Hub& hub = TheHub();
  std::lock_guard<std::mutex> lock(hub.mu);
  auto it = hub.windows.find(h);
  return it == hub.windows.end() ? nullptr : it->second;
}

// One accepted connection of another thread or process; its fd is closed by CloseServerConn or by
// the queue's destructor.
struct ServerConn {
  int fd = -1;
  // The window whose listener accepted it; requests naming any other handle are not delivered.
  HWND hwnd = 0;
  ByteBuf in;
};

struct Posted {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

struct ThreadQueue {
  int epfd = -1;
  int evfd = -1;
  // Keyed by the epoll data id each connection was registered with.
  std::unordered_map<std::uint64_t, std::unique_ptr<ServerConn>> conns;
  // Read as id -> (fd, window).
  std::unordered_map<std::uint64_t, std::pair<int, HWND>> listeners;  // id -> (fd, window)
  std::uint64_t nextId = kEventId + 1;
  // Guards posted only, which other threads push to from PostMessage.
  std::mutex postMu;
  std::deque<Posted> posted;
  // Set by PostQuitMessage; RunMessageLoop returns exitCode and clears it.
  bool quit = false;
  int exitCode = 0;

  ~ThreadQueue();
  // Adds 1 to the eventfd counter, which makes the epoll set readable and ends a sleeping poll in
  // RunMessageLoop; ServiceIncoming reads the counter back to 0.
  void Wake() const {
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t r = write(evfd, &one, sizeof one);
  }
};

// Destroyed at thread exit, which runs ~ThreadQueue for the thread's windows.
thread_local std::unique_ptr<ThreadQueue> tlsQueue;

// With create false it only looks; with create true it builds the epoll set and eventfd on first
// use.
ThreadQueue* MyQueue(bool create) {
  if (tlsQueue || !create) return tlsQueue.get();
  auto q = std::make_unique<ThreadQueue>();
  q->epfd = epoll_create1(EPOLL_CLOEXEC);
  q->evfd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // On failure the half-built queue is destroyed, and its destructor closes whichever descriptor
  // did open; tlsQueue stays empty, so a later call tries again.
  if (q->epfd < 0 || q->evfd < 0) return nullptr;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = kEventId;
  // The eventfd is registered under kEventId so ServiceIncoming can tell it from sockets.
  if (epoll_ctl(q->epfd, EPOLL_CTL_ADD, q->evfd, &ev) != 0) return nullptr;
  tlsQueue = std::move(q);
  return tlsQueue.get();
}

// Removes both files, so other processes stop finding the window and can no longer connect.
void UnpublishFiles(const Window& w) {
  unlink(InfoPath(w.dir, w.handle).c_str());
  unlink(SocketPath(w.dir, w.handle).c_str());
}

ThreadQueue::~ThreadQueue() {
  // The thread ends with windows still open: they vanish without their procedures being called, since
  // the objects those procedures use may already be gone.
  Hub& hub = TheHub();
  {
    std::lock_guard<std::mutex> lock(hub.mu);
    for (auto it = hub.windows.begin(); it != hub.windows.end();) {
      // Only windows of this queue; windows of other threads stay.
      if (it->second->owner == this) {
        UnpublishFiles(*it->second);
        it = hub.windows.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Listening sockets and accepted connections are closed after the hub entries go, then the
  // eventfd and epoll set.
  for (auto& [id, l] : listeners) close(l.first);
  for (auto& [id, c] : conns) close(c->fd);
  if (evfd >= 0) close(evfd);
  if (epfd >= 0) close(epfd);
}

// A connection from this thread to a window of another thread or process.
struct ClientConn {
  // A connection to a window of another thread or process; its fd is closed when the last
  // shared_ptr to it goes.
  int fd = -1;
  ByteBuf in;
  std::map<std::uint64_t, Frame> replies;  // replies of outer sends that arrived during a nested one
  // Set by Drop; holders of the same connection then stop waiting on it, and it is no longer
  // handed out.
  bool dead = false;
  // True while WriteFrame runs for it: a nested send from a handler must not write into the middle
  // of that frame.
  bool writing = false;
  ~ClientConn() {
    if (fd >= 0) close(fd);
  }
};

// At most one cached connection per target window for each thread.
thread_local std::unordered_map<HWND, std::shared_ptr<ClientConn>> tlsClients;
// Per-thread counter from 1, so a seq names one send among all of this thread's connections.
thread_local std::uint64_t tlsNextSeq = 1;

void ServiceIncoming(ThreadQueue* q);

// Writes a whole frame. While the socket is full the thread keeps answering messages sent to its own
// windows, so two threads that write to each other at the same moment cannot block each other.
// pauseId: a connection of this thread whose further requests must wait until this reply is written.
bool WriteFrame(int fd, const FrameHeader& h, const void* payload, std::size_t len, std::uint64_t pauseId) {
  // Two pieces go out with one sendmsg: the header and, when there is one, the payload.
  iovec iov[2];
  iov[0].iov_base = const_cast<FrameHeader*>(&h);
  iov[0].iov_len = sizeof h;
  iov[1].iov_base = const_cast<void*>(payload);
  iov[1].iov_len = len;
  int niov = len > 0 ? 2 : 1;
  iovec* cur = iov;
  bool paused = false;
  ThreadQueue* q = MyQueue(false);
  bool ok = true;
  while (niov > 0) {
    msghdr m{};
    m.msg_iov = cur;
    m.msg_iovlen = static_cast<std::size_t>(niov);
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of SIGPIPE; MSG_DONTWAIT keeps
    // the thread free to answer while the socket is full.
    ssize_t n = sendmsg(fd, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        ok = false;
        break;
      }
      pollfd pfd[2];
      pfd[0] = {fd, POLLOUT, 0};
      int nfd = 1;
      if (q != nullptr) {
        // Stops epoll reporting the connection whose reply is being written, so a ServiceIncoming
        // run while waiting cannot read its next request and start a second reply on the same
        // socket mid-frame. This is done at most once per call.
        if (pauseId != 0 && !paused) {
          if (auto it = q->conns.find(pauseId); it != q->conns.end()) {
            epoll_event ev{};
            ev.events = 0;
            ev.data.u64 = pauseId;
            epoll_ctl(q->epfd, EPOLL_CTL_MOD, it->second->fd, &ev);
            paused = true;
          }
        }
        pfd[1] = {q->epfd, POLLIN, 0};
        nfd = 2;
      }
      // No timeout: the write ends only when done, on error, or when the peer hangs up.
      if (poll(pfd, static_cast<nfds_t>(nfd), -1) < 0 && errno != EINTR) {
        ok = false;
        break;
      }
      // The peer closed or the socket failed: the frame cannot be finished.
      if (pfd[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
        ok = false;
        break;
      }
      if (nfd == 2 && (pfd[1].revents & POLLIN)) ServiceIncoming(q);
      continue;
    }
    // Advances past what was sent. Example: 72-byte header plus 1000-byte payload, 100 sent: the
    // header iovec is dropped, and the payload one moves 28 bytes ahead with 972 left.
    std::size_t done = static_cast<std::size_t>(n);
    while (niov > 0 && done >= cur->iov_len) {
      done -= cur->iov_len;
      ++cur;
      --niov;
    }
    if (niov > 0) {
      cur->iov_base = static_cast<char*>(cur->iov_base) + done;
      cur->iov_len -= done;
    }
  }
  // Restores reading for the paused connection, unless a nested dispatch closed it while this
  // frame was written.
  if (paused) {
    if (auto it = q->conns.find(pauseId); it != q->conns.end()) {
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.u64 = pauseId;
      epoll_ctl(q->epfd, EPOLL_CTL_MOD, it->second->fd, &ev);
    }
  }
  return ok;
}

// The procedure is copied under the lock and called without it, so a handler may call
// DefWindowProc or SetWindowProc, which take the same lock. An unknown handle gives 0.
LRESULT CallProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  WNDPROC proc;
  {
    Hub& hub = TheHub();
    std::lock_guard<std::mutex> lock(hub.mu);
    auto it = hub.windows.find(h);
    if (it == hub.windows.end()) return 0;
    proc = it->second->proc;
  }
  return proc ? proc(h, msg, w, l) : DefWindowProc(h, msg, w, l);
}

// False when the thread has no queue yet or the window is not in this process.
bool OwnedByThisThread(const std::shared_ptr<Window>& w) {
  return w && tlsQueue && w->owner == tlsQueue.get();
}

// Unknown ids are ignored, since a nested dispatch may have closed the connection already; it
// leaves the epoll set before its fd is closed.
void CloseServerConn(ThreadQueue* q, std::uint64_t id) {
  auto it = q->conns.find(id);
  if (it == q->conns.end()) return;
  epoll_ctl(q->epfd, EPOLL_CTL_DEL, it->second->fd, nullptr);
  close(it->second->fd);
  q->conns.erase(it);
}

// Runs a sent message for the window and always writes a reply while the connection lives, so the
// caller is answered even when nothing was called.
void DispatchSent(ThreadQueue* q, std::uint64_t connId, HWND connWindow, Frame& f) {
  LRESULT result = 0;
  std::u16string textOut;
  const HWND target = static_cast<HWND>(f.h.hwnd);
  auto w = LocalWindow(target);
  // Runs only for the window this connection was accepted for and only on its owner thread;
  // otherwise result stays 0 and that is what is replied.
  if (target == connWindow && OwnedByThisThread(w)) {
    switch (f.h.msg) {
      case WM_COPYDATA: {
        COPYDATASTRUCT cds;
        cds.dwData = static_cast<ULONG_PTR>(f.h.dwData);
        cds.cbData = f.h.cbData;
        // Data is passed only if the frame says it has some and the payload length equals cbData.
        const bool hasData = (f.h.flags & kHasData) != 0 && f.len == f.h.cbData;
        cds.lpData = hasData ? const_cast<std::uint8_t*>(f.payload) : nullptr;
        // Flagged data of the wrong length: the handler is skipped and 0 is replied.
        if ((f.h.flags & kHasData) != 0 && !hasData) break;  // malformed: the bytes do not match cbData
        result = CallProc(target, WM_COPYDATA, static_cast<WPARAM>(f.h.wParam), reinterpret_cast<LPARAM>(&cds));
        break;
      }
      case WM_SETTEXT: {
        // The string lives to the end of this case, so the pointer in lParam stays valid for the
        // whole call.
        std::u16string s = rtl::Utf16LeBytesToString(f.payload, f.len, true);
        result = CallProc(target, WM_SETTEXT, static_cast<WPARAM>(f.h.wParam), reinterpret_cast<LPARAM>(s.c_str()));
        break;
      }
      case WM_GETTEXT: {
        // Example: wParam 100 gives a 100-unit buffer and a result clamped to 0..99, of which
        // textOut keeps that many units; wParam 0 calls nothing and replies 0.
        WPARAM cap = std::min<WPARAM>(static_cast<WPARAM>(f.h.wParam), kMaxGetTextUnits);
        if (cap == 0) break;
        std::u16string buf(cap, u'\0');
        result = CallProc(target, WM_GETTEXT, cap, reinterpret_cast<LPARAM>(buf.data()));
        result = std::clamp<LRESULT>(result, 0, static_cast<LRESULT>(cap - 1));
        textOut.assign(buf.data(), static_cast<std::size_t>(result));
        break;
      }
      default:
        result = CallProc(target, f.h.msg, static_cast<WPARAM>(f.h.wParam), static_cast<LPARAM>(f.h.lParam));
        break;
    }
  }
  auto it = q->conns.find(connId);
  if (it == q->conns.end()) return;  // the caller went away while we worked
  FrameHeader r;
  r.kind = kReply;
  r.seq = f.h.seq;
  r.hwnd = f.h.hwnd;
  r.msg = f.h.msg;
  r.lParam = result;
  // The encoding's last two bytes (one UTF-16 unit) are dropped before sending; the sender writes
  // its own terminator.
  std::vector<std::uint8_t> bytes;
  if (!textOut.empty()) {
    bytes = rtl::StringToUtf16LeBytesZ(textOut);
    bytes.resize(bytes.size() - 2);
  }
  r.payloadLen = bytes.size();
  // pauseId keeps the same connection's next request waiting until this reply is written; a failed
  // write ends the connection.
  if (!WriteFrame(it->second->fd, r, bytes.data(), bytes.size(), connId)) CloseServerConn(q, connId);
}

// Accepts every connection waiting on the listener, until accept4 fails (typically EAGAIN on the
// non-blocking socket).
void AcceptAll(ThreadQueue* q, std::uint64_t listenerId) {
  auto lit = q->listeners.find(listenerId);
  if (lit == q->listeners.end()) return;
  const int lfd = lit->second.first;
  const HWND hwnd = lit->second.second;
  for (;;) {
    int fd = accept4(lfd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;
    }
    ucred cred{};
    socklen_t len = sizeof cred;
    // A peer of another user is closed before any of its bytes are read.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != geteuid()) {
      // Another user reached our socket: refuse without reading a byte.
      close(fd);
      continue;
    }
    auto c = std::make_unique<ServerConn>();
    c->fd = fd;
    c->hwnd = hwnd;
    // Ids only grow within a queue, so a closed connection's id is never given to a new one.
    const std::uint64_t id = q->nextId++;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = id;
    // Not registered: closed at once rather than kept unwatched.
    if (epoll_ctl(q->epfd, EPOLL_CTL_ADD, fd, &ev) != 0) {
      close(fd);
      continue;
    }
    q->conns.emplace(id, std::move(c));
  }
}

// Reads what is waiting, then delivers every complete frame buffered for the connection.
void HandleReadable(ThreadQueue* q, std::uint64_t id) {
  auto it = q->conns.find(id);
  if (it == q->conns.end()) return;
  // Peer gone or stream malformed: the connection is closed.
  if (!ReadSome(it->second->fd, it->second->in)) {
    CloseServerConn(q, id);
    return;
  }
  for (;;) {
    it = q->conns.find(id);  // a nested dispatch may have closed it
    if (it == q->conns.end()) return;
    ServerConn* c = it->second.get();
    Frame f;
    int r = TakeFrame(c->in, f);
    if (r == 0) return;
    // A reply sent to the server side, or a malformed header, ends the connection.
    if (r < 0 || f.h.kind == kReply) {
      CloseServerConn(q, id);
      return;
    }
    if (f.h.kind == kSend) {
      // Handlers may pump messages and close this connection, so after this call it is reached
      // only through a fresh lookup.
      DispatchSent(q, id, c->hwnd, f);
      // A large payload's buffer goes back to the connection, so the next large message reuses its pages.
      if (auto back = q->conns.find(id); back != q->conns.end() && back->second->in.Size() == 0 &&
                                         f.storage.cap > back->second->in.cap) {
        f.storage.start = f.storage.end = 0;
        back->second->in = std::move(f.storage);
      }
    } else if (f.h.kind == kPost && f.h.hwnd == c->hwnd) {
      std::lock_guard<std::mutex> lock(q->postMu);
      q->posted.push_back({static_cast<HWND>(f.h.hwnd), f.h.msg, static_cast<WPARAM>(f.h.wParam),
                           static_cast<LPARAM>(f.h.lParam)});
    }
  }
}

// Answers what has arrived for this thread's windows: sent messages are handled at once, posted ones queued.
void ServiceIncoming(ThreadQueue* q) {
  // Takes up to 32 ready events without waiting; the set is level-triggered, so anything left over
  // is reported again on the next call.
  epoll_event evs[32];
  int n = epoll_wait(q->epfd, evs, 32, 0);
  for (int i = 0; i < n; ++i) {
    const std::uint64_t id = evs[i].data.u64;
    if (id == kEventId) {
      std::uint64_t v;
      // Reading resets the eventfd counter, so Wake's readiness does not linger.
      [[maybe_unused]] ssize_t r = read(q->evfd, &v, sizeof v);
    } else if (q->listeners.count(id) != 0) {
      AcceptAll(q, id);
    } else {
      HandleReadable(q, id);
    }
  }
}

// Takes postMu because other threads push to posted concurrently.
bool HasPosted(ThreadQueue* q) {
  std::lock_guard<std::mutex> lock(q->postMu);
  return !q->posted.empty();
}

// Delivers only the posts queued when it started; posts that handlers add meanwhile wait for the
// next pass, so one pass always ends.
void DispatchPosted(ThreadQueue* q) {
  std::size_t count;
  {
    std::lock_guard<std::mutex> lock(q->postMu);
    count = q->posted.size();
  }
  // A quit request stops the pass; the rest stays queued.
  for (std::size_t i = 0; i < count && !q->quit; ++i) {
    Posted p;
    {
      std::lock_guard<std::mutex> lock(q->postMu);
      if (q->posted.empty()) return;
      p = q->posted.front();
      q->posted.pop_front();
    }
    // Posts for windows destroyed since, or not owned by this thread, are dropped.
    if (OwnedByThisThread(LocalWindow(p.hwnd))) CallProc(p.hwnd, p.msg, p.wParam, p.lParam);
  }
}

// ---------------------------------------------------------------------------------------------------------
// Window descriptions in the runtime folder

struct Info {
  // A window's description as read from its file.
  pid_t pid = 0;
  std::string start;
  std::int64_t created = 0;
  std::string className;
  std::string caption;
  // True when the file leaves the caption out (length -1); only its owner can then tell it.
  bool captionLong = false;
};

// Header line "LMWINFO1 pid start created classLen capLen", then the class and caption bytes.
// Example: class "Foo", caption "Bar" gives lengths 3 3 and a body "FooBar". The lengths are byte
// counts, so either text may hold spaces or newlines.
std::string FormatInfo(const Window& w) {
  const bool isLong = w.text.size() > kCaptionLimit;
  std::string s = "LMWINFO1 " + std::to_string(getpid()) + " " + OwnStart() + " " + std::to_string(w.created) + " " +
                  std::to_string(w.className.size()) + " " + (isLong ? std::string("-1") : std::to_string(w.text.size())) +
                  "\n";
  s += w.className;
  if (!isLong) s += w.text;
  return s;
}

bool ParseInfo(const std::string& s, Info& info) {
  std::size_t nl = s.find('\n');
  // The header must end with a newline and begin with the magic word.
  if (nl == std::string::npos || s.compare(0, 9, "LMWINFO1 ") != 0) return false;
  long long pid = 0, created = 0, classLen = 0, capLen = 0;
  // The start field takes at most 63 characters, leaving room for the terminator.
  char start[64] = {0};
  if (std::sscanf(s.c_str(), "LMWINFO1 %lld %63s %lld %lld %lld", &pid, start, &created, &classLen, &capLen) != 5)
    return false;
  const std::size_t body = nl + 1;
  if (classLen < 0 || pid <= 0) return false;
  // The class text must lie wholly inside what was read.
  if (body + static_cast<std::size_t>(classLen) > s.size()) return false;
  info.pid = static_cast<pid_t>(pid);
  info.start = start;
  info.created = created;
  info.className = s.substr(body, static_cast<std::size_t>(classLen));
  // A negative caption length marks a caption that was left out.
  if (capLen < 0) {
    info.captionLong = true;
  } else {
    if (body + static_cast<std::size_t>(classLen + capLen) > s.size()) return false;
    info.caption = s.substr(body + static_cast<std::size_t>(classLen), static_cast<std::size_t>(capLen));
  }
  return true;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
  // O_NOFOLLOW refuses a symbolic link in the last component of the path.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  out.clear();
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    // Stops once more than 64 KiB was read; true once the file opened, with whatever the reads
    // returned.
    if (out.size() > 64 * 1024) break;
  }
  close(fd);
  return true;
}

// Replaces the description atomically, so a reader sees either the old or the new one.
bool WriteInfo(const Window& w) {
  const std::string path = InfoPath(w.dir, w.handle);
  // The name includes pid and nanosecond time, and O_EXCL refuses an existing file, so two writers
  // never share a temp file.
  const std::string tmp = path + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(RealtimeNs());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const std::string s = FormatInfo(w);
  // One write must carry the whole description, or the old file is kept.
  bool ok = write(fd, s.data(), s.size()) == static_cast<ssize_t>(s.size());
  close(fd);
  // rename swaps the file in one step within the folder; on failure the temp file goes and the old
  // description stays.
  if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  return true;
}

// A dying process closes its sockets before /proc shows it as a zombie: only a socket that still takes
// connections proves that its window can answer.
bool SocketListens(const std::string& dir, HWND h) {
  const std::string path = SocketPath(dir, h);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // A path too long for sun_path cannot be reached, so the window counts as not listening.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;  // cannot tell: do not call it dead
  int r;
  do {
    // Non-blocking connect: a listening socket answers at once, a missing or closed one gives an
    // error.
    r = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } while (r != 0 && errno == EINTR);
  const bool listens = r == 0 || errno == EAGAIN;  // EAGAIN: alive with a full backlog
  close(fd);
  return listens;
}

// For this process, the recorded start must equal its own and the window must still be in the hub.
// For another process, the start time must match and the socket must still take connections.
bool IsOwnerAlive(const std::string& dir, const Info& info, HWND h) {
  if (info.pid == getpid()) return info.start == OwnStart() && LocalWindow(h) != nullptr;
  return ProcessAlive(info.pid, info.start) && SocketListens(dir, h);
}

bool ReadInfo(const std::string& dir, HWND h, Info& info) {
  std::string s;
  return ReadWholeFile(InfoPath(dir, h), s) && ParseInfo(s, info);
}

// A live window's description, or false. Descriptions left by dead processes are removed on the way.
bool LiveInfo(const std::string& dir, HWND h, Info& info) {
  // An unreadable or unparsable file (such as a handle just reserved and still empty) is skipped
  // without removal.
  if (!ReadInfo(dir, h, info)) return false;
  if (IsOwnerAlive(dir, info, h)) return true;
  // Read again before removing: the handle may have been taken over meanwhile.
  Info again;
  // Removes the files only if they still name the same dead owner (same pid and start).
  if (ReadInfo(dir, h, again) && again.pid == info.pid && again.start == info.start) {
    unlink(InfoPath(dir, h).c_str());
    unlink(SocketPath(dir, h).c_str());
  }
  return false;
}

// ---------------------------------------------------------------------------------------------------------
// Sending

std::shared_ptr<ClientConn> Connect(HWND hwnd) {
  const std::string dir = RuntimeDir();
  if (dir.empty()) return nullptr;
  const std::string path = SocketPath(dir, hwnd);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return nullptr;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // Created blocking, so connect waits for the listener; it is made non-blocking only after the
  // peer check.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  int r;
  do {
    r = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } while (r != 0 && errno == EINTR);
  ucred cred{};
  socklen_t len = sizeof cred;
  // Refuses a failed connect, or a peer running as another user.
  if (r != 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != geteuid()) {
    close(fd);
    return nullptr;
  }
  // From here on every read and write on it uses non-blocking calls with polls.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  auto c = std::make_shared<ClientConn>();
  c->fd = fd;
  return c;
}

// The cached connection to a window, or a fresh one. A connection in the middle of writing a frame (a send
// made from inside a handler that runs while this thread writes) cannot be shared: that send gets its own.
std::shared_ptr<ClientConn> ConnectionTo(HWND hwnd) {
  // The cached entry is reused unless it is dead or writing a frame.
  auto it = tlsClients.find(hwnd);
  if (it != tlsClients.end()) {
    if (!it->second->dead && !it->second->writing) return it->second;
    // A dead entry is replaced by a fresh connection, which is cached in its place.
    if (it->second->dead) tlsClients.erase(it);
    else return Connect(hwnd);  // temporary, not cached
  }
  auto c = Connect(hwnd);
  // Fresh connections are cached, replacing whatever entry the handle had.
  if (c) tlsClients[hwnd] = c;
  return c;
}

// Marks the connection dead, so every send still waiting on it fails; removes it from the cache
// only if the cached entry is this very connection.
void Drop(HWND hwnd, const std::shared_ptr<ClientConn>& c) {
  c->dead = true;
  auto it = tlsClients.find(hwnd);
  if (it != tlsClients.end() && it->second == c) tlsClients.erase(it);
}

bool SendRemote(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, int timeoutMs, LRESULT* result) {
  FrameHeader h;
  h.kind = kSend;
  h.hwnd = hwnd;
  h.msg = msg;
  const void* payload = nullptr;
  std::size_t len = 0;
  std::vector<std::uint8_t> textBytes;
  // WM_COPYDATA sends the lpData bytes and WM_SETTEXT the text as UTF-16. WM_GETTEXT sends only
  // the buffer size, because its lParam is a pointer valid only here. Other messages send both
  // values as they are.
  switch (msg) {
    case WM_COPYDATA: {
      const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      h.wParam = wParam;
      if (cds != nullptr) {
        h.dwData = cds->dwData;
        h.cbData = cds->cbData;
        if (cds->lpData != nullptr) {
          h.flags |= kHasData;
          payload = cds->lpData;
          len = cds->cbData;
        }
      }
      break;
    }
    case WM_SETTEXT: {
      const auto* s = reinterpret_cast<const char16_t*>(lParam);
      if (s != nullptr) {
        textBytes = rtl::StringToUtf16LeBytesZ(std::u16string_view(s));
        textBytes.resize(textBytes.size() - 2);
      }
      payload = textBytes.data();
      len = textBytes.size();
      h.wParam = wParam;
      break;
    }
    case WM_GETTEXT:
      h.wParam = wParam;
      break;
    default:
      h.wParam = wParam;
      h.lParam = lParam;
      break;
  }
  // Payloads above kMaxPayload (256 MiB) are refused before any connection is made, since the
  // receiver would refuse them anyway.
  if (len > kMaxPayload) return false;
  h.payloadLen = len;

  auto conn = ConnectionTo(hwnd);
  if (!conn) return false;
  h.seq = tlsNextSeq++;
  conn->writing = true;
  // pauseId 0: no connection of this thread is paused while writing a request.
  const bool written = WriteFrame(conn->fd, h, payload, len, 0);
  conn->writing = false;
  if (!written) {
    Drop(hwnd, conn);
    return false;
  }
  // The deadline counts from the end of the write; time spent writing is not charged against it.
  const std::int64_t deadline = timeoutMs < 0 ? -1 : MonotonicMs() + timeoutMs;
  for (;;) {
    // The reply may already sit here, read by a nested send on the same connection.
    if (auto it = conn->replies.find(h.seq); it != conn->replies.end()) {
      Frame& f = it->second;
      LRESULT r = static_cast<LRESULT>(f.h.lParam);
      // Example: wParam 10 and a 15-unit reply copy 9 units, set buf[9] to 0 and return 9.
      if (msg == WM_GETTEXT && wParam > 0 && lParam != 0) {
        auto* buf = reinterpret_cast<char16_t*>(lParam);
        std::u16string text = rtl::Utf16LeBytesToString(f.payload, f.len, false);
        std::size_t n = std::min<std::size_t>(text.size(), wParam - 1);
        std::copy_n(text.data(), n, buf);
        buf[n] = 0;
        r = static_cast<LRESULT>(n);
      }
      conn->replies.erase(it);
      if (result) *result = r;
      return true;
    }
    // A nested send that failed on this connection has marked it dead: no reply can come now.
    if (conn->dead) return false;
    int wait = -1;
    if (deadline >= 0) {
      wait = static_cast<int>(std::max<std::int64_t>(0, deadline - MonotonicMs()));
      if (wait == 0) {
        // Its answer would arrive on this connection later and be mistaken for another: retire it.
        Drop(hwnd, conn);
        return false;
      }
    }
    ThreadQueue* q = MyQueue(false);
    pollfd pfd[2];
    pfd[0] = {conn->fd, POLLIN, 0};
    nfds_t nfd = 1;
    if (q != nullptr) {
      pfd[1] = {q->epfd, POLLIN, 0};
      nfd = 2;
    }
    // Waits for the reply or for a message to this thread's own windows, whichever comes first.
    int pr = poll(pfd, nfd, wait);
    if (pr < 0) {
      if (errno == EINTR) continue;
      Drop(hwnd, conn);
      return false;
    }
    if (pfd[0].revents != 0) {
      if (!ReadSome(conn->fd, conn->in)) {
        Drop(hwnd, conn);
        return false;
      }
      for (;;) {
        Frame f;
        int tr = TakeFrame(conn->in, f);
        if (tr == 0) break;
        // Only replies may come on a client connection; anything else ends it.
        if (tr < 0 || f.h.kind != kReply) {
          Drop(hwnd, conn);
          return false;
        }
        const std::uint64_t seq = f.h.seq;
        // Replies of other sends on this connection are kept for them, keyed by seq.
        conn->replies.emplace(seq, std::move(f));
      }
    }
    // Serving this thread's windows while waiting is what lets two threads send to each other
    // without deadlock.
    if (nfd == 2 && (pfd[1].revents & POLLIN)) ServiceIncoming(q);
  }
}

bool SendAny(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, int timeoutMs, LRESULT* result) {
  // Handle 0 names no window.
  if (hwnd == 0) return false;
  auto w = LocalWindow(hwnd);
  // The caller's own window: its procedure runs right here, and no timeout applies.
  if (OwnedByThisThread(w)) {
    LRESULT r = CallProc(hwnd, msg, wParam, lParam);
    if (result) *result = r;
    return true;
  }
  return SendRemote(hwnd, msg, wParam, lParam, timeoutMs, result);
}

std::uint32_t RandomHandle() {
  // One generator per thread, seeded from random_device, pid and wall-clock time, so processes
  // started together draw different handles.
  static thread_local std::mt19937_64 rng(std::random_device{}() ^ (static_cast<std::uint64_t>(getpid()) << 32) ^
                                          static_cast<std::uint64_t>(RealtimeNs()));
  // Range 0x10000 to 0x7FFFFFFE: never 0 and always within 31 bits.
  return static_cast<std::uint32_t>(0x10000 + rng() % (0x7FFFFFFFu - 0x10000));
}

}  // namespace

// -------------------------------------------------------------------------------------------------------------
// Public interface

bool RegisterClass(const WNDCLASS& wc) {
  // An empty class name is refused.
  if (wc.lpszClassName.empty()) return false;
  Hub& hub = TheHub();
  std::lock_guard<std::mutex> lock(hub.mu);
  // emplace never replaces: registering a name again, in any ASCII case, returns false and keeps
  // the first procedure.
  return hub.classes.emplace(LowerAscii(wc.lpszClassName), wc.lpfnWndProc).second;
}

bool UnregisterClass(const std::string& className) {
  Hub& hub = TheHub();
  std::lock_guard<std::mutex> lock(hub.mu);
  return hub.classes.erase(LowerAscii(className)) > 0;
}

HWND CreateWindow(const std::string& className, const std::string& windowName) {
  WNDPROC proc;
  {
    Hub& hub = TheHub();
    std::lock_guard<std::mutex> lock(hub.mu);
    auto it = hub.classes.find(LowerAscii(className));
    // An unregistered class creates nothing.
    if (it == hub.classes.end()) return 0;
    proc = it->second;
  }
  ThreadQueue* q = MyQueue(true);
  const std::string dir = RuntimeDir();
  if (q == nullptr || dir.empty()) return 0;

  auto w = std::make_shared<Window>();
  w->className = className;
  w->text = windowName;
  w->proc = proc;
  w->owner = q;
  w->dir = dir;
  w->created = RealtimeNs();

  // Reserve a handle nobody uses: its description file is created exclusively.
  HWND h = 0;
  // Up to 100 random candidates; O_EXCL fails when another window, in any process using the
  // folder, holds the handle.
  for (int attempt = 0; attempt < 100 && h == 0; ++attempt) {
    HWND candidate = RandomHandle();
    int fd = open(InfoPath(dir, candidate).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      close(fd);
      h = candidate;
    }
  }
  // No free handle found in 100 tries: no window.
  if (h == 0) return 0;
  w->handle = h;

  const std::string sockPath = SocketPath(dir, h);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  int lfd = -1;
  if (sockPath.size() < sizeof addr.sun_path) {
    std::memcpy(addr.sun_path, sockPath.c_str(), sockPath.size() + 1);
    lfd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  }
  if (lfd >= 0) {
    // A leftover socket file of the same name would make bind fail, so it is removed first.
    unlink(sockPath.c_str());
    if (bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(lfd, 128) != 0) {
      close(lfd);
      lfd = -1;
    }
  }
  // Binding failed: the handle's reservation is given back.
  if (lfd < 0) {
    unlink(InfoPath(dir, h).c_str());
    unlink(sockPath.c_str());
    return 0;
  }
  const std::uint64_t lid = q->nextId++;
  w->listenerId = lid;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = lid;
  // From here on, connections to the socket are accepted by this thread's ServiceIncoming.
  epoll_ctl(q->epfd, EPOLL_CTL_ADD, lfd, &ev);
  q->listeners.emplace(lid, std::make_pair(lfd, h));
  {
    Hub& hub = TheHub();
    std::lock_guard<std::mutex> lock(hub.mu);
    // The window is in the hub before its description is written, so LocalWindow and IsOwnerAlive
    // find it once others can read the file.
    hub.windows.emplace(h, w);
  }
  // Until WriteInfo succeeds the file stays empty, and readers skip it; failure is undone through
  // DestroyWindow.
  if (!WriteInfo(*w)) {
    DestroyWindow(h);
    return 0;
  }
  // WM_CREATE goes out only after the window is fully published.
  CallProc(h, WM_CREATE, 0, 0);
  return h;
}

bool DestroyWindow(HWND hwnd) {
  auto w = LocalWindow(hwnd);
  // Only the owning thread may destroy a window; others get false.
  if (!OwnedByThisThread(w)) return false;
  // WM_DESTROY runs while the window is still in the hub, so its handler can still use it.
  CallProc(hwnd, WM_DESTROY, 0, 0);
  ThreadQueue* q = tlsQueue.get();
  {
    Hub& hub = TheHub();
    std::lock_guard<std::mutex> lock(hub.mu);
    hub.windows.erase(hwnd);
  }
  UnpublishFiles(*w);
  // The listening socket is closed, so no new connections reach the window.
  if (auto it = q->listeners.find(w->listenerId); it != q->listeners.end()) {
    epoll_ctl(q->epfd, EPOLL_CTL_DEL, it->second.first, nullptr);
    close(it->second.first);
    q->listeners.erase(it);
  }
  // Ids are gathered first because CloseServerConn erases from conns, which would break the
  // iteration.
  std::vector<std::uint64_t> ids;
  for (auto& [id, c] : q->conns)
    if (c->hwnd == hwnd) ids.push_back(id);
  for (auto id : ids) CloseServerConn(q, id);
  return true;
}

// Any thread may swap the procedure; the previous one is returned, or null for a handle not in
// this process.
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
    // Only names of the form w<digits>.info pass: socket files and temp files fail the suffix
    // test.
    if (n[0] != 'w') continue;
    char* end = nullptr;
    unsigned long long v = std::strtoull(n + 1, &end, 10);
    if (end == n + 1 || std::strcmp(end, ".info") != 0 || v == 0) continue;
    candidates.push_back(static_cast<HWND>(v));
  }
  // The directory is closed before LiveInfo, which may unlink stale files.
  closedir(d);
  HWND best = 0;
  std::int64_t bestCreated = 0;
  for (HWND h : candidates) {
    Info info;
    if (!LiveInfo(dir, h, info)) continue;
    // A null class or caption matches anything.
    if (className != nullptr && !EqualsNoCase(info.className, className)) continue;
    if (windowName != nullptr) {
      const std::string want = windowName;
      if (info.captionLong) {
        // A caption left out of the file can equal only a wanted text longer than the limit; only
        // then is the owner asked, through a send without a timeout.
        if (want.size() <= kCaptionLimit || !EqualsNoCase(GetWindowText(h), want)) continue;
      } else if (!EqualsNoCase(info.caption, want)) {
        continue;
      }
    }
    // The newest window wins; with equal stamps the first one found stays.
    if (best == 0 || info.created > bestCreated) {
      best = h;
      bestCreated = info.created;
    }
  }
  return best;
}

// True only when a live owner still stands behind the description file.
bool IsWindow(HWND hwnd) {
  if (hwnd == 0) return false;
  const std::string dir = RuntimeDir();
  Info info;
  return !dir.empty() && LiveInfo(dir, hwnd, info);
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
  Info info;
  const std::string dir = RuntimeDir();
  DWORD pid = 0;
  // Both results carry the owner's process id; 0 when the window is not live.
  if (hwnd != 0 && !dir.empty() && LiveInfo(dir, hwnd, info)) pid = static_cast<DWORD>(info.pid);
  if (processId) *processId = pid;
  return pid;
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT r = 0;
  // A failed send also yields 0, so callers cannot tell it from a result of 0.
  return SendAny(hwnd, msg, wParam, lParam, -1, &r) ? r : 0;
}

bool SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, unsigned timeoutMs, LRESULT* result) {
  LRESULT r = 0;
  // Clamped to the largest int, so the conversion never turns negative, which SendAny would read
  // as no limit.
  const bool ok = SendAny(hwnd, msg, wParam, lParam, static_cast<int>(std::min<unsigned>(timeoutMs, 0x7FFFFFFF)), &r);
  if (result) *result = ok ? r : 0;
  return ok;
}

bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // These messages carry a pointer in lParam that is only valid in this process during a send, so
  // they cannot be posted.
  if (hwnd == 0 || msg == WM_COPYDATA || msg == WM_SETTEXT || msg == WM_GETTEXT) return false;
  {
    // Under the hub's lock the owner thread cannot finish tearing its queue down while we use it.
    Hub& hub = TheHub();
    std::lock_guard<std::mutex> lock(hub.mu);
    // A window of this process: queued directly on its owner's deque.
    if (auto it = hub.windows.find(hwnd); it != hub.windows.end()) {
      ThreadQueue* q = it->second->owner;
      {
        std::lock_guard<std::mutex> postLock(q->postMu);
        q->posted.push_back({hwnd, msg, wParam, lParam});
      }
      // Wakes the owner if it sleeps in RunMessageLoop's poll.
      q->Wake();
      return true;
    }
  }
  // Otherwise the post goes as a frame; no reply is awaited.
  auto conn = ConnectionTo(hwnd);
  if (!conn) return false;
  FrameHeader h;
  h.kind = kPost;
  h.seq = tlsNextSeq++;
  h.hwnd = hwnd;
  h.msg = msg;
  h.wParam = wParam;
  h.lParam = lParam;
  conn->writing = true;
  const bool ok = WriteFrame(conn->fd, h, nullptr, 0, 0);
  conn->writing = false;
  if (!ok) Drop(hwnd, conn);
  return ok;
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
      // Written outside the lock; the shared_ptr keeps the window alive meanwhile.
      if (republish) WriteInfo(*w);
      // A nonzero result is what makes SetWindowText report success.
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
      // The length is counted in UTF-16 units, not in the stored UTF-8 bytes.
      if (msg == WM_GETTEXTLENGTH) return static_cast<LRESULT>(text.size());
      auto* buf = reinterpret_cast<char16_t*>(lParam);
      if (wParam == 0 || buf == nullptr) return 0;
      // Example: wParam 5 and text "Hello" copy 4 units, end with 0 and return 4.
      std::size_t n = std::min<std::size_t>(text.size(), wParam - 1);
      std::copy_n(text.data(), n, buf);
      buf[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_CLOSE:
      // WM_CLOSE destroys the window only when called on its owner thread; elsewhere DestroyWindow
      // returns false.
      DestroyWindow(hwnd);
      return 0;
    default:
      return 0;
  }
}

void PostQuitMessage(int exitCode) {
  // Creates the queue if needed, so a quit can be requested before the loop first runs.
  if (ThreadQueue* q = MyQueue(true)) {
    q->quit = true;
    q->exitCode = exitCode;
    q->Wake();
  }
}

int RunMessageLoop() {
  ThreadQueue* q = MyQueue(true);
  if (q == nullptr) return -1;
  for (;;) {
    // Incoming sends are answered first, then the posts queued so far are delivered.
    ServiceIncoming(q);
    DispatchPosted(q);
    // Quit is seen after the posts; posts still queued stay for a later loop or pump.
    if (q->quit) {
      q->quit = false;
      return q->exitCode;
    }
    // Sleeps only when no post waits; new posts from other threads wake it through the eventfd.
    if (!HasPosted(q)) {
      pollfd pfd{q->epfd, POLLIN, 0};
      poll(&pfd, 1, -1);
    }
  }
}

void ProcessPendingMessages() {
  ThreadQueue* q = MyQueue(false);
  // A thread that never made a queue has nothing to process.
  if (q == nullptr) return;
  // Bounded, so that a peer that keeps sending cannot hold the caller here for ever.
  for (int round = 0; round < 64; ++round) {
    // Polled without waiting; the pump stops as soon as nothing waits.
    pollfd pfd{q->epfd, POLLIN, 0};
    const bool ready = poll(&pfd, 1, 0) > 0;
    if (!ready && !HasPosted(q)) break;
    ServiceIncoming(q);
    DispatchPosted(q);
  }
}

// The epoll set becomes readable when anything arrives for this thread, so another event loop can
// watch it and then pump; the queue is created if needed.
int MessageQueueFd() {
  ThreadQueue* q = MyQueue(true);
  return q ? q->epfd : -1;
}

bool SetWindowText(HWND hwnd, const std::string& text) {
  // u outlives the synchronous send, so the pointer passed in lParam stays valid throughout.
  std::u16string u = rtl::Utf8ToUtf16(text);
  return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u.c_str())) != 0;
}

int GetWindowTextLength(HWND hwnd) { return static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

std::string GetWindowText(HWND hwnd) {
  const int len = GetWindowTextLength(hwnd);
  // A zero or negative length means no text (or no window): nothing more is asked.
  if (len <= 0) return {};
  // One extra unit for the terminator the handler writes.
  std::u16string buf(static_cast<std::size_t>(len) + 1, u'\0');
  const LRESULT n = SendMessage(hwnd, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()));
  // The text may have changed between the two sends, so the result is clamped to the length
  // measured first.
  buf.resize(static_cast<std::size_t>(std::clamp<LRESULT>(n, 0, len)));
  return rtl::Utf16ToUtf8(buf);
}

}  // namespace win
