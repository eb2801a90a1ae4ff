#pragma once
// The address bind and connect take for a Unix socket at a path of any length. The kernel takes at most 107
// bytes of path, which a long runtime folder ($XDG_RUNTIME_DIR, or $TMPDIR below which the folder is made) can
// leave too little of for a window's socket. A longer path is reached through its folder held open, as
// /proc/self/fd/<n>/<name>: the socket still lies in that folder, under the folder's owner and mode, and the kernel's
// table of sockets shows that shorter name.
#include <sys/socket.h>
#include <sys/un.h>

#include <string>

#include "platform/rtl/file_io.h"

namespace win {

class TSocketAddress {
 public:
  explicit TSocketAddress(const std::string& path);
  TSocketAddress(const TSocketAddress&) = delete;
  TSocketAddress& operator=(const TSocketAddress&) = delete;

  // False (errno set) when a long path's folder cannot be opened (ENAMETOOLONG: not even the name alone fits).
  bool Valid() const { return size_ != 0; }
  const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&address_); }
  socklen_t Size() const { return size_; }

 private:
  sockaddr_un address_{};
  socklen_t size_ = 0;
  rtl::TFileHandle folder_;  // a long path's folder, open for as long as the address is used
};

}  // namespace win
