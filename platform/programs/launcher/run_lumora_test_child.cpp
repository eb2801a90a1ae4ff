// Stands in for Lumora in the launcher's tests: writes who started it, with what, and whether the instance
// lock was free, to the file named by LUMORA_TEST_REPORT.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/programs/launcher/launcher.h"
#include "platform/rtl/file_io.h"
#include "platform/win/instance_lock.h"

int main(int argc, char** argv) {
  const char* report = std::getenv("LUMORA_TEST_REPORT");
  if (report == nullptr) return 1;
  std::string text = "uid=" + std::to_string(getuid()) + "\nargs=";
  for (int i = 1; i < argc; ++i) text += std::string(i > 1 ? "|" : "") + argv[i];
  win::TInstanceLock lock(launcher::kLumoraInstanceLock);
  text += std::string("\nlock=") + (lock.Acquired() ? "acquired" : "taken") + "\n";
  return rtl::ReplaceFileAtomically(report, text) ? 0 : 1;
}
