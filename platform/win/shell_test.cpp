#include "platform/win/shell.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "platform/rtl/file_io.h"
#include "platform/win/dbus_bus.h"
#include "testing/dbus/private_bus.h"
#include "testing/support/scoped_env.h"

namespace win {
namespace {

TEST(Shell, OnlyWebAddressesAreOpened) {
  struct Case {
    const char* url;
    bool accepted;
  };
  const Case cases[] = {
      {"https://www.example.com/download?x=1&y=2", true},
      {"http://example.com", true},
      {"HTTPS://EXAMPLE.COM/Path", true},
      {"hTtP://example.com:8080/#top", true},
      {"https://", false},
      {"https:///path", false},
      {"https:example.com", false},
      {"file:///etc/passwd", false},
      {"FILE:///home", false},
      {"javascript:alert(1)", false},
      {"javascript://example.com/%0Aalert(1)", false},
      {"ftp://example.com/file", false},
      {"mailto:someone@example.com", false},
      {"smb://server/share", false},
      {"/home/user/file.html", false},
      {"--help", false},
      {"", false},
      {" https://example.com", false},
      {"https://example.com/a b", false},
      {"https://example.com/\n--new-window", false},
      {"https://example.com/\t", false},
      {"https://example.com/\x7f", false},
      {"https://exa\rmple.com", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsShellOpenableUrl(c.url), c.accepted) << c.url;
  EXPECT_FALSE(IsShellOpenableUrl(std::string("https://example.com/\0x", 22)));
}

TEST(Shell, RefusesWhatCannotBeOpened) {
  // Nothing is started for these, so no file manager or browser appears.
  EXPECT_FALSE(ShellOpenUrl("file:///etc"));
  EXPECT_FALSE(ShellOpenFolder("/no/such/folder"));
  EXPECT_FALSE(ShellOpenFolder("/etc/hostname"));  // a file, not a folder
  EXPECT_FALSE(ShellOpenFolder(""));
  EXPECT_FALSE(ShellSelectFile("/no/such/file"));
  EXPECT_FALSE(ShellSelectFile(""));
}

// The file manager and xdg-open as the tests below see them: a private session bus with a fake FileManager1,
// and an xdg-open of our own first in PATH that writes down what it was asked to open.
namespace desktop {

namespace fs = std::filesystem;
using lumora::testing::TPrivateBus;
using testsupport::ScopedEnv;

std::vector<std::string> ReadLines(const fs::path& p) {
  std::vector<std::string> lines;
  std::ifstream in(p);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Waits a while for a started program to write its line.
std::vector<std::string> WaitForLines(const fs::path& p, size_t count) {
  for (int i = 0; i < 500 && ReadLines(p).size() < count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ReadLines(p);
}

class ShellDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Bus.Address().empty());
    Root = fs::path(Bus.Folder()) / "files";
    fs::create_directories(Root / "a b");
    std::ofstream(Root / "a b" / "\xC3\xBC,x #1.jpg") << "x";
    const fs::path bin = fs::path(Bus.Folder()) / "bin";
    fs::create_directories(bin);
    XdgLog = fs::path(Bus.Folder()) / "xdg-open.log";
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << XdgLog.string() << "'\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    Path.emplace("PATH", bin.string() + ":" + std::getenv("PATH"));
    Session.emplace("DBUS_SESSION_BUS_ADDRESS", Bus.Address());
  }

  TPrivateBus Bus;
  fs::path Root, XdgLog;
  std::optional<ScopedEnv> Path, Session;
};

TEST_F(ShellDesktop, FileManagerShowsTheFileSelected) {
  ASSERT_TRUE(Bus.StartFake({"filemanager"}, "org.freedesktop.FileManager1"));
  const std::string canonical = fs::canonical(Root).string();
  // A path with a doubled slash and a trailing one still names the same file.
  ASSERT_TRUE(ShellSelectFile(Root.string() + "/a b//\xC3\xBC,x #1.jpg"));
  for (int i = 0; i < 500 && Bus.Log().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(Bus.Log(),
            std::vector<std::string>{"ShowItems file://" + canonical + "/a%20b/%C3%BC%2Cx%20%231.jpg startup="});
  EXPECT_TRUE(ReadLines(XdgLog).empty());
}

TEST_F(ShellDesktop, WithoutAnAnsweringFileManagerTheFolderOpens) {
  struct Case {
    const char* Name;
    bool Fake;
    bool Refuse;
    bool NoBus;
  };
  const Case cases[] = {
      {"file manager refuses", true, true, false},
      {"no file manager on the bus", false, false, false},
      {"no session bus", false, false, true},
  };
  const std::string folder = fs::canonical(Root / "a b").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove(XdgLog);
    if (c.Fake) {
      ASSERT_TRUE(Bus.StartFake({"filemanager", c.Refuse ? "refuse" : "answer"}, "org.freedesktop.FileManager1"));
    }
    std::optional<ScopedEnv> noBus;
    if (c.NoBus) {
      noBus.emplace("DBUS_SESSION_BUS_ADDRESS", "unix:abstract=" + lumora::testing::FreshAbstractName("lumora-no-bus"));
    }
    ASSERT_TRUE(ShellSelectFile((Root / "a b" / "\xC3\xBC,x #1.jpg").string()));
    EXPECT_EQ(WaitForLines(XdgLog, 1), std::vector<std::string>{folder});
    Bus.StopFakes();
  }
}

// A bus that is stopped (SIGSTOP of the daemon), one whose queue of callers is full, and a socket that takes
// connections and never answers: connecting and greeting each give up at the limit, and showing a file never
// waits on the bus. Before, the greeting had no limit (25 s and more), the connection none at all, and the
// caller (the window at the end of every copy) waited on both.
TEST_F(ShellDesktop, AStalledBusCostsItsLimitAndNeverHoldsTheCaller) {
  ASSERT_TRUE(Bus.StartFake({"filemanager"}, "org.freedesktop.FileManager1"));
  const std::string file = (Root / "a b" / "\xC3\xBC,x #1.jpg").string();
  // An abstract name, as the bus's own: a path below a long $TMPDIR would not fit a socket's address.
  const std::string mute = lumora::testing::FreshAbstractName("lumora-mute");
  rtl::TFileHandle listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(mute.size() + 1, sizeof addr.sun_path);
  std::memcpy(addr.sun_path + 1, mute.data(), mute.size());
  const auto addrSize = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + mute.size());
  ASSERT_EQ(bind(listener.Get(), reinterpret_cast<sockaddr*>(&addr), addrSize), 0);
  ASSERT_EQ(listen(listener.Get(), 0), 0);
  struct Case {
    const char* name;
    std::string address;
    std::function<void()> stall, resume;
  };
  std::vector<rtl::TFileHandle> queued;
  const Case cases[] = {
      {"a stopped bus", Bus.Address(), [&] { kill(Bus.DaemonPid(), SIGSTOP); },
       [&] { kill(Bus.DaemonPid(), SIGCONT); }},
      {"a socket that never answers", "unix:abstract=" + mute, [] {}, [] {}},
      {"a full queue of callers", "unix:abstract=" + mute,
       [&] {
         for (int i = 0; i < 64; ++i) {
           rtl::TFileHandle fd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
           if (connect(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), addrSize) != 0) break;
           queued.push_back(std::move(fd));
         }
       },
       [&] { queued.clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.stall();
    ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", c.address);
    auto t0 = std::chrono::steady_clock::now();
    std::string error;
    EXPECT_FALSE(TDBusConnection::OpenAddress(c.address, &error, 300));
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_FALSE(error.empty());
    EXPECT_GE(took, std::chrono::milliseconds(250));
    EXPECT_LT(took, std::chrono::milliseconds(1000));
    t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(ShellSelectFile(file));
    took = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(took, std::chrono::milliseconds(200)) << "the caller waited on the bus";
    c.resume();
  }
  // The bus that ran again showed the file; where none answered, the folder opened once the bus was given up.
  const std::string folder = fs::canonical(Root / "a b").string();
  for (int i = 0; i < 800 && ReadLines(XdgLog).size() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ReadLines(XdgLog), std::vector<std::string>(2, folder));
}

TEST(ShellHook, CallersSeeWhatWouldBeStarted) {
  const testsupport::TempDir tmp("lumora-shellhook");
  const fs::path dir = fs::canonical(tmp.Path());
  fs::create_directories(dir / "sub");
  std::ofstream(dir / "sub" / "photo.jpg") << "x";
  fs::create_symlink(dir / "sub" / "photo.jpg", dir / "link.jpg");

  std::vector<std::pair<TShellVerb, std::string>> calls;
  SetShellHook([&](TShellVerb verb, const std::string& target) {
    calls.emplace_back(verb, target);
    return true;
  });
  EXPECT_TRUE(ShellSelectFile((dir / "sub" / ".." / "sub" / "photo.jpg").string()));
  EXPECT_TRUE(ShellSelectFile((dir / "link.jpg").string()));  // the link itself, not where it points
  EXPECT_TRUE(ShellOpenFolder((dir / "sub" / "..").string()));
  EXPECT_TRUE(ShellOpenUrl("https://example.com/a"));
  EXPECT_FALSE(ShellSelectFile((dir / "missing.jpg").string()));
  EXPECT_FALSE(ShellOpenUrl("file:///etc"));
  SetShellHook(nullptr);

  const std::vector<std::pair<TShellVerb, std::string>> expected = {
      {TShellVerb::svSelectFile, (dir / "sub" / "photo.jpg").string()},
      {TShellVerb::svSelectFile, (dir / "link.jpg").string()},
      {TShellVerb::svOpenFolder, dir.string()},
      {TShellVerb::svOpenUrl, "https://example.com/a"},
  };
  EXPECT_EQ(calls, expected);
}

TEST(Shell, FileUriEncodesEverythingButUnreservedAndSlash) {
  EXPECT_EQ(FileUri("/home/u/Pictures/IMG_0001.JPG"), "file:///home/u/Pictures/IMG_0001.JPG");
  EXPECT_EQ(FileUri("/a b/c%d?e#f"), "file:///a%20b/c%25d%3Fe%23f");
  EXPECT_EQ(FileUri("/\xC3\xA9t\xC3\xA9~-_."), "file:///%C3%A9t%C3%A9~-_.");
  EXPECT_EQ(FileUri("/x\ny"), "file:///x%0Ay");
}

}  // namespace desktop
}  // namespace
}  // namespace win
