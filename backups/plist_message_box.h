#pragma once
// The few checks of malformed property lists that tell the user with a modal message box. The library is
// toolkit-free: the box goes through a hook that the main window installs; without one (and in tests that
// install their own) the text is only traced.
#include <functional>
#include <string>

namespace lumora {

using TPListMessageBoxHook = std::function<void(const std::string& text)>;

// An empty hook restores the default (trace only).
void SetPListMessageBoxHook(TPListMessageBoxHook hook);
void PListMessageBox(const std::string& text);

}  // namespace lumora
