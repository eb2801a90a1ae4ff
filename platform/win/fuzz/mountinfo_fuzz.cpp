// The mount table parser takes text from a file that tests (and in principle anyone who can change the
// environment) may point elsewhere: it must stand any bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win/drives.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const win::TMountEntry& e : win::ParseMountInfo(text)) {
    if (e.MountPoint.empty() || e.MountPoint[0] != '/') __builtin_trap();
  }
  return 0;
}
