#include "platform/rtl/exception_boundary.h"

#include <errno.h>

#include <cstdio>
#include <mutex>

namespace rtl {

namespace {

std::mutex& HandlerLock() {
  static std::mutex m;
  return m;
}

TDispatchExceptionHandler& Handler() {
  static TDispatchExceptionHandler h;
  return h;
}

// Guards against a handler that itself dispatches (a message box pumps) and raises again.
thread_local int gReporting = 0;

}  // namespace

TDispatchExceptionHandler SetDispatchExceptionHandler(TDispatchExceptionHandler handler) {
  std::lock_guard<std::mutex> g(HandlerLock());
  std::swap(Handler(), handler);
  return handler;
}

void ReportDispatchException(const char* where, std::exception_ptr error) noexcept {
  std::string message = "unknown exception";
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
  }
  const std::string place = where ? where : "event";
  TDispatchExceptionHandler h;
  {
    std::lock_guard<std::mutex> g(HandlerLock());
    h = Handler();
  }
  if (!h || gReporting > 0) {
    // The helper programs log here: they have no window to show it in. The program name tells whose it is.
    std::fprintf(stderr, "%s: exception in %s: %s\n", program_invocation_short_name, place.c_str(), message.c_str());
    return;
  }
  ++gReporting;
  try {
    h(place, message);
  } catch (...) {
    std::fprintf(stderr, "%s: exception in %s: %s (and in its report)\n", program_invocation_short_name, place.c_str(),
                 message.c_str());
  }
  --gReporting;
}

}  // namespace rtl
