// RunLumora: starts Lumora again with "-a" once the instance that started this launcher has ended.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/programs/launcher/launcher.h"
#include "platform/win/instance_lock.h"
#include "platform/win/process.h"

namespace {

std::string InstallFolder() {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  const std::string self(buffer, static_cast<size_t>(n));
  return self.substr(0, self.rfind('/'));
}

// True once nobody holds Lumora's instance lock (or it cannot be tried at all), false at the time limit.
bool WaitForLumoraToEnd() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(launcher::kWaitForExitMs);
  for (;;) {
    win::TInstanceLock probe(launcher::kLumoraInstanceLock);
    if (!probe.AlreadyExists()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace

int main() {
  win::GetStartupShowMode();  // ours was hidden; Lumora gets its own below
  if (getuid() == 0 || geteuid() == 0) {
    std::fprintf(stderr,
                 "RunLumora: Lumora is not started as the superuser. Reading a Mac-formatted iPod needs "
                 "read access to the disk (the disk group, or a udev rule), not a run as root.\n");
    return launcher::kLauncherRefusedRoot;
  }
  const std::string folder = InstallFolder();
  if (!WaitForLumoraToEnd()) std::fprintf(stderr, "RunLumora: Lumora is still running; starting anyway\n");
  std::string error;
  const pid_t pid = win::StartProcess(folder + "/" + launcher::kLumoraProgram, {launcher::kAdminArgument}, folder,
                                      win::SW_SHOWNORMAL, &error);
  if (pid < 0) {
    std::fprintf(stderr, "RunLumora: %s\n", error.c_str());
    return launcher::kLauncherStartFailed;
  }
  return launcher::kLauncherStarted;
}
