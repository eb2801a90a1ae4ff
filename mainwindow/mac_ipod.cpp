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

std::string TFormMain::ArchiveToolPath() const { return FInstalledDir + archive_tool::kArchiveToolProgram; }

bool TFormMain::MaciPodToolsReady() {
  if (!IsExecutableFile(ArchiveToolPath())) {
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
  FMaciPod->ScanThread = new TGetHFSDriverThread(ArchiveToolPath(), FInstalledDir, FHandle);
  FMaciPod->ScanThread->Start();
}

void TFormMain::HFSScanThreadDone(vcl::TObject*) {
  if (!FMaciPod->ScanThread || !FMaciPod->ScanThread->LoopDone()) return;
  FMaciPod->ScanThread->WaitForEnd(std::numeric_limits<int>::max());
  delete FMaciPod->ScanThread;
  FMaciPod->ScanThread = nullptr;
}

void TFormMain::WMHFSScanDone(win::WPARAM wParam) {
  // Only the end of this window's own scan counts.
  if (wParam != kHFSScanDoneCode || !FMaciPod->ScanThread || !FMaciPod->ScanThread->LoopDone()) return;
  TGetHFSDriverThread* scan = FMaciPod->ScanThread;
  const bool asked = FMacScanAsked;
  FMacScanAsked = false;
  if (iDevicePhone->iDeviceType() != itiPodMAC) {
    FiPodMacConnectType = icNone;
    SetConnectionStatusTexts(icNone, itiPodMAC);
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
  QTimer::singleShot(0, Widget(), [this] { HFSScanThreadDone(nullptr); });
}

win::LRESULT TFormMain::WMArchiveToolReport(const win::COPYDATASTRUCT& Data) {
  switch (Data.dwData) {
    case archive_tool::kReportMacIpod: MaciPodFound(archive_tool::DecodeReportText(Data)); return 1;
    case archive_tool::kReportExtractEnd: MaciPodExtractEnded(archive_tool::DecodeReportText(Data)); return 1;
    case archive_tool::kReportExtractTotal:
    case archive_tool::kReportExtractDone: {
      std::uint64_t value = 0;
      // Progress counts only while an extraction runs.
      if (iDevicePhone->iDeviceType() != itiPodMAC || FMaciPod->ExtractPid <= 0 ||
          !archive_tool::DecodeReportNumber(Data, &value))
        return 0;
      const int64_t v = static_cast<int64_t>(std::min<std::uint64_t>(value, std::numeric_limits<int64_t>::max()));
      if (Data.dwData == archive_tool::kReportExtractTotal) SetMaciPodExtractMax(v);
      else SetMaciPodExtractPosition(v);
      return 1;
    }
    default: return 0;
  }
}

void TFormMain::MaciPodFound(const std::string& Drive) {
  // Believed only from this window's scan, for a drive it has named, and while no extraction runs.
  if (!FMaciPod->ScanThread || !FMaciPod->ScanThread->HasProbed(Drive) || FMaciPod->ExtractJob.Held()) {
    DebugLog("MaciPodFound: not expected: " + Drive, 1);
    return;
  }
  // The probe that reported runs to its end; no other is started.
  FMaciPod->ScanThread->SetStopGetHFSDriver(true);
  // Reading the iPod takes the view: while other work runs, it waits for its end.
  if (FActivity.Busy()) {
    FActivity.Defer([this, Drive] { TakeMaciPod(Drive); }, "mac-ipod");
    return;
  }
  TakeMaciPod(Drive);
}

void TFormMain::TakeMaciPod(const std::string& Drive) {
  if (FMaciPod->ExtractJob.Held()) return;
  if (iDevicePhone->iDeviceType() != itNone) {
    FiPodMacConnectType = icDisconnected;
    SetConnectionStatusTexts(icDisconnected, itiPodMAC);
    ShowMoreThanOneDeviceNotice(itiPodMAC);
    return;
  }
  ChangeiDeviceType(iDevicePhone.get(), itiPodMAC);
  FMaciPod->ExtractJob = FActivity.Begin(TActivity::acExtractingMaciPod);
  iDevicePhone->iPodDriveMac = Drive;
  DebugLog(Drive, 1);
  DeleteFolderContents(FDataDir + kMacFolder, false);
  ShowStatusText("Extracting Data From Mac Formatted iPod");
  ShowOverlayPanel(false, true, PanelDetectiDevices);
  SetCurrentTreeViewPanel(UpdateTreeChildNode(FiDeviceTreeViewPanel, "Mac Formatted iPod", "", true, {}));
  ShowLoadingPanel(true, "Reading Mac Formatted iPod...");
  if (!RunMaciPodExtract(FDataDir + kMacFolder, std::string("\"") + archive_tool::kExtractFilter + "\"", true))
    MaciPodExtractEnded("error: the archive tool could not be started");
}

bool TFormMain::RunMaciPodExtract(const std::string& OutputFolder, const std::string& Filter, bool KeepPaths) {
  // An argument list: the quotes a command line needs around the pattern are not part of it.
  std::string pattern = Filter;
  if (pattern.size() >= 2 && pattern.front() == '"' && pattern.back() == '"') pattern = pattern.substr(1, pattern.size() - 2);
  std::string error;
  FMaciPod->ExtractMax = FMaciPod->ExtractPosition = 0;
  FMaciPod->ExtractPid = win::StartProcess(
      ArchiveToolPath(),
      {KeepPaths ? "x" : "e", iDevicePhone->iPodDriveMac, "-r", "-y", "-bd", "-o" + OutputFolder, pattern},
      FInstalledDir, win::SW_HIDE, &error);
  if (FMaciPod->ExtractPid <= 0) {
    FMaciPod->ExtractPid = -1;
    DebugLog("RunMaciPodExtract: " + error, 1);
    return false;
  }
  // A tool that ends without its end report, or stops reporting, must not leave the window waiting for it.
  FMaciPod->ExtractDeadline.Start(ExtractionLimits(HelperTimeLimits(), -1), SteadyNowMs());
  if (!FMaciPod->ExtractWatch) {
    FMaciPod->ExtractWatch = new vcl::TTimer(this, false);
    FMaciPod->ExtractWatch->SetInterval(250);
    FMaciPod->ExtractWatch->OnTimer = [this](vcl::TObject*) {
      int code = -1;
      if (FMaciPod->ExtractPid > 0 && win::WaitForProcess(FMaciPod->ExtractPid, 0, &code)) {
        MaciPodExtractEnded("error: the archive tool ended with code " + std::to_string(code));
      } else if (FMaciPod->ExtractPid > 0 && FMaciPod->ExtractDeadline.Expired(SteadyNowMs())) {
        const std::string reason = FMaciPod->ExtractDeadline.Reason(SteadyNowMs(), "the archive tool");
        win::TerminateProcess(FMaciPod->ExtractPid);
        MaciPodExtractEnded("error: " + reason);
      }
    };
  }
  FMaciPod->ExtractWatch->SetEnabled(true);
  return true;
}

void TFormMain::SetMaciPodExtractMax(int64_t Value) {
  FMaciPod->ExtractMax = Value;
  FMaciPod->ExtractPosition = 0;
  if (FMaciPod->ExtractPid > 0)
    FMaciPod->ExtractDeadline.Start(ExtractionLimits(HelperTimeLimits(), Value), SteadyNowMs(), Value);
  Notifier->SetupSection(100, Value);
}

void TFormMain::SetMaciPodExtractPosition(int64_t Value) {
  FMaciPod->ExtractPosition = Value;
  FMaciPod->ExtractDeadline.SignOfLife(SteadyNowMs());
  Notifier->SetSectionCurrentValue(Value);
}

void TFormMain::MaciPodExtractEnded(const std::string& Text) {
  if (!FMaciPod->ExtractJob.Held()) {
    DebugLog("MaciPodExtractEnded: no extraction runs", 1);
    return;
  }
  // The extraction is over however it ended, also when it never started (its tool missing or not started).
  FMaciPod->ExtractPid = -1;
  FMaciPod->ExtractDeadline.Stop();
  if (FMaciPod->ExtractWatch) FMaciPod->ExtractWatch->SetEnabled(false);
  FMaciPod->ExtractError = archive_tool::IsExtractError(Text);
  if (FMaciPod->ExtractError) DebugLog("Mac formatted iPod: " + Text, 1);
  FMaciPod->ExtractJob.End();
  if (iDevicePhone->iDeviceType() != itiPodMAC) return;
  // The read takes the view: while other work runs, it waits for its end.
  if (FActivity.Busy())
    FActivity.Defer([this] {
      if (iDevicePhone->iDeviceType() == itiPodMAC) ReadMaciPod();
    });
  else
    ReadMaciPod();
}

void TFormMain::MaciPodReadFailed() {
  // The iPod stays listed as disconnected; the window no longer counts it as the device it reads, so that
  // "Redetect Now" can look for it again.
  ChangeiDeviceType(iDevicePhone.get(), itNone);
  FiPodMacConnectType = icDisconnected;
  SetConnectionStatusTexts(icDisconnected, itiPodMAC);
  SetCurrentTreeViewPanel(UpdateTreeChildNode(FiDeviceTreeViewPanel, "No iDevice Detected", "", true, {}));
  ShowLoadingPanel(false, "");
  ShowStatusText(kExtractFailed);
  vcl::MessageBox(this, kExtractFailed, kProductDisplayName, vcl::MB_OK | vcl::MB_ICONERROR);
  ShowDeviceInfoPanel(1);
}

void TFormMain::ReadMaciPod() {
  TActivityScope busy = FActivity.Begin(TActivity::acReadingSource);
  int8_t section = 0, percent = 30;
  BeginLoading("Reading From Mac Formatted iPod ...", section, percent);
  // A copy whose extraction reported an error is not shown as the iPod's content: some of it may be missing.
  std::string folder;
  if (!FMaciPod->ExtractError) {
    const std::string mac = FDataDir + kMacFolder;
    for (const std::string& name : SubFolders(mac)) {
      if (!WindowsiPodPhotoDatabase(mac + name + "/").empty()) {
        folder = mac + name + "/";
        break;
      }
    }
  }
  if (folder.empty()) {
    busy.End();
    MaciPodReadFailed();
    return;
  }
  iDevicePhone->iPodPathMac = folder;
  Notifier->SetupSection(section, 70);
  if (!iDevicePhone->ReadPhotodatabase(WindowsiPodPhotoDatabase(folder), ttiDevice)) {
    busy.End();
    MaciPodReadFailed();
    return;
  }
  iDevicePhone->F_PhotoDatabaseCopied = true;
  iDevicePhone->Photo_CameraRoll_Exist = !WindowsiPodCameraRollFolder(folder).empty();

  busy.Change(TActivity::acShowingSource);
  Notifier->SetupSection(section, 0);
  BuildMainTabs();
  GridAlbum->Show();
  FillAlbumGrid(false, {abtDeleted, abtUserCreate, abtCameraRoll, abtPhotoStream, abtLibrary, abtShared, abtBurst,
                        abtPanoramas, abtFavorite, abtHidden});
  GridAlbum->selectRowsAll();
  SizeMediaBoxes();  // the thumbnails beside the album list, not under it
  std::string message;
  ShowAllAlbumGridPhotos(message);
  ShowPhotosView(message, false);
}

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
    FMaciPod->ExtractPid = -1;
    FMaciPod->ExtractDeadline.Stop();
    if (FMaciPod->ExtractWatch) FMaciPod->ExtractWatch->SetEnabled(false);
    FMaciPod->ExtractJob.End();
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
