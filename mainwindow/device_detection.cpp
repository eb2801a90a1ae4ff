// Device detection: the search for a connected iPhone, iPad or iPod touch (through the connector), for a
// Windows-formatted iPod among the logical drives and for a Mac-formatted iPod (through the drive scan), the
// reaction to drives that come and go, the change of a model's kind with its status texts, and the action
// links of the connection status panel's three rows.
#include <unistd.h>

#include "foundation/common_functions.h"
#include "foundation/debug_log.h"
#include "foundation/process_messages.h"
#include "mainwindow/app_folders.h"
#include "mainwindow/device_states.h"
#include "mainwindow/ipod_drive.h"
#include "mainwindow/main_form.h"
#include "platform/win/drives.h"

namespace lumora {

struct TFormMain::TDetectionState {
  std::unique_ptr<win::TDriveChangeWatcher> DriveWatcher;  // made at the first search

  static bool ScanWindowsiPodDrives(TFormMain& F);
  static void ReadWindowsiPod(TFormMain& F);
  static void DeviceDisconnectedByUser(TFormMain& F, TiDeviceType Row, const std::string& Name);
  static TiDeviceConnectType& ConnectState(TFormMain& F, TiDeviceType Kind);
};

TiDeviceConnectType& TFormMain::TDetectionState::ConnectState(TFormMain& F, TiDeviceType Kind) {
  switch (StatusRowOf(Kind)) {
    case TStatusRow::srPod: return F.FiPodWindowsConnectType;
    case TStatusRow::srMac: return F.FiPodMacConnectType;
    case TStatusRow::srPhone:
    case TStatusRow::srNone: break;
  }
  return F.FiPhoneConnectType;
}

// ---- The search ---------------------------------------------------------------------------------------------
void TFormMain::LookingForiDevices(const TiDeviceTypeArray& Kinds) {
  FStopGetiPodWindowsDriver = false;
  // Drives that come and go are watched from the first search on.
  if (!FDetection->DriveWatcher && FHandle != 0) FDetection->DriveWatcher.reset(new win::TDriveChangeWatcher(FHandle));
  auto wanted = [&Kinds](TiDeviceType kind) { return std::find(Kinds.begin(), Kinds.end(), kind) != Kinds.end(); };

  if (wanted(itiPhone)) {
    StopOstlink();
    DeleteFolderContents(FDataDir + "iPhone/Thumbs/", false);
    ::unlink((FDataDir + "iPhone/Photo Database").c_str());
    FiPhoneConnectType = icDetecting;
    SetConnectionStatusTexts(icDetecting, itiPhone);
    // The rest follows the connector's report 1001.
    GetOstlinkWindow();
  }

  if (wanted(itiPodWindows)) {
    TActivityScope looking = FActivity.Begin(TActivity::acLookingForiPod);
    FiPodWindowsConnectType = icDetecting;
    SetConnectionStatusTexts(icDetecting, itiPodWindows);
    if (TDetectionState::ScanWindowsiPodDrives(*this)) TDetectionState::ReadWindowsiPod(*this);
  }

  if (wanted(itiPodMAC) && FRunAsAdmin) {
    TActivityScope looking = FActivity.Begin(TActivity::acLookingForiPod);
    FiPodMacConnectType = icDetecting;
    SetConnectionStatusTexts(icDetecting, itiPodMAC);
    StartMaciPodScan();
  }
}

bool TFormMain::TDetectionState::ScanWindowsiPodDrives(TFormMain& F) {
  const TiDeviceType current = F.iDevicePhone->iDeviceType();
  // The iPod already read is no second iPod.
  std::vector<std::string> drives;
  for (const std::string& mountPoint : win::GetLogicalDrives())
    if (current != itiPodWindows || iPodDriveFromMountPoint(mountPoint) != F.iDevicePhone->iPodDriveWindows)
      drives.push_back(mountPoint);
  const TiPodDriveScan scan = ScanForWindowsiPod(drives, [&F] {
    ProcessMessages();
    if (!F.FStopGetiPodWindowsDriver && !F.FClosed) return true;
    F.ShowStatusText("Stops Looking for iPod");
    return false;
  });
  if (!scan.Drive.empty()) {
    if (F.iDevicePhone->iDeviceType() == itNone) {
      F.ChangeiDeviceType(F.iDevicePhone.get(), itiPodWindows);
      F.iDevicePhone->iPodDriveWindows = scan.Drive;
      return true;
    }
    F.FiPodWindowsConnectType = icDisconnected;
    F.SetConnectionStatusTexts(icDisconnected, itiPodWindows);
    F.ShowMoreThanOneDeviceNotice(itiPodWindows);
    return false;
  }
  // Nothing found: the row tells so, unless it still shows the iPod that is read.
  F.FiPodWindowsConnectType = F.iDevicePhone->iDeviceType() == itiPodWindows ? icConnected : icNone;
  F.SetConnectionStatusTexts(F.FiPodWindowsConnectType, itiPodWindows);
  return false;
}

void TFormMain::TDetectionState::ReadWindowsiPod(TFormMain& F) {
  const int read = F.FDeviceRead;
  TiDevice& device = *F.iDevicePhone;
  const std::string drive = device.iPodDriveWindows;
  F.SetCurrentTreeViewPanel(F.UpdateTreeChildNode(F.FiDeviceTreeViewPanel, "iPod", "", true, {}));
  int8_t section = 0, percent = 30;
  TActivityScope busy = F.FActivity.Begin(TActivity::acReadingSource);
  {
    F.BeginLoading("Reading From iPod ...", section, percent);
    device.ReadPhotodatabase(WindowsiPodPhotoDatabase(drive), ttiDevice);
    device.F_PhotoDatabaseCopied = true;
    try {
      device.Photo_CameraRoll_Exist = !WindowsiPodCameraRollFolder(drive).empty();
    } catch (const std::exception&) {
      device.Photo_CameraRoll_Exist = false;
    }
    // The iPod went while it was read: its removal has already said so.
    if (read != F.FDeviceRead) return;
  }
  busy.Change(TActivity::acShowingSource);
  F.Notifier->SetupSection(section, 70);
  F.BuildMainTabs();
  F.GridAlbum->SetVisible(!device.Photo_CameraRoll_Exist);
  F.FillAlbumGrid(false, {abtDeleted, abtUserCreate, abtCameraRoll, abtPhotoStream, abtLibrary, abtShared, abtBurst,
                          abtPanoramas, abtFavorite, abtHidden});
  F.GridAlbum->selectRowsAll();
  F.ImagesBox->SetWidth(F.PanelMedia->ClientWidth() - (F.GridAlbum->Visible() ? F.GridAlbum->Width() : 0));
  std::string message;
  if (device.Photo_CameraRoll_Exist)
    F.ShowiPodCameraRoll(message);
  else
    F.ShowAllAlbumGridPhotos(message);
  if (read != F.FDeviceRead) return;
  F.ShowPhotosView(message, false);
}

// ---- Kinds and their texts ----------------------------------------------------------------------------------
void TFormMain::ChangeiDeviceType(TiDevice* Device, TiDeviceType NewKind) {
  const TiDeviceType old = Device->iDeviceType();
  const bool connected = Device == iDevicePhone.get();
  if (NewKind == itNone && old != itNone) {
    SetShowCopySizeProgress(false);
    Device->ClearPhotoSettings();
    FillAlbumGrid(true, {});
    if (IsDeviceKind(old)) {
      TDetectionState::ConnectState(*this, old) = icDisconnected;
      SetConnectionStatusTexts(icDisconnected, old);
      ShowStatusText(DeviceGoneCaption(old));
    }
  }
  Device->SetiDeviceType(NewKind);
  if (!connected) return;
  // Whatever was under way for the device before is over.
  ++FDeviceRead;
  if (FCurrentTreeViewPanel && SourceNodeOf(*FCurrentTreeViewPanel) == TSourceNode::snDevice) SourceChanged();
  Image32DetectiDevicesCheck->Hide();
  if (IsDeviceKind(NewKind)) {
    TDetectionState::ConnectState(*this, NewKind) = icConnected;
    SetConnectionStatusTexts(icConnected, NewKind);
    ShowStatusText(DeviceComesCaption(NewKind));
    Image32DetectiDevicesCheck->Show();
  }
}

void TFormMain::GetiDeviceTypeName(TiDeviceType Kind, std::string& Name) { DeviceTypeName(Kind, Name); }

void TFormMain::ShowMoreThanOneDeviceNotice(TiDeviceType NewKind) {
  std::string note;
  for (const std::string& line : MoreThanOneDeviceNote(iDevicePhone->iDeviceType(), NewKind))
    note += (note.empty() ? "" : "\r\n") + line;
  ShowConnectionStatusPanel(note, "exclamation-triangle.svg");
}

// ---- Drives that come and go --------------------------------------------------------------------------------
void TFormMain::WMDeviceChange(win::WPARAM wParam) {
  try {
    if (wParam == win::DBT_DEVICEARRIVAL) {
      // A search that finds an iPod reads it and takes the view: while other work runs it waits for its end,
      // once however many drives came meanwhile.
      if (FActivity.Busy())
        FActivity.Defer([this] { WMDeviceChange(win::DBT_DEVICEARRIVAL); }, "drive arrival");
      else
        LookingForiDevices({itiPodWindows, itiPodMAC});
    } else if (wParam == win::DBT_DEVICEREMOVECOMPLETE) {
      const TiDeviceType kind = iDevicePhone->iDeviceType();
      std::string message;
      if (kind == itiPodWindows && !win::IsLogicalDrive(iDevicePhone->iPodDriveWindows)) message = "iPod Disconnected";
      // The Mac iPod's extracted copy stays; any removal may have been that iPod.
      else if (kind == itiPodMAC)
        message = "Mac Formatted iPod Disconnected";
      if (message.empty()) return;
      if (FActivity.Busy()) {
        // A copy from the Windows iPod that went ends first, with what it copied so far (a Mac iPod's copy
        // reads the extracted files, which stay); the view changes once the window is idle.
        if (kind == itiPodWindows && FCopy.Job.Held() && !FCopy.IsDeviceCopy) FCopy.EndRequested = true;
        FActivity.Defer([this] { WMDeviceChange(win::DBT_DEVICEREMOVECOMPLETE); }, "drive removal");
        return;
      }
      ChangeiDeviceType(iDevicePhone.get(), itNone);
      MainTab->Hide();
      GridAlbum->Hide();
      ShowPhotosView(message, false);
      UpdateTreeChildNode(FiDeviceTreeViewPanel, "No iDevice Detected", "", true, {});
    }
  } catch (const std::exception& e) {
    DebugLog(std::string("WMDeviceChange: ") + e.what(), 1);
  }
}

// ---- The action links -----------------------------------------------------------------------------------------
void TFormMain::TDetectionState::DeviceDisconnectedByUser(TFormMain& F, TiDeviceType Row, const std::string& Name) {
  F.ShowConnectionStatusPanel(Name + " Disconnected", "info-circle.svg");
  TDetectionState::ConnectState(F, Row) = icDisconnected;
  F.SetConnectionStatusTexts(icDisconnected, Row);
  F.UpdateTreeChildNode(F.FiDeviceTreeViewPanel, "No iDevice Detected", "", true, {});
  F.ChangeiDeviceType(F.iDevicePhone.get(), itNone);
  F.MainTab->Hide();
  F.GridAlbum->Hide();
  F.ShowPhotosView(Name + " Disconnected", false);
}

void TFormMain::LabelDetectiPhoneActionClick(vcl::TObject*) {
  // "Skip Detect" stops work; the others start or drop a read and wait until the window is idle.
  if (FiPhoneConnectType != icDetecting && FActivity.Busy()) return;
  LabelDetectiPhoneAction->SetEnabled(false);
  std::string name;
  GetiDeviceTypeName(iDevicePhone->iDeviceType(), name);
  switch (FiPhoneConnectType) {
    case icConnected: TDetectionState::DeviceDisconnectedByUser(*this, itiPhone, name); break;
    case icDetecting:
      StopOstlink();
      FiPhoneConnectType = icNone;
      ShowConnectionStatusPanel("", "");
      SetConnectionStatusTexts(icNone, itiPhone);
      break;
    case icDisconnected:
    case icNone:
      if (FiPhoneConnectType == icDisconnected) {
        // "Redetect Now": whatever the window holds of a device is let go without further ado.
        iDevicePhone->SetiDeviceType(itNone);
        ++FDeviceRead;
      }
      if (iDevicePhone->iDeviceType() == itNone) {
        ShowConnectionStatusPanel("", "");
        LookingForiDevices({itiPhone});
      } else {
        LabelDetectiPhoneAction->SetEnabled(true);
        ShowConnectionStatusPanel(
            "Can't Connect More Than One iDevice, Please click 'Disconnect It' on " + name + " at first",
            "exclamation-triangle.svg");
      }
      break;
  }
}

void TFormMain::LabelDetectiPodWindowsActionClick(vcl::TObject*) {
  if (FiPodWindowsConnectType != icDetecting && FActivity.Busy()) return;
  LabelDetectiPodWindowsAction->SetEnabled(false);
  std::string name;
  GetiDeviceTypeName(iDevicePhone->iDeviceType(), name);
  switch (FiPodWindowsConnectType) {
    case icDetecting:
      // The scan sees it between two drives; the link comes back with the row's texts when it ends.
      FStopGetiPodWindowsDriver = true;
      ShowConnectionStatusPanel("", "");
      break;
    case icConnected: TDetectionState::DeviceDisconnectedByUser(*this, itiPodWindows, "iPod"); break;
    case icDisconnected:
    case icNone: ButtoniDeviceInfoWaitingGuideiPodActionClick(nullptr); break;
  }
}

void TFormMain::LabelDetectiPodMacActionClick(vcl::TObject*) {
  // A running extraction is the row's own work: "Disconnect It" ends it.
  if (FiPodMacConnectType != icDetecting && FActivity.BusyBesides(TActivity::acExtractingMaciPod)) return;
  LabelDetectiPodMacAction->SetEnabled(false);
  switch (FiPodMacConnectType) {
    case icDetecting:
      StopMaciPodScan();
      ShowConnectionStatusPanel("", "");
      break;
    case icConnected:
      StopMaciPodScan();  // an extraction that still runs ends with it
      TDetectionState::DeviceDisconnectedByUser(*this, itiPodMAC, "Mac Formatted iPod");
      break;
    case icDisconnected:
    case icNone: ButtoniDeviceInfoWaitingGuideiPodMacActionClick(nullptr); break;
  }
}

void TFormMain::ButtoniDeviceInfoWaitingGuideiPodActionClick(vcl::TObject*) {
  if (iDevicePhone->iDeviceType() == itNone) {
    ShowConnectionStatusPanel("", "");
    LookingForiDevices({itiPodWindows});
    return;
  }
  std::string name;
  GetiDeviceTypeName(iDevicePhone->iDeviceType(), name);
  ShowConnectionStatusPanel(
      "Can't Connect More Than One iDevice, Please click 'Disconnect It' on " + name + " at first",
      "exclamation-triangle.svg");
  LabelDetectiPodWindowsAction->SetEnabled(true);
}

void TFormMain::ButtoniDeviceInfoWaitingGuideiPodMacActionClick(vcl::TObject*) {
  // What can be known here is checked before a restart is offered: a restart that could only end in
  // nothing (another device is read, the archive tool or 7-Zip is missing) is not offered; each says why.
  if (iDevicePhone->iDeviceType() != itNone) {
    std::string name;
    GetiDeviceTypeName(iDevicePhone->iDeviceType(), name);
    ShowConnectionStatusPanel(
        "Can't Connect More Than One iDevice, Please click 'Disconnect It' on " + name + " at first",
        "exclamation-triangle.svg");
    LabelDetectiPodMacAction->SetEnabled(true);
    return;
  }
  if (!MaciPodToolsReady()) {
    LabelDetectiPodMacAction->SetEnabled(true);
    return;
  }
  if (!FRunAsAdmin) {
    LabelDetectiPodMacAction->SetEnabled(true);
    OfferMaciPodRestart();
    return;
  }
  ShowConnectionStatusPanel("", "");
  FMacScanAsked = true;
  LookingForiDevices({itiPodMAC});
}

}  // namespace lumora
