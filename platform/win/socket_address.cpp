/*
 * Fills the Unix socket address that bind and connect take for a path. A path too long for
 * sun_path goes through NameThroughFolder, and any failure leaves Size zero.
 */
#include "platform/win/socket_address.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace win {

TSocketAddress::TSocketAddress(const std::string& path) {
  address_.sun_family = AF_UNIX;
  std::string name = path;
  if (name.size() >= sizeof address_.sun_path) {
    if (!rtl::NameThroughFolder(path, &folder_, &name)) return;
    if (name.size() >= sizeof address_.sun_path) {
      folder_.Reset();
      errno = ENAMETOOLONG;
      return;
    }
  }
  std::memcpy(address_.sun_path, name.c_str(), name.size() + 1);
  // The size counts the terminating NUL copied above.
  size_ = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + 1);
}

}  // namespace win
