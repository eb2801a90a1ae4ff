#pragma once
// Opens web pages in the user's browser through xdg-open, with an argument list (never a shell). Only http and
// https addresses are opened. A program running as root opens the page as the user who started it (SUDO_UID or
// PKEXEC_UID) and not at all when that user is unknown, so the browser never runs with root rights.
#include <functional>
#include <string>
#include <vector>

#include "platform/vcl/controls.h"

namespace lumora {

void OpenURLInBrowser(const vcl::TWinControl* Handle, const std::string& URL);

// Starts argv detached, as the user uid (-1: as the program itself). Tests replace it.
using TBrowserLauncher = std::function<bool(const std::vector<std::string>& argv, int uid)>;
TBrowserLauncher& BrowserLauncher();
// The effective user id (tests replace it).
std::function<int()>& EffectiveUserId();

}  // namespace lumora
