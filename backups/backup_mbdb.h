#pragma once
// Manifest.mbdb, the file list of older iTunes backups: one record per domain root, directory, file and
// symbolic link. TBackupMBDB reads it into TBackupMBDBAtom objects, links them into one tree per domain,
// chains the files by media type and answers look-ups by domain and path (case-insensitive).
//
// The manifest comes from a backup folder and is treated as hostile: every read is checked, a record cut
// short by the end of the file makes the whole reading fail (nothing half-read is kept), and the trees
// are built from paths, so they can hold no loops.
#include <cstdint>
#include <string>
#include <vector>

#include "backups/backup_common.h"
#include "foundation/byte_helpers.h"
#include "platform/rtl/classes.h"
#include "platform/rtl/object.h"
#include "platform/rtl/string_list.h"

namespace lumora {

struct RBackupMBDBAtomProperty {
  std::string propname;
  std::string propval_Base64;
};

struct RBackupMBDBAtomPropertyBytes {
  TBytes propnameBytes;
  TBytes propvalBytes;
};

enum TBackupMBDBSearchOption : unsigned { msoFiles = 1, msoDirs = 2 };
using TBackupMBDBSearchOptions = unsigned;

class TBackupMBDB;
class TBackupMBDBAtom;
using PBackupMBDBAtom = TBackupMBDBAtom*;

class TBackupMBDBAtom : public rtl::TObject {
 public:
  explicit TBackupMBDBAtom(TBackupMBDB* parentMBDB);
  TBackupMBDB* ParentMBDB() const { return FparentMBDB; }

  // Reads one record from the stream's position; false when the stream ends inside it.
  bool ReadStream(rtl::TStream& stream);
  // "Picture", "Video", "Audio", "Database", "Config" or "Others".
  std::string GetAtomUFTypeString() const;

  PBackupMBDBAtom FparentAtom = nullptr;
  std::vector<PBackupMBDBAtom> FchildAtoms;
  TBackupAtomType FatomType = atUnknown;
  TBackupAtomUFType FatomUFType = atufUnknown;
  PBackupMBDBAtom FnextatomInSameUFType = nullptr;
  std::string Fdirnamelong;
  std::string Fdisplayname;
  std::string FbackupFileName;  // lower-case SHA-1 of domain + "-" + path: the stored file's name
  uint64_t FTopAtomInUFTypeCounter = 0;

  std::string Fdomain;
  std::string Ffilename;
  std::string Flinktarget;
  std::string Fdatahash;         // upper-case hexadecimal
  std::string Funknown1_Base64;  // the wrapped file key, base64 with line breaks
  uint16_t Fmode = 0;
  uint32_t Funknown2 = 0;
  uint32_t Funknown3 = 0;
  uint32_t Fuserid = 0;
  uint32_t Fgroupid = 0;
  uint32_t Fmtime = 0;
  uint32_t Fatime = 0;
  uint32_t Fctime = 0;
  uint64_t Ffilelen = 0;
  uint8_t Fflag = 0;  // the file's protection class
  std::vector<RBackupMBDBAtomProperty> Fproperties;

  // Each field exactly as stored (length bytes and the empty mark included), for writing it back.
  TBytes FdomainBytes, FfilenameBytes, FlinktargetBytes, FdatahashBytes, Funknown1Bytes, FmodeBytes, Funknown2Bytes,
      Funknown3Bytes, FuseridBytes, FgroupidBytes, FmtimeBytes, FatimeBytes, FctimeBytes, FfilelenBytes, FflagBytes;
  std::vector<RBackupMBDBAtomPropertyBytes> FpropertiesBytes;

 private:
  TBackupMBDB* FparentMBDB;
  TBytes FcurrentAtomBytes;
};

class TBackupMBDB : public rtl::TObject {
 public:
  TBackupMBDB();
  ~TBackupMBDB() override;

  // Read the manifest and link it; false for a missing file, a wrong magic or a record cut short, and
  // when the user stops the reading (the message pump answers false; Stopped() then tells). A false
  // reading keeps nothing.
  bool ReadMBDBForPhoto(const std::string& fileName);
  bool ReadMBDBForMessage(const std::string& fileName);
  // The same reading from a stream at its start (fileName only names the manifest).
  bool ReadMBDBStream(rtl::TStream& stream, bool forMessages);

  // atFile: domain + "/" + path among files and links; atDir: domain + "/" + directory among directories;
  // atDomain: the domain's root. Any letter case.
  bool GetAtom(const std::string& atomName, TBackupAtomType atomType, PBackupMBDBAtom& atom);
  void ClearAtoms();
  // Fills FSearchAtoms with the atoms below startAtom (or every domain) whose display name is in
  // searchContent; the entry's text is the name's index there.
  void Search(rtl::TStringList& searchContent, PBackupMBDBAtom startAtom, TBackupMBDBSearchOptions options);
  // Writes the records of the wanted domains (all when writeDomains is null or empty) back, each as it was
  // read; 0 on success, -1 when the file cannot be written.
  int WriteMBDB(const std::string& fileName, rtl::TStringList* writeDomains);
  bool CreateNewBackup(const std::string& dirName);
  bool Stopped() const { return FStopped; }

  rtl::THashedStringList& AtomAppsList() { return FAtomAppsList; }

  rtl::THashedStringList FAtomFilesList{true};
  rtl::THashedStringList FAtomDirsList{true};
  rtl::THashedStringList FAtomDomainsList;
  TBackupExistFlags* BackupInfo = nullptr;  // receives the flags; not owned
  int32_t FFilesCount = 0;
  int32_t FDomainsCount = 0;
  int32_t FDirsCount = 0;
  int32_t FSymlinksCount = 0;
  std::string FBackupPath;
  std::string FBackupMBDBFileName;
  PBackupMBDBAtom FTopAtomInUFTypePicture = nullptr;
  PBackupMBDBAtom FTopAtomInUFTypeVideo = nullptr;
  PBackupMBDBAtom FTopAtomInUFTypeAudio = nullptr;
  PBackupMBDBAtom FTopAtomInUFTypeDBfile = nullptr;
  PBackupMBDBAtom FTopAtomInUFTypeConfig = nullptr;
  PBackupMBDBAtom FTopAtomInUFTypeUnknown = nullptr;
  rtl::THashedStringList FAtomAppsList;
  rtl::THashedStringList FSearchAtoms;

 private:
  bool ReadMBDB(const std::string& fileName, bool forMessages);
  bool ReadRecords(rtl::TStream& stream);
  void LinkAtoms(bool forMessages);
  PBackupMBDBAtom& ChainHead(TBackupAtomUFType type);

  TBytes OneToFourBytes;
  TBytes FiveToSixBytes;
  bool FStopped = false;
};

}  // namespace lumora
