#pragma once
// The per-user folder that holds the windows' sockets and the single-instance locks.
#include <string>

namespace win {

// $XDG_RUNTIME_DIR/lumora, or, where that variable is unset, <temp>/lumora-<uid>.
// Created with mode 0700. Returns "" (and the reason in *error) when the folder is owned by
// another user, has a wider mode than 0700, or is not a real folder.
std::string RuntimeDir(std::string* error = nullptr);

}  // namespace win
