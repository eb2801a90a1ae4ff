#pragma once
// Manifest.db, the file list of backups made for iOS 10 and later: one row per domain root, directory,
// file and symbolic link. TBackupDB keeps the rows of the camera roll (or of the message apps), finds
// them by domain path and links every directory to its children. For an unlocked backup it also keeps
// each file's protection class and wrapped key from the row's keyed-archiver blob.
//
// The database comes from outside: it is opened read-only with the schema untrusted, and a fileID is
// used as a stored file name only when it is exactly 40 hexadecimal digits.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "backups/backup_common.h"
#include "platform/rtl/classes.h"
#include "platform/rtl/object.h"

namespace lumora {

class TBackupInfo;
class TBPList;

struct TBackupAtomRecord {
  int32_t Fflags = 0;
  std::string Fdomain;
  std::string FrelativePath;
  TBackupAtomType FatomType = atUnknown;
  std::vector<std::string> FChildAtomKeys;
  std::string FDirnameLong;
  std::string FileID;
  int32_t ProtectionClass = 0;
  std::string EncryptionKeyBase64;
  // The file's size as the metadata blob records it ("Size"); -1 when not read. A decrypted file is cut
  // to it.
  int64_t FileSize = -1;

  void Init();
  void UnInit() {}
  void AddChildAtomKey(const std::string& Value) { FChildAtomKeys.push_back(Value); }
};

void SetFlags(TBackupAtomRecord& Record, int32_t Value);
void SetDomain(TBackupAtomRecord& Record, const std::string& Value);
void SetRelativePath(TBackupAtomRecord& Record, const std::string& Value);
// The stored file relative to the backup folder: "ab/abcdef..." ; empty when FileID is not exactly 40
// hexadecimal digits, so that a hostile row can never name a path of its own.
std::string GetBackupFileName(const TBackupAtomRecord& Record);
bool IsValidFileID(const std::string& FileID);

class TBackupDB : public rtl::TObject {
 public:
  TBackupDB() = default;
  ~TBackupDB() override;

  void ClearAtoms();
  bool GetAtom(const std::string& AtomKey, TBackupAtomRecord& BackupAtomRecord) const;
  bool GetAtom(const std::string& AtomPath, TBackupAtomType AtomType, TBackupAtomRecord& BackupAtomRecord) const;

  // Read the camera-roll rows (after ClearAtoms) or the message-app rows (added to what is there) of a
  // plain SQLite file. Only decrypted backups decode the metadata blobs. True, except that a second read
  // started while the first one pumps messages is refused with false, that a read the user stops (the
  // message pump answers false) gives false and keeps nothing (Stopped() then tells), and that a file SQLite
  // refuses, at its opening or at any row (a damaged page), gives false and keeps no camera-roll row
  // (Refusal() then tells).
  bool ReadManifestDBFiles_ForPhoto(const std::string& FileName, TBackupEncryptStatus EncryptStatus);
  bool ReadManifestDBFiles_ForMessage(const std::string& FileName, TBackupEncryptStatus EncryptStatus);
  bool Stopped() const { return FStopped; }
  // Why SQLite refused the last read's file, in its words; empty when it did not.
  const std::string& Refusal() const { return FRefusal; }
  // Files one entry. A fileID seen before replaces the earlier entry in every map: the earlier entry's
  // paths no longer name it, so every path in the maps is the path of the entry it names.
  void ReadManifestDBFiles_ArrangeAtom(const TBackupAtomRecord& BackupAtomRecord);
  void ReadManifestDBFiles_ArrangeAtoms();
  void ReadManifestDBFiles_GetEncryptionKey(TBPList& BPList, rtl::TStream& BPListStream, int32_t& ProtectionClass,
                                            std::string& EncryptionKeyBase64);
  // The same, also giving the recorded size (-1 when the blob has none).
  void ReadManifestDBFiles_GetEncryptionKey(TBPList& BPList, rtl::TStream& BPListStream, int32_t& ProtectionClass,
                                            std::string& EncryptionKeyBase64, int64_t& FileSize);

  std::unordered_map<std::string, TBackupAtomRecord> FAtomsList;
  std::unordered_map<std::string, std::string> FAtomFilesList;
  std::unordered_map<std::string, std::string> FAtomDirsList;
  std::unordered_map<std::string, std::string> FAtomAppsList;
  std::unordered_map<std::string, std::string> FAtomDomainsList;
  TBackupInfo* BackupInfo = nullptr;  // the owner: progress counts and found-database flags
  // The file is a source's, read as TSQLiteDatabase::omSource reads one: where a private copy of it and the -wal
  // beside it may be made (a mkdtemp(3) template); empty: nowhere, and such a file is refused.
  std::string CopyFolderTemplate;
  int32_t FFilesCount = 0;
  int32_t FDomainsCount = 0;
  int32_t FDirsCount = 0;
  int32_t FSymlinksCount = 0;

 private:
  bool ReadRows(const std::string& FileName, TBackupEncryptStatus EncryptStatus, bool ForMessage);
  // Takes the path keys of the entry stored under K out of the maps, where they still name K.
  void ForgetPathsOf(const std::string& K);
  bool FStopped = false;
  std::string FRefusal;
};

}  // namespace lumora
