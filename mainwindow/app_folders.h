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
// Creates the folder and its missing parents; true when it is a folder afterwards.
bool ForceFolders(const std::string& path, unsigned mode = 0777);

// The data folder under the application-data folder, created when missing and made the owner's alone (mode
// 0700, also when it existed with a wider mode: it holds copies of the device's photo library). The install
// folder when appData is empty, the folder cannot be made, or it belongs to another user.
std::string MakeDataFolder(const std::string& appData, const std::string& installDir);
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
// camera/), each made when missing; "" when this process may write in every one of them, else why not: the
// folder named as the error log names it and the system's reason ("cannot make [data folder]/camera: File
// exists", "cannot write in [data folder]: Permission denied").
std::string PrepareDeviceFolders(const std::string& dataDir);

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
