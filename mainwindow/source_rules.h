#pragma once
// Small rules of the views and of the backup panel that need no toolkit: file types by extension, the
// names of the connector's camera-roll copies, the date texts of backups, the backup checks, the password
// try order, the renaming of a damaged backup folder and the full-resolution files of iPods and photo caches.
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/idevice.h"
#include "platform/rtl/date_time.h"

namespace lumora {

// ---- File types by extension ----
// Type tests look at the extension alone: a folder name in capitals never changes what a file is.

// The extension of the path's last name with its dot, as written; empty when that name has no dot.
std::string FileExtOf(const std::string& path);
// The same with A to Z lower-cased (the rest of the path is never touched).
std::string LowerFileExtOf(const std::string& path);

enum TTileFileKind { tfkNone, tfkMovie, tfkPicture };
// What a tile of a local file shows: ".mp4" a movie mark, ".jpg", ".jpeg", ".gif" and ".png" the picture
// itself; any other file gives no tile.
TTileFileKind TileFileKind(const std::string& path);
// ".heic" or ".heif" in any letter case.
bool IsHeicOrHeif(const std::string& path);

// ---- The connector's camera-roll copies (data folder "camera/") ----
// Each copy is named folder + "SLASH" + file of the device's DCIM folder.
// True for a ".thm" copy (any letter case): it is a JPEG picture under another extension.
bool IsThmCopy(const std::string& fileName);
// The name it is renamed to: every ".thm" (any letter case) becomes ".JPG".
std::string ThmCopyRenamed(const std::string& fileName);
// The device path a copy stands for: "DCIM/" + the name with every ".THM" and ".JPG" (any letter case)
// removed and every "SLASH" (any letter case) turned into "/". "100APPLESLASHIMG_0001.THM" gives
// "DCIM/100APPLE/IMG_0001"; the connector finds the file's own extension itself.
std::string CameraCopyDevicePath(const std::string& fileName);

// ---- Date texts ----
// "mmm d, yyyy h:nn", followed by " ampm" unless timeFormat24.
std::string BackupDateFormat(bool timeFormat24);
// A backup time (Unix seconds, UTC) in the source tree and the backups grid: the user's local time in
// BackupDateFormat; empty when the time is 0 or below.
std::string BackupListDateText(int64_t unixUtc, bool timeFormat24);
// The same on the backup information panel: "GMT " + the time as UTC (not converted); "GMT " alone when
// the time is 0 or below.
std::string BackupInfoDateText(int64_t unixUtc, bool timeFormat24);
// "Backed up Today", "Backed up 1 day before", "Backed up n days before" by the whole days between the
// two times (both UTC); empty when the backup time is 0 or below.
std::string BackupAgeText(int64_t unixUtc, int64_t nowUnixUtc);
// The backup path on the panel: at most 38 characters, a longer one cut to 38 + "..." (never inside a
// UTF-8 sequence). The whole path goes to the hint.
std::string ShortBackupPathText(const std::string& path);

// ---- Backup checks ----
// True when the backup state is not "new" or the snapshot state not "finished".
bool BackupIncomplete(const std::string& backupState, const std::string& snapshotState);
// Whether the panel warns that the backup is damaged: it is incomplete or holds a "Snapshot" folder, and
// its folder still bears the name the backup program gave it: the UDID when the backup has one, otherwise
// a last name without any "." (a renamed folder ends in "." + date, so the warning goes with the rename).
// Only the folder's own last name is looked at, never the folders above it.
bool BackupDamagedWarning(bool incomplete, bool hasSnapshotFolder, const std::string& udid,
                          const std::string& backupPath);

// The passwords to try, in order: the text as typed, then the text without blanks and control characters
// at its ends when that differs and is not empty. Passwords are never logged or stored.
std::vector<std::string> PasswordCandidates(const std::string& typed);

// ---- Renaming a damaged backup folder ----
struct TRenameBackupResult {
  bool ok = false;
  std::string newPath;  // the folder's new path (no trailing "/") when ok
  std::string error;    // why it failed, for the log
};
// Renames backupFolder to folder + "." + today as "yyyy-m-d", or, when that name is taken, to the first
// free "(n)" form of it. Refused unless the folder is a real folder (not a link) directly inside one of the
// backup roots. Never replaces an existing folder or file: a name taken in the meantime makes it fail.
TRenameBackupResult RenameCorruptBackupFolder(const std::string& backupFolder,
                                              const std::vector<std::string>& backupRoots, rtl::TDateTime today);

// ---- Full-resolution files ----
// The file on disk of a full-resolution path stored in the Photo Database of an iPod or an iTunes photo
// cache. Windows-formatted iPod: below its drive's "Photos" folder; Mac-formatted iPod: below the extracted
// copy's "Photos" folder; photo cache: below the cache folder, else (a drive path of another computer, a
// path that is not there) by its file name in the cache folder. Letter case is ignored. True only when the
// file resolves inside that root (links included) and is a regular file holding a picture; other sources
// have none. root (when given) is set to the real path of the source's folder, below which file lies: the
// copy opens the file there without following links (rtl::OpenPathUnderRoot).
bool ResolveFullResolutionFile(const TiDevice& source, const std::string& storedPath, std::string& file,
                               std::string* root = nullptr);

// The folder whose DCIM folder holds an iPod's camera roll: a Windows iPod's drive; for a Mac iPod the drive
// the archive tool named when it has a DCIM folder there, else the extracted copy. Empty for other sources.
std::string CameraRollRoot(const TiDevice& source);

}  // namespace lumora
