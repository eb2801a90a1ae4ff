#include "mainwindow/cache_path_file.h"

#include <sys/stat.h>

#include "platform/rtl/file_io.h"
#include "platform/rtl/sys_utils.h"

namespace lumora {

namespace {
constexpr std::string_view kBom = "\xEF\xBB\xBF";
// A list of folders is small; a file far larger than any real list is not read.
constexpr size_t kMaxFileSize = 16u << 20;
}  // namespace

bool SameCachePath(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // Only the file system can tell whether two names that differ in letter case are one folder: on Linux's
  // own file systems they are two, on a FAT-formatted disk they are one.
  if (!rtl::AnsiSameText(a, b)) return false;
  struct stat first {
  }, second{};
  return ::stat(std::string(a).c_str(), &first) == 0 && ::stat(std::string(b).c_str(), &second) == 0 &&
         S_ISDIR(first.st_mode) && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

int FindCachePath(const std::vector<std::string>& folders, std::string_view folder) {
  for (size_t i = 0; i < folders.size(); ++i)
    if (SameCachePath(folders[i], folder)) return static_cast<int>(i);
  return -1;
}

std::vector<std::string> ParseCachePathList(std::string_view text) {
  if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
  std::vector<std::string> folders;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end;
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
    const size_t star = line.rfind('*');
    if (star != std::string_view::npos) line = line.substr(0, star);
    if (line.empty() || FindCachePath(folders, line) >= 0) continue;
    folders.emplace_back(line);
  }
  return folders;
}

std::string FormatCachePathList(const std::vector<std::string>& folders) {
  std::string text(kBom);
  for (const std::string& folder : folders) {
    // A line break inside a name could not be read back as one entry; such a folder is not remembered.
    if (folder.empty() || folder.find_first_of("\r\n") != std::string::npos) continue;
    text += folder + "*0\r\n";
  }
  return text;
}

bool LoadCachePathFile(const std::string& fileName, std::vector<std::string>& folders) {
  folders.clear();
  std::string text;
  if (!rtl::ReadWholeFile(fileName, text, kMaxFileSize)) return false;
  folders = ParseCachePathList(text);
  return true;
}

bool SaveCachePathFile(const std::string& fileName, const std::vector<std::string>& folders) {
  return rtl::ReplaceFileAtomically(fileName, FormatCachePathList(folders));
}

}  // namespace lumora
