#include "platform/win/message_sending.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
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

namespace win {

namespace detail {

using namespace wire;

namespace {

std::int64_t MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A connection from this thread to a window of another thread or process.
struct ClientConn {
  rtl::TFileHandle fd;
  ByteBuf in;
  std::map<std::uint64_t, Frame> replies;  // replies of outer sends that arrived during a nested one
  bool dead = false;
  bool writing = false;
};

thread_local std::unordered_map<HWND, std::shared_ptr<ClientConn>> tlsClients;
thread_local std::uint64_t tlsNextSeq = 1;

std::shared_ptr<ClientConn> Connect(HWND hwnd) {
  const std::string dir = RuntimeDir();
  if (dir.empty()) return nullptr;
  const std::string path = SocketPath(dir, hwnd);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return nullptr;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  rtl::TFileHandle fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return nullptr;
  int r;
  do {
    r = connect(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } while (r != 0 && errno == EINTR);
  ucred cred{};
  socklen_t len = sizeof cred;
  if (r != 0 || getsockopt(fd.Get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != geteuid())
    return nullptr;
  fcntl(fd.Get(), F_SETFL, fcntl(fd.Get(), F_GETFL) | O_NONBLOCK);
  auto c = std::make_shared<ClientConn>();
  c->fd = std::move(fd);
  return c;
}

// The cached connection to a window, or a fresh one. A connection in the middle of writing a frame (a send
// made from inside a handler that runs while this thread writes) cannot be shared: that send gets its own.
std::shared_ptr<ClientConn> ConnectionTo(HWND hwnd) {
  auto it = tlsClients.find(hwnd);
  if (it != tlsClients.end()) {
    if (!it->second->dead && !it->second->writing) return it->second;
    if (it->second->dead) tlsClients.erase(it);
    else return Connect(hwnd);  // temporary, not cached
  }
  auto c = Connect(hwnd);
  if (c) tlsClients[hwnd] = c;
  return c;
}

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
  if (len > kMaxPayload) return false;
  h.payloadLen = len;

  auto conn = ConnectionTo(hwnd);
  if (!conn) return false;
  h.seq = tlsNextSeq++;
  conn->writing = true;
  const bool written = WriteFrame(conn->fd.Get(), h, payload, len, 0);
  conn->writing = false;
  if (!written) {
    Drop(hwnd, conn);
    return false;
  }
  const std::int64_t deadline = timeoutMs < 0 ? -1 : MonotonicMs() + timeoutMs;
  for (;;) {
    if (auto it = conn->replies.find(h.seq); it != conn->replies.end()) {
      Frame& f = it->second;
      LRESULT r = static_cast<LRESULT>(f.h.lParam);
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
    pfd[0] = {conn->fd.Get(), POLLIN, 0};
    nfds_t nfd = 1;
    if (q != nullptr) {
      pfd[1] = {q->epfd.Get(), POLLIN, 0};
      nfd = 2;
    }
    int pr = poll(pfd, nfd, wait);
    if (pr < 0) {
      if (errno == EINTR) continue;
      Drop(hwnd, conn);
      return false;
    }
    if (pfd[0].revents != 0) {
      if (!ReadSome(conn->fd.Get(), conn->in)) {
        Drop(hwnd, conn);
        return false;
      }
      for (;;) {
        Frame f;
        int tr = TakeFrame(conn->in, f);
        if (tr == 0) break;
        if (tr < 0 || f.h.kind != kReply) {
          Drop(hwnd, conn);
          return false;
        }
        const std::uint64_t seq = f.h.seq;
        conn->replies.emplace(seq, std::move(f));
      }
    }
    if (nfd == 2 && (pfd[1].revents & POLLIN)) ServiceIncoming(q);
  }
}

}  // namespace

bool WriteFrame(int fd, const FrameHeader& h, const void* payload, std::size_t len, std::uint64_t pauseId) {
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
        if (pauseId != 0 && !paused) {
          if (auto it = q->conns.find(pauseId); it != q->conns.end()) {
            epoll_event ev{};
            ev.events = 0;
            ev.data.u64 = pauseId;
            epoll_ctl(q->epfd.Get(), EPOLL_CTL_MOD, it->second->fd.Get(), &ev);
            paused = true;
          }
        }
        pfd[1] = {q->epfd.Get(), POLLIN, 0};
        nfd = 2;
      }
      if (poll(pfd, static_cast<nfds_t>(nfd), -1) < 0 && errno != EINTR) {
        ok = false;
        break;
      }
      if (pfd[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
        ok = false;
        break;
      }
      if (nfd == 2 && (pfd[1].revents & POLLIN)) ServiceIncoming(q);
      continue;
    }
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
  if (paused) {
    if (auto it = q->conns.find(pauseId); it != q->conns.end()) {
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.u64 = pauseId;
      epoll_ctl(q->epfd.Get(), EPOLL_CTL_MOD, it->second->fd.Get(), &ev);
    }
  }
  return ok;
}

bool SendAny(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, int timeoutMs, LRESULT* result) {
  if (hwnd == 0) return false;
  auto w = LocalWindow(hwnd);
  if (OwnedByThisThread(w)) {
    LRESULT r = CallProc(hwnd, msg, wParam, lParam);
    if (result) *result = r;
    return true;
  }
  return SendRemote(hwnd, msg, wParam, lParam, timeoutMs, result);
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

bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (hwnd == 0 || msg == WM_COPYDATA || msg == WM_SETTEXT || msg == WM_GETTEXT) return false;
  if (PostLocal(hwnd, msg, wParam, lParam)) return true;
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
  const bool ok = WriteFrame(conn->fd.Get(), h, nullptr, 0, 0);
  conn->writing = false;
  if (!ok) Drop(hwnd, conn);
  return ok;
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
