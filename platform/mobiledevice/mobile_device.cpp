/*
 * Routes the public device calls to backend objects and keeps the process's one notification
 * subscription. A subscription creates a backend through CreateDeviceBackend and keeps it in
 * gBackend, guarded by gSubscriptionMu, until AMDeviceNotificationUnsubscribe takes it out. Each
 * wrapper checks its handle and out pointer first. A null handle gives kAfcError, except that
 * IsPaired and GetInterfaceType give 0 and the identifier is empty. File information and folder
 * listings are read in full when opened and then handed out entry by entry through a cursor in the
 * returned object.
 */
#include "platform/mobiledevice/mobile_device.h"

#include <cstdlib>
#include <mutex>

#include "platform/mobiledevice/simulated_device.h"

namespace md {

namespace {

std::mutex gSubscriptionMu;
std::unique_ptr<TDeviceBackend> gBackend;

}  // namespace

std::unique_ptr<TDeviceBackend> CreateDeviceBackend() {
  // An empty value counts as unset, so the real backend is chosen.
  const char* root = std::getenv(kSimulatedDevicesVariable);
  if (root != nullptr && root[0] != '\0') return CreateSimulatedDeviceBackend(root);
  return CreateImobileDeviceBackend();
}

// The lock is held across creating the backend and subscribing, so two callers can never both
// install one. The backend is kept only after its Subscribe returns 0; a refused one is destroyed
// here.
int AMDeviceNotificationSubscribe(am_device_notification_callback callback) {
  std::lock_guard<std::mutex> lock(gSubscriptionMu);
  if (gBackend) return kAfcError;
  auto backend = CreateDeviceBackend();
  if (!backend) return kAfcError;
  const int r = backend->Subscribe(std::move(callback));
  if (r != 0) return r;
  gBackend = std::move(backend);
  return 0;
}

// The lock covers only taking the backend out. Unsubscribe, which waits for a running callback,
// then runs without gSubscriptionMu held, and the backend is destroyed when this returns.
void AMDeviceNotificationUnsubscribe() {
  std::unique_ptr<TDeviceBackend> backend;
  {
    std::lock_guard<std::mutex> lock(gSubscriptionMu);
    backend = std::move(gBackend);
  }
  if (backend) backend->Unsubscribe();
}

int AMDeviceConnect(const AMDeviceRef& device) { return device ? device->Connect() : kAfcError; }
// A null device reads as "not paired" (0) rather than as the error code.
int AMDeviceIsPaired(const AMDeviceRef& device) { return device ? device->IsPaired() : 0; }
int AMDeviceValidatePairing(const AMDeviceRef& device) { return device ? device->ValidatePairing() : kAfcError; }
int AMDeviceStartSession(const AMDeviceRef& device) { return device ? device->StartSession() : kAfcError; }
int AMDeviceStopSession(const AMDeviceRef& device) { return device ? device->StopSession() : kAfcError; }
int AMDeviceDisconnect(const AMDeviceRef& device) { return device ? device->Disconnect() : kAfcError; }
int AMDeviceGetInterfaceType(const AMDeviceRef& device) { return device ? device->InterfaceType() : 0; }

int AMDeviceStartService(const AMDeviceRef& device, const std::string& name, AMServiceRef* service) {
  // The out handle is cleared before anything else, so a failed call never leaves an earlier
  // service in it.
  if (service) service->reset();
  if (!device || !service) return kAfcError;
  return device->StartService(name, service);
}

int AFCConnectionOpen(const AMServiceRef& service, AFCConnectionRef* connection) {
  if (connection) connection->reset();
  if (!service || !connection) return kAfcError;
  return service->OpenAfc(connection);
}

std::optional<std::string> AMDeviceCopyValue(const AMDeviceRef& device, const std::string& key) {
  if (!device) return std::nullopt;
  return device->CopyValue(key);
}

std::string AMDeviceCopyDeviceIdentifier(const AMDeviceRef& device) { return device ? device->Identifier() : ""; }

// A fresh dictionary is filled and stored only on success, so on failure *info stays null.
int AFCFileInfoOpen(const AFCConnectionRef& connection, const std::string& path, AFCDictionaryRef* info) {
  if (info) info->reset();
  if (!connection || !info) return kAfcError;
  auto d = std::make_unique<AFCDictionary>();
  const int r = connection->FileInfo(path, d.get());
  if (r == kAfcSuccess) *info = std::move(d);
  return r;
}

// The pointers point into the dictionary and stay valid until AFCKeyValueClose. Past the last pair
// the call still succeeds with both null: with two pairs, the third call gives null, null.
int AFCKeyValueRead(const AFCDictionaryRef& info, const char** key, const char** value) {
  *key = nullptr;
  *value = nullptr;
  if (!info) return kAfcError;
  if (info->next < info->pairs.size()) {
    const auto& p = info->pairs[info->next++];
    *key = p.first.c_str();
    *value = p.second.c_str();
  }
  return kAfcSuccess;
}

int AFCKeyValueClose(AFCDictionaryRef& info) {
  info.reset();
  return kAfcSuccess;
}

// Unlike the other open calls, *ref is not cleared first; it is set only by a successful FileOpen.
int AFCFileRefOpen(const AFCConnectionRef& connection, const std::string& path, int mode, AFCFileRef* ref) {
  if (!connection || !ref) return kAfcError;
  return connection->FileOpen(path, mode, ref);
}

int AFCFileRefRead(const AFCConnectionRef& connection, AFCFileRef ref, void* buffer, std::uint32_t* length) {
  if (!connection || !length) return kAfcError;
  return connection->FileRead(ref, buffer, length);
}

int AFCFileRefSeek(const AFCConnectionRef& connection, AFCFileRef ref, std::int64_t offset, int origin) {
  if (!connection) return kAfcError;
  return connection->FileSeek(ref, offset, origin);
}

int AFCFileRefClose(const AFCConnectionRef& connection, AFCFileRef ref) {
  if (!connection) return kAfcError;
  return connection->FileClose(ref);
}

int AFCDirectoryOpen(const AFCConnectionRef& connection, const std::string& path, AFCDirectoryRef* dir) {
  if (dir) dir->reset();
  if (!connection || !dir) return kAfcError;
  auto d = std::make_unique<AFCDirectory>();
  const int r = connection->Directory(path, d.get());
  if (r == kAfcSuccess) *dir = std::move(d);
  return r;
}

// The connection is not used; the listing was read in full by AFCDirectoryOpen.
int AFCDirectoryRead(const AFCConnectionRef&, const AFCDirectoryRef& dir, const char** name) {
  *name = nullptr;
  if (!dir) return kAfcError;
  if (dir->next < dir->names.size()) *name = dir->names[dir->next++].c_str();
  return kAfcSuccess;
}

int AFCDirectoryClose(const AFCConnectionRef&, AFCDirectoryRef& dir) {
  dir.reset();
  return kAfcSuccess;
}

}  // namespace md
