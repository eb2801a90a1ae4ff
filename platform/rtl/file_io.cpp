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

// The names below the folder open as rootFd opened in one call, no link anywhere on the way and nothing
// outside the folder (openat2). Unset (errno ENOSYS) where the kernel or a sandbox has no openat2: the caller
// then walks name by name.
std::optional<TFileHandle> OpenBeneath(int rootFd, const std::vector<std::string>& names, int flags) {
  static std::atomic<bool> unavailable{false};
  if (unavailable.load(std::memory_order_relaxed)) return std::nullopt;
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

bool IsPathInsideFolder(const std::string& folder, const std::string& path) {
  std::string base = folder;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (base.empty() || path.find('\0') != std::string::npos) return false;
  const std::string prefix = base == "/" ? base : base + "/";
  if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return false;
  std::vector<std::string> names;
  const std::string_view rest = std::string_view(path).substr(prefix.size());
  // Strict here: an empty or "." name is no name a writer of ours makes.
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find('/', start);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view name = rest.substr(start, end - start);
    if (name.empty() || name == "." || name == "..") return false;
    names.emplace_back(name);
    start = end + 1;
  }
  return static_cast<bool>(WalkFolders(base, names, names.size() - 1));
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
  target_ = target;
  durability_ = durability;
  const std::string folder = FolderOf(target);
  const std::string stem = folder + "/" + std::string(kTempPrefix) + std::to_string(OwnPid()) + "-";
  // The mode goes through open(2), so the umask applies exactly as for any new file of the user.
  const mode_t mode = access == TFileAccess::faPrivate ? 0600 : 0666;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = stem + RandomSuffix();
    // Read and write, so that a stream given this descriptor can read back what it wrote.
    TFileHandle f = OpenFile(candidate, O_RDWR | O_CREAT | O_EXCL, mode);
    if (f) {
      temporary_ = std::move(candidate);
      file_ = std::move(f);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

bool TReplacingFile::Open(const std::string& target, TWriteBatch& batch, TFileAccess access) {
  Abandon();
  // Named to the batch first: its gate decides, and its journal lists the folder before a temporary can
  // appear there.
  if (!batch.Include(target)) {
    errno = EACCES;
    return false;
  }
  return Open(target, access, TFileDurability::fdBatch);
}

bool TReplacingFile::Commit() { return Finish(cmReplace); }

bool TReplacingFile::CommitIfAbsent() { return Finish(cmIfAbsent); }

bool TReplacingFile::CommitUnderFreeName(std::string* committed) { return Finish(cmFreeName, committed); }

namespace {

// Renames `from` to `to` unless `to` exists (EEXIST then). File systems without an atomic no-replace rename
// get a hard link; those without links (FAT) a test right before the rename.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return true;
  }
  if (errno != EPERM && errno != EOPNOTSUPP) return false;
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  if (errno != ENOENT) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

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
  std::string name = target_;
  if (ok) {
    bool renamed =
        mode == cmReplace ? ::rename(temporary_.c_str(), target_.c_str()) == 0 : RenameNoReplace(temporary_, target_);
    // The unique-name rule's forms, until one is free; a name that cannot be made (too long) ends it.
    for (int n = 1; !renamed && mode == cmFreeName && errno == EEXIST && n <= kMaxNumberedNames; ++n) {
      name = NumberedFileName(target_, n);
      renamed = RenameNoReplace(temporary_, name);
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
  temporary_.clear();
  if (committed) *committed = name;
  if (!sync) return true;
  // The rename itself reaches the disk only with its folder.
  TFileHandle dir = OpenFile(FolderOf(target_), O_RDONLY | O_DIRECTORY);
  if (dir) ::fsync(dir.Get());
  return true;
}

void TReplacingFile::Abandon() {
  const int saved = errno;
  file_.Reset();
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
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

constexpr std::string_view kJournalMagic = "lumora-batch";

// "<magic>\0<pid>\0<folder>\0<folder>..." (no folder name holds a zero byte).
bool ParseJournal(const std::string& text, pid_t& owner, std::vector<std::string>& folders) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    fields.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (fields.size() < 2 || fields[0] != kJournalMagic) return false;
  char* end = nullptr;
  const long pid = std::strtol(fields[1].c_str(), &end, 10);
  if (fields[1].empty() || *end != 0 || pid <= 0 || pid > INT32_MAX) return false;
  owner = static_cast<pid_t>(pid);
  folders.assign(fields.begin() + 2, fields.end());
  return true;
}

std::string ErrorText(const std::string& what, int error) { return what + ": " + std::strerror(error); }

}  // namespace

TWriteBatch::~TWriteBatch() { Drop(); }

void TWriteBatch::SetFlushForTests(TFlush flush) { gBatchFlush = flush; }

bool TWriteBatch::Begin(const std::string& folder, const std::string& journal) {
  Drop();
  error_.clear();
  refusal_.clear();
  std::string dir = folder;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (!AddFileSystem(dir)) {
    const int saved = errno;
    error_ = ErrorText("cannot open " + dir, saved);
    errno = saved;
    return false;
  }
  // An earlier batch of this process (or of one that is gone) may have ended while a helper still wrote:
  // its folders are swept now, and those that still hold a live writer's temporary stay in the journal.
  std::string earlier;
  pid_t owner = 0;
  std::vector<std::string> left;
  if (!journal.empty() && ReadWholeFile(journal, earlier, 1 << 20) && ParseJournal(earlier, owner, left) &&
      (owner == OwnPid() || !ProcessRuns(owner))) {
    for (const std::string& f : left) {
      int kept = 0;
      RemoveAbandonedTemporaries(f, 0, &kept);
      if (kept > 0) folders_.insert(f);
    }
  }
  root_ = dir;
  journal_ = journal;
  running_ = true;
  beganAt_ = static_cast<int64_t>(::time(nullptr));
  lastFolder_ = dir;
  folders_.insert(dir);
  WriteJournal();
  return true;
}

bool TWriteBatch::Admits(const std::string& path) {
  if (!running_) {
    refusal_ = "not written, as no copy is under way: " + path;
  } else if (!IsPathInsideFolder(root_, path)) {
    refusal_ = "not written, as it lies outside the chosen folder or is reached through a link: " + path;
  } else {
    return true;
  }
  errno = EACCES;
  return false;
}

bool TWriteBatch::AddFileSystem(const std::string& folder) {
  TFileHandle handle = OpenFile(folder, O_RDONLY | O_DIRECTORY);
  struct stat st {};
  if (!handle || ::fstat(handle.Get(), &st) != 0) return false;
  for (const TFileSystem& fs : fileSystems_)
    if (fs.device == st.st_dev) return true;
  fileSystems_.push_back({st.st_dev, folder, std::move(handle)});
  return true;
}

bool TWriteBatch::Include(const std::string& path) {
  if (!Admits(path)) return false;
  const std::string folder = FolderOf(path);
  if (folder == lastFolder_) return true;
  lastFolder_ = folder;
  if (!folders_.insert(folder).second) return true;
  // A folder on another file system (a disk mounted inside the save folder) gets a flush of its own.
  AddFileSystem(folder);
  WriteJournal();
  return true;
}

bool TWriteBatch::SweepTemporaries() {
  bool live = false;
  // A few seconds of slack: a file system's clock may lag this one's a little.
  for (const std::string& folder : folders_) {
    int kept = 0;
    RemoveAbandonedTemporaries(folder, beganAt_ - 5, &kept);
    live = live || kept > 0;
  }
  return live;
}

void TWriteBatch::WriteJournal() {
  if (journal_.empty()) return;
  std::string text(kJournalMagic);
  text += '\0';
  text += std::to_string(OwnPid());
  for (const std::string& folder : folders_) {
    text += '\0';
    text += folder;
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
  root_.clear();
  journal_.clear();
  lastFolder_.clear();
  folders_.clear();
  fileSystems_.clear();
}

int RecoverAbandonedBatch(const std::string& journal) {
  std::string text;
  if (!ReadWholeFile(journal, text, 1 << 20)) return 0;
  pid_t owner = 0;
  std::vector<std::string> folders;
  if (ParseJournal(text, owner, folders)) {
    // A batch whose process still runs (this one included) is not abandoned.
    if (owner == OwnPid() || ProcessRuns(owner)) return 0;
  }
  int removed = 0;
  for (const std::string& folder : folders) removed += RemoveAbandonedTemporaries(folder);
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
  if (kept) *kept = 0;
  // The folder itself is not followed when it is a link: nothing is removed through one.
  TFileHandle dir = OpenFile(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  DIR* d = dir ? ::fdopendir(dir.Get()) : nullptr;
  if (!d) return 0;
  const int fd = dir.Release();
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
