// Whether one Unix socket listens, as the kernel's socket diagnostics tell it: the reader of its answers on
// answers written here, and the question itself on sockets of this test, a forged table line among them.
#include "platform/win/socket_diag.h"

#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/rtl/file_io.h"

namespace win::detail {
namespace {

// Socket states in the kernel's numbering (include/net/tcp_states.h).
constexpr std::uint8_t kEstablished = 1;
constexpr std::uint8_t kClosed = 7;
constexpr std::uint8_t kListen = 10;

void Append(std::vector<std::uint8_t>& out, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out.insert(out.end(), bytes, bytes + size);
}

// One message as the kernel frames it: its header, then its body padded to four bytes.
std::vector<std::uint8_t> Message(std::uint16_t type, std::uint32_t seq, const void* body, std::size_t size) {
  nlmsghdr head{};
  head.nlmsg_len = static_cast<std::uint32_t>(NLMSG_LENGTH(size));
  head.nlmsg_type = type;
  head.nlmsg_seq = seq;
  std::vector<std::uint8_t> out;
  Append(out, &head, sizeof head);
  Append(out, body, size);
  out.resize(NLMSG_ALIGN(out.size()));
  return out;
}

std::vector<std::uint8_t> Record(std::uint32_t seq, std::uint32_t inode, std::uint8_t state,
                                 std::uint8_t type = SOCK_STREAM, std::uint8_t family = AF_UNIX) {
  unix_diag_msg record{};
  record.udiag_family = family;
  record.udiag_type = type;
  record.udiag_state = state;
  record.udiag_ino = inode;
  return Message(SOCK_DIAG_BY_FAMILY, seq, &record, sizeof record);
}

// A header whose length does not even cover itself: nothing after it can be found.
std::vector<std::uint8_t> ShortLength() {
  std::vector<std::uint8_t> out = Message(SOCK_DIAG_BY_FAMILY, 6, nullptr, 0);
  const std::uint32_t length = 8;
  std::memcpy(out.data(), &length, sizeof length);
  return out;
}

std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(SocketDiag, OnlyTheRecordOfTheSocketAskedOrItsAbsenceAnswers) {
  nlmsgerr noSuch{};
  noSuch.error = -ENOENT;
  nlmsgerr refused{};
  refused.error = -EPERM;
  const std::vector<std::uint8_t> listening = Record(7, 52455, kListen);
  constexpr TDiagAnswer yes = TDiagAnswer::daListens, no = TDiagAnswer::daDoesNotListen, none = TDiagAnswer::daUnasked;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> answer;
    TDiagAnswer expected;
    bool noSuchSocket;
  };
  const Case cases[] = {
      {"a listening stream socket", listening, yes, false},
      {"a connected one", Record(7, 52455, kEstablished), no, false},
      {"an unconnected one", Record(7, 52455, kClosed), no, false},
      {"a datagram socket", Record(7, 52455, kListen, SOCK_DGRAM), no, false},
      {"no such socket", Message(NLMSG_ERROR, 7, &noSuch, sizeof noSuch), no, true},
      {"another error", Message(NLMSG_ERROR, 7, &refused, sizeof refused), none, false},
      {"an error cut short", Message(NLMSG_ERROR, 7, &noSuch, 2), none, false},
      {"a socket of another family", Record(7, 52455, kListen, SOCK_STREAM, AF_INET), none, false},
      {"another socket", Record(7, 52456, kListen), none, false},
      {"the answer to another question", Record(6, 52455, kListen), none, false},
      {"a record cut short", std::vector<std::uint8_t>(listening.begin(), listening.end() - 4), none, false},
      {"a header alone", std::vector<std::uint8_t>(listening.begin(), listening.begin() + sizeof(nlmsghdr)), none,
       false},
      {"a record without its body", Message(SOCK_DIAG_BY_FAMILY, 7, nullptr, 0), none, false},
      {"a length shorter than its header", ShortLength() + listening, none, false},
      {"nothing", {}, none, false},
      {"after the answer to an earlier question", Record(6, 52456, kClosed) + listening, yes, false},
  };
  for (const Case& c : cases) {
    bool noSuchSocket = true;
    EXPECT_EQ(DiagReply(c.answer.data(), c.answer.size(), 7, 52455, &noSuchSocket), c.expected) << c.name;
    EXPECT_EQ(noSuchSocket, c.noSuchSocket) << c.name;
  }
}

std::uint64_t InodeOf(const rtl::TFileHandle& fd) {
  struct stat st {};
  return fstat(fd.Get(), &st) == 0 ? st.st_ino : 0;
}

rtl::TFileHandle BoundTo(const std::string& name) {
  rtl::TFileHandle fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (!fd || name.size() >= sizeof addr.sun_path) return {};
  std::memcpy(addr.sun_path, name.data(), name.size());
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + (name[0] != 0));
  if (bind(fd.Get(), reinterpret_cast<sockaddr*>(&addr), size) != 0) return {};
  return fd;
}

// Whether this kernel answers socket-diagnostics questions about Unix sockets at all (its unix_diag part may be
// a module that is not there): asked once, by hand, about a socket that listens. A kernel without it answers
// every question with an error; the product then reads the socket table instead, which other tests cover.
bool KernelAnswersAbout(std::uint64_t listeningInode) {
  rtl::TFileHandle fd(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!fd) return false;
  struct {
    nlmsghdr head;
    unix_diag_req req;
  } question{};
  question.head.nlmsg_len = sizeof question;
  question.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  question.head.nlmsg_flags = NLM_F_REQUEST;
  question.head.nlmsg_seq = 1;
  question.req.sdiag_family = AF_UNIX;
  question.req.udiag_states = ~0u;
  question.req.udiag_ino = static_cast<std::uint32_t>(listeningInode);
  question.req.udiag_cookie[0] = question.req.udiag_cookie[1] = ~0u;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(fd.Get(), &question, sizeof question, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) !=
      static_cast<ssize_t>(sizeof question))
    return false;
  alignas(nlmsghdr) std::uint8_t answer[1024];
  const ssize_t n = recv(fd.Get(), answer, sizeof answer, MSG_DONTWAIT);
  nlmsghdr head{};
  if (n < static_cast<ssize_t>(sizeof head)) return false;
  std::memcpy(&head, answer, sizeof head);
  return head.nlmsg_type == SOCK_DIAG_BY_FAMILY;
}

// A name of this process's own in the abstract namespace: no folder's path, however long, has to fit a socket's
// address.
std::string Abstract(const std::string& name) {
  return std::string(1, '\0') + "lumora-diag-" + std::to_string(getpid()) + "-" + name;
}

// The kernel is asked about sockets of this test. A socket whose name ends the kernel's table line and writes
// one of its own, saying that a socket that does not listen does, changes nothing of the answer.
TEST(SocketDiag, TheKernelTellsWhichSocketListens) {
  rtl::TFileHandle listening = BoundTo(Abstract("listening"));
  ASSERT_TRUE(listening);
  ASSERT_EQ(listen(listening.Get(), 4), 0);
  if (!KernelAnswersAbout(InodeOf(listening))) GTEST_SKIP() << "this kernel offers no Unix socket diagnostics";
  rtl::TFileHandle bound = BoundTo(Abstract("bound"));
  ASSERT_TRUE(bound);
  rtl::TFileHandle forger =
      BoundTo(Abstract("f\nx 2 0 00010000 0001 01 " + std::to_string(InodeOf(bound)) + " @bound"));
  ASSERT_TRUE(forger);
  ASSERT_EQ(listen(forger.Get(), 4), 0) << "the forger's own socket listens, and says so of another";
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  const rtl::TFileHandle connected(pair[0]), other(pair[1]);
  ASSERT_NE(InodeOf(listening), 0u);
  std::uint64_t closed = 0;
  {
    rtl::TFileHandle gone = BoundTo(Abstract("gone"));
    ASSERT_TRUE(gone);
    ASSERT_EQ(listen(gone.Get(), 4), 0);
    closed = InodeOf(gone);
  }
  rtl::TFileHandle closedForger = BoundTo(Abstract("c\nx 2 0 00010000 0001 01 " + std::to_string(closed) + " @gone"));
  ASSERT_TRUE(closedForger);
  constexpr TDiagAnswer yes = TDiagAnswer::daListens, no = TDiagAnswer::daDoesNotListen, none = TDiagAnswer::daUnasked;
  struct Case {
    const char* name;
    std::uint64_t inode;
    TDiagAnswer expected;
  };
  const Case cases[] = {
      {"a listening socket", InodeOf(listening), yes},
      {"a bound socket that does not listen, forged as listening", InodeOf(bound), no},
      {"the forger's socket", InodeOf(forger), yes},
      {"a connected socket", InodeOf(connected), no},
      {"a socket closed since, forged as listening", closed, no},
      {"no socket", 0, none},
      {"a number beyond any socket's", InodeOf(listening) | (1ull << 40), none},
  };
  TSocketDiag diag;  // one asker for all the questions, as a look-up asks about each of its windows
  for (const Case& c : cases) {
    EXPECT_EQ(diag.Ask(c.inode), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace win::detail
