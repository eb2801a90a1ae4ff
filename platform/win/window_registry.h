#pragma once
// The windows of this process and the descriptions by which other processes find them.
//
// Each window has a small description file (class, caption, owner pid + start time) beside its socket in the
// runtime folder. The handle is a random number reserved by creating that file exclusively; a description
// whose owner is gone (or has begun to exit, or no longer listens) is removed by whoever finds it.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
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

// What a description file says about its window.
struct WindowInfo {
  pid_t pid = 0;
  std::string start;  // the owner's start time, which tells it from a later process with its pid
  std::int64_t created = 0;
  std::string className;
  std::string caption;
  bool captionLong = false;  // too long to be written out: only the owner knows it
};
// False for anything that is not a whole description (the files are read from a folder other programs of
// the user can write into).
bool ParseWindowInfo(const std::string& text, WindowInfo& info);

// Reserves an unused handle by creating its description file exclusively; 0 when none could be had.
HWND ReserveHandle(const std::string& dir);
// Replaces the window's description atomically, so a reader sees either the old or the new one.
bool WriteInfo(const Window& w);
// Removes the window's description and socket.
void UnpublishFiles(const Window& w);

}  // namespace win::detail
