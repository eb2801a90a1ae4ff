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

// What the kernel said of one socket.
enum class TDiagAnswer {
  daListens,        // its record shows a listening stream socket
  daDoesNotListen,  // its record shows it otherwise, or the kernel knows no socket of that inode
  daUnasked         // no answer: the kernel could not be asked, or said nothing that concerns that socket
};

class TSocketDiag {
 public:
  // What the kernel says of the socket of that inode. Its "no" is an answer as final as its "yes": only where it
  // gives neither (no descriptor left, no such interface where this runs) may the caller ask another way, since
  // any other way (the kernel's table of sockets) can be forged by other users.
  TDiagAnswer Ask(std::uint64_t inode);
  bool Listens(std::uint64_t inode) { return Ask(inode) == TDiagAnswer::daListens; }

 private:
  // One question and its answer, as the kernel read it (see DiagReply).
  TDiagAnswer Question(std::uint64_t inode, bool* noSuchSocket);
  // Whether this kernel finds Unix sockets by inode at all: its answer for an unknown socket and for a missing
  // unix_diag part is the same error, so it is asked once about a socket of this process's own.
  bool KernelFindsSockets();
  rtl::TFileHandle fd_;  // opened on the first question
  std::uint32_t seq_ = 0;
};

// What the datagram says of socket `inode` in answer to question `seq`: the kernel's record of it, or its
// error "no such socket" (daDoesNotListen, *noSuchSocket set: whether that is an answer depends on whether the
// kernel finds Unix sockets at all). Another error, another question's answer or a record cut short is no
// answer.
TDiagAnswer DiagReply(const std::uint8_t* data, std::size_t size, std::uint32_t seq, std::uint64_t inode,
                      bool* noSuchSocket);

}  // namespace win::detail
