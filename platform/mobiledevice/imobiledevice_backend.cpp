// Real devices through usbmuxd and libimobiledevice.
#include <libimobiledevice/afc.h>
#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>
#include <plist/plist.h>
#include <usbmuxd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/mobiledevice/mobile_device.h"

namespace md {

namespace {

// The client label given to lockdownd_client_new on every Connect.
constexpr const char* kClientLabel = "Ostlink";

// The device connection shared by a device handle and the AFC connections opened through it.
struct TIdevice {
  // Null until idevice_new_with_options succeeds; the destructor frees it only when set, once the
  // last sharer lets go.
  idevice_t handle = nullptr;
  ~TIdevice() {
    if (handle) idevice_free(handle);
  }
};

// Owns one afc_client_t and frees it in its destructor. Its share of the device keeps the idevice
// open even after the TImobileDevice that started the service has disconnected.
class TImobileAfc : public AFCConnection {
 public:
  TImobileAfc(std::shared_ptr<TIdevice> device, afc_client_t client) : FDevice(std::move(device)), FClient(client) {}
  ~TImobileAfc() override { afc_client_free(FClient); }

  // The library returns a flat, null-terminated array of alternating keys and values. For
  // {"st_size","42","st_ifmt","S_IFREG",NULL} this gives two pairs, and a key without a value is
  // dropped. Pairs are appended, so the caller passes an empty dictionary.
  int FileInfo(const std::string& path, AFCDictionary* info) override {
    char** list = nullptr;
    if (afc_get_file_info(FClient, path.c_str(), &list) != AFC_E_SUCCESS || list == nullptr) {
      // The list is freed even on failure, whenever the library returned one.
      if (list) afc_dictionary_free(list);
      return kAfcError;
    }
    for (int i = 0; list[i] != nullptr && list[i + 1] != nullptr; i += 2)
      info->pairs.emplace_back(list[i], list[i + 1]);
    afc_dictionary_free(list);
    return kAfcSuccess;
  }

  int FileOpen(const std::string& path, int mode, AFCFileRef* ref) override {
    // Only read-only opening is supported; any other mode fails without contacting the device.
    if (mode != kAfcModeReadOnly) return kAfcError;
    std::uint64_t handle = 0;
    if (afc_file_open(FClient, path.c_str(), AFC_FOPEN_RDONLY, &handle) != AFC_E_SUCCESS) return kAfcError;
    *ref = handle;
    return kAfcSuccess;
  }

  int FileRead(AFCFileRef ref, void* buffer, std::uint32_t* length) override {
    std::uint32_t got = 0;
    const afc_error_t r = afc_file_read(FClient, ref, static_cast<char*>(buffer), *length, &got);
    *length = r == AFC_E_SUCCESS ? got : 0;
    return r == AFC_E_SUCCESS ? kAfcSuccess : kAfcError;
  }

  int FileSeek(AFCFileRef ref, std::int64_t offset, int origin) override {
    // Only kAfcSeekSet is mapped, to SEEK_SET; other origins are refused.
    if (origin != kAfcSeekSet) return kAfcError;
    return afc_file_seek(FClient, ref, offset, SEEK_SET) == AFC_E_SUCCESS ? kAfcSuccess : kAfcError;
  }

  int FileClose(AFCFileRef ref) override {
    return afc_file_close(FClient, ref) == AFC_E_SUCCESS ? kAfcSuccess : kAfcError;
  }

  int Directory(const std::string& path, AFCDirectory* listing) override {
    char** list = nullptr;
    if (afc_read_directory(FClient, path.c_str(), &list) != AFC_E_SUCCESS || list == nullptr) {
      if (list) afc_dictionary_free(list);
      return kAfcError;
    }
    // Names are appended in the order the library returns them, up to the null terminator.
    for (int i = 0; list[i] != nullptr; ++i) listing->names.emplace_back(list[i]);
    afc_dictionary_free(list);
    return kAfcSuccess;
  }

 private:
  std::shared_ptr<TIdevice> FDevice;  // kept open for as long as the AFC client uses it
  // Owned; freed in the destructor.
  afc_client_t FClient;
};

// Owns the service descriptor of one started service and shares the device with it. OpenAfc
// therefore needs no lockdown connection and still works after StopSession.
class TImobileService : public AMService {
 public:
  TImobileService(std::shared_ptr<TIdevice> device, lockdownd_service_descriptor_t service)
      : FDevice(std::move(device)), FService(service) {}
  ~TImobileService() override { lockdownd_service_descriptor_free(FService); }

  // Each call opens a new AFC client, and each connection takes its own share of the device.
  int OpenAfc(AFCConnectionRef* connection) override {
    afc_client_t client = nullptr;
    if (afc_client_new(FDevice->handle, FService, &client) != AFC_E_SUCCESS || client == nullptr) return kAfcError;
    *connection = std::make_shared<TImobileAfc>(FDevice, client);
    return kAfcSuccess;
  }

 private:
  std::shared_ptr<TIdevice> FDevice;
  lockdownd_service_descriptor_t FService;
};

// The pairing record usbmuxd keeps for the device, as a property list (null when there is none).
plist_t ReadPairRecord(const std::string& udid) {
  char* data = nullptr;
  std::uint32_t size = 0;
  if (usbmuxd_read_pair_record(udid.c_str(), &data, &size) != 0 || data == nullptr) return nullptr;
  plist_t record = nullptr;
  // If parsing fails, record stays null and the device counts as having no pairing record; the
  // usbmuxd buffer is freed either way.
  plist_from_memory(data, size, &record);
  std::free(data);
  return record;
}

// One device as a notification reported it. Connect opens the idevice and a lockdown client. The
// pairing checks, StartSession, CopyValue and StartService all need that lockdown client.
// StopSession drops it while keeping the device, so StartService must come before StopSession.
class TImobileDevice : public AMDevice {
 public:
  TImobileDevice(std::string udid, int interfaceType) : FUdid(std::move(udid)), FInterface(interfaceType) {}
  ~TImobileDevice() override { FreeLockdown(); }

  std::string Identifier() const override { return FUdid; }

  int Connect() override {
    // The previous lockdown client is freed first, so repeating Connect never leaves two open.
    FreeLockdown();
    auto dev = std::make_shared<TIdevice>();
    const auto lookup = FInterface == kInterfaceNetwork ? IDEVICE_LOOKUP_NETWORK : IDEVICE_LOOKUP_USBMUX;
    // On failure the new TIdevice is destroyed here, which frees any handle it got; FDevice keeps
    // its earlier value.
    if (idevice_new_with_options(&dev->handle, FUdid.c_str(), lookup) != IDEVICE_E_SUCCESS) return kAfcError;
    if (lockdownd_client_new(dev->handle, &FLockdown, kClientLabel) != LOCKDOWN_E_SUCCESS) {
      FLockdown = nullptr;
      return kAfcError;
    }
    // FDevice is replaced only once lockdown works. Services started earlier keep the old device
    // alive through their own shares.
    FDevice = std::move(dev);
    return 0;
  }

  // A device without a pairing record is asked once to pair, so that it shows its trust prompt; when the user
  // has already trusted this computer that request completes the pairing at once.
  int IsPaired() override {
    if (plist_t record = ReadPairRecord(FUdid)) {
      plist_free(record);
      return 1;
    }
    // The pair request is sent at most once per object, because FPairRequested is never reset. A
    // handle from a later notification is a new object and may ask again.
    if (FLockdown == nullptr || FPairRequested) return 0;
    FPairRequested = true;
    return lockdownd_pair(FLockdown, nullptr) == LOCKDOWN_E_SUCCESS ? 1 : 0;
  }

  int ValidatePairing() override {
    if (FLockdown == nullptr) return kAfcError;
    return lockdownd_validate_pair(FLockdown, nullptr) == LOCKDOWN_E_SUCCESS ? 0 : kAfcError;
  }

  int StartSession() override {
    if (FLockdown == nullptr) return kAfcError;
    // The session needs the HostID string from usbmuxd's pairing record; without one, or when it
    // is not a string, it fails before contacting the device.
    plist_t record = ReadPairRecord(FUdid);
    if (record == nullptr) return kAfcError;
    char* hostId = nullptr;
    if (plist_t node = plist_dict_get_item(record, "HostID"); node && plist_get_node_type(node) == PLIST_STRING)
      plist_get_string_val(node, &hostId);
    plist_free(record);
    if (hostId == nullptr) return kAfcError;
    const lockdownd_error_t r = lockdownd_start_session(FLockdown, hostId, nullptr, nullptr);
    // plist_get_string_val allocates the copy, which is freed once the session call has used it.
    std::free(hostId);
    return r == LOCKDOWN_E_SUCCESS ? 0 : kAfcError;
  }

  // The lockdown connection drops after a while without traffic: it is let go once the values are read.
  int StopSession() override {
    FreeLockdown();
    return 0;
  }

  int Disconnect() override {
    // Only this handle's share is dropped; services and AFC connections still holding the device
    // keep it open.
    FreeLockdown();
    FDevice.reset();
    return 0;
  }

  int InterfaceType() override { return FInterface; }

  std::optional<std::string> CopyValue(const std::string& key) override {
    if (FLockdown == nullptr) return std::nullopt;
    plist_t node = nullptr;
    // The value is read from the default domain, since the domain argument is null.
    if (lockdownd_get_value(FLockdown, nullptr, key.c_str(), &node) != LOCKDOWN_E_SUCCESS || node == nullptr) {
      if (node) plist_free(node);
      return std::nullopt;
    }
    std::optional<std::string> value;
    // Only string values are returned; any other node type gives an empty optional, the same as a
    // missing key.
    if (plist_get_node_type(node) == PLIST_STRING) {
      char* s = nullptr;
      plist_get_string_val(node, &s);
      if (s) {
        value = std::string(s);
        std::free(s);
      }
    }
    plist_free(node);
    return value;
  }

  int StartService(const std::string& name, AMServiceRef* service) override {
    // A connected lockdown client and a device are both required. The new service gets its own
    // share of the device.
    if (FLockdown == nullptr || !FDevice) return kAfcError;
    lockdownd_service_descriptor_t desc = nullptr;
    if (lockdownd_start_service(FLockdown, name.c_str(), &desc) != LOCKDOWN_E_SUCCESS || desc == nullptr) {
      if (desc) lockdownd_service_descriptor_free(desc);
      return kAfcError;
    }
    *service = std::make_shared<TImobileService>(FDevice, desc);
    return kAfcSuccess;
  }

 private:
  // Safe to call repeatedly: it frees only a non-null client and always leaves null.
  void FreeLockdown() {
    if (FLockdown) lockdownd_client_free(FLockdown);
    FLockdown = nullptr;
  }

  const std::string FUdid;
  const int FInterface;
  std::shared_ptr<TIdevice> FDevice;
  lockdownd_client_t FLockdown = nullptr;
  bool FPairRequested = false;
};

// The library keeps one event subscription per process and calls a plain function.
std::mutex gEventMu;
// Set by Subscribe and read by OnEvent, always under gEventMu. The library is given a plain
// function with no user data, so the callback has to live here.
am_device_notification_callback gEventCallback;

// Runs on the library's thread. Event kinds other than add, remove and paired are ignored. Each
// event gets a new, unconnected TImobileDevice.
void OnEvent(const idevice_event_t* event, void*) {
  if (event == nullptr || event->udid == nullptr) return;
  int kind;
  switch (event->event) {
    case IDEVICE_DEVICE_ADD: kind = ADNCI_MSG_CONNECTED; break;
    case IDEVICE_DEVICE_REMOVE: kind = ADNCI_MSG_DISCONNECTED; break;
    case IDEVICE_DEVICE_PAIRED: kind = ADNCI_MSG_PAIRED; break;
    default: return;
  }
  // Any connection type other than network is reported as USB.
  const int iface = event->conn_type == CONNECTION_NETWORK ? kInterfaceNetwork : kInterfaceUsb;
  std::lock_guard<std::mutex> lock(gEventMu);
  // The callback runs under gEventMu, so clearing it in Unsubscribe waits for a call already in
  // progress.
  if (gEventCallback) gEventCallback({std::make_shared<TImobileDevice>(event->udid, iface), kind});
}

class TImobileBackend : public TDeviceBackend {
 public:
  ~TImobileBackend() override { Unsubscribe(); }

  // The process-wide slot is claimed under the lock before the library subscription, so a second
  // backend is refused with kAfcError. If the library refuses, the slot is released again.
  int Subscribe(am_device_notification_callback callback) override {
    {
      std::lock_guard<std::mutex> lock(gEventMu);
      if (gEventCallback) return kAfcError;
      gEventCallback = std::move(callback);
    }
    if (idevice_event_subscribe(OnEvent, nullptr) != IDEVICE_E_SUCCESS) {
      std::lock_guard<std::mutex> lock(gEventMu);
      gEventCallback = nullptr;
      return kAfcError;
    }
    // This is set only on success. A backend whose Subscribe was refused therefore never clears
    // another backend's callback in its destructor.
    FSubscribed = true;
    return 0;
  }

  void Unsubscribe() override {
    if (!FSubscribed) return;
    // The library subscription ends first; the callback is then cleared under the lock, after any
    // running OnEvent has returned.
    FSubscribed = false;
    idevice_event_unsubscribe();
    std::lock_guard<std::mutex> lock(gEventMu);
    gEventCallback = nullptr;
  }

 private:
  bool FSubscribed = false;
};

}  // namespace

std::unique_ptr<TDeviceBackend> CreateImobileDeviceBackend() { return std::make_unique<TImobileBackend>(); }

// Only builds the handle; nothing is looked up until Connect.
AMDeviceRef OpenImobileDevice(const std::string& udid, int interfaceType) {
  return std::make_shared<TImobileDevice>(udid, interfaceType);
}

}  // namespace md
