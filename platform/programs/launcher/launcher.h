#pragma once
// The launcher "RunLumora" beside Lumora. Lumora starts it (no arguments) when reading a Mac-formatted iPod
// needs a run with "-a", and closes itself; the launcher waits until that instance has ended and starts
// Lumora again with "-a", as the same user. It never starts Lumora as the superuser: reading disks is the
// archive tool's work and needs read access to the disk (the disk group, or a udev rule), not a GUI run as root.
namespace launcher {

inline constexpr const char* kLauncherProgram = "RunLumora";
inline constexpr const char* kLumoraProgram = "Lumora";
inline constexpr const char* kAdminArgument = "-a";
// The single-instance lock Lumora holds while it runs (its product name).
inline constexpr const char* kLumoraInstanceLock = "Vorlan Lumora Deck";
// How long the launcher waits for the closing instance; after that it starts Lumora anyway, which then
// brings the old window to the front instead of losing the request silently.
inline constexpr int kWaitForExitMs = 30000;

enum TLauncherExit : int {
  kLauncherStarted = 0,
  kLauncherStartFailed = 1,  // Lumora is missing or could not be started
  kLauncherRefusedRoot = 2,  // run as the superuser: Lumora is not started
};

}  // namespace launcher
