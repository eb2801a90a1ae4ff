#pragma once
// The connector program: start check, hidden window, device notifications and the command dispatch.
//
// Plain functions over process-wide state. The device library's notifications arrive on its own thread;
// OnDeviceNotification only queues them (under a lock) and posts a message to the connector's window, so the
// state below is read and written on the window's thread alone.
#include <optional>
#include <string>

#include "platform/mobiledevice/mobile_device.h"
#include "platform/win/messages.h"

namespace ostlink {

// The posted message that tells the window thread device notifications are queued.
inline constexpr win::UINT kDeviceNotificationMessage = win::WM_USER + 1;

// The whole program: argv[1] must be exactly the start token, followed by nothing or by the host's process
// (win::ReadHostArguments), and the show mode SW_HIDE, else exit code 1.
int ConnectorWinMain(int argc, char** argv, int showMode);

win::LRESULT ConnectorWndProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam);

// One command from Lumora (code = dwData); the send's result (1012's, connector_protocol.h; 0 for the others).
win::LRESULT HandleCommand(const win::COPYDATASTRUCT& cds);

// The device library's callback (any thread).
void OnDeviceNotification(const md::am_device_notification_callback_info& info);
// The handling of one notification, on the window thread.
void HandleDeviceNotification(const md::am_device_notification_callback_info& info);
// Connect, pairing checks and session of a device; reports 1005 or 1009 when those fail.
bool ConnectDevice(const md::AMDeviceRef& device);

// The state, for tests.
md::AFCConnectionRef CurrentAfcConnection();
std::optional<std::string> CurrentDataFolder();
std::string ActiveDeviceIdentifier();  // "" without one
void ResetConnectorState();

}  // namespace ostlink
