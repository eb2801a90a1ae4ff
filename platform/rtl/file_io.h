#pragma once
// The one POSIX file layer: an owning descriptor, reads and writes that survive signals, whole-file reads,
// and the one way to replace a file so that a reader never sees half of it.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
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
// The same below a root already open (a folder read file by file keeps its root open: one call a file).
TFileHandle OpenFileUnderRoot(const TFileHandle& root, std::string_view relative);
// The folder root/relative (the root itself for an empty relative), for listing and fstatat.
TFileHandle OpenFolderUnderRoot(const std::string& root, std::string_view relative);
// The same for a whole path that lies below the root (root + "/" + relative); anything else is refused
// (EACCES).
TFileHandle OpenPathUnderRoot(const std::string& root, const std::string& path);
// The regular file at path for reading, its last name not followed: for a file of a folder that is not a
// source's (a file the program wrote itself).
TFileHandle OpenFileNotLink(const std::string& path);

// ---- Folders below a folder held open ----
// What a writer is given as a path may lead elsewhere by the time it writes: a folder on the way can be
// swapped for a link between a check and the write. So a writer that must stay inside a folder looks up that
// folder's path once, when it opens it, and from then on makes and enters every folder below it by
// descriptor, one name at a time, never through a link and never out of it; its files are made, renamed
// and removed relative to the descriptor of their folder (TReplacingFile::OpenIn), never by a path that is
// looked up again.

// What OpenSubFolder found under a name.
enum class TSubFolder {
  sfOpened,     // a real folder of this user, there already
  sfMade,       // made now
  sfMissing,    // nothing (and nothing to be made)
  sfNotFolder,  // a link, a file or anything else that is no real folder
  sfForeign,    // a real folder of another user, who could move what is written into it anywhere
  sfFailed      // errno says why
};

// The folder `name` in the folder open as parent: one plain name (not empty, ".", ".." nor holding "/"),
// entered with no link followed and nothing outside parent (openat2 with RESOLVE_BENEATH |
// RESOLVE_NO_SYMLINKS where the kernel has it, else openat with O_NOFOLLOW), and taken only when it is a
// real folder owned by the user this process runs as. make: a missing folder is made first (mkdirat, 0777
// through the umask). Invalid (errno set) unless `found` is sfOpened or sfMade.
TFileHandle OpenSubFolder(const TFileHandle& parent, std::string_view name, bool make, TSubFolder* found = nullptr);

// The folder of `path`, a file strictly inside the folder open as root whose path is rootPath (which may end
// with "/"): path must be rootPath, "/" and one or more names, none of them empty, "." or "..", and every
// folder between is entered by OpenSubFolder (never made). Invalid (errno EACCES; refusal, when given, says
// why in words) otherwise.
TFileHandle OpenTargetFolder(const TFileHandle& root, const std::string& rootPath, const std::string& path,
                             std::string* refusal = nullptr);
// The same from the folder at rootPath, opened here: the root itself may be reached through links, it is the
// user's choice.
TFileHandle OpenTargetFolder(const std::string& rootPath, const std::string& path, std::string* refusal = nullptr);
// True when OpenTargetFolder(folder, path) would admit path: for a check without a write (the write then
// opens its folder itself).
bool IsPathInsideFolder(const std::string& folder, const std::string& path);

// ---- Which folder a path leads to ----
// A writer told a folder by its path may find another folder there by the time it writes: the folder swapped
// for a link, or moved and another put in its place. So a process that holds the folder open tells another
// the folder's identity with its path, and the other takes the folder at that path only when it is that very
// one. While the folder is held open no other folder can have its identity.

// A folder's identity: its file system and its inode number.
struct TFolderIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  // No folder has inode 0: the identity of none.
  bool Valid() const { return inode != 0; }
  bool operator==(const TFolderIdentity&) const = default;
};
// The identity of the folder open as folder; the invalid one when it is no folder or cannot be looked at.
TFolderIdentity FolderIdentityOf(const TFileHandle& folder);
// Its form in a request's text: the device, ":" and the inode, in decimal; "" for the invalid one.
std::string FolderIdentityText(const TFolderIdentity& identity);
// The reverse, each number read by rtl::ParseDecimal; false for any other text, and for the invalid one.
bool ParseFolderIdentity(std::string_view text, TFolderIdentity* identity);
// Why OpenIdentifiedFolder took no folder, for a helper to tell the process that named it.
struct TFolderRefusal {
  enum TKind {
    frNone,           // taken
    frNoIdentity,     // named with the invalid identity
    frNotOpened,      // nothing could be opened at the path: error is its errno (ENOENT: no folder there now)
    frAnotherFolder,  // the path leads to another folder now
  };
  TKind kind = frNone;
  int error = 0;
};
// The folder at path (which may pass through links: the folder is the user's choice), taken only when it is
// the folder identified. Invalid (errno EACCES; refusal, when given, says why in words, and why in kind) when
// the path leads to another folder now or to none, or the identity is the invalid one.
TFileHandle OpenIdentifiedFolder(const std::string& path, const TFolderIdentity& identity,
                                 std::string* refusal = nullptr, TFolderRefusal* why = nullptr);

// ---- The folder the user chose ----
// A folder chosen by its path is the user's choice only while nobody else could have put what the path leads
// to in place. Another user who can write into a folder on the way (a shared disk's, 0777) can swap a name
// there for a link, or for a folder of theirs, while the folder dialog is open or between two copies (the
// folder last chosen is offered again), and would then get every file. So the path is walked name by name,
// each link read and followed by hand, and every entry met is judged by who could have put it there.

// One entry met on the way to the chosen folder, and the folder that holds it.
struct TChosenEntry {
  bool link = false;      // a symbolic link; else a real folder
  uid_t owner = 0;        // the entry's owner (a link's own owner, not its target's)
  uid_t folderOwner = 0;  // the owner of the folder holding it
  mode_t folderMode = 0;  // that folder's mode
};
// Who could have put an entry there, as far as the chosen folder is concerned.
enum class TChosenEntryVerdict {
  cvAccepted,                        // only the user, root or (for a folder of theirs) its owner
  cvLinkOfAnotherUser,               // a link another user made
  cvLinkInAnotherUsersFolder,        // a link in a folder of another user, who can replace it
  cvLinkInOpenFolder,                // a link in a folder others can write into without the sticky bit
  cvForeignFolderInOpenFolder,       // another user's folder in a folder others can write into (sticky or not)
  cvForeignFolderInThirdUsersFolder  // another user's folder in a folder of yet another user
};
// The one rule. A real folder of the user or of root is accepted wherever it stands: nobody else can make
// one. A link is the user's choice only when the user or root made it and nobody else can replace it: its
// folder is the user's or root's, and others cannot write into it, or only with the sticky bit. A folder of
// another user is one the user shares on purpose only when nobody but the user, root and that user as the
// owner of its folder could have made it: its folder belongs to one of them and others cannot write into it
// (group write counts as others': the sticky bit does not stop a writer from making a folder of their own).
TChosenEntryVerdict JudgeChosenEntry(const TChosenEntry& entry, uid_t user);
// The refused verdict in words, ending with the entry's path; "" for cvAccepted.
std::string ChosenEntryRefusal(TChosenEntryVerdict verdict, const std::string& entryPath);
// The folder at path (relative paths from the working folder), opened for reading: reached from "/" one name
// at a time, a link's target read and walked in its place (at most 40 links), ".." going back to the folder
// the walk came from, as the kernel resolves it; every link and every folder met is judged by
// JudgeChosenEntry for the user this process runs as. Invalid with errno EACCES and *refusal saying why when
// an entry is refused; invalid with errno set and *refusal empty when the path leads to no folder that can be
// opened.
TFileHandle OpenChosenFolder(const std::string& path, std::string* refusal = nullptr);
// What TWriteBatch::Error() says first when Begin refused its folder (the refusal follows).
inline constexpr const char kChosenFolderRefused[] = "the folder may be another user's: ";

// ---- A long path by a short name ----
// Some interfaces take a path of limited length (a Unix socket's address: 107 bytes; SQLite's names: 512). A
// longer path is reached through its folder held open, by the name /proc/self/fd/<n>/<last name>: the kernel
// resolves it through that very folder, so it means what the whole path meant when the folder was opened.
inline constexpr const char kNameThroughFolderPrefix[] = "/proc/self/fd/";
// Opens path's folder (O_PATH, as the kernel would resolve the path) into *folder and gives path's short name
// through it in *name; false (errno set) when the folder cannot be opened.
bool NameThroughFolder(const std::string& path, TFileHandle* folder, std::string* name);

// Tests only: the walk goes name by name with openat, as on a kernel or in a sandbox without openat2
// (false), or uses openat2 again where it can (true).
void UseOpenat2ForTests(bool use);
// Tests only: renames that must not replace are refused with EINVAL, as by a file system without
// RENAME_NOREPLACE, so that the fallback runs.
void RefuseNoReplaceRenameForTests(bool refuse);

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

// Whether a replaced file must survive a power cut on its own (synced to the disk with its folder: a settings
// or state file), is a transient file that nobody needs after a restart (runtime descriptions, scratch copies
// in the data folder), for which the rename alone gives the all-or-nothing view other processes rely on, or is
// one file of a copy job, which its TWriteBatch makes durable with all the others once, before the job reports
// done. A file of a batch is never synced on its own and never replaces an existing file.
enum class TFileDurability { fdSynced, fdTransient, fdBatch };

class TWriteBatch;

// Writes a new version of `target` beside it under a short temporary name (".lumora-<pid>-XXXXXX", whatever
// the length of the target's name), then Commit() syncs it, renames it over the target and syncs the folder.
// Until Commit() succeeds the target is untouched; a writer that is destroyed uncommitted (or whose Commit
// fails) removes its temporary file. The target's folder is opened once, when the writer opens: the
// temporary file is made (O_EXCL, no link followed), renamed and removed relative to that folder's
// descriptor, so that nothing done to the folder's path meanwhile can move the file elsewhere.
class TReplacingFile {
 public:
  TReplacingFile() = default;
  TReplacingFile(const TReplacingFile&) = delete;
  TReplacingFile& operator=(const TReplacingFile&) = delete;
  ~TReplacingFile();

  // The target's folder opened by its path: for files of folders the program owns (settings, the data
  // folder). False (errno set) when the temporary file cannot be made there.
  bool Open(const std::string& target, TFileAccess access = TFileAccess::faShared,
            TFileDurability durability = TFileDurability::fdSynced);
  // A new file of a copy job: the batch's gate opens the target's folder below the batch's folder (false,
  // errno EACCES, when it refuses) and the file joins the batch (its folder and file system) before anything
  // is written; the commit renames it into place without replacing and without syncing.
  bool Open(const std::string& target, TWriteBatch& batch, TFileAccess access = TFileAccess::faShared);
  // The target in `folder`, its folder opened already (OpenTargetFolder). The target's path only names the
  // file in what the writer reports (TemporaryPath, CommitUnderFreeName); its last name is the file's name.
  bool OpenIn(TFileHandle folder, const std::string& target, TFileAccess access, TFileDurability durability);
  int Fd() const { return file_.Get(); }
  bool IsOpen() const { return file_.Valid(); }
  // The temporary file's path, for messages and for streams that want a name beside the descriptor.
  const std::string& TemporaryPath() const { return temporary_; }
  bool Write(const void* data, size_t size) { return WriteFull(file_.Get(), data, size); }
  bool Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }
  // fsync, close, rename over the target, fsync of the folder (no syncing for a transient file or a file of a
  // batch, which never replaces: as CommitIfAbsent). False (errno set) on any failure, after which the
  // temporary file is gone and the target as it was.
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
  std::string name_;           // the target's last name, in folder_
  std::string temporaryName_;  // the temporary file's name in folder_
  std::string temporary_;      // its path, for messages
  TFileHandle folder_;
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

// The files one job writes into the folder the user chose (a copy of many files), made durable together
// instead of one by one. Each file is written under a temporary name and renamed into place without
// replacing anything (TReplacingFile opened with the batch, or a helper program's file opened fdBatch and
// named to the batch with Include); Finish() then flushes each file system written to once (syncfs), and
// only after that may the job report done. One flush of the file system was an order of magnitude faster
// than an fsync of every file and folder: for 1,000 files of 200 MB in 10 folders, 0.39 s against 3.9 s on
// this machine's disk, 8.1 s against 35 s on a stand-in for a USB hard disk (scripts/slow-disk); a sync
// of each file as it is written took 11 s and 96 s.
//
// The batch is also the gate of the job's writes. Begin opens the batch's folder once, and only as the user's
// choice (OpenChosenFolder: refused when another user could have put it in place); every file of the job,
// whatever composed its path, is admitted only when it lies inside that folder, its folder entered from the
// batch's descriptor name by name with no link followed, each a real folder of this user
// (OpenTargetFolder); any other target is refused before anything is written, and Refusal() says why. A
// copy opens its files only through the batch (which hands the writer the folder descriptor it opened),
// makes its sub-folders below Folder() (OpenSubFolder), and names a helper's file to it before the helper is
// asked to write it (the helper then opens the file's folder the same way from the folder it was told).
//
// Temporary files are removed only in the folders the batch wrote into: when it ends (Finish or Drop), those
// that a process that is gone left there since the batch began (a helper ended in the middle of a file); a
// temporary whose writer still runs keeps the journal, so that the next Begin or the next start (which
// reads the journal, RecoverAbandonedBatch) removes it. A process that dies before its batch ends leaves whole
// files and temporaries, and the journal (a file of the data folder listing the folders the batch writes
// into, each by the batch's folder and its path below it, which are entered again as the gate enters them)
// for the next start.
class TWriteBatch {
 public:
  TWriteBatch() = default;
  TWriteBatch(const TWriteBatch&) = delete;
  TWriteBatch& operator=(const TWriteBatch&) = delete;
  // A batch left running is dropped unflushed, its journal with it.
  ~TWriteBatch();

  // Starts a batch of files under folder, which is opened now and kept open until the batch ends. Its file
  // system's descriptor is that one, taken before anything is written, so that the flush reports every
  // write-back error of that file system from here on. journal: where the folders written into are listed
  // while the batch runs ("" for no journal); folders an earlier batch of this journal left temporaries in
  // are swept now and carried on while they still hold some. The folder is opened as the user's choice
  // (OpenChosenFolder): false (errno set, Error() says why) when it cannot be opened, or when another user
  // could have put it in place (FolderRefused()); a batch already running is dropped first.
  bool Begin(const std::string& folder, const std::string& journal = "");
  bool Running() const { return running_; }
  // Whether the last Begin refused its folder as one another user could have put in place.
  bool FolderRefused() const { return folderRefused_; }
  // The batch's folder as Begin opened it (invalid while no batch runs), and its path without a final "/".
  const TFileHandle& Folder() const { return root_; }
  const std::string& FolderPath() const { return rootPath_; }
  // The batch folder's identity (invalid while no batch runs): what a helper is told with its path, so that it
  // writes only into this very folder.
  TFolderIdentity FolderIdentity() const { return FolderIdentityOf(root_); }
  // A file of the batch's folder as it stands now, looked at below the folder the batch holds (its folder
  // entered as the gate enters it, its own name not followed), never by its path: what a helper wrote, or the
  // copy wrote before. OpenWritten opens it for reading; invalid (errno set) when path lies outside the batch's
  // folder, or is missing, a link or no regular file, and while no batch runs.
  TFileHandle OpenWritten(const std::string& path) const;
  // Whether it is a regular file there; size: its size.
  bool HoldsFile(const std::string& path, int64_t* size = nullptr) const;
  // The gate: true when path may be a file of this batch (inside its folder, no link on the way). False, with
  // Refusal() saying why and errno EACCES, for any other path, and while no batch runs.
  bool Admits(const std::string& path);
  // The gate for a file about to be written: path's folder, opened below the batch's folder as Admits walks
  // it, and named to the batch (its folder goes into the journal, its file system, when it is another one,
  // joins the flush). Invalid (nothing noted, errno EACCES, Refusal() says why) when the gate refuses.
  TFileHandle Admit(const std::string& path);
  // Admit for a file another process writes (a helper's, named before it is asked to write it): false when
  // the gate refuses it, and the file must then not be written.
  bool Include(const std::string& path) { return static_cast<bool>(Admit(path)); }
  // Why the gate refused the last path it refused.
  const std::string& Refusal() const { return refusal_; }
  // Flushes every file system of the batch, ends it and removes its journal. False (errno set, Error() says
  // which folder and why, e.g. EIO) when a flush fails: then what the batch wrote may not be on the disk,
  // and the job must not report success.
  bool Finish();
  // Ends the batch without flushing (nothing of it needs to last) and removes its journal.
  void Drop();
  const std::string& Error() const { return error_; }

  // Tests only: the flush used instead of syncfs (nullptr: syncfs again), to make a flush fail.
  using TFlush = int (*)(int fd);
  static void SetFlushForTests(TFlush flush);

 private:
  TFileHandle Admit(const std::string& path, bool note);
  void WriteJournal();
  // Removes the temporaries that gone processes left in the batch's folders since it began; true when one
  // whose writer still runs is left, so the journal must stay.
  bool SweepTemporaries();
  // Takes a descriptor of the file system of the folder open as folder (a copy of it) unless the batch has
  // one of that file system already.
  void AddFileSystem(const TFileHandle& folder, const std::string& path);
  // Ends the batch; its journal stays when keepJournal.
  void End(bool keepJournal);
  struct TFileSystem {
    dev_t device;
    std::string folder;
    TFileHandle handle;
  };
  // A folder written into: the folder of the batch that wrote into it and its path below that ("" for that
  // folder itself). Folders carried from an earlier batch keep that batch's folder.
  using TWrittenFolder = std::pair<std::string, std::string>;
  struct TWrittenFolderHash {
    size_t operator()(const TWrittenFolder& f) const {
      return std::hash<std::string>()(f.first) ^ (std::hash<std::string>()(f.second) * 31);
    }
  };
  bool running_ = false;
  bool folderRefused_ = false;
  TFileHandle root_;
  std::string rootPath_;  // the folder of the batch, without a final "/"
  std::string journal_;
  std::string lastFolder_;  // the folder of the last file included: most files follow one another there
  std::unordered_set<TWrittenFolder, TWrittenFolderHash> folders_;
  std::vector<TFileSystem> fileSystems_;
  int64_t beganAt_ = 0;  // seconds since the epoch
  std::string error_;
  std::string refusal_;
};

// After a start: when the batch of this journal was left unfinished by a process that is gone, removes the
// temporary files that batch left in its folders, then the journal. Returns how many files it removed.
int RecoverAbandonedBatch(const std::string& journal);

// True for a name that TReplacingFile gives its temporary files.
bool IsReplacingTemporaryName(std::string_view fileName);
// Removes from `folder` (not below it) the temporary files of TReplacingFile whose process is gone, left by a
// crash. Returns how many it removed. notBefore: only those last changed at or after this time (seconds since
// the epoch); kept: set to how many temporaries of running processes it left.
int RemoveAbandonedTemporaries(const std::string& folder, int64_t notBefore = 0, int* kept = nullptr);
// The same in the folder open as folder.
int RemoveAbandonedTemporaries(const TFileHandle& folder, int64_t notBefore = 0, int* kept = nullptr);

}  // namespace rtl
