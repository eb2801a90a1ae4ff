/*
 * Reads a backup's Manifest.db with SQLite into TBackupDB. ReadRows walks the Files table and
 * keeps the rows a photo read or a message read wants. It turns each row into a TBackupAtomRecord
 * through SetFlags, SetDomain and SetRelativePath, decodes the row's keyed-archiver blob for key
 * and size, and files the record with ReadManifestDBFiles_ArrangeAtom. Only after every row is
 * read does ReadManifestDBFiles_ArrangeAtoms link files and directories to their parents.
 * TReadGuard's flag refuses a second read started while the first one pumps messages, and one
 * parser from the common controller serves every blob.
 */
#include "backups/backup_db.h"

#include <memory>

#include "backups/backup_info.h"
#include "backups/bplist.h"
#include "foundation/common_controller.h"
#include "foundation/common_functions.h"
#include "foundation/debug_log.h"
#include "foundation/new_encd_decd.h"
#include "foundation/process_messages.h"
#include "platform/rtl/sys_utils.h"
#include "platform/sqlite/sqlite_db.h"

namespace lumora {

namespace {

// Shared by every TBackupDB, so a read running on one object also refuses a read on another.
bool gReading = false;

// Refuses a second manifest read while the message pump runs inside the first one.
class TReadGuard {
 public:
  // Only the guard that found no read running owns the flag; a refused guard sets it to true,
  // which it already was.
  TReadGuard() : FOwner(!gReading) { gReading = true; }
  ~TReadGuard() {
    // A refused guard leaves the flag alone, so the outer read keeps its claim until its own guard
    // ends.
    if (FOwner) gReading = false;
  }
  bool Acquired() const { return FOwner; }

 private:
  bool FOwner;
};

// One parser, created on first use under the name "OBJECT_BPList" and loaded afresh with each
// row's blob, instead of a parser per row.
TBPList& SharedBPList() { return TCommonController::GetInstance()->GetOrCreateObject<TBPList>("OBJECT_BPList"); }

// rfind from position 0 can only match at the start: "Library/SMS/x" starts with "Library/SMS",
// while "x/Library/SMS" does not.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The message reader's domain filter; flag receives the owner's flag a kept row raises, or nullptr.
bool KeepMessageRow(const std::string& domain, const std::string& path, const std::string& fileID, TBackupInfo* info,
                    bool*& flag) {
  // Cleared first, so a kept row that matches no watched file raises nothing.
  flag = nullptr;
  // A flag is raised only when the row's fileID equals the listed one, so other rows of the same
  // folder are kept without raising it; with no owner nothing is raised.
  auto raise = [&](const char* id, bool TBackupInfo::*member) {
    if (info && fileID == id) flag = &(info->*member);
  };
  if (domain == "HomeDomain") {
    // The domain's root (empty path) and "Library" are kept so the kept folders below them have
    // parents to link to.
    if (path.empty() || path == "Library") return true;
    if (StartsWith(path, "Library/SMS")) {
      raise("3d0d7e5fb2ce288813306e4d4636395e047a3d28", &TBackupInfo::ExistSMSiOS);
      return true;
    }
    if (StartsWith(path, "Library/CallHistoryDB")) {
      raise("5a4935c78a5255723f707230a451d79c540d2741", &TBackupInfo::ExistCallHistoryiOS);
      return true;
    }
    if (StartsWith(path, "Library/Voicemail")) {
      raise("992df473bbb9e132f4b3b6e4d33f72171e97bc7a", &TBackupInfo::ExistVoicemailiOS);
      return true;
    }
    return StartsWith(path, "Library/AddressBook") || StartsWith(path, "Library/Preferences");
  }
  // This domain keeps only its root, "Library" and the message folder below it, and raises no
  // flag.
  if (domain == "MediaDomain") return path.empty() || path == "Library" || StartsWith(path, "Library/SMS");
  // These app domains are kept whole and raise no flag.
  if (domain == "AppDomain-net.whatsapp.WhatsApp" || domain == "AppDomain-net.whatsapp.WhatsAppSMB" ||
      domain == "AppDomainGroup-group.com.facebook.Messenger" || domain == "AppDomainGroup-group.com.tencent.xin")
    return true;
  if (domain == "AppDomainGroup-group.net.whatsapp.WhatsApp.shared") {
    raise("be7e71b773c6d7d4114a8acf0529f623f3884bfb", &TBackupInfo::ExistWhatsAppiOS);
    return true;
  }
  if (domain == "AppDomainGroup-group.net.whatsapp.WhatsAppSMB.shared") {
    raise("681840b90e793135c38aafed9c9694011cfe95e0", &TBackupInfo::ExistWABusinessiOS);
    return true;
  }
  if (domain == "AppDomain-com.facebook.Messenger") {
    raise("ad671df3d2401ea7ee748b19c44ecb567fdc074e", &TBackupInfo::ExistMessengeriOS);
    return true;
  }
  if (domain == "AppDomain-com.tencent.xin") {
    raise("be88b6ba026251a94c31aa93c0a053028790d112", &TBackupInfo::ExistWeChat);
    return true;
  }
  // Every other domain is dropped by the message read.
  return false;
}

// A file size as the archiver stores it: an integer of 1 to 8 bytes, big-endian; -1 for anything else
// (another kind, a negative number).
int64_t RecordedSize(const TBPListRecord& record) {
  // A record of another kind, of no bytes or of more than 8 bytes gives -1.
  if (record.BPListRecordType != bplist_format::kInteger || record.FDataBytes.empty() || record.FDataBytes.size() > 8)
    return -1;
  uint64_t value = 0;
  // Big-endian: the bytes 01 00 give 1 << 8 | 0 = 256.
  for (uint8_t b : record.FDataBytes) value = value << 8 | b;
  // Eight bytes with the top bit set exceed INT64_MAX and give -1 instead of a negative size.
  return value > static_cast<uint64_t>(INT64_MAX) ? -1 : static_cast<int64_t>(value);
}

}  // namespace

// Assigning a default-built record resets every field, the child keys included: type atUnknown,
// FileSize -1, empty strings.
void TBackupAtomRecord::Init() { *this = TBackupAtomRecord(); }

void SetFlags(TBackupAtomRecord& Record, int32_t Value) {
  Record.Fflags = Value;
  // Values 1, 2 and 4 set file, directory and symbolic link. A value of 16 passes silently and any
  // other is logged; both leave the type as it was, atUnknown for a fresh record, so ReadRows does
  // not file the row.
  switch (Value) {
    case 1: Record.FatomType = atFile; break;
    case 2: Record.FatomType = atDir; break;
    case 4: Record.FatomType = atSymlink; break;
    case 16: break;
    default: DebugLog("Error BackupDBAtomType: " + std::to_string(Value), dlInfo);
  }
}

void SetDomain(TBackupAtomRecord& Record, const std::string& Value) { Record.Fdomain = Value; }

void SetRelativePath(TBackupAtomRecord& Record, const std::string& Value) {
  Record.FrelativePath = Value;
  // Must follow SetFlags, as the directory name depends on the type. A file "Media/DCIM/a.jpg"
  // gets its folder "Media/DCIM" without the trailing slash, a directory keeps its own path, and a
  // domain root's empty path gives an empty name.
  switch (Record.FatomType) {
    case atFile:
    case atSymlink: Record.FDirnameLong = RemoveTrailingSlash(ExtractUnixFileDir(Value)); break;
    case atDir: Record.FDirnameLong = RemoveTrailingSlash(Value); break;
    default: Record.FDirnameLong.clear();
  }
}

bool IsValidFileID(const std::string& FileID) {
  // Exactly 40 characters, each a hexadecimal digit of either case; anything else, the empty
  // string included, is refused.
  return FileID.size() == 40 && FileID.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

std::string GetBackupFileName(const TBackupAtomRecord& Record) {
  if (!IsValidFileID(Record.FileID)) return {};
  // The first two characters name the sub-folder: an ID beginning "3d" is stored as "3d/" followed
  // by the whole ID.
  return Record.FileID.substr(0, 2) + "/" + Record.FileID;
}

TBackupDB::~TBackupDB() { ClearAtoms(); }

void TBackupDB::ClearAtoms() {
  FAtomsList.clear();
  FAtomFilesList.clear();
  FAtomDirsList.clear();
  FAtomAppsList.clear();
  FAtomDomainsList.clear();
  // The counters are reset with the maps, so a new read counts from zero.
  FFilesCount = FDomainsCount = FDirsCount = FSymlinksCount = 0;
}

// Looks the record up by fileID and copies it out; on a miss the caller's record is left
// untouched.
bool TBackupDB::GetAtom(const std::string& AtomKey, TBackupAtomRecord& BackupAtomRecord) const {
  auto it = FAtomsList.find(AtomKey);
  if (it == FAtomsList.end()) return false;
  BackupAtomRecord = it->second;
  return true;
}

bool TBackupDB::GetAtom(const std::string& AtomPath, TBackupAtomType AtomType,
                        TBackupAtomRecord& BackupAtomRecord) const {
  const std::unordered_map<std::string, std::string>* map = nullptr;
  // Keys are "domain/relativePath" for files and symbolic links, "domain/dirname" for directories
  // ("domain/" for a domain's root), and the bare domain for domain roots. A symbolic link is
  // found with atFile.
  switch (AtomType) {
    case atFile: map = &FAtomFilesList; break;
    case atDir: map = &FAtomDirsList; break;
    case atDomain: map = &FAtomDomainsList; break;
    default: return false;
  }
  auto it = map->find(AtomPath);
  if (it == map->end()) return false;
  // The path map gives a fileID, which is looked up again in FAtomsList.
  return GetAtom(it->second, BackupAtomRecord);
}

bool TBackupDB::ReadManifestDBFiles_ForPhoto(const std::string& FileName, TBackupEncryptStatus EncryptStatus) {
  // The guard is taken before anything is touched, so a refused read leaves the current entries as
  // they are.
  TReadGuard guard;
  if (!guard.Acquired()) {
    DebugLog("TBackupDB read refused: another read is running", dlError);
    return false;
  }
  // A photo read starts empty, while a message read adds to whatever earlier reads filed.
  ClearAtoms();
  return ReadRows(FileName, EncryptStatus, false);
}

bool TBackupDB::ReadManifestDBFiles_ForMessage(const std::string& FileName, TBackupEncryptStatus EncryptStatus) {
  TReadGuard guard;
  if (!guard.Acquired()) {
    DebugLog("TBackupDB read refused: another read is running", dlError);
    return false;
  }
  return ReadRows(FileName, EncryptStatus, true);
}

bool TBackupDB::ReadRows(const std::string& FileName, TBackupEncryptStatus EncryptStatus, bool ForMessage) {
  TBPList& bplist = SharedBPList();
  rtl::TMemoryStream blob;
  bool photoFound = false;
  // Pointers into the owner's flags. They are raised only after the whole read succeeds, so a
  // stopped or refused read raises none.
  std::vector<bool*> raised;
  // Reset for each read so Stopped() and Refusal() describe this read only.
  FStopped = false;
  FRefusal.clear();
  try {
    TSQLiteDatabase db;
    // Opened as a source file that may be copied under CopyFolderTemplate; SQLite's error text
    // becomes the refusal.
    if (!db.Open(FileName, TSQLiteDatabase::omSource, CopyFolderTemplate)) throw std::runtime_error(db.LastError());
    const char* countSql =
        ForMessage ? "SELECT Count(*) FROM Files" : "SELECT Count(*) FROM Files where domain = 'CameraRollDomain'";
    // The count only sets the progress total sent to the owner.
    const int64_t total = db.QueryInt64(countSql, 0);
    if (BackupInfo) BackupInfo->SendTotalAtomCount(static_cast<int32_t>(total));
    auto q = db.Prepare(ForMessage ? "SELECT * FROM Files" : "SELECT * FROM Files where domain = 'CameraRollDomain'");
    if (!q) throw std::runtime_error(db.LastError());
    int colID = -1, colDomain = -1, colPath = -1, colFlags = -1, colFile = -1;
    bool first = true;
    while (q->Step()) {
      // Column positions are looked up once, on the first row, because the schema comes from the
      // file. Without fileID, relativePath or flags the read is refused.
      if (first) {
        colID = q->FieldIndex("fileID");
        colDomain = q->FieldIndex("domain");
        colPath = q->FieldIndex("relativePath");
        colFlags = q->FieldIndex("flags");
        colFile = q->FieldIndex("file");
        if (colID < 0 || colPath < 0 || colFlags < 0) throw std::runtime_error("Files lacks a column");
        first = false;
      }
      const std::string path = q->FieldAsString(colPath);
      const std::string fileID = q->FieldAsString(colID);
      // The photo query selects only camera-roll rows, so the domain is known without reading its
      // column.
      const std::string domain = ForMessage ? q->FieldAsString(colDomain) : std::string("CameraRollDomain");
      if (BackupInfo) BackupInfo->SendProcessedAtomsCount();
      if (ForMessage) {
        bool* flag = nullptr;
        // Rows outside the message domains are skipped before any pumping or filing.
        if (!KeepMessageRow(domain, path, fileID, BackupInfo, flag)) continue;
        if (flag) raised.push_back(flag);
      } else if (fileID == kPhotosSqliteID) {
        photoFound = true;
      }
      // Messages are pumped when the count of filed files and directories ends in 2, about once
      // per ten filed entries. A false answer from the pump means the user stopped, and the read
      // ends keeping nothing.
      if ((FFilesCount + FDirsCount) % 10 == 2 && !ProcessMessages()) {
        FStopped = true;
        break;
      }
      TBackupAtomRecord record;
      record.Init();
      record.FileID = fileID;
      const int64_t flags = q->FieldAsInt64(colFlags, 0);
      // A flags value outside the int32 range is passed as 0, which SetFlags logs and which leaves
      // the row unfiled.
      SetFlags(record, flags >= INT32_MIN && flags <= INT32_MAX ? static_cast<int32_t>(flags) : 0);
      SetDomain(record, domain);
      SetRelativePath(record, path);
      // The file's record: its key for a decrypted backup, and the size every copy is checked against.
      if ((EncryptStatus == besDecrypted || record.FatomType == atFile) && colFile >= 0) {
        // The stream is emptied, refilled with this row's blob and rewound to its start before the
        // shared parser loads it.
        blob.Clear();
        if (q->FieldAsBlob(colFile, blob)) {
          blob.SetPosition(0);
          ReadManifestDBFiles_GetEncryptionKey(bplist, blob, record.ProtectionClass, record.EncryptionKeyBase64,
                                               record.FileSize);
        }
      }
      // Only rows that SetFlags typed are filed; the others count towards progress but are kept
      // nowhere.
      if (record.FatomType != atUnknown) ReadManifestDBFiles_ArrangeAtom(record);
    }
    // A row SQLite could not read (a damaged page) ends the rows as their end would.
    if (!FStopped && !q->LastError().empty()) throw std::runtime_error(q->LastError());
  } catch (const std::exception& e) {
    DebugLog(std::string("TBackupDB.ReadDB error: ") + e.what(), dlError);
    // An exception with empty text still leaves a non-empty refusal, so a non-empty Refusal()
    // alone marks a refused read.
    FRefusal = *e.what() ? e.what() : "SQLite refused the file";
  }
  if (FStopped || !FRefusal.empty()) {
    // Half a manifest would look like a whole one to every later look-up.
    DebugLog(FStopped ? "TBackupDB.ReadDB stopped" : "TBackupDB.ReadDB refused", dlInfo);
    // A stop clears both kinds of read. A refused photo read keeps nothing, while a refused
    // message read keeps the entries that earlier reads filed.
    if (FStopped || !ForMessage) ClearAtoms();
    return false;
  }
  // Linking waits until the end because a child's row may come before its parent's.
  ReadManifestDBFiles_ArrangeAtoms();
  if (BackupInfo) {
    if (ForMessage) {
      for (bool* flag : raised) *flag = true;
    } else {
      // A photo read sets this flag either way and clears it when Photos.sqlite's row was not
      // among the camera-roll rows.
      BackupInfo->ExistPhotoSqlite = photoFound;
    }
  }
  return true;
}

// Example: fileID X filed as file "D/a" and then again as "D/b" loses "D/a" here before "D/b" is
// added. Had "D/a" meanwhile been taken by Y, the comparison with K leaves it.
void TBackupDB::ForgetPathsOf(const std::string& K) {
  auto it = FAtomsList.find(K);
  if (it == FAtomsList.end()) return;
  const TBackupAtomRecord& old = it->second;
  auto forget = [&](std::unordered_map<std::string, std::string>& map, const std::string& key) {
    auto entry = map.find(key);
    if (entry != map.end() && entry->second == K) map.erase(entry);
  };
  switch (old.FatomType) {
    case atFile:
    case atSymlink: forget(FAtomFilesList, old.Fdomain + "/" + old.FrelativePath); break;
    case atDir:
      if (!old.FDirnameLong.empty()) {
        forget(FAtomDirsList, old.Fdomain + "/" + old.FDirnameLong);
      } else {
        // A domain root is filed under three keys, and each is taken out.
        forget(FAtomDirsList, old.Fdomain + "/");
        forget(FAtomDomainsList, old.Fdomain);
        forget(FAtomAppsList, ReplaceStringEx(old.Fdomain, "AppDomain-", "", 1));
      }
      break;
    default: break;
  }
}

void TBackupDB::ReadManifestDBFiles_ArrangeAtom(const TBackupAtomRecord& r) {
  const std::string& k = r.FileID;
  // Without this, one fileID under two directory paths links an entry below itself and every walk of
  // the tree repeats it without end.
  if (r.FatomType == atFile || r.FatomType == atSymlink || r.FatomType == atDir) ForgetPathsOf(k);
  switch (r.FatomType) {
    case atSymlink:
      ++FSymlinksCount;
      // Symbolic links share the files map, so a look-up with atFile finds them.
      FAtomFilesList[r.Fdomain + "/" + r.FrelativePath] = k;
      FAtomsList[k] = r;
      break;
    case atFile:
      ++FFilesCount;
      FAtomFilesList[r.Fdomain + "/" + r.FrelativePath] = k;
      FAtomsList[k] = r;
      break;
    case atDir:
      if (!r.FDirnameLong.empty()) {
        ++FDirsCount;
        FAtomDirsList[r.Fdomain + "/" + r.FDirnameLong] = k;
      } else {
        ++FDomainsCount;
        // A domain root goes under "domain/" so files at the root find it as their parent, and
        // under the bare domain so top-level directories do.
        FAtomDirsList[r.Fdomain + "/"] = k;
        FAtomDomainsList[r.Fdomain] = k;
        // The prefix test ignores case; the app map's key is the domain after ReplaceStringEx
        // takes "AppDomain-" out.
        if (rtl::LowerCase(r.Fdomain).rfind("appdomain", 0) == 0)
          FAtomAppsList[ReplaceStringEx(r.Fdomain, "AppDomain-", "", 1)] = k;
      }
      FAtomsList[k] = r;
      break;
    default: break;
  }
}

void TBackupDB::ReadManifestDBFiles_ArrangeAtoms() {
  // Two look-ups: the parent's path gives its fileID, and the fileID gives its record. A miss at
  // either logs the given code and leaves the child unlinked.
  auto link = [&](const std::string& parentKey, const std::string& child, const char* e1, const char* e2) {
    auto p = FAtomDirsList.find(parentKey);
    if (p == FAtomDirsList.end()) {
      DebugLog(std::string(e1) + parentKey, dlError);
      return;
    }
    auto parent = FAtomsList.find(p->second);
    if (parent == FAtomsList.end()) {
      DebugLog(std::string(e2) + p->second, dlError);
      return;
    }
    parent->second.AddChildAtomKey(child);
  };
  // Each file and symbolic link joins the directory named by its domain and folder. One at a
  // domain's root has an empty folder and joins "domain/", the root itself.
  for (const auto& [path, id] : FAtomFilesList) {
    auto it = FAtomsList.find(id);
    if (it == FAtomsList.end()) {
      DebugLog("TBackupDB.ReadDB error 1.0:" + id, dlError);
      continue;
    }
    const TBackupAtomRecord& r = it->second;
    link(r.Fdomain + "/" + r.FDirnameLong, id, "TBackupDB.ReadDB error 1.1:", "TBackupDB.ReadDB error 1.2:");
  }
  // Entries are visited in hash order, so children are added in no fixed order.
  for (const auto& [path, id] : FAtomDirsList) {
    auto it = FAtomsList.find(id);
    if (it == FAtomsList.end()) {
      DebugLog("TBackupDB.ReadDB error 2.0:" + id, dlError);
      continue;
    }
    const std::string domain = it->second.Fdomain;
    const std::string dirname = it->second.FDirnameLong;
    // Example: "Media/DCIM/100APPLE" joins "Media/DCIM", and "Media", which has no parent, joins
    // the domain root. The root itself, whose name is empty, joins nothing.
    const std::string parent = ExtractUnixParentDir(dirname);
    if (!parent.empty()) {
      link(domain + "/" + parent, id, "TBackupDB.ReadDB error 2.3:", "TBackupDB.ReadDB error 2.4:");
    } else if (!dirname.empty()) {
      auto root = FAtomDomainsList.find(domain);
      if (root == FAtomDomainsList.end()) {
        DebugLog("TBackupDB.ReadDB error 2.1:" + domain, dlError);
        continue;
      }
      auto rootAtom = FAtomsList.find(root->second);
      if (rootAtom == FAtomsList.end()) {
        DebugLog("TBackupDB.ReadDB error 2.2:" + root->second, dlError);
        continue;
      }
      rootAtom->second.AddChildAtomKey(id);
    }
  }
}

void TBackupDB::ReadManifestDBFiles_GetEncryptionKey(TBPList& BPList, rtl::TStream& BPListStream,
                                                     int32_t& ProtectionClass, std::string& EncryptionKeyBase64) {
  int64_t size = -1;
  // The recorded size is read and then dropped.
  ReadManifestDBFiles_GetEncryptionKey(BPList, BPListStream, ProtectionClass, EncryptionKeyBase64, size);
}

void TBackupDB::ReadManifestDBFiles_GetEncryptionKey(TBPList& BPList, rtl::TStream& BPListStream,
                                                     int32_t& ProtectionClass, std::string& EncryptionKeyBase64,
                                                     int64_t& FileSize) {
  // The outputs are reset first, so every early return leaves class 0, no key and size -1.
  ProtectionClass = 0;
  EncryptionKeyBase64.clear();
  FileSize = -1;
  BPList.LoadFromStream(BPListStream);
  if (!BPList.BPListRead()) {
    DebugLog("GetEncryptionKey Error 1", dlInfo);
    return;
  }
  if (!BPList.ParseKeyedArchiver()) {
    DebugLog("GetEncryptionKey Error 2", dlInfo);
    return;
  }
  TBPListRecord record;
  if (!BPList.GetKeyedArchiverRecordByKey("ProtectionClass", record)) {
    DebugLog("GetEncryptionKey Error 3", dlInfo);
    return;
  }
  record.GetInteger(ProtectionClass);
  TBPListRecord sizeRecord;
  // The size is read before the key, so a row without an EncryptionKey, as in an unencrypted
  // backup, still gives its size.
  if (BPList.GetKeyedArchiverRecordByKey("Size", sizeRecord)) FileSize = RecordedSize(sizeRecord);
  TBPListRecord keyObject;
  if (!BPList.GetKeyedArchiverRecordByKey("EncryptionKey", keyObject)) return;
  std::string className;
  BPList.GetKeyedArchiverRecordClassName(keyObject, className);
  TBytes bytes;
  // Only an NSMutableData object gives key bytes; any other class is logged and gives none.
  if (className != "NSMutableData") {
    DebugLog("GetEncryptionKey Error 5:" + className, dlError);
  } else {
    // The archiver may store the bytes as an object of their own and keep only its UID here.
    TBPListRecord data;
    if (BPList.GetBPListRecordInDictByKey("NS.data", keyObject, data)) {
      if (data.BPListRecordType == bplist_format::kUID) {
        TBPListRecord referred;
        if (BPList.GetKeyedArchiverRecordByKeyedUID("NS.data", keyObject, referred)) referred.GetData(bytes);
      } else {
        data.GetData(bytes);
      }
    }
  }
  // Fewer than 40 bytes cannot hold a wrapped key, so no key is kept.
  if (bytes.size() < 40) {
    DebugLog("GetEncryptionKey Error 6", dlInfo);
    return;
  }
  // The whole blob is kept in Base64; WrappedKeyOfBlob later cuts the wrapped key out of it.
  EncryptionKeyBase64 = EncodeBase64Buffer(bytes.data(), static_cast<int64_t>(bytes.size()), false, false);
}

}  // namespace lumora
