/*
 * Pumps the GUI thread's pending work. ProcessGuiMessages first runs Qt's pending events, but only
 * on the Qt application's thread, and then the thread's waiting window messages. A thread-local
 * depth counter stops nesting at kMaxPumpDepth. InstallGuiProcessMessagesHook registers it as the
 * process-wide hook.
 */
#include "foundation/gui/gui_pump.h"

#include <QCoreApplication>
#include <QThread>

#include "foundation/process_messages.h"
#include "platform/win/messages.h"

namespace lumora {

namespace {
thread_local int gDepth = 0;

class TDepthScope {
 public:
  TDepthScope() { ++gDepth; }
  ~TDepthScope() { --gDepth; }
  TDepthScope(const TDepthScope&) = delete;
  TDepthScope& operator=(const TDepthScope&) = delete;
};
}  // namespace

bool ProcessGuiMessages() {
  // At the cap nothing is pumped; the pumps further up the stack deliver what is waiting.
  if (gDepth >= kMaxPumpDepth) return true;
  // The destructor lowers the depth even when an event handler throws.
  TDepthScope scope;
  QCoreApplication* app = QCoreApplication::instance();
  if (app && QThread::currentThread() == app->thread()) QCoreApplication::processEvents(QEventLoop::AllEvents);
  win::ProcessPendingMessages();
  return true;
}

void InstallGuiProcessMessagesHook() { SetProcessMessagesHook(ProcessGuiMessages); }

}  // namespace lumora
