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

// The mkdtemp(3) template of a private folder for a manifest's copy (a decrypted Manifest.db, or a database and the
// -wal beside it): "lumora-manifest-<pid>-XXXXXX" under the temporary folder. The name carries our pid, so that the
// next start can tell a crashed run's folder and remove it (TBackupInfo::RemoveLeftovers).
std::string ManifestCopyFolderTemplate();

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
