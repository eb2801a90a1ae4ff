#include "platform/win/message_framing.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace win {

namespace wire {
std::string SocketPath(const std::string& runtimeDir, std::uint64_t hwnd) {
  return runtimeDir + "/w" + std::to_string(hwnd) + ".sock";
}
std::string InfoPath(const std::string& runtimeDir, std::uint64_t hwnd) {
  return runtimeDir + "/w" + std::to_string(hwnd) + ".info";
}
}  // namespace wire

namespace detail {

using namespace wire;

void ByteBuf::Ensure(std::size_t total) {
  if (start > 0 && (start == end || cap - start < total)) {
    if (end > start) std::memmove(data.get(), data.get() + start, end - start);
    end -= start;
    start = 0;
  }
  if (cap - start >= total) return;
  std::size_t ncap = std::max<std::size_t>(total, cap * 2);
  std::unique_ptr<std::uint8_t[]> n(new std::uint8_t[ncap]);
  if (end > start) std::memcpy(n.get(), data.get() + start, end - start);
  end -= start;
  start = 0;
  data = std::move(n);
  cap = ncap;
}

namespace {

bool ReadOnce(int fd, ByteBuf& b, bool* more) {
  *more = false;
  std::size_t want = sizeof(FrameHeader);
  if (b.Size() >= sizeof(FrameHeader)) {
    FrameHeader h;
    std::memcpy(&h, b.Begin(), sizeof h);
    if (h.magic != kMagic || h.payloadLen > kMaxPayload) return false;
    want = sizeof(FrameHeader) + h.payloadLen;
  }
  // Small frames: read generously so several arrive in one call; large ones: exactly the rest of the frame.
  std::size_t room = want > b.Size() ? want - b.Size() : 0;
  room = std::max<std::size_t>(room, 64 * 1024);
  b.Ensure(b.Size() + room);
  for (;;) {
    ssize_t n = recv(fd, b.data.get() + b.end, b.cap - b.end, MSG_DONTWAIT);
    if (n > 0) {
      b.end += static_cast<std::size_t>(n);
      *more = b.Size() < want && want > 64 * 1024;
      return true;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

}  // namespace

bool ReadSome(int fd, ByteBuf& b) {
  bool more = true;
  while (more) {
    if (!ReadOnce(fd, b, &more)) return false;
  }
  return true;
}

int TakeFrame(ByteBuf& b, Frame& f) {
  if (b.Size() < sizeof(FrameHeader)) return 0;
  std::memcpy(&f.h, b.Begin(), sizeof f.h);
  if (f.h.magic != kMagic || f.h.payloadLen > kMaxPayload) return -1;
  const std::size_t total = sizeof(FrameHeader) + f.h.payloadLen;
  if (b.Size() < total) return 0;
  f.len = f.h.payloadLen;
  if (b.Size() == total && f.len >= 64 * 1024) {
    // The frame is all the buffer holds: hand the whole buffer over instead of copying a large payload.
    f.storage = std::move(b);
    f.payload = f.storage.Begin() + sizeof(FrameHeader);
    b = ByteBuf{};
    return 1;
  }
  f.storage.Ensure(f.len == 0 ? 1 : f.len);
  if (f.len > 0) std::memcpy(f.storage.data.get(), b.Begin() + sizeof(FrameHeader), f.len);
  f.storage.end = f.len;
  f.payload = f.storage.data.get();
  b.start += total;
  if (b.start == b.end) b.start = b.end = 0;
  return 1;
}

}  // namespace detail
}  // namespace win
