// libFuzzer target: the frame reader and the checks of requests and replies on arbitrary bytes from a peer.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/win/message_framing.h"
#include "platform/win/messages.h"

namespace {

using namespace win;
using namespace win::detail;

constexpr std::uint64_t kWindow = 0x10001;

// Everything a reader hands out must have passed its check and be whole.
void Drain(const std::uint8_t* data, std::size_t size, const FrameReader::HeaderCheck& check) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
  // The input fits in the socket's buffer (the fuzzer's -max_len stays below it): written at once, then EOF.
  if (size > 0 && send(fds[0], data, size, MSG_NOSIGNAL | MSG_DONTWAIT) != static_cast<ssize_t>(size)) std::abort();
  close(fds[0]);
  {
    FrameReader reader;
    for (;;) {
      const FrameReader::Status status = reader.Read(fds[1], check);
      Frame f;
      int r;
      while ((r = reader.Take(f, check)) == 1) {
        if (!check(f.h) || f.len != f.h.payloadLen) std::abort();
        if (f.len > 0 && f.payload == nullptr) std::abort();
        if (f.len > 0) {
          volatile std::uint8_t sink = f.payload[0] ^ f.payload[f.len - 1];
          (void)sink;
        }
        reader.GiveBack(std::move(f.storage));
        f = Frame{};
      }
      if (r < 0 || status != FrameReader::Status::kOk) break;
    }
  }
  close(fds[1]);
  if (UnfinishedFrameBytes() != 0) std::abort();  // every reader gives its share back
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64 * 1024) return 0;
  Drain(data, size, [](const wire::FrameHeader& h) { return IsValidRequest(h, kWindow); });
  // Replies as a caller that sent WM_GETTEXT with room for 100 units, or a plain message, would take them.
  std::uint32_t msg = WM_GETTEXT;
  if (size > 0 && (data[0] & 1)) msg = WM_USER + 2;
  const ExpectedReply expected{kWindow, msg, 100};
  Drain(data, size, [&](const wire::FrameHeader& h) { return IsValidReply(h, expected); });
  return 0;
}
