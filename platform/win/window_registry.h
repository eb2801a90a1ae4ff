#pragma once
// The windows of this process and the descriptions by which other processes find them.
//
// Each window has a small description file (class, caption, owner pid + start time, the inode of its listening
// socket) beside its socket in the runtime folder. The handle is a random number reserved by creating that file
// exclusively; a description whose owner is gone (or has begun to exit, or no longer listens) is removed by whoever
// finds it.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/win/messages.h"

namespace win::detail {

struct ThreadQueue;

struct Window {
  HWND handle = 0;
  std::string className;
  std::string text;  // UTF-8
  WNDPROC proc;
  ThreadQueue* owner = nullptr;
  std::string dir;  // the runtime folder its files live in
  std::uint64_t listenerId = 0;
  std::uint64_t socketInode = 0;  // of the listening socket, as the kernel's table of sockets names it
  std::int64_t created = 0;
};

struct Hub {
  std::mutex mu;
  std::map<std::string, WNDPROC> classes;  // keyed by lower-case name
  std::unordered_map<HWND, std::shared_ptr<Window>> windows;
};

Hub& TheHub();

// The window of this process with that handle, or null.
std::shared_ptr<Window> LocalWindow(HWND h);
// The procedure registered for the class; false when the class is unknown.
bool ClassProc(const std::string& className, WNDPROC* proc);

std::int64_t RealtimeNs();

// What a look at a process or a window found: there, gone for good, or not known now because the look itself
// failed (out of descriptors, out of memory …), which only a later look can tell.
enum class TPresence { pLive, pGone, pUnknown };

// This process's start time (field 22 of /proc/<pid>/stat); "" when it could not be read.
const std::string& OwnStart();
// The process with that pid and start time: gone once /proc shows no such process, a zombie, one that has begun
// to exit, or one of another start time (a later process with its pid).
TPresence ProcessPresence(pid_t pid, const std::string& start);
// The window: gone once its description is missing or names an owner that is gone or no longer listens.
TPresence WindowPresence(HWND h);

// What a description file says about its window.
struct WindowInfo {
  pid_t pid = 0;
  std::string start;  // the owner's start time, which tells it from a later process with its pid
  std::int64_t created = 0;
  std::string className;
  std::string caption;
  bool captionLong = false;       // too long to be written out: only the owner knows it
  std::uint64_t socketInode = 0;  // 0: not given (an older owner)
};
// False for anything that is not a whole description (the files are read from a folder other programs of
// the user can write into).
bool ParseWindowInfo(const std::string& text, WindowInfo& info);

// What the kernel's table of Unix sockets (/proc/net/unix) says of the socket of an inode, which is how the
// socket is looked up there, never by its path. Any user can bind a socket whose name holds a line end and,
// after it, a whole made-up line (our path, the listening flag, even our inode, which the table shows to all).
// The socket's own line is always there beside it while the socket lives, so an inode that the table shows on
// more than one line tells nothing.
class TSocketTable {
 public:
  // The table's text, its heading first.
  explicit TSocketTable(std::string_view text);
  // True when the table shows the socket of that inode, on one line alone, as listening.
  bool Listens(std::uint64_t inode) const;

 private:
  struct TLines {
    unsigned lines = 0;
    bool listening = false;
  };
  static constexpr unsigned long kAcceptsConnections = 0x10000;  // __SO_ACCEPTCON: a listening socket
  std::unordered_map<std::uint64_t, TLines> sockets_;
};

// Reserves an unused handle by creating its description file exclusively; 0 when none could be had.
HWND ReserveHandle(const std::string& dir);
// Replaces the window's description atomically, so a reader sees either the old or the new one.
bool WriteInfo(const Window& w);
// Removes the window's description and socket.
void UnpublishFiles(const Window& w);

}  // namespace win::detail
