#pragma once
// The receiving side: each thread that owns windows has one queue. Its epoll set holds the windows' listening
// sockets, the connections other threads and processes opened to them, and an eventfd that wakes it for
// messages posted from inside the process. Sent messages are answered as soon as they are read, unless
// kMaxDispatchDepth handlers already run on the thread; posted ones wait for the message loop (or "process
// pending messages"). Nothing here waits on one peer: a reply the caller does not read yet waits in its
// connection's queue while the loop goes on.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/rtl/file_io.h"
#include "platform/win/message_framing.h"
#include "platform/win/messages.h"
#include "platform/win/window_registry.h"

namespace win::detail {

constexpr std::uint64_t kEventId = 1;

// How many handlers of delivered messages may run on one thread, each inside the one before (a handler that
// pumps, or waits in a send, lets the next message in). Beyond it, what arrives waits until a handler ends, so
// a flood of callers cannot use up the stack. Well above what any program of the system nests (a few levels),
// and above the deepest chain of the message tests: a chain of sends back and forth deeper than this waits for
// the handlers below it.
constexpr int kMaxDispatchDepth = 64;

std::int64_t MonotonicMs();
std::int64_t MonotonicNs();

// A connection another thread or process opened to one of this thread's windows.
struct ServerConn {
  rtl::TFileHandle fd;
  HWND hwnd = 0;
  FrameReader in;
  // Reply bytes the caller has not taken yet. While any wait, no further request of this connection is
  // handled, so one caller can make us hold at most the replies of the requests it nested.
  std::vector<std::uint8_t> out;
  std::size_t outDone = 0;
  bool deferred = false;  // holds a request that waits for the handlers of this thread to fall below the bound
};

struct Posted {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

struct Listener {
  rtl::TFileHandle fd;
  HWND hwnd = 0;
};

struct ThreadQueue {
  rtl::TFileHandle epfd;
  rtl::TFileHandle evfd;
  // Kept free so that a connection can still be accepted (and closed at once) when the process has run out
  // of descriptors: otherwise the waiting connection keeps the listener readable and the loop never rests.
  rtl::TFileHandle spare;
  std::int64_t acceptPausedUntil = 0;  // listeners silenced until then (MonotonicMs), when even that failed
  std::unordered_map<std::uint64_t, std::unique_ptr<ServerConn>> conns;
  std::unordered_map<std::uint64_t, Listener> listeners;
  std::uint64_t nextId = kEventId + 1;
  std::mutex postMu;
  std::deque<Posted> posted;
  bool quit = false;
  int exitCode = 0;
  int dispatchDepth = 0;               // handlers of delivered messages running now, one inside another
  std::deque<std::uint64_t> deferred;  // connections whose requests wait for their turn, oldest first

  ~ThreadQueue();
  void Wake() const;
};

// The calling thread's queue; made on first use when `create` is set (null when that fails).
ThreadQueue* MyQueue(bool create);
bool OwnedByThisThread(const std::shared_ptr<Window>& w);

// How a message reached its window, for the report of a handler that raised.
enum class Delivery { kDirect, kSent, kPosted };

// Runs the window's procedure (DefWindowProc where it has none) inside the exception boundary: a handler that
// raises is reported and its result is 0. 0 when the window is gone.
LRESULT CallProc(HWND h, UINT msg, WPARAM w, LPARAM l, Delivery delivery = Delivery::kDirect);

// Answers what has arrived for this thread's windows: sent messages are handled at once, posted ones queued.
// Returns how many of the thread's descriptors had something (0: nothing was waiting). waitMs: how long to
// wait for something to arrive when nothing is there yet and no posted message waits (-1: until it does).
int ServiceIncoming(ThreadQueue* q, int waitMs = 0);

// Queues a message for a window of this process (any thread). False when no such window lives here.
bool PostLocal(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace win::detail
