#include "platform/win/shell.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <mutex>
#include <thread>

#include "platform/rtl/text_encoding.h"
#include "platform/win/dbus_bus.h"
#include "platform/win/process.h"

namespace win {

namespace {

std::mutex GHookLock;
TShellHook GHook;

// The installed hook, or an empty one.
TShellHook Hook() {
  std::lock_guard<std::mutex> g(GHookLock);
  return GHook;
}

bool StartXdgOpen(const std::string& target) { return StartProcess("xdg-open", {target}, "", SW_SHOWNORMAL) > 0; }

// The canonical path of an existing folder, always starting with "/" so that xdg-open never takes it
// for an option.
std::string CanonicalFolder(const std::string& path) {
  if (path.empty()) return {};
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return {};
  struct stat st {};
  if (stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  return resolved;
}

bool OpenCanonicalFolder(const std::string& folder) {
  if (folder.empty()) return false;
  if (TShellHook hook = Hook()) return hook(TShellVerb::svOpenFolder, folder);
  return StartXdgOpen(folder);
}

// How long the file manager may take to answer. A file manager that is slow to start still shows the file
// later, so a call without an answer counts as made: opening the folder as well would show it twice.
constexpr int kShowItemsTimeoutMs = 5000;

// Asks the session's file manager to show the item selected. False when there is no session bus, no file
// manager on it, or it refused the call.
bool FileManagerShowItems(const std::string& busAddress, const std::string& canonicalPath) {
  if (busAddress.empty()) return false;
  TDBusConnection bus = TDBusConnection::OpenAddress(busAddress, nullptr, kShowItemsTimeoutMs);
  if (!bus) return false;
  TDBusMessagePtr call = NewMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                       "org.freedesktop.FileManager1", "ShowItems");
  if (!call || !AppendStringArray(call.get(), {FileUri(canonicalPath)})) return false;
  const char* startupId = "";
  if (!dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &startupId, DBUS_TYPE_INVALID)) return false;
  std::string error;
  TDBusMessagePtr reply = bus.Call(call.get(), kShowItemsTimeoutMs, {}, &error);
  if (reply) return dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
  return error == DBUS_ERROR_NO_REPLY;
}

}  // namespace

void SetShellHook(TShellHook hook) {
  std::lock_guard<std::mutex> g(GHookLock);
  GHook = std::move(hook);
}

std::string FileUri(const std::string& absolutePath) { return "file://" + rtl::PercentEncodedPath(absolutePath); }

bool IsShellOpenableUrl(const std::string& url) {
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  std::size_t colon = url.find("://");
  if (colon == std::string::npos) return false;
  std::string scheme = url.substr(0, colon);
  for (char& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (scheme != "http" && scheme != "https") return false;
  std::size_t hostStart = colon + 3;
  std::size_t hostEnd = url.find_first_of("/?#", hostStart);
  return (hostEnd == std::string::npos ? url.size() : hostEnd) > hostStart;
}

bool ShellOpenUrl(const std::string& url) {
  if (!IsShellOpenableUrl(url)) return false;
  if (TShellHook hook = Hook()) return hook(TShellVerb::svOpenUrl, url);
  return StartXdgOpen(url);
}

bool ShellOpenFolder(const std::string& path) { return OpenCanonicalFolder(CanonicalFolder(path)); }

bool ShellSelectFile(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  struct stat st {};
  if (p.empty() || lstat(p.c_str(), &st) != 0) return false;
  const std::size_t slash = p.rfind('/');
  const std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
  const std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  const std::string folder = CanonicalFolder(parent);
  if (folder.empty()) return false;
  // The item itself is named as it stands in its folder: a symbolic link is shown, not its target.
  std::string item;
  if (name == "." || name == ".." || p == "/") {
    item = CanonicalFolder(p);
  } else {
    item = folder == "/" ? "/" + name : folder + "/" + name;
  }
  if (item.empty()) return false;
  if (TShellHook hook = Hook()) return hook(TShellVerb::svSelectFile, item);
  // The bus is asked on a thread of its own: a stalled bus or file manager costs the caller (a window, which
  // shows the last file of a copy this way) nothing, and the folder still opens once the bus is given up.
  std::thread([item, folder, bus = BusAddress(TBusKind::bkSession)] {
    if (!FileManagerShowItems(bus, item)) StartXdgOpen(folder);
  }).detach();
  return true;
}

}  // namespace win
