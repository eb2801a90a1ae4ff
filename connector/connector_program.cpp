#include "connector/connector_program.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "connector/connector_protocol.h"
#include "connector/connector_reports.h"
#include "connector/media_file_requests.h"
#include "connector/photo_library_copy.h"
#include "platform/rtl/on_exit.h"
#include "platform/win/host_watch.h"
#include "platform/win/process.h"

namespace ostlink {

namespace {

win::HWND HostWindow = 0;
win::HWND ConnectorWindow = 0;
// The device of the most recent notification, whatever its kind.
md::AMDeviceRef CurrentDevice;
// The device whose file service the commands use. It stays until its own removal: a second device's arrival
// is reported but does not take its place.
md::AMDeviceRef ActiveDevice;
std::string ActiveUdid;
int ActiveInterface = 0;
md::AMServiceRef AfcServiceHandle;
// Each command takes its own reference when it starts, so a replaced connection closes only when the last
// command that uses it ends.
md::AFCConnectionRef AfcConnection;
std::optional<std::string> DataFolder;
// The folder of the copy under way as 1012 named it, held open: 201 and 211 write only inside it.
PCopyFolder CopyFolder;

// Notifications on their way from the library's thread to the window thread.
std::mutex NotificationMu;
std::deque<md::am_device_notification_callback_info> PendingNotifications;

void Diagnostic(const char* text, int value) {
  std::printf("%s%d\n", text, value);
  std::fflush(stdout);
}

void HandlePendingNotifications() {
  for (;;) {
    md::am_device_notification_callback_info info;
    {
      std::lock_guard<std::mutex> lock(NotificationMu);
      if (PendingNotifications.empty()) return;
      info = std::move(PendingNotifications.front());
      PendingNotifications.pop_front();
    }
    HandleDeviceNotification(info);
  }
}

void DeviceArrived(const md::AMDeviceRef& device) {
  if (!ConnectDevice(device)) {
    md::AMDeviceDisconnect(device);
    return;
  }
  const int interfaceType = md::AMDeviceGetInterfaceType(device);
  if (interfaceType == md::kInterfaceNetwork) {
    md::AMDeviceDisconnect(device);
    return;
  }
  const std::string udid = md::AMDeviceCopyDeviceIdentifier(device);
  const bool takesOver = !ActiveDevice || (ActiveUdid == udid && ActiveInterface == interfaceType);
  if (takesOver) {
    md::AMServiceRef service;
    md::AFCConnectionRef connection;
    md::AMDeviceStartService(device, "com.apple.afc", &service);
    md::AFCConnectionOpen(service, &connection);
    ActiveDevice = device;
    ActiveUdid = udid;
    ActiveInterface = interfaceType;
    AfcServiceHandle = std::move(service);
    AfcConnection = std::move(connection);
  }

  TDeviceIdentity identity;
  identity.udid = md::AMDeviceCopyValue(device, "UniqueDeviceID").value_or("");
  identity.productType = md::AMDeviceCopyValue(device, "ProductType").value_or("");
  identity.productVersion = md::AMDeviceCopyValue(device, "ProductVersion").value_or("");
  identity.deviceName = md::AMDeviceCopyValue(device, "DeviceName").value_or("");
  md::AMDeviceStopSession(device);
  if (!takesOver) md::AMDeviceDisconnect(device);
  SendTextReport(OSTLINK_DEVICE_ARRIVED, JoinDeviceIdentity(identity));
}

void DeviceRemoved(const md::AMDeviceRef& device) {
  const std::string udid = md::AMDeviceCopyDeviceIdentifier(device);
  SendReport(OSTLINK_DEVICE_REMOVED, udid);
  if (ActiveDevice && udid == ActiveUdid && md::AMDeviceGetInterfaceType(device) == ActiveInterface) {
    ActiveDevice.reset();
    ActiveUdid.clear();
    ActiveInterface = 0;
    AfcServiceHandle.reset();
    AfcConnection.reset();
  }
}

}  // namespace

bool ConnectDevice(const md::AMDeviceRef& device) {
  if (md::AMDeviceConnect(device) != 0) return false;
  const int paired = md::AMDeviceIsPaired(device);
  if (paired == 0) {
    Diagnostic("not paired adip:", paired);
    SendEmptyReport(OSTLINK_NOT_PAIRED, 0);
    return false;
  }
  if (md::AMDeviceValidatePairing(device) != 0) {
    Diagnostic("not paired advp:", paired);
    SendEmptyReport(OSTLINK_NOT_PAIRED, 1);
    return false;
  }
  if (md::AMDeviceStartSession(device) != 0) {
    Diagnostic("not adss:", paired);
    SendEmptyReport(OSTLINK_NO_SESSION);
    return false;
  }
  return true;
}

void HandleDeviceNotification(const md::am_device_notification_callback_info& info) {
  CurrentDevice = info.dev;
  if (!info.dev) return;
  switch (info.msg) {
    case md::ADNCI_MSG_DISCONNECTED: DeviceRemoved(info.dev); break;
    case md::ADNCI_MSG_CONNECTED:
    case md::ADNCI_MSG_PAIRED: DeviceArrived(info.dev); break;
    default: break;
  }
}

void OnDeviceNotification(const md::am_device_notification_callback_info& info) {
  {
    std::lock_guard<std::mutex> lock(NotificationMu);
    PendingNotifications.push_back(info);
  }
  win::PostMessage(ConnectorWindow, kDeviceNotificationMessage, 0, 0);
}

// The devices are reported by the device library's own thread after the start: a connector started again in
// the middle of a copy gets the copy's next request before it has taken the device, and would fail that item.
// Once, before its first device request, it waits a moment for the first report (never longer than a second).
void AwaitFirstDeviceReport(unsigned code) {
  static bool waited = false;
  if (waited || AfcConnection ||
      (code != OSTLINK_COPY_MEDIA_FILE && code != OSTLINK_COPY_LIVE_COMPANION && code != OSTLINK_COPY_BYTE_RANGE &&
       code != OSTLINK_READ_PHOTO_LIBRARY))
    return;
  waited = true;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  for (;;) {
    HandlePendingNotifications();
    if (AfcConnection || std::chrono::steady_clock::now() >= until) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

win::LRESULT HandleCommand(const win::COPYDATASTRUCT& cds) {
  AwaitFirstDeviceReport(static_cast<unsigned>(cds.dwData));
  std::string text;
  const bool fits = DecodeRequestText(cds, &text);
  const std::optional<std::string> payload = fits ? std::optional<std::string>(std::move(text)) : std::nullopt;
  // A command keeps the connection and folders it started with, whatever a nested command or a notification
  // changes meanwhile.
  const md::AFCConnectionRef connection = AfcConnection;
  const std::optional<std::string> dataFolder = DataFolder;
  const PCopyFolder copyFolder = CopyFolder;
  win::LRESULT result = 0;
  switch (cds.dwData) {
    case OSTLINK_DATA_FOLDER:
      if (payload) DataFolder = payload->empty() ? std::nullopt : payload;
      break;
    case OSTLINK_COPY_FOLDER:
      // The folder held before is let go whatever comes: one refused leaves no folder to write into.
      CopyFolder.reset();
      CopyFolder = TakeCopyFolder(payload, &result);
      break;
    case OSTLINK_READ_PHOTO_LIBRARY:
      // Without a data folder there is nowhere to write: the read ends at once, with nothing copied.
      SendReport(OSTLINK_FILE_LIST,
                 dataFolder ? CopyPhotoLibrary(connection, *dataFolder) : std::string(kFileListPrefix));
      break;
    case OSTLINK_COPY_MEDIA_FILE:
    case OSTLINK_COPY_LIVE_COMPANION:
      HandleMediaFileRequest(connection, static_cast<unsigned>(cds.dwData), payload, copyFolder.get());
      break;
    case OSTLINK_COPY_BYTE_RANGE: HandleByteRangeRequest(connection, payload, dataFolder); break;
    default: break;
  }
  return result;
}

win::LRESULT ConnectorWndProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  // A command's reply goes, and the next message is taken, only once the window has answered the last
  // report, even when the handler ended in an exception.
  const rtl::TOnExit awaitReport([] { AwaitReport(); });
  switch (msg) {
    case win::WM_CLOSE: win::DestroyWindow(hwnd); return 0;
    case win::WM_DESTROY: win::PostQuitMessage(0); return 0;
    case win::WM_COPYDATA:
      if (const auto* cds = reinterpret_cast<const win::COPYDATASTRUCT*>(lParam)) return HandleCommand(*cds);
      return 0;
    case kDeviceNotificationMessage: HandlePendingNotifications(); return 0;
    default: return win::DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

int ConnectorWinMain(int argc, char** argv, int showMode) {
  const std::string token = ConnectorStartToken();
  std::optional<win::THostProcess> host;
  if (argc < 2 || std::string_view(argv[1]) != token || !win::ReadHostArguments(argc - 2, argv + 2, host) ||
      showMode != win::SW_HIDE)
    return 1;

  win::WNDCLASS wc;
  wc.lpszClassName = kConnectorWindowClass;
  wc.lpfnWndProc = ConnectorWndProc;
  if (!win::RegisterClass(wc)) return 0;
  ConnectorWindow = win::CreateWindow(kConnectorWindowClass, kConnectorWindowTitle);
  if (ConnectorWindow == 0) return 0;
  HostWindow = win::FindWindow(kHostWindowClass, kHostWindowTitle);
  SetReportWindows(HostWindow, ConnectorWindow);

  md::AMDeviceNotificationSubscribe(OnDeviceNotification);
  int exitCode = 0;
  {
    // A Lumora that was killed cannot end its connector: the connector ends when it or its window is gone.
    const win::THostWatch hostWatch(ConnectorWindow, HostWindow, host);
    exitCode = win::RunMessageLoop();
  }
  md::AMDeviceNotificationUnsubscribe();
  ResetConnectorState();
  return exitCode;
}

md::AFCConnectionRef CurrentAfcConnection() { return AfcConnection; }
std::optional<std::string> CurrentDataFolder() { return DataFolder; }
std::string ActiveDeviceIdentifier() { return ActiveUdid; }

void ResetConnectorState() {
  CurrentDevice.reset();
  ActiveDevice.reset();
  ActiveUdid.clear();
  ActiveInterface = 0;
  AfcServiceHandle.reset();
  AfcConnection.reset();
  DataFolder.reset();
  CopyFolder.reset();
  std::lock_guard<std::mutex> lock(NotificationMu);
  PendingNotifications.clear();
}

}  // namespace ostlink
