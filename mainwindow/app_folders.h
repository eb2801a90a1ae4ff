#pragma once
// The program's folders on this desktop and the upkeep of the data folder. Folder values end with "/".
//   install folder  the program's own folder (build/bin)
//   data folder     <XDG data home>/Vorlan Lumora/, else the install folder
//   temporary       $TMPDIR or /tmp, else <data folder>/temp/
//   save folder     the saved setting when it names a folder, else <Documents>/Vorlan/Vorlan Lumora/
// Toolkit-free.
#include <string>

namespace lumora {

// Every run of "/" becomes one "/".
std::string CollapseDoubledSlashes(const std::string& path);
// Path + "/" unless it ends with one (a run of them stays as it is); "" stays "": a folder, whatever way it
// was kept, ready for a name to follow.
std::string IncludeTrailingSlash(const std::string& path);
// Why a folder the program keeps its files in could not serve: the folder, named by its path as on disk (no
// final "/"), and what stood in the way. Kind fpNone: nothing did.
struct TFolderProblem {
  enum TKind {
    fpNone,
    fpUnknown,        // no application-data folder is known (neither XDG_DATA_HOME nor HOME says one)
    fpCannotMake,     // Error: what mkdir said
    fpCannotWrite,    // Error: what the access check said
    fpOtherOwner,     // it belongs to another user
    fpCannotRestrict  // it could not be made its owner's alone; Error: what chmod said
  };
  TKind Kind = fpNone;
  std::string Folder;
  int Error = 0;
  bool Empty() const { return Kind == fpNone; }
  bool operator==(const TFolderProblem&) const = default;
};

// The problem in words a person can act on, the folder named whole: "cannot make /home/anna/.local/share/Vorlan
// Lumora: Permission denied", "cannot make …/iPhone: a file of that name is in the way", "cannot write in
// /opt/lumora: Read-only file system", "cannot use …: it belongs to another user". Each path is followed by
// ": ", so that the error log can tell it from the words around it. "" for fpNone.
std::string FolderProblemText(const TFolderProblem& problem);

// Why a connected device cannot be read when its library cannot be copied into the data folder's folders
// (deviceFolders, from PrepareDeviceFolders): "Device Cannot Be Read: " and the problem. When the data folder
// is the install folder because the one under the application-data folder could not serve (dataFolder, from
// MakeDataFolder), that first cause leads, and what the install folder then met follows: "Device Cannot Be
// Read: cannot make /home/anna/.local/share/Vorlan Lumora: Permission denied; the program's folder used
// instead: cannot write in /opt/lumora: Permission denied". "" when deviceFolders is empty.
std::string DeviceCannotBeReadText(const TFolderProblem& dataFolder, const TFolderProblem& deviceFolders);

// Creates the folder and its missing parents; true when it is a folder afterwards. When it is not, and why is
// given, the first folder of the path that could not be made, and why.
bool ForceFolders(const std::string& path, unsigned mode = 0777, TFolderProblem* why = nullptr);

// The data folder under the application-data folder, created when missing and made the owner's alone (mode
// 0700, also when it existed with a wider mode: it holds copies of the device's photo library). The install
// folder when appData is empty, the folder cannot be made, or it belongs to another user; then, when why is
// given, it says which folder could not serve and why (else it is emptied).
std::string MakeDataFolder(const std::string& appData, const std::string& installDir, TFolderProblem* why = nullptr);
// The system's temporary folder; when that is empty, <dataDir>temp/, created when missing.
std::string MakeTempFolder(const std::string& systemTemp, const std::string& dataDir);
// The saved folder setting as a folder: runs of "/" collapsed, cut after its last "/".
std::string SaveFolderFromSetting(const std::string& setting);
// The save folder: the setting's folder when it exists, else <documents>/Vorlan/<product folder>/ (the
// application-data folder in place of an unknown Documents), created when missing; "" when that fails.
std::string ResolveSaveFolder(const std::string& setting, const std::string& documents, const std::string& appData);

// Sub-folders of the data folder.
inline constexpr const char* kCameraFolder = "camera/";
inline constexpr const char* kMacFolder = "mac/";
inline constexpr const char* kPhotoDatabaseFolder = "iPhone/";
inline constexpr const char* kThumbsFolder = "iPhone/Thumbs/";
inline constexpr const char* kLogFolder = "log/";
// The journal of the copy under way: the folders it writes into (rtl::TWriteBatch).
inline constexpr const char* kCopyJournalFile = "copying.lst";

// The folders a connected device's library is copied into (the data folder, iPhone/, iPhone/Thumbs/ and
// camera/), each made when missing; empty when this process may write in every one of them, else the first
// that cannot be made or written, and why.
TFolderProblem PrepareDeviceFolders(const std::string& dataDir);

// At every start: camera/, mac/, iPhone/Thumbs/ and log/ made when missing; mac/ and log/ emptied;
// temporary files left by an interrupted save in the data folder removed, and those a copy that was cut
// off (the program killed, the power gone) left in the folders it wrote into.
void PrepareDataFolder(const std::string& dataDir);

// Deletes every entry inside the folder, sub-folders emptied and removed, and the folder itself with
// removeFolder. A symbolic link is removed, never followed, also when the folder itself is one (then
// nothing inside its target is touched); nothing outside the given folder is changed. Single failures are
// passed over; the result is always true.
bool DeleteFolderContents(const std::string& path, bool removeFolder);

}  // namespace lumora
