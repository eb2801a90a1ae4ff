/*
 * Holds helpers the main window uses for files and backups. They classify files by extension, map
 * the connector's camera-roll copy names to device paths, and format backup dates, ages and paths.
 * They also judge whether a backup is incomplete or damaged, rename a damaged backup folder beside
 * itself, and find a Photo Database picture's full-resolution file. Where pictures and the camera
 * roll live is taken from the SourceKindOf descriptor of the source's kind, not from branches on
 * the kind. Every path check works on realpath results, and an empty string means failure.
 */
#include "mainwindow/source_rules.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <ctime>

#include "catalogue/source_path.h"
#include "foundation/common_controller.h"
#include "foundation/common_functions.h"
#include "foundation/mime.h"
#include "mainwindow/source_kinds.h"
#include "platform/rtl/sys_utils.h"

namespace lumora {

namespace {

// Every occurrence of old, letter case of A to Z ignored, replaced.
std::string ReplaceAllAnyCase(const std::string& text, const std::string& old, const std::string& with) {
  return ReplaceStringEx(text, old, with, 1 | 8);
}

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  // Returns "" when the path does not exist or cannot be resolved, and callers treat "" as not
  // found.
  if (::realpath(path.c_str(), buffer) == nullptr) return {};
  return buffer;
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// True when path lies below root (both canonical).
bool IsBelow(const std::string& path, const std::string& root) {
  // The path must be strictly longer than the root, so a root is never below itself.
  if (root.empty() || path.size() <= root.size()) return false;
  if (root == "/") return path.front() == '/';
  // The next character must be a slash: "/a/bc" is not below "/a/b".
  return path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

}  // namespace

// ---- File types by extension ----

std::string FileExtOf(const std::string& path) {
  const size_t nameStart = path.find_last_of('/');
  const size_t from = nameStart == std::string::npos ? 0 : nameStart + 1;
  const size_t dot = path.find_last_of('.');
  // A dot in a folder name does not count: "/dir.x/file" has no extension. The dot is kept, so
  // "a/b.JPG" gives ".JPG".
  if (dot == std::string::npos || dot < from) return {};
  return path.substr(dot);
}

std::string LowerFileExtOf(const std::string& path) { return rtl::LowerCase(FileExtOf(path)); }

TTileFileKind TileFileKind(const std::string& path) {
  const std::string ext = LowerFileExtOf(path);
  // Only .mp4 counts as a movie, and .heic is neither a movie nor a picture.
  if (ext == ".mp4") return tfkMovie;
  if (ext == ".jpg" || ext == ".jpeg" || ext == ".gif" || ext == ".png") return tfkPicture;
  return tfkNone;
}

bool IsHeicOrHeif(const std::string& path) {
  const std::string ext = LowerFileExtOf(path);
  return ext == ".heic" || ext == ".heif";
}

// ---- The connector's camera-roll copies ----

bool IsThmCopy(const std::string& fileName) { return LowerFileExtOf(fileName) == ".thm"; }

// Every ".THM" is replaced in any case, so "a.thm" becomes "a.JPG".
std::string ThmCopyRenamed(const std::string& fileName) { return ReplaceAllAnyCase(fileName, ".THM", ".JPG"); }

std::string CameraCopyDevicePath(const std::string& fileName) {
  // For example, "100APPLESLASHIMG_0001.THM" loses ".THM", has no ".JPG" to drop, and becomes
  // "DCIM/100APPLE/IMG_0001".
  std::string name = ReplaceAllAnyCase(fileName, ".THM", "");
  name = ReplaceAllAnyCase(name, ".JPG", "");
  return "DCIM/" + ReplaceAllAnyCase(name, "SLASH", "/");
}

// ---- Date texts ----

std::string BackupDateFormat(bool timeFormat24) { return timeFormat24 ? "mmm d, yyyy h:nn" : "mmm d, yyyy h:nn ampm"; }

std::string BackupListDateText(int64_t unixUtc, bool timeFormat24) {
  // Zero or negative times mean no date and give "".
  if (unixUtc <= 0) return {};
  return FormatUtcDateTime(BackupDateFormat(timeFormat24), false, rtl::UnixToDateTime(unixUtc));
}

std::string BackupInfoDateText(int64_t unixUtc, bool timeFormat24) {
  // Without a date only the "GMT " prefix remains.
  if (unixUtc <= 0) return "GMT ";
  return "GMT " + FormatUtcDateTime(BackupDateFormat(timeFormat24), true, rtl::UnixToDateTime(unixUtc));
}

std::string BackupAgeText(int64_t unixUtc, int64_t nowUnixUtc) {
  if (unixUtc <= 0) return {};
  const int64_t days = rtl::DaysBetween(rtl::UnixToDateTime(nowUnixUtc), rtl::UnixToDateTime(unixUtc));
  // A count of 0 days gives "Today" and 1 gives the singular form. Any other count is written as a
  // number.
  if (days == 0) return "Backed up Today";
  if (days == 1) return "Backed up 1 day before";
  return "Backed up " + std::to_string(days) + " days before";
}

std::string ShortBackupPathText(const std::string& path) {
  constexpr size_t kMaxChars = 38;
  size_t chars = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    // A character starts at every byte that is not a UTF-8 continuation byte.
    if ((static_cast<unsigned char>(path[i]) & 0xC0) == 0x80) continue;
    // The cut happens only when a 39th character starts, so a path of exactly 38 characters is
    // returned whole and a longer one keeps 38 characters plus "...".
    if (chars == kMaxChars) return path.substr(0, i) + "...";
    ++chars;
  }
  return path;
}

// ---- Backup checks ----

bool BackupIncomplete(const std::string& backupState, const std::string& snapshotState) {
  // A backup counts as complete only when its state is "new" and its snapshot is "finished".
  return backupState != "new" || snapshotState != "finished";
}

bool BackupDamagedWarning(bool incomplete, bool hasSnapshotFolder, const std::string& udid,
                          const std::string& backupPath) {
  if (!incomplete && !hasSnapshotFolder) return false;
  const std::string lastName = ExtractUnixLastName(WithoutTrailingSlashes(backupPath));
  // With a UDID, the folder must still carry that name. Without one, a name with a dot is passed
  // over, such as one that RenameCorruptBackupFolder has already suffixed with ".yyyy-m-d".
  if (!udid.empty()) return lastName == udid;
  return lastName.find('.') == std::string::npos;
}

std::vector<std::string> PasswordCandidates(const std::string& typed) {
  std::vector<std::string> candidates{typed};
  const std::string trimmed = rtl::Trim(typed);
  // For example, " pw " gives {" pw ", "pw"}, while "   " gives only {"   "}, since its trimmed
  // form is empty.
  if (trimmed != typed && !trimmed.empty()) candidates.push_back(trimmed);
  return candidates;
}

// ---- Renaming a damaged backup folder ----

TRenameBackupResult RenameCorruptBackupFolder(const std::string& backupFolder,
                                              const std::vector<std::string>& backupRoots, rtl::TDateTime today) {
  TRenameBackupResult result;
  const std::string folder = WithoutTrailingSlashes(backupFolder);
  struct stat st {};
  // lstat does not follow a link, so a symlink to a folder is refused.
  if (folder.empty() || ::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    result.error = "not a backup folder: " + folder;
    return result;
  }
  const std::string parent = RealPath(ExtractUnixFileDir(folder));
  bool inRoot = false;
  // The folder's own parent must resolve to one of the roots. A folder nested deeper inside a root
  // is refused.
  for (const std::string& root : backupRoots) {
    const std::string realRoot = RealPath(root);
    if (!realRoot.empty() && realRoot == parent) inRoot = true;
  }
  if (!inRoot) {
    result.error = "not inside a backups root: " + folder;
    return result;
  }
  std::string target = folder + "." + rtl::FormatDateTime("yyyy-m-d", today);
  // When the dated name is taken, GetUniqueFolderName supplies another name.
  if (PathExists(target)) target = WithoutTrailingSlashes(GetUniqueFolderName(target));
  // RENAME_NOREPLACE makes the call fail rather than overwrite a target that appeared after the
  // check.
  int rc = ::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
  if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without the no-replace rename: check, then rename (a folder put there in between
    // could only be an empty one, which rename refuses to replace when it is not).
    if (PathExists(target)) {
      // This sets errno so that the error text below reports the existing target.
      errno = EEXIST;
    } else {
      rc = ::rename(folder.c_str(), target.c_str());
    }
  }
  if (rc != 0) {
    result.error = "rename to " + target + " failed: " + strerror(errno);
    return result;
  }
  result.ok = true;
  result.newPath = target;
  return result;
}

// ---- Full-resolution files ----

bool ResolveFullResolutionFile(const TiDevice& source, const std::string& storedPath, std::string& file,
                               std::string* realRoot) {
  // The file is cleared first, so every false return leaves it empty.
  file.clear();
  std::string root;
  std::vector<std::string> names;
  const bool split = SplitStoredPath(storedPath, names);
  std::string found;
  const TSourceKind& kind = SourceKindOf(source.iDeviceType());
  // The root comes from the descriptor's member pointer. Kinds without one keep an empty root,
  // which RealPath turns into "" and IsBelow then rejects.
  if (kind.pictureRoot) root = source.*kind.pictureRoot;
  switch (kind.pictureFiles) {
    case TPictureFiles::pfiPodPhotos:
      if (!split) return false;
      // iPod pictures are stored relative to the "Photos" folder.
      names.insert(names.begin(), "Photos");
      found = ResolveUnderRoot(root, names);
      break;
    case TPictureFiles::pfCacheFolder: {
      if (split) found = ResolveUnderRoot(root, names);
      const std::string fileName = StoredFileName(storedPath);
      // A cache first tries the stored path and then falls back to the bare file name directly
      // below its folder.
      if (found.empty() && !fileName.empty()) found = ResolveUnderRoot(root, {fileName});
      break;
    }
    case TPictureFiles::pfNone: return false;
  }
  if (found.empty()) return false;
  const std::string real = RealPath(found);
  // Checking the resolved path against the resolved root rejects links or ".." parts that lead
  // outside the root.
  if (!IsBelow(real, RealPath(root))) return false;
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // The file must also read as an image by its content, not only by its name.
  if (TMimeChecker::GetMimeChecker()->GetImageMIMEFromBits(real).empty()) return false;
  file = real;
  if (realRoot) *realRoot = RealPath(root);
  return true;
}

std::string CameraRollRoot(const TiDevice& source) {
  switch (SourceKindOf(source.iDeviceType()).cameraRollView) {
    case TCameraRollView::cvWindowsiPod: return source.iPodDriveWindows;
    case TCameraRollView::cvMaciPod: {
      struct stat st {};
      const std::string drive = source.iPodDriveMac;
      const std::string dcim = drive + (drive.empty() || drive.back() == '/' ? "" : "/") + "DCIM";
      // For example, the drive "/media/ipod/" is checked for "/media/ipod/DCIM". If that folder is
      // missing or the drive is empty, iPodPathMac is used instead.
      return !drive.empty() && ::stat(dcim.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? drive : source.iPodPathMac;
    }
    case TCameraRollView::cvLibrary:
    case TCameraRollView::cvNone: break;
  }
  // Library-based and unknown views have no camera-roll folder and get "".
  return {};
}

}  // namespace lumora
