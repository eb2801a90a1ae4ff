#pragma once
// Version numbers of program files. Only the programs built with this one (the files in the running
// program's folder and below) carry a version: the build's own. Every other file has none.
#include <string>

namespace win {

// Zeroes the four numbers, then sets them from the file's version; true when the file has one.
bool GetFileVersionNumbers(const std::string& fileName, unsigned& major, unsigned& minor, unsigned& release,
                           unsigned& build);

}  // namespace win
