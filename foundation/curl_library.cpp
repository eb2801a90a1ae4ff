/*
 * Loads libcurl with dlopen the first time it is asked for, resolves each function the program
 * calls into a TCurlLibrary, and runs curl_global_init once. CurlLibrary guards the load with
 * std::call_once and keeps the outcome, success or failure, in a function-local static for every
 * later call from any thread.
 */
#include "foundation/curl_library.h"

#include <dlfcn.h>

#include <mutex>

namespace lumora {

namespace {

struct TLoaded {
  TCurlLibrary Library{};
  bool Ok = false;
  std::string Error;
};

template <typename F>
bool Find(void* handle, const char* name, F& function, std::string& error) {
  function = reinterpret_cast<F>(dlsym(handle, name));
  // Only the first missing name is kept, so the error names the earliest lookup that failed.
  if (function == nullptr && error.empty()) error = std::string("libcurl lacks ") + name;
  return function != nullptr;
}

TLoaded Load() {
  TLoaded l;
  // The run-time name of the library the program is built against (package libcurl4).
  void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    l.Error = std::string("cannot open libcurl.so.4: ") + (why ? why : "unknown error");
    return l;
  }
  TCurlLibrary& c = l.Library;
  CURLcode (*globalInit)(long) = nullptr;
  bool ok = Find(handle, "curl_global_init", globalInit, l.Error);
  // Find is evaluated before "&& ok", so every lookup still runs after an earlier one failed.
  ok = Find(handle, "curl_easy_init", c.easy_init, l.Error) && ok;
  ok = Find(handle, "curl_easy_setopt", c.easy_setopt, l.Error) && ok;
  ok = Find(handle, "curl_easy_perform", c.easy_perform, l.Error) && ok;
  ok = Find(handle, "curl_easy_getinfo", c.easy_getinfo, l.Error) && ok;
  ok = Find(handle, "curl_easy_header", c.easy_header, l.Error) && ok;
  ok = Find(handle, "curl_easy_cleanup", c.easy_cleanup, l.Error) && ok;
  ok = Find(handle, "curl_easy_strerror", c.easy_strerror, l.Error) && ok;
  ok = Find(handle, "curl_slist_append", c.slist_append, l.Error) && ok;
  ok = Find(handle, "curl_slist_free_all", c.slist_free_all, l.Error) && ok;
  // curl_global_init runs only when every function was found. The dlopen handle is never closed.
  if (!ok) return l;
  if (const CURLcode rc = globalInit(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
    l.Error = std::string("libcurl set-up failed: ") + c.easy_strerror(rc);
    return l;
  }
  l.Ok = true;
  return l;
}

}  // namespace

const TCurlLibrary* CurlLibrary(std::string* error) {
  static std::once_flag once;
  static TLoaded loaded;
  // A failed load is cached as well: later calls get null and the same reason without a second
  // attempt.
  std::call_once(once, [] { loaded = Load(); });
  if (!loaded.Ok) {
    if (error != nullptr) *error = loaded.Error;
    return nullptr;
  }
  return &loaded.Library;
}

}  // namespace lumora
