#pragma once
// Taking frames off a window's socket: read incrementally as bytes arrive, a large payload read once straight
// into place (no zero-filling, no copy), and every header checked against its kind before its payload is read
// or any handler sees it. Whatever arrives is from another program: nothing in a frame is trusted.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/win/message_wire.h"

namespace win::detail {

// A byte buffer that is not zero-filled, so a large payload is read once, straight into place.
struct ByteBuf {
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t cap = 0;
  std::size_t start = 0;  // first unread byte
  std::size_t end = 0;    // one past the last byte read

  std::size_t Size() const { return end - start; }
  const std::uint8_t* Begin() const { return data.get() + start; }
  // Room for `total` bytes from the first unread one.
  void Ensure(std::size_t total);
};

struct Frame {
  wire::FrameHeader h;
  ByteBuf storage;  // owns the payload
  const std::uint8_t* payload = nullptr;
  std::size_t len = 0;
};

// A buffer up to this size stays with its connection for the next frame; a larger one goes back to the
// system as soon as its frame has been handled.
constexpr std::size_t kKeepBufferBytes = 2u << 20;

// What a window's owner accepts from a caller: a send or a post to `window` whose every field fits its
// message (pointer messages are never posted; a payload only where the message carries one).
bool IsValidRequest(const wire::FrameHeader& h, std::uint64_t window);

// What a caller accepts as the answer to its send of `msg` (with `wParam`) to `window`.
struct ExpectedReply {
  std::uint64_t window = 0;
  std::uint32_t msg = 0;
  std::uint64_t wParam = 0;
};
bool IsValidReply(const wire::FrameHeader& h, const ExpectedReply& expected);

// The frames of one connection as they arrive. A header that fails its check, or a frame that would take the
// process beyond kMaxUnfinishedTotal, refuses the connection before a byte of its payload is stored.
class FrameReader {
 public:
  using HeaderCheck = std::function<bool(const wire::FrameHeader&)>;
  enum class Status { kOk, kClosed, kRefused };

  FrameReader() = default;
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;
  ~FrameReader();

  // Reads what is waiting; while a large frame is incomplete it keeps reading as long as bytes are there,
  // rather than going back to the poll for every chunk. kClosed when the peer is gone.
  Status Read(int fd, const HeaderCheck& check);
  // 1: a whole, checked frame was taken; 0: more bytes needed; -1: refused.
  int Take(Frame& f, const HeaderCheck& check);
  // Offers a taken frame's storage back, so that the next large frame reuses its pages (kept only up to
  // kKeepBufferBytes, and only while nothing else is buffered).
  void GiveBack(ByteBuf&& storage);
  std::size_t Buffered() const { return buf_.Size(); }
  std::size_t Capacity() const { return buf_.cap; }

 private:
  // Checks the first buffered frame's header once and reserves the room its payload will take.
  bool CheckFirst(const HeaderCheck& check);
  bool ReadOnce(int fd, const HeaderCheck& check, bool* more, Status* status);
  void Release();

  ByteBuf buf_;
  bool checked_ = false;      // the first buffered frame's header passed its check
  std::size_t reserved_ = 0;  // this reader's share of kMaxUnfinishedTotal
};

// The bytes all readers of the process hold reserved for frames they have not finished receiving.
std::uint64_t UnfinishedFrameBytes();

}  // namespace win::detail
