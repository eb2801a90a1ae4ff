#pragma once
// The frames that carry window messages over a window's Unix socket. Both ends run on one machine,
// so fields travel in host order.
#include <cstdint>
#include <string>

namespace win::wire {

constexpr std::uint32_t kMagic = 0x314D4C57;  // "WLM1"

enum Kind : std::uint32_t { kSend = 1, kPost = 2, kReply = 3 };

enum Flags : std::uint32_t {
  kHasData = 1,  // WM_COPYDATA: lpData was not null
};

struct FrameHeader {
  std::uint32_t magic = kMagic;
  std::uint32_t kind = 0;
  std::uint64_t seq = 0;
  std::uint64_t hwnd = 0;
  std::uint32_t msg = 0;
  std::uint32_t flags = 0;
  std::uint64_t wParam = 0;
  std::int64_t lParam = 0;  // the value of plain messages; the result in a reply
  std::uint64_t dwData = 0;
  std::uint32_t cbData = 0;
  std::uint32_t reserved = 0;
  std::uint64_t payloadLen = 0;
};
static_assert(sizeof(FrameHeader) == 72);

// Larger frames are refused: the connection is dropped rather than allocating without bound.
constexpr std::uint64_t kMaxPayload = 256ull << 20;
// What the frames still being received on all connections of a process may hold together; a frame that would
// go beyond it is refused like an oversized one.
constexpr std::uint64_t kMaxUnfinishedTotal = 2 * kMaxPayload;
// The largest WM_GETTEXT buffer (in UTF-16 units) a caller may make the window's owner allocate.
constexpr std::uint64_t kMaxGetTextUnits = 64ull << 20;

// The socket and the description file of a window inside the runtime folder.
std::string SocketPath(const std::string& runtimeDir, std::uint64_t hwnd);
std::string InfoPath(const std::string& runtimeDir, std::uint64_t hwnd);

}  // namespace win::wire
