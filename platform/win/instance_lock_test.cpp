/*
 * Tests the lock across processes with a test child whose mode is chosen through environment
 * variables. In lock mode the child takes the named lock and writes the state it got to a report
 * file, which ChildReport reads back.
 */
#include "platform/win/instance_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/win/process.h"
#include "platform/win/process_test_support.h"
#include "testing/support/scoped_env.h"

namespace win {
namespace {

using test::ChildReport;
using testsupport::RuntimeFolders;

class InstanceLockTest : public ::testing::Test {
 protected:
  // Starts a child that takes the lock and reports the state it got.
  pid_t StartHolder(const std::string& name, TInstanceLockState* state) {
    // A new number for each holder, report1, report2 and so on, keeps an earlier child's report
    // from being read as this one's.
    const std::string report = FRuntime + "/report" + std::to_string(++FReports);
    setenv("LUMORA_TEST_CHILD_MODE", "lock", 1);
    setenv("LUMORA_TEST_LOCK", name.c_str(), 1);
    setenv("LUMORA_TEST_REPORT", report.c_str(), 1);
    pid_t pid = StartProcess(WIN_TEST_CHILD, {}, "", SW_HIDE);
    // A report without a state gives -1, which matches no state and so fails the check.
    if (pid > 0) *state = static_cast<TInstanceLockState>(ChildReport(report).value("state", -1));
    return pid;
  }

  const RuntimeFolders FFolders{RuntimeFolders::kRuntime};
  const std::string& FRuntime = FFolders.Runtime();
  int FReports = 0;
};

TEST_F(InstanceLockTest, HeldByAnotherProcessUntilItDies) {
  const std::string name = "Vorlan Lumora Deck";
  TInstanceLockState childState = ilsFailed;
  pid_t holder = StartHolder(name, &childState);
  ASSERT_GT(holder, 0);
  EXPECT_EQ(childState, ilsAcquired);
  {
    TInstanceLock second(name);
    EXPECT_TRUE(second.AlreadyExists());
    EXPECT_FALSE(second.Acquired());
    TInstanceLock otherName(name + " 2");
    EXPECT_TRUE(otherName.Acquired());
  }
  // SIGKILL gives the holder no chance to let go itself; the lock must still come free when the
  // kernel closes its descriptor.
  kill(holder, SIGKILL);
  ASSERT_TRUE(WaitForProcess(holder, 20000));
  TInstanceLock again(name);
  EXPECT_TRUE(again.Acquired()) << again.Error();

  // Now we hold it: a child finds it taken.
  pid_t late = StartHolder(name, &childState);
  ASSERT_GT(late, 0);
  EXPECT_EQ(childState, ilsAlreadyExists);
  kill(late, SIGKILL);
  WaitForProcess(late, 20000);
}

TEST_F(InstanceLockTest, ReleasedWithTheObjectAndNotInheritedByChildren) {
  const std::string name = "single";
  auto first = std::make_unique<TInstanceLock>(name);
  ASSERT_TRUE(first->Acquired()) << first->Error();
  EXPECT_TRUE(TInstanceLock(name).AlreadyExists());

  // A program started while we hold the lock must not keep it after we let go.
  setenv("LUMORA_TEST_CHILD_MODE", "sleep", 1);
  setenv("LUMORA_TEST_REPORT", (FRuntime + "/sleeper").c_str(), 1);
  pid_t sleeper = StartProcess(WIN_TEST_CHILD, {}, "", SW_HIDE);
  ASSERT_GT(sleeper, 0);
  // Waiting for the sleeper's report makes sure it is running, and could have inherited the
  // descriptor, before first lets go.
  ChildReport(FRuntime + "/sleeper");
  first.reset();
  // Had the sleeper inherited the lock's descriptor, the flock would still be held here and this
  // would find it taken.
  EXPECT_TRUE(TInstanceLock(name).Acquired());
  kill(sleeper, SIGKILL);
  WaitForProcess(sleeper, 20000);
}

TEST(InstanceLockName, FileNamesAreSafeAndDistinct) {
  struct Case {
    std::string a, b;
  };
  // "a b" and "a_b" share the safe text a_b, so only the hash tells them apart; "A" and "a" check
  // that case is kept; "../x" must give no slash.
  for (const Case& c : {Case{"a b", "a_b"}, Case{"../x", "..-x"}, Case{"A", "a"}, Case{"", " "}}) {
    std::string fa = TInstanceLock::FileNameFor(c.a), fb = TInstanceLock::FileNameFor(c.b);
    EXPECT_NE(fa, fb) << c.a;
    EXPECT_EQ(fa.find('/'), std::string::npos) << c.a;
    EXPECT_EQ(fa, TInstanceLock::FileNameFor(c.a));
  }
  // The safe part is cut to 100 characters: 9 for "instance-", plus 100, plus 1 for "-", plus 8
  // hash digits, plus 5 for ".lock" is 123.
  EXPECT_LT(TInstanceLock::FileNameFor(std::string(5000, 'x')).size(), 200u);
}

TEST(InstanceLockName, FailsWhenTheRuntimeFolderIsUnsafe) {
  const RuntimeFolders folders(RuntimeFolders::kRuntime);
  const std::string runtime = folders.Runtime() + "/lumora";
  mkdir(runtime.c_str(), 0777);
  // chmod sets 0777 again because the mode given to mkdir is reduced by the umask; a runtime
  // folder open to all makes the lock fail with an error text.
  chmod(runtime.c_str(), 0777);
  TInstanceLock lock("x");
  EXPECT_EQ(lock.State(), ilsFailed);
  EXPECT_FALSE(lock.Error().empty());
}

}  // namespace
}  // namespace win
