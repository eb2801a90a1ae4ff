/*
 * Tests the launcher. It checks the exact argument list built for running as another user, the
 * absolute system-program lookup, and that detached spawning returns before the child ends and
 * later reaps it. When run as root, it also starts a shell as uid 65534. The fixture's helpers
 * poll the file system and the process table for up to 20 seconds, so a slow child does not fail
 * the checks.
 */
#include "foundation/browser_launch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "testing/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace lumora;
using Clock = std::chrono::steady_clock;

namespace {

class BrowserLaunchTest : public ::testing::Test {
 protected:
  // Waits (bounded) until `file` holds a line; its text, "" when none came.
  static std::string WaitForFile(const fs::path& file) {
    for (auto end = Clock::now() + std::chrono::seconds(20); Clock::now() < end;) {
      std::ifstream in(file);
      // The whole file is read, and only a trailing newline counts as done, so a half-written file
      // keeps the loop waiting.
      std::string text((std::istreambuf_iterator<char>(in)), {});
      if (!text.empty() && text.back() == '\n') return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
  }
  // Waits (bounded) until pid is gone: ended and reaped, not a zombie.
  static bool WaitUntilReaped(pid_t pid) {
    for (auto end = Clock::now() + std::chrono::seconds(20); Clock::now() < end;) {
      // Signal 0 only tests existence. A zombie still exists, so ESRCH shows that the reaper
      // thread collected the child.
      if (kill(pid, 0) != 0 && errno == ESRCH) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  const testsupport::TempDir Tmp{"lumora-launch"};
  const fs::path Dir = Tmp.Path();
};

TEST(BrowserCommand, RunsTheCommandAsTheUserThroughAnArgumentList) {
  TUserIdentity user;
  user.Uid = 1000;
  user.Gid = 1001;
  user.Name = "ann lee";
  user.Home = "/home/ann lee";
  // The URL carries shell characters; the expected list shows it arriving as one untouched
  // element.
  const std::vector<std::string> command = {"/usr/bin/xdg-open", "https://example.com/?a=1;b=$(x)"};
  EXPECT_EQ(CommandAsUser(user, "/usr/bin/setpriv", "/usr/bin/env", command),
            (std::vector<std::string>{"/usr/bin/setpriv", "--reuid=1000", "--regid=1001", "--init-groups", "--",
                                      "/usr/bin/env", "HOME=/home/ann lee", "USER=ann lee", "LOGNAME=ann lee",
                                      "/usr/bin/xdg-open", "https://example.com/?a=1;b=$(x)"}));
}

TEST(BrowserCommand, SystemProgramsAreAbsolute) {
  EXPECT_EQ(SystemProgram("env").front(), '/');
  EXPECT_EQ(SystemProgram("no-such-program-here"), "");
  // A relative path containing "/" is refused.
  EXPECT_EQ(SystemProgram("../bin/env"), "");
}

TEST_F(BrowserLaunchTest, ReturnsAtOnceAndTheProgramIsReapedWhenItEnds) {
  const fs::path out = Dir / "out";
  pid_t pid = -1;
  const auto start = Clock::now();
  // The path after the script becomes the shell's $0. The two-second sleep keeps the child alive
  // past the call's return.
  ASSERT_TRUE(SpawnDetached({"/bin/sh", "-c", "sleep 2; echo done > \"$0\"", out.string()}, &pid));
  // The caller does not wait for the program: it is still running when the call has returned.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_FALSE(fs::exists(out));
  // getsid equals the pid only when the child leads its own session.
  EXPECT_EQ(getsid(pid), pid);  // a session of its own
  EXPECT_EQ(WaitForFile(out), "done\n");
  EXPECT_TRUE(WaitUntilReaped(pid));

  // Both a spawn failure and an empty argv give false.
  EXPECT_FALSE(SpawnDetached({"/no/such/program"}));
  EXPECT_FALSE(SpawnDetached({}));
}

TEST_F(BrowserLaunchTest, RootStartsTheProgramAsTheUser) {
  TUserIdentity nobody;
  // Dropping to another user needs root, setpriv and an entry for uid 65534.
  if (geteuid() != 0 || SystemProgram("setpriv").empty() || !LookUpUser(65534, nobody)) {
    GTEST_SKIP() << "needs root, setpriv and the user 65534";
  }
  // Opened to everyone so the unprivileged user can create the output file.
  ASSERT_EQ(chmod(Dir.c_str(), 0777), 0);
  const fs::path out = Dir / "who";
  pid_t pid = -1;
  // "sh" holds no "/", so it is resolved to a system path before setpriv runs it.
  ASSERT_TRUE(
      StartProcessAsUser({"sh", "-c", "echo \"$(id -u) $(id -g) $HOME $USER\" > \"$0\"", out.string()}, 65534, &pid));
  // The expected line is built from the looked-up entry, checking the uid, the gid, and the HOME
  // and USER values that env sets.
  EXPECT_EQ(WaitForFile(out), "65534 " + std::to_string(nobody.Gid) + " " + nobody.Home + " " + nobody.Name + "\n");
  EXPECT_TRUE(WaitUntilReaped(pid));
  EXPECT_FALSE(StartProcessAsUser({"sh"}, 2147483000, &pid));  // no such user: nothing starts
}

}  // namespace
