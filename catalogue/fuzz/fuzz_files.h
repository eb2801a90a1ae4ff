#pragma once
// The catalogue's readers take files: each fuzzer writes its input into a folder of its own, removed when
// the process ends. Plain writes without syncing: nothing here needs to survive a crash, speed matters.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/rtl/file_io.h"

namespace lumora::fuzz {

inline std::string& FolderPath() {
  static std::string path;
  return path;
}

// "/tmp/lumora-fuzz-<name>-<pid>/", created now.
inline std::string MakeFuzzFolder(const char* name) {
  FolderPath() = std::string("/tmp/lumora-fuzz-") + name + "-" + std::to_string(getpid()) + "/";
  std::filesystem::create_directories(FolderPath());
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(FolderPath(), ec);
  });
  return FolderPath();
}

inline bool PutFile(const std::string& path, std::string_view bytes) {
  rtl::TFileHandle f = rtl::OpenFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  return f && rtl::WriteFull(f.Get(), bytes.data(), bytes.size()) && f.Close();
}

}  // namespace lumora::fuzz
