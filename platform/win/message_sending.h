#pragma once
// The sending side: connections from this thread to windows of other threads and processes, kept per thread
// (a few, the least recently used and those of vanished windows let go) and shared by the sends nested on it.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/win/message_wire.h"
#include "platform/win/messages.h"

namespace win::detail {

// A send to any window: a direct call for the calling thread's own, a frame for every other.
// timeoutMs < 0 waits as long as the window's owner lives; a cancel flag (when given) that becomes true ends
// the wait as a timeout does.
bool SendAny(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, int timeoutMs, LRESULT* result,
             const std::atomic<bool>* cancel = nullptr);

}  // namespace win::detail
