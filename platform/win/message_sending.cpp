#include "platform/win/message_sending.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/rtl/file_io.h"
#include "platform/rtl/text_encoding.h"
#include "platform/win/message_framing.h"
#include "platform/win/message_queue.h"
#include "platform/win/runtime_dir.h"
#include "platform/win/socket_address.h"

namespace win {

namespace detail {

using namespace wire;

struct ClientConn;

// A send written and not yet answered.
struct InFlightSend {
  InFlightSend(HWND h, UINT m, WPARAM w, LPARAM l, bool later)
      : hwnd(h), msg(m), wParam(w), lParam(l), deferred(later) {}
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  bool deferred;                     // its answer is awaited later, after work of the thread's own
  std::shared_ptr<ClientConn> conn;  // none for a direct call, or once the answer is taken
  std::uint64_t seq = 0;
  std::int64_t sentNs = 0;
  LRESULT direct = 0;  // the answer of a direct call
};

namespace {

// Connections a thread keeps open to the windows it sends to. The main program talks to a few helper windows
// at a time but restarts its helpers for hours, each start a new window: older connections are let go.
constexpr std::size_t kMaxCachedConnections = 8;

struct PendingSend {
  ExpectedReply expected;
  bool abandoned = false;  // its send gave up waiting: the answer is dropped when it comes
};

}  // namespace

// A connection from this thread to a window of another thread or process. Several sends may wait on it at
// once (a send made from a handler that runs while an outer send waits); each takes its own reply by seq.
struct ClientConn {
  rtl::TFileHandle fd;
  FrameReader in;
  FrameReader::HeaderCheck check;  // accepts only answers to what is pending, each fitting its send
  std::map<std::uint64_t, PendingSend> pending;
  std::map<std::uint64_t, Frame> replies;  // answers that arrived while another send on it was reading
  bool dead = false;                       // the window is gone or broke the protocol: every send waiting on it fails
  bool retired = false;                    // a frame was cut short: nothing more can be written, answers are still read
  bool writing = false;
  std::uint64_t lastUse = 0;
  std::int64_t lastAnswerNs = 0;  // how long the last answer on it took (0: none yet)
};

namespace {

struct CachedConn {
  HWND hwnd;
  std::shared_ptr<ClientConn> conn;
};

thread_local std::vector<CachedConn> tlsClients;
thread_local std::uint64_t tlsNextSeq = 1;
thread_local std::uint64_t tlsUseClock = 0;

// How long a connection waits between tries while the window's queue of callers is full.
constexpr int kConnectRetryMs = 10;

// Connects without ever blocking: a window whose owner is stopped or swamped, with its queue of callers full,
// refuses at once (EAGAIN), and the connection is tried again until the send's deadline or its cancel, while
// this thread keeps answering messages sent to its own windows. deadline < 0: no limit.
std::shared_ptr<ClientConn> Connect(HWND hwnd, std::int64_t deadline, const std::atomic<bool>* cancel) {
  const std::string dir = RuntimeDir();
  if (dir.empty()) return nullptr;
  const TSocketAddress address(SocketPath(dir, hwnd));
  if (!address.Valid()) return nullptr;
  rtl::TFileHandle fd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return nullptr;
  for (;;) {
    const int r = connect(fd.Get(), address.Get(), address.Size());
    if (r == 0 || errno == EISCONN) break;
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return nullptr;
    int wait = kConnectRetryMs;
    if (deadline >= 0) {
      const std::int64_t left = deadline - MonotonicMs();
      if (left <= 0) return nullptr;
      wait = static_cast<int>(std::min<std::int64_t>(left, wait));
    }
    if (cancel && cancel->load()) return nullptr;
    ThreadQueue* q = MyQueue(false);
    if (q == nullptr) {
      poll(nullptr, 0, wait);
      continue;
    }
    pollfd pfd{q->epfd.Get(), POLLIN, 0};
    if (poll(&pfd, 1, wait) > 0 && (pfd.revents & POLLIN) != 0) ServiceIncoming(q);
  }
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd.Get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != geteuid()) return nullptr;
  auto c = std::make_shared<ClientConn>();
  c->fd = std::move(fd);
  c->check = [raw = c.get()](const FrameHeader& h) {
    auto it = raw->pending.find(h.seq);
    return it != raw->pending.end() && IsValidReply(h, it->second.expected);
  };
  return c;
}

// A window that was destroyed, or whose process ended, has closed its end.
bool HungUp(const ClientConn& c) {
  pollfd pfd{c.fd.Get(), 0, 0};
  return poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void Forget(HWND hwnd, const std::shared_ptr<ClientConn>& c) {
  for (auto it = tlsClients.begin(); it != tlsClients.end(); ++it) {
    if (it->hwnd == hwnd && it->conn == c) {
      tlsClients.erase(it);
      return;
    }
  }
}

// Lets go of the connections whose windows are gone, then of the least recently used beyond the limit.
// A send still waiting on a connection keeps it open until it is done.
void TrimCache() {
  std::erase_if(tlsClients, [](const CachedConn& e) { return e.conn->dead || e.conn->retired || HungUp(*e.conn); });
  while (tlsClients.size() >= kMaxCachedConnections) {
    auto oldest = std::min_element(tlsClients.begin(), tlsClients.end(), [](const CachedConn& a, const CachedConn& b) {
      return a.conn->lastUse < b.conn->lastUse;
    });
    tlsClients.erase(oldest);
  }
}

// The cached connection to a window, or a fresh one. A connection in the middle of writing a frame (a send
// made from inside a handler that runs while this thread writes) cannot be shared: that send gets its own.
std::shared_ptr<ClientConn> ConnectionTo(HWND hwnd, std::int64_t deadline, const std::atomic<bool>* cancel) {
  for (auto it = tlsClients.begin(); it != tlsClients.end(); ++it) {
    if (it->hwnd != hwnd) continue;
    const auto conn = it->conn;
    if (!conn->dead && !conn->retired) {
      if (conn->writing) return Connect(hwnd, deadline, cancel);  // temporary, not cached
      conn->lastUse = ++tlsUseClock;
      return conn;
    }
    tlsClients.erase(it);
    break;
  }
  TrimCache();
  auto c = Connect(hwnd, deadline, cancel);
  if (c) {
    c->lastUse = ++tlsUseClock;
    tlsClients.push_back({hwnd, c});
  }
  return c;
}

// Takes what has arrived on the connection: answers go to their sends, an answer nobody asked for (or one
// that does not fit its send) ends the connection.
void ReadReplies(ClientConn& c) {
  if (c.dead) return;
  const FrameReader::Status status = c.in.Read(c.fd.Get(), c.check);
  for (;;) {
    Frame f;
    const int r = c.in.Take(f, c.check);
    if (r == 0) break;
    if (r < 0) {
      c.dead = true;
      break;
    }
    auto p = c.pending.find(f.h.seq);
    if (p == c.pending.end()) {  // its send gave up before the frame was even written: no answer was due
      c.dead = true;
      break;
    }
    const bool abandoned = p->second.abandoned;
    c.pending.erase(p);
    if (!abandoned) {
      const std::uint64_t seq = f.h.seq;
      c.replies.emplace(seq, std::move(f));
    }
  }
  if (status != FrameReader::Status::kOk) c.dead = true;
}

enum class WriteResult { kWritten, kTimedOut, kFailed };

// How often a cancellable send looks at its flag while it waits.
constexpr int kCancelLookMs = 20;

// Writes a whole frame. While the socket is full the thread reads the answers that arrive on it (the window
// may itself be waiting to write them) and keeps answering messages sent to its own windows, so two threads
// that write to each other at the same moment cannot block each other. deadline < 0: no limit.
WriteResult WriteRequest(ClientConn& c, const FrameHeader& h, const void* payload, std::size_t len,
                         std::int64_t deadline, const std::atomic<bool>* cancel = nullptr) {
  iovec iov[2];
  iov[0].iov_base = const_cast<FrameHeader*>(&h);
  iov[0].iov_len = sizeof h;
  iov[1].iov_base = const_cast<void*>(payload);
  iov[1].iov_len = len;
  int niov = len > 0 ? 2 : 1;
  iovec* cur = iov;
  std::size_t sent = 0;
  ThreadQueue* q = MyQueue(false);
  WriteResult result = WriteResult::kWritten;
  c.writing = true;
  while (niov > 0) {
    msghdr m{};
    m.msg_iov = cur;
    m.msg_iovlen = static_cast<std::size_t>(niov);
    const ssize_t n = sendmsg(c.fd.Get(), &m, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        result = WriteResult::kFailed;
        break;
      }
      int wait = -1;
      if (deadline >= 0) {
        wait = static_cast<int>(std::max<std::int64_t>(0, deadline - MonotonicMs()));
        if (wait == 0) {
          result = WriteResult::kTimedOut;
          break;
        }
      }
      if (cancel) {
        if (cancel->load()) {
          result = WriteResult::kTimedOut;
          break;
        }
        wait = wait < 0 ? kCancelLookMs : std::min(wait, kCancelLookMs);
      }
      pollfd pfd[2];
      pfd[0] = {c.fd.Get(), POLLOUT | POLLIN, 0};
      nfds_t nfd = 1;
      if (q != nullptr) {
        pfd[1] = {q->epfd.Get(), POLLIN, 0};
        nfd = 2;
      }
      if (poll(pfd, nfd, wait) < 0 && errno != EINTR) {
        result = WriteResult::kFailed;
        break;
      }
      if ((pfd[0].revents & POLLIN) != 0) ReadReplies(c);
      if (c.dead || (pfd[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        result = WriteResult::kFailed;
        break;
      }
      if (nfd == 2 && (pfd[1].revents & POLLIN)) ServiceIncoming(q);
      continue;
    }
    std::size_t done = static_cast<std::size_t>(n);
    sent += done;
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
  c.writing = false;
  if (result == WriteResult::kFailed) c.dead = true;
  // Part of a frame went out: whatever followed would be read as the rest of it.
  if (result != WriteResult::kWritten && sent > 0) c.retired = true;
  return result;
}

// A window that answered within this long last time is waited for awake, for up to twice that long, before
// the thread sleeps: a helper's reports of a copy are answered in tens of microseconds, and sleeping and
// being woken for each costs more than that on a busy or virtual machine. A slower window is slept for at once.
constexpr std::int64_t kAwakeWaitNs = 200'000;

// Takes the answers of conn for up to untilNs while none for seq has come; true when it came (or conn died).
bool AwaitAwake(ClientConn& conn, std::uint64_t seq, std::int64_t untilNs) {
  do {
    ReadReplies(conn);
    if (conn.dead || conn.replies.count(seq) != 0) return true;
  } while (MonotonicNs() < untilNs);
  return false;
}

// Writes a send's frame and registers its answer as awaited. False when nothing went out.
bool BeginRemote(InFlightSend& f, std::int64_t deadline, const std::atomic<bool>* cancel) {
  FrameHeader h;
  h.kind = kSend;
  h.hwnd = f.hwnd;
  h.msg = f.msg;
  const void* payload = nullptr;
  std::size_t len = 0;
  std::vector<std::uint8_t> textBytes;
  switch (f.msg) {
    case WM_COPYDATA: {
      const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(f.lParam);
      h.wParam = f.wParam;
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
      const auto* s = reinterpret_cast<const char16_t*>(f.lParam);
      if (s != nullptr) {
        textBytes = rtl::StringToUtf16LeBytesZ(std::u16string_view(s));
        textBytes.resize(textBytes.size() - 2);
      }
      payload = textBytes.data();
      len = textBytes.size();
      h.wParam = f.wParam;
      break;
    }
    case WM_GETTEXT: h.wParam = f.wParam; break;
    default:
      h.wParam = f.wParam;
      h.lParam = f.lParam;
      break;
  }
  if (len > kMaxPayload) return false;
  h.payloadLen = len;

  f.conn = ConnectionTo(f.hwnd, deadline, cancel);
  if (!f.conn) return false;
  ClientConn& conn = *f.conn;
  h.seq = tlsNextSeq++;
  f.seq = h.seq;
  conn.pending[h.seq] = PendingSend{ExpectedReply{f.hwnd, f.msg, h.wParam}};
  f.sentNs = MonotonicNs();
  if (WriteRequest(conn, h, payload, len, deadline, cancel) != WriteResult::kWritten) {
    conn.pending.erase(h.seq);
    if (conn.dead || conn.retired) Forget(f.hwnd, f.conn);
    f.conn.reset();
    return false;
  }
  return true;
}

// The send's answer is no longer awaited: one that came already goes, one still to come is dropped when it
// comes. The connection stays usable (other sends may be waiting on it too).
void Abandon(ClientConn& conn, std::uint64_t seq) {
  if (conn.replies.erase(seq) != 0) return;
  if (auto it = conn.pending.find(seq); it != conn.pending.end()) it->second.abandoned = true;
}

// Waits for the answer of a send begun by BeginRemote, answering the messages sent to this thread meanwhile.
bool AwaitRemote(InFlightSend& f, std::int64_t deadline, LRESULT* result, const std::atomic<bool>* cancel) {
  const std::shared_ptr<ClientConn> connRef = std::move(f.conn);
  if (!connRef) return false;
  ClientConn* const conn = connRef.get();
  bool awake = conn->lastAnswerNs > 0 && conn->lastAnswerNs <= kAwakeWaitNs;
  // An answer that came while the thread did work of its own (a send awaited later) says nothing about how
  // long the window took: only a wait measures it.
  bool measure = true;
  if (f.deferred) {
    ReadReplies(*conn);
    measure = conn->replies.count(f.seq) == 0;
  }
  for (;;) {
    if (auto it = conn->replies.find(f.seq); it != conn->replies.end()) {
      if (measure) conn->lastAnswerNs = std::max<std::int64_t>(1, MonotonicNs() - f.sentNs);
      Frame& reply = it->second;
      LRESULT r = static_cast<LRESULT>(reply.h.lParam);
      if (f.msg == WM_GETTEXT && f.wParam > 0 && f.lParam != 0) {
        auto* buf = reinterpret_cast<char16_t*>(f.lParam);
        std::u16string text = rtl::Utf16LeBytesToString(reply.payload, reply.len, false);
        std::size_t n = std::min<std::size_t>(text.size(), f.wParam - 1);
        std::copy_n(text.data(), n, buf);
        buf[n] = 0;
        r = static_cast<LRESULT>(n);
      }
      conn->replies.erase(it);
      if (result) *result = r;
      return true;
    }
    if (conn->dead) {
      conn->pending.erase(f.seq);
      Forget(f.hwnd, connRef);
      return false;
    }
    int wait = -1;
    if (deadline >= 0) wait = static_cast<int>(std::max<std::int64_t>(0, deadline - MonotonicMs()));
    if (wait == 0 || (cancel && cancel->load())) {
      Abandon(*conn, f.seq);
      return false;
    }
    if (cancel) wait = wait < 0 ? kCancelLookMs : std::min(wait, kCancelLookMs);
    if (awake) {
      awake = false;
      // A send awaited late may be past twice the last answer already: it still waits that answer's time.
      const std::int64_t until = std::max(f.sentNs + 2 * conn->lastAnswerNs, MonotonicNs() + conn->lastAnswerNs);
      if (AwaitAwake(*conn, f.seq, until)) continue;
    }
    ThreadQueue* q = MyQueue(false);
    pollfd pfd[2];
    pfd[0] = {conn->fd.Get(), POLLIN, 0};
    nfds_t nfd = 1;
    if (q != nullptr) {
      pfd[1] = {q->epfd.Get(), POLLIN, 0};
      nfd = 2;
    }
    if (poll(pfd, nfd, wait) < 0) {
      if (errno == EINTR) continue;
      conn->dead = true;
      continue;
    }
    if (pfd[0].revents != 0) ReadReplies(*conn);
    if (nfd == 2 && (pfd[1].revents & POLLIN)) ServiceIncoming(q);
  }
}

// Begins a send to any window: a direct call for the calling thread's own (its answer kept in f), a frame
// for every other.
bool BeginAny(InFlightSend& f, std::int64_t deadline, const std::atomic<bool>* cancel) {
  if (f.hwnd == 0) return false;
  if (OwnedByThisThread(LocalWindow(f.hwnd))) {
    f.direct = CallProc(f.hwnd, f.msg, f.wParam, f.lParam, Delivery::kDirect);
    return true;
  }
  return BeginRemote(f, deadline, cancel);
}

bool AwaitAny(InFlightSend& f, std::int64_t deadline, LRESULT* result, const std::atomic<bool>* cancel) {
  if (!f.conn) {
    if (result) *result = f.direct;
    return true;
  }
  return AwaitRemote(f, deadline, result, cancel);
}

}  // namespace

bool SendAny(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, int timeoutMs, LRESULT* result,
             const std::atomic<bool>* cancel) {
  const std::int64_t deadline = timeoutMs < 0 ? -1 : MonotonicMs() + timeoutMs;
  InFlightSend f(hwnd, msg, wParam, lParam, false);
  return BeginAny(f, deadline, cancel) && AwaitAny(f, deadline, result, cancel);
}

}  // namespace detail

using namespace detail;

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT r = 0;
  return SendAny(hwnd, msg, wParam, lParam, -1, &r) ? r : 0;
}

bool SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, unsigned timeoutMs, LRESULT* result) {
  LRESULT r = 0;
  const bool ok = SendAny(hwnd, msg, wParam, lParam, static_cast<int>(std::min<unsigned>(timeoutMs, 0x7FFFFFFF)), &r);
  if (result) *result = ok ? r : 0;
  return ok;
}

bool SendMessageCancellable(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, unsigned timeoutMs,
                            const std::atomic<bool>& cancel, LRESULT* result) {
  LRESULT r = 0;
  const bool ok =
      SendAny(hwnd, msg, wParam, lParam, static_cast<int>(std::min<unsigned>(timeoutMs, 0x7FFFFFFF)), &r, &cancel);
  if (result) *result = ok ? r : 0;
  return ok;
}

TSendInFlight::TSendInFlight() = default;
TSendInFlight::TSendInFlight(TSendInFlight&&) noexcept = default;

TSendInFlight& TSendInFlight::operator=(TSendInFlight&& other) noexcept {
  if (this != &other) {
    Drop();
    f_ = std::move(other.f_);
  }
  return *this;
}

TSendInFlight::~TSendInFlight() { Drop(); }

void TSendInFlight::Drop() {
  if (f_ && f_->conn) Abandon(*f_->conn, f_->seq);
  f_.reset();
}

bool TSendInFlight::Begin(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Drop();
  auto f = std::make_unique<InFlightSend>(hwnd, msg, wParam, lParam, true);
  if (!BeginAny(*f, -1, nullptr)) return false;
  f_ = std::move(f);
  return true;
}

bool TSendInFlight::Pending() const { return f_ != nullptr; }

LRESULT TSendInFlight::Await() {
  if (!f_) return 0;
  const std::unique_ptr<InFlightSend> f = std::move(f_);
  LRESULT r = 0;
  return AwaitAny(*f, -1, &r, nullptr) ? r : 0;
}

bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (hwnd == 0 || msg == WM_COPYDATA || msg == WM_SETTEXT || msg == WM_GETTEXT) return false;
  if (PostLocal(hwnd, msg, wParam, lParam)) return true;
  // A post never waits for a window whose queue of callers is full: it fails, as a post to a full queue does.
  auto conn = ConnectionTo(hwnd, MonotonicMs(), nullptr);
  if (!conn) return false;
  FrameHeader h;
  h.kind = kPost;
  h.seq = tlsNextSeq++;
  h.hwnd = hwnd;
  h.msg = msg;
  h.wParam = wParam;
  h.lParam = lParam;
  if (WriteRequest(*conn, h, nullptr, 0, -1) == WriteResult::kWritten) return true;
  Forget(hwnd, conn);
  return false;
}

bool SetWindowText(HWND hwnd, const std::string& text) {
  std::u16string u = rtl::Utf8ToUtf16(text);
  return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u.c_str())) != 0;
}

int GetWindowTextLength(HWND hwnd) { return static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

std::string GetWindowText(HWND hwnd) {
  const int len = GetWindowTextLength(hwnd);
  if (len <= 0) return {};
  std::u16string buf(static_cast<std::size_t>(len) + 1, u'\0');
  const LRESULT n = SendMessage(hwnd, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()));
  buf.resize(static_cast<std::size_t>(std::clamp<LRESULT>(n, 0, len)));
  return rtl::Utf16ToUtf8(buf);
}

}  // namespace win
