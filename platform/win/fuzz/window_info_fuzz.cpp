// libFuzzer target: the parser of window description files, which other programs of the user can write.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/win/window_registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  win::detail::WindowInfo info;
  if (win::detail::ParseWindowInfo(text, info)) {
    // A parsed description only ever holds bytes of its text.
    if (info.pid <= 0 || info.className.size() > size || info.caption.size() > size) std::abort();
    if (info.captionLong && !info.caption.empty()) std::abort();
  }
  return 0;
}
