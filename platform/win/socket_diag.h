#pragma once
// Whether one Unix socket listens, asked of the kernel by the socket's inode over its socket-diagnostics
// netlink interface (sock_diag, unix_diag). The answer concerns that one socket alone: no name is read, so
// none can forge it, and its cost does not grow with the sockets of the whole machine, as a read of the
// kernel's table (/proc/net/unix) does: a storm of callers that each look a window up would otherwise read a
// table that their own connections make longer.
#include <cstddef>
#include <cstdint>

#include "platform/rtl/file_io.h"

namespace win::detail {

class TSocketDiag {
 public:
  // True when the kernel shows the socket of that inode as a listening stream socket. False when it shows it
  // otherwise, shows none, or could not be asked (no descriptor left, no such interface where this runs): only
  // a yes is an answer, and the caller asks another way for anything else.
  bool Listens(std::uint64_t inode);

 private:
  rtl::TFileHandle fd_;  // opened on the first question
  std::uint32_t seq_ = 0;
};

// True when the datagram holds the kernel's record of question `seq`, of socket `inode`, and that record
// shows a listening stream socket; an error answer, another question's answer or a record cut short is no yes.
bool DiagReplySaysListening(const std::uint8_t* data, std::size_t size, std::uint32_t seq, std::uint64_t inode);

}  // namespace win::detail
