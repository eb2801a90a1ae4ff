/*
 * Runs the picker through PickFolderInsideRoot, with the dialog service's SelectFolder as its
 * picking step, and derives DisplayName from the chosen path.
 */
#include "foundation/gui/folder_browse.h"

#include "platform/vcl/dialogs.h"

namespace lumora {

TBrowseForFolder::TBrowseForFolder(vcl::TComponent* anOwner)
    : vcl::TComponent(anOwner), FStatusText("Plase select folder"), FFolderName("/"), FCaption("Select Folder") {}

std::string TBrowseForFolder::RootFolder() const { return BrowseLocationFolder(FORoot, FRoot); }

bool TBrowseForFolder::Execute() {
  // The standard location gives the picker an empty root; any other location gives the folder it
  // stands for.
  const std::string root = FORoot == bl_STANDART ? std::string() : RootFolder();
  // A root that is no folder on this system has nothing inside it to choose.
  if (FORoot != bl_STANDART && root.empty()) return false;
  const bool fileSystemOnly = (FFlags & bf_ReturnOnlyFSDIRS) != 0;
  const std::string chosen = PickFolderInsideRoot(FFolderName, root, [&](const std::string& start) {
    return vcl::Dialogs().SelectFolder(Owner, start, FCaption, fileSystemOnly);
  });
  if (chosen.empty()) return false;
  FFolderName = chosen;
  std::string name = chosen;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  const size_t slash = name.find_last_of('/');
  // DisplayName is the last path part once trailing slashes are cut: "/a/b/" gives "b", and "/"
  // stays "/".
  FDisplayName = slash == std::string::npos || name.size() == 1 ? name : name.substr(slash + 1);
  return true;
}

}  // namespace lumora
