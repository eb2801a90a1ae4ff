#include "platform/win/message_framing.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/win/messages.h"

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

namespace {

// Small frames are read in chunks of this size, several at a time; a larger frame is read in one piece.
constexpr std::size_t kReadChunk = 64 * 1024;

std::atomic<std::uint64_t> gUnfinished{0};

bool Reserve(std::uint64_t bytes) {
  std::uint64_t held = gUnfinished.load(std::memory_order_relaxed);
  do {
    if (held + bytes > kMaxUnfinishedTotal) return false;
  } while (!gUnfinished.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
  return true;
}

bool IsPointerMessage(std::uint32_t msg) { return msg == WM_COPYDATA || msg == WM_SETTEXT || msg == WM_GETTEXT; }

}  // namespace

bool IsValidRequest(const FrameHeader& h, std::uint64_t window) {
  if (h.magic != kMagic || h.hwnd != window || h.reserved != 0 || h.payloadLen > kMaxPayload) return false;
  if (h.kind == kPost) {
    // As PostMessage refuses them: a posted pointer would be an address in the receiver.
    return !IsPointerMessage(h.msg) && h.flags == 0 && h.dwData == 0 && h.cbData == 0 && h.payloadLen == 0;
  }
  if (h.kind != kSend) return false;
  switch (h.msg) {
    case WM_COPYDATA:
      // The bytes travel only when lpData was set, and then exactly cbData of them.
      if (h.lParam != 0 || (h.flags & ~std::uint32_t{kHasData}) != 0) return false;
      return (h.flags & kHasData) != 0 ? h.payloadLen == h.cbData : h.payloadLen == 0;
    case WM_SETTEXT: return h.lParam == 0 && h.flags == 0 && h.dwData == 0 && h.cbData == 0 && h.payloadLen % 2 == 0;
    case WM_GETTEXT: return h.lParam == 0 && h.flags == 0 && h.dwData == 0 && h.cbData == 0 && h.payloadLen == 0;
    default: return h.flags == 0 && h.dwData == 0 && h.cbData == 0 && h.payloadLen == 0;
  }
}

bool IsValidReply(const FrameHeader& h, const ExpectedReply& expected) {
  if (h.magic != kMagic || h.kind != kReply || h.hwnd != expected.window || h.msg != expected.msg) return false;
  if (h.flags != 0 || h.wParam != 0 || h.dwData != 0 || h.cbData != 0 || h.reserved != 0) return false;
  if (h.msg != WM_GETTEXT) return h.payloadLen == 0;
  // The text, without its terminating zero, in no more units than the caller's buffer leaves room for.
  const std::uint64_t units = std::min<std::uint64_t>(expected.wParam, kMaxGetTextUnits);
  const std::uint64_t room = units == 0 ? 0 : 2 * (units - 1);
  return h.payloadLen % 2 == 0 && h.payloadLen <= room;
}

std::uint64_t UnfinishedFrameBytes() { return gUnfinished.load(std::memory_order_relaxed); }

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

FrameReader::~FrameReader() { Release(); }

void FrameReader::Release() {
  if (reserved_ > 0) gUnfinished.fetch_sub(reserved_, std::memory_order_relaxed);
  reserved_ = 0;
}

bool FrameReader::CheckFirst(const HeaderCheck& check) {
  if (checked_) return true;
  FrameHeader h;
  std::memcpy(&h, buf_.Begin(), sizeof h);
  if (h.magic != kMagic || h.payloadLen > kMaxPayload || !check(h)) return false;
  const std::size_t total = sizeof h + h.payloadLen;
  if (total > kReadChunk) {
    if (!Reserve(total)) return false;
    reserved_ = total;
  }
  checked_ = true;
  return true;
}

bool FrameReader::ReadOnce(int fd, const HeaderCheck& check, bool* more, Status* status) {
  *more = false;
  std::size_t want = sizeof(FrameHeader);
  if (buf_.Size() >= sizeof(FrameHeader)) {
    if (!CheckFirst(check)) {
      *status = Status::kRefused;
      return false;
    }
    FrameHeader h;
    std::memcpy(&h, buf_.Begin(), sizeof h);
    want = sizeof(FrameHeader) + h.payloadLen;
  }
  // Small frames: read generously so several arrive in one call; large ones: exactly the rest of the frame.
  std::size_t room = want > buf_.Size() ? want - buf_.Size() : 0;
  room = std::max<std::size_t>(room, kReadChunk);
  buf_.Ensure(buf_.Size() + room);
  for (;;) {
    const ssize_t n = recv(fd, buf_.data.get() + buf_.end, buf_.cap - buf_.end, MSG_DONTWAIT);
    if (n > 0) {
      buf_.end += static_cast<std::size_t>(n);
      *more = buf_.Size() < want && want > kReadChunk;
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    *status = Status::kClosed;
    return false;
  }
}

FrameReader::Status FrameReader::Read(int fd, const HeaderCheck& check) {
  Status status = Status::kOk;
  bool more = true;
  while (more) {
    if (!ReadOnce(fd, check, &more, &status)) break;
  }
  // A header that arrived whole is judged now, not when its payload is complete.
  if (status == Status::kOk && buf_.Size() >= sizeof(FrameHeader) && !CheckFirst(check)) status = Status::kRefused;
  return status;
}

int FrameReader::Take(Frame& f, const HeaderCheck& check) {
  if (buf_.Size() < sizeof(FrameHeader)) return 0;
  if (!CheckFirst(check)) return -1;
  std::memcpy(&f.h, buf_.Begin(), sizeof f.h);
  const std::size_t total = sizeof(FrameHeader) + f.h.payloadLen;
  if (buf_.Size() < total) return 0;
  f.len = f.h.payloadLen;
  if (buf_.Size() == total && f.len >= kReadChunk) {
    // The frame is all the buffer holds: hand the whole buffer over instead of copying a large payload.
    f.storage = std::move(buf_);
    f.payload = f.storage.Begin() + sizeof(FrameHeader);
    buf_ = ByteBuf{};
  } else {
    f.storage.Ensure(f.len == 0 ? 1 : f.len);
    if (f.len > 0) std::memcpy(f.storage.data.get(), buf_.Begin() + sizeof(FrameHeader), f.len);
    f.storage.end = f.len;
    f.payload = f.storage.data.get();
    buf_.start += total;
    if (buf_.start == buf_.end) buf_.start = buf_.end = 0;
    if (buf_.cap > kKeepBufferBytes && buf_.Size() <= kReadChunk) {
      // What is left after a large frame moves to a small buffer of its own.
      ByteBuf small;
      small.Ensure(kReadChunk);
      if (buf_.Size() > 0) std::memcpy(small.data.get(), buf_.Begin(), buf_.Size());
      small.end = buf_.Size();
      buf_ = std::move(small);
    }
  }
  // The frame is whole: its bytes are the handler's now, no longer an unfinished frame's.
  Release();
  checked_ = false;
  return 1;
}

void FrameReader::GiveBack(ByteBuf&& storage) {
  if (storage.cap > kKeepBufferBytes || buf_.Size() != 0 || storage.cap <= buf_.cap) return;
  storage.start = storage.end = 0;
  buf_ = std::move(storage);
}

}  // namespace detail
}  // namespace win
