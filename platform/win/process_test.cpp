/*
 * Tests the process module end to end by starting a helper child program, WIN_TEST_CHILD, and
 * reading back the JSON report it writes. Each test sets LUMORA_TEST_CHILD_MODE and
 * LUMORA_TEST_REPORT before StartProcess, because the child takes them from the environment it
 * inherits at start. ChildReport then blocks until the report file exists, which is also how a
 * test knows a sleeping child is up before acting on it. Exit codes come from WaitForProcess, and
 * a child ended by a signal shows 128 + SIGKILL. The kill-by-name tests run a copy of the child
 * under a name built from the test's pid.
 */
#include "platform/win/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "platform/win/process_test_support.h"
#include "testing/support/temp_dir.h"

namespace fs = std::filesystem;

namespace win {
namespace {

using test::ChildReport;
using testsupport::TempDir;

TEST(Process, ChildSeesExactlyItsArgumentsFolderAndShowMode) {
  TempDir tmp;
  // The space and the double quotes in the folder name check that the working folder reaches the
  // child unchanged.
  const std::string work = tmp.Path() + "/work dir \"quoted\"";
  fs::create_directory(work);
  // Spaces, quotes, backslashes, an empty string, shell metacharacters and a glob must all arrive
  // verbatim, which holds only if no shell parses the list.
  const std::vector<std::string> args = {"plain",
                                         "with space",
                                         "\"double\" quotes",
                                         "'single'",
                                         "",
                                         "back\\slash",
                                         "$HOME;|&`id`",
                                         "*",
                                         "\xc3\xbcn\xc3\xaf"
                                         "code"};
  // The child must report the mode passed to StartProcess, not this inherited 5, and must have
  // removed the variable itself.
  setenv(kShowCmdVariable, "5", 1);  // our own show mode must not leak into the child's
  struct Case {
    int show;
    int exitCode;
  };
  // Exit codes 0, 7 and 255 cover zero, an ordinary value and the largest status a process can
  // return.
  for (const Case& c : {Case{SW_HIDE, 7}, Case{SW_SHOWNORMAL, 0}, Case{SW_SHOWDEFAULT, 255}}) {
    const std::string report = tmp.Path() + "/report" + std::to_string(c.show);
    setenv("LUMORA_TEST_CHILD_MODE", "report", 1);
    setenv("LUMORA_TEST_REPORT", report.c_str(), 1);
    setenv("LUMORA_TEST_EXIT", std::to_string(c.exitCode).c_str(), 1);
    std::string error;
    pid_t pid = StartProcess(WIN_TEST_CHILD, args, work, c.show, &error);
    ASSERT_GT(pid, 0) << error;
    int code = -1;
    ASSERT_TRUE(WaitForProcess(pid, 20000, &code));
    EXPECT_EQ(code, c.exitCode);
    nlohmann::json seen = ChildReport(report);
    EXPECT_EQ(seen["args"].get<std::vector<std::string>>(), args);
    EXPECT_EQ(seen["cwd"], work);
    EXPECT_EQ(seen["show"], c.show);
    EXPECT_EQ(seen["showVariableLeft"], false) << "grandchildren would inherit the show mode";
  }
  unsetenv(kShowCmdVariable);
}

TEST(Process, StartFailuresAreReported) {
  TempDir tmp;
  std::string error;
  // Each failure must name the missing path in the error text, so the caller can tell which one
  // was wrong.
  EXPECT_EQ(StartProcess(tmp.Path() + "/no-such-program", {}, "", SW_HIDE, &error), -1);
  EXPECT_NE(error.find("no-such-program"), std::string::npos);
  error.clear();
  EXPECT_EQ(StartProcess(WIN_TEST_CHILD, {}, tmp.Path() + "/no-such-folder", SW_HIDE, &error), -1);
  EXPECT_NE(error.find("no-such-folder"), std::string::npos);
  std::ofstream(tmp.Path() + "/file") << "x";
  // A plain file given as the working folder must fail as well.
  EXPECT_EQ(StartProcess(WIN_TEST_CHILD, {}, tmp.Path() + "/file", SW_HIDE, &error), -1);
  // A bare name is looked up in PATH.
  pid_t pid = StartProcess("false", {}, "", SW_HIDE, &error);
  ASSERT_GT(pid, 0) << error;
  int code = -1;
  ASSERT_TRUE(WaitForProcess(pid, 20000, &code));
  // The PATH lookup is confirmed by the exit status of 1 that `false` returns.
  EXPECT_EQ(code, 1);
}

// The state letter follows ") " after the command name, which may itself contain parentheses, so
// the last ')' is searched. A missing or empty stat file counts as gone.
bool IsZombieOrGone(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(in, text)) return true;
  std::size_t paren = text.rfind(')');
  return paren == std::string::npos || text.substr(paren + 2, 1) == "Z";
}

bool ProcessGone(pid_t pid) { return !fs::exists("/proc/" + std::to_string(pid)); }

TEST(Process, WaitTimesOutAndChildrenNobodyWaitsForAreReaped) {
  TempDir tmp;
  setenv("LUMORA_TEST_CHILD_MODE", "sleep", 1);
  setenv("LUMORA_TEST_REPORT", (tmp.Path() + "/sleeping").c_str(), 1);
  pid_t sleeper = StartProcess(WIN_TEST_CHILD, {}, "", SW_HIDE);
  ASSERT_GT(sleeper, 0);
  // Waiting for the sleeper's empty report makes sure it runs before the short wait below times
  // out.
  ChildReport(tmp.Path() + "/sleeping");
  EXPECT_FALSE(WaitForProcess(sleeper, 100));
  // It is killed directly rather than through TerminateProcess, and WaitForProcess must still
  // record the signal.
  kill(sleeper, SIGKILL);
  int code = -1;
  ASSERT_TRUE(WaitForProcess(sleeper, 20000, &code));
  EXPECT_EQ(code, 128 + SIGKILL);

  setenv("LUMORA_TEST_CHILD_MODE", "report", 1);
  pid_t quick = StartProcess(WIN_TEST_CHILD, {}, "", SW_HIDE);
  ASSERT_GT(quick, 0);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Nobody waits for this child, so its /proc entry can only disappear if the module's reaper
  // thread collects it. The loop polls for up to 20 s.
  while (!ProcessGone(quick) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(ProcessGone(quick)) << "an ended child that nobody waits for must not stay a zombie";
  EXPECT_FALSE(WaitForProcess(getpid(), 0)) << "not a child started here";
}

TEST(Process, TerminateEndsOnlyARunningChildOfOurs) {
  TempDir tmp;
  setenv("LUMORA_TEST_CHILD_MODE", "sleep", 1);
  setenv("LUMORA_TEST_REPORT", (tmp.Path() + "/sleeping").c_str(), 1);
  pid_t sleeper = StartProcess(WIN_TEST_CHILD, {}, "", SW_HIDE);
  ASSERT_GT(sleeper, 0);
  ChildReport(tmp.Path() + "/sleeping");
  EXPECT_TRUE(TerminateProcess(sleeper));
  int code = -1;
  ASSERT_TRUE(WaitForProcess(sleeper, 20000, &code));
  EXPECT_EQ(code, 128 + SIGKILL);
  // Once it has ended its pid may be anybody's: it is never signalled again.
  EXPECT_FALSE(TerminateProcess(sleeper));
  EXPECT_FALSE(TerminateProcess(getpid())) << "not a child started here";
  // The parent of the test process exists but was not started here, so it must be refused as well.
  EXPECT_FALSE(TerminateProcess(getppid()));
}

TEST(Process, StartupShowModeDefaultsWhenNoneWasPassed) {
  // GetStartupShowMode reads the variable on its first call, so an inherited value would make the
  // default unobservable.
  if (std::getenv(kShowCmdVariable) != nullptr) GTEST_SKIP() << "this test run was started with a show mode";
  EXPECT_EQ(GetStartupShowMode(), SW_SHOWDEFAULT);
  EXPECT_EQ(GetCurrentProcessId(), getpid());
}

// A copy of the test child under a name of its own, so that parallel tests never meet it.
struct NamedChild {
  explicit NamedChild(const TempDir& tmp) {
    // Longer than the kernel's 15-character command name, which must not be what is matched.
    name = "lumora-kill-by-name-" + std::to_string(getpid());
    path = tmp.Path() + "/" + name;
    fs::copy_file(WIN_TEST_CHILD, path);
    // Marks the copy executable for any user, which the other-user test needs.
    chmod(path.c_str(), 0755);
  }
  // Starts a copy (through setpriv when prefix is given) and waits until it runs.
  pid_t Start(const std::string& report, const std::vector<std::string>& prefix = {}) const {
    setenv("LUMORA_TEST_CHILD_MODE", "sleep", 1);
    setenv("LUMORA_TEST_REPORT", report.c_str(), 1);
    std::vector<std::string> args = prefix;
    std::string program = path;
    // With a prefix the program is setpriv, which gets the prefix options first and then the
    // copy's path.
    if (!prefix.empty()) {
      program = "setpriv";
      args.push_back(path);
    }
    pid_t pid = StartProcess(program, args, "", SW_HIDE);
    // Waits for the report so the copy is running when the caller continues.
    if (pid > 0) ChildReport(report);
    return pid;
  }
  std::string name, path;
};

TEST(Process, KillByNameEndsEveryCopyByItsFileName) {
  TempDir tmp;
  NamedChild child(tmp);
  pid_t a = child.Start(tmp.Path() + "/a");
  pid_t b = child.Start(tmp.Path() + "/b");
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  // A program whose file was replaced or removed since it started is still known by its name.
  fs::remove(child.path);
  EXPECT_TRUE(IsProcessRunning(child.name));
  EXPECT_TRUE(IsProcessRunning(child.path));
  // The first 15 characters equal the kernel's command name and must not match.
  EXPECT_FALSE(IsProcessRunning(child.name.substr(0, 15)));
  EXPECT_EQ(KillProcessByName(child.name.substr(0, 15)), 0);
  EXPECT_EQ(KillProcessByName(child.name + "x"), 0);
  // ".EXE" in upper case is stripped, so both copies match.
  EXPECT_EQ(KillProcessByName(child.name + ".EXE"), 2);
  int code = -1;
  ASSERT_TRUE(WaitForProcess(a, 20000, &code));
  EXPECT_EQ(code, 128 + SIGKILL);
  ASSERT_TRUE(WaitForProcess(b, 20000, &code));
  EXPECT_FALSE(IsProcessRunning(child.name));
  // Once both are reaped, nothing is left to signal.
  EXPECT_EQ(KillProcessByName(child.name), 0);
}

TEST(Process, KillByNameSparesOtherUsers) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start a process as another user";
  TempDir tmp;
  // Lets the unprivileged user reach and run the copy inside the temporary folder.
  chmod(tmp.Path().c_str(), 0755);
  const std::string reports = tmp.Path() + "/reports";
  fs::create_directory(reports);
  // The other user's child must be able to write its report here.
  chmod(reports.c_str(), 0777);
  NamedChild child(tmp);
  // setpriv starts this copy as uid and gid 65534 with no supplementary groups.
  pid_t theirs = child.Start(reports + "/theirs", {"--reuid=65534", "--regid=65534", "--clear-groups"});
  ASSERT_GT(theirs, 0);
  pid_t ours = child.Start(reports + "/ours");
  ASSERT_GT(ours, 0);

  // Only our copy is signalled, so the count is 1.
  EXPECT_EQ(KillProcessByName(child.name), 1);
  int code = -1;
  ASSERT_TRUE(WaitForProcess(ours, 20000, &code));
  EXPECT_EQ(code, 128 + SIGKILL);
  EXPECT_FALSE(WaitForProcess(theirs, 300)) << "another user's process was ended";
  // The other user's copy must still be a live process, neither reaped nor a zombie.
  EXPECT_FALSE(IsZombieOrGone(theirs));
  EXPECT_FALSE(IsProcessRunning(child.name));

  // Cleanup: as root the test can end it, and WaitForProcess reaps it because StartProcess started
  // it.
  kill(theirs, SIGKILL);
  EXPECT_TRUE(WaitForProcess(theirs, 20000));
}

}  // namespace
}  // namespace win
