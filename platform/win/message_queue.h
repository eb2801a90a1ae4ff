#pragma once
// The receiving side: each thread that owns windows has one queue. Its epoll set holds the windows' listening
// sockets, the connections other threads and processes opened to them, and an eventfd that wakes it for
// messages posted from inside the process. Sent messages are answered as soon as they are read; posted ones
// wait for the message loop (or "process pending messages").
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/rtl/file_io.h"
#include "platform/win/message_framing.h"
#include "platform/win/messages.h"
#include "platform/win/window_registry.h"

namespace win::detail {

constexpr std::uint64_t kEventId = 1;

// A connection another thread or process opened to one of this thread's windows.
struct ServerConn {
  rtl::TFileHandle fd;
  HWND hwnd = 0;
  ByteBuf in;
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
  std::unordered_map<std::uint64_t, std::unique_ptr<ServerConn>> conns;
  std::unordered_map<std::uint64_t, Listener> listeners;
  std::uint64_t nextId = kEventId + 1;
  std::mutex postMu;
  std::deque<Posted> posted;
  bool quit = false;
  int exitCode = 0;

  ~ThreadQueue();
  void Wake() const;
};

// The calling thread's queue; made on first use when `create` is set (null when that fails).
ThreadQueue* MyQueue(bool create);
bool OwnedByThisThread(const std::shared_ptr<Window>& w);

// Runs the window's procedure (DefWindowProc where it has none); 0 when the window is gone.
LRESULT CallProc(HWND h, UINT msg, WPARAM w, LPARAM l);

// Answers what has arrived for this thread's windows: sent messages are handled at once, posted ones queued.
void ServiceIncoming(ThreadQueue* q);

// Queues a message for a window of this process (any thread). False when no such window lives here.
bool PostLocal(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace win::detail
