// The start and the end of every copy: the menus' Copy and Stop, the folder the user picks, the copier the
// source and tab call for, and the one end all copiers share (counts in the status line, failures in the
// error log, the window idle again, the last file shown in the file manager). Also the JPEG copy of HEIC and
// HEIF pictures, made by Zentrix, that the device and backup copies ask for after each file.
#include "controls/control_common.h"
#include "converter/converter_client.h"
#include "foundation/common_functions.h"
#include "foundation/debug_log.h"
#include "foundation/gui/gui_bridge.h"
#include "foundation/log_class.h"
#include "mainwindow/app_folders.h"
#include "mainwindow/copy_plan.h"
#include "mainwindow/device_states.h"
#include "mainwindow/main_form.h"
#include "mainwindow/product.h"
#include "mainwindow/view_support.h"
#include "platform/rtl/exception_boundary.h"
#include "platform/vcl/dialogs.h"
#include "platform/win/shell.h"

namespace lumora {

// ---- Start ---------------------------------------------------------------------------------------------------
void TFormMain::CopyOutPhotoClick(vcl::TObject*) {
  TiPhoneStyleCheckBoxTab tab;
  TiDevice* device = nullptr;
  if (!MainTab->GetTab(MainTab->CheckIndex(), tab) || !GetCurrentiDevice(device) || !device) return;
  // A second copy (or a copy during a load) would walk a selection and a tally the running work owns.
  if (IsWorking()) return;
  const int tabValue = tab.DataType;
  const TiDeviceType kind = device->iDeviceType();
  switch (tabValue) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
      if (kind == itNone) {
        vcl::ShowMessage("No iDevice connected");
        return;
      }
      break;
    case 5:
      if (kind != itiTunesCache) {
        vcl::ShowMessage("No iTunes Photo Cache");
        return;
      }
      break;
    default: return;
  }
  if (SelectManager_GetCount() == 0) {
    ShowStatusText("No Photo Selected");
    return;
  }
  ShowOverlayPanel(false, true, PanelCopy);
  const std::string folder = SelectFolderDialog(AsIControl(this), FSaveDir, "");
  if (folder.empty()) return;

  FSaveDir = folder;
  // A folder that cannot be opened fails the copy at its end with the reason, as a failed flush does.
  FCopyBatch.Begin(FSaveDir, FDataDir + kCopyJournalFile);
  FStopCopy = false;
  FCopiedPhotoCountiPhone = 0;
  ThreadAndMessageCounter = 0;
  FLastFileSavedPathiPhone.clear();
  FCopyTally.Reset();
  FCopyIsDeviceCopy = false;
  IsWorkingOn_Copy = true;
  ShowLoadingPanel(true, "Start Copy");
  ShowStatusText("");
  Notifier->SetupSection(100, 0);

  const int64_t selected = SelectManager_GetCount();
  std::string unwritable;
  if (!CanWriteInFolder(FSaveDir, unwritable)) {
    // Every item would fail for this one reason: it is said once, and no item is tried.
    FCopyTally.Failed(FSaveDir, kFolderNotWritable, selected);
    TLogClass::CreateErrorLog(TCopyTally::FailureLogText(FCopyTally.Failures().back()) + " (" + unwritable + ")");
    FinishCopy(false, false);
    return;
  }
  const bool returned = rtl::CallGuarded("CopyOutPhotoClick", [&] {
    if (IsiPodKind(kind)) {
      if (tabValue == 3) CopyiPodCameraRoll();
      else if (tabValue != 5) CopyiPodPhotoDatabase();
    } else if (IsPhoneKind(kind) && tabValue != 5) {
      FCopyIsDeviceCopy = true;
      Notifier->SetSectionMaxValue(selected);
      SelectManager_ResetEnumerator();
      CopyNextiPhoneFile();
    } else if (kind == itiTunes && tabValue != 5) {
      Notifier->SetSectionMaxValue(selected);
      CopyiTunesBackupPhotos();
    } else if (kind == itiTunesCache && tabValue == 5) {
      CopyiTunesCachePhotos();
    }
  });
  // The copiers that run to their end here finish the copy themselves; one that returned early, or any copy
  // left by an exception, still ends and the window is idle again. A device copy goes on with the
  // connector's replies.
  if (IsWorkingOn_Copy && (!returned || !FCopyIsDeviceCopy)) FinishCopy(true, FCopyIsDeviceCopy);
}

void TFormMain::StopCopyPhotoClick(vcl::TObject*) {
  if (!IsWorkingOn_Copy) return;
  if (vcl::MessageBox(this, "Stop copy file?", kProductDisplayName, vcl::MB_YESNO | vcl::MB_ICONQUESTION) ==
      vcl::IDYES) {
    FStopCopy = true;
  }
}

// ---- End -----------------------------------------------------------------------------------------------------
void TFormMain::CopyItemFailed(const std::string& Path, const std::string& Reason) {
  FCopyTally.Failed(Path, Reason);
  TLogClass::CreateErrorLog(TCopyTally::FailureLogText(FCopyTally.Failures().back()));
  DebugLog(TCopyTally::FailureLogText(FCopyTally.Failures().back()), dlError);
}

void TFormMain::FinishCopy(bool Terminated, bool StopZentrix) {
  if (!IsWorkingOn_Copy) return;
  if (StopZentrix) StopConverter();
  SelectManager_FreeEnumerator();
  // Everything the copy wrote reaches the disk before the copy says it is done; a flush that fails (a disk
  // that reports an error) fails the copy with its reason.
  if (!FCopyBatch.Finish()) {
    FCopyTally.Unflushed(FCopyBatch.Error());
    TLogClass::CreateErrorLog("Copy failed: " + FCopyBatch.Error());
    DebugLog("Copy failed: " + FCopyBatch.Error(), dlError);
  }
  ShowLoadingPanel(false, "");
  ShowStatusText(FCopyTally.StatusText(Terminated));  // clears the progress too
  IsWorkingOn_Copy = false;
  FCopyIsDeviceCopy = false;
  ShowContentPanel(FAppDisplayType);
  std::string last = FLastFileSavedPathiPhone;
  if (last.empty() || !view::RegularFileExists(last)) last = FCopyTally.LastFile();
  if (!last.empty() && view::RegularFileExists(last)) win::ShellSelectFile(last);
}

// ---- JPEG copies of HEIC and HEIF pictures -------------------------------------------------------------------
void TFormMain::ConvertHeicToJpg(const std::string& FileName, std::string& ResultPath) {
  ResultPath = FileName;
  TiDevice* device = nullptr;
  GetCurrentiDevice(device);
  const TiDeviceType kind = device ? device->iDeviceType() : itNone;
  const TJpegCopyStep step = PlanJpegCopy(FileName, kind, CopyOptionChecked(CheckBoxSaveConvertHEIC));
  std::string error;
  switch (step.action) {
    case jcNone: return;
    case jcCopyBytes:
      // The picture is a JPEG already, whatever its name says: its JPEG copy is the same bytes.
      if (!CopyToNewFile(rtl::OpenFileNotLink(step.input), step.output, FCopyBatch, error))
        CopyItemFailed(step.output, error);
      break;
    case jcConvert:
      FCopyBatch.Include(step.output);  // the converter writes it for the copy
      SendHeicConvertRequest(GetConverterWindow(), step.input, step.output,
                             step.code == zentrix::ZENTRIX_HEIC_TO_JPEG);
      if (!view::RegularFileExists(step.output)) {
        CopyItemFailed(step.output, FZentrixHandle ? "the converter made no JPEG copy"
                                                   : "the converter could not be started");
      }
      break;
  }
  ResultPath = JpegCopyResult(step);
}

void TFormMain::SendHeicConvertRequest(win::HWND Handle, const std::string& InputPath,
                                       const std::string& OutputPath, bool IsHeic) {
  if (!Handle) return;
  zentrix::TConverterClient::Convert(Handle, IsHeic ? zentrix::ZENTRIX_HEIC_TO_JPEG : zentrix::ZENTRIX_HEIF_TO_JPEG,
                                     InputPath, OutputPath);
}

}  // namespace lumora
