#include "platform/win/message_queue.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/rtl/text_encoding.h"
#include "platform/win/message_sending.h"
#include "platform/win/runtime_dir.h"

namespace win {

namespace detail {

using namespace wire;

namespace {

// The largest WM_GETTEXT buffer a foreign caller may make us allocate.
constexpr WPARAM kMaxGetTextUnits = 64u << 20;

thread_local std::unique_ptr<ThreadQueue> tlsQueue;

void CloseServerConn(ThreadQueue* q, std::uint64_t id) {
  auto it = q->conns.find(id);
  if (it == q->conns.end()) return;
  epoll_ctl(q->epfd.Get(), EPOLL_CTL_DEL, it->second->fd.Get(), nullptr);
  q->conns.erase(it);
}

void DispatchSent(ThreadQueue* q, std::uint64_t connId, HWND connWindow, Frame& f) {
  LRESULT result = 0;
  std::u16string textOut;
  const HWND target = static_cast<HWND>(f.h.hwnd);
  auto w = LocalWindow(target);
  if (target == connWindow && OwnedByThisThread(w)) {
    switch (f.h.msg) {
      case WM_COPYDATA: {
        COPYDATASTRUCT cds;
        cds.dwData = static_cast<ULONG_PTR>(f.h.dwData);
        cds.cbData = f.h.cbData;
        const bool hasData = (f.h.flags & kHasData) != 0 && f.len == f.h.cbData;
        cds.lpData = hasData ? const_cast<std::uint8_t*>(f.payload) : nullptr;
        if ((f.h.flags & kHasData) != 0 && !hasData) break;  // malformed: the bytes do not match cbData
        result = CallProc(target, WM_COPYDATA, static_cast<WPARAM>(f.h.wParam), reinterpret_cast<LPARAM>(&cds));
        break;
      }
      case WM_SETTEXT: {
        std::u16string s = rtl::Utf16LeBytesToString(f.payload, f.len, true);
        result = CallProc(target, WM_SETTEXT, static_cast<WPARAM>(f.h.wParam), reinterpret_cast<LPARAM>(s.c_str()));
        break;
      }
      case WM_GETTEXT: {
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
  std::vector<std::uint8_t> bytes;
  if (!textOut.empty()) {
    bytes = rtl::StringToUtf16LeBytesZ(textOut);
    bytes.resize(bytes.size() - 2);
  }
  r.payloadLen = bytes.size();
  if (!WriteFrame(it->second->fd.Get(), r, bytes.data(), bytes.size(), connId)) CloseServerConn(q, connId);
}

void AcceptAll(ThreadQueue* q, std::uint64_t listenerId) {
  auto lit = q->listeners.find(listenerId);
  if (lit == q->listeners.end()) return;
  const int lfd = lit->second.fd.Get();
  const HWND hwnd = lit->second.hwnd;
  for (;;) {
    rtl::TFileHandle fd(accept4(lfd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd) {
      if (errno == EINTR) continue;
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

void HandleReadable(ThreadQueue* q, std::uint64_t id) {
  auto it = q->conns.find(id);
  if (it == q->conns.end()) return;
  if (!ReadSome(it->second->fd.Get(), it->second->in)) {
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
    if (r < 0 || f.h.kind == kReply) {
      CloseServerConn(q, id);
      return;
    }
    if (f.h.kind == kSend) {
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
  for (std::size_t i = 0; i < count && !q->quit; ++i) {
    Posted p;
    {
      std::lock_guard<std::mutex> lock(q->postMu);
      if (q->posted.empty()) return;
      p = q->posted.front();
      q->posted.pop_front();
    }
    if (OwnedByThisThread(LocalWindow(p.hwnd))) CallProc(p.hwnd, p.msg, p.wParam, p.lParam);
  }
}

}  // namespace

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
  if (!q->epfd || !q->evfd) return nullptr;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = kEventId;
  if (epoll_ctl(q->epfd.Get(), EPOLL_CTL_ADD, q->evfd.Get(), &ev) != 0) return nullptr;
  tlsQueue = std::move(q);
  return tlsQueue.get();
}

bool OwnedByThisThread(const std::shared_ptr<Window>& w) { return w && tlsQueue && w->owner == tlsQueue.get(); }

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

void ServiceIncoming(ThreadQueue* q) {
  epoll_event evs[32];
  int n = epoll_wait(q->epfd.Get(), evs, 32, 0);
  for (int i = 0; i < n; ++i) {
    const std::uint64_t id = evs[i].data.u64;
    if (id == kEventId) {
      std::uint64_t v;
      [[maybe_unused]] ssize_t r = read(q->evfd.Get(), &v, sizeof v);
    } else if (q->listeners.count(id) != 0) {
      AcceptAll(q, id);
    } else {
      HandleReadable(q, id);
    }
  }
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
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  rtl::TFileHandle lfd;
  if (sockPath.size() < sizeof addr.sun_path) {
    std::memcpy(addr.sun_path, sockPath.c_str(), sockPath.size() + 1);
    lfd.Reset(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  }
  if (lfd) {
    unlink(sockPath.c_str());
    if (bind(lfd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(lfd.Get(), 128) != 0)
      lfd.Reset();
  }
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
    ServiceIncoming(q);
    DispatchPosted(q);
    if (q->quit) {
      q->quit = false;
      return q->exitCode;
    }
    if (!HasPosted(q)) {
      pollfd pfd{q->epfd.Get(), POLLIN, 0};
      poll(&pfd, 1, -1);
    }
  }
}

void ProcessPendingMessages() {
  ThreadQueue* q = MyQueue(false);
  if (q == nullptr) return;
  // Bounded, so that a peer that keeps sending cannot hold the caller here for ever.
  for (int round = 0; round < 64; ++round) {
    pollfd pfd{q->epfd.Get(), POLLIN, 0};
    const bool ready = poll(&pfd, 1, 0) > 0;
    if (!ready && !HasPosted(q)) break;
    ServiceIncoming(q);
    DispatchPosted(q);
  }
}

int MessageQueueFd() {
  ThreadQueue* q = MyQueue(true);
  return q ? q->epfd.Get() : -1;
}

}  // namespace win
