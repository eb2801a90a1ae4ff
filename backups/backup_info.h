#pragma once
// TBackupInfo: one iTunes backup folder. It reads the folder's property lists into the details the main
// window shows, unlocks an encrypted backup with the user's password, reads the manifest (Manifest.db or
// Manifest.mbdb) and extracts files: the camera roll's photo library database and one thumbnail file into
// the data folder, and single photos and videos into the folder the user chose. Plain backups are copied,
// unlocked ones decrypted on the way.
//
// Nothing is ever written into the backup folder. The decrypted Manifest.db lives in a private folder
// under the temporary folder and goes when the object is freed. Paths taken from a manifest are confined
// to the output folder, and a fileID is a stored name only when it is 40 hexadecimal digits. A backup is
// outside input: stored files are opened below the backup folder without following links, a plain copy
// must have the size the manifest records, the copies in the data folder are the user's alone and go when
// the backup is closed, and a file of the user's copy never replaces anything.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "backups/backup_common.h"
#include "backups/backup_db.h"
#include "backups/backup_keybag.h"
#include "backups/backup_mbdb.h"
#include "backups/idevice_common.h"
#include "foundation/process_messages.h"
#include "platform/rtl/file_io.h"
#include "platform/rtl/object.h"

namespace lumora {

enum TiTunesBackupSource { ibsiTunes, ibsiTunesCustomer, ibsiCloud };
enum TiTunesBackupVersion { ibvMBDB, ibvDB, ibvMdbackup, ibvMddata, ibvUnknown };

// Where an extracted file goes: a scratch copy in the data folder (it replaces the one before it, and only
// the user may read it), or a file of the user's copy (it never replaces anything: a taken name fails).
enum TExtractTarget { etScratch, etNewFile };

using TNotifyAtomsCountEvent = std::function<void(rtl::TObject* Sender, int32_t Count)>;

class TBackupInfo : public rtl::TObject, public TBackupExistFlags {
 public:
  TBackupInfo();
  ~TBackupInfo() override;

  TBackupKeyBag& BackupKeyBag();
  const std::string& BackupPath() const { return FBackupPath; }
  // Value with one "/" at the end (doubled separators collapse).
  void SetBackupPath(const std::string& Value);
  const std::string& ProductType() const { return FProductType; }
  void SetProductType(const std::string& Value);
  const std::string& Password() const { return FPassword; }
  int64_t BackupUnixTime() const;
  TNotifyAtomsCountEvent OnTotalAtomsCount;
  TNotifyAtomsCountEvent OnProcessedAtomsCount;

  bool ReadInfoplist();
  bool ReadManifestplist();
  bool ReadStatusplist();

  // Unlocks an encrypted backup. The password's UTF-8 bytes are the passcode; the keybag's own attributes
  // choose the scheme (DPIC and DPSL: the newer one). The key derivation runs on a worker thread while this
  // thread keeps processing messages through the process-wide hook (or the given one); a hook that answers
  // false cancels the unlock. A second call while one runs is refused. A failed or cancelled call changes
  // nothing: an unlocked backup stays unlocked with its keys.
  bool SetPassword(const std::string& Value, const TProcessMessagesHook& hook = {});
  bool IsUnlocking() const { return FUnlocking; }
  // Why the last SetPassword refused the keybag itself, whatever the password (its iteration counts are far
  // beyond what devices write); empty when it did not.
  const std::string& UnlockRefusal() const { return FUnlockRefusal; }
  // True while an operation that processes messages runs (unlocking, reading a manifest, copying): the
  // object must not be freed then, and the manager refuses to.
  bool IsBusy() const { return FBusy > 0; }
  // Removes what a crashed run left behind: private folders of decrypted manifests under the temporary
  // folder whose process is gone, half-written copies (rtl's temporary names) in DataDir and the copies a
  // backup leaves in DataDir (pdsi.qlx, pscq.qlx, pdcq.qlx, adcq.qlx).
  static void RemoveLeftovers(const std::string& DataDir);
  // Removes the copies ExtractFilePhotoConfigs wrote into the data folder (decrypted ones hold the backup's
  // private data in the clear): when the backup is closed, and when the object goes.
  void RemoveDataCopies();

  bool ReadManifestForPhoto();
  TBackupDB* ReadManifestDBForPhoto();
  TBackupMBDB* ReadManifestMBDBForPhoto();
  bool ExistMedia();
  bool ExtractFilePhotoConfigs(const std::string& ToDirData, bool& PhotossqliteCopied, bool& iOS7_4031ithmbCopied,
                               bool& iOS7_4132ithmbCopied, bool& iOS15_4531ithmbCopied);
  // One file by its domain path to ToPath, a new file of the user's copy (an existing ToPath is never
  // replaced); true when it was copied or decrypted whole. ExtractError() then tells why it was not.
  // Batch: the copy's batch, whose gate the file passes and which it joins (made durable with the copy's other
  // files at its end); without one nothing is written.
  bool ExtractFileForPhoto(const std::string& AtomPath, const std::string& ToPath, rtl::TWriteBatch* Batch);
  // Why the last extraction of a file failed (empty when it did not).
  const std::string& ExtractError() const { return FExtractError; }

  bool CopyAtoms(const TBackupAtomRecord& StartAtom, const std::string& Output, TExtractTarget Target = etScratch);
  bool CopyAtoms(TBackupMBDBAtom* StartAtom, const std::string& Output, TExtractTarget Target = etScratch);
  bool DecryptAtoms(const TBackupAtomRecord& StartAtom, const std::string& Output, TExtractTarget Target = etScratch);
  bool DecryptAtoms(TBackupMBDBAtom* StartAtom, const std::string& Output, TExtractTarget Target = etScratch);
  // Decrypts an encrypted backup's Manifest.db into Output (made only when it succeeds) with the key of
  // Manifest.plist's ManifestKey; ManifestError() then tells why it did not.
  bool DecryptManifestDB(const std::string& Input, const std::string& Output);
  // Why the last read of Manifest.db failed: its decryption, or SQLite's refusal of the database ("Manifest.db
  // cannot be read: " + SQLite's words); empty when it did not.
  const std::string& ManifestError() const { return FManifestError; }

  std::string GetDeviceDisplayName() const;
  bool GetiOSVersion(int& Major, int& Minor) const;
  static bool GetIsFullBackupOrFastBackup(const std::string& BackupDir);
  void SendTotalAtomCount(int32_t TotalAtomsCount);
  void SendProcessedAtomsCount();

  // Message-app half. ExistMessageDB is in backup_info.cpp; the rest is defined in backup_info_message.cpp,
  // which only lumora_backups_offpath builds: a program that calls one of them does not link.
  bool ExistMessageDB();
  bool ReadManifestForMessage();
  TBackupDB* ReadManifestDBForMessage();
  TBackupDB* ReadAssetDBForMessage();
  TBackupMBDB* ReadManifestMBDBForMessage();
  bool ExtractFileForMessage(const std::string& AtomPath, const std::string& ToPath);
  bool GetAtomFileName(const std::string& AtomPath, std::string& AtomFileName);
  bool CopyAtoms(const std::string& SourceFileName, const std::string& DestFilepath);
  int GetChildAtomsCount(const TBackupAtomRecord& StartAtom, bool GetAtomResult);
  int GetChildAtomsCount(TBackupMBDBAtom* StartAtom);
  bool ReadDeviceDat();
  bool ExtractFileSMS(const std::string& ToSMSDB, const std::string& ToAddressBook,
                      const std::string& ToAddressBookImages, const std::string& ToDirData, bool DontLoadMMS);
  bool ExtractFileWhatsapp(const std::string& ToDirData, bool DontLoadMMS);
  bool ExtractFileWABusiness(const std::string& ToDirData, bool DontLoadMMS);
  bool ExtractFileMessenger(const std::string& ToDirData, bool DontLoadMMS);
  bool ExtractFileSnapchat(const std::string& ToDirData, bool DontLoadMMS);
  bool ExtractFileWeChat(const std::string& ToDirData, bool DontLoadMMS);
  bool ExtractFileCallLog(const std::string& ToDirData);
  bool ExtractFileVoiceMail(const std::string& ToDirData);
  bool ExtractFileSetting(const std::string& ToDirData);

  // Where the decrypted Manifest.db went (empty until one was decrypted); for tests.
  const std::string& DecryptedManifestPath() const { return FDecryptedManifest; }

  // Public fields read by the main window.
  TiTunesBackupVersion BackupType = ibvUnknown;
  TiTunesBackupSource BackupSource = ibsiTunes;
  std::string FBackupKeyBagBase64String;
  std::string FDateString;
  std::string FLastBackupDate;
  std::string FDeviceName = "Unknown iDevice";
  double FSystemDomainsVersion = 0;
  double FManifestVersion = 0;
  std::string FUniqueDeviceID;
  std::string FProductVersion;
  std::string FDisplayName;
  std::string FTargetType;
  double FiTunesVersion = 0;
  double FStatusVersion = 0;
  std::string FBackupState;
  std::string FSnapshotState;
  TiDeviceCommon* FiDeviceCommon() const { return FDeviceCommon.get(); }
  TBackupEncryptStatus FEncryptStatus = besNotEncrtped;
  std::string FManifestKeyBase64String;
  int64_t FCreationUnixTime = 0;
  int64_t FModificationUnixTime = 0;
  int64_t FDownloadUnixTime = 0;
  bool FIsHide = false;
  bool ExistCallHistoryiOS = false;
  bool ExistVoicemailiOS = false;

 private:
  bool ReadManifestplist_BPList(const std::string& FileName);
  bool ReadManifestplist_XML(const std::string& FileName);
  bool ReadStatusplist_Old(const std::string& FileName);
  TBackupDB* ReadManifestDB(bool ForMessage);
  TBackupMBDB* ReadManifestMBDB(bool ForMessage);
  // Decrypts one stored file (open as Stored) with its wrapped key and class into Output (made only when it
  // succeeds); a known size (>= 0) is the output's length.
  bool DecryptStoredFile(const rtl::TFileHandle& Stored, const std::string& ProtectionClass, const TBytes& Wrapped,
                         const std::string& Output, int64_t Size, TExtractTarget Target);
  // Copies one stored file (open as Stored) to Output; a known size (>= 0) must be the number of bytes read.
  bool CopyStoredFile(const rtl::TFileHandle& Stored, const std::string& Output, int64_t Size, TExtractTarget Target);
  // The stored file of a backup by its name below the backup folder, never through a link; reason set when
  // it cannot be opened.
  rtl::TFileHandle OpenStoredFile(const std::string& Name);
  bool DecryptOneDBAtom(const TBackupAtomRecord& Atom, const std::string& Output, TExtractTarget Target);
  bool DecryptOneMBDBAtom(TBackupMBDBAtom* Atom, const std::string& Output, TExtractTarget Target);
  // Visited: the fileIDs walked so far, so that an entry listed twice (or below itself) is walked once.
  bool WalkDB(const TBackupAtomRecord& StartAtom, const std::string& Output, bool Decrypt, int Depth,
              std::unordered_set<std::string>& Visited, TExtractTarget Target);
  bool WalkMBDB(TBackupMBDBAtom* StartAtom, const std::string& Output, bool Decrypt, int Depth, TExtractTarget Target);
  // The entry AtomPath of the manifest that readDB (Manifest.db layouts) or readMBDB (Manifest.mbdb) gives,
  // copied or decrypted to ToPath.
  bool ExtractDBEntry(const std::string& AtomPath, const std::string& ToPath, TExtractTarget Target,
                      const std::function<TBackupDB*()>& readDB, const std::function<TBackupMBDB*()>& readMBDB);
  void RemoveDecryptedManifest();

  std::string FBackupPath;
  std::unique_ptr<TBackupKeyBag> FBackupKeyBag;
  std::string FProductType;
  std::string FPassword;
  std::unique_ptr<TBackupMBDB> FMBDB;
  std::unique_ptr<TBackupDB> FDB;
  int32_t FProcessedAtomsCount = 0;
  std::unique_ptr<TiDeviceCommon> FDeviceCommon;
  std::string FDecryptedManifestDir;
  std::string FDecryptedManifest;
  bool FUnlocking = false;
  std::string FUnlockRefusal;
  int FBusy = 0;
  bool FManifestReadStopped = false;  // the last manifest read was stopped by the user
  std::string FExtractError;
  std::string FManifestError;
  rtl::TWriteBatch* FOutputBatch = nullptr;  // the batch of the file of a copy under way
  rtl::TFileHandle FBackupRoot;              // the backup folder, open once its stored files are read
  std::vector<std::string> FDataCopies;      // what ExtractFilePhotoConfigs wrote into the data folder
};

// A path taken from a manifest, joined to a folder: empty when it could leave the folder (an absolute
// path, "..", ".", empty parts, NUL).
std::string ConfinedJoin(const std::string& Folder, const std::string& RelativePath);

}  // namespace lumora
