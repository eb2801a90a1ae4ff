// Ostlink as Lumora meets it: a separate process, started hidden with the start token, on a simulated device,
// talking to a window of class "TFormMain" and caption "vorlanlumora" in this process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "connector/connector_protocol.h"
#include "platform/mobiledevice/simulated_device.h"
#include "platform/mobiledevice/simulated_device_test_support.h"
#include "platform/win/message_queue.h"
#include "platform/win/message_wire.h"
#include "platform/win/messages.h"
#include "platform/win/messages_test_support.h"
#include "platform/win/process.h"
#include "platform/win/registry.h"
#include "testing/support/runtime_environment.h"
#include "testing/support/sanitizers.h"
#include "testing/support/temp_dir.h"

using namespace ostlink;
namespace fs = std::filesystem;

namespace {

// Runtime folder (windows) and registry of this test process, inherited by the Ostlink it starts.
[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(
    new testsupport::RuntimeFoldersEnvironment(testsupport::RuntimeFolders::kBoth, "lumora-ost"));

std::string OstlinkPath() {
  const char* bin = std::getenv("LUMORA_BIN_DIR");
  return std::string(bin ? bin : ".") + "/Ostlink";
}

struct TReport {
  win::DWORD code = 0;
  win::WPARAM sender = 0;
  win::DWORD cbData = 0;
  bool hasData = false;
  std::string text;   // as Unicode
  std::string bytes;  // narrowed byte by byte
};

// Lumora's main window, as far as the connector can tell.
class THostWindow {
 public:
  THostWindow() {
    static bool registered = false;
    if (!registered) {
      win::WNDCLASS wc;
      wc.lpszClassName = kHostWindowClass;
      wc.lpfnWndProc = [](win::HWND h, win::UINT msg, win::WPARAM w, win::LPARAM l) -> win::LRESULT {
        if (msg == win::WM_COPYDATA && Current != nullptr) Current->OnCopyData(w, l);
        return msg == win::WM_COPYDATA ? 0 : win::DefWindowProc(h, msg, w, l);
      };
      registered = win::RegisterClass(wc);
      EXPECT_TRUE(registered);
    }
    FWindow = win::CreateWindow(kHostWindowClass, kHostWindowTitle);
    Current = this;
  }
  ~THostWindow() {
    Current = nullptr;
    win::DestroyWindow(FWindow);
  }

  std::vector<TReport> reports;
  std::function<void(const TReport&)> onReport;

  // Delivers messages until the predicate holds or the time is up.
  bool PumpUntil(const std::function<bool()>& done, int seconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      win::ProcessPendingMessages();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd pfd{win::MessageQueueFd(), POLLIN, 0};
      poll(&pfd, 1, 20);
    }
  }
  bool PumpUntilReport(win::DWORD code, int seconds = 20) {
    return PumpUntil([&] { return Has(code); }, seconds);
  }
  bool Has(win::DWORD code) const {
    for (const auto& r : reports)
      if (r.code == code) return true;
    return false;
  }
  const TReport& Last(win::DWORD code) const {
    for (auto it = reports.rbegin(); it != reports.rend(); ++it)
      if (it->code == code) return *it;
    static const TReport none;
    return none;
  }

 private:
  void OnCopyData(win::WPARAM sender, win::LPARAM l) {
    const auto* cds = reinterpret_cast<const win::COPYDATASTRUCT*>(l);
    TReport r;
    r.code = static_cast<win::DWORD>(cds->dwData);
    r.sender = sender;
    r.cbData = cds->cbData;
    r.hasData = cds->lpData != nullptr;
    r.text = DecodeReportText(*cds);
    r.bytes = DecodeReportBytes(*cds);
    reports.push_back(r);
    if (onReport) onReport(reports.back());
  }

  static THostWindow* Current;
  win::HWND FWindow = 0;
};
THostWindow* THostWindow::Current = nullptr;

win::LRESULT SendRequest(win::HWND target, win::DWORD code, const std::string* text) {
  std::vector<std::uint8_t> bytes;
  win::COPYDATASTRUCT cds;
  cds.dwData = code;
  if (text) {
    bytes = EncodeRequestText(*text);
    cds.cbData = static_cast<win::DWORD>(bytes.size());
    cds.lpData = bytes.data();
  }
  return win::SendMessage(target, win::WM_COPYDATA, 0, reinterpret_cast<win::LPARAM>(&cds));
}

// 1012 as Lumora sends it: the folder with the identity of the folder it holds open there.
win::LRESULT NameCopyFolder(win::HWND target, const std::string& folder) {
  std::string text;
  EXPECT_TRUE(JoinCopyFolder(folder, rtl::FolderIdentityOf(rtl::OpenFile(folder, O_RDONLY | O_DIRECTORY)), &text));
  return SendRequest(target, OSTLINK_COPY_FOLDER, &text);
}

// Lumora answers a device's arrival with its data folder from inside its handling (a send nested in
// Ostlink's); the connector's window, found on the way, lands in *connector.
void AnswerArrivalsWithDataFolder(THostWindow& host, const std::string& data, win::HWND* connector) {
  host.onReport = [&data, connector](const TReport& r) {
    if (r.code != OSTLINK_DEVICE_ARRIVED) return;
    *connector = win::FindWindow(kConnectorWindowClass, kConnectorWindowTitle);
    SendRequest(*connector, OSTLINK_DATA_FOLDER, &data);
  };
}

// Lumora's worker thread: the request blocks it while this thread keeps handling the reports.
void RequestFromWorker(THostWindow& host, win::HWND target, win::DWORD code, const std::string* text,
                       win::DWORD finalReport) {
  bool sent = false;
  std::thread worker([&] {
    SendRequest(target, code, text);
    sent = true;
  });
  EXPECT_TRUE(host.PumpUntilReport(finalReport));
  worker.join();
  EXPECT_TRUE(sent);
}

using testsupport::ReadFile;

class TOstlink {
 public:
  TOstlink(const std::string& devices, const std::vector<std::string>& args, int showMode) {
    // Without a folder of simulated devices Ostlink uses the real device library.
    if (!devices.empty()) setenv(md::kSimulatedDevicesVariable, devices.c_str(), 1);
    FPid = win::StartProcess(OstlinkPath(), args, "", showMode);
    unsetenv(md::kSimulatedDevicesVariable);
  }
  ~TOstlink() {
    if (FPid > 0 && !win::WaitForProcess(FPid, 0)) {
      kill(FPid, SIGKILL);
      win::WaitForProcess(FPid, 5000);
    }
  }
  bool Started() const { return FPid > 0; }
  pid_t Pid() const { return FPid; }
  bool Running() const { return FPid > 0 && !win::WaitForProcess(FPid, 0); }
  // The exit code, or -1 when it does not end in time.
  int Wait(int ms = 10000) {
    int code = -1;
    return win::WaitForProcess(FPid, ms, &code) ? code : -1;
  }

 private:
  pid_t FPid = -1;
};

TEST(OstlinkProcess, ReadsTheLibraryCopiesAFileAndReportsRemoval) {
  md::TSimulatedDeviceFolder devices;
  devices.AddDevice("00008110-001A2B3C4D5E", R"({"values": {"UniqueDeviceID": "00008110-001A2B3C4D5E",
      "ProductType": "iPhone14,2", "ProductVersion": "17.1", "DeviceName": "Name’s iPhone"}})");
  const std::string udid = "00008110-001A2B3C4D5E";
  devices.WriteFile(udid, "PhotoData/Photos.sqlite", "library");
  devices.WriteFile(udid, "PhotoData/Thumbnails/4531.ithmb", "astc thumbnails");
  devices.WriteFile(udid, "DCIM/100APPLE/IMG_0001.THM", "thm");
  devices.WriteFile(udid, "DCIM/100APPLE/Ünïcödé ✓.HEIC", "a picture");

  const testsupport::TempDir dataFolder("lumora-ostdata");
  const std::string data = dataFolder.Path() + "/";
  fs::create_directories(data + "camera");
  fs::create_directories(data + "iPhone/Thumbs");
  const std::string save = data + "Sparade bilder/";
  fs::create_directories(save);

  THostWindow host;
  win::HWND connector = 0;
  AnswerArrivalsWithDataFolder(host, data, &connector);
  TOstlink ostlink(devices.Root(), {ConnectorStartToken()}, win::SW_HIDE);
  ASSERT_TRUE(ostlink.Started());
  ASSERT_TRUE(host.PumpUntilReport(OSTLINK_DEVICE_ARRIVED));
  const TReport& arrived = host.Last(OSTLINK_DEVICE_ARRIVED);
  EXPECT_EQ(arrived.text, udid + "-#*##*#-iPhone14,2-#*##*#-17.1-#*##*#-Name’s iPhone");
  ASSERT_NE(connector, 0u);
  EXPECT_EQ(arrived.sender, connector) << "reports carry the connector's window";

  RequestFromWorker(host, connector, OSTLINK_READ_PHOTO_LIBRARY, nullptr, OSTLINK_FILE_LIST);
  EXPECT_EQ(host.Last(OSTLINK_FILE_LIST).text, "filelist1#12#5#");
  EXPECT_EQ(ReadFile(data + "pdsq.qlx"), "library");
  EXPECT_EQ(ReadFile(data + "pscq.qlx"), "astc thumbnails");
  EXPECT_EQ(ReadFile(data + "camera/100APPLESLASHIMG_0001.THM"), "thm");

  // A file whose name is not ASCII, into the folder named for the copy.
  std::string target = save + "100APPLEÜnïcödé ✓.HEIC";
  std::string request = "DCIM/100APPLE/Ünïcödé ✓.HEIC|" + target;
  EXPECT_EQ(NameCopyFolder(connector, save), kCopyFolderHeld) << "the send's result says the folder is held";
  host.reports.clear();
  RequestFromWorker(host, connector, OSTLINK_COPY_MEDIA_FILE, &request, OSTLINK_MEDIA_COPIED);
  EXPECT_EQ(host.Last(OSTLINK_FILE_SIZE).bytes, "9");
  EXPECT_EQ(host.Last(OSTLINK_MEDIA_COPIED).bytes, target) << "the UTF-8 path comes back byte for byte";
  EXPECT_EQ(ReadFile(target), "a picture");
  // A folder named without its identity is refused, and one let go with an empty text: no file either way.
  EXPECT_EQ(SendRequest(connector, OSTLINK_COPY_FOLDER, &save), kCopyFolderUnidentified);
  request = "DCIM/100APPLE/Ünïcödé ✓.HEIC|" + save + "refused.HEIC";
  host.reports.clear();
  RequestFromWorker(host, connector, OSTLINK_COPY_MEDIA_FILE, &request, OSTLINK_MEDIA_COPIED);
  EXPECT_FALSE(host.Last(OSTLINK_MEDIA_COPIED).hasData);
  EXPECT_EQ(NameCopyFolder(connector, save), kCopyFolderHeld);
  const std::string none;
  EXPECT_EQ(SendRequest(connector, OSTLINK_COPY_FOLDER, &none), kCopyFolderReleased);
  host.reports.clear();
  RequestFromWorker(host, connector, OSTLINK_COPY_MEDIA_FILE, &request, OSTLINK_MEDIA_COPIED);
  EXPECT_FALSE(host.Last(OSTLINK_MEDIA_COPIED).hasData);
  EXPECT_FALSE(fs::exists(save + "refused.HEIC"));

  host.reports.clear();
  devices.Control("remove " + udid);
  ASSERT_TRUE(host.PumpUntilReport(OSTLINK_DEVICE_REMOVED));
  EXPECT_EQ(host.Last(OSTLINK_DEVICE_REMOVED).bytes, udid);

  // Closing its window ends the program normally.
  win::SendMessage(connector, win::WM_CLOSE, 0, 0);
  EXPECT_EQ(ostlink.Wait(), 0);
  EXPECT_EQ(win::FindWindow(kConnectorWindowClass, kConnectorWindowTitle), 0u);
}

win::HWND WaitForConnectorWindow() {
  win::HWND connector = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (connector == 0 && std::chrono::steady_clock::now() < deadline) {
    connector = win::FindWindow(kConnectorWindowClass, kConnectorWindowTitle);
    if (connector == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return connector;
}

// On a machine without usbmuxd (as where tests run) nothing arrives and the program still ends cleanly.
TEST(OstlinkProcess, RealDeviceLibraryWithoutDevices) {
  THostWindow host;
  TOstlink ostlink("", {ConnectorStartToken()}, win::SW_HIDE);
  const win::HWND connector = WaitForConnectorWindow();
  ASSERT_NE(connector, 0u);
  host.PumpUntil([] { return false; }, 1);
  std::string data = "/nowhere/";
  SendRequest(connector, OSTLINK_DATA_FOLDER, &data);
  RequestFromWorker(host, connector, OSTLINK_READ_PHOTO_LIBRARY, nullptr, OSTLINK_FILE_LIST);
  EXPECT_EQ(host.Last(OSTLINK_FILE_LIST).text, "filelist");
  std::string request = "DCIM/100APPLE/IMG_0001.HEIC|/nowhere/IMG_0001.HEIC";
  RequestFromWorker(host, connector, OSTLINK_COPY_MEDIA_FILE, &request, OSTLINK_MEDIA_COPIED);
  EXPECT_EQ(host.reports.size(), 2u) << "only the two final reports";
  win::SendMessage(connector, win::WM_CLOSE, 0, 0);
  EXPECT_EQ(ostlink.Wait(), 0);
}

TEST(OstlinkProcess, RefusesAnyOtherStart) {
  md::TSimulatedDeviceFolder devices;
  devices.AddPlainDevice("dev1");
  const std::string token = ConnectorStartToken();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int showMode;
  } cases[] = {
      {"no argument", {}, win::SW_HIDE},
      {"longer", {token + "x"}, win::SW_HIDE},
      {"shorter", {token.substr(0, token.size() - 1)}, win::SW_HIDE},
      {"two arguments", {token, token}, win::SW_HIDE},
      {"a host process that is no number", {token, "x1", "1"}, win::SW_HIDE},
      {"a host process and more", {token, "1", "1", "1"}, win::SW_HIDE},
      {"shown", {token}, win::SW_SHOWNORMAL},
      {"default show mode", {token}, win::SW_SHOWDEFAULT},
  };
  THostWindow host;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TOstlink ostlink(devices.Root(), c.args, c.showMode);
    ASSERT_TRUE(ostlink.Started());
    EXPECT_EQ(ostlink.Wait(), 1);
  }
  host.PumpUntil([] { return false; }, 0);
  EXPECT_TRUE(host.reports.empty());
}

TEST(OstlinkProcess, TokenFromTheSetting) {
  md::TSimulatedDeviceFolder devices;
  {
    win::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    reg.WriteString(kStartTokenValue, "a token of our own");
  }
  {
    TOstlink ostlink(devices.Root(), {kDefaultStartToken}, win::SW_HIDE);
    EXPECT_EQ(ostlink.Wait(), 1) << "the default no longer opens it";
  }
  TOstlink ostlink(devices.Root(), {"a token of our own"}, win::SW_HIDE);
  const win::HWND connector = WaitForConnectorWindow();
  ASSERT_NE(connector, 0u);
  win::SendMessage(connector, win::WM_CLOSE, 0, 0);
  EXPECT_EQ(ostlink.Wait(), 0);
  win::TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kSettingsKey, false));
  reg.DeleteValue(kStartTokenValue);
}

// Not only Lumora's threads may call the connector: a storm of callers of the same user, each with one file
// request, meets a connector with a small stack and few descriptors while its device thread keeps reading
// the control file. Every caller is answered or refused, none is left waiting, and the connector lives on.
TEST(OstlinkProcess, StormOfCallersOnASmallStackAndFewDescriptors) {
  md::TSimulatedDeviceFolder devices;
  const std::string udid = "00008110-00000000STORM";
  devices.AddPlainDevice(udid);
  devices.WriteFile(udid, "DCIM/100APPLE/IMG_0001.JPG", "a picture");
  const testsupport::TempDir dataFolder("lumora-ostdata");
  const std::string data = dataFolder.Path() + "/";

  THostWindow host;
  win::HWND connector = 0;
  AnswerArrivalsWithDataFolder(host, data, &connector);
  TOstlink ostlink(devices.Root(), {ConnectorStartToken()}, win::SW_HIDE);
  ASSERT_TRUE(ostlink.Started());
  ASSERT_TRUE(host.PumpUntilReport(OSTLINK_DEVICE_ARRIVED));
  ASSERT_NE(connector, 0u);
  // The files go into the folder named for the copy.
  NameCopyFolder(connector, data);
  // Room for the connector's handlers nested as deep as the message layer lets them, but far from one level
  // for each caller (the address sanitizer's frames are several times larger).
#if defined(LUMORA_ADDRESS_SANITIZER)
  constexpr rlim_t kStack = 2 << 20;
#else
  constexpr rlim_t kStack = 384 << 10;
#endif
  ASSERT_TRUE(win::test::LimitProcess(ostlink.Pid(), RLIMIT_STACK, kStack));
  ASSERT_TRUE(win::test::LimitProcess(ostlink.Pid(), RLIMIT_NOFILE, 256));

  constexpr int kCallers = 600;
  win::test::AllowDescriptors(kCallers + 200);
  std::vector<rtl::TFileHandle> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.push_back(win::test::RawConnectNow(connector));  // a full queue refuses at once
    if (!callers.back()) continue;
    const std::vector<std::uint8_t> payload =
        EncodeRequestText("DCIM/100APPLE/IMG_0001.JPG|" + data + std::to_string(i) + ".JPG");
    win::wire::FrameHeader h;
    h.kind = win::wire::kSend;
    h.seq = 1;
    h.hwnd = connector;
    h.msg = win::WM_COPYDATA;
    h.flags = win::wire::kHasData;
    h.dwData = OSTLINK_COPY_MEDIA_FILE;
    h.cbData = static_cast<std::uint32_t>(payload.size());
    h.payloadLen = payload.size();
    win::test::RawWrite(callers.back().Get(), h, payload);
  }
  // The connector reports every copy to this window while the callers wait.
  win::test::TCallerOutcome outcome;
  std::atomic<bool> awaited{false};
  std::thread waiter([&] {
    outcome = win::test::AwaitCallers(callers, std::chrono::seconds(30));
    awaited = true;
  });
  host.PumpUntil([&] { return awaited.load(); }, 40);
  waiter.join();
  EXPECT_EQ(outcome.waiting, 0) << outcome.answered << " answered, " << outcome.refused << " refused";
  EXPECT_GT(outcome.answered, 0);
  ASSERT_TRUE(ostlink.Running()) << "the connector died: " << ostlink.Wait(100);

  // Lumora's own requests go on as before, once the callers have gone and given their descriptors back.
  callers.clear();
  bool reached = false;
  for (int i = 0; i < 100 && !reached; ++i) {
    reached = win::SendMessageTimeout(connector, win::WM_NULL, 0, 0, 1000, nullptr);
    if (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(reached);
  host.reports.clear();
  std::string request = "DCIM/100APPLE/IMG_0001.JPG|" + data + "after.JPG";
  RequestFromWorker(host, connector, OSTLINK_COPY_MEDIA_FILE, &request, OSTLINK_MEDIA_COPIED);
  EXPECT_EQ(ReadFile(data + "after.JPG"), "a picture");
  win::SendMessage(connector, win::WM_CLOSE, 0, 0);
  EXPECT_EQ(ostlink.Wait(), 0);
}

}  // namespace
