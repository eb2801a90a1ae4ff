#pragma once
// Small file and busy-state helpers that both halves of TBackupInfo use: the photo half in backup_info.cpp
// and the message half in backup_info_message.cpp.
#include <cstddef>
#include <cstdint>
#include <string>

namespace lumora::backup_files {

// True for a regular file (links followed, as a stored file's name in the backup folder is ours to check).
bool FileExists(const std::string& path);

// The first count bytes of a regular file and its size; false when it cannot be read or is shorter.
bool ReadHead(const std::string& path, char* head, std::size_t count, int64_t& size);

// Marks the object busy while an operation that processes messages runs (see TBackupInfo::IsBusy).
class TBusyScope {
 public:
  explicit TBusyScope(int& count) : FCount(count) { ++FCount; }
  ~TBusyScope() { --FCount; }
  TBusyScope(const TBusyScope&) = delete;
  TBusyScope& operator=(const TBusyScope&) = delete;

 private:
  int& FCount;
};

}  // namespace lumora::backup_files
