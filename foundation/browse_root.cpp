#include "foundation/browse_root.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/win/special_folders.h"

namespace fs = std::filesystem;

namespace lumora {

namespace {

// $XDG_CONFIG_HOME when it is absolute, else ~/.config.
std::string ConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const std::string home = win::GetHomeFolder();
  return home.empty() ? std::string() : home + "/.config";
}

// `base` + `sub`, or "" when base is unknown.
std::string Below(const std::string& base, const char* sub) { return base.empty() ? std::string() : base + sub; }

// The absolute, resolved path as its components ("" and "." dropped).
std::vector<std::string> Components(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  if (ec) return {};
  const fs::path resolved = fs::weakly_canonical(p, ec);
  p = (ec ? p : resolved).lexically_normal();
  std::vector<std::string> parts;
  for (const fs::path& part : p.relative_path()) {
    const std::string s = part.string();
    if (!s.empty() && s != ".") parts.push_back(s);
  }
  return parts;
}

}  // namespace

std::string BrowseLocationFolder(TBrowseLocation location, const std::string& customRoot) {
  const std::string home = win::GetHomeFolder();
  switch (location) {
    case bl_STANDART: return {};
    case bl_CUSTOM: return customRoot;
    case bl_DESKTOP:
    case bl_DESKTOPDIRECTORY:
    case bl_COMMON_DESKTOPDIRECTORY: return Below(home, "/Desktop");
    case bl_PERSONAL: return win::GetDocumentsFolder();
    case bl_APPDATA: return win::GetAppDataFolder();
    case bl_PROGRAMS:
    case bl_STARTMENU: return Below(win::GetAppDataFolder(), "/applications");
    case bl_COMMON_PROGRAMS:
    case bl_COMMON_STARTMENU: return "/usr/share/applications";
    case bl_STARTUP: return Below(ConfigFolder(), "/autostart");
    case bl_COMMON_STARTUP: return "/etc/xdg/autostart";
    case bl_BITBUCKET: return Below(win::GetAppDataFolder(), "/Trash/files");
    case bl_FONTS: return Below(win::GetAppDataFolder(), "/fonts");
    case bl_TEMPLATES: return Below(home, "/Templates");
    case bl_DRIVES: return "/";
    case bl_CONTROLS:
    case bl_PRINTERS:
    case bl_FAVORITES:
    case bl_RECENT:
    case bl_SENDTO:
    case bl_NETWORK:
    case bl_NETHOOD:
    case bl_PRINTHOOD: return {};
  }
  return {};
}

bool IsPathInsideRoot(const std::string& path, const std::string& root) {
  if (path.empty() || root.empty()) return false;
  const std::vector<std::string> p = Components(path);
  const std::vector<std::string> r = Components(root);
  if (r.size() > p.size()) return false;
  for (size_t i = 0; i < r.size(); ++i) {
    if (p[i] != r[i]) return false;
  }
  return true;
}

std::string PickFolderInsideRoot(const std::string& folderName, const std::string& root,
                                 const std::function<std::string(const std::string& start)>& ask) {
  std::error_code ec;
  std::string start = folderName;
  // A start folder that does not exist, or lies outside the root, opens at the root (or the dialog's own
  // default place when there is no root).
  if (start.empty() || !fs::is_directory(start, ec) || (!root.empty() && !IsPathInsideRoot(start, root))) {
    start = root;
  }
  for (;;) {
    const std::string chosen = ask(start);
    if (chosen.empty() || root.empty() || IsPathInsideRoot(chosen, root)) return chosen;
    // Outside the root: the dialog stays open, back at the root, as it does for a name that fails
    // validation.
    start = root;
  }
}

}  // namespace lumora
