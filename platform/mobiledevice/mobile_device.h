#pragma once
// The mobile-device layer the connector talks to: device notifications, connection, pairing checks, session,
// device values and the AFC file service of iPhones, iPads and iPod touches.
//
// Two backends stand behind the same calls: libimobiledevice (real devices through usbmuxd) and a simulated
// device backed by a folder (simulated_device.h). The backend is chosen when notifications are subscribed:
// the simulated one when the environment variable LUMORA_SIMULATED_DEVICES names its root folder.
//
// Results follow the device library's habits: 0 is success for the actions, AMDeviceIsPaired gives 0 for
// "not paired", a null (empty optional) value is a value the device does not have.
//
// Threads: the notification callback runs on a thread of the backend. A device handle and the AFC connection
// opened through it are meant for one thread at a time; handles are reference counted, so a connection stays
// usable by whoever still holds it after the device that opened it has been replaced, and it closes when the
// last holder lets go.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace md {

// Notification kinds.
inline constexpr int ADNCI_MSG_CONNECTED = 1;     // a device was attached
inline constexpr int ADNCI_MSG_DISCONNECTED = 2;  // a device went away
inline constexpr int ADNCI_MSG_PAIRED = 4;        // an attached device has just been paired (trusted)

// Interface types.
inline constexpr int kInterfaceUsb = 1;
inline constexpr int kInterfaceNetwork = 2;

// File modes of AFCFileRefOpen.
inline constexpr int kAfcModeReadOnly = 1;

// Origins of AFCFileRefSeek.
inline constexpr int kAfcSeekSet = 0;

inline constexpr int kAfcSuccess = 0;
inline constexpr int kAfcError = 1;

class AFCConnection;
using AFCConnectionRef = std::shared_ptr<AFCConnection>;
using AFCFileRef = std::uint64_t;

// A started service, from which an AFC connection is opened.
class AMService {
 public:
  virtual ~AMService() = default;
  virtual int OpenAfc(AFCConnectionRef* connection) = 0;
};
using AMServiceRef = std::shared_ptr<AMService>;

// One device as the notifications report it.
class AMDevice {
 public:
  virtual ~AMDevice() = default;
  virtual std::string Identifier() const = 0;
  virtual int Connect() = 0;
  virtual int IsPaired() = 0;
  virtual int ValidatePairing() = 0;
  virtual int StartSession() = 0;
  virtual int StopSession() = 0;
  virtual int Disconnect() = 0;
  virtual int InterfaceType() = 0;
  virtual std::optional<std::string> CopyValue(const std::string& key) = 0;
  virtual int StartService(const std::string& name, AMServiceRef* service) = 0;
};
using AMDeviceRef = std::shared_ptr<AMDevice>;

// A file's information: key and value pairs, read one after the other.
struct AFCDictionary {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t next = 0;
};
using AFCDictionaryRef = std::unique_ptr<AFCDictionary>;

// A folder listing, read one name after the other.
struct AFCDirectory {
  std::vector<std::string> names;
  std::size_t next = 0;
};
using AFCDirectoryRef = std::unique_ptr<AFCDirectory>;

// The AFC file service of one device.
class AFCConnection {
 public:
  virtual ~AFCConnection() = default;
  virtual int FileInfo(const std::string& path, AFCDictionary* info) = 0;
  virtual int FileOpen(const std::string& path, int mode, AFCFileRef* ref) = 0;
  virtual int FileRead(AFCFileRef ref, void* buffer, std::uint32_t* length) = 0;
  virtual int FileSeek(AFCFileRef ref, std::int64_t offset, int origin) = 0;
  virtual int FileClose(AFCFileRef ref) = 0;
  virtual int Directory(const std::string& path, AFCDirectory* listing) = 0;
};

struct am_device_notification_callback_info {
  AMDeviceRef dev;
  int msg = 0;
};
using am_device_notification_callback = std::function<void(const am_device_notification_callback_info&)>;

// Backend behind the notifications (and every device they report).
class TDeviceBackend {
 public:
  virtual ~TDeviceBackend() = default;
  // Starts reporting: every device already attached is reported as an arrival, from the backend's thread.
  virtual int Subscribe(am_device_notification_callback callback) = 0;
  // Stops reporting; when it returns, the callback is no longer running and will not run again.
  virtual void Unsubscribe() = 0;
};

// The backend that AMDeviceNotificationSubscribe uses: the simulated one when LUMORA_SIMULATED_DEVICES is
// set, else libimobiledevice.
std::unique_ptr<TDeviceBackend> CreateDeviceBackend();
std::unique_ptr<TDeviceBackend> CreateImobileDeviceBackend();
// The handle libimobiledevice's notifications would give for that device.
AMDeviceRef OpenImobileDevice(const std::string& udid, int interfaceType);

// Subscribes with the backend of CreateDeviceBackend (one subscription per process). 0 on success.
int AMDeviceNotificationSubscribe(am_device_notification_callback callback);
// Ends the subscription; a no-op without one.
void AMDeviceNotificationUnsubscribe();

int AMDeviceConnect(const AMDeviceRef& device);
int AMDeviceIsPaired(const AMDeviceRef& device);
int AMDeviceValidatePairing(const AMDeviceRef& device);
int AMDeviceStartSession(const AMDeviceRef& device);
int AMDeviceStopSession(const AMDeviceRef& device);
int AMDeviceDisconnect(const AMDeviceRef& device);
int AMDeviceGetInterfaceType(const AMDeviceRef& device);
int AMDeviceStartService(const AMDeviceRef& device, const std::string& name, AMServiceRef* service);
int AFCConnectionOpen(const AMServiceRef& service, AFCConnectionRef* connection);
// The value as UTF-8 text; empty optional when the device has no such value or it is not a text.
std::optional<std::string> AMDeviceCopyValue(const AMDeviceRef& device, const std::string& key);
std::string AMDeviceCopyDeviceIdentifier(const AMDeviceRef& device);

int AFCFileInfoOpen(const AFCConnectionRef& connection, const std::string& path, AFCDictionaryRef* info);
// The next pair; *key and *value become null at the end of the list.
int AFCKeyValueRead(const AFCDictionaryRef& info, const char** key, const char** value);
int AFCKeyValueClose(AFCDictionaryRef& info);
int AFCFileRefOpen(const AFCConnectionRef& connection, const std::string& path, int mode, AFCFileRef* ref);
// *length: in, the most to read; out, the bytes read (0 at the end of the file).
int AFCFileRefRead(const AFCConnectionRef& connection, AFCFileRef ref, void* buffer, std::uint32_t* length);
int AFCFileRefSeek(const AFCConnectionRef& connection, AFCFileRef ref, std::int64_t offset, int origin);
int AFCFileRefClose(const AFCConnectionRef& connection, AFCFileRef ref);
int AFCDirectoryOpen(const AFCConnectionRef& connection, const std::string& path, AFCDirectoryRef* dir);
// The next entry name; *name becomes null at the end of the folder.
int AFCDirectoryRead(const AFCConnectionRef& connection, const AFCDirectoryRef& dir, const char** name);
int AFCDirectoryClose(const AFCConnectionRef& connection, AFCDirectoryRef& dir);

}  // namespace md
