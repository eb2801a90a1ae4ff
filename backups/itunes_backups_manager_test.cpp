/*
 * Tests the manager against a private home, data folder, registry and install folder for each
 * test: install detection across layouts, registry redirection and its restore, backup listing and
 * ignoring, moving the backup root behind a link, busy backups surviving Clear, device detection,
 * removal of a crashed run's leftovers, the digest folder names and the default probe. SetUp
 * points the manager's static hooks, the probe and the backup program's name, at the fixture, and
 * TearDown frees the singleton before putting them back, so no test leaks state into the next.
 */
#include "backups/itunes_backups_manager.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "backups/ntfs_links.h"
#include "foundation/byte_helpers.h"
#include "foundation/pc_info.h"
#include "foundation/shared_settings.h"
#include "platform/rtl/on_exit.h"
#include "platform/win/process.h"
#include "platform/win/registry.h"
#include "testing/backup/backup_generator.h"
#include "testing/support/scoped_env.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
namespace t = lumora::testing;

// What one SetUp makes afresh (the detection table runs SetUp once per case).
struct TFolders {
  // Every path a test makes lives under this temporary folder.
  testsupport::TempDir dir{"lumora-mgr-test"};
  // The manager's home and app-data folders land under home/ and data/, as DetectionTable checks
  // for the backup root.
  testsupport::ScopedEnv home{"HOME", dir / "home"}, data{"XDG_DATA_HOME", dir / "data"};
  // SystemDrive is unset, so Store detection can only find packages through the registry's
  // PackageRoot.
  testsupport::ScopedEnv noSystemDrive{"SystemDrive"};
  testsupport::RuntimeFolders registry{testsupport::RuntimeFolders::kRegistry};
  // The backup program as this test's manager knows it: a program file of a name no other process has.
  std::string backupProgram = dir / ("backup-program-" + std::to_string(getpid()));
};

// Kept so TearDown can put the real name back.
const std::string kBackupProgram = TiTunesBackupsManager::BackupProgramName;

// A fresh home, data folder, registry and install folder per test.
class Manager : public ::testing::Test {
 protected:
  void SetUp() override {
    folders.emplace();
    root = folders->dir.Path();
    for (const char* d : {"home", "data", "install", "common"}) fs::create_directories(root + "/" + d);
    settings::SetInstalledDir(root + "/install/");
    // The lambda reads probe at call time, so a case can set it after SetUp.
    TiTunesBackupsManager::DeviceSupportProbe = [this] { return probe; };
    // Only the file name matters: processes are matched by name.
    TiTunesBackupsManager::BackupProgramName = fs::path(folders->backupProgram).filename();
  }
  void TearDown() override {
    // Freed before the folders go, so the registry restore writes into this fixture's registry.
    TiTunesBackupsManager::FreeInstance();
    TiTunesBackupsManager::DeviceSupportProbe = nullptr;
    TiTunesBackupsManager::BackupProgramName = kBackupProgram;
    folders.reset();
  }
  // The backup program under way: a copy of sleep under the program's name, its pid once it runs as that.
  pid_t StartBackupProgram() {
    // A copy of sleep under the chosen name gives a process with that name.
    fs::copy_file("/bin/sleep", folders->backupProgram, fs::copy_options::overwrite_existing);
    const pid_t pid = win::StartProcess(folders->backupProgram, {"60"}, "", win::SW_HIDE);
    // Waits up to 2000 times 10 ms, 20 seconds, for the process to show under its name.
    for (int i = 0; pid > 0 && i < 2000 && !win::IsProcessRunning(folders->backupProgram); ++i) usleep(10000);
    return pid;
  }
  void Touch(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "x";
  }
  void Reg(win::HKEY hive, const std::string& key, const std::string& name, const std::string& value) {
    win::TRegistry reg;
    reg.SetRootKey(hive);
    reg.OpenKey(key, true);
    // An empty name only creates the key, as the Store package entry needs.
    if (!name.empty()) reg.WriteString(name, value);
  }
  std::string ReadReg(const std::string& name) {
    win::TRegistry reg;
    reg.SetRootKey(win::HKEY_LOCAL_MACHINE);
    if (!reg.OpenKey("SOFTWARE\\Apple Inc.\\Apple Application Support", false)) return "<no key>";
    return reg.ValueExists(name) ? reg.ReadString(name) : "<none>";
  }
  void AppleTree(bool mdsAsl, bool aasAsl, bool amb) {
    Reg(win::HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "CommonFilesDir", root + "/common");
    const std::string mds = root + "/common/Apple/Mobile Device Support/";
    fs::create_directories(mds);
    if (amb) Touch(mds + "AppleMobileBackup.exe");
    if (mdsAsl) Touch(mds + "ASL.dll");
    if (aasAsl) Touch(root + "/common/Apple/Apple Application Support/ASL.dll");
  }
  void StoreTree(bool registered) {
    Reg(win::HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Appx", "PackageRoot",
        root + "/WindowsApps");
    // The package folder holds ASL.dll, which is what Store detection looks for.
    Touch(root + "/WindowsApps/AppleInc.iTunes_12.1_x64__nzyj5cx40ttqa/ASL.dll");
    Reg(win::HKEY_CURRENT_USER, "Software\\Classes\\PackagedCom\\Package\\AppleInc.iTunes_12.1_x64__nzyj5cx40ttqa", "",
        "");
    if (registered)
      Reg(win::HKEY_CURRENT_USER, "Software\\RegisteredApplications", "iTunes",
          "Software\\Clients\\Media\\AppleInc.iTunes\\Capabilities");
  }
  std::optional<TFolders> folders;
  std::string root;
  bool probe = false;
};

TEST_F(Manager, DetectionTable) {
  struct Case {
    const char* name;
    bool apple, mdsAsl, aasAsl, amb, store, registered, usbmuxd;
    TiTunesInstallType type;
    const char* dllFolder;  // below root
    TiTunesNotInstallStatus notInstalled;
  };
  const std::string digest = TiTunesBackupsManager::AppleApplicationSupportFolderName();
  const Case cases[] = {
      {"nothing", false, false, false, false, false, false, false, itstNotInstalled, "install/<digest>/",
       inisNotInstalled},
      {"usbmuxd", false, false, false, false, false, false, true, itstInstalledApple, "install/", inisNotInstalled},
      {"mds with its own ASL", true, true, false, true, false, false, false, itstInstalledApple,
       "common/Apple/Mobile Device Support/", inisNotInstalled},
      {"application support ASL", true, false, true, true, false, false, false, itstInstalledApple,
       "common/Apple/Apple Application Support/", inisNotInstalled},
      {"mds without backup tool", true, true, true, false, false, false, false, itstNotInstalled, "install/<digest>/",
       inisNotInstalled},
      {"store", false, false, false, false, true, true, false, itstInstalledWindowsStore, "install/<digest>/",
       inisNotInstalled},
      {"store package not registered", false, false, false, false, true, false, false, itstNotInstalled,
       "install/<digest>/", inisNotInstalledWithMicrosoftStoreOnFS},
      {"apple wins over store", true, true, false, true, true, true, false, itstInstalledApple,
       "common/Apple/Mobile Device Support/", inisNotInstalled},
  };
  // The singleton keeps its first detection result, so each case needs a fresh manager and fresh
  // folders.
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    probe = c.usbmuxd;
    if (c.apple) AppleTree(c.mdsAsl, c.aasAsl, c.amb);
    if (c.store) StoreTree(c.registered);
    auto* m = TiTunesBackupsManager::GetInstance();
    // The return value is true exactly when some install type was found.
    EXPECT_EQ(m->CheckiTunesInstallType(), c.type != itstNotInstalled) << c.name;
    EXPECT_EQ(m->FiTunesInstallType, c.type) << c.name;
    std::string expected = root + "/" + c.dllFolder;
    // Replaces the 8-character "<digest>" marker with the real folder name.
    if (auto p = expected.find("<digest>"); p != std::string::npos) expected.replace(p, 8, digest);
    EXPECT_EQ(m->FAppleApplicationSupport, expected) << c.name;
    EXPECT_EQ(m->FiTunesNotInstallStatus, c.notInstalled) << c.name;
    // Only a Store install moves the connector into the support folder.
    EXPECT_EQ(m->FiPhoneInterfacePath,
              c.type == itstInstalledWindowsStore ? expected + "Ostlink" : root + "/install/Ostlink")
        << c.name;
    // The Apple backup root is created in every case, even with nothing installed.
    EXPECT_TRUE(fs::is_directory(root + "/data/Apple Computer/MobileSync/Backup")) << c.name;
  }
}

TEST_F(Manager, StoreRedirectionIsPutBackAlsoAfterAnUncleanExit) {
  StoreTree(true);
  const std::string key = "SOFTWARE\\Apple Inc.\\Apple Application Support";
  // The values a real install would hold before the program starts.
  Reg(win::HKEY_LOCAL_MACHINE, key, "InstallDir", "C:/Apple/AAS/");
  Reg(win::HKEY_LOCAL_MACHINE, key, "Version", "8.1");
  Reg(win::HKEY_LOCAL_MACHINE, key, "UserVisibleVersion", "8.1.0");
  const std::string support = root + "/install/" + TiTunesBackupsManager::AppleApplicationSupportFolderName() + "/";
  {
    auto* m = TiTunesBackupsManager::GetInstance();
    ASSERT_TRUE(m->CheckiTunesInstallType());
    EXPECT_EQ(ReadReg("InstallDir"), support);
    // The original InstallDir is saved beside the redirected one.
    EXPECT_EQ(ReadReg("InstallDir.ori"), "C:/Apple/AAS/");
    EXPECT_EQ(ReadReg("Version"), "6.5");
    EXPECT_EQ(ReadReg("Version.ori"), "8.1");
  }
  // The program dies here without freeing the manager; the next run redirects again and keeps the
  // saved InstallDir, then its clean exit puts the first values back.
  TiTunesBackupsManager::FreeInstance();  // stands for the next run's start
  // The registry is written back to what a run that never freed the manager would leave.
  Reg(win::HKEY_LOCAL_MACHINE, key, "InstallDir", support);
  Reg(win::HKEY_LOCAL_MACHINE, key, "InstallDir.ori", "C:/Apple/AAS/");
  Reg(win::HKEY_LOCAL_MACHINE, key, "Version", "6.5");
  Reg(win::HKEY_LOCAL_MACHINE, key, "Version.ori", "8.1");
  auto* m = TiTunesBackupsManager::GetInstance();
  ASSERT_TRUE(m->CheckiTunesInstallType());
  // Kept because the current InstallDir already holds the digest folder.
  EXPECT_EQ(ReadReg("InstallDir.ori"), "C:/Apple/AAS/");
  // Versions are saved unconditionally, so the redirected "6.5" overwrites the saved original.
  EXPECT_EQ(ReadReg("Version.ori"), "6.5");  // saved again, now "6.5"
  TiTunesBackupsManager::FreeInstance();
  // The clean exit restores InstallDir from its .ori value and removes the .ori values.
  EXPECT_EQ(ReadReg("InstallDir"), "C:/Apple/AAS/");
  EXPECT_EQ(ReadReg("InstallDir.ori"), "<none>");
  EXPECT_EQ(ReadReg("Version.ori"), "<none>");
  // A key never redirected is left alone.
  TiTunesBackupsManager::GetInstance();
  TiTunesBackupsManager::FreeInstance();
  EXPECT_EQ(ReadReg("InstallDir"), "C:/Apple/AAS/");
}

TEST_F(Manager, BackupsListedNewestFirst) {
  const std::string backups = root + "/data/Apple Computer/MobileSync/Backup/";
  const int64_t times[] = {100, 300, 200};
  for (int i = 0; i < 3; ++i) {
    t::BackupRecipe recipe;
    // Written as an offset that BackupUnixTime reads back as times[i].
    recipe.statusDate = static_cast<double>(times[i] - 978307200);
    recipe.deviceName = "phone" + std::to_string(times[i]);
    t::GenerateBackup(backups + "udid" + std::to_string(i), recipe);
  }
  // Neither an empty folder nor a plain file is a readable backup, so neither is listed.
  fs::create_directories(backups + "empty-folder");
  Touch(backups + "a-file");
  auto* m = TiTunesBackupsManager::GetInstance();
  m->CheckiTunesInstallType();
  std::vector<TBackupInfo*> infos;
  m->GetiTunesBackupInfos(true, false, false, infos);
  ASSERT_EQ(infos.size(), 3u);
  EXPECT_EQ(infos[0]->BackupUnixTime(), 300);
  EXPECT_EQ(infos[1]->BackupUnixTime(), 200);
  EXPECT_EQ(infos[2]->BackupUnixTime(), 100);
  // No rescan: the same objects, now oldest first.
  m->GetiTunesBackupInfos(false, false, true, infos);
  ASSERT_EQ(infos.size(), 3u);
  EXPECT_EQ(infos[0]->FDeviceName, "phone100");
  EXPECT_EQ(infos[2]->FDeviceName, "phone300");
  EXPECT_TRUE(m->ChangeiTunesBackupIgnore(backups + "udid1/", root + "/ignore.txt", true));
  // Ignoring the same path twice is refused.
  EXPECT_FALSE(m->ChangeiTunesBackupIgnore(backups + "udid1/", root + "/ignore.txt", true));
  m->GetiTunesBackupInfos(false, false, false, infos);
  // The ignored backup is left out of the default list.
  EXPECT_EQ(infos.size(), 2u);
  m->GetiTunesBackupInfos(false, true, false, infos);
  ASSERT_EQ(infos.size(), 3u);
  // The newest backup, udid1 at time 300, is the hidden one.
  EXPECT_TRUE(infos[0]->FIsHide);
}

TEST_F(Manager, BackupRootLinkOnAndOff) {
  auto* m = TiTunesBackupsManager::GetInstance();
  std::string apple, link;
  // Before detection no root exists yet.
  EXPECT_EQ(m->CheckiTunesBackupSymLinkStatus(apple, link), itbssNoSourceFolder);
  m->CheckiTunesInstallType();  // creates the root
  Touch(apple + "udid/Info.plist");
  EXPECT_EQ(m->CheckiTunesBackupSymLinkStatus(apple, link), itbssSymLinkNo);
  std::string target = root + "/elsewhere", moved;
  ASSERT_TRUE(m->SetupiTunesBackupSymLink(true, target, moved));
  EXPECT_EQ(target, root + "/elsewhere/Backup/");
  // The plain root was moved aside to the first free numbered name.
  EXPECT_EQ(moved, root + "/data/Apple Computer/MobileSync/Backup.1/");
  EXPECT_TRUE(fs::exists(moved + "udid/Info.plist"));
  EXPECT_EQ(m->CheckiTunesBackupSymLinkStatus(apple, link), itbssSymLinkYes);
  // The link's target is read back without a trailing slash.
  EXPECT_EQ(link, root + "/elsewhere/Backup");
  fs::remove_all(root + "/elsewhere");
  // Removing the target leaves a dangling link.
  EXPECT_EQ(m->CheckiTunesBackupSymLinkStatus(apple, link), itbssNoTargetFolder);
  // Switching off removes the dangling link and renames "Backup.1" back.
  ASSERT_TRUE(m->SetupiTunesBackupSymLink(false, target, moved));
  EXPECT_EQ(m->CheckiTunesBackupSymLinkStatus(apple, link), itbssSymLinkNo);
  EXPECT_TRUE(fs::exists(apple + "udid/Info.plist"));
  // While a backup is under way the link is left as it is, until the backup program has been ended.
  const pid_t backup = StartBackupProgram();
  ASSERT_GT(backup, 0);
  // The program is ended even when an assertion stops the test early.
  const rtl::TOnExit ended([backup] {
    if (win::TerminateProcess(backup)) win::WaitForProcess(backup, 20000);
  });
  ASSERT_TRUE(m->BackupProcessRunning());
  // Refused while the backup program runs; the root stays a plain folder.
  EXPECT_FALSE(m->SetupiTunesBackupSymLink(true, target, moved));
  EXPECT_EQ(m->CheckiTunesBackupSymLinkStatus(apple, link), itbssSymLinkNo);
  m->CloseAppleMobileBackup();
  int code = 0;
  ASSERT_TRUE(win::WaitForProcess(backup, 20000, &code));
  // The exit code is reported as 128 plus the signal, showing CloseAppleMobileBackup ended it with
  // SIGKILL.
  EXPECT_EQ(code, 128 + SIGKILL);
  EXPECT_FALSE(m->BackupProcessRunning());
  ASSERT_TRUE(m->SetupiTunesBackupSymLink(true, target, moved));
  EXPECT_EQ(m->CheckiTunesBackupSymLinkStatus(apple, link), itbssSymLinkYes);
  // A relative target is taken from the link's folder.
  const std::string l = root + "/links/l";
  fs::create_directories(root + "/links/real");
  // A relative target is resolved against the link's folder.
  EXPECT_TRUE(NtfsCreateLink("real", l));
  std::string got;
  EXPECT_TRUE(NtfsReadLinkTarget(l, got));
  EXPECT_EQ(got, root + "/links/real");
  // Creating a link to a target that does not exist fails.
  EXPECT_FALSE(NtfsCreateLink("missing", root + "/links/m"));
}

TEST_F(Manager, ABackupIsNotFreedWhileItUnlocks) {
  const std::string backups = root + "/data/Apple Computer/MobileSync/Backup/";
  t::BackupRecipe recipe;
  recipe.encrypted = true;
  recipe.keybag.dpic = 1000000;  // long enough for the pump to run a few times
  t::GenerateBackup(backups + "udid", recipe);
  auto* m = TiTunesBackupsManager::GetInstance();
  m->CheckiTunesInstallType();
  std::vector<TBackupInfo*> infos;
  m->GetiTunesBackupInfos(true, false, false, infos);
  ASSERT_EQ(infos.size(), 1u);
  TBackupInfo* info = infos[0];
  // A message handled inside the unlock's pump asks for a fresh list (which would free the backup).
  int pumps = 0;
  ASSERT_TRUE(info->SetPassword(recipe.keybag.password, [&] {
    // The first pump call asks for a rescan and a Clear; both are refused because the backup is
    // busy unlocking.
    if (++pumps == 1) {
      std::vector<TBackupInfo*> again;
      m->GetiTunesBackupInfos(true, false, false, again);
      m->Clear();
    }
    return true;
  }));
  EXPECT_GE(pumps, 1);
  EXPECT_EQ(info->FEncryptStatus, besDecrypted);
  m->GetiTunesBackupInfos(false, false, false, infos);
  ASSERT_EQ(infos.size(), 1u);
  // The same object survives, now unlocked and idle.
  EXPECT_EQ(infos[0], info);
  EXPECT_FALSE(info->IsBusy());
  // Once idle, Clear succeeds.
  EXPECT_TRUE(m->Clear());
}

TEST_F(Manager, NotInstalledWithADeviceAttached) {
  const std::string usb = root + "/usb";
  // Device detection reads this fake device folder instead of the system's.
  THardware::UsbDevicesFolder() = usb;
  auto* m = TiTunesBackupsManager::GetInstance();
  Touch(usb + "/1-1/idVendor");
  std::ofstream(usb + "/1-1/idVendor") << "05ac\n";
  // Same vendor, but a keyboard does not count as an iPhone or iPad.
  std::ofstream(usb + "/1-1/product") << "Apple Keyboard\n";
  m->CheckHardware();
  EXPECT_EQ(m->FiTunesNotInstallStatus, inisNotInstalled);
  Touch(usb + "/1-2/idVendor");
  std::ofstream(usb + "/1-2/idVendor") << "05ac\n";
  std::ofstream(usb + "/1-2/product") << "iPhone\n";
  m->CheckHardware();
  EXPECT_EQ(m->FiTunesNotInstallStatus, inisNotInstalledWithPortableDevice);
  // The device name is stored in the shared settings.
  EXPECT_EQ(settings::PortableDeviceName(), "Apple iPhone");
  // The global folder is put back for later tests.
  THardware::UsbDevicesFolder() = "/sys/bus/usb/devices";
}

TEST_F(Manager, LeftoversOfACrashedRunGoAtTheNextStart) {
  // A process that has ended stands for the crashed run.
  const pid_t dead = fork();
  // The child exits at once and is reaped, so its pid belongs to no live process.
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  waitpid(dead, nullptr, 0);
  const std::string tmp = root + "/tmp", data = root + "/appdata";
  // Leftovers are tagged with a pid followed by a dash.
  const std::string deadTag = std::to_string(dead) + "-", liveTag = std::to_string(getpid()) + "-";
  Touch(tmp + "/lumora-manifest-" + deadTag + "a1b2c3/Manifest.db");
  Touch(tmp + "/lumora-manifest-" + liveTag + "a1b2c3/Manifest.db");
  // A tag that is not a pid is left alone.
  Touch(tmp + "/lumora-manifest-notapid-a1b2c3/Manifest.db");
  Touch(data + "/.lumora-" + deadTag + "d4e5f6");
  Touch(data + "/.lumora-" + liveTag + "d4e5f6");
  // Of these two data files, only pdsi.qlx is expected to be removed.
  Touch(data + "/pdsi.qlx");
  Touch(data + "/icpath.bhl");
  settings::SetDataDir(data);
  {
    testsupport::ScopedEnv tmpdir("TMPDIR", tmp);
    TiTunesBackupsManager::FreeInstance();
    // Creating the manager again runs the leftover removal with this data folder and TMPDIR.
    TiTunesBackupsManager::GetInstance();
  }
  // The data folder setting is cleared so later tests do not inherit it.
  settings::SetDataDir("");
  EXPECT_FALSE(fs::exists(tmp + "/lumora-manifest-" + deadTag + "a1b2c3"));
  EXPECT_TRUE(fs::exists(tmp + "/lumora-manifest-" + liveTag + "a1b2c3/Manifest.db"));
  EXPECT_TRUE(fs::exists(tmp + "/lumora-manifest-notapid-a1b2c3/Manifest.db"));
  EXPECT_FALSE(fs::exists(data + "/.lumora-" + deadTag + "d4e5f6"));
  EXPECT_TRUE(fs::exists(data + "/.lumora-" + liveTag + "d4e5f6"));
  // A backup's copy of its photo library (decrypted, for an encrypted one) does not outlive the run.
  EXPECT_FALSE(fs::exists(data + "/pdsi.qlx"));
  EXPECT_TRUE(fs::exists(data + "/icpath.bhl"));
}

TEST(SupportFolderNames, AreTheDigestsOfTheirTexts) {
  auto sha1 = [](const std::string& text) {
    return Sha1HexOfBytes({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  };
  EXPECT_EQ(TiTunesBackupsManager::AppleApplicationSupportFolderName(), sha1("12.7.5.9\\Apple Application Support"));
  EXPECT_EQ(TiTunesBackupsManager::MobileDeviceSupportFolderName(), sha1("12.9.5.7\\Mobile Device Support"));
}

TEST(DeviceSupportProbe, SimulatedDevicesNeedNoUsbmuxd) {
  // The socket variable is unset, so only the simulated-devices variable can make the first probe
  // succeed.
  testsupport::ScopedEnv noSocket("USBMUXD_SOCKET_ADDRESS");
  {
    testsupport::ScopedEnv simulated("LUMORA_SIMULATED_DEVICES", "/tmp/devices");
    EXPECT_TRUE(TiTunesBackupsManager::DefaultDeviceSupportProbe());
  }
  // An empty value counts as unset; the socket address alone then makes the probe succeed.
  testsupport::ScopedEnv empty("LUMORA_SIMULATED_DEVICES", "");
  testsupport::ScopedEnv socket("USBMUXD_SOCKET_ADDRESS", "127.0.0.1:27015");
  EXPECT_TRUE(TiTunesBackupsManager::DefaultDeviceSupportProbe());
}

}  // namespace
}  // namespace lumora
