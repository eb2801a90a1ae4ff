// What held under stress must keep holding: nested sends both ways between two processes from many threads
// at once, frames large enough to block writers in the middle, and a peer that dies in the middle of a send.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/win/messages.h"
#include "platform/win/messages_storm.h"
#include "platform/win/messages_test_util.h"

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
        if (static_cast<std::uint64_t>(storm::StormSend(p.hwnd, host, depth, seed)) != storm::StormExpected(depth, seed))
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
  std::vector<std::uint8_t> big(64u << 20, 0x33);
  EXPECT_EQ(SendCopyData(p.hwnd, 4, big.data(), static_cast<DWORD>(big.size())), 0);
  const auto returned = std::chrono::steady_clock::now().time_since_epoch().count();
  killer.join();
  sleeper.join();
  EXPECT_LT(std::chrono::steady_clock::duration(returned - killedAt.load()), 1s);
}

}  // namespace
