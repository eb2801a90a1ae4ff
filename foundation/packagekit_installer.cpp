/*
 * Installs a Debian package by name through PackageKit on the system bus, reporting to an
 * installer UI handler as the Windows Installer would. InstallProduct opens the bus, checks the
 * name, then runs two transactions in turn: Resolve, to find the package's id and whether it is
 * installed, and InstallPackages on that id. BeginTransaction creates each one and adds the bus
 * match rules; RunTransaction hooks a TTransaction in as a connection filter and pumps the bus
 * until Finished arrives or the service leaves. InstallProduct then reads the fields TTransaction
 * filled to pick the result and messages.
 */
#include "foundation/packagekit_installer.h"

#include <functional>
#include <vector>

#include "foundation/debug_log.h"
#include "foundation/process_messages.h"
#include "platform/win/dbus_bus.h"

namespace lumora {

namespace {

constexpr const char* kService = "org.freedesktop.PackageKit";
constexpr const char* kServicePath = "/org/freedesktop/PackageKit";
constexpr const char* kTransactionInterface = "org.freedesktop.PackageKit.Transaction";

// PackageKit's numbers (bit fields are 1 shifted by the enumeration's value).
constexpr dbus_uint64_t kFilterArch = dbus_uint64_t(1) << 18;
constexpr dbus_uint64_t kFlagOnlyTrusted = dbus_uint64_t(1) << 1;
constexpr dbus_uint32_t kExitSuccess = 1;
constexpr dbus_uint32_t kExitCancelled = 3;
constexpr dbus_uint32_t kInfoInstalled = 1;
constexpr dbus_uint32_t kPercentageUnknown = 101;

// Time allowed for a call to be answered; the transactions themselves may take as long as they take.
constexpr int kCallTimeoutMs = 60000;

// The name part of a package id ("name;version;arch;data").
std::string IdName(const std::string& id) { return id.substr(0, id.find(';')); }

// Handed to each bus.Call here and called between dispatches in the wait loop, so the calling
// thread's window messages keep being processed while PackageKit works.
void KeepWindowAlive() { ProcessMessages(); }

}  // namespace

// Position 0 must be a lower-case letter or digit, later positions may also be '+', '-' or '.':
// "g++" passes, "-x" fails at index 0 and "usb_muxd" at the underscore.
bool IsDebianPackageName(const std::string& Name) {
  if (Name.size() < 2) return false;
  for (size_t i = 0; i < Name.size(); ++i) {
    const char c = Name[i];
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alnum && (i == 0 || (c != '+' && c != '-' && c != '.'))) return false;
  }
  return true;
}

namespace {

// One PackageKit transaction: what its signals said so far.
struct TTransaction {
  // The transaction's object path; with Owner it decides which signals belong to this transaction.
  std::string Path;
  std::string Owner;  // the service's unique name: only its signals count
  bool Finished = false;
  dbus_uint32_t Exit = 0;
  // Set when the service's name changes owner or the connection drops; the wait loop ends on it as
  // well as on Finished.
  bool ServiceGone = false;
  std::string ErrorDetails;
  std::vector<std::pair<dbus_uint32_t, std::string>> Packages;  // info, package id
  // Called while the wait loop dispatches; an empty function is skipped.
  std::function<void(dbus_uint32_t)> OnPercentage;
  std::function<void(dbus_uint32_t)> OnItemPercentage;

  // Installed as a connection filter with the TTransaction as user data; it reports every message
  // as not handled, so dispatch goes on to the connection's other filters and handlers.
  static DBusHandlerResult Filter(DBusConnection*, DBusMessage* m, void* user) {
    static_cast<TTransaction*>(user)->Handle(m);
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  }

  void Handle(DBusMessage* m) {
    if (dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_SIGNAL) return;
    const char* sender = dbus_message_get_sender(m);
    // NameOwnerChanged comes from the bus daemon, not from Owner, so it is tested before the
    // sender and path check below; any new owner other than the recorded unique name, the empty
    // one when the name is released included, marks the service as gone.
    if (dbus_message_is_signal(m, DBUS_INTERFACE_DBUS, "NameOwnerChanged")) {
      const char *name = nullptr, *before = nullptr, *after = nullptr;
      if (sender && std::string(sender) == DBUS_SERVICE_DBUS &&
          dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &before, DBUS_TYPE_STRING,
                                &after, DBUS_TYPE_INVALID) &&
          std::string(name) == kService && Owner != after) {
        ServiceGone = true;
      }
      return;
    }
    const char* path = dbus_message_get_path(m);
    // Every other signal counts only when its sender is the unique name read at creation and its
    // path is this transaction's, so signals of other transactions are dropped.
    if (sender == nullptr || Owner != sender || path == nullptr || Path != path) return;
    dbus_uint32_t u = 0, v = 0;
    const char* s = nullptr;
    if (dbus_message_is_signal(m, kTransactionInterface, "Package")) {
      const char* summary = nullptr;
      if (dbus_message_get_args(m, nullptr, DBUS_TYPE_UINT32, &u, DBUS_TYPE_STRING, &s, DBUS_TYPE_STRING, &summary,
                                DBUS_TYPE_INVALID)) {
        Packages.emplace_back(u, s);
      }
    } else if (dbus_message_is_signal(m, kTransactionInterface, "ErrorCode")) {
      if (dbus_message_get_args(m, nullptr, DBUS_TYPE_UINT32, &u, DBUS_TYPE_STRING, &s, DBUS_TYPE_INVALID)) {
        DebugLog("PackageKit error " + std::to_string(u) + ": " + s, dlError);
        // Every ErrorCode is logged, but only the first one's details are kept for the user's
        // message.
        if (ErrorDetails.empty()) ErrorDetails = s;
      }
    } else if (dbus_message_is_signal(m, kTransactionInterface, "Finished")) {
      // The second argument of Finished is not used; the exit code alone decides the outcome.
      if (dbus_message_get_args(m, nullptr, DBUS_TYPE_UINT32, &u, DBUS_TYPE_UINT32, &v, DBUS_TYPE_INVALID)) {
        Finished = true;
        Exit = u;
      }
    } else if (dbus_message_is_signal(m, kTransactionInterface, "ItemProgress")) {
      // ItemProgress carries an item id, a status and a percentage; only the percentage, v, is
      // passed on.
      if (dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &s, DBUS_TYPE_UINT32, &u, DBUS_TYPE_UINT32, &v,
                                DBUS_TYPE_INVALID) &&
          OnItemPercentage) {
        OnItemPercentage(v);
      }
    } else if (dbus_message_is_signal(m, DBUS_INTERFACE_PROPERTIES, "PropertiesChanged")) {
      HandleProperties(m);
    }
  }

  // PropertiesChanged (interface, {name: value}, invalidated names): only Percentage matters.
  void HandleProperties(DBusMessage* m) {
    DBusMessageIter it, dict;
    // The first argument must be the transaction's interface name, followed by the dictionary of
    // changed values; anything else is ignored.
    if (!dbus_message_iter_init(m, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_STRING) return;
    const char* iface = nullptr;
    dbus_message_iter_get_basic(&it, &iface);
    if (std::string(iface) != kTransactionInterface || !dbus_message_iter_next(&it) ||
        dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY) {
      return;
    }
    dbus_message_iter_recurse(&it, &dict);
    // Each entry is a string key and a variant value; every Percentage entry holding a uint32 is
    // passed on, other entries are stepped over.
    while (dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY) {
      DBusMessageIter entry, value;
      dbus_message_iter_recurse(&dict, &entry);
      const char* key = nullptr;
      if (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_STRING) {
        dbus_message_iter_get_basic(&entry, &key);
        if (std::string(key) == "Percentage" && dbus_message_iter_next(&entry) &&
            dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_VARIANT) {
          dbus_message_iter_recurse(&entry, &value);
          if (dbus_message_iter_get_arg_type(&value) == DBUS_TYPE_UINT32 && OnPercentage) {
            dbus_uint32_t p = 0;
            dbus_message_iter_get_basic(&value, &p);
            OnPercentage(p);
          }
        }
      }
      dbus_message_iter_next(&dict);
    }
  }
};

// Creates a transaction, subscribes to its signals and those about the service's presence, and sends the hints.
// False with the reason in `error`.
bool BeginTransaction(win::TDBusConnection& bus, std::string& path, std::string& owner, std::string& error) {
  // CreateTransaction is a method of the service's root object; its reply holds the new
  // transaction's object path.
  win::TDBusMessagePtr call = win::NewMethodCall(kService, kServicePath, kService, "CreateTransaction");
  if (!call) return false;
  win::TDBusMessagePtr reply = bus.Call(call.get(), kCallTimeoutMs, KeepWindowAlive, &error);
  const char* p = nullptr;
  if (!reply || dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN ||
      !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_OBJECT_PATH, &p, DBUS_TYPE_INVALID)) {
    return false;
  }
  path = p;
  // The unique name read here pins the signal match and TTransaction's sender check to the process
  // now serving the name.
  owner = bus.NameOwner(kService);
  if (owner.empty()) {
    error = "no owner";
    return false;
  }
  DBusError err;
  dbus_error_init(&err);
  // Both rules are added before the transaction's method is sent in RunTransaction, so the bus
  // routes the transaction's signals here from the start; the second rule is tried only when the
  // first succeeded.
  const std::string signals = "type='signal',sender='" + owner + "',path='" + path + "'";
  const std::string presence = std::string("type='signal',sender='") + DBUS_SERVICE_DBUS + "',interface='" +
                               DBUS_INTERFACE_DBUS + "',member='NameOwnerChanged',arg0='" + kService + "'";
  dbus_bus_add_match(bus.Get(), signals.c_str(), &err);
  if (!dbus_error_is_set(&err)) dbus_bus_add_match(bus.Get(), presence.c_str(), &err);
  if (dbus_error_is_set(&err)) {
    error = err.message ? err.message : "match";
    dbus_error_free(&err);
    return false;
  }
  // The user is at the screen: polkit may ask for the right to install.
  win::TDBusMessagePtr hints = win::NewMethodCall(kService, path.c_str(), kTransactionInterface, "SetHints");
  // The hints reply is not inspected: a failed SetHints does not stop the transaction.
  if (hints && win::AppendStringArray(hints.get(), {"interactive=true"})) {
    bus.Call(hints.get(), kCallTimeoutMs, KeepWindowAlive);
  }
  return true;
}

// Sends the transaction's method and waits for its Finished signal or for the service to go. False with the
// reason when the method itself was refused.
bool RunTransaction(win::TDBusConnection& bus, TTransaction& t, DBusMessage* call, std::string& error) {
  // The filter is installed before the method is sent and removed on each path after it, so the
  // connection refers to t only while this function runs.
  if (!dbus_connection_add_filter(bus.Get(), &TTransaction::Filter, &t, nullptr)) return false;
  bool ok = false;
  win::TDBusMessagePtr reply = bus.Call(call, kCallTimeoutMs, KeepWindowAlive, &error);
  if (reply && dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_METHOD_RETURN) {
    ok = true;
    // A method return only means the transaction was accepted; the loop then dispatches in 100 ms
    // steps until Handle sets Finished or ServiceGone.
    while (!t.Finished && !t.ServiceGone) {
      // read_write_dispatch returns false once the connection is closed, which is treated as the
      // service having gone.
      if (!dbus_connection_read_write_dispatch(bus.Get(), 100)) {
        t.ServiceGone = true;
        break;
      }
      KeepWindowAlive();
    }
  } else if (reply) {
    const char* text = nullptr;
    // An error reply's first string argument, when present and non-empty, replaces the error text;
    // otherwise whatever bus.Call put there stays.
    dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
    if (text != nullptr && *text != '\0') error = text;
  }
  dbus_connection_remove_filter(bus.Get(), &TTransaction::Filter, &t);
  return ok;
}

}  // namespace

void TPackageKitInstaller::SetExternalUI(TInstallUIHandler Handler, std::uint32_t MessageFilter) {
  FHandler = std::move(Handler);
  FFilter = MessageFilter;
}

int TPackageKitInstaller::Emit(std::uint32_t MessageCode, const std::string& Text) {
  // The message type sits in the bits INSTALLMESSAGE_TYPEMASK keeps and, shifted down by 24,
  // indexes the filter: a type value of 2 there needs filter bit 1 << 2 = 4.
  const std::uint32_t bit = 1u << ((MessageCode & INSTALLMESSAGE_TYPEMASK) >> 24);
  // With no handler, or with the type filtered out, nothing is shown and 0 is returned.
  if (!FHandler || (FFilter & bit) == 0) return 0;
  return FHandler(MessageCode, Text);
}

std::uint32_t TPackageKitInstaller::Fail(const std::string& Text, std::uint32_t Result) {
  // The handler's answer is ignored; only the result code goes back to the caller.
  Emit(INSTALLMESSAGE_ERROR | MB_ICONERROR, Text);
  return Result;
}

std::uint32_t TPackageKitInstaller::InstallProduct(const std::string& PackagePath, const std::string&) {
  std::string error;
  win::TDBusConnection bus = win::TDBusConnection::Open(win::TBusKind::bkSystem, &error);
  // A missing system bus and a bus without the PackageKit name give the same unsupported result.
  if (!bus || !bus.NameIsServed(kService)) {
    DebugLog("PackageKit not available " + error);
    return Fail(WindowsInstallerNotSupportedText, ERROR_INSTALL_PLATFORM_UNSUPPORTED);
  }
  const std::string& name = PackagePath;
  // The name is checked before any transaction is created, so text that is not a package name
  // never reaches PackageKit.
  if (!IsDebianPackageName(name)) return Fail("\"" + name + "\" is not the name of a package.", ERROR_INSTALL_FAILURE);

  // The package's id, and whether it is installed already.
  TTransaction resolve;
  if (!BeginTransaction(bus, resolve.Path, resolve.Owner, error)) {
    return Fail("The package service could not be reached (" + error + ").", ERROR_INSTALL_FAILURE);
  }
  win::TDBusMessagePtr call = win::NewMethodCall(kService, resolve.Path.c_str(), kTransactionInterface, "Resolve");
  const dbus_uint64_t filter = kFilterArch;
  if (!call || !dbus_message_append_args(call.get(), DBUS_TYPE_UINT64, &filter, DBUS_TYPE_INVALID) ||
      !win::AppendStringArray(call.get(), {name}) || !RunTransaction(bus, resolve, call.get(), error)) {
    return Fail("The package service refused to look up " + name + " (" + error + ").", ERROR_INSTALL_FAILURE);
  }
  // ServiceGone is checked before Exit, because Exit stays 0 when the service left without sending
  // Finished.
  if (resolve.ServiceGone) return Fail("The package service stopped.", ERROR_INSTALL_FAILURE);
  if (resolve.Exit != kExitSuccess) {
    const std::string text =
        resolve.ErrorDetails.empty() ? "The package " + name + " could not be looked up." : resolve.ErrorDetails;
    return Fail(text, ERROR_INSTALL_FAILURE);
  }
  std::string id;
  // An installed entry anywhere in the list wins and ends with success; otherwise the first entry
  // whose name part equals the name is kept, and entries for other names are skipped.
  for (const auto& [info, packageId] : resolve.Packages) {
    if (IdName(packageId) != name) continue;
    if (info == kInfoInstalled) {
      Emit(INSTALLMESSAGE_TERMINATE, "");
      return ERROR_SUCCESS;
    }
    if (id.empty()) id = packageId;
  }
  if (id.empty()) return Fail("The package " + name + " is not available.", ERROR_INSTALL_FAILURE);

  // The installation, with its progress on a bar of 100 ticks that only moves forward.
  TTransaction install;
  if (!BeginTransaction(bus, install.Path, install.Owner, error)) {
    return Fail("The package service could not be reached (" + error + ").", ERROR_INSTALL_FAILURE);
  }
  dbus_uint32_t reported = 0;
  bool percentageKnown = false;
  // Only forward steps up to 100 are sent, as the tick difference: from 0, a report of 30 sends
  // "1: 2 2: 30", a later 20 is ignored, and 100 sends "1: 2 2: 70".
  auto moveTo = [&](dbus_uint32_t percent) {
    if (percent > 100 || percent <= reported) return;
    Emit(INSTALLMESSAGE_PROGRESS, "1: 2 2: " + std::to_string(percent - reported));
    reported = percent;
  };
  install.OnPercentage = [&](dbus_uint32_t p) {
    // The unknown value neither moves the bar nor sets percentageKnown; once a real percentage has
    // come, item percentages no longer move the bar.
    if (p == kPercentageUnknown) return;
    percentageKnown = true;
    moveTo(p);
  };
  install.OnItemPercentage = [&](dbus_uint32_t p) {
    if (!percentageKnown) moveTo(p);
  };
  Emit(INSTALLMESSAGE_PROGRESS, "1: 0 2: 100 3: 0 4: 0");
  // The Resolve message is replaced by the InstallPackages call on the second transaction's path.
  call = win::NewMethodCall(kService, install.Path.c_str(), kTransactionInterface, "InstallPackages");
  const dbus_uint64_t flags = kFlagOnlyTrusted;
  if (!call || !dbus_message_append_args(call.get(), DBUS_TYPE_UINT64, &flags, DBUS_TYPE_INVALID) ||
      !win::AppendStringArray(call.get(), {id})) {
    return Fail("The installation could not be started.", ERROR_INSTALL_FAILURE);
  }
  dbus_message_set_allow_interactive_authorization(call.get(), TRUE);
  if (!RunTransaction(bus, install, call.get(), error)) {
    return Fail("The package service refused to install " + name + " (" + error + ").", ERROR_INSTALL_FAILURE);
  }
  if (install.ServiceGone) {
    return Fail("The package service stopped before the installation ended.", ERROR_INSTALL_FAILURE);
  }
  if (install.Exit == kExitSuccess) {
    Emit(INSTALLMESSAGE_TERMINATE, "");
    return ERROR_SUCCESS;
  }
  // Cancellation has its own result code; any other exit code is a failure, with PackageKit's
  // first error text when it sent one.
  if (install.Exit == kExitCancelled) {
    return Fail(install.ErrorDetails.empty() ? "The installation was cancelled." : install.ErrorDetails,
                ERROR_INSTALL_USEREXIT);
  }
  return Fail(install.ErrorDetails.empty() ? "The installation of " + name + " failed." : install.ErrorDetails,
              ERROR_INSTALL_FAILURE);
}

}  // namespace lumora
