#pragma once
// Taking frames off a window's socket: read incrementally as bytes arrive, a large payload read once straight
// into place (no zero-filling, no copy).
#include <cstddef>
#include <cstdint>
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

// Reads what is waiting; while a large frame is incomplete it keeps reading as long as bytes are there, rather
// than going back to the poll for every chunk. False when the peer is gone or the stream is malformed.
bool ReadSome(int fd, ByteBuf& b);

// 1: a frame was taken; 0: more bytes needed; -1: malformed.
int TakeFrame(ByteBuf& b, Frame& f);

}  // namespace win::detail
