#include "mainwindow/target_paths.h"

#include <errno.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>

#include "foundation/common_functions.h"
#include "mainwindow/source_rules.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/local_name.h"
#include "platform/rtl/sys_utils.h"

namespace lumora {

namespace {

bool EntryExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool SetIsFree(const std::string& path, unsigned companions) {
  if (EntryExists(path)) return false;
  if (companions & tcLiveMovie) {
    const std::string movie = LiveMovieTargetPath(path);
    if (!movie.empty() && EntryExists(movie)) return false;
  }
  if ((companions & tcJpegCopy) && EntryExists(JpegCopyPath(path))) return false;
  return true;
}

// parent + name made as a folder, or taken when it is one already (a real folder, not a link to one); a name
// that something else holds gives way to "name(n)". False (error set) when no folder can be made.
bool MakeOwnFolder(const std::string& parent, const std::string& name, std::string& made, std::string& error) {
  for (int n = 0; n < 10000; ++n) {
    made = parent + name + (n == 0 ? std::string() : "(" + std::to_string(n) + ")");
    if (::mkdir(made.c_str(), 0777) == 0) return true;
    if (errno != EEXIST) {
      error = "cannot make the folder " + made + ": " + strerror(errno);
      return false;
    }
    struct stat st {};
    if (::lstat(made.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  }
  error = "no free folder name for " + parent + name;
  return false;
}

// The save folder with its "/" (a folder kept in the settings may lack it).
std::string FolderWithSlash(const std::string& folder) {
  return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

}  // namespace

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

std::string BuildTargetPath(const TTargetPathOptions& options, const TCopyItem& item, const std::string& fileName) {
  return FolderWithSlash(options.saveDir) + TargetSubFolder(options, item) + fileName;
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
  if (SetIsFree(target, companions)) return target;
  const size_t slash = target.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string(".") : target.substr(0, slash);
  const std::string ext = FileExtOf(target);
  const std::string name = target.substr(slash == std::string::npos ? 0 : slash + 1);
  const std::string stem = name.substr(0, name.size() - ext.size());
  const std::string unique = GetUniqueFileName(dir, stem, ext);
  if (SetIsFree(unique, companions)) return unique;
  // GetUniqueFileName looks at the main file alone: go on with its numbering (and its cleaned name) until
  // the movie and the JPEG copy are free as well.
  std::string base = DeleteInvalidCharInFileName(stem);
  if (base.empty()) base = " ";
  const std::string folder = unique.substr(0, unique.find_last_of('/') + 1);
  std::string candidate = unique;
  for (int n = 1; n < INT_MAX; ++n) {
    candidate = folder + base + "(" + std::to_string(n) + ")" + ext;
    if (SetIsFree(candidate, companions)) break;
  }
  return candidate;
}

bool PrepareTargetPath(const TTargetPathOptions& options, const TCopyItem& item, const std::string& fileName,
                       unsigned companions, std::string& path, std::string& error) {
  path.clear();
  error.clear();
  const std::string sub = TargetSubFolder(options, item);
  std::string folder = FolderWithSlash(options.saveDir);
  // Each level of the sub-folders, made when missing.
  for (size_t start = 0, end; (end = sub.find('/', start)) != std::string::npos; start = end + 1) {
    std::string made;
    if (!MakeOwnFolder(folder, sub.substr(start, end - start), made, error)) return false;
    folder = made + "/";
  }
  path = UniqueTargetPath(folder + fileName, companions);
  return true;
}

std::string PrepareFlatTargetPath(const std::string& saveDir, const std::string& fileName, unsigned companions) {
  return UniqueTargetPath(FolderWithSlash(saveDir) + fileName, companions);
}

}  // namespace lumora
