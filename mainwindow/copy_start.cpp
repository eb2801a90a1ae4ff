// The start and the end of every copy: the menus' Copy and Stop, the folder the user picks, the copy's options
// taken once as one value, the copier the source and tab call for, and the one end all copiers share (counts
// in the status line, failures in the error log, the window idle again, the folder chosen shown in the file
// manager). Also the JPEG copy of HEIC and HEIF pictures, made by Zentrix, that the device and backup copies
// ask for after each file.

#include <algorithm>
#include <utility>

#include "backups/backup_info.h"
#include "backups/pumped_worker.h"
#include "controls/control_common.h"
#include "converter/converter_client.h"
#include "foundation/common_functions.h"
#include "foundation/debug_log.h"
#include "foundation/gui/gui_bridge.h"
#include "foundation/log_class.h"
#include "foundation/process_messages.h"
#include "mainwindow/app_folders.h"
#include "mainwindow/copy_plan.h"
#include "mainwindow/device_states.h"
#include "mainwindow/helper_limits.h"
#include "mainwindow/main_form.h"
#include "mainwindow/product.h"
#include "mainwindow/source_rules.h"
#include "platform/rtl/exception_boundary.h"
#include "platform/rtl/file_io.h"
#include "platform/vcl/dialogs.h"
#include "platform/win/shell.h"

namespace lumora {

namespace {
// Said after the copy's count while a converter starts: a loaded machine may take seconds to load it.
constexpr const char* kStartingConverterText = "Starting Picture Converter...";
}  // namespace

struct TFormMain::TCopyStartState {
  static void TakeCopyItems(TFormMain& F);
  // While a copy runs, the "Save" button is its Stop, wherever the copy was started from.
  static void ShowSaveAsStop(TFormMain& F, bool Stop);
  // One conversion with its time limit, the window answering meanwhile. False when the copy ended or the
  // window closed before it was done (the converter was ended); otherwise Reason says why no answer came, or
  // that the converter refused the copy's folder.
  static bool RunConversion(TFormMain& F, win::HWND Converter, const TJpegCopyStep& Step, std::string& Reason);
  // The one rule for an item whose JPEG copy the copy's end cut off, for every kind of copy: it counts by what
  // the folder the copy holds has under the JPEG copy's name once the converter is gone. The converter writes
  // under a temporary name and renames that to the JPEG copy's name, never replacing, only once the file is
  // whole: a file there is whole, and the item counts as copied. None there: the item failed, and the log says
  // the copy ended first. True when the JPEG copy arrived; false too when no conversion was under way.
  static bool SettleCutOffConversion(TFormMain& F);
  // The copy a conversion belongs to (the device copy of Serial, or the copy from a folder) has ended, or is to
  // end now: Stop (the user was asked already), a new copy, closing.
  static bool CopyGone(const TFormMain& F, bool DeviceCopy, int Serial) {
    return F.FClosed || !F.FCopy.Job.Held() || F.FCopy.EndRequested || (!DeviceCopy && F.FCopy.Stop) ||
           (DeviceCopy && Serial != F.FCopy.DeviceCopySerial);
  }
};

// ---- Start ---------------------------------------------------------------------------------------------------
// The menus' "Copy" opens no panel: the copy takes none of its boxes.
void TFormMain::CopyOutPhotoClick(vcl::TObject*) { StartCopy(TCopyOptions()); }

void TFormMain::StartCopy(TCopyOptions Chosen) {
  // A second copy (or a copy during a load) would walk a selection and a tally the running work owns.
  if (FActivity.Busy()) return;
  TiDevice* device = nullptr;
  TMainTab shownTab = TMainTab::mtNone;
  if (!PhotosShownForCopy(device, shownTab)) return;
  const TiDeviceType kind = device->iDeviceType();
  const TSourceFamily family = SourceKindOf(kind).family;
  switch (CheckTab(kind, shownTab)) {
    case TTabCheck::tcOk: break;
    case TTabCheck::tcNoDevice: vcl::ShowMessage("No iDevice connected"); return;
    case TTabCheck::tcNoCache: vcl::ShowMessage("No iTunes Photo Cache"); return;
    case TTabCheck::tcNoView: return;
  }
  if (SelectManager_GetCount() == 0) {
    ShowStatusText("No Photo Selected");
    return;
  }
  ShowOverlayPanel(false, true, PanelCopy);
  const std::string folder = SelectFolderDialog(AsIControl(this), FSaveDir, "");
  if (folder.empty()) return;

  FSaveDir = folder;
  // From here on the copy reads its options from this value alone.
  Chosen.target.saveDir = folder;
  Chosen.kind = kind;
  Chosen.tab = shownTab;
  Chosen.dataDir = FDataDir;
  FCopy.Options = Chosen;
  // The error log names files below these folders by the folder's kind, never by the user's path.
  TLogClass::NameFolder(FCopy.Options.target.saveDir, "save folder");
  if (family == TSourceFamily::sfiPod) TLogClass::NameFolder(CameraRollRoot(*device), "device");
  TBackupInfo* backup = nullptr;
  if (family == TSourceFamily::sfBackup && GetCurrentBackupInfo(backup) && backup)
    TLogClass::NameFolder(backup->BackupPath(), "backup");
  // A folder that cannot be opened fails the copy at its end with the reason, as a failed flush does.
  FCopy.Batch.Begin(FCopy.Options.target.saveDir, FDataDir + kCopyJournalFile);
  FCopy.Stop = false;
  FCopy.EndRequested = false;
  FCopy.Asking = false;
  FCopy.ConverterUnstartable = false;
  FCopy.CopiedPhotoCountiPhone = 0;
  FCopy.LastFileSavedPathiPhone.clear();
  FCopy.IsDeviceCopy = false;
  TCopyStartState::TakeCopyItems(*this);
  FCopy.Tally.Reset(static_cast<int64_t>(FCopy.Items.size()));
  FCopy.Job = FActivity.Begin(TActivity::acCopying);
  TCopyStartState::ShowSaveAsStop(*this, true);
  ShowLoadingPanel(true, "Start Copy");
  ShowStatusText("");
  Notifier->SetupSection(100, 0);

  const int64_t selected = static_cast<int64_t>(FCopy.Items.size());
  std::string unwritable;
  if (!CanWriteInFolder(FCopy.Batch, unwritable)) {
    // Every item would fail for this one reason: it is said once, and no item is tried.
    FCopy.Tally.Failed(FCopy.Options.target.saveDir, FolderFailureReason(FCopy.Batch), selected);
    TLogClass::CreateErrorLog(TCopyTally::FailureLogText(FCopy.Tally.Failures().back()) + " (" + unwritable + ")");
    FinishCopy(false, false);
    return;
  }
  const bool returned = rtl::CallGuarded("StartCopy", [&] {
    switch (CopierFor(kind, shownTab)) {
      case TCopier::cpNone: break;
      case TCopier::cpiPodCameraRoll: CopyiPodCameraRoll(); break;
      case TCopier::cpiPodPhotoDatabase: CopyiPodPhotoDatabase(); break;
      case TCopier::cpConnector:
        FCopy.IsDeviceCopy = true;
        Notifier->SetSectionMaxValue(selected);
        CopyNextiPhoneFile();
        break;
      case TCopier::cpBackup:
        Notifier->SetSectionMaxValue(selected);
        CopyiTunesBackupPhotos();
        break;
      case TCopier::cpCache: CopyiTunesCachePhotos(); break;
    }
  });
  // The copiers that run to their end here finish the copy themselves; one that returned early, or any copy
  // left by an exception, still ends and the window is idle again. A device copy goes on with the
  // connector's replies.
  if (FCopy.Job.Held() && (!returned || !FCopy.IsDeviceCopy)) FinishCopy(true, FCopy.IsDeviceCopy);
}

// The selection walked once, when the copy starts, into values: nothing that happens to the view while the
// copy runs (a device that arrives, a tool's report, a view built again) can pull an item from under it.
void TFormMain::TCopyStartState::TakeCopyItems(TFormMain& F) {
  F.FCopy.Items.clear();
  F.FCopy.Next = 0;
  F.SelectManager_ResetEnumerator();
  TiPhoneImageSelect* tile = nullptr;
  while (F.SelectManager_MoveNext(tile))
    if (tile) F.FCopy.Items.push_back(CopyItemOf(*tile));
  F.SelectManager_FreeEnumerator();
}

void TFormMain::TCopyStartState::ShowSaveAsStop(TFormMain& F, bool Stop) {
  F.ButtonCopy->SetButtonText(Stop ? "Stop" : "Save");
  F.ButtonCopy->SetEnabled(true);
}

bool TFormMain::NextCopyItem(TCopyItem& Item) {
  if (FCopy.Next >= FCopy.Items.size()) return false;
  Item = FCopy.Items[FCopy.Next++];
  // Whatever is said of the copy from now on is said of this item, which counts once.
  FCopy.Tally.NextItem();
  return true;
}

void TFormMain::StopCopyPhotoClick(vcl::TObject*) {
  if (!FCopy.Job.Held() || FCopy.Asking) return;
  // The copy pauses while the question is open: a device copy hands out no further item meanwhile (the
  // copies Lumora makes itself wait below the question anyway).
  FCopy.Asking = true;
  const bool stop =
      vcl::MessageBox(this, "Stop copy file?", kProductDisplayName, vcl::MB_YESNO | vcl::MB_ICONQUESTION) == vcl::IDYES;
  FCopy.Asking = false;
  if (!FCopy.Job.Held()) return;  // it ended while the question was open
  if (stop) {
    FCopy.Stop = true;
    // A device copy ends now, whatever the connector does: a request still under way is cut off. The copies
    // Lumora makes itself ask before their next item.
    if (FCopy.IsDeviceCopy) EndiPhoneCopy(true, true);
  } else if (FCopy.IsDeviceCopy) {
    ResumeiPhoneCopy();
  }
}

// ---- End -----------------------------------------------------------------------------------------------------
// The item under way not written, or a file it writes beside its own (its Live Photo's movie, its JPEG copy):
// the item counts as failed, once, and the path and the whole reason go to the error log.
void TFormMain::CopyItemFailed(const std::string& Path, const std::string& Reason) {
  FCopy.Tally.Failed(Path, Reason);
  TLogClass::CreateErrorLog(TCopyTally::FailureLogText(FCopy.Tally.Failures().back()));
  DebugLog(TCopyTally::FailureLogText(FCopy.Tally.Failures().back()), dlError);
}

// The one end of every copy: status with the counts ("Copy Finished" / "Copy Terminated" when nothing
// failed), progress and loading panel cleared, the window idle, the content panel back, the folder chosen
// shown in the file manager. StopZentrix ends the converter (the device copy). Does nothing when no copy runs.
void TFormMain::FinishCopy(bool Terminated, bool EndZentrix) {
  if (!FCopy.Job.Held()) return;
  // A conversion still under way when the copy ends (a device copy stopped in the middle of it) is cut off
  // here: the converter goes first, so that nothing arrives after its item has been counted.
  if (EndZentrix || !FCopy.ConvertingOutput.empty()) StopZentrix();
  TCopyStartState::SettleCutOffConversion(*this);
  // The last file is looked at in the folder the copy holds, before the batch lets it go.
  std::string last = FCopy.LastFileSavedPathiPhone;
  if ((last.empty() || !FCopy.Batch.HoldsFile(last)) && !FCopy.Tally.LastFile().empty()) last = FCopy.Tally.LastFile();
  // Everything the copy wrote reaches the disk before the copy says it is done; a flush that fails (a disk
  // that reports an error) fails the copy with its reason. A helper that died or was ended in the middle of
  // a file left its temporary beside the target: the batch removes it, in the folders it wrote into only.
  const bool flushed = FCopy.Batch.Finish();
  if (!flushed) {
    FCopy.Tally.Unflushed(FCopy.Batch.Error());
    TLogClass::CreateErrorLog("Copy failed: " + FCopy.Batch.Error());
    DebugLog("Copy failed: " + FCopy.Batch.Error(), dlError);
  }
  ShowLoadingPanel(false, "");
  const std::string result = FCopy.Tally.StatusText(Terminated);
  ShowStatusText(result);  // clears the progress too
  // The line is short: the whole of it, and where the whole reason of every failure is, show over it.
  const TLogClass* log = TLogClass::GetInstance();
  if ((FCopy.Tally.FailedCount() > 0 || !flushed) && log) {
    std::string tip = FCopy.Tally.WholeStatusText(Terminated);
    if (!FCopy.Tally.Failures().empty()) tip += "\nThe first: " + FCopy.Tally.Failures().front().reason;
    Notifier->SetHint(tip + "\nThe whole reason of every failure is in the error log: " + log->ErrorLogFileName());
    Notifier->SetShowHint(true);
  }
  FCopy.ResultText = Notifier->Caption();
  FCopy.IsDeviceCopy = false;
  // However the copy ended (a device copy left by an exception too), nothing of it goes on.
  FCopy.DeviceCopyRunning = false;
  FCopy.Items.clear();
  FCopy.Next = 0;
  FCopy.Job.End();
  TCopyStartState::ShowSaveAsStop(*this, false);
  ShowContentPanel(FAppDisplayType);
  if (last.empty()) return;
  // The file manager shows the folder the user chose, with what the copy put there selected: the last file,
  // or the sub-folder it went into.
  const std::string entry = CopyEntryToShow(FCopy.Options.target.saveDir, last);
  if (!entry.empty() && win::ShellSelectFile(entry)) return;                                      // false when gone
  win::ShellOpenFolder(entry.empty() ? ExtractUnixFileDir(last) : FCopy.Options.target.saveDir);  // false when gone
}

// ---- JPEG copies of HEIC and HEIF pictures -------------------------------------------------------------------
void TFormMain::ConvertHeicToJpg(const std::string& FileName, std::string& ResultPath) {
  ResultPath = FileName;
  // The copied picture as it stands in the folder the copy holds, never by its path: what the path leads to
  // by now may be another folder's file.
  const rtl::TFileHandle copied = FCopy.Batch.OpenWritten(FileName);
  const TJpegCopyStep step = PlanJpegCopy(FCopy.Options, FileName, copied);
  // The picture is whole where it is; the item fails for its missing JPEG copy, and says so.
  auto failed = [&](const std::string& why) { CopyItemFailed(FileName, kNoJpegCopy + why); };
  std::string error;
  bool written = false;
  switch (step.action) {
    case jcNone: return;
    case jcGone: CopyItemFailed(step.output, "the copied picture was no longer there to make its JPEG copy"); break;
    case jcCopyBytes:
      // The picture is a JPEG already, whatever its name says: its JPEG copy is the same bytes.
      written = CopyToNewFile(copied, step.output, FCopy.Batch, error);
      if (!written) failed(error);
      break;
    case jcConvert: {
      // The converter writes it for the copy: it passes the batch's gate first.
      if (!FCopy.Batch.Include(step.output)) {
        failed(FCopy.Batch.Refusal());
        return;
      }
      FCopy.ConvertingPicture = FileName;
      FCopy.ConvertingOutput = step.output;
      // A converter still starting is waited for with the window answering, as long as its copy goes on; one
      // given up on has been ended by then. A copy waits for one start only: a converter that did not start
      // would cost each later picture the whole wait again. The wait is said after the count while it lasts.
      const bool deviceCopy = FCopy.IsDeviceCopy;
      const int serial = FCopy.DeviceCopySerial;
      std::string countText;
      bool startShown = false;
      const win::HWND converter = FCopy.ConverterUnstartable ? 0 : GetZentrixWindow([&] {
        if (!startShown && !TCopyStartState::CopyGone(*this, deviceCopy, serial)) {
          startShown = true;
          countText = LabelLoader->Caption();
          ShowLoadingPanel(true, countText + kStartingConverterText);
        }
        ProcessMessages();
        return !TCopyStartState::CopyGone(*this, deviceCopy, serial);
      });
      if (startShown && !TCopyStartState::CopyGone(*this, deviceCopy, serial)) ShowLoadingPanel(true, countText);
      std::string reason;
      bool copyGoesOn = true;
      if (TCopyStartState::CopyGone(*this, deviceCopy, serial)) {
        copyGoesOn = false;
      } else if (converter == 0) {
        reason = "the converter could not be started";
        FCopy.ConverterUnstartable = true;
      } else {
        // False when the copy ended meanwhile (the converter was ended).
        copyGoesOn = TCopyStartState::RunConversion(*this, converter, step, reason);
      }
      if (!copyGoesOn) {
        // A copy that ended from under the conversion (a device copy's Stop) has counted the item already.
        if (!FCopy.Job.Held() || FCopy.ConvertingOutput != step.output) return;
        written = TCopyStartState::SettleCutOffConversion(*this);
        break;
      }
      FCopy.ConvertingPicture.clear();
      FCopy.ConvertingOutput.clear();
      written = FCopy.Batch.HoldsFile(step.output);
      if (!written) failed(reason.empty() ? "the converter made no JPEG copy" : reason);
      break;
    }
  }
  ResultPath = JpegCopyResult(step, written);
}

bool TFormMain::TCopyStartState::SettleCutOffConversion(TFormMain& F) {
  if (F.FCopy.ConvertingOutput.empty()) return false;
  const std::string picture = std::exchange(F.FCopy.ConvertingPicture, {});
  const std::string output = std::exchange(F.FCopy.ConvertingOutput, {});
  if (F.FCopy.Batch.HoldsFile(output)) return true;
  F.CopyItemFailed(picture, kNoJpegCopy + std::string("the copy ended before the JPEG copy was made"));
  return false;
}

// The request runs on a worker while the window goes on answering. Its limit is fitted to the picture's size;
// it yields to the end of the copy and to closing, which end the converter. A converter that misses its limit
// has stalled: it is ended too, and started again at the next picture.
bool TFormMain::TCopyStartState::RunConversion(TFormMain& F, win::HWND Converter, const TJpegCopyStep& Step,
                                               std::string& Reason) {
  const int64_t limit = ConversionLimitMs(HelperTimeLimits(), Step.inputBytes);
  const int serial = F.FCopy.DeviceCopySerial;
  const bool deviceCopy = F.FCopy.IsDeviceCopy;
  const int64_t start = SteadyNowMs();
  bool answered = false, cutOff = false;
  win::LRESULT result = zentrix::kConvertDone;
  // The converter writes only into the very folder the copy holds, entering the output's folder from it as the
  // batch's gate enters it.
  const zentrix::TZentrixClient::TCopyFolder folder{F.FCopy.Batch.FolderPath(), F.FCopy.Batch.FolderIdentity()};
  RunWhilePumping(
      [&](const std::atomic<bool>&) {
        answered = zentrix::TZentrixClient::Convert(Converter, Step.code, Step.input, Step.output,
                                                    static_cast<unsigned>(limit), folder, &result);
      },
      [&] {
        ProcessMessages();
        // Stop cuts off a conversion now, not once a stalled one has missed its limit.
        if (!cutOff && CopyGone(F, deviceCopy, serial)) {
          cutOff = true;
          F.StopZentrix();
        }
        return true;
      });
  if (cutOff) return false;
  if (!answered && SteadyNowMs() - start >= limit) {
    Reason = "the converter did not finish within " + std::to_string((limit + 999) / 1000) + " s";
    F.StopZentrix();
  } else if (!answered) {
    Reason = "the converter ended before it was done";
  } else if (result != zentrix::kConvertDone) {
    Reason = ConverterRefusal(result);
  }
  return true;
}

}  // namespace lumora
