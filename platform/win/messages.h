#pragma once
// Windows and synchronous window messages between the programs of this system.
//
// A window is a class name, a caption and a handle that is unique across processes. It belongs to the thread
// that created it, and its procedure runs only on that thread: in its message loop, in ProcessPendingMessages,
// or while that thread itself waits in a SendMessage (so two programs that send to each other never deadlock).
// A send to a window that does not exist, or whose process dies before answering, returns 0 at once.
// Every procedure is called through the dispatch exception boundary (platform/rtl/exception_boundary.h): a
// handler that raises is reported there, its send gets 0, and the loop that delivered it goes on.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace win {

namespace detail {
struct InFlightSend;
}

using HWND = std::uintptr_t;
using UINT = std::uint32_t;
using DWORD = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using ULONG_PTR = std::uintptr_t;

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_COPYDATA = 0x004A;
constexpr UINT WM_DEVICECHANGE = 0x0219;
constexpr UINT WM_DPICHANGED = 0x02E0;
constexpr UINT WM_USER = 0x0400;

// The payload of WM_COPYDATA. lpData may be null while cbData is not 0: both travel as they are.
struct COPYDATASTRUCT {
  ULONG_PTR dwData = 0;
  DWORD cbData = 0;
  void* lpData = nullptr;
};

using WNDPROC = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

// A window procedure's result that carries an errno, for a helper program to tell its host why a request
// failed: a protocol's base for the kind of failure plus the error, 1 to kMaxResultErrno (another one is told as
// kMaxResultErrno). ErrnoOfResult gives the error back, or 0 for a result that is not of that base.
inline constexpr int kMaxResultErrno = 999;
constexpr LRESULT ResultWithErrno(LRESULT base, int error) {
  return base + (error < 1 || error > kMaxResultErrno ? kMaxResultErrno : error);
}
constexpr int ErrnoOfResult(LRESULT result, LRESULT base) {
  return result > base && result <= base + kMaxResultErrno ? static_cast<int>(result - base) : 0;
}

struct WNDCLASS {
  std::string lpszClassName;
  WNDPROC lpfnWndProc;
};

// Registers a window class for this process. False when the name is empty or already registered.
bool RegisterClass(const WNDCLASS& wc);
bool UnregisterClass(const std::string& className);

// Creates a window of a registered class on the calling thread, with the caption as its text.
// Sends WM_CREATE to its procedure. Returns 0 when the class is unknown or the window cannot be published.
HWND CreateWindow(const std::string& className, const std::string& windowName);
// Destroys a window of the calling thread: WM_DESTROY reaches its procedure, then it disappears for everyone.
bool DestroyWindow(HWND hwnd);
// Replaces the procedure of a window of this process and returns the previous one.
WNDPROC SetWindowProc(HWND hwnd, WNDPROC proc);

// Finds a live window of this user by class and caption (UTF-8); a null argument matches any.
// The most recently created match wins. Windows of dead processes are never found.
HWND FindWindow(const char* className, const char* windowName);
bool IsWindow(HWND hwnd);
// The process id of the window's owner (0 when the window does not exist).
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);

// Synchronous send. For WM_COPYDATA lParam points to a COPYDATASTRUCT; for WM_SETTEXT it points to a
// zero-terminated UTF-16 text; for WM_GETTEXT wParam is the buffer's size in UTF-16 units (terminating zero
// included) and lParam points to the buffer. Other messages carry wParam and lParam as plain numbers.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Like SendMessage, but gives up after timeoutMs milliseconds (writing a large payload included). False on
// timeout or when the window is gone. Another send waiting on the same window is not disturbed by it.
bool SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, unsigned timeoutMs, LRESULT* result);
// Like SendMessageTimeout, and also gives up soon after cancel becomes true (another thread sets it: the
// window that waits for a worker's request has given up on it). A send to the calling thread's own window is a
// direct call, which is not cancelled.
bool SendMessageCancellable(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, unsigned timeoutMs,
                            const std::atomic<bool>& cancel, LRESULT* result);
// A send whose answer is taken later. Begin writes the message and returns, so that the calling thread goes
// on with work of its own while the window handles it; Await takes the answer, waiting as SendMessage does
// (messages sent to this thread's windows are answered meanwhile). Both on one thread. What lParam points to
// is read by Begin (WM_GETTEXT's buffer is written by Await). A send to the calling thread's own window is a
// direct call made by Begin. An answer never awaited is dropped when it comes.
class TSendInFlight {
 public:
  TSendInFlight();
  ~TSendInFlight();
  TSendInFlight(TSendInFlight&&) noexcept;
  TSendInFlight& operator=(TSendInFlight&&) noexcept;
  // False when the window is gone or the message could not be written; nothing is then in flight.
  bool Begin(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  bool Pending() const;
  // The answer; 0 when nothing is in flight or the window went away before it answered.
  LRESULT Await();

 private:
  void Drop();
  std::unique_ptr<detail::InFlightSend> f_;
};

// Asynchronous: queued for the owner's message loop. Messages that carry pointers cannot be posted.
bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The default handling: WM_SETTEXT, WM_GETTEXT and WM_GETTEXTLENGTH work on the window's text; the rest give 0.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Ends the calling thread's RunMessageLoop with this exit code.
void PostQuitMessage(int exitCode);
// Delivers messages to the calling thread's windows until PostQuitMessage; returns its exit code.
int RunMessageLoop();
// Delivers every message that is waiting for the calling thread's windows, then returns.
void ProcessPendingMessages();
// Delivers what is waiting once, without looking again for what arrived meanwhile: for a toolkit's loop that
// watches MessageQueueFd (level-triggered) and so comes back for whatever is left.
void ProcessReadyMessages();
// A descriptor that becomes readable when messages wait for the calling thread (for toolkit integration).
// -1 on failure.
int MessageQueueFd();

// Window text helpers in UTF-8 (they go through WM_SETTEXT, WM_GETTEXT and WM_GETTEXTLENGTH).
bool SetWindowText(HWND hwnd, const std::string& text);
std::string GetWindowText(HWND hwnd);
// The text's length in UTF-16 units.
int GetWindowTextLength(HWND hwnd);

}  // namespace win
