// Faults found under stress and with hostile frames: each case here once crashed, leaked, stalled or broke a
// send. The window owners live in another process, where the faults were.
#include <dirent.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/on_exit.h"
#include "platform/win/message_wire.h"
#include "platform/win/messages.h"
#include "platform/win/messages_test_support.h"
#include "platform/win/runtime_dir.h"
#include "platform/win/socket_address.h"
#include "platform/win/socket_diag.h"
#include "platform/win/window_registry.h"
#include "testing/support/sanitizers.h"

using namespace win;
using namespace win::test;
using namespace std::chrono_literals;

namespace {

wire::FrameHeader Header(std::uint32_t kind, HWND hwnd, UINT msg) {
  wire::FrameHeader h;
  h.kind = kind;
  h.seq = 1;
  h.hwnd = hwnd;
  h.msg = msg;
  return h;
}

// The peer must still answer, after the loop has had the chance to handle anything queued.
void ExpectAnswering(const Peer& p, const char* after) {
  EXPECT_EQ(SendMessage(p.hwnd, kPeerDouble, 21, 0), 42) << after;
  EXPECT_EQ(SendMessage(p.hwnd, kPeerDouble, 4, 0), 8) << after;
}

TEST(MessageFaults, HostileFramesAreRefusedBeforeAnyHandler) {
  Peer p;
  StartServer(p, "THostilePeer", "hostile");
  struct Case {
    const char* name;
    wire::FrameHeader h;
    std::vector<std::uint8_t> payload;
  };
  const HWND w = p.hwnd;
  std::vector<Case> cases;
  auto add = [&](const char* name, wire::FrameHeader h, std::size_t payload = 0) {
    cases.push_back({name, h, std::vector<std::uint8_t>(payload, 0x41)});
  };
  wire::FrameHeader h;
  h = Header(wire::kPost, w, WM_COPYDATA), h.lParam = 0x1000, add("posted WM_COPYDATA with an address", h);
  h = Header(wire::kPost, w, WM_SETTEXT), h.lParam = 0x1000, add("posted WM_SETTEXT with an address", h);
  h = Header(wire::kPost, w, WM_GETTEXT), h.wParam = 64, h.lParam = 0x1000, add("posted WM_GETTEXT into an address", h);
  h = Header(wire::kPost, w, kPeerDouble), h.payloadLen = 8, add("posted message with bytes", h, 8);
  h = Header(wire::kPost, w, kPeerDouble), h.flags = wire::kHasData, h.cbData = 4, add("posted copy-data fields", h);
  h = Header(wire::kSend, w, WM_COPYDATA), h.flags = wire::kHasData, h.cbData = 100, h.payloadLen = 10,
  add("WM_COPYDATA with fewer bytes than cbData", h, 10);
  h = Header(wire::kSend, w, WM_COPYDATA), h.cbData = 10, h.payloadLen = 10,
  add("WM_COPYDATA bytes without lpData", h, 10);
  h = Header(wire::kSend, w, WM_COPYDATA), h.flags = 0x80, add("WM_COPYDATA with an unknown flag", h);
  h = Header(wire::kSend, w, WM_COPYDATA), h.lParam = 0x1000, add("WM_COPYDATA with an lParam", h);
  h = Header(wire::kSend, w, WM_SETTEXT), h.payloadLen = 3, add("WM_SETTEXT of half a character", h, 3);
  h = Header(wire::kSend, w, WM_GETTEXT), h.wParam = 64, h.lParam = 0x1000, add("WM_GETTEXT with an address", h);
  h = Header(wire::kSend, w, kPeerDouble), h.payloadLen = 4, add("plain message with bytes", h, 4);
  h = Header(wire::kSend, w, kPeerDouble), h.dwData = 9, add("plain message with dwData", h);
  h = Header(7, w, kPeerDouble), add("unknown kind", h);
  h = Header(wire::kReply, w, kPeerDouble), add("a reply sent to a window", h);
  h = Header(wire::kSend, w + 1, kPeerDouble), add("sent to another window", h);
  h = Header(wire::kPost, w + 1, kPeerDouble), add("posted to another window", h);
  h = Header(wire::kSend, w, kPeerDouble), h.reserved = 1, add("reserved field set", h);
  h = Header(wire::kSend, w, WM_COPYDATA), h.flags = wire::kHasData, h.cbData = wire::kMaxPayload + 1,
  h.payloadLen = wire::kMaxPayload + 1, add("more than the largest payload", h);
  h = Header(wire::kSend, w, kPeerDouble), h.magic = 0x12345678, add("wrong magic", h);

  for (const Case& c : cases) {
    rtl::TFileHandle raw = RawConnect(w);
    ASSERT_TRUE(raw) << c.name;
    RawWrite(raw.Get(), c.h, c.payload);  // the owner may refuse before the payload is through
    EXPECT_TRUE(ClosedWithin(raw.Get(), 3s)) << c.name << ": the connection was not refused";
    ExpectAnswering(p, c.name);
    ASSERT_TRUE(p.Running()) << c.name << " ended the window's owner";
  }
  // The same path with a well-formed frame is answered: the refusals above are the checks, not the path.
  rtl::TFileHandle raw = RawConnect(w);
  wire::FrameHeader good = Header(wire::kSend, w, kPeerDouble);
  good.wParam = 21;
  ASSERT_TRUE(RawWrite(raw.Get(), good));
  wire::FrameHeader reply;
  ASSERT_EQ(rtl::ReadFull(raw.Get(), &reply, sizeof reply), static_cast<ssize_t>(sizeof reply));
  EXPECT_EQ(reply.kind, wire::kReply);
  EXPECT_EQ(reply.lParam, 42);
  EXPECT_TRUE(PostMessage(w, kPeerQuit, 7, 0));
  EXPECT_EQ(p.WaitFor(10s), 7);
}

// A listening socket in a window's place answers each send with one malformed reply: the send must fail, never
// hand the caller a result the window did not give to that very message.
TEST(MessageFaults, MalformedRepliesEndTheSend) {
  struct Case {
    const char* name;
    void (*spoil)(wire::FrameHeader&);
    std::size_t payload;
  };
  const Case cases[] = {
      {"bytes on a plain answer", [](wire::FrameHeader& r) { r.payloadLen = 4; }, 4},
      {"answer to another message", [](wire::FrameHeader& r) { r.msg += 1; }, 0},
      {"answer from another window", [](wire::FrameHeader& r) { r.hwnd += 1; }, 0},
      {"answer with copy-data fields", [](wire::FrameHeader& r) { r.cbData = 4; }, 0},
      {"answer with flags", [](wire::FrameHeader& r) { r.flags = 1; }, 0},
      {"answer to a send never made", [](wire::FrameHeader& r) { r.seq += 1000; }, 0},
      {"not an answer", [](wire::FrameHeader& r) { r.kind = wire::kSend; }, 0},
  };
  const std::string dir = RuntimeDir();
  HWND fake = 0x7654300;
  for (const Case& c : cases) {
    ++fake;
    const std::string path = wire::SocketPath(dir, fake);
    const TSocketAddress address(path);
    ASSERT_TRUE(address.Valid());
    rtl::TFileHandle listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(bind(listener.Get(), address.Get(), address.Size()), 0);
    ASSERT_EQ(listen(listener.Get(), 4), 0);
    std::thread server([&] {
      rtl::TFileHandle conn(accept(listener.Get(), nullptr, nullptr));
      wire::FrameHeader req;
      if (rtl::ReadFull(conn.Get(), &req, sizeof req) != static_cast<ssize_t>(sizeof req)) return;
      wire::FrameHeader r = Header(wire::kReply, static_cast<HWND>(req.hwnd), req.msg);
      r.seq = req.seq;
      r.lParam = 42;
      c.spoil(r);
      RawWrite(conn.Get(), r, std::vector<std::uint8_t>(c.payload, 0));
      ClosedWithin(conn.Get(), 1s);
    });
    LRESULT result = 7;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(SendMessageTimeout(fake, kPeerDouble, 21, 0, 3000, &result)) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s) << c.name << ": the send waited for its time-out";
    EXPECT_EQ(result, 0) << c.name;
    server.join();
    unlink(path.c_str());
  }
}

int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n;
}

TEST(MessageFaults, SendingToManyWindowsKeepsFewConnections) {
  Peer p;
  StartServer(p, "TManyPeer", "many");
  ASSERT_EQ(SendMessage(p.hwnd, kPeerDouble, 1, 0), 2);
  const int before = OpenDescriptors();
  // A helper restarted again and again: each start a new window, used, then gone.
  for (int i = 0; i < 200; ++i) {
    const HWND child = static_cast<HWND>(SendMessage(p.hwnd, kPeerNewWindow, 0, 0));
    ASSERT_NE(child, 0u);
    ASSERT_EQ(SendMessage(child, kPeerDouble, static_cast<WPARAM>(i), 0), 2 * i);
    ASSERT_EQ(SendMessage(p.hwnd, kPeerDestroy, child, 0), 1);
  }
  EXPECT_LE(OpenDescriptors() - before, 16) << "connections to vanished windows are kept";
  // Windows that all stay: connections beyond a few are let go, and made again when needed.
  std::vector<HWND> live;
  for (int i = 0; i < 100; ++i) {
    const HWND child = static_cast<HWND>(SendMessage(p.hwnd, kPeerNewWindow, 0, 0));
    ASSERT_NE(child, 0u);
    ASSERT_EQ(SendMessage(child, kPeerDouble, static_cast<WPARAM>(i), 0), 2 * i);
    live.push_back(child);
  }
  EXPECT_LE(OpenDescriptors() - before, 16) << "connections to live windows grow without bound";
  for (HWND h : live) EXPECT_EQ(SendMessage(h, kPeerDouble, 5, 0), 10);
  EXPECT_LE(OpenDescriptors() - before, 16);
}

TEST(MessageFaults, NestedSendThatTimesOutLeavesTheOuterSendItsAnswer) {
  Peer p;
  StartServer(p, "TTimeoutNestPeer", "nest");
  bool nestedAnswered = true;
  ASSERT_TRUE(RegisterClass({"TTimeoutNestHost", [&](HWND hwnd, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
                               if (msg != WM_COPYDATA) return DefWindowProc(hwnd, msg, w, l);
                               // The peer, itself waiting on this handler, is slower than our patience.
                               LRESULT r = 0;
                               nestedAnswered = SendMessageTimeout(p.hwnd, kPeerSleep, 400, 0, 100, &r);
                               return 5;
                             }}));
  const HWND host = CreateWindow("TTimeoutNestHost", "nest host");
  ASSERT_NE(host, 0u);
  EXPECT_EQ(SendCopyData(p.hwnd, 2, nullptr, 0, host), 5 + 100);
  EXPECT_FALSE(nestedAnswered);
  // The late answer to the abandoned send is not taken for another one.
  EXPECT_EQ(SendMessage(p.hwnd, kPeerDouble, 21, 0), 42);
  DestroyWindow(host);
}

TEST(MessageFaults, OwnerOutOfDescriptorsRefusesNewCallersWithoutSpinning) {
  Peer p;
  StartServer(p, "TFdPeer", "fds");
  ASSERT_GT(SendMessage(p.hwnd, kPeerFillFds, 0, 0), 0);
  // Another thread has no connection yet: it is refused at once rather than left waiting for its time-out.
  bool answered = true;
  auto waited = std::chrono::steady_clock::duration::zero();
  std::thread([&] {
    const auto t0 = std::chrono::steady_clock::now();
    LRESULT r = 0;
    answered = SendMessageTimeout(p.hwnd, kPeerDouble, 21, 0, 3000, &r);
    waited = std::chrono::steady_clock::now() - t0;
  }).join();
  EXPECT_FALSE(answered);
  EXPECT_LT(waited, 2s);
  // With nobody calling, the owner rests.
  const long ticks = CpuTicks(p.pid);
  std::this_thread::sleep_for(500ms);
  EXPECT_LT(CpuTicks(p.pid) - ticks, 10) << "the owner spins";
  // The connection it already had is still answered, and new callers are once descriptors are free again.
  EXPECT_EQ(SendMessage(p.hwnd, kPeerDouble, 21, 0), 42);
  EXPECT_EQ(SendMessage(p.hwnd, kPeerFreeFds, 0, 0), 1);
  LRESULT later = 0;
  std::thread([&] { later = SendMessage(p.hwnd, kPeerDouble, 4, 0); }).join();
  EXPECT_EQ(later, 8);
}

TEST(MessageFaults, CallerThatNeverReadsDoesNotHoldUpTheLoop) {
  Peer p;
  StartServer(p, "TStallPeer", "stall");
  ASSERT_TRUE(SetWindowText(p.hwnd, std::string(60000, 'Q')));
  rtl::TFileHandle raw = RawConnect(p.hwnd);
  ASSERT_TRUE(raw);
  // Requests whose answers fill the socket many times over; none is ever read.
  for (int i = 0; i < 40; ++i) {
    wire::FrameHeader h = Header(wire::kSend, p.hwnd, WM_GETTEXT);
    h.seq = static_cast<std::uint64_t>(i + 1);
    h.wParam = 60001;
    ASSERT_TRUE(RawWrite(raw.Get(), h));
  }
  ExpectAnswering(p, "a caller that does not read");
  EXPECT_TRUE(PostMessage(p.hwnd, kPeerQuit, 7, 0));
  EXPECT_EQ(p.WaitFor(10s), 7) << "the posted quit was never handled";
}

// The buffer size a caller names is no reason to allocate: the answer takes what the caption needs.
TEST(MessageFaults, HugeGetTextBufferCostsTheOwnerOnlyItsCaption) {
  Peer p;
  StartServer(p, "TGetTextPeer", "a short caption");
  ASSERT_EQ(SendMessage(p.hwnd, kPeerDouble, 1, 0), 2);
  const long before = PeakResidentKiB(p.pid);
  ASSERT_GT(before, 0);
  rtl::TFileHandle raw = RawConnect(p.hwnd);
  ASSERT_TRUE(raw);
  wire::FrameHeader h = Header(wire::kSend, p.hwnd, WM_GETTEXT);
  h.wParam = 1ull << 40;
  ASSERT_TRUE(RawWrite(raw.Get(), h));
  std::vector<std::uint8_t> reply;
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (reply.size() < sizeof(wire::FrameHeader) + 30 && std::chrono::steady_clock::now() < until) {
    pollfd pfd{raw.Get(), POLLIN, 0};
    if (poll(&pfd, 1, 100) <= 0) continue;
    std::uint8_t buf[256];
    const ssize_t n = recv(raw.Get(), buf, sizeof buf, 0);
    if (n <= 0) break;
    reply.insert(reply.end(), buf, buf + n);
  }
  ASSERT_GE(reply.size(), sizeof(wire::FrameHeader));
  wire::FrameHeader r;
  std::memcpy(&r, reply.data(), sizeof r);
  EXPECT_EQ(r.lParam, 15);
  EXPECT_EQ(r.payloadLen, 30u);
  const long after = PeakResidentKiB(p.pid);
  EXPECT_LT(after - before, 8 * 1024) << "peak resident KiB before " << before << ", after " << after;
  EXPECT_EQ(GetWindowText(p.hwnd), "a short caption");
}

TEST(MessageFaults, LargeFrameLeavesNoLargeBufferBehind) {
#if defined(LUMORA_ADDRESS_SANITIZER)
  GTEST_SKIP() << "the address sanitizer keeps freed memory in quarantine";
#endif
  Peer p;
  StartServer(p, "TBigPeer", "big");
  ASSERT_EQ(SendMessage(p.hwnd, kPeerDouble, 1, 0), 2);
  const long before = ResidentKiB(p.pid);
  std::vector<std::uint8_t> big(64u << 20, 0x5A);
  EXPECT_EQ(SendCopyData(p.hwnd, 4, big.data(), static_cast<DWORD>(big.size())), static_cast<LRESULT>(big.size()));
  // The answer goes out before the frame is let go: one more round trip, and it has been.
  ASSERT_EQ(SendMessage(p.hwnd, kPeerDouble, 1, 0), 2);
  const long after = ResidentKiB(p.pid);
  ASSERT_GT(before, 0);
  EXPECT_LT(after - before, 16 * 1024) << "resident KiB before " << before << ", after " << after;
}

TEST(MessageFaults, UnfinishedFramesAreBoundedTogether) {
  Peer p;
  StartServer(p, "TBudgetPeer", "budget");
  // Each of these frames alone is allowed; two at once fit in what a process holds for unfinished frames,
  // three do not.
  const std::uint64_t size = wire::kMaxUnfinishedTotal * 2 / 5;
  ASSERT_LE(size, wire::kMaxPayload);
  auto begin = [&] {
    rtl::TFileHandle fd = RawConnect(p.hwnd);
    wire::FrameHeader h = Header(wire::kSend, p.hwnd, WM_COPYDATA);
    h.flags = wire::kHasData;
    h.cbData = static_cast<std::uint32_t>(size);
    h.payloadLen = size;
    RawWrite(fd.Get(), h, std::vector<std::uint8_t>(4096, 1));
    return fd;
  };
  rtl::TFileHandle a = begin();
  rtl::TFileHandle b = begin();
  ExpectAnswering(p, "two large frames begun");
  rtl::TFileHandle c = begin();
  EXPECT_TRUE(ClosedWithin(c.Get(), 3s)) << "a third unfinished frame was taken";
  EXPECT_FALSE(ClosedWithin(a.Get(), 200ms));
  EXPECT_FALSE(ClosedWithin(b.Get(), 200ms));
  // A caller that goes away gives its share back.
  a.Reset();
  ExpectAnswering(p, "one large frame abandoned");
  rtl::TFileHandle d = begin();
  EXPECT_FALSE(ClosedWithin(d.Get(), 300ms));
  ExpectAnswering(p, "the end");
}

namespace stopped {

// Runs what on a thread of its own and gives how long it took, or nothing when it had not returned within
// `limit`: then unstall() is called (so that it returns at all) before the thread is joined.
template <class F>
std::optional<std::chrono::milliseconds> Timed(F what, std::chrono::milliseconds limit,
                                               const std::function<void()>& unstall) {
  std::atomic<bool> done{false};
  std::chrono::milliseconds took{0};
  std::thread t([&] {
    const auto t0 = std::chrono::steady_clock::now();
    what();
    took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    done = true;
  });
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
  const bool inTime = done;
  if (!inTime) unstall();
  t.join();
  if (!inTime) return std::nullopt;
  return took;
}

}  // namespace stopped

// A window whose owner is stopped (SIGSTOP): looking it up leaves nothing queued at it, and with its queue of
// callers full a send still gives up at its limit, or at its cancel. Before, each look-up left a connection
// queued until the owner ran again, and a send to a full queue blocked in connect() past any limit.
TEST(MessageFaults, AStoppedWindowCostsASendOnlyItsLimit) {
  using namespace stopped;
  Peer p;
  StartServer(p, "TStoppedPeer", "stopped");
  ASSERT_EQ(SendMessage(p.hwnd, kPeerDouble, 1, 0), 2);
  ASSERT_EQ(kill(p.pid, SIGSTOP), 0);
  rtl::TOnExit resume([&] { kill(p.pid, SIGCONT); });
  // More look-ups than the queue holds: each still finds the window, and the queue stays empty.
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(FindWindow("TStoppedPeer", "stopped"), p.hwnd) << i;
    ASSERT_TRUE(IsWindow(p.hwnd)) << i;
  }
  {
    rtl::TFileHandle probe = RawConnectNow(p.hwnd);
    EXPECT_TRUE(probe) << "the look-ups filled the window's queue of callers";
  }
  // Its queue filled by callers of our own.
  std::vector<rtl::TFileHandle> queued;
  for (int i = 0; i < 1000; ++i) {
    rtl::TFileHandle fd = RawConnectNow(p.hwnd);
    if (!fd) break;
    queued.push_back(std::move(fd));
  }
  ASSERT_LT(queued.size(), 1000u);
  const auto unstall = [&] {
    queued.clear();
    kill(p.pid, SIGCONT);
  };
  bool answered = true;
  std::optional<std::chrono::milliseconds> took = Timed(
      [&] {
        LRESULT r = 0;
        answered = SendMessageTimeout(p.hwnd, kPeerDouble, 21, 0, 300, &r);
      },
      3s, unstall);
  ASSERT_TRUE(took) << "a send limited to 300 ms was still waiting after 3 s";
  EXPECT_FALSE(answered);
  EXPECT_GE(took->count(), 250);
  EXPECT_LT(took->count(), 1000);
  std::atomic<bool> cancel{false};
  std::thread canceller([&] {
    std::this_thread::sleep_for(100ms);
    cancel = true;
  });
  took = Timed(
      [&] {
        LRESULT r = 0;
        answered = SendMessageCancellable(p.hwnd, kPeerDouble, 21, 0, 60000, cancel, &r);
      },
      3s, unstall);
  canceller.join();
  ASSERT_TRUE(took) << "a cancelled send was still waiting after 3 s";
  EXPECT_FALSE(answered);
  EXPECT_LT(took->count(), 1000);
  // Running again, the window answers as before.
  unstall();
  EXPECT_EQ(SendMessage(p.hwnd, kPeerDouble, 21, 0), 42);
}

// A FIFO in a description's place would hold every look-up in open() until someone wrote into it: it is passed
// over, and the real window is still found.
TEST(MessageFaults, AFifoInADescriptionsPlaceHoldsNoLookUp) {
  using namespace stopped;
  Peer p;
  StartServer(p, "TFifoPeer", "fifo");
  const std::string fifo = RuntimeDir() + "/w" + std::to_string(0x7ABC123) + ".info";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << fifo;
  rtl::TOnExit remove([&] { unlink(fifo.c_str()); });
  HWND found = 0;
  bool alive = true;
  const auto took = Timed(
      [&] {
        found = FindWindow("TFifoPeer", "fifo");
        alive = IsWindow(0x7ABC123);
      },
      3s,
      [&] {
        // A writer (then a second one for the second open) lets the reads go on.
        for (int i = 0; i < 2; ++i) {
          const int w = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
          if (w >= 0) close(w);
          std::this_thread::sleep_for(50ms);
        }
      });
  ASSERT_TRUE(took) << "a look-up waited on the FIFO";
  EXPECT_EQ(found, p.hwnd);
  EXPECT_FALSE(alive);
  EXPECT_LT(took->count(), 1000);
}

// Any user can bind a socket whose name holds a line end and, after it, a made-up line of the kernel's table of
// sockets that shows a window's socket as listening. A window whose owner lives but whose socket does not
// listen, or was closed (the table then shows the made-up line alone), is not taken for a live one by it:
// neither when its description names its socket, nor when it names none (as an older owner's does).
TEST(MessageFaults, AForgedSocketTableLineMakesNoWindowListen) {
  Peer p;
  StartServer(p, "TForgedPeer", "forged");
  // The made-up window's owner: the peer, which lives.
  std::string peerText;
  ASSERT_TRUE(rtl::ReadWholeFile(wire::InfoPath(RuntimeDir(), p.hwnd), peerText));
  detail::WindowInfo peer;
  ASSERT_TRUE(detail::ParseWindowInfo(peerText, peer));
  const HWND fake = 0x7ABC125;
  const std::string socketPath = wire::SocketPath(RuntimeDir(), fake);
  // A name in the abstract namespace (from its leading zero byte on), which may hold any byte.
  auto bindAbstract = [](const rtl::TFileHandle& fd, const std::string& name) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (name.size() + 1 > sizeof addr.sun_path) return false;
    addr.sun_path[0] = '\0';
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return bind(fd.Get(), reinterpret_cast<sockaddr*>(&addr), size) == 0;
  };
  // The line the table shows for a socket is in the forger's hands up to its path, which is its own name: a
  // forged line gives the socket's file name alone, as a forger must whose whole line fits the 107 bytes of a
  // name, and the table is never read for paths.
  const std::string socketName = socketPath.substr(socketPath.rfind('/') + 1);
  // Only the kernel's socket diagnostics can say that a closed socket does not listen; without them the table
  // is all there is.
  const bool kernelAnswers = detail::TSocketDiag().Ask(peer.socketInode) == detail::TDiagAnswer::daListens;
  for (const bool closed : {false, true}) {
    if (closed && !kernelAnswers) continue;
    for (const bool namesItsSocket : {true, false}) {
      for (const bool byFind : {true, false}) {
        SCOPED_TRACE(std::string(closed ? "its socket closed, " : "its socket bound, ") +
                     (namesItsSocket ? "naming its socket" : "naming no socket") +
                     (byFind ? ", found by class" : ", asked by handle"));
        // The window's socket: bound, not listening.
        rtl::TFileHandle bound(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        unlink(socketPath.c_str());
        const TSocketAddress address(socketPath);
        ASSERT_TRUE(address.Valid());
        ASSERT_EQ(bind(bound.Get(), address.Get(), address.Size()), 0);
        struct stat socketInfo {};
        ASSERT_EQ(fstat(bound.Get(), &socketInfo), 0);
        if (closed) bound.Reset();  // its file stays in the folder, as a crashed owner's does
        std::string description = "LMWINFO1 " + std::to_string(peer.pid) + " " + peer.start + " 1 11 4";
        if (namesItsSocket) description += " " + std::to_string(socketInfo.st_ino);
        ASSERT_TRUE(rtl::ReplaceFileAtomically(wire::InfoPath(RuntimeDir(), fake), description + "\nTForgedFakefake"));
        // The forger's socket: its name ends the table's line and writes one of its own, with the flag of a
        // listening socket, the window's socket's inode and its name.
        const std::string forgedLine = "x 2 0 00010000 0001 01 " + std::to_string(socketInfo.st_ino) + " " + socketName;
        rtl::TFileHandle forger(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ASSERT_TRUE(bindAbstract(forger, "f" + std::to_string(getpid()) + "\n" + forgedLine));
        std::string table;
        ASSERT_TRUE(rtl::ReadWholeFile("/proc/net/unix", table));
        ASSERT_NE(table.find("\n" + forgedLine + "\n"), std::string::npos) << "the table shows no forged line";

        if (byFind) {
          EXPECT_EQ(FindWindow("TForgedFake", nullptr), 0u);
        } else {
          EXPECT_FALSE(IsWindow(fake));
        }
      }
    }
  }
  // A live window is still found when a forged line says that its socket does not listen.
  ASSERT_NE(peer.socketInode, 0u);
  rtl::TFileHandle forger(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const std::string peerSocket = wire::SocketPath(RuntimeDir(), p.hwnd);
  ASSERT_TRUE(bindAbstract(forger, "f" + std::to_string(getpid()) + "\nx 2 0 00000000 0001 01 " +
                                       std::to_string(peer.socketInode) + " " +
                                       peerSocket.substr(peerSocket.rfind('/') + 1)));
  EXPECT_EQ(FindWindow("TForgedPeer", "forged"), p.hwnd);
  EXPECT_TRUE(IsWindow(p.hwnd));
  unlink(wire::InfoPath(RuntimeDir(), fake).c_str());
  unlink(socketPath.c_str());
}

}  // namespace
