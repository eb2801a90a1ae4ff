#pragma once
// The one POSIX file layer: an owning descriptor, reads and writes that survive signals, whole-file reads,
// and the one way to replace a file so that a reader never sees half of it.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rtl {

// Owns one file descriptor; closed when the handle goes (close errors are lost there: call Close() where
// they matter, e.g. after writing).
class TFileHandle {
 public:
  TFileHandle() = default;
  explicit TFileHandle(int fd) : fd_(fd) {}
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;
  TFileHandle(TFileHandle&& other) noexcept : fd_(other.Release()) {}
  TFileHandle& operator=(TFileHandle&& other) noexcept;
  ~TFileHandle();

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  explicit operator bool() const { return Valid(); }
  // Gives the descriptor away without closing it.
  int Release();
  // Closes the current descriptor (if any) and takes `fd`.
  void Reset(int fd = -1);
  // Closes now; false (errno set) when close reports an error, e.g. a delayed write failure.
  bool Close();

 private:
  int fd_ = -1;
};

// open(2) with O_CLOEXEC, retried on EINTR. Invalid handle (errno set) on failure.
TFileHandle OpenFile(const std::string& path, int flags, mode_t mode = 0666);
// Opens an existing regular file for reading; a folder or other non-regular file is refused (EISDIR/EINVAL),
// a pipe without waiting for a writer.
TFileHandle OpenRegularFileForRead(const std::string& path);

// Sources (a device's copy, a backup, an iPod, a photo cache) are outside input: a link inside one may lead
// anywhere. These open what lies below a source's root without following any link below it: every folder
// of `relative` is entered with O_NOFOLLOW, and so is the last name. The root itself is the user's choice
// and may be reached through links. `relative` is split at "/"; empty and "." names are passed over, a
// ".." name is refused (EACCES), and so is a link anywhere (ELOOP or ENOTDIR).
// The regular file root/relative, for reading (other kinds refused as OpenRegularFileForRead does).
TFileHandle OpenFileUnderRoot(const std::string& root, std::string_view relative);
// The folder root/relative (the root itself for an empty relative), for listing and fstatat.
TFileHandle OpenFolderUnderRoot(const std::string& root, std::string_view relative);
// The same for a whole path that lies below the root (root + "/" + relative); anything else is refused
// (EACCES).
TFileHandle OpenPathUnderRoot(const std::string& root, const std::string& path);
// The regular file at path for reading, its last name not followed: for a file of a folder that is not a
// source's (a file the program wrote itself).
TFileHandle OpenFileNotLink(const std::string& path);

// True when `path` names an entry strictly inside `folder` (which may end with "/"): `path` is the folder,
// "/" and one or more names, none of them empty, "." or "..", and every folder between is a real folder,
// not a link. The last name need not exist. For writers that must never leave the folder they were given.
bool IsPathInsideFolder(const std::string& folder, const std::string& path);

// The unique-name rule's n-th form of a path: "dir/stem(n).ext" for "dir/stem.ext" (the extension from
// the last "." of the last name; none without one).
std::string NumberedFileName(const std::string& path, int n);

// Reads until `size` bytes or the end of the file. Returns the count read (less than `size` only at the end
// of the file), or -1 with errno set.
ssize_t ReadFull(int fd, void* buffer, size_t size);
// Same at an offset, without moving the file position.
ssize_t PreadFull(int fd, void* buffer, size_t size, int64_t offset);
// Writes all `size` bytes; false with errno set when any write fails.
bool WriteFull(int fd, const void* data, size_t size);

// Whole regular file into `out`. False (errno set; `out` emptied) when it cannot be opened or read, or it
// is larger than `maxSize`.
bool ReadWholeFile(const std::string& path, std::string& out, size_t maxSize = SIZE_MAX);
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, size_t maxSize = SIZE_MAX);

// Who may read a replaced file: everyone the umask allows (0666 masked, as open(2) does), or only the owner
// (for files that hold private data).
enum class TFileAccess { faShared, faPrivate };

// Whether a replaced file must survive a power cut (synced to the disk with its folder), or is a transient
// file that nobody needs after a restart (runtime descriptions rewritten many times a second), for which the
// rename alone gives the all-or-nothing view other processes rely on.
enum class TFileDurability { fdSynced, fdTransient };

// Writes a new version of `target` beside it under a short temporary name (".lumora-<pid>-XXXXXX", whatever
// the length of the target's name), then Commit() syncs it, renames it over the target and syncs the folder.
// Until Commit() succeeds the target is untouched; a writer that is destroyed uncommitted (or whose Commit
// fails) removes its temporary file.
class TReplacingFile {
 public:
  TReplacingFile() = default;
  TReplacingFile(const TReplacingFile&) = delete;
  TReplacingFile& operator=(const TReplacingFile&) = delete;
  ~TReplacingFile();

  // False (errno set) when the temporary file cannot be made in the target's folder.
  bool Open(const std::string& target, TFileAccess access = TFileAccess::faShared,
            TFileDurability durability = TFileDurability::fdSynced);
  int Fd() const { return file_.Get(); }
  bool IsOpen() const { return file_.Valid(); }
  const std::string& TemporaryPath() const { return temporary_; }
  bool Write(const void* data, size_t size) { return WriteFull(file_.Get(), data, size); }
  bool Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }
  // fsync, close, rename over the target, fsync of the folder (no syncing for a transient file). False (errno set) on any failure, after which
  // the temporary file is gone and the target as it was.
  bool Commit();
  // As Commit(), but only when no target exists: false with EEXIST (and the temporary file gone) when one
  // does. For copies that must never overwrite.
  bool CommitIfAbsent();
  // As CommitIfAbsent, but a name that is taken is no failure: the file goes under the first free name of
  // the unique-name rule (NumberedFileName 1, 2, ...) instead; `committed` tells which name it got.
  bool CommitUnderFreeName(std::string* committed);
  // Drops the temporary file; the target stays as it was.
  void Abandon();

 private:
  enum TCommitMode { cmReplace, cmIfAbsent, cmFreeName };
  bool Finish(TCommitMode mode, std::string* committed = nullptr);
  std::string target_;
  std::string temporary_;
  TFileHandle file_;
  TFileDurability durability_ = TFileDurability::fdSynced;
};

// One-call forms: `write` gets the temporary file's descriptor and answers whether it wrote everything.
bool ReplaceFileAtomically(const std::string& target, const std::function<bool(int fd)>& write,
                           TFileAccess access = TFileAccess::faShared,
                           TFileDurability durability = TFileDurability::fdSynced);
bool ReplaceFileAtomically(const std::string& target, std::string_view bytes,
                           TFileAccess access = TFileAccess::faShared,
                           TFileDurability durability = TFileDurability::fdSynced);

// True for a name that TReplacingFile gives its temporary files.
bool IsReplacingTemporaryName(std::string_view fileName);
// Removes from `folder` (not below it) the temporary files of TReplacingFile whose process is gone, left by a
// crash. Returns how many it removed.
int RemoveAbandonedTemporaries(const std::string& folder);

}  // namespace rtl
