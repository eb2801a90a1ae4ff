#pragma once
// The one exception boundary at event dispatch. Every event, timer, window-message and WM_COPYDATA handler
// is called through CallGuarded: an exception stops there, is reported to the installed handler (the error
// log, and in the GUI a message box as the application object shows it) and the loop goes on.
#include <exception>
#include <functional>
#include <string>
#include <utility>

namespace rtl {

// `where` names the kind of dispatch ("timer", "window message 0x4A", ...); `message` is the exception's
// text ("unknown exception" for a throw of a non-exception type).
using TDispatchExceptionHandler = std::function<void(const std::string& where, const std::string& message)>;

// Installs the handler and returns the one it replaces. Without one, reports go to standard error.
TDispatchExceptionHandler SetDispatchExceptionHandler(TDispatchExceptionHandler handler);

// Hands the exception to the handler; never throws (an exception from the handler itself is dropped).
void ReportDispatchException(const char* where, std::exception_ptr error) noexcept;

// Runs `f`; true when it returned normally, false when an exception was reported.
template <typename F>
bool CallGuarded(const char* where, F&& f) noexcept {
  try {
    std::forward<F>(f)();
    return true;
  } catch (...) {
    ReportDispatchException(where, std::current_exception());
    return false;
  }
}

// Runs `f` and gives its result, or `fallback` when it raised.
template <typename R, typename F>
R CallGuardedOr(R fallback, const char* where, F&& f) noexcept {
  try {
    return std::forward<F>(f)();
  } catch (...) {
    ReportDispatchException(where, std::current_exception());
    return fallback;
  }
}

}  // namespace rtl
