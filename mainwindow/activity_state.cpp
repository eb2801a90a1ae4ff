/*
 * Keeps the list of held activities and the queue of deferred events for the main window. Begin
 * appends an activity under a fresh id and returns a scope that later releases that id. A scope's
 * Change and Activity also reach its entry by that id. Defer queues events, and OnIdle is told
 * when the window becomes idle with events kept. The window then calls RunDeferred from its
 * message loop, which runs events until one of them makes the window busy again.
 */
#include "mainwindow/activity_state.h"

#include <algorithm>

#include "platform/rtl/exception_boundary.h"

namespace lumora {

const char* ActivityName(TActivity Activity) {
  switch (Activity) {
    case TActivity::acIdle: return "idle";
    case TActivity::acReadingSource: return "reading a source";
    case TActivity::acShowingSource: return "showing a source";
    case TActivity::acReadingDevice: return "reading the connected device";
    case TActivity::acLookingForiPod: return "looking for an iPod";
    case TActivity::acExtractingMaciPod: return "extracting a Mac formatted iPod";
    case TActivity::acCopying: return "copying";
    case TActivity::acUnlocking: return "checking a password";
    case TActivity::acRenamingBackup: return "renaming a backup";
    case TActivity::acSearchingCaches: return "searching for photo caches";
    case TActivity::acInstallingSupport: return "installing the device support";
  }
  // Reached only for a value outside the listed enumerators.
  return "?";
}

// ---- Scope ----------------------------------------------------------------------------------------------------
TActivityScope::TActivityScope(TActivityScope&& Other) noexcept : FState(Other.FState), FId(Other.FId) {
  // The moved-from scope is emptied so that its destructor releases nothing.
  Other.FState = nullptr;
  Other.FId = 0;
}

TActivityScope& TActivityScope::operator=(TActivityScope&& Other) noexcept {
  if (this != &Other) {
    // The activity this scope held is let go first; the self-move check keeps End from releasing
    // the very entry being kept.
    End();
    FState = Other.FState;
    FId = Other.FId;
    Other.FState = nullptr;
    Other.FId = 0;
  }
  return *this;
}

void TActivityScope::Change(TActivity Next) {
  if (FState) FState->Change(FId, Next);
}

void TActivityScope::End() {
  TActivityState* state = FState;
  // FState is cleared before Release so that a second End does nothing, even if Release reaches
  // OnIdle.
  FState = nullptr;
  if (state) state->Release(FId);
}

TActivity TActivityScope::Activity() const { return FState ? FState->ActivityOf(FId) : TActivity::acIdle; }

// ---- State ----------------------------------------------------------------------------------------------------
TActivityScope TActivityState::Begin(TActivity Activity) {
  // Ids start at 1 and are never reused, so a scope whose entry is gone can match nothing later.
  const uint64_t id = FNextId++;
  FHeld.push_back({id, Activity});
  return TActivityScope(this, id);
}

TActivity TActivityState::Current() const { return FHeld.empty() ? TActivity::acIdle : FHeld.back().Activity; }

bool TActivityState::Holds(TActivity Activity) const {
  return std::any_of(FHeld.begin(), FHeld.end(), [Activity](const THeld& h) { return h.Activity == Activity; });
}

bool TActivityState::BusyBesides(std::initializer_list<TActivity> Activities) const {
  return std::any_of(FHeld.begin(), FHeld.end(), [Activities](const THeld& h) {
    // True when some held activity is missing from the list: with looking and showing held and
    // {showing} given, looking counts.
    return std::find(Activities.begin(), Activities.end(), h.Activity) == Activities.end();
  });
}

void TActivityState::Release(uint64_t Id) {
  const auto it = std::find_if(FHeld.begin(), FHeld.end(), [Id](const THeld& h) { return h.Id == Id; });
  // An id released already is passed over.
  if (it == FHeld.end()) return;
  FHeld.erase(it);
  if (FHeld.empty() && !FDeferred.empty() && OnIdle) OnIdle();
}

void TActivityState::Change(uint64_t Id, TActivity Next) {
  for (THeld& h : FHeld)
    if (h.Id == Id) h.Activity = Next;
}

TActivity TActivityState::ActivityOf(uint64_t Id) const {
  for (const THeld& h : FHeld)
    if (h.Id == Id) return h.Activity;
  return TActivity::acIdle;
}

void TActivityState::Defer(std::function<void()> Event, const std::string& Key) {
  // Without a key nothing is replaced, so unkeyed events accumulate.
  if (!Key.empty())
    FDeferred.erase(
        std::remove_if(FDeferred.begin(), FDeferred.end(), [&](const TDeferred& d) { return d.Key == Key; }),
        FDeferred.end());
  FDeferred.push_back({Key, std::move(Event)});
  if (!Busy() && OnIdle) OnIdle();
}

bool TActivityState::CancelDeferred(const std::string& Key) {
  if (Key.empty()) return false;
  const size_t before = FDeferred.size();
  std::erase_if(FDeferred, [&](const TDeferred& d) { return d.Key == Key; });
  return FDeferred.size() != before;
}

void TActivityState::RunDeferred() {
  // An event may pump messages, and with them another call of this: only the outer one runs events.
  if (FRunning) return;
  FRunning = true;
  // Busy is checked before each event: one that begins a scope leaves the rest queued.
  while (!Busy() && !FDeferred.empty()) {
    TDeferred next = std::move(FDeferred.front());
    // Removed before it runs, so a nested call or an event that throws never runs it twice.
    FDeferred.erase(FDeferred.begin());
    rtl::CallGuarded("deferred event", next.Event);
  }
  FRunning = false;
}

}  // namespace lumora
