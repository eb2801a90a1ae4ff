#pragma once
// TBrowseForFolder: the folder browser for systems without the folder-picking file dialog. It opens the
// dialog service's folder picker at FolderName and, when a root is chosen, keeps it inside that root.
#include <string>

#include "foundation/browse_root.h"
#include "platform/vcl/controls.h"

namespace lumora {

enum TBrowseFlag : unsigned {
  bf_BrowseForComputer = 0x1000,
  bf_BrowseForPrinter = 0x2000,
  bf_DontGoBelowDomain = 0x2,
  bf_statustext = 0x4,
  bf_ReturnFSanceStors = 0x8,
  bf_ReturnOnlyFSDIRS = 0x1,
  bf_EditBox = 0x10,
};
using TBrowseFlags = unsigned;
constexpr unsigned kBrowseValidate = 0x20;

class TBrowseForFolder : public vcl::TComponent {
 public:
  explicit TBrowseForFolder(vcl::TComponent* anOwner);

  const std::string& DisplayName() const { return FDisplayName; }
  const std::string& StatusText() const { return FStatusText; }
  void SetStatusText(const std::string& v) { FStatusText = v; }
  const std::string& FolderName() const { return FFolderName; }
  void SetFolderName(const std::string& v) { FFolderName = v; }
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& v) { FCaption = v; }
  TBrowseFlags Flags() const { return FFlags; }
  void SetFlags(TBrowseFlags flags) { FFlags = flags; }
  TBrowseLocation Root() const { return FORoot; }
  void SetRootLocation(TBrowseLocation root) { FORoot = root; }
  // The folder of a custom root (bl_CUSTOM).
  void SetRoot(const std::string& rootFolder) { FRoot = rootFolder; }
  // The folder a root location stands for on this system; empty for locations without one.
  std::string RootFolder() const;

  // Shows the picker; true with FolderName and DisplayName set when the user chose a folder.
  bool Execute();
  // The window the dialog belongs to.
  vcl::TWinControl* Owner = nullptr;

 private:
  std::string FRoot;
  std::string FDisplayName;
  std::string FStatusText;
  std::string FFolderName;
  TBrowseLocation FORoot = bl_STANDART;
  std::string FCaption;
  TBrowseFlags FFlags = 0;
};

}  // namespace lumora
