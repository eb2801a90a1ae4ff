#pragma once
// Connections to the D-Bus message buses without any toolkit: the session bus (the desktop's services, such as
// the file manager) and the system bus (system services, such as the package service).
//
// Bus addresses come from DBUS_SESSION_BUS_ADDRESS and DBUS_SYSTEM_BUS_ADDRESS when set (tests point them at a
// private bus of their own), else from the standard places: $XDG_RUNTIME_DIR/bus for the session bus and
// /run/dbus/system_bus_socket for the system bus. The address is read at every Open, and no bus is ever started
// on demand.
//
// Every connection is private to its owner and closed when it goes; losing the bus never ends the process.
#include <dbus/dbus.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace win {

enum class TBusKind { bkSession, bkSystem };

struct TDBusMessageUnref {
  void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using TDBusMessagePtr = std::unique_ptr<DBusMessage, TDBusMessageUnref>;

// The address Open uses for the bus; empty when there is none.
std::string BusAddress(TBusKind kind);

class TDBusConnection {
 public:
  TDBusConnection() = default;
  ~TDBusConnection();
  TDBusConnection(TDBusConnection&& other) noexcept : conn_(other.conn_) { other.conn_ = nullptr; }
  TDBusConnection& operator=(TDBusConnection&& other) noexcept;
  TDBusConnection(const TDBusConnection&) = delete;
  TDBusConnection& operator=(const TDBusConnection&) = delete;

  // Connects and registers on the bus, all within timeoutMs (a stopped bus, or a socket that never answers, costs
  // the caller no more). An invalid connection, with the reason in *error, when the bus cannot be reached in time.
  static TDBusConnection Open(TBusKind kind, std::string* error = nullptr, int timeoutMs = kOpenTimeoutMs);
  static TDBusConnection OpenAddress(const std::string& address, std::string* error = nullptr,
                                     int timeoutMs = kOpenTimeoutMs);
  static constexpr int kOpenTimeoutMs = 5000;

  DBusConnection* Get() const { return conn_; }
  explicit operator bool() const { return conn_ != nullptr; }
  bool Connected() const { return conn_ != nullptr && dbus_connection_get_is_connected(conn_); }
  // This connection's unique name on the bus.
  std::string UniqueName() const;

  // Whether a name has an owner now or is one the bus can start on demand.
  bool NameIsServed(const std::string& name, int timeoutMs = 5000);
  // The unique name of the name's current owner; empty when it has none.
  std::string NameOwner(const std::string& name, int timeoutMs = 5000);

  // Sends the call and waits for its reply, reading and dispatching the connection meanwhile (signals reach the
  // connection's filters) and running `idle` about every 50 ms. timeoutMs < 0 waits without limit. The answer is
  // the reply (a method return or an error), or null on timeout or when the bus went away, with the reason in
  // *error. An error reply also sets *error to its error name.
  TDBusMessagePtr Call(DBusMessage* call, int timeoutMs, const std::function<void()>& idle = {},
                       std::string* error = nullptr);

 private:
  DBusConnection* conn_ = nullptr;
};

// A new method call message; null only when out of memory.
TDBusMessagePtr NewMethodCall(const char* destination, const char* path, const char* interface, const char* method);

// Appends an array of strings to the message's arguments.
bool AppendStringArray(DBusMessage* message, const std::vector<std::string>& values);

}  // namespace win
