// Started by tests in place of a helper program: a helper that starts and never shows its window. Each start
// leaves an empty file "<its own file>.started-<pid>" beside its program file, so that a test counts its
// starts and knows their processes. It runs until its parent (the test) is gone, or for two minutes at most,
// so that a test that fails leaves nothing behind for long.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/rtl/file_io.h"

int main() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return 1;
  const std::string started = self.string() + ".started-" + std::to_string(getpid());
  if (!rtl::ReplaceFileAtomically(started, std::string_view(), rtl::TFileAccess::faPrivate,
                                  rtl::TFileDurability::fdTransient))
    return 1;
  const pid_t parent = getppid();
  for (int i = 0; i < 1200 && getppid() == parent; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return 0;
}
