#include "platform/win/socket_diag.h"

#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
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

TDiagAnswer DiagReply(const std::uint8_t* data, std::size_t size, std::uint32_t seq, std::uint64_t inode,
                      bool* noSuchSocket) {
  *noSuchSocket = false;
  // The bytes are copied out: a datagram's records need not lie where their structures could be read in place.
  for (std::size_t at = 0; size - at >= sizeof(nlmsghdr);) {
    nlmsghdr head;
    std::memcpy(&head, data + at, sizeof head);
    if (head.nlmsg_len < sizeof head || head.nlmsg_len > size - at) return TDiagAnswer::daUnasked;
    if (head.nlmsg_seq == seq) {
      if (head.nlmsg_type == NLMSG_ERROR) {
        if (head.nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return TDiagAnswer::daUnasked;
        nlmsgerr error;
        std::memcpy(&error, data + at + NLMSG_HDRLEN, sizeof error);
        if (error.error != -ENOENT) return TDiagAnswer::daUnasked;
        *noSuchSocket = true;
        return TDiagAnswer::daDoesNotListen;
      }
      if (head.nlmsg_type != SOCK_DIAG_BY_FAMILY || head.nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg)))
        return TDiagAnswer::daUnasked;
      unix_diag_msg record;
      std::memcpy(&record, data + at + NLMSG_HDRLEN, sizeof record);
      if (record.udiag_family != AF_UNIX || record.udiag_ino != inode) return TDiagAnswer::daUnasked;
      return record.udiag_type == SOCK_STREAM && record.udiag_state == kListening ? TDiagAnswer::daListens
                                                                                  : TDiagAnswer::daDoesNotListen;
    }
    const std::size_t next = NLMSG_ALIGN(head.nlmsg_len);
    if (next >= size - at) break;
    at += next;
  }
  return TDiagAnswer::daUnasked;
}

TDiagAnswer TSocketDiag::Ask(std::uint64_t inode) {
  // The interface names a socket by 32 bits, as the kernel numbers them; any other number is asked another way.
  if (inode == 0 || inode > UINT32_MAX) return TDiagAnswer::daUnasked;
  bool noSuchSocket = false;
  const TDiagAnswer answer = Question(inode, &noSuchSocket);
  if (noSuchSocket && !KernelFindsSockets()) return TDiagAnswer::daUnasked;
  return answer;
}

bool TSocketDiag::KernelFindsSockets() {
  // Once it has found one, it finds them for as long as the process runs: its unix_diag part, once loaded,
  // stays.
  static std::atomic<bool> finds{false};
  if (finds.load(std::memory_order_relaxed)) return true;
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
  const rtl::TFileHandle one(pair[0]), other(pair[1]);
  struct stat st {};
  if (::fstat(one.Get(), &st) != 0) return false;
  bool noSuchSocket = false;
  if (Question(st.st_ino, &noSuchSocket) != TDiagAnswer::daDoesNotListen || noSuchSocket) return false;
  finds.store(true, std::memory_order_relaxed);
  return true;
}

TDiagAnswer TSocketDiag::Question(std::uint64_t inode, bool* noSuchSocket) {
  *noSuchSocket = false;
  if (inode == 0 || inode > UINT32_MAX) return TDiagAnswer::daUnasked;
  if (!fd_) {
    fd_.Reset(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!fd_) return TDiagAnswer::daUnasked;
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
  if (n != static_cast<ssize_t>(sizeof question)) return TDiagAnswer::daUnasked;
  // The kernel answers within the send: what is not there now is no answer, and nothing here ever waits.
  alignas(nlmsghdr) std::uint8_t answer[1024];
  for (;;) {
    sockaddr_nl from{};
    socklen_t fromSize = sizeof from;
    n = ::recvfrom(fd_.Get(), answer, sizeof answer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (n < 0 && errno == EINTR) continue;
    if (n < static_cast<ssize_t>(sizeof(nlmsghdr))) return TDiagAnswer::daUnasked;
    // Only the kernel speaks for a socket; an answer to an earlier question left unread is passed over.
    nlmsghdr head;
    std::memcpy(&head, answer, sizeof head);
    if (from.nl_pid != 0 || head.nlmsg_seq != seq_) continue;
    return DiagReply(answer, static_cast<std::size_t>(n), seq_, inode, noSuchSocket);
  }
}

}  // namespace win::detail
