#pragma once
// Opening web pages and folders with the desktop's handler (xdg-open), started with an argument list and
// not waited for.
#include <string>

namespace win {

// True for an http or https URL (scheme in any case) with a host, and no control characters or blanks.
bool IsShellOpenableUrl(const std::string& url);

// Opens the URL in the default browser; false (nothing started) for a URL IsShellOpenableUrl refuses or
// when xdg-open cannot be started.
bool ShellOpenUrl(const std::string& url);
// Opens an existing folder in the file manager; false when it is not a folder.
bool ShellOpenFolder(const std::string& path);
// Opens the folder that holds an existing file or folder (where Windows would show it selected).
bool ShellSelectFile(const std::string& path);

}  // namespace win
