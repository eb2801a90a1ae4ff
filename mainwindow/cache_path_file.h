#pragma once
// "icpath.bhl", the list of iTunes photo-cache folders kept in the data folder: UTF-8 text with a byte-order
// mark, one line per folder ended by CR LF, each line the folder, "*" and "0" (the value is never read).
// A folder may itself hold "*", so a line is split at its last "*". Folders are compared as the file system
// names them: two that differ only in letter case are two entries, unless their file system takes them for
// one folder (a FAT-formatted disk). Toolkit-free.
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

inline constexpr const char* kCachePathFileName = "icpath.bhl";

// True when the two folder paths name the same list entry: the same bytes, or names that differ only in
// letter case of one existing folder.
bool SameCachePath(std::string_view a, std::string_view b);
// Index of the entry naming folder, or -1.
int FindCachePath(const std::vector<std::string>& folders, std::string_view folder);

// The folders of the file's text, in file order: a leading byte-order mark is skipped, lines end at CR LF,
// CR or LF, a line without "*" is taken whole, empty folders and repeats of a listed folder are dropped.
std::vector<std::string> ParseCachePathList(std::string_view text);
// The file's text for the folders; a folder whose name holds a line break is left out.
std::string FormatCachePathList(const std::vector<std::string>& folders);

// Reads the file; false (folders empty) when it is missing or unreadable.
bool LoadCachePathFile(const std::string& fileName, std::vector<std::string>& folders);
// Replaces the file as a whole (temporary file and rename), so a crash leaves the old or the new list.
bool SaveCachePathFile(const std::string& fileName, const std::vector<std::string>& folders);

}  // namespace lumora
