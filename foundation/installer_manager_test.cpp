/*
 * Tests progress text parsing, the progress state machine, each message type's answer and signals,
 * and whole installs driven by TScriptedInstaller, which feeds scripted messages to the handler
 * InstallMSI registered and records each answer. Further tests cover the system installer's error
 * path without a system bus, the window-message pump inside HandleMessage, and re-creating the
 * singleton.
 */
#include "foundation/installer_manager.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/win/messages.h"
#include "testing/support/scoped_env.h"

using namespace lumora;

namespace {

TEST(ParseProgressString, Table) {
  struct Case {
    const char* Text;
    bool Ok;
    TInstallProgressFields Fields;
  };
  // Each row holds a text, the expected result and the expected fields on success; "1: 0 2:
  // 99999999999" fails on the range, "5: 1" on its label, and the blank-only texts give no tokens.
  const Case cases[] = {
      {"1: 0 2: 10000 3: 0 4: 1", true, {0, 10000, 0, 1}},
      {"1: 2 2: 1260 ", true, {2, 1260, 0, 0}},
      {"1: 3 2: 7 3: x 4: y", true, {3, 7, 0, 0}},    // done after field 2
      {"1: 1 2: 25 3: 1 4: x", true, {1, 25, 1, 0}},  // done after field 3
      {"1: 0 2: 25 3: 1 4: 0", true, {0, 25, 1, 0}},
      {"1:  0   2: -5 3: 1", true, {0, -5, 1, 0}},
      {"1: 0 2:", true, {0, 0, 0, 0}},  // out of tokens
      {"1: 0 2: 100 3: 0 4: x", false, {}},
      {"1: a", false, {}},
      {"1: 2 2: 12x", false, {}},
      {"1: 0 2: 99999999999", false, {}},
      {"5: 1", false, {}},
      {"", false, {}},
      {"   ", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    // Starting at 9 shows that parsing zeroes every field it does not set.
    TInstallProgressFields f{9, 9, 9, 9};
    EXPECT_EQ(ParseProgressString(c.Text, f), c.Ok);
    if (c.Ok) {
      EXPECT_EQ(f.Field1, c.Fields.Field1);
      EXPECT_EQ(f.Field2, c.Fields.Field2);
      EXPECT_EQ(f.Field3, c.Fields.Field3);
      EXPECT_EQ(f.Field4, c.Fields.Field4);
    }
  }
}

struct Msg {
  std::uint32_t Code;
  std::string Text;
};

Msg Progress(const std::string& text) { return {INSTALLMESSAGE_PROGRESS, text}; }
Msg ActionData() { return {INSTALLMESSAGE_ACTIONDATA, "data"}; }

// Records every callback in the order it came.
struct Events {
  std::vector<std::int32_t> Progress, Done;
  std::vector<std::string> Boxes;  // caption|text|flags
  std::vector<int> Returns;
};

void Attach(TInstallerManager& m, Events& e) {
  m.SetOnProgress([&e](rtl::TObject*, std::int32_t p) { e.Progress.push_back(p); });
  m.SetOnDone([&e](rtl::TObject*, std::int32_t d) { e.Done.push_back(d); });
  m.SetOnMessageBox([&e](const std::string& text, const std::string& caption, std::uint32_t flags) {
    e.Boxes.push_back(caption + "|" + text + "|" + std::to_string(flags));
    return 1;
  });
}

// Plays messages through a scripted installer, the way a real installation delivers them.
class TScriptedInstaller : public TWindowsInstaller {
 public:
  explicit TScriptedInstaller(std::vector<Msg> script, Events& e) : Script(std::move(script)), Ev(e) {}
  void SetInternalUI(std::uint32_t Level) override { UILevel = Level; }
  void SetExternalUI(TInstallUIHandler Handler, std::uint32_t Filter) override {
    this->Handler = std::move(Handler);
    this->Filter = Filter;
  }
  // Plays the whole script synchronously through the handler registered at this moment, records
  // each answer and always reports success.
  std::uint32_t InstallProduct(const std::string& Path, const std::string& CommandLine) override {
    this->Path = Path;
    this->CommandLine = CommandLine;
    // Kept because InstallMSI resets the filter to 0 once this returns.
    FilterAtInstall = Filter;
    for (const Msg& m : Script) Ev.Returns.push_back(Handler(m.Code, m.Text));
    return ERROR_SUCCESS;
  }
  std::vector<Msg> Script;
  Events& Ev;
  TInstallUIHandler Handler;
  std::uint32_t Filter = 0, FilterAtInstall = 0, UILevel = 0;
  // CommandLine starts as "unset" so a test can see that InstallMSI passes an empty one.
  std::string Path, CommandLine = "unset";
};

TEST(InstallerManager, ProgressStateMachine) {
  struct Case {
    const char* Name;
    std::vector<Msg> Script;
    std::vector<std::int32_t> Progress;
    std::int64_t Position;
  };
  // The forward case traced: total 1000; two reports of 250 give 25 and 50; a 100-tick step and
  // action data give 600 (60); a 100-tick report sets Position to the 600 accumulated ticks (60
  // again); action data gives 700 (70).
  const Case cases[] = {
      {"forward bar: reports and action data",
       {Progress("1: 0 2: 1000 3: 0 4: 0"), Progress("1: 2 2: 250"), Progress("1: 2 2: 250"),
        Progress("1: 1 2: 100 3: 1"), ActionData(), Progress("1: 2 2: 100"), ActionData()},
       {25, 50, 60, 60, 70},
       700},
      {"nothing moves before a reset gives a total",
       {Progress("1: 2 2: 250"), Progress("1: 1 2: 100 3: 1"), ActionData()},
       {},
       0},
      {"action data disabled by action info without field 3",
       {Progress("1: 0 2: 100 3: 0 4: 0"), Progress("1: 1 2: 10 3: 1"), ActionData(), Progress("1: 1 2: 10 3: 0"),
        ActionData()},
       {10},
       10},
      {"backward bar: negative positions are reported as 0",
       {Progress("1: 0 2: 1000 3: 1 4: 0"), Progress("1: 2 2: 250"), Progress("1: 1 2: 100 3: 1"), ActionData()},
       {0, 0},
       -350},
      {"reset after the script ran starts at the total; overshoot is clamped to 100",
       {Progress("1: 0 2: 100 3: 0 4: 1"), Progress("1: 0 2: 200 3: 0 4: 0"), Progress("1: 1 2: 10 3: 1"),
        ActionData()},
       {100},
       210},
      {"halves round to even",
       {Progress("1: 0 2: 200 3: 0 4: 0"), Progress("1: 2 2: 1"), Progress("1: 2 2: 2"), Progress("1: 2 2: 2")},
       {0, 2, 2},
       5},
      {"a progress text that does not parse is ignored",
       {Progress("1: 0 2: 100 3: 0 4: 0"), Progress("1: 2 2: abc"), Progress("1: 2 2: 40")},
       {40},
       40},
      {"field 1 of 3 does nothing", {Progress("1: 0 2: 100 3: 0 4: 0"), Progress("1: 3 2: 40")}, {}, 0},
  };
  // A new manager per case, so no state carries over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Events e;
    TInstallerManager m;
    Attach(m, e);
    m.SetWindowsInstaller(std::make_unique<TScriptedInstaller>(c.Script, e));
    m.InstallMSI("/tmp/x.msi");
    EXPECT_EQ(e.Progress, c.Progress);
    EXPECT_EQ(m.ProgressState().Position, c.Position);
    EXPECT_TRUE(e.Done.empty());
    // No progress message completes the installation, and each is answered with 1.
    EXPECT_TRUE(std::all_of(e.Returns.begin(), e.Returns.end(), [](int r) { return r == 1; }));
  }
}

TEST(InstallerManager, MessageTypesAnswerAndSignal) {
  struct Case {
    Msg Message;
    int Return;
    std::vector<std::int32_t> Done;
    std::vector<std::string> Boxes;
  };
  // Flags are the bits outside the type mask, shown in decimal: 0x10 is 16, 0x11 is 17, 0x30 is
  // 48.
  const Case cases[] = {
      {{INSTALLMESSAGE_FATALEXIT | 0x10, "It broke"}, 0, {1}, {"Fatal Error|It broke|16"}},
      {{INSTALLMESSAGE_FATALEXIT, ""}, 0, {1}, {}},
      {{INSTALLMESSAGE_ERROR | 0x11, "Error 1603"}, 0, {2}, {"Error|Error 1603|17"}},
      {{INSTALLMESSAGE_WARNING | 0x30, "Careful"}, 0, {3}, {"Warning|Careful|48"}},
      {{INSTALLMESSAGE_USER, "u"}, 1, {}, {}},
      {{INSTALLMESSAGE_INFO, "i"}, 1, {}, {}},
      {{INSTALLMESSAGE_FILESINUSE, "f"}, 0, {4}, {}},
      {{INSTALLMESSAGE_RESOLVESOURCE, ""}, 0, {}, {}},
      {{INSTALLMESSAGE_OUTOFDISKSPACE, ""}, 1, {5}, {}},
      {{INSTALLMESSAGE_ACTIONSTART, "a"}, 1, {}, {}},
      {{INSTALLMESSAGE_COMMONDATA, "c"}, 1, {}, {}},
      {{INSTALLMESSAGE_INITIALIZE, ""}, 1, {}, {}},
      {{INSTALLMESSAGE_SHOWDIALOG, ""}, 1, {}, {}},
      {{INSTALLMESSAGE_INSTALLSTART, ""}, 1, {}, {}},
      {{INSTALLMESSAGE_INSTALLEND, ""}, 1, {}, {}},
      {{INSTALLMESSAGE_TERMINATE, ""}, 1, {0}, {}},
      {{INSTALLMESSAGE_RMFILESINUSE, ""}, 1, {7}, {}},
      {{INSTALLMESSAGE_PERFORMANCE, ""}, 1, {}, {}},
      {{0x42000000, ""}, 1, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Message.Code);
    Events e;
    TInstallerManager m;
    Attach(m, e);
    // HandleMessage is called directly; no installer is involved.
    EXPECT_EQ(m.HandleMessage(c.Message.Code, c.Message.Text), c.Return);
    EXPECT_EQ(e.Done, c.Done);
    EXPECT_EQ(e.Boxes, c.Boxes);
  }
}

TEST(InstallerManager, InstallRunsTheScriptWithFullUIAndFreshState) {
  Events e;
  TInstallerManager m;
  Attach(m, e);
  // A raw pointer keeps the installer inspectable after the manager takes ownership; it stays
  // valid until the next SetWindowsInstaller replaces it.
  auto* first = new TScriptedInstaller(
      {{INSTALLMESSAGE_ERROR, "Error 1925"}, Progress("1: 0 2: 100 3: 0 4: 1"), {INSTALLMESSAGE_TERMINATE, ""}}, e);
  m.SetWindowsInstaller(std::unique_ptr<TWindowsInstaller>(first));
  EXPECT_EQ(m.InstallMSI("/data/AppleMobileDeviceSupport64.msi"), ERROR_SUCCESS);
  EXPECT_EQ(first->UILevel, INSTALLUILEVEL_FULL);
  EXPECT_EQ(first->FilterAtInstall, INSTALLLOGMODE_ALL);
  EXPECT_EQ(first->Path, "/data/AppleMobileDeviceSupport64.msi");
  EXPECT_EQ(first->CommandLine, "");
  EXPECT_FALSE(first->Handler);  // unregistered once the installation is over
  // The error completes with 2 and the terminate message with 0; a completion does not stop later
  // messages.
  EXPECT_EQ(e.Done, (std::vector<std::int32_t>{2, 0}));
  EXPECT_EQ(e.Boxes, std::vector<std::string>{"Error|Error 1925|0"});
  // Set by field 4 of the reset and still visible after InstallMSI returned.
  EXPECT_TRUE(m.ProgressState().ScriptRunning);

  // A second installation starts from a fresh state: its reset does not see the first one's running script.
  e = Events{};
  m.SetWindowsInstaller(std::make_unique<TScriptedInstaller>(
      std::vector<Msg>{Progress("1: 0 2: 100 3: 0 4: 0"), Progress("1: 1 2: 10 3: 1"), ActionData()}, e));
  m.InstallMSI("/data/b.msi");
  // Fresh state starts this reset at 0, so one 10-tick step of 100 is 10 percent; a carried-over
  // ScriptRunning would start at 100 and be clamped to 100.
  EXPECT_EQ(e.Progress, std::vector<std::int32_t>{10});
}

TEST(InstallerManager, SystemInstallerReportsNotSupportedThroughTheErrorPath) {
  // No system bus, so no package service: the same answer on every machine.
  const testsupport::ScopedEnv noBus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/lumora-test-bus");
  Events e;
  TInstallerManager m;
  Attach(m, e);
  // The system installer reports the failure both as its result and as an error message through
  // the registered handler, which shows a box with flags 16 and completes with DoneError.
  EXPECT_EQ(m.InstallMSI("/data/AppleMobileDeviceSupport64.msi"), ERROR_INSTALL_PLATFORM_UNSUPPORTED);
  EXPECT_EQ(e.Done, std::vector<std::int32_t>{TInstallerManager::DoneError});
  EXPECT_EQ(e.Boxes, std::vector<std::string>{std::string("Error|") + WindowsInstallerNotSupportedText + "|16"});
  EXPECT_TRUE(e.Progress.empty());
}

TEST(InstallerManager, EachMessageDeliversPendingWindowMessages) {
  const testsupport::RuntimeFolders folders(testsupport::RuntimeFolders::kRuntime, "lumora-installer");
  int delivered = 0;
  ASSERT_TRUE(win::RegisterClass(
      {"InstallerTestWindow", [&](win::HWND h, win::UINT msg, win::WPARAM w, win::LPARAM l) -> win::LRESULT {
         if (msg == win::WM_USER + 7) ++delivered;
         return win::DefWindowProc(h, msg, w, l);
       }}));
  const win::HWND hwnd = win::CreateWindow("InstallerTestWindow", "installer test");
  ASSERT_NE(hwnd, 0u);
  // Posted before the call, so it waits until something pumps this thread.
  ASSERT_TRUE(win::PostMessage(hwnd, win::WM_USER + 7, 0, 0));
  TInstallerManager m;
  m.HandleMessage(INSTALLMESSAGE_ACTIONSTART, "InstallFiles");
  // ProcessMessages inside HandleMessage delivered it exactly once.
  EXPECT_EQ(delivered, 1);
  win::DestroyWindow(hwnd);
  win::UnregisterClass("InstallerTestWindow");
}

TEST(InstallerManager, DeletingTheInstanceLetsTheNextCallMakeANewOne) {
  TInstallerManager* first = TInstallerManager::GetInstance();
  EXPECT_EQ(TInstallerManager::GetInstance(), first);
  // The destructor clears the registered instance.
  delete first;
  TInstallerManager* second = TInstallerManager::GetInstance();
  // A new object may reuse the freed address, so only its existence is checked.
  ASSERT_NE(second, nullptr);
  delete second;
}

}  // namespace
