// What held under stress must keep holding: nested sends both ways between two processes from many threads
// at once, frames large enough to block writers in the middle, and a peer that dies in the middle of a send.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/win/message_queue.h"
#include "platform/win/message_wire.h"
#include "platform/win/messages.h"
#include "platform/win/messages_storm_test_support.h"
#include "platform/win/messages_test_support.h"
#include "testing/support/sanitizers.h"

using namespace win;
using namespace win::test;
using namespace std::chrono_literals;

namespace {

TEST(MessageStress, NestedStormsFromManyThreadsLoseNothing) {
  Peer p;
  StartServer(p, "TStormPeer", "storm");
  ASSERT_TRUE(RegisterClass({"TStormHost", [](HWND hwnd, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
                               const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(l);
                               if (msg == WM_COPYDATA && cds->dwData == storm::kStormCode)
                                 return storm::StormHandle(hwnd, w, *cds);
                               return DefWindowProc(hwnd, msg, w, l);
                             }}));
  constexpr int kThreads = 8;
  constexpr int kChains = 25;
  std::atomic<int> wrong{0};
  std::atomic<int> chains{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const HWND host = CreateWindow("TStormHost", "storm host");
      if (host == 0) {
        ++wrong;
        return;
      }
      std::uint64_t seed = static_cast<std::uint64_t>(t) * 7919 + 1;
      for (int i = 0; i < kChains; ++i) {
        seed = storm::NextSeed(seed);
        const auto depth = static_cast<std::uint32_t>((seed >> 40) % 15);  // up to 14 links deep
        if (static_cast<std::uint64_t>(storm::StormSend(p.hwnd, host, depth, seed)) !=
            storm::StormExpected(depth, seed))
          ++wrong;
        ++chains;
      }
      DestroyWindow(host);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(chains.load(), kThreads * kChains);
  EXPECT_EQ(SendMessage(p.hwnd, kPeerDouble, 21, 0), 42);
}

TEST(MessageStress, PeerKilledInTheMiddleOfALargeSendAnswersZeroAtOnce) {
  // Filled before the clock starts: on a loaded machine filling 64 MiB can take longer than the killer waits,
  // and the send would then begin only after the kill.
  std::vector<std::uint8_t> big(64u << 20, 0x33);
  Peer p;
  StartServer(p, "TKilledPeer", "killed");
  // Busy in a handler, the peer reads nothing: the large send below is still being written when it dies.
  std::thread sleeper([&] { SendMessage(p.hwnd, kPeerSleep, 3000, 0); });
  std::this_thread::sleep_for(100ms);
  std::atomic<std::int64_t> killedAt{0};
  const pid_t pid = p.pid;
  std::thread killer([&] {
    std::this_thread::sleep_for(300ms);
    killedAt = std::chrono::steady_clock::now().time_since_epoch().count();
    kill(pid, SIGKILL);
  });
  EXPECT_EQ(SendCopyData(p.hwnd, 4, big.data(), static_cast<DWORD>(big.size())), 0);
  const auto returned = std::chrono::steady_clock::now().time_since_epoch().count();
  killer.join();
  sleeper.join();
  EXPECT_LT(std::chrono::steady_clock::duration(returned - killedAt.load()), 1s);
}

wire::FrameHeader Request(HWND hwnd, UINT msg, std::uint64_t seq) {
  wire::FrameHeader h;
  h.kind = wire::kSend;
  h.seq = seq;
  h.hwnd = hwnd;
  h.msg = msg;
  return h;
}

// Many callers at once into a handler that lets messages in while it runs (as a helper's copy does): each
// would start inside the one before, and the owner's stack would end long before the callers. Beyond the
// bound they wait their turn, and every one is answered.
TEST(MessageStress, CallersIntoAPumpingHandlerNestNoDeeperThanTheBound) {
  Peer p;
  StartServer(p, "TPumpPeer", "pump");
  // Room for the bound's levels of this handler, far from one level for each caller (the address sanitizer's
  // frames are several times larger).
#if defined(LUMORA_ADDRESS_SANITIZER)
  constexpr rlim_t kStack = 4 << 20;
#else
  constexpr rlim_t kStack = 1 << 20;
#endif
  ASSERT_TRUE(LimitProcess(p.pid, RLIMIT_STACK, kStack));
  constexpr int kCallers = 600;
  AllowDescriptors(kCallers + 200);
  std::vector<rtl::TFileHandle> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.push_back(RawConnect(p.hwnd));
    ASSERT_TRUE(callers.back()) << "caller " << i;
  }
  // The owner is busy while every request arrives, so that all of them wait for it at once.
  std::thread busy([&] { SendMessage(p.hwnd, kPeerSleep, 300, 0); });
  std::this_thread::sleep_for(50ms);
  for (int i = 0; i < kCallers; ++i) {
    wire::FrameHeader h = Request(p.hwnd, WM_COPYDATA, 1);
    h.dwData = kPeerPumpCode;
    ASSERT_TRUE(RawWrite(callers[i].Get(), h)) << "caller " << i;
  }
  busy.join();
  const TCallerOutcome outcome = AwaitCallers(callers, 20s);
  EXPECT_EQ(outcome.answered, kCallers);
  EXPECT_EQ(outcome.refused, 0);
  ASSERT_TRUE(p.Running()) << "the owner died";
  const LRESULT deepest = SendMessage(p.hwnd, kPeerPumpDepth, 0, 0);
  EXPECT_LE(deepest, detail::kMaxDispatchDepth);
  EXPECT_GT(deepest, 1) << "the handlers never nested";
}

// At its descriptor limit the owner refuses callers it cannot take, while another of its threads opens and
// closes files all the time and takes whatever descriptor comes free: no caller is left waiting.
TEST(MessageStress, OwnerAtItsDescriptorLimitAnswersOrRefusesEveryCaller) {
  Peer p;
  StartServer(p, "TChurnPeer", "churn");
  ASSERT_EQ(SendMessage(p.hwnd, kPeerChurn, 0, 0), 1);
  ASSERT_GT(SendMessage(p.hwnd, kPeerFillFds, 0, 0), 0);
  constexpr int kCallers = 600;
  AllowDescriptors(kCallers + 200);
  std::vector<rtl::TFileHandle> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.push_back(RawConnectNow(p.hwnd));  // a full queue refuses at once
    if (callers.back()) RawWrite(callers.back().Get(), Request(p.hwnd, kPeerDouble, 1));
  }
  const TCallerOutcome outcome = AwaitCallers(callers, 5s);
  EXPECT_EQ(outcome.waiting, 0) << outcome.answered << " answered, " << outcome.refused << " refused";
  // With descriptors back, new callers are answered again.
  EXPECT_EQ(SendMessage(p.hwnd, kPeerFreeFds, 0, 0), 1);
  LRESULT later = 0;
  std::thread([&] { later = SendMessage(p.hwnd, kPeerDouble, 4, 0); }).join();
  EXPECT_EQ(later, 8);
}

}  // namespace
