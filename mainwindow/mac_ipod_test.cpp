// The Mac-formatted iPod from the main window's side, with the real archive tool and the real 7-Zip over
// drives mapped to HFS+ images made by the test writer: the scan over three drives (not HFS+, HFS+ without an
// iPod, an iPod) → 103 → the extraction with its progress → the Photo Database read; "Skip Detect" and the
// close in the middle of a scan or an extraction; an extraction that yields no Photo Database; reports that
// do not fit what runs; the tool missing.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "mainwindow/form_test_support.h"
#include "mainwindow/helper_limits.h"
#include "mainwindow/hfs_scan_thread.h"
#include "mainwindow/main_window_messages.h"
#include "mainwindow/product.h"
#include "mainwindow/responsiveness_test_support.h"
#include "platform/programs/archive_tool/archive_tool_protocol.h"
#include "platform/rtl/file_io.h"
#include "platform/win/process.h"
#include "testing/hfs/hfs_volume_writer.h"
#include "testing/hfs/ipod_volume.h"
#include "testing/support/scoped_env.h"
#include "testing/support/temp_dir.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using testing::MakeMainForm;
using testing::TScriptedDialogs;
using testing::WaitFor;
using testing::WriteSetting;

std::string DataDir() { return testing::TestRoot() + "share/Vorlan Lumora/"; }
std::string Drive(int n) { return TGetHFSDriverThread::DriveText(n); }

// The volumes every test shares, made once: not HFS+, HFS+ without an iPod, an iPod.
struct Images {
  static Images& Get() {
    static Images images;
    return images;
  }
  testsupport::TempDir dir{"lumora-macipod-img"};
  std::string junk, plain, ipod;
  uint64_t photoBytes = 0;

 private:
  Images() {
    junk = dir.Write("junk.img", "");
    const std::vector<uint8_t> noise = testing::PseudoRandomBytes(1 << 20, 3);
    testsupport::WriteFile(junk, noise);
    plain = dir / "plain.img";
    testing::THfsVolumeWriter p("Backup Disk");
    p.AddFile("Documents/report.txt", testing::PseudoRandomBytes(5000, 4));
    p.AddFile("Photos/Thumbs/F1019_1.ithmb", testing::PseudoRandomBytes(9000, 5));  // photos, but no database
    EXPECT_TRUE(p.Write(plain));
    ipod = dir / "ipod.img";
    testing::THfsVolumeWriter i("iPod");
    for (const auto& [path, bytes] : testing::FillIpodVolume(i))
      if (path.rfind("Photos/", 0) == 0) photoBytes += bytes.size();
    EXPECT_TRUE(i.Write(ipod));
  }
};

class MacIpod : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetUserState();
    WriteSetting(kSettingRunningVersion, kProductVersion);
    images = &Images::Get();
    // An install folder of this test: the program folder's files, and the archive tool unless a test removes it.
    const std::string bin = std::getenv("LUMORA_BIN_DIR");
    for (const auto& e : fs::directory_iterator(bin))
      if (e.path().filename() != "v4")
        fs::create_directory_symlink(e.path(), Install.Path() + "/" + e.path().filename().string());
    fs::create_directories(Install / "v4");
    fs::create_symlink(bin + "/" + archive_tool::kArchiveToolProgram, Install / archive_tool::kArchiveToolProgram);
    TFormMainTestAccess::OverrideInstalledDir(Install.Path() + "/");
    DriveMap.emplace(archive_tool::kDriveMapVariable, Install / "drives");
  }
  void TearDown() override {
    TFormMainTestAccess::OverrideInstalledDir(std::string(std::getenv("LUMORA_BIN_DIR")) + "/");
    DriveMap.reset();
  }
  void MapDrives(const std::map<int, std::string>& drives, int probeTimeoutMs = 30000) {
    std::ofstream map(Install / "drives");
    map << "probe-timeout-ms " << probeTimeoutMs << "\n";
    for (const auto& [n, path] : drives) map << n << " " << path << "\n";
  }
  // A pipe nobody writes to: whoever reads it waits.
  std::string StuckDrive() {
    const std::string fifo = Install / "stuck";
    if (!fs::exists(fifo)) mkfifo(fifo.c_str(), 0600);
    return fifo;
  }
  // No process is left reading the stuck drive.
  void ExpectNobodyOnTheStuckDrive() {
    for (const auto& proc : fs::directory_iterator("/proc")) {
      std::string cmdline;
      if (!rtl::ReadWholeFile(proc.path() / "cmdline", cmdline, 1 << 16)) continue;
      EXPECT_EQ(cmdline.find(Install / "stuck"), std::string::npos) << proc.path();
    }
  }
  // A form whose scan stands at drive 1, which never answers; drive 0 is no HFS+ volume.
  std::unique_ptr<TFormMain> FormScanningAStuckDrive() {
    MapDrives({{0, images->junk}, {1, StuckDrive()}}, 60000);
    auto form = MakeMainForm();
    form->StartMaciPodScan();
    TGetHFSDriverThread* scan = TFormMainTestAccess::MaciPodScanThread(*form);
    EXPECT_TRUE(WaitFor([&] { return scan->CurrentHFSDriverIndex() == 1 && scan->ProbePid() > 0; }));
    return form;
  }
  static void SendReport(TFormMain& form, win::ULONG_PTR code, const std::string& text) {
    std::vector<uint8_t> payload = archive_tool::EncodeReportText(text);
    win::COPYDATASTRUCT cds;
    cds.dwData = code;
    cds.cbData = static_cast<win::DWORD>(payload.size());
    cds.lpData = payload.data();
    win::SendMessage(TFormMainTestAccess::Handle(form), win::WM_COPYDATA, 0, reinterpret_cast<win::LPARAM>(&cds));
  }

  Images* images = nullptr;
  testsupport::TempDir Install{"lumora-macipod-bin"};
  std::optional<testsupport::ScopedEnv> DriveMap;
};

TEST_F(MacIpod, ScanFindsTheiPodExtractsWithProgressAndReadsIt) {
  MapDrives({{0, images->junk}, {1, images->plain}, {2, images->ipod}});
  TScriptedDialogs dialogs;
  auto form = MakeMainForm();
  TiDevice& phone = TFormMainTestAccess::Phone(*form);
  // Only a run with "-a" looks for it.
  form->LookingForiDevices({itiPodMAC});
  EXPECT_EQ(TFormMainTestAccess::MaciPodScanThread(*form), nullptr);
  form->ApplyStartArguments({"Lumora", "-a"});
  ASSERT_NE(TFormMainTestAccess::MaciPodScanThread(*form), nullptr);
  EXPECT_EQ(TFormMainTestAccess::MacConnectType(*form), icDetecting);
  ASSERT_TRUE(
      WaitFor([&] { return phone.F_PhotoDatabaseCopied && !TFormMainTestAccess::Activity(*form).Busy(); }, 90000))
      << "kind " << phone.iDeviceType() << ", extraction " << TFormMainTestAccess::MaciPodExtractProcess(*form);
  EXPECT_EQ(phone.iDeviceType(), itiPodMAC);
  EXPECT_EQ(phone.iPodDriveMac, Drive(2));
  EXPECT_EQ(phone.iPodPathMac, DataDir() + "mac/iPod/");
  EXPECT_EQ(phone.PhotoDatabaseImagesList().Count(), 3);
  EXPECT_FALSE(phone.Photo_CameraRoll_Exist);
  // The progress came from the tool: the bytes of the Photos folder, all of them.
  EXPECT_EQ(TFormMainTestAccess::MaciPodExtractMax(*form), static_cast<int64_t>(images->photoBytes));
  EXPECT_EQ(TFormMainTestAccess::MaciPodExtractPosition(*form), static_cast<int64_t>(images->photoBytes));
  EXPECT_EQ(TFormMainTestAccess::MacConnectType(*form), icConnected);
  ASSERT_NE(form->CurrentTreeViewPanel(), nullptr);
  EXPECT_EQ(form->CurrentTreeViewPanel()->Text(), "Mac Formatted iPod");
  EXPECT_TRUE(dialogs.Boxes.empty());
  // The scan stopped after the iPod's drive, told the window and was freed.
  ASSERT_TRUE(WaitFor([&] { return TFormMainTestAccess::MaciPodScanThread(*form) == nullptr; }));
  EXPECT_EQ(TFormMainTestAccess::MaciPodExtractProcess(*form), -1);
  // Only the photos were copied out of the iPod.
  EXPECT_FALSE(testing::Exists(DataDir() + "mac/iPod/iPod_Control"));
  // The first view lays the thumbnails beside the album list, not over it.
  ASSERT_TRUE(Ctl(*form).GridAlbum->Visible());
  EXPECT_GE(Ctl(*form).ImagesBox->Left(), Ctl(*form).GridAlbum->Left() + Ctl(*form).GridAlbum->Width());
  EXPECT_LE(Ctl(*form).ImagesBox->Left() + Ctl(*form).ImagesBox->Width(), Ctl(*form).PanelMedia->ClientWidth());
}

// An iPod found while another device is read: the note tells to click "Redetect Now" on it, and its row still
// reads so once the scan has ended. Before, the scan's end turned the row back to "Detect Now".
TEST_F(MacIpod, AniPodFoundWhileAnotherDeviceIsReadKeepsTheRowTheNoteNames) {
  MapDrives({{0, images->junk}, {1, images->ipod}});
  TScriptedDialogs dialogs;
  auto form = MakeMainForm();
  TiDevice& phone = TFormMainTestAccess::Phone(*form);
  phone.SetiDeviceType(itiPhone);
  form->StartMaciPodScan();
  ASSERT_TRUE(WaitFor([&] { return TFormMainTestAccess::MaciPodScanThread(*form) == nullptr; }, 60000));
  EXPECT_EQ(phone.iDeviceType(), itiPhone);
  EXPECT_NE(Ctl(*form).LabelDetectiDevicesNote->Caption().find("click 'Redetect Now' on Mac Formatted iPod"),
            std::string::npos)
      << Ctl(*form).LabelDetectiDevicesNote->Caption();
  EXPECT_EQ(TFormMainTestAccess::MacConnectType(*form), icDisconnected);
  EXPECT_EQ(Ctl(*form).LabelDetectiPodMacAction->Caption(), "Redetect Now");
  EXPECT_TRUE(dialogs.Boxes.empty());
  phone.SetiDeviceType(itNone);
}

// A scan the user asked for ends with an answer: the restart's scan that found nothing says so. A scan that a
// drive's arrival started does not.
TEST_F(MacIpod, AScanThatFindsNothingSaysSo) {
  MapDrives({{0, images->junk}, {1, images->plain}});
  {
    TScriptedDialogs dialogs;
    auto form = MakeMainForm();
    form->ApplyStartArguments({"Lumora", "-a"});
    ASSERT_NE(TFormMainTestAccess::MaciPodScanThread(*form), nullptr);
    ASSERT_TRUE(WaitFor([&] { return TFormMainTestAccess::MaciPodScanThread(*form) == nullptr; }, 60000));
    ASSERT_EQ(dialogs.Boxes.size(), 1u);
    EXPECT_NE(dialogs.Boxes[0].find("No Mac formatted iPod was found"), std::string::npos) << dialogs.Boxes[0];
    EXPECT_EQ(TFormMainTestAccess::MacConnectType(*form), icNone);
  }
  TScriptedDialogs dialogs;
  auto form = MakeMainForm();
  form->StartMaciPodScan();
  ASSERT_TRUE(WaitFor([&] { return TFormMainTestAccess::MaciPodScanThread(*form) == nullptr; }, 60000));
  EXPECT_TRUE(dialogs.Boxes.empty());
}

// "Detect Now" checks what it can before it offers the restart: with another device read, the archive tool or
// 7-Zip missing, a restart could only end in nothing, so it is not offered and the reason is given.
TEST_F(MacIpod, DetectNowChecksWhatItCanBeforeTheRestart) {
  const std::string launcher = Install / "RunLumora";
  fs::remove(launcher);
  std::ofstream(launcher) << "#!/bin/sh\necho started > '" << (Install / "launched") << "'\n";
  fs::permissions(launcher, fs::perms::owner_all);
  auto form = MakeMainForm();
  TiDevice& phone = TFormMainTestAccess::Phone(*form);
  auto detectNow = [&] {
    TScriptedDialogs dialogs(vcl::IDNO);
    form->ButtoniDeviceInfoWaitingGuideiPodMacActionClick(nullptr);
    EXPECT_FALSE(TFormMainTestAccess::Closed(*form));
    return dialogs.Boxes;
  };
  phone.SetiDeviceType(itiPhone);
  EXPECT_TRUE(detectNow().empty());
  EXPECT_NE(Ctl(*form).LabelDetectiDevicesNote->Caption().find("Can't Connect More Than One iDevice"),
            std::string::npos)
      << Ctl(*form).LabelDetectiDevicesNote->Caption();
  phone.SetiDeviceType(itNone);
  {
    testsupport::ScopedEnv noSevenZip("PATH", "/nonexistent");
    const std::vector<std::string> boxes = detectNow();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("'7zz'"), std::string::npos) << boxes[0];
  }
  {
    const std::string tool = Install / archive_tool::kArchiveToolProgram;
    fs::rename(tool, tool + ".away");
    const std::vector<std::string> boxes = detectNow();
    fs::rename(tool + ".away", tool);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("is missing"), std::string::npos) << boxes[0];
  }
  // Everything there: now the restart is offered (and declined here).
  const std::vector<std::string> boxes = detectNow();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("Click 'Yes' to restart Vorlan"), std::string::npos) << boxes[0];
  WaitFor([] { return false; }, 200);
  EXPECT_FALSE(testing::Exists(Install / "launched"));
}

TEST_F(MacIpod, SkipDetectEndsTheRunningProbeAndTheScan) {
  MapDrives({{0, StuckDrive()}}, 60000);
  auto form = MakeMainForm();
  form->StartMaciPodScan();
  TGetHFSDriverThread* scan = TFormMainTestAccess::MaciPodScanThread(*form);
  ASSERT_NE(scan, nullptr);
  ASSERT_TRUE(WaitFor([&] { return scan->ProbePid() > 0; }));
  const pid_t probe = scan->ProbePid();
  const auto start = std::chrono::steady_clock::now();
  form->StopMaciPodScan();
  ASSERT_TRUE(WaitFor([&] { return TFormMainTestAccess::MaciPodScanThread(*form) == nullptr; }, 10000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(win::WaitForProcess(probe, 5000));
  EXPECT_EQ(TFormMainTestAccess::MacConnectType(*form), icNone);
  EXPECT_EQ(TFormMainTestAccess::Phone(*form).iDeviceType(), itNone);
  EXPECT_FALSE(TFormMainTestAccess::Activity(*form).Busy());
  WaitFor([] { return false; }, 300);  // 7-Zip goes with its tool
  ExpectNobodyOnTheStuckDrive();
}

TEST_F(MacIpod, ReportsAreBelievedOnlyWhereTheyFit) {
  MapDrives({{0, images->junk}, {1, images->plain}, {3, StuckDrive()}}, 60000);
  TScriptedDialogs dialogs;
  auto form = MakeMainForm();
  TiDevice& phone = TFormMainTestAccess::Phone(*form);
  // No scan runs: a drive report changes nothing; progress and end reports without an extraction neither.
  SendReport(*form, archive_tool::kReportMacIpod, Drive(2));
  EXPECT_EQ(phone.iDeviceType(), itNone);
  SendReport(*form, archive_tool::kReportExtractTotal, "1000");
  SendReport(*form, archive_tool::kReportExtractDone, "500");
  EXPECT_EQ(TFormMainTestAccess::MaciPodExtractMax(*form), 0);
  {
    TActivityScope busy = TFormMainTestAccess::Begin(*form, TActivity::acReadingSource);  // another read runs
    SendReport(*form, archive_tool::kReportExtractEnd, archive_tool::kExtractSucceeded);
    EXPECT_EQ(TFormMainTestAccess::Activity(*form).Current(), TActivity::acReadingSource);
  }

  // A scan that stands at drive 3: drive 25 was not named yet, drive 1 was.
  form->StartMaciPodScan();
  TGetHFSDriverThread* scan = TFormMainTestAccess::MaciPodScanThread(*form);
  ASSERT_TRUE(WaitFor([&] { return scan->CurrentHFSDriverIndex() == 3 && scan->ProbePid() > 0; }, 60000));
  EXPECT_TRUE(scan->HasProbed(Drive(2)));
  EXPECT_FALSE(scan->HasProbed(Drive(4)));
  EXPECT_EQ(phone.iDeviceType(), itNone);
  SendReport(*form, archive_tool::kReportMacIpod, Drive(25));
  SendReport(*form, archive_tool::kReportMacIpod, "\\\\.\\PhysicalDrive1 ");
  EXPECT_EQ(phone.iDeviceType(), itNone);

  // Drive 1 holds HFS+ without a Photo Database: its copy gives nothing to read.
  SendReport(*form, archive_tool::kReportMacIpod, Drive(1));
  EXPECT_EQ(phone.iPodDriveMac, Drive(1));
  EXPECT_TRUE(TFormMainTestAccess::Activity(*form).Busy());
  ASSERT_TRUE(WaitFor([&] { return !TFormMainTestAccess::Activity(*form).Busy(); }, 60000));
  EXPECT_TRUE(testing::Exists(DataDir() + "mac/Backup Disk/Photos/Thumbs/F1019_1.ithmb"));
  EXPECT_EQ(dialogs.Boxes, std::vector<std::string>{std::string(kProductDisplayName) +
                                                    "|Error Extract File From MAC Formatted iPod!"});
  EXPECT_EQ(TFormMainTestAccess::MacConnectType(*form), icDisconnected);
  EXPECT_EQ(phone.iDeviceType(), itNone) << "'Redetect Now' can look for it again";
  EXPECT_FALSE(phone.F_PhotoDatabaseCopied);
  EXPECT_EQ(TFormMainTestAccess::MaciPodExtractProcess(*form), -1);

  form->StopMaciPodScan();
  ASSERT_TRUE(WaitFor([&] { return TFormMainTestAccess::MaciPodScanThread(*form) == nullptr; }, 10000));
}

TEST_F(MacIpod, CloseEndsTheScanAndTheExtraction) {
  // Closing while the scan probes a drive: the probe and the thread go with the window.
  MapDrives({{0, StuckDrive()}}, 60000);
  {
    auto form = MakeMainForm();
    form->StartMaciPodScan();
    TGetHFSDriverThread* scan = TFormMainTestAccess::MaciPodScanThread(*form);
    ASSERT_TRUE(WaitFor([&] { return scan->ProbePid() > 0; }));
    const pid_t probe = scan->ProbePid();
    form->Close();
    EXPECT_TRUE(TFormMainTestAccess::Closed(*form));
    EXPECT_EQ(TFormMainTestAccess::MaciPodScanThread(*form), nullptr);
    EXPECT_TRUE(win::WaitForProcess(probe, 5000));
  }
  // An extraction that hangs on its drive, ended when the window goes.
  MapDrives({{0, images->junk}, {1, StuckDrive()}}, 60000);
  auto form = MakeMainForm();
  form->StartMaciPodScan();
  TGetHFSDriverThread* scan = TFormMainTestAccess::MaciPodScanThread(*form);
  ASSERT_TRUE(WaitFor([&] { return scan->CurrentHFSDriverIndex() == 1 && scan->ProbePid() > 0; }));
  const pid_t probe = scan->ProbePid();
  SendReport(*form, archive_tool::kReportMacIpod, Drive(1));
  const pid_t extraction = TFormMainTestAccess::MaciPodExtractProcess(*form);
  ASSERT_GT(extraction, 0);
  {
    // The close is not refused while it copies: the extraction ends with the window, without a question.
    TScriptedDialogs dialogs;
    form->Close();
    EXPECT_TRUE(TFormMainTestAccess::Closed(*form));
    EXPECT_TRUE(dialogs.Boxes.empty());
    EXPECT_FALSE(TFormMainTestAccess::Activity(*form).Busy());
    EXPECT_TRUE(win::WaitForProcess(extraction, 5000));
  }
  form.reset();
  EXPECT_TRUE(win::WaitForProcess(probe, 5000));
  WaitFor([] { return false; }, 300);
  ExpectNobodyOnTheStuckDrive();
}

// An extraction that cannot start once the scan found the iPod (the tool gone meanwhile) ends the read with its
// message, and the window is idle and closable. Before, the window stayed busy for good.
TEST_F(MacIpod, AnExtractionThatCannotStartEndsTheReadWithItsMessage) {
  TScriptedDialogs dialogs;
  auto form = FormScanningAStuckDrive();
  fs::remove(Install / archive_tool::kArchiveToolProgram);
  SendReport(*form, archive_tool::kReportMacIpod, Drive(1));
  EXPECT_FALSE(TFormMainTestAccess::Activity(*form).Busy());
  EXPECT_EQ(dialogs.Boxes, std::vector<std::string>{std::string(kProductDisplayName) +
                                                    "|Error Extract File From MAC Formatted iPod!"});
  EXPECT_EQ(TFormMainTestAccess::MacConnectType(*form), icDisconnected);
  EXPECT_EQ(TFormMainTestAccess::Phone(*form).iDeviceType(), itNone);
  form->Close();
  EXPECT_TRUE(TFormMainTestAccess::Closed(*form));
}

// A running extraction is the Mac row's own work: "Disconnect It" ends it (before, refused while busy). One
// whose tool stops reporting ends at its time limit with the read's message.
TEST_F(MacIpod, DisconnectItAndTheTimeLimitEndARunningExtraction) {
  for (const bool byLimit : {false, true}) {
    SCOPED_TRACE(byLimit ? "time limit" : "Disconnect It");
    THelperTimeLimits limits;
    if (byLimit) limits.ExtractListingMs = 1000;
    SetHelperTimeLimits(limits);
    TScriptedDialogs dialogs;
    auto form = FormScanningAStuckDrive();
    SendReport(*form, archive_tool::kReportMacIpod, Drive(1));
    const pid_t extraction = TFormMainTestAccess::MaciPodExtractProcess(*form);
    ASSERT_GT(extraction, 0);
    EXPECT_EQ(TFormMainTestAccess::Activity(*form).Current(), TActivity::acExtractingMaciPod);
    ASSERT_EQ(Ctl(*form).LabelDetectiPodMacAction->Caption(), "Disconnect It");
    if (!byLimit) form->LabelDetectiPodMacActionClick(nullptr);
    ASSERT_TRUE(WaitFor([&] { return !TFormMainTestAccess::Activity(*form).Busy(); }, 10000));
    SetHelperTimeLimits(THelperTimeLimits{});
    EXPECT_TRUE(win::WaitForProcess(extraction, 5000));
    EXPECT_EQ(TFormMainTestAccess::MaciPodExtractProcess(*form), -1);
    EXPECT_EQ(TFormMainTestAccess::Phone(*form).iDeviceType(), itNone);
    if (byLimit)
      EXPECT_EQ(dialogs.Boxes, std::vector<std::string>{std::string(kProductDisplayName) +
                                                        "|Error Extract File From MAC Formatted iPod!"});
    else
      EXPECT_TRUE(dialogs.Boxes.empty());
    form->StopMaciPodScan();
    ASSERT_TRUE(WaitFor([&] { return TFormMainTestAccess::MaciPodScanThread(*form) == nullptr; }, 10000));
  }
  WaitFor([] { return false; }, 300);
  ExpectNobodyOnTheStuckDrive();
}

// The archive tool stopped (SIGSTOP) in the middle of its probe and of the extraction: the window answers a
// click meanwhile, and closing ends the read within a second and both tools with it.
TEST_F(MacIpod, AStoppedArchiveToolHoldsNeitherTheWindowNorItsClose) {
  auto form = FormScanningAStuckDrive();
  const pid_t probe = TFormMainTestAccess::MaciPodScanThread(*form)->ProbePid();
  SendReport(*form, archive_tool::kReportMacIpod, Drive(1));
  const pid_t extraction = TFormMainTestAccess::MaciPodExtractProcess(*form);
  ASSERT_GT(extraction, 0);
  ASSERT_EQ(::kill(extraction, SIGSTOP), 0);
  if (probe > 0) ::kill(probe, SIGSTOP);
  testing::TClickProbe click;
  click.PostAfter(std::chrono::milliseconds(100));
  ASSERT_TRUE(WaitFor([&] { return click.HandledAfterMs() >= 0; }, 5000));
  EXPECT_LT(click.HandledAfterMs(), 1000) << "the window did not answer a click";
  EXPECT_EQ(TFormMainTestAccess::Activity(*form).Current(), TActivity::acExtractingMaciPod);
  const auto t0 = std::chrono::steady_clock::now();
  form->Close();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1)) << "closing waited on the tool";
  EXPECT_TRUE(TFormMainTestAccess::Closed(*form));
  EXPECT_FALSE(TFormMainTestAccess::Activity(*form).Busy());
  EXPECT_TRUE(win::WaitForProcess(extraction, 5000));
  form.reset();
  if (probe > 0) {
    EXPECT_TRUE(win::WaitForProcess(probe, 5000));
  }
}

// The tool's report of an iPod while other work runs (a copy) would take the view from under it: it waits for
// that work's end, and the iPod is extracted and read then.
TEST_F(MacIpod, AniPodFoundWhileTheWindowIsBusyIsReadWhenItIsIdle) {
  MapDrives({{0, images->junk}, {1, images->plain}, {2, images->ipod}});
  TScriptedDialogs dialogs;
  auto form = MakeMainForm();
  TiDevice& phone = TFormMainTestAccess::Phone(*form);
  std::optional<TActivityScope> copying;
  copying.emplace(TFormMainTestAccess::Begin(*form, TActivity::acCopying));
  form->StartMaciPodScan();
  ASSERT_TRUE(WaitFor([&] { return TFormMainTestAccess::Activity(*form).DeferredCount() == 1; }, 60000))
      << "the report came";
  EXPECT_EQ(phone.iDeviceType(), itNone);
  EXPECT_EQ(TFormMainTestAccess::MaciPodExtractProcess(*form), -1);
  EXPECT_EQ(TFormMainTestAccess::Activity(*form).Current(), TActivity::acCopying);
  copying.reset();
  ASSERT_TRUE(
      WaitFor([&] { return phone.F_PhotoDatabaseCopied && !TFormMainTestAccess::Activity(*form).Busy(); }, 90000));
  EXPECT_EQ(phone.iDeviceType(), itiPodMAC);
  EXPECT_EQ(phone.iPodDriveMac, Drive(2));
  EXPECT_EQ(phone.PhotoDatabaseImagesList().Count(), 3);
  EXPECT_TRUE(dialogs.Boxes.empty());
}

TEST_F(MacIpod, MissingToolLeavesTheWindowWithoutTheMacRow) {
  fs::remove(Install / archive_tool::kArchiveToolProgram);
  TScriptedDialogs dialogs;
  auto form = MakeMainForm();
  form->StartMaciPodScan();
  EXPECT_EQ(TFormMainTestAccess::MaciPodScanThread(*form), nullptr);
  EXPECT_EQ(TFormMainTestAccess::MacConnectType(*form), icNone);
  EXPECT_FALSE(TFormMainTestAccess::Closed(*form));
  EXPECT_TRUE(form->Visible());
  ASSERT_EQ(dialogs.Boxes.size(), 1u);
  EXPECT_NE(dialogs.Boxes[0].find("v4/AppleMobileBackup' is missing"), std::string::npos);
  EXPECT_EQ(Ctl(*form).Notifier->Caption(), "Mac Formatted iPod Cannot Be Read: Archive Tool Missing");
}

TEST_F(MacIpod, RestartThroughTheLauncher) {
  // A launcher of this test that notes it was started, in the place of the real one.
  const std::string launcher = Install / "RunLumora";
  fs::remove(launcher);
  std::ofstream(launcher) << "#!/bin/sh\necho \"$#\" > '" << (Install / "launched") << "'\n";
  fs::permissions(launcher, fs::perms::owner_all);
  auto form = MakeMainForm();
  {
    TScriptedDialogs no(vcl::IDNO);
    form->OfferMaciPodRestart();
    TActivityScope busy = TFormMainTestAccess::Begin(*form, TActivity::acCopying);
    TScriptedDialogs yes(vcl::IDYES);
    form->OfferMaciPodRestart();  // refused while busy
    EXPECT_EQ(yes.Boxes,
              std::vector<std::string>{std::string(kProductDisplayName) + "|Operations are in progress, please wait."});
  }
  WaitFor([] { return false; }, 200);
  EXPECT_FALSE(testing::Exists(Install / "launched"));
  EXPECT_FALSE(TFormMainTestAccess::Closed(*form));
  TScriptedDialogs yes(vcl::IDYES);
  form->OfferMaciPodRestart();
  ASSERT_EQ(yes.Boxes.size(), 1u);
  EXPECT_NE(yes.Boxes[0].find("Click 'Yes' to restart Vorlan"), std::string::npos);
  EXPECT_TRUE(TFormMainTestAccess::Closed(*form));
  ASSERT_TRUE(WaitFor([&] { return testing::ReadBytes(Install / "launched") == "0\n"; }, 10000))
      << "started without arguments";
}

TEST_F(MacIpod, RefusedDrivesAndMissingSevenZipAreExplained) {
  if (geteuid() == 0) {
    // The superuser reads every file: run the probes as nobody through a wrapper in place of the tool.
    const std::string wrapper = Install / archive_tool::kArchiveToolProgram;
    fs::remove(wrapper);
    std::ofstream(wrapper) << "#!/bin/sh\nexec /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups '"
                           << std::getenv("LUMORA_BIN_DIR") << "/" << archive_tool::kArchiveToolProgram << "' \"$@\"\n";
    fs::permissions(wrapper, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read |
                                 fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(Install.Path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  }
  const std::string refused = Install / "refused.img";
  fs::copy_file(images->ipod, refused);
  chmod(refused.c_str(), 0);
  MapDrives({{0, images->junk}, {1, refused}});
  fs::permissions(Install / "drives", fs::perms::others_read, fs::perm_options::add);
  {
    TScriptedDialogs dialogs;
    auto form = MakeMainForm();
    form->StartMaciPodScan();
    ASSERT_TRUE(WaitFor([&] { return TFormMainTestAccess::MaciPodScanThread(*form) == nullptr; }, 60000));
    ASSERT_EQ(dialogs.Boxes.size(), 1u);
    EXPECT_NE(dialogs.Boxes[0].find("needs read access to the disk"), std::string::npos) << dialogs.Boxes[0];
    EXPECT_NE(dialogs.Boxes[0].find("'disk' group"), std::string::npos);
    EXPECT_EQ(TFormMainTestAccess::MacConnectType(*form), icNone);
  }
  // The tool itself again, with no 7-Zip to find.
  const std::string tool = Install / archive_tool::kArchiveToolProgram;
  fs::remove(tool);
  fs::create_symlink(std::string(std::getenv("LUMORA_BIN_DIR")) + "/" + archive_tool::kArchiveToolProgram, tool);
  MapDrives({{0, images->junk}});
  testsupport::ScopedEnv noSevenZip("PATH", "/nonexistent");
  TScriptedDialogs dialogs;
  auto form = MakeMainForm();
  form->StartMaciPodScan();
  ASSERT_TRUE(WaitFor([&] { return TFormMainTestAccess::MaciPodScanThread(*form) == nullptr; }, 60000));
  ASSERT_EQ(dialogs.Boxes.size(), 1u);
  EXPECT_NE(dialogs.Boxes[0].find("'7zz'"), std::string::npos) << dialogs.Boxes[0];
}

}  // namespace
}  // namespace lumora
