/*
 * Finds the address of the session or system D-Bus bus and opens a private connection to it. The
 * whole open, including the bus's Hello greeting, has to finish within one time limit. The
 * blocking connect runs on a detached thread that the caller waits for only until the deadline.
 * The Hello then goes through Call with whatever time is left. Call itself sends a message and
 * pumps the connection until the reply comes, the bus drops or the deadline passes. NameIsServed
 * and NameOwner are thin wrappers that ask the bus daemon questions through Call.
 */
#include "platform/win/dbus_bus.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace win {

namespace {

// Runs dbus_threads_init_default once per process through call_once, before any connection exists.
// Connections here are created on the connecting thread in ConnectWithin and then used on the
// caller's thread.
void InitThreadsOnce() {
  static std::once_flag once;
  std::call_once(once, [] { dbus_threads_init_default(); });
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// True only when stat succeeds and the entry is a socket. A missing file or a plain file at
// $XDG_RUNTIME_DIR/bus gives false, so no session address is built from it.
bool IsSocket(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Frees a DBusError when it goes out of scope.
struct TError {
  DBusError e;
  TError() { dbus_error_init(&e); }
  ~TError() { dbus_error_free(&e); }
  bool Set() const { return dbus_error_is_set(&e); }
  // Either part may be null and is then printed as empty, giving text of the form "name: message".
  std::string Text() const { return std::string(e.name ? e.name : "") + ": " + (e.message ? e.message : ""); }
};

}  // namespace

// The environment variables take precedence over the fixed places. Only the session bus can come
// out empty. The system bus falls back to its fixed socket path when the variable is unset or
// empty.
std::string BusAddress(TBusKind kind) {
  if (kind == TBusKind::bkSession) {
    std::string a = Env("DBUS_SESSION_BUS_ADDRESS");
    if (!a.empty()) return a;
    const std::string runtime = Env("XDG_RUNTIME_DIR");
    if (!runtime.empty() && IsSocket(runtime + "/bus")) return "unix:path=" + runtime + "/bus";
    return {};
  }
  std::string a = Env("DBUS_SYSTEM_BUS_ADDRESS");
  if (!a.empty()) return a;
  return "unix:path=/run/dbus/system_bus_socket";
}

TDBusConnection::~TDBusConnection() {
  if (conn_ != nullptr) {
    dbus_connection_close(conn_);
    dbus_connection_unref(conn_);
  }
}

// The current connection is moved into a local that closes and unrefs it at the end of the block,
// after this object has taken the other's pointer. Self-assignment is skipped, so a connection is
// never closed under itself.
TDBusConnection& TDBusConnection::operator=(TDBusConnection&& other) noexcept {
  if (this != &other) {
    TDBusConnection gone(std::move(*this));
    conn_ = other.conn_;
    other.conn_ = nullptr;
  }
  return *this;
}

// The address can be empty only for the session bus, hence that message.
TDBusConnection TDBusConnection::Open(TBusKind kind, std::string* error, int timeoutMs) {
  const std::string address = BusAddress(kind);
  if (address.empty()) {
    if (error) *error = "no session bus";
    return TDBusConnection();
  }
  return OpenAddress(address, error, timeoutMs);
}

namespace {

// libdbus connects with a blocking connect(), which a bus whose queue of callers is full (a stopped or swamped
// bus) holds for good: the connection is made on a thread of its own, waited for until the deadline and, when
// it is late, left to that thread, which closes it whenever it comes.
struct TConnectAttempt {
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
  bool abandoned = false;
  DBusConnection* conn = nullptr;
  std::string error;
};

// Shared ownership keeps the attempt alive for whichever thread ends last. Both threads decide
// under one mutex, so exactly one of them owns the connection. Either the waiter sees finished in
// time and takes conn, or it sets abandoned first, and the connecting thread then closes what it
// made once it gets the lock.
DBusConnection* ConnectWithin(const std::string& address, std::chrono::steady_clock::time_point deadline,
                              std::string* error) {
  auto attempt = std::make_shared<TConnectAttempt>();
  std::thread([attempt, address] {
    TError err;
    DBusConnection* c = dbus_connection_open_private(address.c_str(), &err.e);
    if (c != nullptr) dbus_connection_set_exit_on_disconnect(c, FALSE);
    std::lock_guard<std::mutex> g(attempt->lock);
    if (attempt->abandoned) {
      if (c != nullptr) {
        dbus_connection_close(c);
        dbus_connection_unref(c);
      }
      return;
    }
    attempt->conn = c;
    if (c == nullptr) attempt->error = err.Text();
    attempt->finished = true;
    attempt->done.notify_all();
  }).detach();
  std::unique_lock<std::mutex> g(attempt->lock);
  // The predicate form returns false only when finished is still unset at the deadline. A deadline
  // already past still checks the predicate once.
  if (!attempt->done.wait_until(g, deadline, [&] { return attempt->finished; })) {
    attempt->abandoned = true;
    if (error) *error = "the bus did not take the connection in time";
    return nullptr;
  }
  // A failed open hands back libdbus's "name: message" text, which the connecting thread recorded.
  if (attempt->conn == nullptr && error) *error = attempt->error;
  return attempt->conn;
}

}  // namespace

TDBusConnection TDBusConnection::OpenAddress(const std::string& address, std::string* error, int timeoutMs) {
  InitThreadsOnce();
  // Negative limits count as zero. This single deadline covers both the connect and the Hello
  // below.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
  TDBusConnection result;
  // libdbus ends the process when a bus connection drops, unless told otherwise (done on the connecting thread).
  result.conn_ = ConnectWithin(address, deadline, error);
  // On failure *error already holds ConnectWithin's reason.
  if (result.conn_ == nullptr) return TDBusConnection();
  // The bus's greeting is a call like any other, with what is left of the limit: libdbus's own registration
  // would wait on authentication and on the answer with no limit of ours.
  TDBusMessagePtr hello = NewMethodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello");
  // Example: with 5000 ms and a connect that took 1200 ms, Hello gets about 3800 ms. If the
  // connect used up everything, left is 0, and Call then makes one dispatch round of up to 50 ms
  // before it reports no reply.
  const int left = static_cast<int>(std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count()));
  std::string why;
  TDBusMessagePtr reply = hello ? result.Call(hello.get(), left, {}, &why) : nullptr;
  const char* name = nullptr;
  // The unique name from the reply is stored in libdbus, and UniqueName reads it back from there.
  // An error reply, a wrong argument type or a refused set all take the failure branch.
  if (!reply || dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN ||
      !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID) || name == nullptr ||
      !dbus_bus_set_unique_name(result.conn_, name)) {
    // why holds Call's reason: a timeout, a disconnect or an error name. A reply that came but
    // could not be read leaves it empty. Returning a fresh object lets result's destructor close
    // the connection.
    if (error) *error = why.empty() ? "the bus did not greet" : why;
    return TDBusConnection();
  }
  return result;
}

std::string TDBusConnection::UniqueName() const {
  const char* n = conn_ ? dbus_bus_get_unique_name(conn_) : nullptr;
  return n ? n : "";
}

TDBusMessagePtr NewMethodCall(const char* destination, const char* path, const char* interface, const char* method) {
  return TDBusMessagePtr(dbus_message_new_method_call(destination, path, interface, method));
}

// An empty vector still appends an empty array. On any failure the open container is abandoned
// before false is returned, so no half-built array is left open on the message.
bool AppendStringArray(DBusMessage* message, const std::vector<std::string>& values) {
  DBusMessageIter args, array;
  dbus_message_iter_init_append(message, &args);
  if (!dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING, &array)) return false;
  for (const std::string& v : values) {
    // D-Bus strings must be valid UTF-8 without NUL; libdbus would abort on anything else.
    if (v.find('\0') != std::string::npos || !dbus_validate_utf8(v.c_str(), nullptr)) {
      dbus_message_iter_abandon_container(&args, &array);
      return false;
    }
    const char* s = v.c_str();
    if (!dbus_message_iter_append_basic(&array, DBUS_TYPE_STRING, &s)) {
      dbus_message_iter_abandon_container(&args, &array);
      return false;
    }
  }
  return dbus_message_iter_close_container(&args, &array);
}

TDBusMessagePtr TDBusConnection::Call(DBusMessage* call, int timeoutMs, const std::function<void()>& idle,
                                      std::string* error) {
  if (!Connected() || call == nullptr) {
    if (error) *error = "not connected";
    return nullptr;
  }
  DBusPendingCall* pending = nullptr;
  // The connection has no main loop, so libdbus cannot run the call's own time-out: the loop below keeps it.
  if (!dbus_connection_send_with_reply(conn_, call, &pending, DBUS_TIMEOUT_INFINITE) || pending == nullptr) {
    if (error) *error = "not connected";
    return nullptr;
  }
  // When timeoutMs is negative, the deadline is never checked below, so the loop ends only on a
  // reply or a disconnect.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  TDBusMessagePtr reply;
  for (;;) {
    if (dbus_pending_call_get_completed(pending)) {
      reply.reset(dbus_pending_call_steal_reply(pending));
      break;
    }
    // Blocks for up to 50 ms waiting for traffic and dispatches what came; false means the
    // connection is gone.
    if (!dbus_connection_read_write_dispatch(conn_, 50)) {
      if (error) *error = "disconnected";
      break;
    }
    // Rechecked right after dispatching, so a reply that arrived in this round is taken even if
    // the deadline has just passed, and idle does not run for it.
    if (dbus_pending_call_get_completed(pending)) continue;
    if (idle) idle();
    if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline) {
      if (error) *error = DBUS_ERROR_NO_REPLY;
      break;
    }
  }
  // Without a reply, the pending call is cancelled so a late answer is not kept for it.
  if (!reply) dbus_pending_call_cancel(pending);
  dbus_pending_call_unref(pending);
  // An error reply is still returned, so callers check its type as well as *error.
  if (reply && dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_ERROR && error) {
    const char* name = dbus_message_get_error_name(reply.get());
    *error = name ? name : "error";
  }
  return reply;
}

namespace {

// value is written only when the reply is a method return carrying one boolean. Otherwise it keeps
// its earlier value and the function returns false.
bool ReadBoolReply(DBusMessage* reply, bool& value) {
  dbus_bool_t b = FALSE;
  if (reply == nullptr || dbus_message_get_type(reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN) return false;
  if (!dbus_message_get_args(reply, nullptr, DBUS_TYPE_BOOLEAN, &b, DBUS_TYPE_INVALID)) return false;
  value = b;
  return true;
}

}  // namespace

// Invalid names give false with no bus traffic. If NameHasOwner fails or says no, the activatable
// names are searched one by one for an exact match. Each of the two calls gets the full timeoutMs,
// so the worst case is twice that.
bool TDBusConnection::NameIsServed(const std::string& name, int timeoutMs) {
  if (!dbus_validate_bus_name(name.c_str(), nullptr)) return false;
  auto call = NewMethodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "NameHasOwner");
  const char* n = name.c_str();
  if (!call || !dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &n, DBUS_TYPE_INVALID)) return false;
  bool owned = false;
  if (ReadBoolReply(Call(call.get(), timeoutMs).get(), owned) && owned) return true;

  auto list = NewMethodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "ListActivatableNames");
  if (!list) return false;
  TDBusMessagePtr reply = Call(list.get(), timeoutMs);
  if (!reply || dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN) return false;
  DBusMessageIter it, array;
  if (!dbus_message_iter_init(reply.get(), &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY) {
    return false;
  }
  dbus_message_iter_recurse(&it, &array);
  while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRING) {
    const char* s = nullptr;
    dbus_message_iter_get_basic(&array, &s);
    if (s != nullptr && name == s) return true;
    dbus_message_iter_next(&array);
  }
  return false;
}

// Empty for an invalid name, for a failed call and for any reply that is not a method return with
// one string.
std::string TDBusConnection::NameOwner(const std::string& name, int timeoutMs) {
  if (!dbus_validate_bus_name(name.c_str(), nullptr)) return {};
  auto call = NewMethodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetNameOwner");
  const char* n = name.c_str();
  if (!call || !dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &n, DBUS_TYPE_INVALID)) return {};
  TDBusMessagePtr reply = Call(call.get(), timeoutMs);
  const char* owner = nullptr;
  if (!reply || dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN ||
      !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &owner, DBUS_TYPE_INVALID)) {
    return {};
  }
  return owner ? owner : "";
}

}  // namespace win
