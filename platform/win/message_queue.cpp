#include "platform/win/message_queue.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/rtl/exception_boundary.h"
#include "platform/rtl/text_encoding.h"
#include "platform/win/message_sending.h"
#include "platform/win/runtime_dir.h"
#include "platform/win/socket_address.h"

namespace win {

namespace detail {

using namespace wire;

namespace {

thread_local std::unique_ptr<ThreadQueue> tlsQueue;

// One handler of a delivered message running on this thread. When it ends, requests that waited for the
// bound are let in again: the wake brings the loop (or the toolkit's pump) round to them.
class TDispatchScope {
 public:
  explicit TDispatchScope(ThreadQueue* q) : q_(q) { ++q_->dispatchDepth; }
  ~TDispatchScope() {
    --q_->dispatchDepth;
    if (!q_->deferred.empty()) q_->Wake();
  }
  TDispatchScope(const TDispatchScope&) = delete;
  TDispatchScope& operator=(const TDispatchScope&) = delete;

 private:
  ThreadQueue* q_;
};

bool AtDispatchBound(const ThreadQueue* q) { return q->dispatchDepth >= kMaxDispatchDepth; }

void SetEvents(ThreadQueue* q, std::uint64_t id, int fd, std::uint32_t events) {
  epoll_event ev{};
  ev.events = events;
  ev.data.u64 = id;
  epoll_ctl(q->epfd.Get(), EPOLL_CTL_MOD, fd, &ev);
}

void CloseServerConn(ThreadQueue* q, std::uint64_t id) {
  auto it = q->conns.find(id);
  if (it == q->conns.end()) return;
  epoll_ctl(q->epfd.Get(), EPOLL_CTL_DEL, it->second->fd.Get(), nullptr);
  q->conns.erase(it);
}

// Writes what waits for the caller, as far as its socket takes it. False when the connection broke.
bool FlushOut(ServerConn& c) {
  while (c.outDone < c.out.size()) {
    const ssize_t n = send(c.fd.Get(), c.out.data() + c.outDone, c.out.size() - c.outDone, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      c.outDone += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }
  c.out.clear();
  c.outDone = 0;
  if (c.out.capacity() > kKeepBufferBytes) std::vector<std::uint8_t>().swap(c.out);
  return true;
}

// Sends a reply without waiting for the caller to read it: what its socket does not take at once is kept,
// and the connection then waits for room instead of for requests.
void SendReply(ThreadQueue* q, std::uint64_t id, const FrameHeader& r, const std::vector<std::uint8_t>& payload) {
  auto it = q->conns.find(id);
  if (it == q->conns.end()) return;  // the caller went away while we worked
  ServerConn& c = *it->second;
  const std::size_t total = sizeof r + payload.size();
  std::size_t written = 0;
  if (c.out.empty()) {
    iovec iov[2] = {{const_cast<FrameHeader*>(&r), sizeof r},
                    {const_cast<std::uint8_t*>(payload.data()), payload.size()}};
    msghdr m{};
    m.msg_iov = iov;
    m.msg_iovlen = payload.empty() ? 1 : 2;
    ssize_t n;
    do {
      n = sendmsg(c.fd.Get(), &m, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      CloseServerConn(q, id);
      return;
    }
    written = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (written == total) return;
  }
  const bool wasIdle = c.out.empty();
  const auto* head = reinterpret_cast<const std::uint8_t*>(&r);
  if (written < sizeof r) c.out.insert(c.out.end(), head + written, head + sizeof r);
  const std::size_t from = written > sizeof r ? written - sizeof r : 0;
  c.out.insert(c.out.end(), payload.begin() + static_cast<std::ptrdiff_t>(from), payload.end());
  if (wasIdle) SetEvents(q, id, c.fd.Get(), EPOLLOUT);
}

void DispatchSent(ThreadQueue* q, std::uint64_t connId, Frame& f) {
  LRESULT result = 0;
  std::u16string textOut;
  const HWND target = static_cast<HWND>(f.h.hwnd);  // the connection's own window: the frame was checked
  if (OwnedByThisThread(LocalWindow(target))) {
    const TDispatchScope scope(q);
    switch (f.h.msg) {
      case WM_COPYDATA: {
        COPYDATASTRUCT cds;
        cds.dwData = static_cast<ULONG_PTR>(f.h.dwData);
        cds.cbData = f.h.cbData;
        cds.lpData = (f.h.flags & kHasData) != 0 ? const_cast<std::uint8_t*>(f.payload) : nullptr;
        result = CallProc(target, WM_COPYDATA, static_cast<WPARAM>(f.h.wParam), reinterpret_cast<LPARAM>(&cds),
                          Delivery::kSent);
        break;
      }
      case WM_SETTEXT: {
        std::u16string s = rtl::Utf16LeBytesToString(f.payload, f.len, true);
        result = CallProc(target, WM_SETTEXT, static_cast<WPARAM>(f.h.wParam), reinterpret_cast<LPARAM>(s.c_str()),
                          Delivery::kSent);
        break;
      }
      case WM_GETTEXT: {
        if (f.h.wParam == 0) break;
        // The room the caller names is only a limit: the answer takes what the caption needs.
        const LRESULT length = CallProc(target, WM_GETTEXTLENGTH, 0, 0, Delivery::kSent);
        const auto units = static_cast<std::uint64_t>(std::clamp<LRESULT>(length, 0, LRESULT{kMaxGetTextUnits}));
        const WPARAM cap = static_cast<WPARAM>(std::min<std::uint64_t>({f.h.wParam, kMaxGetTextUnits, units + 1}));
        std::u16string buf(cap, u'\0');
        result = CallProc(target, WM_GETTEXT, cap, reinterpret_cast<LPARAM>(buf.data()), Delivery::kSent);
        result = std::clamp<LRESULT>(result, 0, static_cast<LRESULT>(cap - 1));
        textOut.assign(buf.data(), static_cast<std::size_t>(result));
        break;
      }
      default:
        result = CallProc(target, f.h.msg, static_cast<WPARAM>(f.h.wParam), static_cast<LPARAM>(f.h.lParam),
                          Delivery::kSent);
        break;
    }
  }
  FrameHeader r;
  r.kind = kReply;
  r.seq = f.h.seq;
  r.hwnd = f.h.hwnd;
  r.msg = f.h.msg;
  r.lParam = result;
  std::vector<std::uint8_t> bytes;
  if (!textOut.empty()) {
    bytes = rtl::StringToUtf16LeBytesZ(textOut);
    bytes.resize(bytes.size() - 2);
  }
  r.payloadLen = bytes.size();
  SendReply(q, connId, r, bytes);
}

void PauseAccepting(ThreadQueue* q) {
  for (auto& [id, l] : q->listeners) SetEvents(q, id, l.fd.Get(), 0);
  q->acceptPausedUntil = MonotonicMs() + 100;
}

void ResumeAccepting(ThreadQueue* q) {
  for (auto& [id, l] : q->listeners) SetEvents(q, id, l.fd.Get(), EPOLLIN);
  q->acceptPausedUntil = 0;
}

// Out of descriptors: the connections waiting on the listener are taken and closed at once (their callers see
// the window gone, as they would any window that cannot answer). Taking one needs a free descriptor, and
// another thread of the process (a library's) would take the spare's the moment it was let go, leaving the
// callers waiting for good. So the spare is not let go: a short-lived thread with a private copy of the
// descriptor table lets go of its copy of the spare and takes the connections in that table, where no other
// thread opens anything.
struct TRefusal {
  int spare;
  int listener;
  bool privateTable = false;
  bool drained = false;
};

// Takes and closes connections until none waits; false when accept fails for another reason.
bool CloseWaitingConnections(int listener) {
  for (;;) {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      close(fd);
    } else if (errno != EINTR && errno != ECONNABORTED) {
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
  }
}

void* RefuseInPrivateTable(void* arg) {
  auto* r = static_cast<TRefusal*>(arg);
  if (unshare(CLONE_FILES) != 0) return nullptr;
  r->privateTable = true;
  close(r->spare);  // this thread's copy only
  r->drained = CloseWaitingConnections(r->listener);
  return nullptr;
}

// True when every waiting connection was refused.
bool RefuseWaiting(ThreadQueue* q, int lfd) {
  if (!q->spare) q->spare = rtl::OpenFile("/dev/null", O_RDONLY);
  if (!q->spare) return false;
  TRefusal refusal{q->spare.Get(), lfd};
  // A plain thread: nothing in starting it may need a descriptor of its own, as none is left.
  pthread_t thread;
  if (pthread_create(&thread, nullptr, RefuseInPrivateTable, &refusal) == 0) {
    pthread_join(thread, nullptr);
    if (refusal.privateTable) return refusal.drained;
  }
  // Where no private table is to be had (a sandbox may forbid it), the spare is let go for the moment it
  // takes, in the table every thread shares.
  q->spare.Reset();
  const bool drained = CloseWaitingConnections(lfd);
  q->spare = rtl::OpenFile("/dev/null", O_RDONLY);
  return drained;
}

void AcceptAll(ThreadQueue* q, std::uint64_t listenerId) {
  auto lit = q->listeners.find(listenerId);
  if (lit == q->listeners.end()) return;
  const int lfd = lit->second.fd.Get();
  const HWND hwnd = lit->second.hwnd;
  for (;;) {
    rtl::TFileHandle fd(accept4(lfd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        if (errno != EMFILE || !RefuseWaiting(q, lfd)) PauseAccepting(q);
      }
      return;
    }
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd.Get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != geteuid()) {
      continue;  // another user reached our socket: refused without reading a byte
    }
    auto c = std::make_unique<ServerConn>();
    c->hwnd = hwnd;
    const std::uint64_t id = q->nextId++;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = id;
    if (epoll_ctl(q->epfd.Get(), EPOLL_CTL_ADD, fd.Get(), &ev) != 0) continue;
    c->fd = std::move(fd);
    q->conns.emplace(id, std::move(c));
  }
}

// Handles the requests that have arrived whole on a connection, as long as its caller takes the replies. At
// the bound the connection waits, neither read further nor delivered, until a handler of this thread ends.
void DispatchBuffered(ThreadQueue* q, std::uint64_t id) {
  for (;;) {
    auto it = q->conns.find(id);  // a nested dispatch may have closed it
    if (it == q->conns.end()) return;
    ServerConn* c = it->second.get();
    if (!c->out.empty()) return;
    if (AtDispatchBound(q)) {
      if (c->in.Buffered() > 0 && !c->deferred) {
        c->deferred = true;
        SetEvents(q, id, c->fd.Get(), 0);  // a hang-up is still reported, and closes it
        q->deferred.push_back(id);
      }
      return;
    }
    if (c->deferred) {
      c->deferred = false;
      SetEvents(q, id, c->fd.Get(), EPOLLIN);
    }
    const HWND window = c->hwnd;
    Frame f;
    const int r = c->in.Take(f, [window](const FrameHeader& h) { return IsValidRequest(h, window); });
    if (r == 0) return;
    if (r < 0) {
      CloseServerConn(q, id);
      return;
    }
    if (f.h.kind == kSend) {
      DispatchSent(q, id, f);
      // A large payload's buffer goes back to the connection, so the next large message reuses its pages.
      if (auto back = q->conns.find(id); back != q->conns.end()) back->second->in.GiveBack(std::move(f.storage));
    } else {
      std::lock_guard<std::mutex> lock(q->postMu);
      q->posted.push_back(
          {static_cast<HWND>(f.h.hwnd), f.h.msg, static_cast<WPARAM>(f.h.wParam), static_cast<LPARAM>(f.h.lParam)});
    }
  }
}

// Lets in the connections that waited for the bound, oldest first, as long as the bound allows.
void DispatchDeferred(ThreadQueue* q) {
  while (!q->deferred.empty() && !AtDispatchBound(q)) {
    const std::uint64_t id = q->deferred.front();
    q->deferred.pop_front();
    auto it = q->conns.find(id);
    if (it != q->conns.end() && it->second->deferred) DispatchBuffered(q, id);
  }
}

void HandleReadable(ThreadQueue* q, std::uint64_t id, std::uint32_t events) {
  auto it = q->conns.find(id);
  if (it == q->conns.end()) return;
  ServerConn* c = it->second.get();
  if (!c->out.empty()) {
    // Not listening for requests now; a caller that hung up gets nothing more.
    if ((events & (EPOLLHUP | EPOLLERR)) != 0) CloseServerConn(q, id);
    return;
  }
  const HWND window = c->hwnd;
  if (c->in.Read(c->fd.Get(), [window](const FrameHeader& h) { return IsValidRequest(h, window); }) !=
      FrameReader::Status::kOk) {
    CloseServerConn(q, id);
    return;
  }
  DispatchBuffered(q, id);
}

void HandleWritable(ThreadQueue* q, std::uint64_t id) {
  auto it = q->conns.find(id);
  if (it == q->conns.end()) return;
  ServerConn* c = it->second.get();
  if (!FlushOut(*c)) {
    CloseServerConn(q, id);
    return;
  }
  if (!c->out.empty()) return;
  SetEvents(q, id, c->fd.Get(), EPOLLIN);
  DispatchBuffered(q, id);  // requests that arrived while the caller was not reading
}

bool HasPosted(ThreadQueue* q) {
  std::lock_guard<std::mutex> lock(q->postMu);
  return !q->posted.empty();
}

void DispatchPosted(ThreadQueue* q) {
  std::size_t count;
  {
    std::lock_guard<std::mutex> lock(q->postMu);
    count = q->posted.size();
  }
  for (std::size_t i = 0; i < count && !q->quit && !AtDispatchBound(q); ++i) {
    Posted p;
    {
      std::lock_guard<std::mutex> lock(q->postMu);
      if (q->posted.empty()) return;
      p = q->posted.front();
      q->posted.pop_front();
    }
    if (OwnedByThisThread(LocalWindow(p.hwnd))) {
      const TDispatchScope scope(q);
      CallProc(p.hwnd, p.msg, p.wParam, p.lParam, Delivery::kPosted);
    }
  }
}

}  // namespace

std::int64_t MonotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::int64_t MonotonicMs() { return MonotonicNs() / 1'000'000; }

ThreadQueue::~ThreadQueue() {
  // The thread ends with windows still open: they vanish without their procedures being called, since
  // the objects those procedures use may already be gone.
  Hub& hub = TheHub();
  std::lock_guard<std::mutex> lock(hub.mu);
  for (auto it = hub.windows.begin(); it != hub.windows.end();) {
    if (it->second->owner == this) {
      UnpublishFiles(*it->second);
      it = hub.windows.erase(it);
    } else {
      ++it;
    }
  }
}

void ThreadQueue::Wake() const {
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t r = write(evfd.Get(), &one, sizeof one);
}

ThreadQueue* MyQueue(bool create) {
  if (tlsQueue || !create) return tlsQueue.get();
  auto q = std::make_unique<ThreadQueue>();
  q->epfd.Reset(epoll_create1(EPOLL_CLOEXEC));
  q->evfd.Reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  q->spare = rtl::OpenFile("/dev/null", O_RDONLY);
  if (!q->epfd || !q->evfd) return nullptr;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = kEventId;
  if (epoll_ctl(q->epfd.Get(), EPOLL_CTL_ADD, q->evfd.Get(), &ev) != 0) return nullptr;
  tlsQueue = std::move(q);
  return tlsQueue.get();
}

bool OwnedByThisThread(const std::shared_ptr<Window>& w) { return w && tlsQueue && w->owner == tlsQueue.get(); }

LRESULT CallProc(HWND h, UINT msg, WPARAM w, LPARAM l, Delivery delivery) {
  WNDPROC proc;
  {
    Hub& hub = TheHub();
    std::lock_guard<std::mutex> lock(hub.mu);
    auto it = hub.windows.find(h);
    if (it == hub.windows.end()) return 0;
    proc = it->second->proc;
  }
  static constexpr const char* kHow[] = {"", " (sent)", " (posted)"};
  char where[64];
  if (msg == WM_COPYDATA) {
    std::snprintf(where, sizeof where, "WM_COPYDATA handler%s", kHow[static_cast<int>(delivery)]);
  } else {
    std::snprintf(where, sizeof where, "window message 0x%04X%s", static_cast<unsigned>(msg),
                  kHow[static_cast<int>(delivery)]);
  }
  return rtl::CallGuardedOr<LRESULT>(0, where, [&] { return proc ? proc(h, msg, w, l) : DefWindowProc(h, msg, w, l); });
}

int ServiceIncoming(ThreadQueue* q, int waitMs) {
  if (q->acceptPausedUntil != 0 && MonotonicMs() >= q->acceptPausedUntil) ResumeAccepting(q);
  DispatchDeferred(q);
  // Nothing is waited for while posted messages wait for their turn.
  if (waitMs != 0 && HasPosted(q)) waitMs = 0;
  epoll_event evs[32];
  const int n = epoll_wait(q->epfd.Get(), evs, 32, waitMs);
  for (int i = 0; i < n; ++i) {
    const std::uint64_t id = evs[i].data.u64;
    const std::uint32_t events = evs[i].events;
    if (id == kEventId) {
      std::uint64_t v;
      [[maybe_unused]] ssize_t r = read(q->evfd.Get(), &v, sizeof v);
    } else if (q->listeners.count(id) != 0) {
      AcceptAll(q, id);
    } else {
      if ((events & EPOLLOUT) != 0) HandleWritable(q, id);
      if ((events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0) HandleReadable(q, id, events);
    }
  }
  return n > 0 ? n : 0;
}

bool PostLocal(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Under the hub's lock the owner thread cannot finish tearing its queue down while we use it.
  Hub& hub = TheHub();
  std::lock_guard<std::mutex> lock(hub.mu);
  auto it = hub.windows.find(hwnd);
  if (it == hub.windows.end()) return false;
  ThreadQueue* q = it->second->owner;
  {
    std::lock_guard<std::mutex> postLock(q->postMu);
    q->posted.push_back({hwnd, msg, wParam, lParam});
  }
  q->Wake();
  return true;
}

}  // namespace detail

using namespace detail;

HWND CreateWindow(const std::string& className, const std::string& windowName) {
  WNDPROC proc;
  if (!ClassProc(className, &proc)) return 0;
  ThreadQueue* q = MyQueue(true);
  const std::string dir = RuntimeDir();
  if (q == nullptr || dir.empty()) return 0;
  rtl::RemoveAbandonedTemporaries(dir);  // descriptions half-written by a process that crashed

  auto w = std::make_shared<Window>();
  w->className = className;
  w->text = windowName;
  w->proc = proc;
  w->owner = q;
  w->dir = dir;
  w->created = RealtimeNs();
  const HWND h = ReserveHandle(dir);
  if (h == 0) return 0;
  w->handle = h;

  const std::string sockPath = SocketPath(dir, h);
  const TSocketAddress address(sockPath);
  rtl::TFileHandle lfd;
  if (address.Valid()) lfd.Reset(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (lfd) {
    unlink(sockPath.c_str());
    if (bind(lfd.Get(), address.Get(), address.Size()) != 0 || listen(lfd.Get(), 128) != 0) lfd.Reset();
  }
  // The kernel's table of sockets names a socket by this inode (the socket file's own inode is another).
  struct stat listening {};
  if (lfd && fstat(lfd.Get(), &listening) == 0) w->socketInode = listening.st_ino;
  if (!lfd) {
    UnpublishFiles(*w);
    return 0;
  }
  const std::uint64_t lid = q->nextId++;
  w->listenerId = lid;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = lid;
  epoll_ctl(q->epfd.Get(), EPOLL_CTL_ADD, lfd.Get(), &ev);
  q->listeners.emplace(lid, Listener{std::move(lfd), h});
  {
    Hub& hub = TheHub();
    std::lock_guard<std::mutex> lock(hub.mu);
    hub.windows.emplace(h, w);
  }
  if (!WriteInfo(*w)) {
    DestroyWindow(h);
    return 0;
  }
  CallProc(h, WM_CREATE, 0, 0);
  return h;
}

bool DestroyWindow(HWND hwnd) {
  auto w = LocalWindow(hwnd);
  if (!OwnedByThisThread(w)) return false;
  CallProc(hwnd, WM_DESTROY, 0, 0);
  ThreadQueue* q = MyQueue(false);
  {
    Hub& hub = TheHub();
    std::lock_guard<std::mutex> lock(hub.mu);
    hub.windows.erase(hwnd);
  }
  UnpublishFiles(*w);
  if (auto it = q->listeners.find(w->listenerId); it != q->listeners.end()) {
    epoll_ctl(q->epfd.Get(), EPOLL_CTL_DEL, it->second.fd.Get(), nullptr);
    q->listeners.erase(it);
  }
  std::vector<std::uint64_t> ids;
  for (auto& [id, c] : q->conns)
    if (c->hwnd == hwnd) ids.push_back(id);
  for (auto id : ids) CloseServerConn(q, id);
  return true;
}

void PostQuitMessage(int exitCode) {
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
    // The loop sleeps in the look for what arrived, until something does: a helper answering a request a
    // file saves a system call that way. While accepting is paused it comes back in time to resume it.
    int wait = -1;
    if (q->acceptPausedUntil != 0)
      wait = static_cast<int>(std::max<std::int64_t>(0, q->acceptPausedUntil - MonotonicMs()));
    ServiceIncoming(q, wait);
    DispatchPosted(q);
    if (q->quit) {
      q->quit = false;
      return q->exitCode;
    }
  }
}

namespace {

// One pass over what waits for the thread: false when nothing did. At the dispatch bound what arrives is only
// taken in (or refused) to wait for its turn.
bool DeliverWaiting(ThreadQueue* q) {
  if (AtDispatchBound(q)) {
    ServiceIncoming(q);
    return false;
  }
  // The look for what waits is the taking itself: a device copy's reports wake the window for each of their
  // messages, and a separate look cost a system call on each.
  const bool found = ServiceIncoming(q) > 0;
  if (!found && !HasPosted(q)) return false;
  DispatchPosted(q);
  return true;
}

}  // namespace

void ProcessPendingMessages() {
  ThreadQueue* q = MyQueue(false);
  if (q == nullptr) return;
  // Bounded, so that a peer that keeps sending cannot hold the caller here for ever.
  for (int round = 0; round < 64 && DeliverWaiting(q); ++round) {
  }
}

void ProcessReadyMessages() {
  if (ThreadQueue* q = MyQueue(false)) DeliverWaiting(q);
}

int MessageQueueFd() {
  ThreadQueue* q = MyQueue(true);
  return q ? q->epfd.Get() : -1;
}

}  // namespace win
