#include "mainwindow/target_paths.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>

#include <functional>

#include "foundation/common_functions.h"
#include "mainwindow/app_folders.h"
#include "mainwindow/source_rules.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/local_name.h"
#include "platform/rtl/sys_utils.h"

namespace lumora {

namespace {

// Whether an entry of any kind (file, folder, link) holds a name, by the path or by the name in its folder.
using TEntryExists = std::function<bool(const std::string& path)>;

bool SetIsFree(const std::string& path, unsigned companions, const TEntryExists& exists) {
  if (exists(path)) return false;
  if (companions & tcLiveMovie) {
    const std::string movie = LiveMovieTargetPath(path);
    if (!movie.empty() && exists(movie)) return false;
  }
  if ((companions & tcJpegCopy) && exists(JpegCopyPath(path))) return false;
  return true;
}

// UniqueTargetPath with the look-up given: the target itself, else the foundation's unique-name rule (the
// name cleaned as GetUniqueFileName cleans it, then "name(n).ext" for n = 1, 2 ...) until the target and its
// companions are all free.
std::string UniqueTargetPathWith(const std::string& target, unsigned companions, const TEntryExists& exists) {
  if (SetIsFree(target, companions, exists)) return target;
  const size_t slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string("./") : target.substr(0, slash + 1);
  const std::string ext = FileExtOf(target);
  const std::string name = target.substr(slash == std::string::npos ? 0 : slash + 1);
  std::string base = DeleteInvalidCharInFileName(name.substr(0, name.size() - ext.size()));
  if (base.empty()) base = " ";
  std::string candidate = folder + base + ext;
  for (int n = 1; !SetIsFree(candidate, companions, exists) && n < INT_MAX; ++n)
    candidate = folder + base + "(" + std::to_string(n) + ")" + ext;
  return candidate;
}

// parent + name made as a folder below the folder open as parentFolder, or taken when it is a real folder of
// the user's already; a name that something else holds (a link, a file) gives way to "name(n)". A folder of
// another user is not taken: he could move what is written into it anywhere. Invalid (error set) when no
// folder can be had.
rtl::TFileHandle MakeOwnFolder(const rtl::TFileHandle& parentFolder, const std::string& parent, const std::string& name,
                               std::string& made, std::string& error) {
  for (int n = 0; n < 10000; ++n) {
    const std::string candidate = name + (n == 0 ? std::string() : "(" + std::to_string(n) + ")");
    made = parent + candidate;
    rtl::TSubFolder found = rtl::TSubFolder::sfFailed;
    rtl::TFileHandle folder = rtl::OpenSubFolder(parentFolder, candidate, true, &found);
    switch (found) {
      case rtl::TSubFolder::sfOpened:
      case rtl::TSubFolder::sfMade: return folder;
      case rtl::TSubFolder::sfNotFolder: continue;
      case rtl::TSubFolder::sfForeign: error = "the folder " + made + " belongs to another user"; return folder;
      case rtl::TSubFolder::sfMissing:
      case rtl::TSubFolder::sfFailed: error = "cannot make the folder " + made + ": " + strerror(errno); return folder;
    }
  }
  error = "no free folder name for " + parent + name;
  return rtl::TFileHandle();
}

}  // namespace

bool EntryExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// ---- The copy options panel ----

TCopyOptionVisibility CopyOptionVisibility(TiDeviceType kind, TMainTab tab) {
  const TSourceKind& source = SourceKindOf(kind);
  TCopyOptionVisibility v;
  v.takenDate = source.takenDateOnCameraRoll && tab == TMainTab::mtCameraRoll;
  v.album = source.albumOnAlbums && tab == TMainTab::mtAlbums;
  v.person = source.personOnPerson && tab == TMainTab::mtPerson;
  v.fullResolution = source.fullResolution;
  v.convertHeic = source.convertHeic;
  v.livePhoto = source.livePhoto;
  return v;
}

std::string CopyPanelTitle(int64_t count) {
  if (count <= 0) return "No Photo Selected";
  if (count == 1) return "1 Photo Selected";
  return std::to_string(count) + " Photos Selected";
}

std::vector<TFolderPreviewRow> FolderPreviewRows(bool album, bool person, bool takenDate, int dateFormatIndex) {
  std::vector<TFolderPreviewRow> rows{{0, "Folder You Selected", true}};
  int level = 0;
  if (album || person) rows.push_back({++level, album ? "Album Name" : "Person Name", false});
  if (takenDate) rows.push_back({++level, dateFormatIndex == 1 ? "2025-01" : "2025-01-01", false});
  for (const char* name : {"File Name 1", "File Name 2", "File Name ..."}) rows.push_back({level, name, false});
  return rows;
}

// ---- Target paths ----

std::string CleanFolderName(const std::string& name) { return rtl::LocalFileName(DeleteInvalidCharInFileName(name)); }

std::string TakenDateFolderName(int32_t takenUnixTime, int dateFormatIndex) {
  return rtl::FormatDateTime(dateFormatIndex == 1 ? "yyyy-mm" : "yyyy-mm-dd", rtl::UnixToDateTime(takenUnixTime));
}

std::string TargetSubFolder(const TTargetPathOptions& options, const TCopyItem& item) {
  std::string sub;
  if (options.byAlbum) {
    sub = CleanFolderName(item.albumName) + "/";
  } else if (options.byPerson) {
    sub = CleanFolderName(item.personName) + "/";
  }
  if (options.byTakenDate) sub += TakenDateFolderName(item.takenUnixTime, options.dateFormatIndex) + "/";
  return sub;
}

// ---- Names beside the target ----

namespace {

// Where the extension of a path's last name starts (its last ".", not the name's first character), or npos
// when the name has none. Only the last name is looked at: a folder's name never takes part.
size_t LastNameExtension(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.rfind('.');
  return dot == std::string::npos || dot <= nameStart ? std::string::npos : dot;
}

bool IsMovieExtension(const std::string& path, size_t dot) { return rtl::SameText(path.substr(dot), ".MOV"); }

}  // namespace

std::string LiveMoviePath(const std::string& path) {
  const size_t dot = LastNameExtension(path);
  if (dot == std::string::npos || IsMovieExtension(path, dot)) return {};
  return path.substr(0, dot) + ".MOV";
}

std::string LiveMovieTargetPath(const std::string& target) {
  const size_t dot = LastNameExtension(target);
  if (dot == std::string::npos) return target + ".MOV";
  if (IsMovieExtension(target, dot)) return {};
  return target.substr(0, dot) + ".MOV";
}

std::string JpegCopyPath(const std::string& path) { return path + ".jpg"; }

std::string UniqueTargetPath(const std::string& target, unsigned companions) {
  return UniqueTargetPathWith(target, companions, EntryExists);
}

bool PrepareTargetPath(const TTargetPathOptions& options, const TCopyItem& item, const std::string& fileName,
                       unsigned companions, const rtl::TWriteBatch& batch, std::string& path, std::string& error) {
  path.clear();
  error.clear();
  std::string folder = IncludeTrailingSlash(options.saveDir);
  // The folders are made below the copy's folder as its batch opened it, never by a path looked up again.
  std::string bare = folder;
  while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
  if (!batch.Running() || bare != batch.FolderPath()) {
    error = "not written, as no copy is under way in " + folder;
    return false;
  }
  rtl::TFileHandle below;
  const rtl::TFileHandle* at = &batch.Folder();
  const std::string sub = TargetSubFolder(options, item);
  // Each level of the sub-folders, made when missing.
  for (size_t start = 0, end; (end = sub.find('/', start)) != std::string::npos; start = end + 1) {
    std::string made;
    below = MakeOwnFolder(*at, folder, sub.substr(start, end - start), made, error);
    if (!below) return false;
    at = &below;
    folder = made + "/";
  }
  const int in = at->Get();
  path = UniqueTargetPathWith(folder + fileName, companions, [in](const std::string& candidate) {
    struct stat st {};
    return ::fstatat(in, candidate.substr(candidate.rfind('/') + 1).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  });
  return true;
}

bool PrepareFlatTargetPath(const std::string& saveDir, const std::string& fileName, unsigned companions,
                           const rtl::TWriteBatch& batch, std::string& path, std::string& error) {
  return PrepareTargetPath(TTargetPathOptions{saveDir, false, false, false, 1}, TCopyItem(), fileName, companions,
                           batch, path, error);
}

}  // namespace lumora
