#pragma once
// TiTunesBackupsManager: where backups are kept and where Apple's device software lives. It finds the
// kind of iTunes installation (from Apple, from the Microsoft Store, none) through the registry and folder
// stand-ins, picks the connector's program and working folder, lists the backups under the roots newest
// first, and for Store iTunes points Apple Application Support's registry entry at the program's own
// support folder while the program runs, putting the former values back when it is freed.
//
// On this platform Apple's device support also counts as installed when usbmuxd can be reached or is
// installed, or when simulated devices are named (LUMORA_SIMULATED_DEVICES) (a probe that tests replace).
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "backups/backup_info.h"
#include "platform/rtl/object.h"
#include "platform/rtl/string_list.h"

namespace lumora {

enum TiTunesInstallType { itstNotInstalled, itstInstalledApple, itstInstalledWindowsStore };
enum TiTunesInstallStatus { iiisInstalled, iiisInstalledWithError1, iiisInstalledWithError2 };
enum TiTunesNotInstallStatus {
  inisNotInstalled,
  inisNotInstalledWithPortableDevice,
  inisNotInstalledWithMicrosoftStoreOnFS,
  inisDownloading,
  inisInstalling,
  inisInstalled
};
enum TiTunesBackupSymLinkStatus { itbssSymLinkYes, itbssSymLinkNo, itbssNoSourceFolder, itbssNoTargetFolder };

class TiTunesBackupsManager : public rtl::TObject {
 public:
  // The singleton; its creation (at the program's start) first removes what a crashed run left behind
  // (TBackupInfo::RemoveLeftovers with the controller's "DataDir").
  static TiTunesBackupsManager* GetInstance();
  // Frees every listed backup and the lists, puts Apple Application Support's values back and forgets
  // the singleton. A backup that is busy (unlocking, reading) at that moment is left alive rather than
  // freed under the running operation.
  static void FreeInstance();

  bool CheckiTunesInstallType();
  void CheckiTunesInstallType_Apple(bool& NeedCheckiTunesAgreeStatus);
  void CheckiTunesInstallType_MicrosoftStore(bool& NeedCheckiTunesAgreeStatus);
  // Not installed: looks for an iPhone or iPad attached (the system-information check); when one is
  // there its name goes to the controller's "CONST_iDevice_Portablename" and the status says so.
  void CheckHardware();
  bool ReadBplist_comappleiTunesplist(const std::string& Filepath, bool& Exist_licenseagreements);
  // The backups of the last scan (a new scan with Refresh), newest first unless ReverseSort. They stay
  // owned by the manager until the next refresh. While a listed backup is busy a refresh is refused (the
  // list stays as it was).
  void GetiTunesBackupInfos(bool Refresh, bool IncludeIgnored, bool ReverseSort, std::vector<TBackupInfo*>& Infos);
  // One folder read into a new object that the caller owns; nullptr when none of its lists can be read.
  std::unique_ptr<TBackupInfo> GetiTunesBackupInfo(const std::string& BackupPath);
  // Frees every listed backup; refused (false, nothing freed) while any of them is busy, since the
  // request can come from a message handled inside that backup's own message pump.
  bool Clear();

  // Whether a program of BackupProgramName runs (a backup under way), and ending every one of them.
  bool BackupProcessRunning();
  void CloseAppleMobileBackup();
  std::string iPhoneInterfaceDir() const;
  void InitiTunesBackupListIgnore(const std::string& ListFilePath);
  void InitiTunesBackupListCustomer(const std::string& ListFilePath);
  bool ChangeiTunesBackupIgnore(const std::string& BackupPath, const std::string& ListFilePath, bool IgnoreOrNot);
  bool ChangeiTunesBackupCustomer(const std::string& BackupPath, bool AddOrNot);
  bool ChangeiTunesBackupsCustomer(const std::string& BackupPath, bool AddOrNot);

  TiTunesBackupSymLinkStatus CheckiTunesBackupSymLinkStatus(std::string& AppleBackupFolder, std::string& SymLinkFolder);
  bool SetupiTunesBackupSymLink(bool OnOrOff, std::string& TargetFolder, std::string& SourceFolderBackup);

  const std::string& BackupRootApple() const { return FBackupRootApple; }
  void SetBackupRootApple(const std::string& Value);
  const std::string& BackupRootWindowsStore() const { return FBackupRootWindowsStore; }
  void SetBackupRootWindowsStore(const std::string& Value);

  // The support-file sub-folder's name: SHA-1 of "12.7.5.9\Apple Application Support" in lower-case hex.
  static std::string AppleApplicationSupportFolderName();
  static std::string MobileDeviceSupportFolderName();
  // The platform's test for Apple's device support; replace in tests (empty: the default probe).
  static std::function<bool()> DeviceSupportProbe;
  static bool DefaultDeviceSupportProbe();
  // The file name of Apple's backup program, which the archive tool also bears. Any process of this user with
  // that name counts, so a test names a program of its own instead: the archive tool of another test, or of
  // another run on the machine, must not decide its outcome.
  static std::string BackupProgramName;

  TiTunesInstallType FiTunesInstallType = itstNotInstalled;
  TiTunesInstallStatus FiTunesInstallStatus = iiisInstalled;
  TiTunesNotInstallStatus FiTunesNotInstallStatus = inisNotInstalled;
  std::string FiPhoneInterfacePath;
  std::string FAppleApplicationSupport;
  std::string FMobileDeviceSupport;
  std::string CustomFastBackupDir;
  std::string FActualBackupRootApple;
  std::string FActualBackupRootWindowsStore;

 private:
  TiTunesBackupsManager() = default;
  ~TiTunesBackupsManager() override;
  void RedirectAppleApplicationSupport();
  void RestoreAppleApplicationSupport();
  void AddBackup(const std::string& Path, TiTunesBackupSource Source);
  bool IsIgnored(const std::string& Path) const;

  static TiTunesBackupsManager* FInstance;
  std::string FBackupRootApple;
  std::string FBackupRootWindowsStore;
  std::unique_ptr<rtl::TStringList> FiTunesBackupListIgnore;
  std::unique_ptr<rtl::TStringList> FiTunesBackupListCustomer;
  std::map<int, std::unique_ptr<TBackupInfo>> FBackupInfoDictionary;
};

}  // namespace lumora
