#include "testing/dbus/private_bus.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "platform/win/dbus_bus.h"
#include "testing/support/scoped_env.h"
#include "testing/support/temp_dir.h"

namespace lumora::testing {
namespace {

namespace fs = std::filesystem;
using testsupport::ScopedEnv;
using testsupport::TempDir;

constexpr const char* kFileManager = "org.freedesktop.FileManager1";

// A bus comes up and serves its fakes whatever the temporary folder is: below a $TMPDIR whose length leaves
// no room for a socket's path within the kernel's 107 bytes, the daemon could not listen before.
TEST(PrivateBus, ServesItsFakesWhateverTheTemporaryFolder) {
  const TempDir base("lumora-bus-test");
  const std::string deep = base / std::string(160, 'x');
  fs::create_directories(deep);
  for (const std::string& tmp : {std::string(), deep}) {
    SCOPED_TRACE(tmp.empty() ? "the machine's temporary folder"
                             : "a temporary folder of " + std::to_string(tmp.size()) + " bytes");
    std::optional<ScopedEnv> tmpdir;
    if (!tmp.empty()) tmpdir.emplace("TMPDIR", tmp);
    TPrivateBus bus;
    ASSERT_FALSE(bus.Address().empty());
    if (!tmp.empty()) {
      EXPECT_EQ(bus.Folder().rfind(tmp + "/", 0), 0u);
    }
    ASSERT_TRUE(bus.StartFake({"filemanager"}, kFileManager));
    win::TDBusConnection client = win::TDBusConnection::OpenAddress(bus.Address());
    ASSERT_TRUE(client);
    EXPECT_FALSE(client.NameOwner(kFileManager).empty());
  }
}

// Each bus is its own: the user's session bus and another test's bus see nothing of it, and a process of
// another user is not let on.
TEST(PrivateBus, IsApartFromEveryOtherBusAndUser) {
  TPrivateBus one, two;
  ASSERT_FALSE(one.Address().empty());
  ASSERT_FALSE(two.Address().empty());
  EXPECT_NE(one.Address(), two.Address());
  EXPECT_NE(one.Address(), win::BusAddress(win::TBusKind::bkSession));
  ASSERT_TRUE(one.StartFake({"filemanager"}, kFileManager));
  win::TDBusConnection other = win::TDBusConnection::OpenAddress(two.Address());
  ASSERT_TRUE(other);
  EXPECT_EQ(other.NameOwner(kFileManager), "");

  if (::geteuid() != 0) GTEST_SKIP() << "only root can run a process as another user";
  // The fake as "nobody" on the second bus, where its name is free: it ends at once with "cannot connect".
  const std::string address = two.Address();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const gid_t nobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
        ::setresuid(nobody, nobody, nobody) != 0)
      ::_exit(3);
    ::execl(FAKE_DBUS_SERVICE, FAKE_DBUS_SERVICE, address.c_str(), "/dev/null", "filemanager", nullptr);
    ::_exit(127);
  }
  int status = -1;
  for (int i = 0; i < 1000 && ::waitpid(child, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (status == -1) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    FAIL() << "another user's process stayed on the bus";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(other.NameOwner(kFileManager), "");
}

}  // namespace
}  // namespace lumora::testing
