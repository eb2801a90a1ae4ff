#pragma once
// The user's well-known folders, from the XDG base-directory and user-dirs conventions.
//
// Every result is an absolute path without a trailing "/" (only the root itself stays "/"), so callers join
// with "/" + name. A result is "" when the folder cannot be told (no home folder known). Folders are reported,
// not created. XDG variables holding a relative path are ignored, as the XDG rules ask.
#include <string>

namespace win {

// The user's home folder: $HOME, else the password database's entry.
std::string GetHomeFolder();
// Roaming application data: $XDG_DATA_HOME, else ~/.local/share.
std::string GetAppDataFolder();
// Local (per-machine) application data: $XDG_STATE_HOME, else ~/.local/state. State, not cache: what
// programs keep here (logs, history) is expected to survive, as it does in a local application-data folder.
std::string GetLocalAppDataFolder();
// Documents: XDG_DOCUMENTS_DIR from $XDG_CONFIG_HOME/user-dirs.dirs (or ~/.config/user-dirs.dirs), which
// may be "$HOME/..." or absolute; else ~/Documents.
std::string GetDocumentsFolder();
// Temporary files: $TMPDIR when it is an absolute path, else /tmp.
std::string GetTempFolder();
// The folder of the running program's file (from /proc/self/exe).
std::string GetProgramFolder();

}  // namespace win
