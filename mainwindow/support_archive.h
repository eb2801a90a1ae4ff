#pragma once
// The support archive ("logs.zip") that the user sends to the maker with the system information.
#include <string>
#include <vector>

namespace lumora {

// Writes a zip archive named ZipName of the listed files that exist as regular files (a symbolic link is never
// followed, a folder never added), each stored deflated under its path relative to RootFolder (its bare name
// when it lies elsewhere). The archive is written whole or not at all, readable by its owner only. True when
// it was written with at least one entry; with nothing to add no archive is written and an older one stays.
bool ZipFiles(const std::string& ZipName, const std::vector<std::string>& Files, const std::string& RootFolder);

}  // namespace lumora
