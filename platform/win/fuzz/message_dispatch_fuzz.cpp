// libFuzzer target: a window's owner under callers that connect, send, post, write garbage and hang up in any
// order, with a handler that lets further messages in while it runs (as a helper's long copy does). Handlers
// never nest beyond the bound, and every request of a caller that kept to the protocol is answered in the end:
// none that waited for the bound is lost.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win/message_queue.h"
#include "platform/win/message_wire.h"
#include "platform/win/messages.h"
#include "platform/win/runtime_dir.h"
#include "platform/win/socket_address.h"

namespace {

using namespace win;

constexpr ULONG_PTR kPumpCode = 5;
constexpr std::size_t kMaxCallers = 160;

int gDepth = 0;
int gDeepest = 0;
void SendLate(HWND hwnd);

LRESULT Proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(l);
  if (msg == WM_COPYDATA && cds != nullptr && cds->dwData == kPumpCode) {
    ++gDepth;
    gDeepest = std::max(gDeepest, gDepth);
    if (gDepth > detail::kMaxDispatchDepth) std::abort();
    SendLate(hwnd);  // callers that turn up while handlers run, deep or not
    ProcessPendingMessages();
    --gDepth;
    return 1;
  }
  return DefWindowProc(hwnd, msg, w, l);
}

HWND Window() {
  static const HWND window = [] {
    if (!RegisterClass({"TDispatchFuzz", Proc})) std::abort();
    const HWND h = CreateWindow("TDispatchFuzz", "dispatch fuzz");
    if (h == 0) std::abort();
    return h;
  }();
  return window;
}

struct Caller {
  int fd = -1;
  bool faithful = true;  // wrote only whole, valid requests and never hung up
  std::size_t sends = 0;
  std::size_t replies = 0;
  std::vector<std::uint8_t> in;
};

int Connect(HWND hwnd);

Caller NewCaller(HWND hwnd) {
  Caller c;
  c.fd = Connect(hwnd);
  c.faithful = c.fd >= 0;
  return c;
}

int Connect(HWND hwnd) {
  const TSocketAddress address(wire::SocketPath(RuntimeDir(), hwnd));
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd >= 0 && (!address.Valid() || connect(fd, address.Get(), address.Size()) != 0)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Whole writes only: the owner reads what it is sent while this thread pumps, so a full socket is drained.
bool WriteAll(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (int spins = 0; size > 0 && spins < 1000; ++spins) {
    const ssize_t n = send(fd, p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      p += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      ProcessPendingMessages();
    } else if (n < 0 && errno != EINTR) {
      return false;
    }
  }
  return size == 0;
}

void Send(Caller& c, HWND hwnd, UINT msg, std::uint64_t wParam, ULONG_PTR code) {
  if (c.fd < 0) return;
  wire::FrameHeader h;
  h.kind = wire::kSend;
  h.seq = c.sends + 1;
  h.hwnd = hwnd;
  h.msg = msg;
  h.wParam = wParam;
  h.dwData = code;
  if (WriteAll(c.fd, &h, sizeof h)) {
    ++c.sends;
  } else {
    c.faithful = false;
  }
}

// Counts the whole replies that have arrived.
void ReadReplies(Caller& c) {
  if (c.fd < 0) return;
  std::uint8_t buf[4096];
  for (;;) {
    const ssize_t n = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) break;
    c.in.insert(c.in.end(), buf, buf + n);
  }
  while (c.in.size() >= sizeof(wire::FrameHeader)) {
    wire::FrameHeader h;
    std::memcpy(&h, c.in.data(), sizeof h);
    const std::size_t total = sizeof h + h.payloadLen;
    if (h.kind != wire::kReply || h.payloadLen > (1u << 20)) std::abort();
    if (c.in.size() < total) break;
    c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(total));
    ++c.replies;
  }
}

std::vector<Caller>* gCallers = nullptr;
// Callers whose pumping request is sent from inside a handler running at least that deep.
struct Late {
  std::size_t caller;
  int depth;
};
std::vector<Late> gLate;

void SendLate(HWND hwnd) {
  if (gCallers == nullptr) return;
  for (std::size_t i = 0; i < gLate.size();) {
    if (gLate[i].depth > gDepth) {
      ++i;
      continue;
    }
    const std::size_t caller = gLate[i].caller;
    gLate.erase(gLate.begin() + static_cast<std::ptrdiff_t>(i));
    Send((*gCallers)[caller], hwnd, WM_COPYDATA, 0, kPumpCode);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const HWND hwnd = Window();
  std::vector<Caller> callers;
  callers.reserve(kMaxCallers);
  gCallers = &callers;
  gLate.clear();
  gDeepest = 0;
  std::size_t at = 0;
  auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
  auto pick = [&]() -> Caller* { return callers.empty() ? nullptr : &callers[next() % callers.size()]; };
  while (at < size) {
    switch (next() % 10) {
      case 0:  // a new caller
        if (callers.size() < kMaxCallers) callers.push_back(NewCaller(hwnd));
        break;
      case 1:  // a request whose handler pumps
        if (Caller* c = pick()) Send(*c, hwnd, WM_COPYDATA, 0, kPumpCode);
        break;
      case 2:  // a plain request
        if (Caller* c = pick()) Send(*c, hwnd, WM_USER + next(), next(), 0);
        break;
      case 3:  // the caption, in a buffer of any size
        if (Caller* c = pick()) Send(*c, hwnd, WM_GETTEXT, std::uint64_t{next()} << (next() % 48), 0);
        break;
      case 4:  // a post
        if (Caller* c = pick(); c != nullptr && c->fd >= 0) {
          wire::FrameHeader h;
          h.kind = wire::kPost;
          h.hwnd = hwnd;
          h.msg = WM_USER + next();
          if (!WriteAll(c->fd, &h, sizeof h)) c->faithful = false;
        }
        break;
      case 5:  // bytes no caller should write
        if (Caller* c = pick(); c != nullptr && c->fd >= 0) {
          const std::size_t n = std::min<std::size_t>(next() % 96, size - at);
          WriteAll(c->fd, data + at, n);
          at += n;
          c->faithful = false;
        }
        break;
      case 6:  // a caller that hangs up
        if (Caller* c = pick(); c != nullptr && c->fd >= 0) {
          close(c->fd);
          c->fd = -1;
          c->faithful = false;
        }
        break;
      case 7:  // a crowd: more callers with pumping requests than handlers may nest
        for (int i = 0; i < detail::kMaxDispatchDepth + 8 && callers.size() < kMaxCallers; ++i) {
          callers.push_back(NewCaller(hwnd));
          Send(callers.back(), hwnd, WM_COPYDATA, 0, kPumpCode);
        }
        break;
      case 8:  // a pumping request that turns up while a handler runs at some depth
        if (!callers.empty()) {
          const std::size_t caller = next() % callers.size();
          gLate.push_back({caller, next() % (detail::kMaxDispatchDepth + 1)});
        }
        break;
      default: ProcessPendingMessages(); break;
    }
  }
  // Everything a faithful caller asked for is answered within a bounded number of passes.
  gLate.clear();
  for (int pass = 0; pass < 2000; ++pass) {
    ProcessPendingMessages();
    bool done = true;
    for (Caller& c : callers) {
      ReadReplies(c);
      if (c.fd >= 0 && c.faithful && c.replies < c.sends) done = false;
    }
    if (done) break;
    pollfd pfd{MessageQueueFd(), POLLIN, 0};
    poll(&pfd, 1, 1);
  }
  for (Caller& c : callers) {
    if (c.fd >= 0 && c.faithful && c.replies != c.sends) std::abort();  // a request was lost
    if (c.fd >= 0) close(c.fd);
  }
  gCallers = nullptr;
  // The owner sees every caller gone before the next input.
  for (int pass = 0; pass < 4; ++pass) ProcessPendingMessages();
  return 0;
}
