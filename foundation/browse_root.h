#pragma once
// Where the folder browser may go: the folder each root location stands for on this system, "inside the
// root" by whole path components, and the dialog loop that keeps a choice inside the root. No toolkit here:
// the dialog itself is passed in.
#include <functional>
#include <string>

namespace lumora {

enum TBrowseLocation {
  bl_STANDART,
  bl_CUSTOM,
  bl_DESKTOP,
  bl_PROGRAMS,
  bl_CONTROLS,
  bl_PRINTERS,
  bl_PERSONAL,
  bl_FAVORITES,
  bl_STARTUP,
  bl_RECENT,
  bl_SENDTO,
  bl_BITBUCKET,
  bl_STARTMENU,
  bl_DESKTOPDIRECTORY,
  bl_DRIVES,
  bl_NETWORK,
  bl_NETHOOD,
  bl_FONTS,
  bl_TEMPLATES,
  bl_COMMON_STARTMENU,
  bl_COMMON_PROGRAMS,
  bl_COMMON_STARTUP,
  bl_COMMON_DESKTOPDIRECTORY,
  bl_APPDATA,
  bl_PRINTHOOD
};

// The folder a root location stands for here: customRoot for bl_CUSTOM, "" for bl_STANDART (no root) and
// for locations that are no folder on this system (control panel, printers, network, recent items,
// favourites, "send to").
std::string BrowseLocationFolder(TBrowseLocation location, const std::string& customRoot = {});

// True when `path` is `root` or lies below it. Both are made absolute with ".", ".." and symbolic links
// resolved, then compared a whole component at a time: "/home/u/Desktop2" is not inside "/home/u/Desktop",
// and a link inside the root that leads out of it is outside. False for an empty path or root.
bool IsPathInsideRoot(const std::string& path, const std::string& root);

// Shows the dialog (`ask`: start folder in, chosen folder out, "" when cancelled) until it gives a folder
// inside `root`; a choice outside opens the dialog again at the root. It starts at `folderName` when that is
// an existing folder inside the root, else at the root. An empty root confines nothing. "" when cancelled.
std::string PickFolderInsideRoot(const std::string& folderName, const std::string& root,
                                 const std::function<std::string(const std::string& start)>& ask);

}  // namespace lumora
