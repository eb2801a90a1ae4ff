// The start of a helper program against a stand-in that starts and never shows its window: what the caller's
// callback sees during the looks and the longer wait, and what becomes of a program whose window never came.
#include "platform/programs/helper_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/programs/program_copy_test_support.h"
#include "testing/support/runtime_environment.h"

namespace helper {
namespace {

// The message layer's folders of this test process, where the stand-in's window would be looked for.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(
    new testsupport::RuntimeFoldersEnvironment(testsupport::RuntimeFolders::kBoth, "lumora-helper"));

THelperProgram Windowless(const testing::TWindowlessHelper& helper, THelperLooks looks) {
  return {"lumora-test-windowless", "lumora-test-windowless", helper.Path(), "", "token", looks};
}

// Until the stand-in has counted its starts (a loaded machine may take a while to run it); false if it never did.
bool Started(const testing::TWindowlessHelper& helper, size_t starts = 1) {
  for (int i = 0; i < 2000 && helper.Starts().size() < starts; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return helper.Starts().size() == starts;
}

// The looks after a start yield to the caller as the longer wait does: its callback (which keeps the window
// answering) runs between them, and giving the start up from it ends the start at once and the program with
// it. Before, the looks only slept, the callback first ran once they were over (for the converter, a second of
// a window that did not answer), and a start given up on left its program running.
TEST(HelperClient, TheLooksYieldToTheCallerWhichMayGiveTheStartUp) {
  testing::TWindowlessHelper helper;
  // Looks far apart: a start that slept through them would outlast the bound below four times.
  THelperClient client(Windowless(helper, {3, 20000, false}));
  int calls = 0;
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client.Start(&error, [&] { return Started(helper) && ++calls < 3; }), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(helper.Starts().size(), 1u);
  EXPECT_EQ(helper.RunningPid(), 0) << "the program given up on was ended";
  EXPECT_EQ(error, helper.Name() + " did not show its window");
}

// A caller that waits (with a callback) has the program ended when the wait runs out; one that only looks
// (without, as the connector's client) leaves it running, to be found later, until Stop.
TEST(HelperClient, AProgramWhoseWindowNeverCameIsEndedWhenTheCallerWaitedForIt) {
  testing::TWindowlessHelper helper;
  THelperClient client(Windowless(helper, {2, 50, false}));
  int calls = 0;
  EXPECT_EQ(client.Start(
                nullptr, [&] { return Started(helper) && ++calls > 0; }, 500),
            0u);
  EXPECT_GT(calls, 0);
  ASSERT_EQ(helper.Starts().size(), 1u);
  EXPECT_EQ(helper.RunningPid(), 0) << "the program given up on was ended";

  EXPECT_EQ(client.Start(), 0u);
  ASSERT_TRUE(Started(helper, 2));
  EXPECT_GT(helper.RunningPid(), 0) << "left running without a wait";
  client.Stop();
  EXPECT_EQ(helper.RunningPid(), 0);
}

}  // namespace
}  // namespace helper
