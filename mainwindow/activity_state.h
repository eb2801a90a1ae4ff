#pragma once
// What the main window is busy with, in one place. The window pumps messages while it reads, copies and
// unlocks, so anything may arrive in the middle of a job: a job therefore holds a scope of its activity for as
// long as it runs, and the window is idle exactly when no scope is held. A scope ends when it goes out of scope
// or when it is ended by hand, whichever comes first, so no way out of a job leaves the window busy.
//
// Scopes nest (a device found while the drives are scanned is read inside the scan) and may outlive the
// handler that began them: a device copy runs from one connector reply to the next and keeps its scope in the
// window. What the window is busy with is the most recent scope still held.
//
// Events that would change the view while a job runs (a device or drive that arrives, a tool's report) are
// not acted on then: they are kept here and run in their order once the window is idle again. The window is
// told when it becomes idle (OnIdle) and runs them from its message loop, never from inside the job's end.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace lumora {

enum class TActivity {
  acIdle,
  acReadingSource,      // a source (or a tab, an album, a person of it) read for its view
  acShowingSource,      // the view of what was read being built
  acReadingDevice,      // the connected device's library copied by the connector, until its report
  acLookingForiPod,     // the drives searched for a Windows-formatted iPod
  acExtractingMaciPod,  // the archive tool copying a Mac-formatted iPod's photos
  acCopying,            // a copy of the selection into the user's folder
  acUnlocking,          // an encrypted backup's password checked
  acRenamingBackup,     // a damaged backup's folder renamed
  acSearchingCaches,    // folders searched for iTunes photo caches
  acInstallingSupport,  // the device support installed
};

// A short English name ("copying"), for logs and test messages.
const char* ActivityName(TActivity Activity);

class TActivityState;

// One activity held while the scope lives. Movable, so that a job that outlives its handler keeps it in a
// member; a default-made scope holds nothing.
class TActivityScope {
 public:
  TActivityScope() = default;
  TActivityScope(TActivityScope&& Other) noexcept;
  TActivityScope& operator=(TActivityScope&& Other) noexcept;
  ~TActivityScope() { End(); }
  TActivityScope(const TActivityScope&) = delete;
  TActivityScope& operator=(const TActivityScope&) = delete;

  // The job moves on to another activity (a read that starts showing what it read) without the window
  // becoming idle in between.
  void Change(TActivity Next);
  // Lets the activity go (again: nothing).
  void End();
  bool Held() const { return FState != nullptr; }
  TActivity Activity() const;

 private:
  friend class TActivityState;
  TActivityScope(TActivityState* State, uint64_t Id) : FState(State), FId(Id) {}
  TActivityState* FState = nullptr;
  uint64_t FId = 0;
};

class TActivityState {
 public:
  // Outlives every scope of it (the window declares its scopes after it).
  TActivityState() = default;
  TActivityState(const TActivityState&) = delete;
  TActivityState& operator=(const TActivityState&) = delete;

  [[nodiscard]] TActivityScope Begin(TActivity Activity);

  // The most recent activity still held; acIdle when none is.
  TActivity Current() const;
  bool Busy() const { return !FHeld.empty(); }
  // Whether a scope of this activity is held.
  bool Holds(TActivity Activity) const;
  // Whether a scope of any other activity is held (a job's own report is not kept from it).
  bool BusyBesides(TActivity Activity) const { return BusyBesides({Activity}); }
  bool BusyBesides(std::initializer_list<TActivity> Activities) const;

  // Keeps an event for the next idle moment (OnIdle is told at once when the window is idle already). An
  // event with a key replaces the one kept under the same key, taking its place at the end (a drive that
  // arrives three times is looked for once, after whatever came between).
  void Defer(std::function<void()> Event, const std::string& Key = {});
  // Drops the event kept under the key (what it stood for is over); false when none was kept.
  bool CancelDeferred(const std::string& Key);
  size_t DeferredCount() const { return FDeferred.size(); }
  // Runs the kept events in their order while the window stays idle; one that makes it busy again leaves the
  // rest for the next idle moment. Each runs inside the dispatch exception boundary: one that raises is
  // reported there and the rest go on.
  void RunDeferred();
  // Drops what was kept (the window closes).
  void ClearDeferred() { FDeferred.clear(); }

  // Called when the last scope ends and events are kept.
  std::function<void()> OnIdle;

 private:
  friend class TActivityScope;
  struct THeld {
    uint64_t Id;
    TActivity Activity;
  };
  struct TDeferred {
    std::string Key;
    std::function<void()> Event;
  };
  void Release(uint64_t Id);
  void Change(uint64_t Id, TActivity Next);
  TActivity ActivityOf(uint64_t Id) const;
  std::vector<THeld> FHeld;
  std::vector<TDeferred> FDeferred;
  uint64_t FNextId = 1;
  bool FRunning = false;
};

}  // namespace lumora
