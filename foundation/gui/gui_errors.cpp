#include "foundation/gui/gui_errors.h"

#include <QCoreApplication>
#include <QTimer>
#include <mutex>
#include <set>

#include "foundation/log_class.h"
#include "platform/rtl/exception_boundary.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/screen.h"

namespace lumora {

namespace {

std::mutex gShownLock;
std::set<std::string> gShown;  // texts whose box is waiting or open

void ShowBox(const std::string& text) {
  std::string title = vcl::Application().Title;
  if (title.empty() && QCoreApplication::instance()) title = QCoreApplication::applicationName().toStdString();
  try {
    vcl::MessageBox(nullptr, text, title, vcl::MB_OK | vcl::MB_ICONERROR);
  } catch (...) {
    // A box that cannot be shown is not reported again: the error is in the log already.
  }
  std::lock_guard<std::mutex> lock(gShownLock);
  gShown.erase(text);
}

void HandleDispatchException(const std::string& where, const std::string& message) {
  TLogClass::CreateErrorLog("Exception in " + where + ": " + message);
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  const std::string text = ExceptionDisplayText(message);
  {
    std::lock_guard<std::mutex> lock(gShownLock);
    if (!gShown.insert(text).second) return;
  }
  // Queued to the GUI thread's loop, also when the exception was raised on another thread.
  QTimer::singleShot(0, app, [text] { ShowBox(text); });
}

}  // namespace

std::string ExceptionDisplayText(const std::string& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

void InstallGuiExceptionHandler() { rtl::SetDispatchExceptionHandler(HandleDispatchException); }

}  // namespace lumora
