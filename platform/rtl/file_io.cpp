#include "platform/rtl/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <random>

#include "platform/rtl/decimal.h"
#include "platform/rtl/on_exit.h"

namespace rtl {

namespace {

constexpr std::string_view kTempPrefix = ".lumora-";
// A folder with this many files of one name is no folder a copy should fill further.
constexpr int kMaxNumberedNames = 100000;

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Six random letters; O_EXCL makes a clash a retry, never a shared file.
std::string RandomSuffix() {
  static thread_local std::mt19937_64 rng{std::random_device{}() ^ static_cast<uint64_t>(::getpid())};
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string s(6, 'a');
  for (char& c : s) c = kLetters[rng() % (sizeof kLetters - 1)];
  return s;
}

std::atomic<pid_t> gOwnPid{0};

// This process's id for temporary names: asked once, and again in a child after a fork (a copy writes
// thousands of temporaries).
pid_t OwnPid() {
  static const bool forgetInChild = ::pthread_atfork(nullptr, nullptr, [] { gOwnPid = 0; }) == 0;
  (void)forgetInChild;
  pid_t pid = gOwnPid.load(std::memory_order_relaxed);
  if (pid == 0) gOwnPid = pid = ::getpid();
  return pid;
}

// Whether a process runs: signal 0 tells whether it exists (EPERM: it does, as another user's), and a process
// that has ended but is not yet reaped by its parent (a zombie) runs no more.
bool ProcessRuns(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno != EPERM) return false;
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  TFileHandle f(::open(path, O_RDONLY | O_CLOEXEC));
  char stat[256];
  const ssize_t n = f ? ::read(f.Get(), stat, sizeof stat - 1) : -1;
  if (n <= 0) return true;
  stat[n] = 0;
  // "pid (name) S ...": the state follows the last ")" (a name may hold one).
  const char* close = std::strrchr(stat, ')');
  return !(close && close[1] == ' ' && close[2] == 'Z');
}

template <typename Bytes>
bool ReadWholeInto(const std::string& path, Bytes& out, size_t maxSize) {
  out.clear();
  TFileHandle f = OpenRegularFileForRead(path);
  if (!f) return false;
  struct stat st {};
  if (::fstat(f.Get(), &st) != 0) return false;
  if (static_cast<uint64_t>(st.st_size) > maxSize) {
    errno = EFBIG;
    return false;
  }
  // The size is a hint only: a file that grows or shrinks while it is read is read to its end.
  out.resize(static_cast<size_t>(st.st_size));
  size_t have = 0;
  for (;;) {
    const ssize_t n = ReadFull(f.Get(), out.data() + have, out.size() - have);
    if (n < 0) break;
    have += static_cast<size_t>(n);
    if (have < out.size()) {
      out.resize(have);
      return true;
    }
    // Full: one byte more tells the end of the file from a file that grew.
    char probe;
    const ssize_t more = ReadFull(f.Get(), &probe, 1);
    if (more < 0) break;
    if (more == 0) return true;
    if (have >= maxSize) {
      errno = EFBIG;
      break;
    }
    out.resize(std::min(maxSize, std::max<size_t>(have * 2, 64 * 1024)));
    out[have++] = static_cast<typename Bytes::value_type>(probe);
  }
  out.clear();
  return false;
}

}  // namespace

TFileHandle& TFileHandle::operator=(TFileHandle&& other) noexcept {
  if (this != &other) Reset(other.Release());
  return *this;
}

TFileHandle::~TFileHandle() { Reset(); }

int TFileHandle::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void TFileHandle::Reset(int fd) {
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);  // close is never retried on Linux: the descriptor is gone
  fd_ = fd;
}

bool TFileHandle::Close() {
  if (fd_ < 0) return true;
  const int rc = ::close(Release());
  return rc == 0 || errno == EINTR;
}

TFileHandle OpenFile(const std::string& path, int flags, mode_t mode) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EINTR) return TFileHandle(fd);
  }
}

namespace {

// A descriptor opened without blocking, kept only when it is a regular file; blocking reads switched back on.
TFileHandle KeepIfRegular(TFileHandle f) {
  if (!f) return f;
  struct stat st {};
  if (::fstat(f.Get(), &st) != 0) return TFileHandle();
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return TFileHandle();
  }
  // Every descriptor kept here was opened read-only and non-blocking, with no other status flag: clearing
  // them all is one call.
  if (::fcntl(f.Get(), F_SETFL, 0) != 0) return TFileHandle();
  return f;
}

TFileHandle OpenAt(int dir, const std::string& name, int flags) {
  for (;;) {
    const int fd = ::openat(dir, name.c_str(), flags | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0 || errno != EINTR) return TFileHandle(fd);
  }
}

// The names of a path below a root: "" and "." passed over; false (errno set) for ".." or a zero byte.
bool SplitBelowRoot(std::string_view relative, std::vector<std::string>& names) {
  names.clear();
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view name = relative.substr(start, end - start);
    if (name == "..") {
      errno = EACCES;
      return false;
    }
    if (name.find('\0') != std::string_view::npos) {
      errno = EINVAL;
      return false;
    }
    if (!name.empty() && name != ".") names.emplace_back(name);
    start = end + 1;
  }
  return true;
}

// The folder reached from root through `count` of the names, none of them a link.
TFileHandle WalkFolders(const std::string& root, const std::vector<std::string>& names, size_t count) {
  if (root.empty() || root.find('\0') != std::string::npos) {
    errno = ENOENT;
    return TFileHandle();
  }
  TFileHandle dir = OpenFile(root, O_RDONLY | O_DIRECTORY);
  for (size_t i = 0; dir && i < count; ++i) dir = OpenAt(dir.Get(), names[i], O_RDONLY | O_DIRECTORY);
  return dir;
}

}  // namespace

TFileHandle OpenRegularFileForRead(const std::string& path) {
  // Opened without blocking: opening a pipe for reading would otherwise wait for a writer before the check
  // could refuse it.
  return KeepIfRegular(OpenFile(path, O_RDONLY | O_NONBLOCK));
}

namespace {

std::atomic<bool> gOpenat2Unavailable{false};
std::atomic<bool> gOpenat2OffForTests{false};

// The names below the folder open as rootFd opened in one call, no link anywhere on the way and nothing
// outside the folder (openat2). Unset (errno ENOSYS) where the kernel or a sandbox has no openat2: the caller
// then walks name by name.
std::optional<TFileHandle> OpenBeneath(int rootFd, const std::vector<std::string>& names, int flags) {
  std::atomic<bool>& unavailable = gOpenat2Unavailable;
  if (unavailable.load(std::memory_order_relaxed) || gOpenat2OffForTests.load(std::memory_order_relaxed))
    return std::nullopt;
  std::string relative;
  for (const std::string& name : names) relative += (relative.empty() ? "" : "/") + name;
  open_how how{};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC | O_NOFOLLOW);
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
  for (;;) {
    const int fd = static_cast<int>(::syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof how));
    if (fd >= 0) return TFileHandle(fd);
    if (errno == EINTR || errno == EAGAIN) continue;
    if (errno == ENOSYS || errno == EPERM) {
      unavailable = true;
      return std::nullopt;
    }
    return TFileHandle();
  }
}

TFileHandle OpenRoot(const std::string& root) {
  if (root.empty() || root.find('\0') != std::string::npos) {
    errno = ENOENT;
    return TFileHandle();
  }
  return OpenFile(root, O_RDONLY | O_DIRECTORY);
}

// The regular file below the folder open as rootFd, reached through the names, none of them a link.
TFileHandle OpenFileBelow(int rootFd, const std::vector<std::string>& names) {
  if (names.empty()) {
    errno = EISDIR;
    return TFileHandle();
  }
  // One call where the kernel can: a backup's files are opened by the thousand.
  if (std::optional<TFileHandle> file = OpenBeneath(rootFd, names, O_RDONLY | O_NONBLOCK))
    return KeepIfRegular(std::move(*file));
  TFileHandle dir;
  int at = rootFd;
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    dir = OpenAt(at, names[i], O_RDONLY | O_DIRECTORY);
    if (!dir) return dir;
    at = dir.Get();
  }
  return KeepIfRegular(OpenAt(at, names.back(), O_RDONLY | O_NONBLOCK));
}

}  // namespace

TFileHandle OpenFolderUnderRoot(const std::string& root, std::string_view relative) {
  std::vector<std::string> names;
  if (!SplitBelowRoot(relative, names)) return TFileHandle();
  if (!names.empty()) {
    TFileHandle base = OpenRoot(root);
    if (!base) return base;
    if (std::optional<TFileHandle> dir = OpenBeneath(base.Get(), names, O_RDONLY | O_DIRECTORY)) return std::move(*dir);
  }
  return WalkFolders(root, names, names.size());
}

TFileHandle OpenFileUnderRoot(const std::string& root, std::string_view relative) {
  std::vector<std::string> names;
  if (!SplitBelowRoot(relative, names)) return TFileHandle();
  if (names.empty()) {
    errno = EISDIR;
    return TFileHandle();
  }
  const TFileHandle base = OpenRoot(root);
  if (!base) return TFileHandle();
  return OpenFileBelow(base.Get(), names);
}

TFileHandle OpenFileUnderRoot(const TFileHandle& root, std::string_view relative) {
  std::vector<std::string> names;
  if (!root || !SplitBelowRoot(relative, names)) {
    if (!root) errno = EBADF;
    return TFileHandle();
  }
  return OpenFileBelow(root.Get(), names);
}

TFileHandle OpenPathUnderRoot(const std::string& root, const std::string& path) {
  std::string base = root;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::string prefix = base == "/" ? base : base + "/";
  if (base.empty() || path.compare(0, prefix.size(), prefix) != 0) {
    errno = EACCES;
    return TFileHandle();
  }
  return OpenFileUnderRoot(base, std::string_view(path).substr(prefix.size()));
}

TFileHandle OpenFileNotLink(const std::string& path) {
  return KeepIfRegular(OpenFile(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW));
}

void UseOpenat2ForTests(bool use) { gOpenat2OffForTests = !use; }

namespace {

bool IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// A folder's path without its final "/" ("/" stays).
std::string WithoutFinalSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The names of `relative` below a root, strictly: none empty, "." or "..". False for any other.
bool SplitStrictly(std::string_view relative, std::vector<std::string>& names) {
  names.clear();
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view name = relative.substr(start, end - start);
    if (!IsPlainName(name)) return false;
    names.emplace_back(name);
    start = end + 1;
  }
  return true;
}

std::string FolderRefusal(TSubFolder found, int error, const std::string& path) {
  switch (found) {
    case TSubFolder::sfMissing: return "not written, as a folder on its way is missing: " + path;
    case TSubFolder::sfNotFolder: return "not written, as a folder on its way is a link or no folder: " + path;
    case TSubFolder::sfForeign: return "not written, as a folder on its way belongs to another user: " + path;
    case TSubFolder::sfOpened:
    case TSubFolder::sfMade:
    case TSubFolder::sfFailed: break;
  }
  return "not written, as a folder on its way cannot be opened (" + std::string(std::strerror(error)) + "): " + path;
}

}  // namespace

TFileHandle OpenSubFolder(const TFileHandle& parent, std::string_view name, bool make, TSubFolder* found) {
  TSubFolder state = TSubFolder::sfFailed;
  const rtl::TOnExit tell([&] {
    if (found) *found = state;
  });
  if (!parent || !IsPlainName(name)) {
    errno = parent ? EINVAL : EBADF;
    return TFileHandle();
  }
  const std::vector<std::string> names{std::string(name)};
  bool made = false;
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::optional<TFileHandle> opened = OpenBeneath(parent.Get(), names, O_RDONLY | O_DIRECTORY);
    TFileHandle dir = opened ? std::move(*opened) : OpenAt(parent.Get(), names[0], O_RDONLY | O_DIRECTORY);
    if (dir) {
      struct stat st {};
      if (::fstat(dir.Get(), &st) != 0) return TFileHandle();
      if (!S_ISDIR(st.st_mode)) {
        state = TSubFolder::sfNotFolder;
        errno = ENOTDIR;
        return TFileHandle();
      }
      if (st.st_uid != ::geteuid()) {
        state = TSubFolder::sfForeign;
        errno = EACCES;
        return TFileHandle();
      }
      state = made ? TSubFolder::sfMade : TSubFolder::sfOpened;
      return dir;
    }
    if (errno == ELOOP || errno == ENOTDIR || errno == EXDEV) {
      state = TSubFolder::sfNotFolder;
      return TFileHandle();
    }
    if (errno != ENOENT) return TFileHandle();
    if (!make) {
      state = TSubFolder::sfMissing;
      return TFileHandle();
    }
    // Made here, or by someone else just now: either way it is entered as any folder is.
    if (::mkdirat(parent.Get(), names[0].c_str(), 0777) == 0)
      made = true;
    else if (errno != EEXIST)
      return TFileHandle();
  }
  // Gone again between its making and its opening: something else works on the same names.
  state = TSubFolder::sfMissing;
  errno = ENOENT;
  return TFileHandle();
}

TFileHandle OpenTargetFolder(const TFileHandle& root, const std::string& rootPath, const std::string& path,
                             std::string* refusal) {
  const std::string base = WithoutFinalSlash(rootPath);
  const std::string prefix = base == "/" ? base : base + "/";
  std::vector<std::string> names;
  if (!root || base.empty() || path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0 ||
      !SplitStrictly(std::string_view(path).substr(prefix.size()), names)) {
    if (refusal) *refusal = "not written, as it lies outside the chosen folder: " + path;
    errno = EACCES;
    return TFileHandle();
  }
  names.pop_back();  // the file's own name
  TFileHandle dir(::fcntl(root.Get(), F_DUPFD_CLOEXEC, 0));
  for (const std::string& name : names) {
    if (!dir) break;
    TSubFolder found = TSubFolder::sfFailed;
    dir = OpenSubFolder(dir, name, false, &found);
    if (!dir) {
      if (refusal) *refusal = FolderRefusal(found, errno, path);
      errno = EACCES;
      return dir;
    }
  }
  if (!dir && refusal) *refusal = FolderRefusal(TSubFolder::sfFailed, errno, path);
  return dir;
}

TFileHandle OpenTargetFolder(const std::string& rootPath, const std::string& path, std::string* refusal) {
  const TFileHandle root = OpenRoot(WithoutFinalSlash(rootPath));
  if (!root) {
    if (refusal) *refusal = FolderRefusal(TSubFolder::sfFailed, errno, path);
    return TFileHandle();
  }
  return OpenTargetFolder(root, rootPath, path, refusal);
}

TFolderIdentity FolderIdentityOf(const TFileHandle& folder) {
  struct stat st {};
  if (!folder || ::fstat(folder.Get(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

std::string FolderIdentityText(const TFolderIdentity& identity) {
  if (!identity.Valid()) return {};
  return std::to_string(identity.device) + ":" + std::to_string(identity.inode);
}

bool ParseFolderIdentity(std::string_view text, TFolderIdentity* identity) {
  const size_t colon = text.find(':');
  TFolderIdentity read;
  if (colon == std::string_view::npos || !ParseDecimal(text.substr(0, colon), &read.device) ||
      !ParseDecimal(text.substr(colon + 1), &read.inode) || !read.Valid())
    return false;
  *identity = read;
  return true;
}

TFileHandle OpenIdentifiedFolder(const std::string& path, const TFolderIdentity& identity, std::string* refusal,
                                 TFolderRefusal* kind) {
  const std::string dir = WithoutFinalSlash(path);
  std::string why;
  TFolderRefusal found;
  TFileHandle folder;
  if (!identity.Valid()) {
    why = "not written, as the folder was named without the identity of the folder the copy began with: " + dir;
    found.kind = TFolderRefusal::frNoIdentity;
  } else if (!(folder = OpenRoot(dir))) {
    found = {TFolderRefusal::frNotOpened, errno};
    why = "not written, as the folder cannot be opened (" + std::string(std::strerror(errno)) + "): " + dir;
  } else if (FolderIdentityOf(folder) != identity) {
    folder.Reset();
    why = "not written, as the folder at " + dir + " is no longer the folder the copy began with";
    found.kind = TFolderRefusal::frAnotherFolder;
  }
  if (kind) *kind = found;
  if (folder) return folder;
  if (refusal) *refusal = why;
  errno = EACCES;
  return folder;
}

TChosenEntryVerdict JudgeChosenEntry(const TChosenEntry& entry, uid_t user) {
  const auto trusted = [user](uid_t uid) { return uid == user || uid == 0; };
  const bool othersWrite = (entry.folderMode & (S_IWGRP | S_IWOTH)) != 0;
  const bool sticky = (entry.folderMode & S_ISVTX) != 0;
  if (!entry.link) {
    if (trusted(entry.owner)) return TChosenEntryVerdict::cvAccepted;
    if (othersWrite) return TChosenEntryVerdict::cvForeignFolderInOpenFolder;
    if (!trusted(entry.folderOwner) && entry.folderOwner != entry.owner)
      return TChosenEntryVerdict::cvForeignFolderInThirdUsersFolder;
    return TChosenEntryVerdict::cvAccepted;
  }
  if (!trusted(entry.owner)) return TChosenEntryVerdict::cvLinkOfAnotherUser;
  if (!trusted(entry.folderOwner)) return TChosenEntryVerdict::cvLinkInAnotherUsersFolder;
  if (othersWrite && !sticky) return TChosenEntryVerdict::cvLinkInOpenFolder;
  return TChosenEntryVerdict::cvAccepted;
}

std::string ChosenEntryRefusal(TChosenEntryVerdict verdict, const std::string& entryPath) {
  // The path last, where the error log's redaction of paths finds its end.
  switch (verdict) {
    case TChosenEntryVerdict::cvAccepted: break;
    case TChosenEntryVerdict::cvLinkOfAnotherUser: return "a link of another user: " + entryPath;
    case TChosenEntryVerdict::cvLinkInAnotherUsersFolder: return "a link in a folder of another user: " + entryPath;
    case TChosenEntryVerdict::cvLinkInOpenFolder:
      return "a link in a folder others can write into without the sticky bit: " + entryPath;
    case TChosenEntryVerdict::cvForeignFolderInOpenFolder:
      return "a folder of another user in a folder others can write into: " + entryPath;
    case TChosenEntryVerdict::cvForeignFolderInThirdUsersFolder:
      return "a folder of another user in a folder of yet another user: " + entryPath;
  }
  return {};
}

namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxChosenLinks = 40;

// The pieces of text between its separators, empty ones too (one piece for a text without any).
std::vector<std::string> SplitAt(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  for (size_t start = 0;;) {
    const size_t end = text.find(separator, start);
    pieces.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

// Puts the names of path before those the walk has still to go (pending, kept in reverse: its back is the
// next name); "" and "." among them are passed over by the walk.
void PrependNames(const std::string& path, std::vector<std::string>& pending) {
  const std::vector<std::string> names = SplitAt(path, '/');
  pending.insert(pending.end(), names.rbegin(), names.rend());
}

}  // namespace

TFileHandle OpenChosenFolder(const std::string& path, std::string* refusal) {
  if (refusal) refusal->clear();
  if (path.empty() || path.find('\0') != std::string::npos) {
    errno = ENOENT;
    return TFileHandle();
  }
  std::string whole = path;
  if (whole[0] != '/') {
    std::vector<char> cwd(4096);
    while (!::getcwd(cwd.data(), cwd.size())) {
      if (errno != ERANGE) return TFileHandle();
      cwd.resize(cwd.size() * 2);
    }
    whole = std::string(cwd.data()) + "/" + whole;
  }
  // The folders from "/" to where the walk stands, each with its path as walked: ".." goes back one.
  std::vector<std::pair<TFileHandle, std::string>> chain;
  chain.emplace_back(OpenFile("/", O_PATH | O_DIRECTORY), "/");
  if (!chain.back().first) return TFileHandle();
  std::vector<std::string> pending;
  PrependNames(whole, pending);
  const uid_t user = ::geteuid();
  int links = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.back());
    pending.pop_back();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (chain.size() > 1) chain.pop_back();
      continue;
    }
    const TFileHandle& folder = chain.back().first;
    const std::string& folderPath = chain.back().second;
    const std::string entryPath = (folderPath == "/" ? "" : folderPath) + "/" + name;
    // O_PATH opens what is there without reading it (a folder on the way need only be searchable); O_DIRECTORY
    // makes a folder that is mounted on demand be mounted.
    bool link = false;
    TFileHandle entry = OpenAt(folder.Get(), name, O_PATH | O_DIRECTORY);
    if (!entry) {
      if (errno != ENOTDIR && errno != ELOOP) return TFileHandle();
      entry = OpenAt(folder.Get(), name, O_PATH);
      if (!entry) return TFileHandle();
      link = true;
    }
    struct stat st {};
    struct stat folderSt {};
    if (::fstat(entry.Get(), &st) != 0 || ::fstat(folder.Get(), &folderSt) != 0) return TFileHandle();
    if (link ? !S_ISLNK(st.st_mode) : !S_ISDIR(st.st_mode)) {
      errno = ENOTDIR;
      return TFileHandle();
    }
    const TChosenEntryVerdict verdict = JudgeChosenEntry({link, st.st_uid, folderSt.st_uid, folderSt.st_mode}, user);
    if (verdict != TChosenEntryVerdict::cvAccepted) {
      if (refusal) *refusal = ChosenEntryRefusal(verdict, entryPath);
      errno = EACCES;
      return TFileHandle();
    }
    if (!link) {
      chain.emplace_back(std::move(entry), entryPath);
      continue;
    }
    if (++links > kMaxChosenLinks) {
      errno = ELOOP;
      return TFileHandle();
    }
    // The link read through the descriptor judged: the very link, even if its name changed since.
    std::vector<char> target(4096);
    ssize_t length = 0;
    for (;;) {
      length = ::readlinkat(entry.Get(), "", target.data(), target.size());
      if (length < 0) return TFileHandle();
      if (static_cast<size_t>(length) < target.size()) break;
      target.resize(target.size() * 2);
    }
    if (length == 0) {
      errno = ENOENT;
      return TFileHandle();
    }
    const std::string to(target.data(), static_cast<size_t>(length));
    if (to[0] == '/') chain.resize(1);
    PrependNames(to, pending);
  }
  for (;;) {
    const int fd = ::openat(chain.back().first.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 || errno != EINTR) return TFileHandle(fd);
  }
}

bool NameThroughFolder(const std::string& path, TFileHandle* folder, std::string* name) {
  const size_t slash = path.rfind('/');
  const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  TFileHandle opened = OpenFile(parent, O_PATH | O_DIRECTORY);
  if (!opened) return false;
  *name = kNameThroughFolderPrefix + std::to_string(opened.Get()) + "/" +
          (slash == std::string::npos ? path : path.substr(slash + 1));
  *folder = std::move(opened);
  return true;
}

bool IsPathInsideFolder(const std::string& folder, const std::string& path) {
  return static_cast<bool>(OpenTargetFolder(folder, path));
}

std::string NumberedFileName(const std::string& path, int n) {
  const size_t slash = path.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < nameStart) dot = path.size();
  return path.substr(0, dot) + "(" + std::to_string(n) + ")" + path.substr(dot);
}

ssize_t ReadFull(int fd, void* buffer, size_t size) {
  auto* p = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, p + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

ssize_t PreadFull(int fd, void* buffer, size_t size, int64_t offset) {
  auto* p = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, p + done, size - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

bool WriteFull(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadWholeFile(const std::string& path, std::string& out, size_t maxSize) {
  return ReadWholeInto(path, out, maxSize);
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, size_t maxSize) {
  return ReadWholeInto(path, out, maxSize);
}

TReplacingFile::~TReplacingFile() { Abandon(); }

bool TReplacingFile::Open(const std::string& target, TFileAccess access, TFileDurability durability) {
  Abandon();
  TFileHandle folder = OpenFile(FolderOf(target), O_RDONLY | O_DIRECTORY);
  if (!folder) return false;
  return OpenIn(std::move(folder), target, access, durability);
}

bool TReplacingFile::Open(const std::string& target, TWriteBatch& batch, TFileAccess access) {
  Abandon();
  // Named to the batch first: its gate decides and opens the folder, and its journal lists the folder before a
  // temporary can appear there.
  TFileHandle folder = batch.Admit(target);
  if (!folder) {
    errno = EACCES;
    return false;
  }
  return OpenIn(std::move(folder), target, access, TFileDurability::fdBatch);
}

bool TReplacingFile::OpenIn(TFileHandle folder, const std::string& target, TFileAccess access,
                            TFileDurability durability) {
  Abandon();
  const size_t slash = target.rfind('/');
  std::string name = target.substr(slash == std::string::npos ? 0 : slash + 1);
  if (!folder || !IsPlainName(name)) {
    errno = folder ? EINVAL : EBADF;
    return false;
  }
  target_ = target;
  name_ = std::move(name);
  durability_ = durability;
  folder_ = std::move(folder);
  const std::string folderPath = FolderOf(target);
  const std::string stem = std::string(kTempPrefix) + std::to_string(OwnPid()) + "-";
  // The mode goes through openat(2), so the umask applies exactly as for any new file of the user.
  const mode_t mode = access == TFileAccess::faPrivate ? 0600 : 0666;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = stem + RandomSuffix();
    // Read and write, so that a stream given this descriptor can read back what it wrote.
    TFileHandle f(::openat(folder_.Get(), candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (f) {
      temporary_ = (folderPath == "/" ? "" : folderPath) + "/" + candidate;
      temporaryName_ = std::move(candidate);
      file_ = std::move(f);
      return true;
    }
    if (errno != EEXIST && errno != EINTR) break;
  }
  const int saved = errno == EINTR ? EEXIST : errno;
  folder_.Reset();
  errno = saved;
  return false;
}

bool TReplacingFile::Commit() { return Finish(cmReplace); }

bool TReplacingFile::CommitIfAbsent() { return Finish(cmIfAbsent); }

bool TReplacingFile::CommitUnderFreeName(std::string* committed) { return Finish(cmFreeName, committed); }

namespace {

std::atomic<bool> gRefuseNoReplaceForTests{false};

// Renames `from` to `to`, both in the folder open as dir, unless `to` exists (EEXIST then). File systems
// without an atomic no-replace rename get a hard link; those without links either (FAT through FUSE) a test
// right before the rename.
bool RenameNoReplace(int dir, const std::string& from, const std::string& to) {
  if (gRefuseNoReplaceForTests.load(std::memory_order_relaxed))
    errno = EINVAL;
  else if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::linkat(dir, from.c_str(), dir, to.c_str(), 0) == 0) {
    ::unlinkat(dir, from.c_str(), 0);
    return true;
  }
  if (errno != EPERM && errno != EOPNOTSUPP) return false;
  struct stat st {};
  if (::fstatat(dir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  if (errno != ENOENT) return false;
  return ::renameat(dir, from.c_str(), dir, to.c_str()) == 0;
}

}  // namespace

void RefuseNoReplaceRenameForTests(bool refuse) { gRefuseNoReplaceForTests = refuse; }

bool TReplacingFile::Finish(TCommitMode mode, std::string* committed) {
  if (!file_) {
    errno = EBADF;
    return false;
  }
  const bool sync = durability_ == TFileDurability::fdSynced;
  if (durability_ == TFileDurability::fdBatch && mode == cmReplace) mode = cmIfAbsent;
  bool ok = !sync || ::fsync(file_.Get()) == 0;
  int saved = errno;
  if (!file_.Close() && ok) {
    ok = false;
    saved = errno;
  }
  std::string name = name_;
  if (ok) {
    const int dir = folder_.Get();
    bool renamed = mode == cmReplace ? ::renameat(dir, temporaryName_.c_str(), dir, name_.c_str()) == 0
                                     : RenameNoReplace(dir, temporaryName_, name_);
    // The unique-name rule's forms, until one is free; a name that cannot be made (too long) ends it.
    for (int n = 1; !renamed && mode == cmFreeName && errno == EEXIST && n <= kMaxNumberedNames; ++n) {
      name = NumberedFileName(name_, n);
      renamed = RenameNoReplace(dir, temporaryName_, name);
    }
    if (!renamed) {
      ok = false;
      saved = errno;
    }
  }
  if (!ok) {
    Abandon();
    errno = saved;
    return false;
  }
  temporaryName_.clear();
  temporary_.clear();
  if (committed) *committed = target_.substr(0, target_.size() - name_.size()) + name;
  // The rename itself reaches the disk only with its folder.
  if (sync) ::fsync(folder_.Get());
  folder_.Reset();
  return true;
}

void TReplacingFile::Abandon() {
  const int saved = errno;
  file_.Reset();
  if (!temporaryName_.empty() && folder_) ::unlinkat(folder_.Get(), temporaryName_.c_str(), 0);
  temporaryName_.clear();
  temporary_.clear();
  folder_.Reset();
  errno = saved;
}

bool ReplaceFileAtomically(const std::string& target, const std::function<bool(int fd)>& write, TFileAccess access,
                           TFileDurability durability) {
  TReplacingFile f;
  if (!f.Open(target, access, durability)) return false;
  if (!write(f.Fd())) {
    const int saved = errno;
    f.Abandon();
    errno = saved;
    return false;
  }
  return f.Commit();
}

bool ReplaceFileAtomically(const std::string& target, std::string_view bytes, TFileAccess access,
                           TFileDurability durability) {
  return ReplaceFileAtomically(
      target, [&](int fd) { return WriteFull(fd, bytes.data(), bytes.size()); }, access, durability);
}

// ---- Batches ----

namespace {

std::atomic<TWriteBatch::TFlush> gBatchFlush{nullptr};

// The journal's first field; another (an older layout) is no journal of this one.
constexpr std::string_view kJournalMagic = "lumora-batch-2";

// "<magic>\0<pid>" then "\0<batch folder>\0<path below it>" for each folder written into (no name holds a
// zero byte; the path below is empty for the batch's folder itself).
bool ParseJournal(const std::string& text, pid_t& owner, std::vector<std::pair<std::string, std::string>>& folders) {
  const std::vector<std::string> fields = SplitAt(text, '\0');
  if (fields.size() < 2 || fields.size() % 2 != 0 || fields[0] != kJournalMagic) return false;
  char* end = nullptr;
  const long pid = std::strtol(fields[1].c_str(), &end, 10);
  if (fields[1].empty() || *end != 0 || pid <= 0 || pid > INT32_MAX) return false;
  owner = static_cast<pid_t>(pid);
  folders.clear();
  for (size_t i = 2; i < fields.size(); i += 2) folders.emplace_back(fields[i], fields[i + 1]);
  return true;
}

std::string ErrorText(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// The folder `relative` below the folder open as root, entered as the gate enters the folders of a target;
// the root itself (a copy of its descriptor) for an empty relative.
TFileHandle OpenFolderBelow(const TFileHandle& root, const std::string& rootPath, const std::string& relative) {
  const std::string base = WithoutFinalSlash(rootPath);
  return OpenTargetFolder(root, base, (base == "/" ? "" : base) + "/" + (relative.empty() ? "" : relative + "/") + "x");
}

// Sweeps the folders a journal lists, each entered below its batch's folder with no link followed; a batch's
// folder is opened by its path unless it is the one open as running (a batch that runs, at its end). kept:
// those of them that still hold a temporary whose writer runs.
int SweepJournalFolders(const std::vector<std::pair<std::string, std::string>>& folders, int64_t notBefore,
                        std::vector<std::pair<std::string, std::string>>* kept, const std::string& runningPath = {},
                        const TFileHandle* running = nullptr) {
  int removed = 0;
  std::string openRoot;
  TFileHandle opened;
  for (const auto& [rootPath, relative] : folders) {
    const bool isRunning = running && rootPath == runningPath;
    if (!isRunning && (rootPath != openRoot || !opened)) {
      openRoot = rootPath;
      opened = OpenRoot(WithoutFinalSlash(rootPath));
    }
    const TFileHandle folder = OpenFolderBelow(isRunning ? *running : opened, rootPath, relative);
    if (!folder) continue;
    int left = 0;
    removed += RemoveAbandonedTemporaries(folder, notBefore, &left);
    if (left > 0 && kept) kept->emplace_back(rootPath, relative);
  }
  return removed;
}

}  // namespace

TWriteBatch::~TWriteBatch() { Drop(); }

void TWriteBatch::SetFlushForTests(TFlush flush) { gBatchFlush = flush; }

bool TWriteBatch::Begin(const std::string& folder, const std::string& journal) {
  Drop();
  error_.clear();
  refusal_.clear();
  folderRefused_ = false;
  const std::string dir = WithoutFinalSlash(folder);
  std::string refused;
  root_ = OpenChosenFolder(dir, &refused);
  if (!root_) {
    const int saved = errno;
    folderRefused_ = !refused.empty();
    error_ = folderRefused_ ? kChosenFolderRefused + refused : ErrorText("cannot open " + dir, saved);
    errno = saved;
    return false;
  }
  AddFileSystem(root_, dir);
  // An earlier batch of this process (or of one that is gone) may have ended while a helper still wrote:
  // its folders are swept now, and those that still hold a live writer's temporary stay in the journal.
  std::string earlier;
  pid_t owner = 0;
  std::vector<std::pair<std::string, std::string>> left, kept;
  if (!journal.empty() && ReadWholeFile(journal, earlier, 1 << 20) && ParseJournal(earlier, owner, left) &&
      (owner == OwnPid() || !ProcessRuns(owner))) {
    SweepJournalFolders(left, 0, &kept);
    folders_.insert(kept.begin(), kept.end());
  }
  rootPath_ = dir;
  journal_ = journal;
  running_ = true;
  beganAt_ = static_cast<int64_t>(::time(nullptr));
  lastFolder_ = dir;
  folders_.insert({dir, ""});
  WriteJournal();
  return true;
}

bool TWriteBatch::Admits(const std::string& path) { return static_cast<bool>(Admit(path, false)); }

TFileHandle TWriteBatch::Admit(const std::string& path) { return Admit(path, true); }

TFileHandle TWriteBatch::Admit(const std::string& path, bool note) {
  TFileHandle folder;
  if (!running_)
    refusal_ = "not written, as no copy is under way: " + path;
  else
    folder = OpenTargetFolder(root_, rootPath_, path, &refusal_);
  if (!folder) {
    errno = EACCES;
    return folder;
  }
  const std::string folderPath = FolderOf(path);
  if (!note || folderPath == lastFolder_) return folder;
  lastFolder_ = folderPath;
  const std::string relative =
      folderPath == rootPath_ ? std::string() : folderPath.substr(rootPath_ == "/" ? 1 : rootPath_.size() + 1);
  if (!folders_.insert({rootPath_, relative}).second) return folder;
  // A folder on another file system (a disk mounted inside the save folder) gets a flush of its own.
  AddFileSystem(folder, folderPath);
  WriteJournal();
  return folder;
}

TFileHandle TWriteBatch::OpenWritten(const std::string& path) const {
  if (!running_) {
    errno = EACCES;
    return TFileHandle();
  }
  const TFileHandle folder = OpenTargetFolder(root_, rootPath_, path);
  if (!folder) return TFileHandle();
  return KeepIfRegular(OpenAt(folder.Get(), path.substr(path.rfind('/') + 1), O_RDONLY | O_NONBLOCK));
}

bool TWriteBatch::HoldsFile(const std::string& path, int64_t* size) const {
  if (!running_) return false;
  const TFileHandle folder = OpenTargetFolder(root_, rootPath_, path);
  struct stat st {};
  if (!folder || ::fstatat(folder.Get(), path.substr(path.rfind('/') + 1).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(st.st_mode))
    return false;
  if (size) *size = static_cast<int64_t>(st.st_size);
  return true;
}

void TWriteBatch::AddFileSystem(const TFileHandle& folder, const std::string& path) {
  struct stat st {};
  if (::fstat(folder.Get(), &st) != 0) return;
  for (const TFileSystem& fs : fileSystems_)
    if (fs.device == st.st_dev) return;
  TFileHandle handle(::fcntl(folder.Get(), F_DUPFD_CLOEXEC, 0));
  if (handle) fileSystems_.push_back({st.st_dev, path, std::move(handle)});
}

bool TWriteBatch::SweepTemporaries() {
  // A few seconds of slack: a file system's clock may lag this one's a little.
  std::vector<std::pair<std::string, std::string>> kept;
  SweepJournalFolders({folders_.begin(), folders_.end()}, beganAt_ - 5, &kept, rootPath_, &root_);
  return !kept.empty();
}

void TWriteBatch::WriteJournal() {
  if (journal_.empty()) return;
  std::string text(kJournalMagic);
  text += '\0';
  text += std::to_string(OwnPid());
  for (const auto& [root, relative] : folders_) {
    text += '\0';
    text += root;
    text += '\0';
    text += relative;
  }
  // Needed only when this process dies: the rename alone makes it whole, no sync.
  ReplaceFileAtomically(journal_, text, TFileAccess::faPrivate, TFileDurability::fdTransient);
}

bool TWriteBatch::Finish() {
  if (!running_) return error_.empty();
  bool ok = true;
  int saved = 0;
  const TFlush flush = gBatchFlush.load();
  for (TFileSystem& fs : fileSystems_) {
    if ((flush ? flush(fs.handle.Get()) : ::syncfs(fs.handle.Get())) == 0) continue;
    saved = errno;
    // The reason first: a status line that shows only the start still tells what went wrong.
    if (ok) error_ = std::string(std::strerror(saved)) + " as the files were written to the disk of " + fs.folder;
    ok = false;
  }
  End(SweepTemporaries());
  if (!ok) errno = saved;
  return ok;
}

void TWriteBatch::Drop() {
  if (!running_) return;
  End(SweepTemporaries());
}

void TWriteBatch::End(bool keepJournal) {
  if (running_ && !journal_.empty() && !keepJournal) ::unlink(journal_.c_str());
  running_ = false;
  root_.Reset();
  rootPath_.clear();
  journal_.clear();
  lastFolder_.clear();
  folders_.clear();
  fileSystems_.clear();
}

int RecoverAbandonedBatch(const std::string& journal) {
  std::string text;
  if (!ReadWholeFile(journal, text, 1 << 20)) return 0;
  pid_t owner = 0;
  std::vector<std::pair<std::string, std::string>> folders;
  if (ParseJournal(text, owner, folders)) {
    // A batch whose process still runs (this one included) is not abandoned.
    if (owner == OwnPid() || ProcessRuns(owner)) return 0;
  }
  const int removed = SweepJournalFolders(folders, 0, nullptr);
  ::unlink(journal.c_str());
  return removed;
}

namespace {

// The pid in ".lumora-<pid>-XXXXXX", or 0 when the name is not one of ours.
pid_t TemporaryOwner(std::string_view name) {
  if (name.substr(0, kTempPrefix.size()) != kTempPrefix) return 0;
  name.remove_prefix(kTempPrefix.size());
  const size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 10 || name.size() - dash - 1 != 6) return 0;
  int64_t pid = 0;
  for (char c : name.substr(0, dash)) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  return pid > 0 && pid <= INT32_MAX ? static_cast<pid_t>(pid) : 0;
}

}  // namespace

bool IsReplacingTemporaryName(std::string_view fileName) { return TemporaryOwner(fileName) != 0; }

int RemoveAbandonedTemporaries(const std::string& folder, int64_t notBefore, int* kept) {
  // The folder itself is not followed when it is a link: nothing is removed through one.
  const TFileHandle dir = OpenFile(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (!dir) {
    if (kept) *kept = 0;
    return 0;
  }
  return RemoveAbandonedTemporaries(dir, notBefore, kept);
}

int RemoveAbandonedTemporaries(const TFileHandle& folder, int64_t notBefore, int* kept) {
  if (kept) *kept = 0;
  // The listing gets a descriptor of its own: closedir closes it, the caller's stays.
  const int fd = folder ? ::fcntl(folder.Get(), F_DUPFD_CLOEXEC, 0) : -1;
  DIR* d = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (!d) {
    if (fd >= 0) ::close(fd);
    return 0;
  }
  // A copy shares its position with the caller's descriptor: the listing starts at the beginning whatever.
  ::rewinddir(d);
  int removed = 0;
  while (const dirent* e = ::readdir(d)) {
    const pid_t owner = TemporaryOwner(e->d_name);
    if (owner == 0) continue;
    struct stat st {};
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (static_cast<int64_t>(st.st_mtime) < notBefore) continue;
    // A live owner may still be writing.
    if (owner == OwnPid() || ProcessRuns(owner)) {
      if (kept) ++*kept;
      continue;
    }
    if (::unlinkat(fd, e->d_name, 0) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

}  // namespace rtl
