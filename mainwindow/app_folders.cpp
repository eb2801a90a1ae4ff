#include "mainwindow/app_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "mainwindow/product.h"
#include "platform/rtl/file_io.h"

namespace lumora {

std::string CollapseDoubledSlashes(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path)
    if (c != '/' || out.empty() || out.back() != '/') out += c;
  return out;
}

std::string IncludeTrailingSlash(const std::string& path) {
  if (path.empty() || path.back() == '/') return path;
  return path + "/";
}

namespace {
bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

namespace {
std::string WithoutFinalSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

void Say(TFolderProblem* why, TFolderProblem::TKind kind, const std::string& folder, int error = 0) {
  if (why) *why = {kind, WithoutFinalSlashes(folder), error};
}
}  // namespace

std::string FolderProblemText(const TFolderProblem& problem) {
  const std::string& folder = problem.Folder;
  switch (problem.Kind) {
    case TFolderProblem::fpNone: return "";
    case TFolderProblem::fpUnknown:
      return "no folder for application data is known: neither XDG_DATA_HOME nor HOME names one";
    case TFolderProblem::fpCannotMake:
      // What mkdir says of a name that is taken ("File exists") reads as if the folder were there.
      return "cannot make " + folder + ": " +
             (problem.Error == EEXIST ? std::string("a file of that name is in the way")
                                      : std::strerror(problem.Error));
    case TFolderProblem::fpCannotWrite: return "cannot write in " + folder + ": " + std::strerror(problem.Error);
    case TFolderProblem::fpOtherOwner: return "cannot use " + folder + ": it belongs to another user";
    case TFolderProblem::fpCannotRestrict: return "cannot keep private " + folder + ": " + std::strerror(problem.Error);
  }
  return "";
}

std::string DeviceCannotBeReadText(const TFolderProblem& dataFolder, const TFolderProblem& deviceFolders) {
  if (deviceFolders.Empty()) return "";
  std::string text = "Device Cannot Be Read: ";
  // The first cause is the one a person can mend; the program's folder is seldom theirs to write in.
  if (!dataFolder.Empty()) text += FolderProblemText(dataFolder) + "; the program's folder used instead: ";
  return text + FolderProblemText(deviceFolders);
}

bool ForceFolders(const std::string& path, unsigned mode, TFolderProblem* why) {
  if (path.empty()) return false;
  if (IsFolder(path)) return true;
  std::string partial;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    partial = path.substr(0, next);
    if (!partial.empty() && !IsFolder(partial) && mkdir(partial.c_str(), mode) != 0) {
      const int error = errno;
      // Made meanwhile by another, it serves; a file of that name does not, nor can anything below it.
      if (error != EEXIST || !IsFolder(partial)) {
        Say(why, TFolderProblem::fpCannotMake, partial, error);
        return false;
      }
    }
    pos = next + 1;
  }
  if (IsFolder(path)) return true;
  Say(why, TFolderProblem::fpCannotMake, path, ENOTDIR);
  return false;
}

std::string MakeDataFolder(const std::string& appData, const std::string& installDir, TFolderProblem* why) {
  Say(why, TFolderProblem::fpNone, "");
  if (appData.empty()) {
    Say(why, TFolderProblem::fpUnknown, "");
    return installDir;
  }
  const std::string dataDir = CollapseDoubledSlashes(appData + "/" + kProductFolderName + "/");
  // Parents the way the desktop makes them; the data folder itself for the owner only, whatever mode an
  // earlier folder of that name had: it holds copies of the user's photo libraries.
  if (!ForceFolders(appData, 0777, why) || !ForceFolders(dataDir, 0700, why)) return installDir;
  struct stat st {};
  if (stat(dataDir.c_str(), &st) != 0) {
    Say(why, TFolderProblem::fpCannotMake, dataDir, errno);
    return installDir;
  }
  if (st.st_uid != geteuid()) {
    Say(why, TFolderProblem::fpOtherOwner, dataDir);
    return installDir;
  }
  if ((st.st_mode & 07777) != 0700 && chmod(dataDir.c_str(), 0700) != 0) {
    Say(why, TFolderProblem::fpCannotRestrict, dataDir, errno);
    return installDir;
  }
  return dataDir;
}

std::string MakeTempFolder(const std::string& systemTemp, const std::string& dataDir) {
  if (!systemTemp.empty()) return CollapseDoubledSlashes(systemTemp + "/");
  const std::string temp = dataDir + "temp/";
  ForceFolders(temp);
  return temp;
}

std::string SaveFolderFromSetting(const std::string& setting) {
  const std::string collapsed = CollapseDoubledSlashes(setting);
  const size_t slash = collapsed.rfind('/');
  return slash == std::string::npos ? std::string() : collapsed.substr(0, slash + 1);
}

std::string ResolveSaveFolder(const std::string& setting, const std::string& documents, const std::string& appData) {
  const std::string saved = SaveFolderFromSetting(setting);
  if (!saved.empty() && IsFolder(saved)) return saved;
  const std::string base = documents.empty() ? appData : documents;
  if (base.empty()) return "";
  const std::string folder = CollapseDoubledSlashes(base + "/Vorlan/" + kProductFolderName + "/");
  return ForceFolders(folder) ? folder : "";
}

TFolderProblem PrepareDeviceFolders(const std::string& dataDir) {
  TFolderProblem why;
  for (const char* sub : {"", kPhotoDatabaseFolder, kThumbsFolder, kCameraFolder}) {
    const std::string folder = dataDir + sub;
    // The data folder is its owner's alone, as at the start.
    if (!IsFolder(folder) && mkdir(folder.c_str(), *sub ? 0777 : 0700) != 0) {
      Say(&why, TFolderProblem::fpCannotMake, folder, errno);
      return why;
    }
    // The connector runs as this process does: what this process may not write, it may not either.
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
      Say(&why, TFolderProblem::fpCannotWrite, folder, errno);
      return why;
    }
  }
  return why;
}

void PrepareDataFolder(const std::string& dataDir) {
  ForceFolders(dataDir + kCameraFolder);
  ForceFolders(dataDir + kMacFolder);
  DeleteFolderContents(dataDir + kMacFolder, false);
  ForceFolders(dataDir + kThumbsFolder);
  ForceFolders(dataDir + kLogFolder);
  DeleteFolderContents(dataDir + kLogFolder, false);
  rtl::RemoveAbandonedTemporaries(dataDir);
  rtl::RecoverAbandonedBatch(dataDir + kCopyJournalFile);
}

namespace {

// Empties the folder open as dirFd (which it takes over), working only through descriptors so that a name
// swapped for a link between look and act still cannot lead outside.
void EmptyFolderAt(int dirFd) {
  DIR* dir = fdopendir(dirFd);
  if (!dir) {
    close(dirFd);
    return;
  }
  // Names first, then the deletions: a listing that changes under readdir may skip entries.
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  for (const std::string& name : names) {
    struct stat st {};
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      const int child = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) EmptyFolderAt(child);
      unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
    } else {
      unlinkat(dirFd, name.c_str(), 0);
    }
  }
  closedir(dir);
}

}  // namespace

bool DeleteFolderContents(const std::string& path, bool removeFolder) {
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // The whole file system is never a folder to empty.
  if (folder.empty() || folder == "/") return true;
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0) return true;
  if (S_ISLNK(st.st_mode)) {
    if (removeFolder) unlink(folder.c_str());
    return true;
  }
  if (!S_ISDIR(st.st_mode)) return true;
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) EmptyFolderAt(fd);
  if (removeFolder) rmdir(folder.c_str());
  return true;
}

}  // namespace lumora
