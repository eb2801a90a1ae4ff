// Stands in for a desktop or system service on a private test bus and writes every call it gets to a log file,
// one line per call, so tests can check what was asked.
//
//   fake_dbus_service <bus-address> <log-file> filemanager [refuse]
//   fake_dbus_service <bus-address> <log-file> packagekit success|failure|installed|missing|vanish|cancel
//
// filemanager: org.freedesktop.FileManager1 answering ShowItems (or refusing it with an error).
// packagekit: org.freedesktop.PackageKit with transactions that resolve "usbmuxd" and install it, reporting
// progress through the Percentage property and ItemProgress, then success, an error, or (vanish) the service
// dying in the middle of the installation.
#include <dbus/dbus.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// main sets these once before dispatching starts. GNextTransaction only counts up, so the
// transactions get the paths "/1_fake", "/2_fake" and so on.
FILE* GLog = nullptr;
std::string GScenario;
bool GRefuse = false;
int GNextTransaction = 1;

void Log(const std::string& line) {
  // Each line is flushed, so a test reading the log sees every call, even after the fake is killed
  // or leaves through _exit, which skips stdio flushing.
  std::fprintf(GLog, "%s\n", line.c_str());
  std::fflush(GLog);
}

// Returns an empty list when the current argument is not an array, and stops at the first element
// that is not a string. It leaves `it` on the array, so callers advance past it themselves.
std::vector<std::string> StringArray(DBusMessageIter* it) {
  std::vector<std::string> out;
  if (dbus_message_iter_get_arg_type(it) != DBUS_TYPE_ARRAY) return out;
  DBusMessageIter a;
  dbus_message_iter_recurse(it, &a);
  while (dbus_message_iter_get_arg_type(&a) == DBUS_TYPE_STRING) {
    const char* s = nullptr;
    dbus_message_iter_get_basic(&a, &s);
    out.push_back(s);
    dbus_message_iter_next(&a);
  }
  return out;
}

std::string Join(const std::vector<std::string>& v) {
  std::string s;
  // Joins with commas between items and none in front. An empty list gives an empty string.
  for (const auto& x : v) s += (s.empty() ? "" : ",") + x;
  return s;
}

// Takes ownership of `m` and unrefs it once queued. Flushing makes each reply and signal leave in
// the order sent, and before any _exit.
void Send(DBusConnection* c, DBusMessage* m) {
  dbus_connection_send(c, m, nullptr);
  dbus_message_unref(m);
  dbus_connection_flush(c);
}

void ReplyEmpty(DBusConnection* c, DBusMessage* call) { Send(c, dbus_message_new_method_return(call)); }

DBusMessage* TransactionSignal(const char* path, const char* name) {
  return dbus_message_new_signal(path, "org.freedesktop.PackageKit.Transaction", name);
}

void EmitPackage(DBusConnection* c, const char* path, dbus_uint32_t info, const char* id) {
  DBusMessage* m = TransactionSignal(path, "Package");
  const char* summary = "USB multiplexor daemon";
  dbus_message_append_args(m, DBUS_TYPE_UINT32, &info, DBUS_TYPE_STRING, &id, DBUS_TYPE_STRING, &summary,
                           DBUS_TYPE_INVALID);
  Send(c, m);
}

void EmitFinished(DBusConnection* c, const char* path, dbus_uint32_t exitCode) {
  DBusMessage* m = TransactionSignal(path, "Finished");
  // Every Finished reports a runtime of 7.
  dbus_uint32_t runtime = 7;
  dbus_message_append_args(m, DBUS_TYPE_UINT32, &exitCode, DBUS_TYPE_UINT32, &runtime, DBUS_TYPE_INVALID);
  Send(c, m);
}

void EmitError(DBusConnection* c, const char* path, dbus_uint32_t code, const char* details) {
  DBusMessage* m = TransactionSignal(path, "ErrorCode");
  dbus_message_append_args(m, DBUS_TYPE_UINT32, &code, DBUS_TYPE_STRING, &details, DBUS_TYPE_INVALID);
  Send(c, m);
}

void EmitPercentage(DBusConnection* c, const char* path, dbus_uint32_t percent) {
  // The signature is an interface name, an a{sv} dict and an array of invalidated names. That
  // array is sent empty but must still be present.
  DBusMessage* m = dbus_message_new_signal(path, "org.freedesktop.DBus.Properties", "PropertiesChanged");
  DBusMessageIter it, dict, entry, variant, none;
  dbus_message_iter_init_append(m, &it);
  const char* iface = "org.freedesktop.PackageKit.Transaction";
  dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &iface);
  dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &dict);
  // Another property first, as the service sends several at once.
  for (auto [key, value] : {std::pair<const char*, dbus_uint32_t>{"Status", 9}, {"Percentage", percent}}) {
    // Each value is wrapped in a variant of type "u", so both properties arrive as uint32.
    dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "u", &variant);
    dbus_message_iter_append_basic(&variant, DBUS_TYPE_UINT32, &value);
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(&dict, &entry);
  }
  dbus_message_iter_close_container(&it, &dict);
  dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "s", &none);
  dbus_message_iter_close_container(&it, &none);
  Send(c, m);
}

void EmitItemProgress(DBusConnection* c, const char* path, const char* id, dbus_uint32_t percent) {
  DBusMessage* m = TransactionSignal(path, "ItemProgress");
  dbus_uint32_t status = 9;
  dbus_message_append_args(m, DBUS_TYPE_STRING, &id, DBUS_TYPE_UINT32, &status, DBUS_TYPE_UINT32, &percent,
                           DBUS_TYPE_INVALID);
  Send(c, m);
}

const char* kAvailableId = "usbmuxd;1.1.1-3;amd64;debian-stable-main";
const char* kInstalledId = "usbmuxd;1.1.1-3;amd64;installed:debian-stable-main";

void HandlePackageKit(DBusConnection* c, DBusMessage* m) {
  const char* member = dbus_message_get_member(m);
  const char* path = dbus_message_get_path(m);
  DBusMessageIter it;
  const bool hasArgs = dbus_message_iter_init(m, &it);
  if (std::strcmp(member, "CreateTransaction") == 0) {
    // The first call gives "/1_fake". Later Package, Finished and other signals are sent on the
    // path the client calls, not on this counter.
    const std::string tid = "/" + std::to_string(GNextTransaction++) + "_fake";
    Log("CreateTransaction " + tid);
    DBusMessage* r = dbus_message_new_method_return(m);
    const char* p = tid.c_str();
    dbus_message_append_args(r, DBUS_TYPE_OBJECT_PATH, &p, DBUS_TYPE_INVALID);
    Send(c, r);
    return;
  }
  if (std::strcmp(member, "SetHints") == 0) {
    Log("SetHints " + Join(hasArgs ? StringArray(&it) : std::vector<std::string>{}));
    ReplyEmpty(c, m);
    return;
  }
  // Resolve and InstallPackages begin with a uint64, which is read when present and is otherwise
  // 0. The string array is parsed after it.
  dbus_uint64_t number = 0;
  if (hasArgs && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_UINT64) {
    dbus_message_iter_get_basic(&it, &number);
    dbus_message_iter_next(&it);
  }
  const std::vector<std::string> names = hasArgs ? StringArray(&it) : std::vector<std::string>{};
  if (std::strcmp(member, "Resolve") == 0) {
    Log("Resolve " + std::to_string(number) + " " + Join(names));
    ReplyEmpty(c, m);
    EmitPackage(c, path, 2, "usbmuxd-dbg;1.1.1-3;amd64;debian-stable-main");  // another name: never taken
    // With "installed" only the installed id follows. With "missing" no usbmuxd package follows at
    // all. Every other scenario gets the available id. All scenarios then finish with exit code 1.
    if (GScenario == "installed") EmitPackage(c, path, 1, kInstalledId);
    if (GScenario != "missing" && GScenario != "installed") EmitPackage(c, path, 2, kAvailableId);
    EmitFinished(c, path, 1);
    return;
  }
  if (std::strcmp(member, "InstallPackages") == 0) {
    // " interactive" is appended only when the caller allowed interactive authorization, so tests
    // can check that flag.
    Log("InstallPackages " + std::to_string(number) + " " + Join(names) +
        (dbus_message_get_allow_interactive_authorization(m) ? " interactive" : ""));
    ReplyEmpty(c, m);
    EmitPercentage(c, path, 101);  // not known yet
    EmitItemProgress(c, path, kAvailableId, 50);
    EmitPercentage(c, path, 10);
    EmitPercentage(c, path, 40);
    // "vanish" exits right after reaching 40%. No Finished is sent, and the bus sees the service
    // disappear in mid-installation.
    if (GScenario == "vanish") _exit(0);
    if (GScenario == "failure") {
      // "failure" sends ErrorCode 59 and then Finished with 2. "cancel" below sends only Finished
      // with 3. The default goes on to 75%, then 100%, then Finished with 1.
      EmitError(c, path, 59, "The package usbmuxd failed to install: no space left on device");
      EmitFinished(c, path, 2);
      return;
    }
    if (GScenario == "cancel") {
      EmitFinished(c, path, 3);
      return;
    }
    EmitPercentage(c, path, 75);
    EmitPercentage(c, path, 100);
    EmitFinished(c, path, 1);
    return;
  }
  // Any other PackageKit member gets an UnknownMethod error carrying the member name.
  Send(c, dbus_message_new_error(m, DBUS_ERROR_UNKNOWN_METHOD, member));
}

DBusHandlerResult Filter(DBusConnection* c, DBusMessage* m, void*) {
  // Signals and replies pass on unhandled. FileManager1 calls are answered whichever kind was
  // started. Any interface starting with "org.freedesktop.PackageKit", including .Transaction,
  // goes to HandlePackageKit.
  if (dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_METHOD_CALL) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  const char* iface = dbus_message_get_interface(m);
  const std::string interface = iface ? iface : "";
  if (interface == "org.freedesktop.FileManager1") {
    DBusMessageIter it;
    std::vector<std::string> uris;
    const char* startup = "";
    // ShowItems carries an array of URIs and then a startup id. `startup` stays "" when the second
    // argument is missing or is not a string.
    if (dbus_message_iter_init(m, &it)) {
      uris = StringArray(&it);
      dbus_message_iter_next(&it);
      if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_STRING) dbus_message_iter_get_basic(&it, &startup);
    }
    Log(std::string(dbus_message_get_member(m)) + " " + Join(uris) + " startup=" + startup);
    if (GRefuse) {
      Send(c, dbus_message_new_error(m, DBUS_ERROR_FAILED, "refused"));
    } else {
      ReplyEmpty(c, m);
    }
    return DBUS_HANDLER_RESULT_HANDLED;
  }
  if (interface.rfind("org.freedesktop.PackageKit", 0) == 0) {
    HandlePackageKit(c, m);
    return DBUS_HANDLER_RESULT_HANDLED;
  }
  return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <bus-address> <log-file> filemanager|packagekit [scenario]\n", argv[0]);
    return 2;
  }
  GLog = std::fopen(argv[2], "a");
  if (GLog == nullptr) return 2;
  const std::string kind = argv[3];
  // The scenario defaults to "success". GRefuse is read only by the FileManager1 branch.
  GScenario = argc > 4 ? argv[4] : "success";
  GRefuse = GScenario == "refuse";
  DBusError err;
  dbus_error_init(&err);
  DBusConnection* c = dbus_connection_open_private(argv[1], &err);
  // A connection from dbus_connection_open_private is not registered on the bus, so
  // dbus_bus_register has to succeed before a name can be requested.
  if (c == nullptr || !dbus_bus_register(c, &err)) {
    std::fprintf(stderr, "cannot connect: %s\n", err.message ? err.message : "");
    // Freed, so that a sanitizer's leak report does not turn this answer into another exit code.
    dbus_error_free(&err);
    if (c != nullptr) {
      dbus_connection_close(c);
      dbus_connection_unref(c);
    }
    return 1;
  }
  // Any kind other than "filemanager" claims the PackageKit name.
  const char* name = kind == "filemanager" ? "org.freedesktop.FileManager1" : "org.freedesktop.PackageKit";
  // The filter is installed before the name is owned, so no call sent to the name finds the fake
  // without a handler.
  dbus_connection_add_filter(c, Filter, nullptr, nullptr);
  // With DO_NOT_QUEUE the request fails at once when another connection already owns the name,
  // instead of waiting in line.
  if (dbus_bus_request_name(c, name, DBUS_NAME_FLAG_DO_NOT_QUEUE, &err) != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
    std::fprintf(stderr, "cannot own %s\n", name);
    return 1;
  }
  // With the -1 timeout this blocks until the connection closes, after which the fake exits with
  // 0.
  while (dbus_connection_read_write_dispatch(c, -1)) {
  }
  return 0;
}
