#pragma once
// Opening web pages, folders and files with the desktop's handlers, started with an argument list (never a
// shell) and not waited for.
#include <functional>
#include <string>

namespace win {

// True for an http or https URL (scheme in any case) with a host, and no control characters or blanks.
bool IsShellOpenableUrl(const std::string& url);

// Opens the URL in the default browser; false (nothing started) for a URL IsShellOpenableUrl refuses or
// when xdg-open cannot be started.
bool ShellOpenUrl(const std::string& url);
// Opens an existing folder in the file manager; false when it is not a folder.
bool ShellOpenFolder(const std::string& path);
// Shows an existing file or folder selected in the file manager (where Windows would open Explorer with
// "/select"): the freedesktop FileManager1 ShowItems call on the session bus; when no file manager answers it,
// xdg-open on the folder that holds it. The bus is asked in the background, each step within a limit, so the
// caller never waits on it. False when the path does not exist.
bool ShellSelectFile(const std::string& path);

// "file://" followed by the absolute path with every byte other than unreserved characters and "/"
// percent-encoded.
std::string FileUri(const std::string& absolutePath);

// What the shell calls above would start, for tests of their callers: with a hook installed, each call that
// passes its checks hands the hook its verb and its checked target (the URL, the canonical folder, the
// canonical path of the file to show) instead of starting anything, and answers what the hook answers. An
// empty hook restores the desktop.
enum class TShellVerb { svOpenUrl, svOpenFolder, svSelectFile };
using TShellHook = std::function<bool(TShellVerb verb, const std::string& target)>;
void SetShellHook(TShellHook hook);

}  // namespace win
