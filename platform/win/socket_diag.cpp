#include "platform/win/socket_diag.h"

#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace win::detail {

namespace {

// A listening socket's state: TCP_LISTEN, whose number Unix sockets share.
constexpr std::uint8_t kListening = 10;
// The record of a socket whatever its cookie (INET_DIAG_NOCOOKIE in both halves).
constexpr std::uint32_t kAnyCookie = ~0u;

}  // namespace

bool DiagReplySaysListening(const std::uint8_t* data, std::size_t size, std::uint32_t seq, std::uint64_t inode) {
  // The bytes are copied out: a datagram's records need not lie where their structures could be read in place.
  for (std::size_t at = 0; size - at >= sizeof(nlmsghdr);) {
    nlmsghdr head;
    std::memcpy(&head, data + at, sizeof head);
    if (head.nlmsg_len < sizeof head || head.nlmsg_len > size - at) return false;
    if (head.nlmsg_seq == seq) {
      if (head.nlmsg_type != SOCK_DIAG_BY_FAMILY || head.nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg))) return false;
      unix_diag_msg record;
      std::memcpy(&record, data + at + NLMSG_HDRLEN, sizeof record);
      return record.udiag_family == AF_UNIX && record.udiag_type == SOCK_STREAM && record.udiag_state == kListening &&
             record.udiag_ino == inode;
    }
    const std::size_t next = NLMSG_ALIGN(head.nlmsg_len);
    if (next >= size - at) break;
    at += next;
  }
  return false;
}

bool TSocketDiag::Listens(std::uint64_t inode) {
  // The interface names a socket by 32 bits, as the kernel numbers them; any other number is asked another way.
  if (inode == 0 || inode > UINT32_MAX) return false;
  if (!fd_) {
    fd_.Reset(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!fd_) return false;
  }
  struct {
    nlmsghdr head;
    unix_diag_req req;
  } question{};
  question.head.nlmsg_len = sizeof question;
  question.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  question.head.nlmsg_flags = NLM_F_REQUEST;
  question.head.nlmsg_seq = ++seq_;
  question.req.sdiag_family = AF_UNIX;
  question.req.udiag_states = 1u << kListening;
  question.req.udiag_ino = static_cast<std::uint32_t>(inode);
  question.req.udiag_cookie[0] = kAnyCookie;
  question.req.udiag_cookie[1] = kAnyCookie;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  ssize_t n;
  do {
    n = ::sendto(fd_.Get(), &question, sizeof question, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof question)) return false;
  // The kernel answers within the send: what is not there now is no answer, and nothing here ever waits.
  alignas(nlmsghdr) std::uint8_t answer[1024];
  for (;;) {
    sockaddr_nl from{};
    socklen_t fromSize = sizeof from;
    n = ::recvfrom(fd_.Get(), answer, sizeof answer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (n < 0 && errno == EINTR) continue;
    if (n < static_cast<ssize_t>(sizeof(nlmsghdr))) return false;
    // Only the kernel speaks for a socket; an answer to an earlier question left unread is passed over.
    nlmsghdr head;
    std::memcpy(&head, answer, sizeof head);
    if (from.nl_pid != 0 || head.nlmsg_seq != seq_) continue;
    return DiagReplySaysListening(answer, static_cast<std::size_t>(n), seq_, inode);
  }
}

}  // namespace win::detail
