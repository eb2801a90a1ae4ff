// The cache-folder list is read from a file anyone with the user's rights may have changed: parse any bytes,
// and what is written back must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mainwindow/cache_path_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto folders = lumora::ParseCachePathList(text);
  if (lumora::ParseCachePathList(lumora::FormatCachePathList(folders)) != folders) std::abort();
  return 0;
}
