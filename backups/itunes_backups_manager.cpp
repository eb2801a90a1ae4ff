/*
 * Detects how Apple's device software is installed, keeps the backup roots, scans them into a
 * keyed map of backup objects, and moves the user's backup root behind a link and back.
 * CheckiTunesInstallType sets the roots first, then tries the Apple registry layout, then the
 * Store package layout, then the device-support probe, and each later step runs only while the
 * type is still itstNotInstalled. A Store result rewrites the Apple Application Support registry
 * values, and only the destructor puts them back, so FreeInstance must run for them to return.
 * GetiTunesBackupInfos rebuilds the map only when Clear succeeds, so a busy backup keeps the old
 * list alive.
 */
#include "backups/itunes_backups_manager.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "backups/bplist.h"
#include "backups/ntfs_links.h"
#include "backups/plist_message_box.h"
#include "foundation/byte_helpers.h"
#include "foundation/common_functions.h"
#include "foundation/debug_log.h"
#include "foundation/pc_info.h"
#include "foundation/shared_settings.h"
#include "platform/rtl/sys_utils.h"
#include "platform/win/process.h"
#include "platform/win/registry.h"
#include "platform/win/special_folders.h"

namespace lumora {

namespace fs = std::filesystem;

namespace {

// Key whose InstallDir and version values RedirectAppleApplicationSupport rewrites and
// RestoreAppleApplicationSupport puts back; both must name the same key.
constexpr const char* kAppleSupportKey = "SOFTWARE\\Apple Inc.\\Apple Application Support";

// stat follows links, so a link to a regular file counts as a file here.
bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Follows links too: a link to a folder counts as a folder, and a link whose target is gone does
// not.
bool IsDir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsLink(const std::string& path) {
  // lstat on a path ending in "/" resolves through the link, so trailing slashes are dropped to
  // test the link itself; a lone "/" is kept.
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string Slashed(std::string path) {
  path += "/";
  // Appends one slash, then collapses every doubled slash anywhere in the path: "a//b/" becomes
  // "a//b//", then "a/b//", then "a/b/". An empty input gives "/".
  for (size_t p; (p = path.find("//")) != std::string::npos;) path.erase(p, 1);
  return path;
}

std::string InstallDir() {
  std::string dir = settings::InstalledDir();
  // An empty install folder stays empty, so names joined to it later, such as "Ostlink", become
  // relative.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  // An unset variable and one set to "" both give "", and callers only test for emptiness.
  return v ? v : "";
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string ReadRegString(win::TRegistry& reg, const std::string& name) {
  // A missing or unreadable value turns into "", so callers cannot tell it from a value that is
  // really empty.
  try {
    return reg.ReadString(name);
  } catch (const std::exception&) {
    return {};
  }
}

std::vector<std::string> SubKeys(win::HKEY root, const std::string& key) {
  win::TRegistry reg;
  reg.SetRootKey(root);
  // A key that cannot be opened yields no names rather than an error.
  if (!reg.OpenKeyReadOnly(key)) return {};
  return reg.GetKeyNames();
}

}  // namespace

TiTunesBackupsManager* TiTunesBackupsManager::FInstance = nullptr;
std::function<bool()> TiTunesBackupsManager::DeviceSupportProbe;
// Tests replace this with a program name of their own and put it back afterwards.
std::string TiTunesBackupsManager::BackupProgramName = "AppleMobileBackup";

TiTunesBackupsManager* TiTunesBackupsManager::GetInstance() {
  if (!FInstance) {
    // Runs on each creation, before the manager exists; after FreeInstance the next GetInstance
    // runs it again.
    TBackupInfo::RemoveLeftovers(settings::DataDir());
    FInstance = new TiTunesBackupsManager();
  }
  return FInstance;
}

void TiTunesBackupsManager::FreeInstance() {
  // A second call, or a call before any GetInstance, does nothing.
  if (!FInstance) return;
  delete FInstance;
  FInstance = nullptr;
}

TiTunesBackupsManager::~TiTunesBackupsManager() {
  // Clear refuses when any backup is busy; the busy ones are then released from their owning
  // pointers, so the clear that follows destroys only the idle ones.
  if (!Clear()) {
    // Freeing a backup under its own running operation would crash that operation when it resumes;
    // the few bytes of a backup object are better left to the end of the process.
    for (auto& [key, info] : FBackupInfoDictionary) {
      if (info->IsBusy()) {
        DebugLog("A busy backup outlives the backups manager: " + info->BackupPath(), dlError);
        info.release();
      }
    }
    FBackupInfoDictionary.clear();
  }
  FiTunesBackupListIgnore.reset();
  FiTunesBackupListCustomer.reset();
  try {
    // Wrapped so that a registry failure is logged instead of escaping the destructor.
    RestoreAppleApplicationSupport();
  } catch (const std::exception& e) {
    DebugLog(std::string("RestoreAppleApplicationSupport: ") + e.what(), dlError);
  }
}

// The names are the SHA-1 digests of "12.7.5.9\\Apple Application Support" and "12.9.5.7\\Mobile Device Support",
// written out: every start asks for them, and a first digest would set up the crypto library (about 1 ms).
std::string TiTunesBackupsManager::AppleApplicationSupportFolderName() {
  return "ccf1fd8327e5524f976ff4ddd45d70b43e0cf4ab";
}

std::string TiTunesBackupsManager::MobileDeviceSupportFolderName() {
  return "bb2dce2788b8c847cd9354968ad7cc58debc96c2";
}

bool TiTunesBackupsManager::DefaultDeviceSupportProbe() {
  // Checked in order, first hit wins: a usbmuxd address in the environment, simulated devices, a
  // socket at /var/run/usbmuxd (a plain file there does not count), then an executable usbmuxd in
  // one of three system folders.
  if (!Env("USBMUXD_SOCKET_ADDRESS").empty()) return true;
  // Simulated devices need no usbmuxd: the connector serves them from their folder.
  if (!Env("LUMORA_SIMULATED_DEVICES").empty()) return true;
  struct stat st;
  if (::stat("/var/run/usbmuxd", &st) == 0 && S_ISSOCK(st.st_mode)) return true;
  for (const char* p : {"/usr/sbin/usbmuxd", "/usr/bin/usbmuxd", "/sbin/usbmuxd"})
    if (::access(p, X_OK) == 0) return true;
  return false;
}

void TiTunesBackupsManager::SetBackupRootApple(const std::string& Value) {
  // The stored root always ends in exactly one slash.
  FBackupRootApple = Slashed(Value);
  const std::string actual = GetActualPath(FBackupRootApple);
  // The actual-path field is written only when it differs, so an earlier value stays when
  // GetActualPath returns the root unchanged.
  if (actual != FBackupRootApple) FActualBackupRootApple = actual;
}

void TiTunesBackupsManager::SetBackupRootWindowsStore(const std::string& Value) {
  FBackupRootWindowsStore = Slashed(Value);
  const std::string actual = GetActualPath(FBackupRootWindowsStore);
  if (actual != FBackupRootWindowsStore) FActualBackupRootWindowsStore = actual;
}

bool TiTunesBackupsManager::CheckiTunesInstallType() {
  const std::string install = InstallDir();
  // Default connector path in the install folder; only the Store branch moves it into the support
  // folder.
  FiPhoneInterfacePath = install + "Ostlink";
  const std::string appData = win::GetAppDataFolder();
  if (!appData.empty()) {
    const std::string root = appData + "/Apple Computer/MobileSync/Backup/";
    std::error_code ec;
    // Created so that later scans and link checks find it; a failure is ignored through the error
    // code.
    if (!IsDir(root)) fs::create_directories(root, ec);
    SetBackupRootApple(root);
  }
  const std::string home = win::GetHomeFolder();
  // The home root is used only when it already exists and is never created.
  if (!home.empty() && IsDir(home + "/Apple/MobileSync/Backup/"))
    SetBackupRootWindowsStore(home + "/Apple/MobileSync/Backup/");

  bool needCheck = false;
  // Detection runs only while the type is still unset, so a second call on the same manager keeps
  // the first result but still refreshes the roots.
  if (FiTunesInstallType == itstNotInstalled) {
    CheckiTunesInstallType_Apple(needCheck);
    if (FiTunesInstallType == itstNotInstalled) CheckiTunesInstallType_MicrosoftStore(needCheck);
    // Last resort: the test hook when set, otherwise the default probe.
    if (FiTunesInstallType == itstNotInstalled &&
        (DeviceSupportProbe ? DeviceSupportProbe() : DefaultDeviceSupportProbe())) {
      // usbmuxd serves the devices: the connector runs from the install folder.
      FiTunesInstallType = itstInstalledApple;
      FiTunesInstallStatus = iiisInstalled;
      // Here the support folder is the install folder itself, for example ".../install/", not a
      // digest-named sub-folder.
      FAppleApplicationSupport = install;
    }
  }
  // The agreement check runs only when a branch found the iTunes registry key: no Preferences
  // folder gives Error1, and a plist without "license-agreements" (or one that cannot be parsed)
  // gives Error2; a missing plist leaves the status as it is.
  if (FiTunesInstallType != itstNotInstalled && needCheck && !appData.empty()) {
    const std::string prefs = appData + "/Apple Computer/Preferences";
    if (!IsDir(prefs)) {
      FiTunesInstallStatus = iiisInstalledWithError1;
    } else if (IsFile(prefs + "/com.apple.iTunes.plist")) {
      bool exists = false;
      ReadBplist_comappleiTunesplist(prefs + "/com.apple.iTunes.plist", exists);
      if (!exists) FiTunesInstallStatus = iiisInstalledWithError2;
    }
  }
  // Only a Store install rewrites the registry; the destructor undoes it.
  if (FiTunesInstallType == itstInstalledWindowsStore) RedirectAppleApplicationSupport();
  if (FiTunesInstallType != itstNotInstalled) return true;
  // Not installed: the support folder falls back to the digest-named folder under the install
  // folder, and the call reports false.
  FAppleApplicationSupport = install + AppleApplicationSupportFolderName() + "/";
  return false;
}

void TiTunesBackupsManager::CheckiTunesInstallType_Apple(bool& NeedCheckiTunesAgreeStatus) {
  win::TRegistry reg;
  reg.SetRootKey(win::HKEY_LOCAL_MACHINE);
  std::string common;
  if (reg.OpenKeyReadOnly("SOFTWARE\\Microsoft\\Windows\\CurrentVersion")) {
    common = ReadRegString(reg, "CommonFilesDir");
  } else {
    DebugLog("Can not access key 1", dlError);
  }
  // Both folders must end up non-empty for the Apple layout to count; either one cleared leaves
  // the type unset.
  if (!common.empty()) {
    FMobileDeviceSupport = Slashed(common + "/Apple/Mobile Device Support");
    // Mobile Device Support counts only when it holds AppleMobileBackup.exe.
    if (!IsFile(FMobileDeviceSupport + "AppleMobileBackup.exe")) FMobileDeviceSupport.clear();
    // Mobile Device Support's own ASL.dll wins; otherwise Apple Application Support is used when
    // its ASL.dll exists and its major version is not 1 to 44. A version 44.x clears it, 45 keeps
    // it, and a version that cannot be read also keeps it.
    if (!FMobileDeviceSupport.empty() && IsFile(FMobileDeviceSupport + "ASL.dll")) {
      FAppleApplicationSupport = FMobileDeviceSupport;
    } else {
      FAppleApplicationSupport = Slashed(common + "/Apple/Apple Application Support");
      unsigned major = 0, minor = 0, release = 0, build = 0;
      if (!IsFile(FAppleApplicationSupport + "ASL.dll")) {
        FAppleApplicationSupport.clear();
      } else if (GetFileVersionNumbers(FAppleApplicationSupport + "ASL.dll", major, minor, release, build) &&
                 major >= 1 && major <= 44) {
        FAppleApplicationSupport.clear();
      }
    }
    if (!FMobileDeviceSupport.empty() && !FAppleApplicationSupport.empty()) {
      FiTunesInstallType = itstInstalledApple;
      FiTunesInstallStatus = iiisInstalled;
    }
  }
  win::TRegistry itunes;
  itunes.SetRootKey(win::HKEY_LOCAL_MACHINE);
  // Set whenever the iTunes key exists, whether or not an installation was found above.
  if (itunes.OpenKeyReadOnly("SOFTWARE\\Apple Computer, Inc.\\iTunes")) NeedCheckiTunesAgreeStatus = true;
}

void TiTunesBackupsManager::CheckiTunesInstallType_MicrosoftStore(bool& NeedCheckiTunesAgreeStatus) {
  // The Store exists from Windows 10 on; this platform stands in for such a system.
  win::TRegistry reg;
  reg.SetRootKey(win::HKEY_LOCAL_MACHINE);
  std::string packageRoot;
  // The package root comes from the registry; without it, SystemDrive plus "/Program
  // Files/WindowsApps/" is used, and with neither the search gives up.
  if (reg.OpenKeyReadOnly("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Appx"))
    packageRoot = ReadRegString(reg, "PackageRoot");
  if (!packageRoot.empty()) {
    if (packageRoot.back() != '/') packageRoot += '/';
  } else {
    const std::string drive = Env("SystemDrive");
    if (drive.empty()) {
      DebugLog("WindowsAppsDir Not Exist?", dlError);
      return;
    }
    packageRoot = drive + "/Program Files/WindowsApps/";
  }
  if (!IsDir(packageRoot)) {
    DebugLog("WindowsAppsDir Not Exist?", dlError);
    return;
  }
  std::vector<std::string> names;
  // Package names containing the iTunes package id are collected from the current user first, then
  // the machine; a name found in both is simply tried twice.
  for (win::HKEY root : {win::HKEY_CURRENT_USER, win::HKEY_LOCAL_MACHINE})
    for (const std::string& n : SubKeys(root, "Software\\Classes\\PackagedCom\\Package"))
      if (Contains(n, "AppleInc.iTunes")) names.push_back(n);
  bool found = false;
  for (const std::string& n : names) {
    // Names with a slash, "." or ".." are skipped so the joined path stays inside the package
    // root.
    if (n.find('/') != std::string::npos || n == "." || n == "..") continue;
    // The first package folder holding ASL.dll is enough.
    if (IsFile(Slashed(packageRoot + n) + "ASL.dll")) {
      found = true;
      break;
    }
  }
  if (!found) {
    DebugLog("itstWindowsStore Not Found", dlInfo);
    return;
  }
  win::TRegistry apps;
  apps.SetRootKey(win::HKEY_CURRENT_USER);
  bool registered = false;
  // The package must also be registered: some value under RegisteredApplications must mention its
  // id. Without that, only the not-installed status changes and the type stays unset.
  if (apps.OpenKeyReadOnly("Software\\RegisteredApplications")) {
    for (const std::string& name : apps.GetValueNames()) {
      if (Contains(ReadRegString(apps, name), "AppleInc.iTunes")) {
        DebugLog("RegisteredApplications: " + name, dlError);
        registered = true;
        break;
      }
    }
  }
  if (!registered) {
    FiTunesNotInstallStatus = inisNotInstalledWithMicrosoftStoreOnFS;
    return;
  }
  const std::string install = InstallDir();
  FiTunesInstallType = itstInstalledWindowsStore;
  FiTunesInstallStatus = iiisInstalled;
  // Both support folders are digest-named sub-folders of the install folder, and the connector
  // lives inside the support folder.
  FAppleApplicationSupport = install + AppleApplicationSupportFolderName() + "/";
  FMobileDeviceSupport = install + MobileDeviceSupportFolderName() + "/";
  FiPhoneInterfacePath = FAppleApplicationSupport + "Ostlink";
  NeedCheckiTunesAgreeStatus = true;
}

void TiTunesBackupsManager::CheckHardware() {
  // Reset first, so a later call with no device attached reports plain not-installed again.
  FiTunesNotInstallStatus = inisNotInstalled;
  std::string name;
  if (!THardware::CheckPortableDevices_ExistiDevice(name)) return;
  settings::SetPortableDeviceName(name);
  FiTunesNotInstallStatus = inisNotInstalledWithPortableDevice;
}

bool TiTunesBackupsManager::ReadBplist_comappleiTunesplist(const std::string& Filepath, bool& Exist) {
  // Exist is true only when the file parsed, its top object was read and the key is present; any
  // exception gives false with Exist false.
  Exist = false;
  try {
    TBPList list(Filepath);
    if (!list.BPListRead()) return false;
    TBPListRecord top, value;
    if (!list.GetBPListRecord(static_cast<int64_t>(list.FTrailerTopObjectIndex), top)) return false;
    Exist = list.GetBPListRecordInDictByKey("license-agreements", top, value);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TiTunesBackupsManager::RedirectAppleApplicationSupport() {
  const std::string s = AppleApplicationSupportFolderName();
  win::TRegistry reg;
  reg.SetRootKey(win::HKEY_LOCAL_MACHINE);
  // Opened with creation allowed, so the key is made when missing.
  reg.OpenKey(kAppleSupportKey, true);
  if (reg.ValueExists("InstallDir")) {
    const std::string current = ReadRegString(reg, "InstallDir");
    // A value that already holds the digest folder, left by a run that did not exit cleanly, is
    // not saved as the original, so the first original survives.
    if (!Contains(current, s)) {
      reg.WriteString("InstallDir.ori", current);
      reg.WriteString("InstallDir", FAppleApplicationSupport);
    }
  } else {
    reg.WriteString("InstallDir", FAppleApplicationSupport);
  }
  for (const char* name : {"UserVisibleVersion", "Version"}) {
    // Versions are saved on every call, so after an unclean exit their .ori values hold "6.5"
    // rather than the first originals.
    if (reg.ValueExists(name)) reg.WriteString(std::string(name) + ".ori", ReadRegString(reg, name));
    reg.WriteString(name, "6.5");
  }
}

void TiTunesBackupsManager::RestoreAppleApplicationSupport() {
  win::TRegistry reg;
  reg.SetRootKey(win::HKEY_LOCAL_MACHINE);
  // Nothing to do without the key or its InstallDir.
  if (!reg.OpenKey(kAppleSupportKey, false) || !reg.ValueExists("InstallDir")) return;
  const std::string s = AppleApplicationSupportFolderName();
  // Only a redirected InstallDir and its versions are deleted; a key that was never redirected
  // keeps its values.
  if (Contains(ReadRegString(reg, "InstallDir"), s)) {
    reg.DeleteValue("InstallDir");
    reg.DeleteValue("UserVisibleVersion");
    reg.DeleteValue("Version");
  }
  const std::string o = ReadRegString(reg, "InstallDir.ori");
  if (!o.empty()) {
    // The saved original is written back unless it is itself a redirected path; the .ori value is
    // deleted either way.
    if (!Contains(o, s)) reg.WriteString("InstallDir", o);
    reg.DeleteValue("InstallDir.ori");
  }
  for (const char* name : {"UserVisibleVersion", "Version"}) {
    const std::string ori = std::string(name) + ".ori";
    const std::string v = ReadRegString(reg, ori);
    // Missing and empty saved versions both read as "" and are skipped.
    if (v.empty()) continue;
    if (!Contains(o, s)) reg.WriteString(name, v);
    reg.DeleteValue(ori);
  }
}

bool TiTunesBackupsManager::Clear() {
  // All or nothing: a single busy backup keeps every entry.
  for (const auto& [key, info] : FBackupInfoDictionary) {
    if (info->IsBusy()) {
      DebugLog("Backups list not cleared: a backup is busy: " + info->BackupPath(), dlError);
      return false;
    }
  }
  FBackupInfoDictionary.clear();
  return true;
}

std::unique_ptr<TBackupInfo> TiTunesBackupsManager::GetiTunesBackupInfo(const std::string& BackupPath) {
  if (!IsDir(BackupPath)) return nullptr;
  auto info = std::make_unique<TBackupInfo>();
  info->SetBackupPath(BackupPath);
  // All three reads run, none short-circuited, so each list fills what it can; the folder is
  // rejected only when all three fail, as an empty folder does.
  const bool a = info->ReadInfoplist();
  const bool b = info->ReadManifestplist();
  const bool c = info->ReadStatusplist();
  if (!a && !b && !c) return nullptr;
  return info;
}

void TiTunesBackupsManager::AddBackup(const std::string& Path, TiTunesBackupSource Source) {
  auto info = GetiTunesBackupInfo(Path);
  if (!info) return;
  info->BackupSource = Source;
  // The key is the current size; since the map is only ever cleared whole and then appended to,
  // keys run 0 to n-1 in insertion order.
  const int key = static_cast<int>(FBackupInfoDictionary.size());
  FBackupInfoDictionary[key] = std::move(info);
}

bool TiTunesBackupsManager::IsIgnored(const std::string& Path) const {
  if (!FiTunesBackupListIgnore) return false;
  for (int i = 0; i < FiTunesBackupListIgnore->Count(); ++i)
    if (rtl::SameText(Slashed(FiTunesBackupListIgnore->Strings(i)), Slashed(Path))) return true;
  return false;
}

void TiTunesBackupsManager::GetiTunesBackupInfos(bool Refresh, bool IncludeIgnored, bool ReverseSort,
                                                 std::vector<TBackupInfo*>& Infos) {
  Infos.clear();
  // When Clear refuses, no scan happens and the old list is returned.
  if (Refresh && Clear()) {
    auto scan = [&](const std::string& root, TiTunesBackupSource source) {
      // Roots must end in "/" because entry names are appended directly.
      if (root.empty() || !IsDir(root)) return;
      std::error_code ec;
      std::vector<std::string> names;
      // An iteration error ends the listing silently; names are sorted so insertion order, and so
      // the order of equal times, follows the folder names.
      for (const auto& e : fs::directory_iterator(root, ec)) names.push_back(e.path().filename().string());
      std::sort(names.begin(), names.end());
      for (const auto& n : names) AddBackup(root + n + "/", source);
    };
    scan(FBackupRootApple, ibsiTunes);
    scan(FBackupRootWindowsStore, ibsiTunes);
    if (FiTunesBackupListCustomer) {
      for (int i = 0; i < FiTunesBackupListCustomer->Count(); ++i) {
        const std::string& p = FiTunesBackupListCustomer->Strings(i);
        // Customer entries are single backup folders, not roots to scan.
        if (IsDir(p)) AddBackup(Slashed(p), ibsiTunesCustomer);
      }
    }
    // The fast-backup folder is scanned last, as a root.
    if (!CustomFastBackupDir.empty()) scan(Slashed(CustomFastBackupDir), ibsiTunes);
  }
  std::vector<TBackupInfo*> all;
  for (auto& [key, info] : FBackupInfoDictionary) all.push_back(info.get());
  // Stable sort by backup time: times 100, 300, 200 come out 300, 200, 100, or 100, 200, 300 with
  // ReverseSort; equal times keep scan order.
  std::stable_sort(all.begin(), all.end(), [&](TBackupInfo* a, TBackupInfo* b) {
    return ReverseSort ? a->BackupUnixTime() < b->BackupUnixTime() : a->BackupUnixTime() > b->BackupUnixTime();
  });
  for (TBackupInfo* info : all) {
    // Recomputed on every call, even without Refresh, so ignore-list changes show at once.
    info->FIsHide = IsIgnored(info->BackupPath());
    if (!info->FIsHide || IncludeIgnored) Infos.push_back(info);
  }
}

bool TiTunesBackupsManager::BackupProcessRunning() { return win::IsProcessRunning(BackupProgramName); }

void TiTunesBackupsManager::CloseAppleMobileBackup() { win::KillProcessByName(BackupProgramName); }

std::string TiTunesBackupsManager::iPhoneInterfaceDir() const {
  // "/x/install/Ostlink" gives "/x/install/"; a path without a slash gives "/".
  const size_t slash = FiPhoneInterfacePath.find_last_of('/');
  return Slashed(slash == std::string::npos ? std::string() : FiPhoneInterfacePath.substr(0, slash));
}

void TiTunesBackupsManager::InitiTunesBackupListIgnore(const std::string& ListFilePath) {
  // A missing list file leaves any earlier list untouched.
  if (!IsFile(ListFilePath)) return;
  FiTunesBackupListIgnore = std::make_unique<rtl::TStringList>();
  FiTunesBackupListIgnore->LoadFromFile(ListFilePath);
}

void TiTunesBackupsManager::InitiTunesBackupListCustomer(const std::string& ListFilePath) {
  if (!IsFile(ListFilePath)) return;
  FiTunesBackupListCustomer = std::make_unique<rtl::TStringList>();
  FiTunesBackupListCustomer->LoadFromFile(ListFilePath);
}

bool TiTunesBackupsManager::ChangeiTunesBackupIgnore(const std::string& BackupPath, const std::string& ListFilePath,
                                                     bool IgnoreOrNot) {
  // Matching here is case-insensitive but without slash normalisation, unlike IsIgnored; the last
  // matching entry is the one taken.
  if (!FiTunesBackupListIgnore) FiTunesBackupListIgnore = std::make_unique<rtl::TStringList>();
  int index = -1;
  for (int i = 0; i < FiTunesBackupListIgnore->Count(); ++i)
    if (rtl::SameText(FiTunesBackupListIgnore->Strings(i), BackupPath)) index = i;
  bool ok = true;
  if (IgnoreOrNot) {
    if (index >= 0)
      ok = false;
    else
      FiTunesBackupListIgnore->Add(BackupPath);
  } else {
    if (index < 0)
      ok = false;
    else
      FiTunesBackupListIgnore->Delete(index);
  }
  if (!ok) DebugLog("IgnoreBackup Error 1:" + BackupPath, dlError);
  // Saved even when the change was refused, so the file mirrors the list in memory.
  FiTunesBackupListIgnore->SaveToFile(ListFilePath);
  return ok;
}

// Always reports false and changes nothing.
bool TiTunesBackupsManager::ChangeiTunesBackupCustomer(const std::string&, bool) { return false; }

bool TiTunesBackupsManager::ChangeiTunesBackupsCustomer(const std::string& BackupPath, bool AddOrNot) {
  return ChangeiTunesBackupCustomer(BackupPath, AddOrNot);
}

TiTunesBackupSymLinkStatus TiTunesBackupsManager::CheckiTunesBackupSymLinkStatus(std::string& AppleBackupFolder,
                                                                                 std::string& SymLinkFolder) {
  // The folder is fixed under app data, whatever roots were set.
  AppleBackupFolder = win::GetAppDataFolder() + "/Apple Computer/MobileSync/Backup/";
  SymLinkFolder.clear();
  // IsLink is tested first because IsDir fails on a link whose target is gone.
  if (!IsLink(AppleBackupFolder) && !IsDir(AppleBackupFolder)) return itbssNoSourceFolder;
  // A readable link gives SymLinkYes when its target is a folder and NoTargetFolder otherwise; a
  // plain folder gives SymLinkNo.
  if (NtfsReadLinkTarget(AppleBackupFolder, SymLinkFolder))
    return IsDir(SymLinkFolder) ? itbssSymLinkYes : itbssNoTargetFolder;
  return itbssSymLinkNo;
}

bool TiTunesBackupsManager::SetupiTunesBackupSymLink(bool OnOrOff, std::string& TargetFolder,
                                                     std::string& SourceFolderBackup) {
  SourceFolderBackup.clear();
  // Nothing is touched while the backup program runs; the user is told to wait.
  if (BackupProcessRunning()) {
    DebugLog("SetupiTunesBackupSymLink Backup Is Running", dlError);
    PListMessageBox("iTunes backup is running, please waiting");
    return false;
  }
  std::string root, link;
  const TiTunesBackupSymLinkStatus status = CheckiTunesBackupSymLinkStatus(root, link);
  std::string b = root;
  while (b.size() > 1 && b.back() == '/') b.pop_back();
  auto fail = [](const char* trace) {
    DebugLog(trace, dlError);
    return false;
  };
  if (OnOrOff) {
    if (status == itbssSymLinkYes || status == itbssNoTargetFolder) {
      if (::unlink(b.c_str()) != 0)
        return fail(status == itbssSymLinkYes ? "SetupiTunesBackupSymLink Error 0"
                                              : "SetupiTunesBackupSymLink Error 1");
    } else if (status == itbssSymLinkNo) {
      std::string free;
      // A plain folder is moved aside to the first free name from "Backup.1" to "Backup.6"; lstat
      // counts a dangling link as taken, and with all six taken the call fails.
      for (int n = 1; n <= 6 && free.empty(); ++n) {
        const std::string candidate = b + "." + std::to_string(n);
        struct stat st;
        if (::lstat(candidate.c_str(), &st) != 0) free = candidate;
      }
      if (free.empty()) return fail("SetupiTunesBackupSymLink Error 4");
      if (::rename(b.c_str(), free.c_str()) != 0) return fail("SetupiTunesBackupSymLink Error 5");
      SourceFolderBackup = free + "/";
    }
    // A target not ending in a "backup" folder (any case) gets "Backup/" added: "/x/elsewhere"
    // becomes "/x/elsewhere/Backup/". A target that already ends so is left exactly as given.
    if (!rtl::LowerCase(Slashed(TargetFolder)).ends_with("/backup/")) TargetFolder = Slashed(TargetFolder) + "Backup/";
    std::error_code ec;
    fs::create_directories(TargetFolder, ec);
    // The link's parent folder may be missing when there was no source folder.
    fs::create_directories(fs::path(b).parent_path(), ec);
    if (!NtfsCreateLink(TargetFolder, b)) return fail("SetupiTunesBackupSymLink Error 7");
    return true;
  }
  // Switching off with no link in place succeeds without change.
  if (status == itbssSymLinkNo || status == itbssNoSourceFolder) return true;
  if (::unlink(b.c_str()) != 0)
    return fail(status == itbssSymLinkYes ? "SetupiTunesBackupSymLink Error 2" : "SetupiTunesBackupSymLink Error 3");
  // Searched from ".6" down; the first real folder, not a link, is renamed back. Finding none
  // still returns true, with SourceFolderBackup empty.
  for (int n = 6; n >= 1; --n) {
    const std::string candidate = b + "." + std::to_string(n);
    if (!IsDir(candidate) || IsLink(candidate)) continue;
    if (::rename(candidate.c_str(), b.c_str()) != 0) return fail("SetupiTunesBackupSymLink Error 6");
    SourceFolderBackup = candidate + "/";
    break;
  }
  return true;
}

}  // namespace lumora
