// The Mac-formatted iPod: the scan of the physical drives through the archive tool (hfs_scan_thread.h), the
// tool's reports (103 a drive is such an iPod, 100/101 the extraction's progress, 102 its end), the extraction
// of the iPod's Photos folder into the data folder's mac/ and the reading of that copy. A report is believed
// only where it fits what runs: 103 during a scan and for a drive that scan named, 100 to 102 while an
// extraction runs; a read that would take the view while other work runs waits for its end. Every way out
// leaves the window idle: the extraction is watched, so that a tool that dies without its end report, or
// stops reporting, counts as a failed extraction, and one that cannot start ends the read with its message;
// "Skip Detect", "Disconnect It" and closing end the thread, its probe and the extraction.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "foundation/debug_log.h"
#include "mainwindow/app_folders.h"
#include "mainwindow/helper_limits.h"
#include "mainwindow/hfs_scan_thread.h"
#include "mainwindow/ipod_drive.h"
#include "mainwindow/main_form.h"
#include "mainwindow/main_window_messages.h"
#include "mainwindow/product.h"
#include "platform/programs/archive_tool/archive_tool_protocol.h"
#include "platform/programs/launcher/launcher.h"
#include "platform/vcl/dialogs.h"
#include "platform/win/process.h"

#include <QTimer>
#include <QWidget>

namespace lumora {

struct TFormMain::TMaciPodState {
  TGetHFSDriverThread* ScanThread = nullptr;
  bool ExtractError = false;
  int ExtractPid = -1;                          // the running extraction, -1 for none
  TActivityScope ExtractJob;                    // held from the report 103 until the extraction's end
  TRequestDeadline ExtractDeadline;             // its time limit, moved on by the tool's reports
  vcl::TTimer* ExtractWatch = nullptr;          // notices an extraction that ended without its end report
  int64_t ExtractMax = 0, ExtractPosition = 0;  // its last reports 100 and 101

  // The extraction is over: its watch and limit stop and the window's job for it ends.
  void EndExtraction() {
    ExtractPid = -1;
    ExtractDeadline.Stop();
    if (ExtractWatch) ExtractWatch->SetEnabled(false);
    ExtractJob.End();
  }

  static std::string ArchiveToolPath(const TFormMain& F);
  static void HFSScanThreadDone(TFormMain& F, vcl::TObject* Sender);
  // Report 103: the drive holds a Mac-formatted iPod. Report 102: the extraction has ended with Text.
  static void MaciPodFound(TFormMain& F, const std::string& Drive);
  // The iPod named by a believed report 103 is taken and extracted (kept for later while other work runs).
  static void TakeMaciPod(TFormMain& F, const std::string& Drive);
  static bool RunMaciPodExtract(TFormMain& F, const std::string& OutputFolder, const std::string& Filter,
                                bool KeepPaths);
  static void SetMaciPodExtractMax(TFormMain& F, int64_t Value);
  static void SetMaciPodExtractPosition(TFormMain& F, int64_t Value);
  static void MaciPodExtractEnded(TFormMain& F, const std::string& Text);
  static void MaciPodReadFailed(TFormMain& F);
  static void ReadMaciPod(TFormMain& F);
};

TGetHFSDriverThread* TFormMain::MaciPodScanThread() const { return FMaciPod->ScanThread; }
int TFormMain::MaciPodExtractProcess() const { return FMaciPod->ExtractPid; }
int64_t TFormMain::MaciPodExtractMax() const { return FMaciPod->ExtractMax; }
int64_t TFormMain::MaciPodExtractPosition() const { return FMaciPod->ExtractPosition; }

namespace {

const char* const kExtractFailed = "Error Extract File From MAC Formatted iPod!";
const char* const kSevenZipNeeded =
    "Reading a Mac formatted iPod needs the program '7zz' (Debian package '7zip').\r\n"
    "Please install it, then click 'Detect Now'.";

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

// The sub-folders of a folder (links and files left out), by name.
std::vector<std::string> SubFolders(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      struct stat st {};
      if (lstat((folder + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::string TFormMain::TMaciPodState::ArchiveToolPath(const TFormMain& F) {
  return F.FInstalledDir + archive_tool::kArchiveToolProgram;
}

// Whether a scan can find anything here: the archive tool and 7-Zip are there. Says why not when not.
bool TFormMain::MaciPodToolsReady() {
  if (!IsExecutableFile(TMaciPodState::ArchiveToolPath(*this))) {
    // Nothing can be probed; the window goes on without the Mac-formatted iPod.
    FiPodMacConnectType = icNone;
    SetConnectionStatusTexts(icNone, itiPodMAC);
    ShowStatusText("Mac Formatted iPod Cannot Be Read: Archive Tool Missing");
    vcl::MessageBox(this,
                    std::string("Vorlan cannot look for Mac formatted iPods: the program '") +
                        archive_tool::kArchiveToolProgram +
                        "' is missing from its installation folder.\r\nPlease install Vorlan again.",
                    kProductDisplayName, vcl::MB_OK | vcl::MB_ICONWARNING);
    return false;
  }
  // The tool starts 7-Zip through the search path; without the standard default when none is set.
  const char* path = std::getenv("PATH");
  if (!archive_tool::FindOnPath(archive_tool::kSevenZipProgram, path ? path : "/bin:/usr/bin")) {
    FiPodMacConnectType = icNone;
    SetConnectionStatusTexts(icNone, itiPodMAC);
    vcl::MessageBox(this, kSevenZipNeeded, kProductDisplayName, vcl::MB_OK | vcl::MB_ICONWARNING);
    return false;
  }
  return true;
}

void TFormMain::StartMaciPodScan() {
  if (FMaciPod->ScanThread) return;  // one scan at a time: the running one goes on
  if (!MaciPodToolsReady()) {
    FMacScanAsked = false;
    return;
  }
  FMaciPod->ScanThread = new TGetHFSDriverThread(TMaciPodState::ArchiveToolPath(*this), FInstalledDir, FHandle);
  FMaciPod->ScanThread->Start();
}

void TFormMain::TMaciPodState::HFSScanThreadDone(TFormMain& F, vcl::TObject*) {
  if (!F.FMaciPod->ScanThread || !F.FMaciPod->ScanThread->LoopDone()) return;
  F.FMaciPod->ScanThread->WaitForEnd(std::numeric_limits<int>::max());
  delete F.FMaciPod->ScanThread;
  F.FMaciPod->ScanThread = nullptr;
}

void TFormMain::WMHFSScanDone(win::WPARAM wParam) {
  // Only the end of this window's own scan counts.
  if (wParam != kHFSScanDoneCode || !FMaciPod->ScanThread || !FMaciPod->ScanThread->LoopDone()) return;
  TGetHFSDriverThread* scan = FMaciPod->ScanThread;
  const bool asked = FMacScanAsked;
  FMacScanAsked = false;
  if (iDevicePhone->iDeviceType() != itiPodMAC) {
    // An iPod found while another device is read keeps its row's "Redetect Now", which the note names.
    if (FiPodMacConnectType != icDisconnected) FiPodMacConnectType = icNone;
    SetConnectionStatusTexts(FiPodMacConnectType, itiPodMAC);
    // A scan that ran through without finding an iPod says why, where the user can do something about it.
    if (!scan->StopGetHFSDriver() && !FClosed) {
      if (scan->SevenZipMissing())
        vcl::MessageBox(this, kSevenZipNeeded, kProductDisplayName, vcl::MB_OK | vcl::MB_ICONWARNING);
      else if (scan->PermissionRefused())
        vcl::MessageBox(this,
                        "Vorlan was not allowed to read the disks of this computer, so it could not look for a Mac "
                        "formatted iPod.\r\nReading a Mac formatted iPod needs read access to the disk: add your "
                        "user to the 'disk' group (or give it read access to the iPod with a udev rule), log in "
                        "again, then click 'Detect Now'.",
                        kProductDisplayName, vcl::MB_OK | vcl::MB_ICONWARNING);
      else if (asked)
        // A scan the user asked for ends with an answer, not in silence (a drive that came does not ask).
        vcl::MessageBox(this,
                        "No Mac formatted iPod was found.\r\nPlease connect the iPod with its USB cable, wait "
                        "until the computer shows its disk, then click 'Detect Now'.",
                        kProductDisplayName, vcl::MB_OK | vcl::MB_ICONINFORMATION);
    }
  }
  // The thread is freed once this send has been answered.
  QTimer::singleShot(0, Widget(), [this] { TMaciPodState::HFSScanThreadDone(*this, nullptr); });
}

// The archive tool's reports 100 to 103 (WM_COPYDATA); 0 for other codes and for a progress report while no
// Mac-formatted iPod is read. The window's WM_COPYDATA dispatch hands these codes here.
win::LRESULT TFormMain::WMArchiveToolReport(const win::COPYDATASTRUCT& Data) {
  switch (Data.dwData) {
    case archive_tool::kReportMacIpod:
      TMaciPodState::MaciPodFound(*this, archive_tool::DecodeReportText(Data));
      return 1;
    case archive_tool::kReportExtractEnd:
      TMaciPodState::MaciPodExtractEnded(*this, archive_tool::DecodeReportText(Data));
      return 1;
    case archive_tool::kReportExtractTotal:
    case archive_tool::kReportExtractDone: {
      std::uint64_t value = 0;
      // Progress counts only while an extraction runs.
      if (iDevicePhone->iDeviceType() != itiPodMAC || FMaciPod->ExtractPid <= 0 ||
          !archive_tool::DecodeReportNumber(Data, &value))
        return 0;
      const int64_t v = static_cast<int64_t>(std::min<std::uint64_t>(value, std::numeric_limits<int64_t>::max()));
      if (Data.dwData == archive_tool::kReportExtractTotal)
        TMaciPodState::SetMaciPodExtractMax(*this, v);
      else
        TMaciPodState::SetMaciPodExtractPosition(*this, v);
      return 1;
    }
    default: return 0;
  }
}

void TFormMain::TMaciPodState::MaciPodFound(TFormMain& F, const std::string& Drive) {
  // Believed only from this window's scan, for a drive it has named, and while no extraction runs.
  if (!F.FMaciPod->ScanThread || !F.FMaciPod->ScanThread->HasProbed(Drive) || F.FMaciPod->ExtractJob.Held()) {
    DebugLog("MaciPodFound: not expected: " + Drive, 1);
    return;
  }
  // The probe that reported runs to its end; no other is started.
  F.FMaciPod->ScanThread->SetStopGetHFSDriver(true);
  // Reading the iPod takes the view: while other work runs, it waits for its end.
  if (F.FActivity.Busy()) {
    F.FActivity.Defer([&F, Drive] { TakeMaciPod(F, Drive); }, "mac-ipod");
    return;
  }
  TakeMaciPod(F, Drive);
}

void TFormMain::TMaciPodState::TakeMaciPod(TFormMain& F, const std::string& Drive) {
  if (F.FMaciPod->ExtractJob.Held()) return;
  if (F.iDevicePhone->iDeviceType() != itNone) {
    F.FiPodMacConnectType = icDisconnected;
    F.SetConnectionStatusTexts(icDisconnected, itiPodMAC);
    F.ShowMoreThanOneDeviceNotice(itiPodMAC);
    return;
  }
  F.ChangeiDeviceType(F.iDevicePhone.get(), itiPodMAC);
  F.FMaciPod->ExtractJob = F.FActivity.Begin(TActivity::acExtractingMaciPod);
  F.iDevicePhone->iPodDriveMac = Drive;
  DebugLog(Drive, 1);
  DeleteFolderContents(F.FDataDir + kMacFolder, false);
  F.ShowStatusText("Extracting Data From Mac Formatted iPod");
  F.ShowOverlayPanel(false, true, F.PanelDetectiDevices);
  F.SetCurrentTreeViewPanel(F.UpdateTreeChildNode(F.FiDeviceTreeViewPanel, "Mac Formatted iPod", "", true, {}));
  F.ShowLoadingPanel(true, "Reading Mac Formatted iPod...");
  if (!RunMaciPodExtract(F, F.FDataDir + kMacFolder, std::string("\"") + archive_tool::kExtractFilter + "\"", true))
    MaciPodExtractEnded(F, "error: the archive tool could not be started");
}

bool TFormMain::TMaciPodState::RunMaciPodExtract(TFormMain& F, const std::string& OutputFolder,
                                                 const std::string& Filter, bool KeepPaths) {
  // An argument list: the quotes a command line needs around the pattern are not part of it.
  std::string pattern = Filter;
  if (pattern.size() >= 2 && pattern.front() == '"' && pattern.back() == '"')
    pattern = pattern.substr(1, pattern.size() - 2);
  std::string error;
  F.FMaciPod->ExtractMax = F.FMaciPod->ExtractPosition = 0;
  F.FMaciPod->ExtractPid = win::StartProcess(
      ArchiveToolPath(F),
      {KeepPaths ? "x" : "e", F.iDevicePhone->iPodDriveMac, "-r", "-y", "-bd", "-o" + OutputFolder, pattern},
      F.FInstalledDir, win::SW_HIDE, &error);
  if (F.FMaciPod->ExtractPid <= 0) {
    F.FMaciPod->ExtractPid = -1;
    DebugLog("RunMaciPodExtract: " + error, 1);
    return false;
  }
  // A tool that ends without its end report, or stops reporting, must not leave the window waiting for it.
  F.FMaciPod->ExtractDeadline.Start(ExtractionLimits(HelperTimeLimits(), -1), SteadyNowMs());
  if (!F.FMaciPod->ExtractWatch) {
    F.FMaciPod->ExtractWatch = new vcl::TTimer(&F, false);
    F.FMaciPod->ExtractWatch->SetInterval(250);
    F.FMaciPod->ExtractWatch->OnTimer = [&F](vcl::TObject*) {
      int code = -1;
      if (F.FMaciPod->ExtractPid > 0 && win::WaitForProcess(F.FMaciPod->ExtractPid, 0, &code)) {
        MaciPodExtractEnded(F, "error: the archive tool ended with code " + std::to_string(code));
      } else if (F.FMaciPod->ExtractPid > 0 && F.FMaciPod->ExtractDeadline.Expired(SteadyNowMs())) {
        const std::string reason = F.FMaciPod->ExtractDeadline.Reason(SteadyNowMs(), "the archive tool");
        win::TerminateProcess(F.FMaciPod->ExtractPid);
        MaciPodExtractEnded(F, "error: " + reason);
      }
    };
  }
  F.FMaciPod->ExtractWatch->SetEnabled(true);
  return true;
}

void TFormMain::TMaciPodState::SetMaciPodExtractMax(TFormMain& F, int64_t Value) {
  F.FMaciPod->ExtractMax = Value;
  F.FMaciPod->ExtractPosition = 0;
  if (F.FMaciPod->ExtractPid > 0)
    F.FMaciPod->ExtractDeadline.Start(ExtractionLimits(HelperTimeLimits(), Value), SteadyNowMs(), Value);
  F.Notifier->SetupSection(100, Value);
}

void TFormMain::TMaciPodState::SetMaciPodExtractPosition(TFormMain& F, int64_t Value) {
  F.FMaciPod->ExtractPosition = Value;
  F.FMaciPod->ExtractDeadline.SignOfLife(SteadyNowMs());
  F.Notifier->SetSectionCurrentValue(Value);
}

void TFormMain::TMaciPodState::MaciPodExtractEnded(TFormMain& F, const std::string& Text) {
  if (!F.FMaciPod->ExtractJob.Held()) {
    DebugLog("MaciPodExtractEnded: no extraction runs", 1);
    return;
  }
  F.FMaciPod->ExtractError = archive_tool::IsExtractError(Text);
  if (F.FMaciPod->ExtractError) DebugLog("Mac formatted iPod: " + Text, 1);
  // The extraction is over however it ended, also when it never started (its tool missing or not started).
  F.FMaciPod->EndExtraction();
  if (F.iDevicePhone->iDeviceType() != itiPodMAC) return;
  // The read takes the view: while other work runs, it waits for its end.
  if (F.FActivity.Busy())
    F.FActivity.Defer([&F] {
      if (F.iDevicePhone->iDeviceType() == itiPodMAC) ReadMaciPod(F);
    });
  else
    ReadMaciPod(F);
}

void TFormMain::TMaciPodState::MaciPodReadFailed(TFormMain& F) {
  // The iPod stays listed as disconnected; the window no longer counts it as the device it reads, so that
  // "Redetect Now" can look for it again.
  F.ChangeiDeviceType(F.iDevicePhone.get(), itNone);
  F.FiPodMacConnectType = icDisconnected;
  F.SetConnectionStatusTexts(icDisconnected, itiPodMAC);
  F.SetCurrentTreeViewPanel(F.UpdateTreeChildNode(F.FiDeviceTreeViewPanel, "No iDevice Detected", "", true, {}));
  F.ShowLoadingPanel(false, "");
  F.ShowStatusText(kExtractFailed);
  vcl::MessageBox(&F, kExtractFailed, kProductDisplayName, vcl::MB_OK | vcl::MB_ICONERROR);
  F.ShowDeviceInfoPanel(1);
}

void TFormMain::TMaciPodState::ReadMaciPod(TFormMain& F) {
  TActivityScope busy = F.FActivity.Begin(TActivity::acReadingSource);
  int8_t section = 0, percent = 30;
  F.BeginLoading("Reading From Mac Formatted iPod ...", section, percent);
  // A copy whose extraction reported an error is not shown as the iPod's content: some of it may be missing.
  std::string folder;
  if (!F.FMaciPod->ExtractError) {
    const std::string mac = F.FDataDir + kMacFolder;
    for (const std::string& name : SubFolders(mac)) {
      if (!WindowsiPodPhotoDatabase(mac + name + "/").empty()) {
        folder = mac + name + "/";
        break;
      }
    }
  }
  if (folder.empty()) {
    busy.End();
    MaciPodReadFailed(F);
    return;
  }
  F.iDevicePhone->iPodPathMac = folder;
  F.Notifier->SetupSection(section, 70);
  if (!F.iDevicePhone->ReadPhotodatabase(WindowsiPodPhotoDatabase(folder), ttiDevice)) {
    busy.End();
    MaciPodReadFailed(F);
    return;
  }
  F.iDevicePhone->F_PhotoDatabaseCopied = true;
  F.iDevicePhone->Photo_CameraRoll_Exist = !WindowsiPodCameraRollFolder(folder).empty();

  busy.Change(TActivity::acShowingSource);
  F.Notifier->SetupSection(section, 0);
  F.BuildMainTabs();
  F.GridAlbum->Show();
  F.FillAlbumGrid(false, {abtDeleted, abtUserCreate, abtCameraRoll, abtPhotoStream, abtLibrary, abtShared, abtBurst,
                          abtPanoramas, abtFavorite, abtHidden});
  F.GridAlbum->selectRowsAll();
  F.SizeMediaBoxes();  // the thumbnails beside the album list, not under it
  std::string message;
  F.ShowAllAlbumGridPhotos(message);
  F.ShowPhotosView(message, false);
}

// Ends the scan with its running probe and a running extraction: "Skip Detect" and "Disconnect It" of the Mac
// row, and the close (Closing: the thread is also waited for and freed).
void TFormMain::StopMaciPodScan(bool Closing) {
  if (FMaciPod->ScanThread) {
    FMaciPod->ScanThread->Stop();
    if (Closing) {
      // The thread's last send must be answered before it can be waited for.
      FMaciPod->ScanThread->WaitForEnd(10000);
      delete FMaciPod->ScanThread;
      FMaciPod->ScanThread = nullptr;
    }
  }
  if (FMaciPod->ExtractJob.Held()) {
    if (FMaciPod->ExtractPid > 0) win::TerminateProcess(FMaciPod->ExtractPid);
    FMaciPod->EndExtraction();
    if (!Closing && iDevicePhone->iDeviceType() == itiPodMAC) {
      // Nothing was read: the window is back where it was before the iPod was found.
      ChangeiDeviceType(iDevicePhone.get(), itNone);
      FiPodMacConnectType = icNone;
      SetConnectionStatusTexts(icNone, itiPodMAC);
      SetCurrentTreeViewPanel(UpdateTreeChildNode(FiDeviceTreeViewPanel, "No iDevice Detected", "", true, {}));
      ShowLoadingPanel(false, "");
      ShowStatusText("Stops Reading Mac Formatted iPod");
      ShowDeviceInfoPanel(1);
    }
  }
}

// Reading a Mac-formatted iPod needs a run with "-a": asks, then starts the launcher and closes the window.
void TFormMain::OfferMaciPodRestart() {
  if (FActivity.Busy()) {
    vcl::MessageBox(this, "Operations are in progress, please wait.", kProductDisplayName, vcl::MB_OK);
    return;
  }
  const int answer = vcl::MessageBox(this,
                                     "To read a Mac formatted iPod, Vorlan needs access to your disk information. "
                                     "Click 'Yes' to restart Vorlan and grant the privileges.",
                                     kProductDisplayName, vcl::MB_YESNO | vcl::MB_ICONINFORMATION);
  if (answer != vcl::IDYES) return;
  // The launcher waits for this window to close and starts the program again with "-a", as the same user.
  std::string error;
  if (win::StartProcess(FInstalledDir + launcher::kLauncherProgram, {}, "", win::SW_HIDE, &error) < 0) {
    DebugLog("OfferMaciPodRestart: " + error, 1);
    vcl::MessageBox(this, "Vorlan could not be restarted. Please start it again yourself.", kProductDisplayName,
                    vcl::MB_OK | vcl::MB_ICONERROR);
    return;
  }
  Close();
}

}  // namespace lumora
