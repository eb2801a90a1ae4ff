#pragma once
// The sending side: connections from this thread to windows of other threads and processes.
#include <cstddef>
#include <cstdint>

#include "platform/win/message_wire.h"
#include "platform/win/messages.h"

namespace win::detail {

// Writes a whole frame. While the socket is full the thread keeps answering messages sent to its own
// windows, so two threads that write to each other at the same moment cannot block each other.
// pauseId: a connection of this thread whose further requests must wait until this reply is written.
bool WriteFrame(int fd, const wire::FrameHeader& h, const void* payload, std::size_t len, std::uint64_t pauseId);

// A send to any window: a direct call for the calling thread's own, a frame for every other.
// timeoutMs < 0 waits as long as the window's owner lives.
bool SendAny(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, int timeoutMs, LRESULT* result);

}  // namespace win::detail
