#pragma once
// Where a copied item lands. The copy options panel decides the sub-folders (album, person, taken date)
// and the form reads its boxes into TTargetPathOptions; each selected tile gives a TCopyItem. The path rule
// is pure; PrepareTargetPath then makes the folders and picks a name that overwrites nothing: when the
// target (or a file the item writes beside it) exists, the item gets the first free "name(n).ext", and its
// Live Photo movie and JPEG copy follow that final name.
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/idevice.h"
#include "mainwindow/source_kinds.h"
#include "platform/rtl/file_io.h"

namespace lumora {

// What the copy reads of one selected tile.
struct TCopyItem {
  std::string devicePath;  // ImageFilePathIniDevice: device path, local file or iPod path; may be empty
  int64_t imageID = 0;     // ImageID
  bool isLivePhoto = false;
  int32_t takenUnixTime = 0;  // seconds since 1970-01-01, taken as it stands (no time-zone conversion)
  std::string albumName;
  std::string personName;
};

// ---- The copy options panel ----

// Which boxes the panel shows, by the source's kind and the main tab.
struct TCopyOptionVisibility {
  bool takenDate = false;
  bool album = false;
  bool person = false;
  bool fullResolution = false;
  bool convertHeic = false;
  bool livePhoto = false;
  // Heading 1 and the folder preview: any sub-folder box shown. Heading 2: any of the other three.
  bool AnySubFolder() const { return takenDate || album || person; }
  bool AnyOther() const { return fullResolution || convertHeic || livePhoto; }
};
TCopyOptionVisibility CopyOptionVisibility(TiDeviceType kind, TMainTab tab);

// The panel's title: "No Photo Selected", "1 Photo Selected", n + " Photos Selected".
std::string CopyPanelTitle(int64_t count);

// One row of the folder preview: its nesting level (0 for the save folder), its text and whether it
// shows "folder.svg" (else "subfolder.svg").
struct TFolderPreviewRow {
  int level = 0;
  std::string text;
  bool folderIcon = false;
};
// "Folder You Selected"; "Album Name" or "Person Name" one level deeper (album first); the date
// ("2025-01" for format index 1, else "2025-01-01") one level deeper still; then "File Name 1",
// "File Name 2", "File Name ..." at the last level.
std::vector<TFolderPreviewRow> FolderPreviewRows(bool album, bool person, bool takenDate, int dateFormatIndex);

// ---- Target paths ----

struct TTargetPathOptions {
  std::string saveDir;  // the chosen folder ("/" is added when it lacks one)
  // A box counts only when the panel that started the copy showed it checked.
  bool byAlbum = false;
  bool byPerson = false;
  bool byTakenDate = false;
  int dateFormatIndex = 1;  // 1: "yyyy-mm", any other: "yyyy-mm-dd"
};

// An album or person name as a folder name: the characters ; = + < > / " [ ] \ ' * ? | : and control
// characters removed (the foundation's DeleteInvalidCharInFileName), then the one local-name rule
// (rtl::LocalFileName): "Untitled" when nothing usable is left, a long name cut to fit at a character
// boundary, so a name can never climb out of the save folder nor fail for its length.
std::string CleanFolderName(const std::string& name);
// Whether an entry of any kind (file, folder, link) holds the path; a link is not followed.
bool EntryExists(const std::string& path);
// The taken time formatted "yyyy-mm" (format index 1) or "yyyy-mm-dd", as it stands.
std::string TakenDateFolderName(int32_t takenUnixTime, int dateFormatIndex);
// The sub-folders below the save folder, each ending with "/": album (with the date below it when that box
// counts too), else person (likewise), else the date alone, else nothing. Pure: nothing is looked at on disk.
std::string TargetSubFolder(const TTargetPathOptions& options, const TCopyItem& item);

// ---- Names beside the target ----

// The Live Photo movie of a source's file: the extension of the path's last name replaced by ".MOV" (the
// folders stay as they are, whatever their names hold). Empty when the name has no extension or is a movie
// already (there is then no separate movie to ask for).
std::string LiveMoviePath(const std::string& path);
// The file a Live Photo's movie is written to beside the picture's target: made from the target's own file
// name alone (its extension, or the name itself when it has none, followed by ".MOV"), never by editing the
// whole path. Empty when the target is a movie already.
std::string LiveMovieTargetPath(const std::string& target);
// The JPEG copy of a HEIC or HEIF picture: path + ".jpg".
std::string JpegCopyPath(const std::string& path);

// Files an item writes beside its target, which must be free under the final name too.
enum TTargetCompanion : unsigned { tcNone = 0, tcLiveMovie = 1, tcJpegCopy = 2 };

// The target itself when neither it nor its companions exist (entries of any kind count: files, folders,
// links). Otherwise the foundation's unique-name rule (GetUniqueFileName's cleaned name, then the first free
// "name(n).ext"), going on until the target and its companions are all free.
std::string UniqueTargetPath(const std::string& target, unsigned companions);

// saveDir + TargetSubFolder + fileName, the sub-folders made when missing, then UniqueTargetPath. The sub-folders are
// made and entered below the folder of the copy's batch (whose folder must be the save folder) by descriptor, one name
// at a time (rtl::OpenSubFolder), never by a path looked up again. A sub-folder is made, never followed: when its name
// is taken by anything but a real folder (a link, a file), the unique-name rule gives it "name(n)" instead; a real
// folder of another user is not used. False (error set) when a folder cannot be had or no copy runs in the save folder.
bool PrepareTargetPath(const TTargetPathOptions& options, const TCopyItem& item, const std::string& fileName,
                       unsigned companions, const rtl::TWriteBatch& batch, std::string& path, std::string& error);
// A target written straight into the save folder (no sub-folders), made unique the same way, its names looked
// up in the folder of the copy's batch.
bool PrepareFlatTargetPath(const std::string& saveDir, const std::string& fileName, unsigned companions,
                           const rtl::TWriteBatch& batch, std::string& path, std::string& error);

}  // namespace lumora
