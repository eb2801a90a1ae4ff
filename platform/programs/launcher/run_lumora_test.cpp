// The launcher in an install folder of its own beside a stand-in Lumora that reports how it was started.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/programs/launcher/launcher.h"
#include "platform/rtl/file_io.h"
#include "platform/win/instance_lock.h"
#include "platform/win/process.h"
#include "testing/support/scoped_env.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

constexpr uid_t kNobody = 65534;

class RunLumoraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // When the launcher runs as another user, it still has to be able to enter the temporary root.
    chmod(root_.c_str(), 0755);
    // The superuser runs the launcher as nobody: run as root, it would refuse.
    asRoot_ = geteuid() == 0;
    runner_ = asRoot_ ? kNobody : geteuid();
    fs::create_directories(root_ / "bin");
    fs::copy_file(RUN_LUMORA, root_ / "bin" / kLauncherProgram);
    fs::copy_file(RUN_LUMORA_TEST_CHILD, root_ / "bin" / kLumoraProgram);
    fs::create_directories(root_ / "reports");
    chmod((root_ / "reports").c_str(), 0777);
    fs::create_directories(root_ / "rt" / "lumora");
    chmod((root_ / "rt" / "lumora").c_str(), 0700);
    lockPath_ = root_ / "rt" / "lumora" / win::TInstanceLock::FileNameFor(kLumoraInstanceLock);
    // The lock file exists beforehand, so a test can hold it before the launcher starts.
    rtl::TFileHandle lock = rtl::OpenFile(lockPath_, O_RDWR | O_CREAT, 0600);
    ASSERT_TRUE(lock);
    if (asRoot_) {
      // The lock folder and file must belong to the runner, otherwise the launcher started as that
      // user could not use them.
      ASSERT_EQ(chown((root_ / "rt" / "lumora").c_str(), kNobody, kNobody), 0);
      ASSERT_EQ(chown(lockPath_.c_str(), kNobody, kNobody), 0);
    }
    runtime_.emplace("XDG_RUNTIME_DIR", (root_ / "rt").string());
    report_.emplace("LUMORA_TEST_REPORT", Report());
  }

  std::string Report() const { return (root_ / "reports" / "started").string(); }

  // As root, the launcher is wrapped in setpriv, which drops its user and group ids and clears its
  // groups. Passing asRunner = false keeps root, which the refusal test needs.
  pid_t StartLauncher(bool asRunner = true) {
    Args args;
    std::string program = (root_ / "bin" / kLauncherProgram).string();
    if (asRoot_ && asRunner) {
      args = {"--reuid=65534", "--regid=65534", "--clear-groups", program};
      program = "setpriv";
    }
    std::string error;
    const pid_t pid = win::StartProcess(program, args, "", win::SW_HIDE, &error);
    EXPECT_GT(pid, 0) << error;
    return pid;
  }

  // The stand-in's report, waiting up to 20 s for it; "" when it never came.
  std::string WaitForReport() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string text;
    while (std::chrono::steady_clock::now() < deadline) {
      if (rtl::ReadWholeFile(Report(), text)) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
  }

  const testsupport::TempDir dir_{"lumora-runlumora"};
  const fs::path root_ = dir_.Path();
  std::optional<testsupport::ScopedEnv> runtime_, report_;
  fs::path lockPath_;
  bool asRoot_ = false;
  uid_t runner_ = 0;
};

TEST_F(RunLumoraTest, WaitsForTheClosingInstanceThenStartsLumoraWithA) {
  // The closing Lumora still holds its instance lock.
  rtl::TFileHandle held = rtl::OpenFile(lockPath_, O_RDWR);
  ASSERT_TRUE(held);
  // Holding the lock without blocking stands in for an instance that is still closing.
  ASSERT_EQ(flock(held.Get(), LOCK_EX | LOCK_NB), 0);

  const pid_t pid = StartLauncher();
  ASSERT_GT(pid, 0);
  // After 700 ms the launcher must still be waiting: no report yet, and WaitForProcess with a
  // timeout of 0 still finds it running.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_FALSE(fs::exists(Report())) << "Lumora was started while the old instance still ran";
  EXPECT_FALSE(win::WaitForProcess(pid, 0));

  held.Reset();  // the old instance ends
  int code = -1;
  ASSERT_TRUE(win::WaitForProcess(pid, 20000, &code));
  EXPECT_EQ(code, kLauncherStarted);
  const std::string report = WaitForReport();
  EXPECT_EQ(report, "uid=" + std::to_string(runner_) + "\nargs=-a\nlock=acquired\n");
}

TEST_F(RunLumoraTest, RefusesToStartLumoraAsTheSuperuser) {
  if (!asRoot_) GTEST_SKIP() << "needs the superuser";
  const pid_t pid = StartLauncher(false);
  int code = -1;
  ASSERT_TRUE(win::WaitForProcess(pid, 20000, &code));
  EXPECT_EQ(code, kLauncherRefusedRoot);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(Report()));
}

TEST_F(RunLumoraTest, MissingLumoraFails) {
  fs::remove(root_ / "bin" / kLumoraProgram);
  const pid_t pid = StartLauncher();
  int code = -1;
  ASSERT_TRUE(win::WaitForProcess(pid, 20000, &code));
  EXPECT_EQ(code, kLauncherStartFailed);
}

}  // namespace
}  // namespace launcher
