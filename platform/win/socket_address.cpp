#include "platform/win/socket_address.h"

#include <fcntl.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace win {

TSocketAddress::TSocketAddress(const std::string& path) {
  address_.sun_family = AF_UNIX;
  std::string name = path;
  if (name.size() >= sizeof address_.sun_path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
      errno = ENAMETOOLONG;
      return;
    }
    // Opened as the kernel would resolve the whole path, so that the address means the same at any length.
    folder_ = rtl::OpenFile(slash == 0 ? "/" : path.substr(0, slash), O_PATH | O_DIRECTORY);
    if (!folder_) return;
    name = "/proc/self/fd/" + std::to_string(folder_.Get()) + path.substr(slash);
    if (name.size() >= sizeof address_.sun_path) {
      folder_.Reset();
      errno = ENAMETOOLONG;
      return;
    }
  }
  std::memcpy(address_.sun_path, name.c_str(), name.size() + 1);
  size_ = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + 1);
}

}  // namespace win
