#pragma once
// Paths stored inside a source's databases, turned into files on disk without leaving the source's folder.
// Stored paths use "\" (or ":" already converted to "\") as separators; iPod drives and extracted copies
// come from file systems that ignore letter case, so names are matched without regard to it.
#include <string>
#include <vector>

namespace lumora {

// Splits a stored relative path at "\" and "/" into its names, dropping empty and "." names. False when
// the path cannot stay under a root: a ".." name, or a drive path (a first name holding ":").
bool SplitStoredPath(const std::string& path, std::vector<std::string>& names);

// The stored path's last name (after the last "\", "/" or ":"); empty when it is "." or "..".
std::string StoredFileName(const std::string& path);

// root (an existing folder, with or without a trailing "/") joined with the names, each matched exactly or
// else without regard to letter case, as its real path (no links). Empty when some name has no match, or
// when a link leads out of the root.
std::string ResolveUnderRoot(const std::string& root, const std::vector<std::string>& names);

}  // namespace lumora
