// A window procedure that raises: the error is reported through the one dispatch boundary, the send that
// reached it gets 0, and the loop that delivered it goes on.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/exception_boundary.h"
#include "platform/win/messages.h"
#include "platform/win/messages_test_support.h"
#include "platform/win/qt/message_pump.h"

using namespace win;
using namespace win::test;

namespace {

// Installs its own dispatch-boundary handler for as long as it lives and keeps each report as
// "where: message"; the mutex guards the list between the handler and Reports.
class ReportCatcher {
 public:
  ReportCatcher() {
    previous_ = rtl::SetDispatchExceptionHandler([this](const std::string& where, const std::string& message) {
      std::lock_guard<std::mutex> lock(mu_);
      reports_.push_back(where + ": " + message);
    });
  }
  // Puts back the handler that was installed before, so each case's catcher leaves nothing behind
  // for the next one.
  ~ReportCatcher() { rtl::SetDispatchExceptionHandler(previous_); }
  std::vector<std::string> Reports() {
    std::lock_guard<std::mutex> lock(mu_);
    return reports_;
  }

 private:
  rtl::TDispatchExceptionHandler previous_;
  std::mutex mu_;
  std::vector<std::string> reports_;
};

// WM_USER is 0x0400, so these are 0x0414 and 0x0415: the numbers the expected report texts in
// kCases name.
constexpr UINT kThrowSent = WM_USER + 20;
constexpr UINT kThrowPosted = WM_USER + 21;
constexpr UINT kEnd = WM_USER + 22;
// The proof that the loop still answers: wParam 41 comes back as 42.
constexpr UINT kPlusOne = WM_USER + 5;

enum class Kind { kSent, kPosted, kCopyData };

struct Case {
  const char* name;
  Kind kind;
  const char* where;  // what the report names
};

const Case kCases[] = {
    {"sent message", Kind::kSent, "window message 0x0414 (sent)"},
    {"posted message", Kind::kPosted, "window message 0x0415 (posted)"},
    {"WM_COPYDATA", Kind::kCopyData, "WM_COPYDATA handler (sent)"},
};

// Raises for the three kinds; kEnd ends the loop through `end`.
WNDPROC ThrowingProc(std::function<void(int)> end) {
  // The lambda holds `end` by value, and kEnd hands wParam to it as the exit code.
  return [end](HWND hwnd, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    switch (msg) {
      case kThrowSent:
      case kThrowPosted:
      case WM_COPYDATA: throw std::runtime_error("handler failed");
      case kPlusOne: return static_cast<LRESULT>(w + 1);
      case kEnd: end(static_cast<int>(w)); return 0;
      default: return DefWindowProc(hwnd, msg, w, l);
    }
  };
}

// From another thread: the throwing message, then proof that the loop still answers, then the end.
void Deliver(HWND host, Kind kind, LRESULT* thrownResult, LRESULT* afterResult) {
  const std::vector<std::uint8_t> bytes = {1, 2, 3};
  switch (kind) {
    case Kind::kSent: *thrownResult = SendMessage(host, kThrowSent, 0, 0); break;
    // A post has no handler result, so 0 here only says the post was queued; -1 would fail the
    // check for 0.
    case Kind::kPosted: *thrownResult = PostMessage(host, kThrowPosted, 0, 0) ? 0 : -1; break;
    // Sends nine as dwData with the three bytes; the throwing handler's send must then get 0.
    case Kind::kCopyData: *thrownResult = SendCopyData(host, 9, bytes.data(), 3); break;
  }
  *afterResult = SendMessage(host, kPlusOne, 41, 0);
  // Posted with 3, so the loop's exit code proves that this message, and so everything before it,
  // was delivered.
  PostMessage(host, kEnd, 3, 0);
}

void ExpectReported(ReportCatcher& catcher, const Case& c) {
  const auto reports = catcher.Reports();
  // Exactly one report: the throw is reported once and nothing else raised.
  ASSERT_EQ(reports.size(), 1u) << c.name;
  EXPECT_EQ(reports[0], std::string(c.where) + ": handler failed") << c.name;
}

TEST(MessageBoundary, ThrowingHandlersAreReportedAndThePlainLoopGoesOn) {
  // Registered once for all cases; kEnd ends RunMessageLoop through PostQuitMessage.
  ASSERT_TRUE(RegisterClass({"TThrowingHost", ThrowingProc([](int code) { PostQuitMessage(code); })}));
  for (const Case& c : kCases) {
    ReportCatcher catcher;
    const HWND host = CreateWindow("TThrowingHost", "throwing host");
    ASSERT_NE(host, 0u);
    // thrown starts at -1, so a Deliver that never wrote it fails the check for 0.
    LRESULT thrown = -1, after = 0;
    std::thread worker(Deliver, host, c.kind, &thrown, &after);
    // The main thread owns the window and runs its loop, so the worker's sends wait until this
    // loop delivers them.
    EXPECT_EQ(RunMessageLoop(), 3) << c.name;
    worker.join();
    EXPECT_EQ(thrown, 0) << c.name;
    EXPECT_EQ(after, 42) << c.name;
    ExpectReported(catcher, c);
    DestroyWindow(host);
  }
}

TEST(MessageBoundary, ThrowingHandlersAreReportedAndTheQtLoopGoesOn) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  QtMessagePump pump;
  // Here kEnd ends app.exec with its code through QCoreApplication::exit.
  ASSERT_TRUE(RegisterClass({"TQtThrowingHost", ThrowingProc([](int code) { QCoreApplication::exit(code); })}));
  for (const Case& c : kCases) {
    ReportCatcher catcher;
    const HWND host = CreateWindow("TQtThrowingHost", "qt throwing host");
    ASSERT_NE(host, 0u);
    LRESULT thrown = -1, after = 0;
    std::thread worker(Deliver, host, c.kind, &thrown, &after);
    // Ends exec with -1 after 10 s, so a case whose messages never arrive fails instead of
    // hanging.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    guard.start(10000);
    EXPECT_EQ(app.exec(), 3) << c.name;
    worker.join();
    EXPECT_EQ(thrown, 0) << c.name;
    EXPECT_EQ(after, 42) << c.name;
    ExpectReported(catcher, c);
    DestroyWindow(host);
  }
}

// A helper program's plain loop in its own process: the caller gets 0 and the helper keeps answering.
TEST(MessageBoundary, HelperKeepsAnsweringAfterAThrowingHandler) {
  Peer p;
  StartServer(p, "TThrowingPeer", "throwing peer");
  // The throwing message's send gets 0; the next send getting 21 doubled shows the helper's loop
  // went on.
  EXPECT_EQ(SendMessage(p.hwnd, kPeerThrow, 0, 0), 0);
  EXPECT_EQ(SendMessage(p.hwnd, kPeerDouble, 21, 0), 42);
  EXPECT_TRUE(p.Running());
}

}  // namespace
