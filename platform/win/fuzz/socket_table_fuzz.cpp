// libFuzzer target: the reader of the kernel's table of Unix sockets, whose names any user chooses.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/win/window_registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const win::detail::TSocketTable table(text);
  // Ask for the inode of the first line and for the one of the input's last eight bytes.
  std::uint64_t last = 0;
  if (size >= sizeof last) std::memcpy(&last, data + size - sizeof last, sizeof last);
  (void)table.Listens(last);
  (void)table.Listens(52455);
  return 0;
}
