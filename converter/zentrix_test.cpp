// The Zentrix program as its hosts see it: started hidden with a token while the host window exists, then
// driven by WM_COPYDATA requests from this process.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <thread>

#include "converter/converter_protocol.h"
#include "converter/converter_test_support.h"
#include "converter/other_hosts_test_support.h"
#include "platform/programs/program_copy_test_support.h"
#include "platform/win/host_watch.h"
#include "platform/win/messages.h"
#include "platform/win/process.h"
#include "platform/win/registry.h"
#include "testing/support/runtime_environment.h"

namespace {

using namespace zentrix::testing;
using namespace zentrix;

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new testsupport::RuntimeFoldersEnvironment);

// A copy under a name of its own: a test beside this one that ends its converter by the program's name (as a
// client stops its helper) never ends the converter of this one.
std::string ZentrixPath() {
  static const helper::testing::TProgramCopy copy(kZentrixProgramName);
  return copy.Path();
}

// A host window of class "TFormMain" owned by this test's thread.
struct HostWindow {
  win::HWND hwnd = 0;
  explicit HostWindow(const char* title) {
    win::RegisterClass({kHostWindowClass, win::DefWindowProc});
    hwnd = win::CreateWindow(kHostWindowClass, title);
  }
  ~HostWindow() {
    if (hwnd) win::DestroyWindow(hwnd);
  }
};

struct Zentrix {
  pid_t pid = -1;
  win::HWND hwnd = 0;
  ~Zentrix() {
    if (pid > 0 && !win::WaitForProcess(pid, 0)) {
      kill(pid, SIGKILL);
      win::WaitForProcess(pid, 5000);
    }
  }
  // Starts the program and waits for its window (or its end).
  void Start(const std::vector<std::string>& args, int showMode = win::SW_HIDE, const std::string& workDir = "") {
    std::string error;
    pid = win::StartProcess(ZentrixPath(), args, workDir, showMode, &error);
    ASSERT_GT(pid, 0) << error;
    for (int i = 0; i < 250 && !hwnd; ++i) {
      hwnd = win::FindWindow(kZentrixWindowClass, kZentrixWindowTitle);
      if (hwnd || win::WaitForProcess(pid, 0)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  int Exit() {
    int code = -1;
    EXPECT_TRUE(win::WaitForProcess(pid, 10000, &code));
    pid = -1;
    return code;
  }
  win::LRESULT Send(std::uintptr_t code, const std::vector<std::uint8_t>& payload) {
    win::COPYDATASTRUCT cds{code, static_cast<win::DWORD>(payload.size()), const_cast<std::uint8_t*>(payload.data())};
    return win::SendMessage(hwnd, win::WM_COPYDATA, 0, reinterpret_cast<win::LPARAM>(&cds));
  }
};

// Started by Lumora with its token: 601, 602 and 603 each write their file; unknown codes and payloads
// without their zero are ignored; WM_CLOSE ends the program with exit code 0.
TEST(Zentrix, ConvertsRequestsFromItsHost) {
  TempDir dir;
  const auto stream = Stream("colour8.hevc");
  ASSERT_TRUE(heiffix::WriteFileBytes(dir / "grid.heic",
                                      heiffix::MakeGridFile(stream, 2, 2, 100, 128, {}, heiffix::MakeExifItem(6))));
  heiffix::THeifBuilder single(stream);
  single.SetPrimary(single.AddImage(5));
  ASSERT_TRUE(heiffix::WriteFileBytes(dir / "single.heif", single.Build()));

  HostWindow host(HostWindowTitle(TConverterHost::chLumora));
  ASSERT_NE(host.hwnd, 0u);
  Zentrix z;
  z.Start({StartToken(TConverterHost::chLumora)});
  ASSERT_NE(z.hwnd, 0u) << "Zentrix did not create its window";

  z.Send(600, OtherHostsPayload(dir / "grid.heic", dir / "unknown.jpg"));
  auto noZero = OtherHostsPayload(dir / "grid.heic", dir / "nozero.jpg");
  noZero.resize(noZero.size() - 2);
  z.Send(ZENTRIX_HEIC_TO_JPEG, noZero);
  EXPECT_EQ(z.Send(ZENTRIX_HEIC_TO_JPEG, OtherHostsPayload(dir / "grid.heic", dir / "grid.heic.jpg")), 0);
  z.Send(ZENTRIX_HEIF_TO_JPEG, OtherHostsPayload(dir / "single.heif", dir / "single.heif.jpg"));
  z.Send(ZENTRIX_HEIF_TO_JPEG, OtherHostsPayload(dir / "grid.heic", dir / "grid602.jpg"));
  z.Send(ZENTRIX_HEIC_TO_PNG, OtherHostsPayload(dir / "grid.heic", dir / "grid.png"));
  // The send returns when the conversion is over: the files are there at once.
  heiffix::TestImage image;
  std::vector<heiffix::JpegMarker> markers;
  ASSERT_TRUE(heiffix::ReadJpeg(dir / "grid.heic.jpg", image, &markers));
  EXPECT_EQ(image.width, 100u);
  EXPECT_EQ(image.height, 128u);
  ASSERT_FALSE(markers.empty());
  EXPECT_EQ(markers.front().code, 0xE1);
  ASSERT_TRUE(heiffix::ReadJpeg(dir / "single.heif.jpg", image));
  EXPECT_EQ(NearestTile(image.At(32, 32)), 5);
  ASSERT_TRUE(heiffix::ReadPng(dir / "grid.png", image));
  EXPECT_EQ(image.channels, 4);
  // 602 on a grid picture: the grid, without the Exif block.
  markers.clear();
  ASSERT_TRUE(heiffix::ReadJpeg(dir / "grid602.jpg", image, &markers));
  EXPECT_EQ(image.width, 100u);
  for (const auto& m : markers) EXPECT_NE(m.code, 0xE1);
  EXPECT_FALSE(fs::exists(dir / "unknown.jpg"));
  EXPECT_FALSE(fs::exists(dir / "nozero.jpg"));

  win::SendMessage(z.hwnd, win::WM_CLOSE, 0, 0);
  EXPECT_EQ(z.Exit(), 0);
}

// The other hosts' requests name no folder: their output replaces a file of its name, whole, and leaves no
// temporary file. Lumora's name the copy's folder and its identity: a file there is never replaced, and a
// folder whose path leads to another folder now is refused by the send's result.
TEST(Zentrix, ReplacesOnlyForTheOtherHostsAndWritesOnlyIntoTheVeryFolderItIsTold) {
  TempDir dir;
  ASSERT_TRUE(heiffix::WriteFileBytes(
      dir / "grid.heic", heiffix::MakeGridFile(Stream("colour8.hevc"), 2, 2, 100, 128, {}, heiffix::MakeExifItem(6))));
  const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
  ASSERT_TRUE(heiffix::WriteFileBytes(dir / "theirs.jpg", old));
  ASSERT_TRUE(heiffix::WriteFileBytes(dir / "ours.jpg", old));
  HostWindow host(HostWindowTitle(TConverterHost::chPellwick));
  ASSERT_NE(host.hwnd, 0u);
  Zentrix z;
  z.Start({StartToken(TConverterHost::chPellwick)});
  ASSERT_NE(z.hwnd, 0u) << "Zentrix did not create its window";

  EXPECT_EQ(z.Send(ZENTRIX_HEIC_TO_JPEG, OtherHostsPayload(dir / "grid.heic", dir / "theirs.jpg")), kConvertDone);
  heiffix::TestImage image;
  ASSERT_TRUE(heiffix::ReadJpeg(dir / "theirs.jpg", image)) << "replaced by the whole new picture";
  EXPECT_EQ(image.width, 100u);
  const rtl::TFileHandle held = rtl::OpenFile(dir.Path(), O_RDONLY | O_DIRECTORY);
  const rtl::TFolderIdentity identity = rtl::FolderIdentityOf(held);
  EXPECT_EQ(
      z.Send(ZENTRIX_HEIC_TO_JPEG, BuildConvertPayload(dir / "grid.heic", dir / "ours.jpg", dir.Path(), identity)),
      kConvertDone);
  EXPECT_EQ(heiffix::ReadFileBytes(dir / "ours.jpg"), old) << "a copy's file is never replaced";
  fs::create_directories(dir / "other");
  EXPECT_EQ(z.Send(ZENTRIX_HEIC_TO_JPEG,
                   BuildConvertPayload(dir / "grid.heic", dir / "other/new.jpg", dir / "other", identity)),
            kConvertFolderRefused);
  EXPECT_TRUE(fs::is_empty(dir / "other"));
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.Path())) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"grid.heic", "theirs.jpg", "ours.jpg", "other"})) << "no temporary left";

  win::SendMessage(z.hwnd, win::WM_CLOSE, 0, 0);
  EXPECT_EQ(z.Exit(), 0);
}

// The other hosts' paths are taken as they are: a relative one lies in the converter's working folder (as the
// host started it), the output written there as any other, whole. Before, an output named without a folder was
// not written at all.
TEST(Zentrix, TheOtherHostsRelativePathsLieInItsWorkingFolder) {
  TempDir dir;
  fs::create_directories(dir / "sub");
  ASSERT_TRUE(heiffix::WriteFileBytes(dir / "sub/grid.heic",
                                      heiffix::MakeGridFile(Stream("colour8.hevc"), 2, 2, 100, 128, {})));
  ASSERT_TRUE(heiffix::WriteFileBytes(dir / "old.jpg", {'o', 'l', 'd'}));
  HostWindow host(HostWindowTitle(TConverterHost::chMirabel));
  ASSERT_NE(host.hwnd, 0u);
  Zentrix z;
  z.Start({StartToken(TConverterHost::chMirabel)}, win::SW_HIDE, dir.Path());
  ASSERT_NE(z.hwnd, 0u) << "Zentrix did not create its window";

  const struct {
    std::string input, output, written;
  } cases[] = {
      {"sub/grid.heic", "out.jpg", "out.jpg"},         {"./sub/grid.heic", "sub/out.jpg", "sub/out.jpg"},
      {dir / "sub/grid.heic", "./dot.jpg", "dot.jpg"}, {"sub/../sub/grid.heic", "sub/../up.jpg", "up.jpg"},
      {"sub/grid.heic", "old.jpg", "old.jpg"},  // replaced, as the other hosts' outputs are
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input + " -> " + c.output);
    EXPECT_EQ(z.Send(ZENTRIX_HEIC_TO_JPEG, OtherHostsPayload(c.input, c.output)), kConvertDone);
    heiffix::TestImage image;
    ASSERT_TRUE(heiffix::ReadJpeg(dir / c.written, image));
    EXPECT_EQ(image.width, 100u);
  }
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.Path())) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"sub", "out.jpg", "dot.jpg", "up.jpg", "old.jpg"})) << "no temporary left";

  win::SendMessage(z.hwnd, win::WM_CLOSE, 0, 0);
  EXPECT_EQ(z.Exit(), 0);
}

// A host that is gone (killed, crashed) cannot end its converter: the converter sees its window go and ends
// by itself within a few seconds.
TEST(Zentrix, EndsWhenItsHostWindowIsGone) {
  auto host = std::make_unique<HostWindow>(HostWindowTitle(TConverterHost::chLumora));
  ASSERT_NE(host->hwnd, 0u);
  Zentrix z;
  z.Start({StartToken(TConverterHost::chLumora)});
  ASSERT_NE(z.hwnd, 0u) << "Zentrix did not create its window";
  host.reset();
  int code = -1;
  const bool ended = win::WaitForProcess(z.pid, 5000, &code);
  ASSERT_TRUE(ended) << "Zentrix outlived its host's window";
  EXPECT_EQ(code, 0);
  z.pid = -1;
}

// The start check: the first argument is one known token, followed by nothing or by its host's process, the
// start is hidden, and the token's own host window exists. Otherwise the program ends with exit code 1.
TEST(Zentrix, StartCheck) {
  const std::string lumora = StartToken(TConverterHost::chLumora);
  const std::string pellwick = StartToken(TConverterHost::chPellwick);
  const std::vector<std::string> host = win::HostArguments();
  ASSERT_EQ(host.size(), 2u);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int showMode;
    const char* hostTitle;  // the host window that exists, if any
    bool runs;
  };
  const Case cases[] = {
      {"Lumora's token without Lumora", {lumora}, win::SW_HIDE, nullptr, false},
      {"Lumora's token with a sibling's window", {lumora}, win::SW_HIDE, "vorlanpellwick", false},
      {"shown start", {lumora}, win::SW_SHOWNORMAL, "vorlanlumora", false},
      {"no show mode given", {lumora}, -1, "vorlanlumora", false},
      {"longer argument", {lumora + "x"}, win::SW_HIDE, "vorlanlumora", false},
      {"second argument", {lumora, "x"}, win::SW_HIDE, "vorlanlumora", false},
      {"the host's process after the token", {lumora, host[0], host[1]}, win::SW_HIDE, "vorlanlumora", true},
      {"a host process that is no number", {lumora, "x" + host[0], host[1]}, win::SW_HIDE, "vorlanlumora", false},
      {"the host's process and more", {lumora, host[0], host[1], "1"}, win::SW_HIDE, "vorlanlumora", false},
      {"the host's process before the token", {host[0], host[1], lumora}, win::SW_HIDE, "vorlanlumora", false},
      {"no argument", {}, win::SW_HIDE, "vorlanlumora", false},
      {"a sibling's token with its window", {pellwick}, win::SW_HIDE, "vorlanpellwick", true},
      {"the third token with its window", {StartToken(TConverterHost::chMirabel)}, win::SW_HIDE, "vorlanmirabel", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<HostWindow> host;
    if (c.hostTitle) host = std::make_unique<HostWindow>(c.hostTitle);
    Zentrix z;
    if (c.showMode < 0) {
      // Started without the show-mode variable, as a plain program start would.
      std::vector<std::string> env;
      for (char** e = environ; *e; ++e) {
        if (std::string(*e).rfind(std::string(win::kShowCmdVariable) + "=", 0) != 0) env.push_back(*e);
      }
      std::vector<char*> envp;
      for (auto& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      const std::string program = ZentrixPath();
      char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(lumora.c_str()), nullptr};
      pid_t pid = -1;
      ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
      continue;
    }
    z.Start(c.args, c.showMode);
    if (c.runs) {
      EXPECT_NE(z.hwnd, 0u);
      win::SendMessage(z.hwnd, win::WM_CLOSE, 0, 0);
      EXPECT_EQ(z.Exit(), 0);
    } else {
      EXPECT_EQ(z.Exit(), 1);
    }
  }
}

// The tokens come from the settings, with built-in defaults: a token set there replaces the default.
TEST(Zentrix, TokenFromSettings) {
  EXPECT_EQ(StartToken(TConverterHost::chLumora), DefaultStartToken(TConverterHost::chLumora));
  std::set<std::string> defaults;
  for (auto h : kConverterHosts) defaults.insert(DefaultStartToken(h));
  EXPECT_EQ(defaults.size(), 3u);
  {
    win::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kTokenSettingsKey, true));
    reg.WriteString(TokenSettingName(TConverterHost::chLumora), "site-token-1");
    reg.WriteInteger(TokenSettingName(TConverterHost::chPellwick), 5);  // of the wrong type: the default
  }
  EXPECT_EQ(StartToken(TConverterHost::chLumora), "site-token-1");
  EXPECT_EQ(StartToken(TConverterHost::chPellwick), DefaultStartToken(TConverterHost::chPellwick));

  HostWindow host(HostWindowTitle(TConverterHost::chLumora));
  Zentrix old;
  old.Start({DefaultStartToken(TConverterHost::chLumora)});
  EXPECT_EQ(old.Exit(), 1);
  Zentrix z;
  z.Start({"site-token-1"});
  EXPECT_NE(z.hwnd, 0u);
  win::SendMessage(z.hwnd, win::WM_CLOSE, 0, 0);
  EXPECT_EQ(z.Exit(), 0);
}

}  // namespace
