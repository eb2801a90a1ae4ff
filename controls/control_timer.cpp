/*
 * Ties a control's handler to a named timer owned by the controller. The installed lambda holds
 * the only strong reference to a TLink, and FLink watches it weakly. Timer, Stop, Enabled and the
 * destructor touch the timer only while FLink still locks.
 */
#include "controls/control_timer.h"

#include "foundation/common_controller.h"

namespace lumora {

TControlTimer::~TControlTimer() {
  if (std::shared_ptr<TLink> link = FLink.lock()) {
    link->timer->SetEnabled(false);
    link->timer->OnTimer = nullptr;  // a tick already running keeps its own copy of the handler
  }
}

ITimer* TControlTimer::Timer() const {
  std::shared_ptr<TLink> link = FLink.lock();
  return link ? link->timer : nullptr;
}

ITimer* TControlTimer::Install() {
  if (ITimer* timer = Timer()) return timer;
  if (!FHandler) return nullptr;
  ITimer* timer = TCommonController::GetInstance()->GetTimer(FName);
  // The lambda's copy of link keeps TLink alive exactly as long as this handler stays on the
  // timer.
  auto link = std::make_shared<TLink>(TLink{timer});
  // The handler is copied, so a later SetHandler does not change a lambda that is already
  // installed.
  std::function<void()> handler = FHandler;
  timer->OnTimer = [link, handler](rtl::TObject*) { handler(); };
  FLink = link;
  return timer;
}

void TControlTimer::SetHandler(std::function<void()> handler) {
  FHandler = std::move(handler);
  // Clearing the old handler lets the old link expire before a new one is installed.
  if (std::shared_ptr<TLink> link = FLink.lock()) link->timer->OnTimer = nullptr;
  FLink.reset();
  Install();
}

void TControlTimer::Start(int interval) {
  ITimer* timer = Install();
  if (!timer) return;
  timer->SetEnabled(true);
  if (interval > 0) timer->SetInterval(static_cast<uint32_t>(interval));
}

void TControlTimer::Stop() {
  if (ITimer* timer = Timer()) timer->SetEnabled(false);
}

bool TControlTimer::Enabled() const {
  ITimer* timer = Timer();
  return timer && timer->Enabled();
}

}  // namespace lumora
