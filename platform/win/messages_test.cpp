#include "platform/win/messages.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/text_encoding.h"
#include "platform/win/message_wire.h"
#include "platform/win/messages_test_support.h"
#include "platform/win/qt/message_pump.h"
#include "platform/win/runtime_dir.h"
#include "testing/support/runtime_environment.h"
#include "testing/support/scoped_env.h"
#include "testing/support/temp_dir.h"

using namespace win;
using namespace win::test;
namespace fs = std::filesystem;

namespace {

// Every test process gets a runtime folder of its own, so parallel tests never see each other's windows.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(
    new testsupport::RuntimeFoldersEnvironment(testsupport::RuntimeFolders::kRuntime, "lumora-msgtest"));

TEST(Messages, FindsAndTextsWindowsOfAnotherProcess) {
  Peer p;
  StartServer(p, "TPeerClass", "peer caption");
  EXPECT_EQ(FindWindow("TPeerClass", "peer caption"), p.hwnd);
  EXPECT_EQ(FindWindow("tpeerclass", "PEER CAPTION"), p.hwnd);
  EXPECT_EQ(FindWindow("TPeerClass", nullptr), p.hwnd);
  EXPECT_EQ(FindWindow(nullptr, "peer caption"), p.hwnd);
  EXPECT_EQ(FindWindow("TOtherClass", nullptr), 0u);
  EXPECT_TRUE(IsWindow(p.hwnd));
  DWORD pid = 0;
  GetWindowThreadProcessId(p.hwnd, &pid);
  EXPECT_EQ(static_cast<pid_t>(pid), p.pid);

  const std::string text = "Grüße ✓ \xF0\x9F\x98\x80";  // with a character outside the BMP
  ASSERT_TRUE(SetWindowText(p.hwnd, text));
  EXPECT_EQ(FindWindow("TPeerClass", "peer caption"), 0u);
  EXPECT_EQ(FindWindow("TPeerClass", text.c_str()), p.hwnd);
  EXPECT_EQ(GetWindowTextLength(p.hwnd), static_cast<int>(rtl::Utf8ToUtf16(text).size()));
  EXPECT_EQ(GetWindowText(p.hwnd), text);

  // A text as long as a decoded thumbnail's base64, read the way the thumbnail reader reads it.
  std::string longText(60000, 'Q');
  longText[123] = '=';
  ASSERT_TRUE(SetWindowText(p.hwnd, longText));
  const int len = static_cast<int>(SendMessage(p.hwnd, WM_GETTEXTLENGTH, 0, 0));
  ASSERT_EQ(len, 60000);
  std::u16string buf(static_cast<std::size_t>(len) + 1, u'x');
  EXPECT_EQ(SendMessage(p.hwnd, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data())), len);
  EXPECT_EQ(rtl::Utf16ToUtf8(buf.substr(0, len)), longText);
  EXPECT_EQ(buf[len], u'\0');
  // A short buffer gets the beginning, terminated.
  std::u16string small(5, u'x');
  EXPECT_EQ(SendMessage(p.hwnd, WM_GETTEXT, small.size(), reinterpret_cast<LPARAM>(small.data())), 4);
  EXPECT_EQ(small, std::u16string(u"QQQQ\0", 5));
  EXPECT_EQ(FindWindow("TPeerClass", nullptr), p.hwnd);

  EXPECT_EQ(SendMessage(p.hwnd, WM_USER + 2, 21, 0), 42);
  EXPECT_TRUE(PostMessage(p.hwnd, WM_USER + 1, 7, 0));
  EXPECT_EQ(p.Wait(), 7);
  EXPECT_EQ(FindWindow("TPeerClass", nullptr), 0u);
  EXPECT_FALSE(IsWindow(p.hwnd));
}

TEST(Messages, CopyDataArrivesAsSent) {
  Peer p;
  StartServer(p, "TCopyPeer", "copy");
  std::vector<std::uint8_t> big(1 << 20);
  std::mt19937 rng(42);
  for (auto& b : big) b = static_cast<std::uint8_t>(rng());
  struct Case {
    const char* name;
    ULONG_PTR code;
    const void* data;
    DWORD cb;
    LRESULT expected;
  };
  const std::uint8_t sixteen[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0};
  const Case cases[] = {
      {"1 MiB with its code", 1, big.data(), static_cast<DWORD>(big.size()),
       Fnv(static_cast<DWORD>(big.size()), big.data())},
      {"16 bytes", 1, sixteen, 16, Fnv(16, sixteen)},
      {"cbData 1 without data", 4, nullptr, 1, 1 + 1000000},
      {"no payload", 4, nullptr, 0, 1000000},
      {"one byte", 4, sixteen, 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SendCopyData(p.hwnd, c.code, c.data, c.cb), c.expected) << c.name;
  }
  // The digest covers dwData's effect too: an unknown code is answered 0.
  EXPECT_EQ(SendCopyData(p.hwnd, 99, sixteen, 16), 0);
}

TEST(Messages, NestedSendsBothWaysDoNotDeadlock) {
  Peer p;
  StartServer(p, "TNestPeer", "nest");
  int hostCalls = 0;
  const std::vector<std::uint8_t> inner = {9, 8, 7};
  RegisterClass({"TNestHost", [&](HWND hwnd, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
                   if (msg != WM_COPYDATA) return DefWindowProc(hwnd, msg, w, l);
                   const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(l);
                   ++hostCalls;
                   EXPECT_EQ(cds->dwData, 77u);
                   EXPECT_EQ(w, p.hwnd);
                   EXPECT_EQ(rtl::Utf16LeBytesToString(cds->lpData, cds->cbData), u"ping");
                   // Back to the peer, which is itself still waiting for this handler.
                   return SendCopyData(p.hwnd, 1, inner.data(), 3) + 5;
                 }});
  HWND host = CreateWindow("TNestHost", "nest host");
  ASSERT_NE(host, 0u);
  EXPECT_EQ(SendCopyData(p.hwnd, 2, nullptr, 0, host), Fnv(3, inner.data()) + 5 + 100);
  EXPECT_EQ(hostCalls, 1);
  DestroyWindow(host);
}

TEST(Messages, DeadOrMissingPeerAnswersZeroAtOnce) {
  EXPECT_EQ(SendMessage(0, WM_USER, 0, 0), 0);
  EXPECT_EQ(SendMessage(123456789, WM_USER, 0, 0), 0);
  EXPECT_FALSE(PostMessage(123456789, WM_USER, 0, 0));

  Peer p;
  StartServer(p, "TDyingPeer", "dying");
  std::thread killer([pid = p.pid] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGKILL);
  });
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(SendCopyData(p.hwnd, 3, nullptr, 0), 0);
  const auto waited = std::chrono::steady_clock::now() - t0;
  killer.join();
  EXPECT_LT(waited, std::chrono::seconds(10));  // the peer would have slept for 60
  // Not yet reaped (a zombie) or gone: never found either way.
  EXPECT_EQ(FindWindow("TDyingPeer", nullptr), 0u);
  p.Wait();
  EXPECT_EQ(FindWindow("TDyingPeer", nullptr), 0u);
  EXPECT_EQ(SendMessage(p.hwnd, WM_USER + 2, 1, 0), 0);
  // The dead window's files are gone from the runtime folder.
  EXPECT_FALSE(fs::exists(wire::InfoPath(RuntimeDir(), p.hwnd)));
}

TEST(Messages, TimeoutGivesUpOnAStuckPeer) {
  Peer p;
  StartServer(p, "TStuckPeer", "stuck");
  LRESULT r = 123;
  COPYDATASTRUCT cds{3, 0, nullptr};
  EXPECT_FALSE(SendMessageTimeout(p.hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), 200, &r));
  EXPECT_EQ(r, 0);
}

// A worker's wait on a stuck peer ends soon after another thread gives up on it, and the connection still
// serves the next send.
TEST(Messages, ACancelledSendGivesUpOnAStuckPeer) {
  Peer p;
  StartServer(p, "TStuckPeer2", "stuck");
  std::atomic<bool> cancel{false};
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel = true;
  });
  LRESULT r = 123;
  COPYDATASTRUCT cds{3, 0, nullptr};
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(SendMessageCancellable(p.hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), 60000, cancel, &r));
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  EXPECT_EQ(r, 0);
  // Not cancelled, the same call waits for its limit.
  std::atomic<bool> never{false};
  EXPECT_FALSE(SendMessageCancellable(p.hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), 150, never, &r));
}

TEST(Messages, OtherThreadsOfTheProcessSendAndPost) {
  int calls = 0;
  RegisterClass({"TThreadHost", [&](HWND hwnd, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
                   if (msg == WM_USER + 5) {
                     ++calls;
                     return static_cast<LRESULT>(w + 1);
                   }
                   if (msg == WM_USER + 6) {
                     PostQuitMessage(static_cast<int>(w));
                     return 0;
                   }
                   return DefWindowProc(hwnd, msg, w, l);
                 }});
  HWND host = CreateWindow("TThreadHost", "thread host");
  ASSERT_NE(host, 0u);
  EXPECT_EQ(SendMessage(host, WM_USER + 5, 1, 0), 2);  // same thread: a direct call
  LRESULT fromWorker = 0;
  std::thread worker([&] {
    fromWorker = SendMessage(host, WM_USER + 5, 41, 0);
    PostMessage(host, WM_USER + 6, 3, 0);
  });
  EXPECT_EQ(RunMessageLoop(), 3);
  worker.join();
  EXPECT_EQ(fromWorker, 42);
  EXPECT_EQ(calls, 2);
  DestroyWindow(host);
  EXPECT_FALSE(IsWindow(host));
}

// A window of a thread of its own, running its message loop until End (or the end of the object). The
// procedure answers WM_USER + 7 with the given answer (after sleeping lParam microseconds); other messages get
// the default handling.
class TPacedWindow {
 public:
  TPacedWindow(const std::string& className, std::function<LRESULT(WPARAM)> answer)
      : FThread([this, className, answer = std::move(answer)] {
          RegisterClass({className, [answer](HWND hwnd, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
                           if (msg == WM_USER + 7) {
                             std::this_thread::sleep_for(std::chrono::microseconds(l));
                             return answer(w);
                           }
                           if (msg == kEnd) PostQuitMessage(0);
                           return DefWindowProc(hwnd, msg, w, l);
                         }});
          const HWND own = CreateWindow(className, className);
          FWindow = own;
          RunMessageLoop();
          DestroyWindow(own);
        }) {
    while (FWindow == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TPacedWindow() { End(); }
  HWND Window() const { return FWindow; }
  void End() {
    if (!FThread.joinable()) return;
    EXPECT_TRUE(PostMessage(FWindow, kEnd, 0, 0));
    FThread.join();
  }

 private:
  static constexpr UINT kEnd = WM_USER + 8;
  std::atomic<HWND> FWindow{0};
  std::thread FThread;
};

// Answers that come at once and answers that come late take turns on one connection: each send gets its own,
// a late one after the sender has stopped waiting awake for it, and a cancelled send still gives up. The
// answering thread sleeps in its loop between them.
TEST(Messages, QuickAndLateAnswersEachReachTheirOwnSend) {
  TPacedWindow paced("TPacedHost", [](WPARAM w) { return static_cast<LRESULT>(w + 1); });
  const HWND window = paced.Window();
  const LPARAM delaysUs[] = {0, 0, 0, 5000, 0, 0, 0, 30000, 0, 50};
  for (WPARAM i = 0; i < std::size(delaysUs); ++i)
    EXPECT_EQ(SendMessage(window, WM_USER + 7, i, delaysUs[i]), static_cast<LRESULT>(i + 1)) << i;
  std::atomic<bool> cancel{true};
  LRESULT r = 123;
  EXPECT_FALSE(SendMessageCancellable(window, WM_USER + 7, 0, 200000, 5000, cancel, &r));
  EXPECT_EQ(r, 0);
  // The late answer to the cancelled send is dropped: the next send gets its own.
  EXPECT_EQ(SendMessage(window, WM_USER + 7, 41, 0), 42);
}

// A send awaited later: the thread works while the window handles it, a call back from that window is
// answered by the await, an answer never awaited disturbs no other send, and a send that could not go
// out leaves nothing in flight.
TEST(Messages, ASendAwaitedLaterGetsItsOwnAnswerAndAnswersCallsMeanwhile) {
  std::atomic<HWND> caller{0};
  int callsBack = 0;
  RegisterClass({"TLaterCaller", [&](HWND hwnd, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
                   if (msg != WM_USER + 9) return DefWindowProc(hwnd, msg, w, l);
                   ++callsBack;
                   return static_cast<LRESULT>(w * 10);
                 }});
  caller = CreateWindow("TLaterCaller", "later caller");
  // Back to the sender, which is busy with its own work until it awaits.
  TPacedWindow later("TLaterHost", [&](WPARAM w) { return SendMessage(caller, WM_USER + 9, w, 0) + 1; });
  const HWND window = later.Window();

  for (WPARAM i = 1; i <= 3; ++i) {
    TSendInFlight send;
    ASSERT_TRUE(send.Begin(window, WM_USER + 7, i, i == 2 ? 20000 : 0));
    EXPECT_TRUE(send.Pending());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the thread's own work
    EXPECT_EQ(callsBack, static_cast<int>(i) - 1) << "a call back waits for the await";
    EXPECT_EQ(send.Await(), static_cast<LRESULT>(i * 10 + 1));
    EXPECT_EQ(callsBack, static_cast<int>(i));
    EXPECT_FALSE(send.Pending());
    EXPECT_EQ(send.Await(), 0);
  }
  {
    TSendInFlight dropped;
    ASSERT_TRUE(dropped.Begin(window, WM_USER + 7, 4, 20000));
    // Its answer comes while the next send waits for its own.
    TSendInFlight next;
    ASSERT_TRUE(next.Begin(window, WM_USER + 7, 5, 0));
    dropped = TSendInFlight();
    EXPECT_EQ(next.Await(), 51);
  }
  EXPECT_EQ(SendMessage(window, WM_USER + 7, 6, 0), 61);
  EXPECT_EQ(callsBack, 6);

  // The thread's own window is called at once; a window that is gone takes nothing.
  TSendInFlight own;
  ASSERT_TRUE(own.Begin(caller, WM_USER + 9, 7, 0));
  EXPECT_EQ(callsBack, 7);
  EXPECT_EQ(own.Await(), 70);
  later.End();
  TSendInFlight gone;
  EXPECT_FALSE(gone.Begin(window, WM_USER + 7, 8, 0));
  EXPECT_FALSE(gone.Pending());
  EXPECT_EQ(gone.Await(), 0);
  DestroyWindow(caller);
}

TEST(Messages, QtEventLoopDeliversMessages) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  QtMessagePump pump;
  RegisterClass({"TQtHost", [&](HWND hwnd, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
                   if (msg == WM_COPYDATA) {
                     const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(l);
                     QCoreApplication::exit(static_cast<int>(cds->dwData));
                     return 1;
                   }
                   return DefWindowProc(hwnd, msg, w, l);
                 }});
  HWND host = CreateWindow("TQtHost", "vorlanlumora");
  ASSERT_NE(host, 0u);
  Peer p;
  StartServer(p, "TQtPeer", "qt peer");
  // The peer calls back into our window while we wait in Qt's loop, not in a send.
  std::thread worker([&] { SendCopyData(p.hwnd, 2, nullptr, 0, host); });
  QTimer::singleShot(10000, [] { QCoreApplication::exit(-1); });
  EXPECT_EQ(app.exec(), 77);
  worker.join();
}

// The toolkit's pump takes what woke it in one pass: what a handler posts meanwhile waits for the next wake-up,
// which the queue's descriptor announces at once, and ProcessPendingMessages still delivers everything.
TEST(Messages, ReadyMessagesAreDeliveredInOnePassAndWhatArrivesMeanwhileWakesAgain) {
  std::vector<WPARAM> seen;
  HWND host = 0;
  RegisterClass({"TReadyHost", [&](HWND hwnd, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
                   if (msg != WM_USER + 7) return DefWindowProc(hwnd, msg, w, l);
                   seen.push_back(w);
                   if (w == 1) PostMessage(host, WM_USER + 7, 3, 0);
                   if (w == 3) PostMessage(host, WM_USER + 7, 4, 0);
                   return 0;
                 }});
  host = CreateWindow("TReadyHost", "ready host");
  ASSERT_NE(host, 0u);
  ASSERT_TRUE(PostMessage(host, WM_USER + 7, 1, 0));
  ASSERT_TRUE(PostMessage(host, WM_USER + 7, 2, 0));
  const auto readable = [] {
    pollfd pfd{MessageQueueFd(), POLLIN, 0};
    return poll(&pfd, 1, 0) > 0;
  };
  EXPECT_TRUE(readable());
  ProcessReadyMessages();
  EXPECT_EQ(seen, (std::vector<WPARAM>{1, 2}));
  EXPECT_TRUE(readable());
  ProcessPendingMessages();
  EXPECT_EQ(seen, (std::vector<WPARAM>{1, 2, 3, 4}));
  EXPECT_FALSE(readable());
  DestroyWindow(host);
  UnregisterClass("TReadyHost");
}

TEST(Messages, ConnectionFromAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start a process as another user";
  if (system("command -v setpriv >/dev/null 2>&1") != 0) GTEST_SKIP() << "setpriv is missing";
  int calls = 0;
  RegisterClass({"TUidHost", [&](HWND hwnd, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
                   if (msg != WM_USER + 2) return DefWindowProc(hwnd, msg, w, l);
                   ++calls;
                   return static_cast<LRESULT>(w * 2);
                 }});
  HWND host = CreateWindow("TUidHost", "uid host");
  ASSERT_NE(host, 0u);
  const std::string dir = RuntimeDir();
  const std::string sock = wire::SocketPath(dir, host);
  // Open the way on purpose (the runtime folder and the test's folders above it), so that only the peer check
  // stands between the other user and the window.
  const std::vector<std::string> opened = {dir, fs::path(dir).parent_path().string(),
                                           fs::path(dir).parent_path().parent_path().string()};
  for (const auto& d : opened) ASSERT_EQ(chmod(d.c_str(), 0711), 0) << d;
  ASSERT_EQ(chmod(sock.c_str(), 0777), 0);
  const testsupport::TempDir binDir("lumora-peerbin");
  const std::string bin = binDir / "win_test_peer";
  fs::copy_file(PeerPath(), bin);
  chmod(binDir.Path().c_str(), 0755);
  chmod(bin.c_str(), 0755);

  // The other user's program says what became of its frame. A start that failed before it said anything
  // (the machine out of processes for a moment, the copy of the program still busy) is tried again: it
  // says nothing about the check.
  std::string line;
  int exitCode = 0;
  for (int attempt = 0; attempt < 3 && line.empty(); ++attempt) {
    Peer p;
    StartPeer(p, {bin, "rawsend", sock}, {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    // Keep answering while the other user's program tries.
    std::atomic<bool> said{false};
    std::thread reader([&] {
      line = ReadLine(p);
      said = true;
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!said && std::chrono::steady_clock::now() < until) {
      ProcessPendingMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    reader.join();
    exitCode = p.Wait();
  }
  for (const auto& d : opened) chmod(d.c_str(), 0700);
  EXPECT_EQ(line, "REFUSED") << "the other user's program ended with " << exitCode;
  EXPECT_EQ(calls, 0);
  // And the same frame from our own user is answered.
  Peer own;
  StartPeer(own, {PeerPath(), "rawsend", sock});
  std::string ownLine;
  std::thread ownReader([&] { ownLine = ReadLine(own); });
  const auto until2 = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ownLine.empty() && std::chrono::steady_clock::now() < until2) {
    ProcessPendingMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ownReader.join();
  EXPECT_EQ(ownLine, "REPLY 42");
  EXPECT_EQ(calls, 1);
  DestroyWindow(host);
}

// The kernel takes at most 107 bytes of a socket's path. A runtime folder that leaves less than that for a
// window's socket (a long $XDG_RUNTIME_DIR, or a long $TMPDIR below which the folder is made) still makes windows
// whose sockets lie in it, which another process finds and sends to, and which that process's handler, while we
// wait, sends back to. Before, making a window there failed without a word.
TEST(Messages, WindowsInARuntimeFolderOfALongPathAnswerBothWays) {
  const testsupport::TempDir root("lumora-longrt");
  std::string folder = root.Path();
  while (folder.size() < 160) folder += "/" + std::string(40, 'r');
  fs::create_directories(folder);
  const testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", folder);
  const std::string dir = RuntimeDir();
  ASSERT_FALSE(dir.empty());
  ASSERT_GE(wire::SocketPath(dir, 1).size(), sizeof(sockaddr_un::sun_path));
  int pings = 0;
  RegisterClass({"TLongHost", [&](HWND hwnd, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
                   if (msg != WM_COPYDATA) return DefWindowProc(hwnd, msg, w, l);
                   ++pings;
                   return 5;
                 }});
  const HWND host = CreateWindow("TLongHost", "long host");
  ASSERT_NE(host, 0u);
  struct stat socketFile {};
  ASSERT_EQ(lstat(wire::SocketPath(dir, host).c_str(), &socketFile), 0);
  EXPECT_TRUE(S_ISSOCK(socketFile.st_mode));

  Peer p;
  StartServer(p, "TLongPeer", "long peer");
  EXPECT_EQ(FindWindow("TLongPeer", "long peer"), p.hwnd);
  EXPECT_TRUE(IsWindow(p.hwnd));
  EXPECT_EQ(SendMessage(p.hwnd, kPeerDouble, 21, 0), 42);
  COPYDATASTRUCT back{2, 0, nullptr};  // the peer's handler sends to our window while we wait
  EXPECT_EQ(SendMessage(p.hwnd, WM_COPYDATA, host, reinterpret_cast<LPARAM>(&back)), 105);
  EXPECT_EQ(pings, 1);
  EXPECT_TRUE(PostMessage(p.hwnd, kPeerQuit, 3, 0));
  EXPECT_EQ(p.Wait(), 3);
  EXPECT_FALSE(IsWindow(p.hwnd));
  EXPECT_TRUE(DestroyWindow(host));
}

TEST(Messages, RuntimeFolderOfAnotherModeIsRefused) {
  const std::string dir = RuntimeDir();
  ASSERT_FALSE(dir.empty());
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  std::string error;
  EXPECT_EQ(RuntimeDir(&error), "");
  EXPECT_NE(error.find("mode"), std::string::npos) << error;
  RegisterClass({"TRefusedHost", nullptr});
  EXPECT_EQ(CreateWindow("TRefusedHost", "x"), 0u);
  ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
  EXPECT_EQ(RuntimeDir(), dir);
}

}  // namespace
