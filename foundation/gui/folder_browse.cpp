#include "foundation/gui/folder_browse.h"

#include <filesystem>

#include "platform/vcl/dialogs.h"
#include "platform/win/special_folders.h"

namespace lumora {

TBrowseForFolder::TBrowseForFolder(vcl::TComponent* anOwner)
    : vcl::TComponent(anOwner), FStatusText("Plase select folder"), FFolderName("/"), FCaption("Select Folder") {}

std::string TBrowseForFolder::RootFolder() const {
  switch (FORoot) {
    case bl_CUSTOM: return FRoot;
    case bl_DESKTOP:
    case bl_DESKTOPDIRECTORY:
    case bl_COMMON_DESKTOPDIRECTORY: return win::GetHomeFolder() + "/Desktop";
    case bl_PERSONAL: return win::GetDocumentsFolder();
    case bl_APPDATA: return win::GetAppDataFolder();
    case bl_DRIVES: return "/";
    default: return std::string();
  }
}

bool TBrowseForFolder::Execute() {
  std::error_code ec;
  std::string start = FFolderName;
  const std::string root = FORoot == bl_STANDART ? std::string() : RootFolder();
  // A start folder that does not exist (or lies outside the root) opens at the dialog's default place.
  if (start.empty() || !std::filesystem::is_directory(start, ec)) start = root;
  else if (!root.empty() && start.rfind(root, 0) != 0) start = root;
  const bool fileSystemOnly = (FFlags & bf_ReturnOnlyFSDIRS) != 0;
  const std::string chosen = vcl::Dialogs().SelectFolder(Owner, start, FCaption, fileSystemOnly);
  if (chosen.empty()) return false;
  FFolderName = chosen;
  std::string name = chosen;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  const size_t slash = name.find_last_of('/');
  FDisplayName = slash == std::string::npos || name.size() == 1 ? name : name.substr(slash + 1);
  return true;
}

}  // namespace lumora
