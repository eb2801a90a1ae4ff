// The reports that reach the main window as WM_COPYDATA, from the device connector and the archive tool, and
// the progress messages of the catalogue's readers. A connected device arrives (its identity, the data
// folder sent back, the library read asked for on a worker thread), its library files are read once the
// connector has copied them, and the device goes when the connector says so or can no longer answer.
#include "connector/connector_client.h"
#include "foundation/debug_log.h"
#include "foundation/log_class.h"
#include "mainwindow/app_folders.h"
#include "mainwindow/device_states.h"
#include "mainwindow/helper_limits.h"
#include "mainwindow/main_form.h"
#include "mainwindow/message_thread.h"
#include "platform/programs/archive_tool/archive_tool_protocol.h"
#include "platform/rtl/decimal.h"

namespace lumora {

struct TFormMain::TDispatchState {
  static void SendDataFolder(TFormMain& F, win::HWND Connector);
  static void LibraryFilesCopied(TFormMain& F, const std::string& List);
  // 1002 for the device the window holds: a copy from it ends, then the device is let go.
  static void ConnectedDeviceRemoved(TFormMain& F);
  static void DropConnectedDevice(TFormMain& F);
  static void DeviceArrived(TFormMain& F, const std::string& Payload);
};

namespace {

// The reports' numbers are decimal digits only (no sign, blank or hexadecimal form); anything else is ignored.
// At most 18 digits, so every number taken fits int64_t.
bool ReportNumber(const std::string& text, int64_t& value) {
  std::uint64_t number = 0;
  if (text.size() > 18 || !rtl::ParseDecimal(text, &number)) return false;
  value = static_cast<int64_t>(number);
  return true;
}

// The key under which a device's event waits for the idle moment: one event a device, the last one wins.
std::string DeviceEventKey(const std::string& udid) { return "device " + udid; }

}  // namespace

win::LRESULT TFormMain::WMCopyData(win::WPARAM, win::LPARAM lParam) {
  const auto* cds = reinterpret_cast<const win::COPYDATASTRUCT*>(lParam);
  if (!cds || !iDevicePhone) return 0;
  const TiDeviceType kind = iDevicePhone->iDeviceType();
  const bool phone = IsPhoneKind(kind);
  int64_t number = 0;
  switch (cds->dwData) {
    case ostlink::OSTLINK_DEVICE_ARRIVED: TDispatchState::DeviceArrived(*this, ostlink::DecodeReportText(*cds)); break;
    case ostlink::OSTLINK_FILE_LIST:
      if (phone) {
        const std::string list = ostlink::DecodeReportText(*cds);
        if (list.rfind(ostlink::kFileListPrefix, 0) != 0) break;
        // The report ends the library read under way; while other work runs it is kept for later.
        if (FActivity.BusyBesides(TActivity::acReadingDevice))
          FActivity.Defer([this, list] {
            if (IsPhoneKind(iDevicePhone->iDeviceType())) TDispatchState::LibraryFilesCopied(*this, list);
          });
        else
          TDispatchState::LibraryFilesCopied(*this, list);
      }
      break;
    case ostlink::OSTLINK_DEVICE_REMOVED:
      // The UDID comes back as the connector held it: its UTF-8 bytes, one per UTF-16 unit.
      if (phone && ostlink::DecodeReportBytes(*cds) == FDeviceUniqueDeviceID)
        TDispatchState::ConnectedDeviceRemoved(*this);
      else  // a device that came and went while the window was busy is never read
        FActivity.CancelDeferred(DeviceEventKey(ostlink::DecodeReportBytes(*cds)));
      break;
    case ostlink::OSTLINK_RANGE_COPIED:
    case ostlink::OSTLINK_MEDIA_COPIED:
      if (phone) iPhoneCopyReply(static_cast<win::DWORD>(cds->dwData), ostlink::DecodeReportBytes(*cds));
      break;
    case ostlink::OSTLINK_FILE_SIZE:
      if (phone && ReportNumber(ostlink::DecodeReportText(*cds), number)) {
        DeviceRequestSignOfLife(number);
        // A new file: its section starts from the beginning; a copy's bar counts the whole copy.
        if (!DeviceCopyFileProgress(number, 0)) {
          Notifier->SetupSection(100, number);
          Notifier->SetSectionCurrentValue(0);
        }
      }
      break;
    case ostlink::OSTLINK_BYTES_COPIED:
      if (phone && ReportNumber(ostlink::DecodeReportText(*cds), number)) {
        DeviceRequestSignOfLife();
        if (!DeviceCopyFileProgress(-1, number)) Notifier->SetSectionCurrentValue(number);
      }
      break;
    case ostlink::OSTLINK_PAIRING_NEEDED:
      ShowInfoPanel(TInfoPanelKind::ipPairingNeeded, "", "", "", "", false, "", "");
      ShowStatusText("Action Required");
      break;
    case ostlink::OSTLINK_NOT_PAIRED:
      ShowInfoPanel(TInfoPanelKind::ipNotPaired, "", "", "", "", false, "", "");
      ShowStatusText("Action Required");
      break;
    case archive_tool::kReportExtractTotal:
    case archive_tool::kReportExtractDone:
    case archive_tool::kReportExtractEnd:
    case archive_tool::kReportMacIpod: return WMArchiveToolReport(*cds);
    default: break;  // 1009 and anything unknown
  }
  return 0;
}

// ---- A device arrives -------------------------------------------------------------------------------------
void TFormMain::TDispatchState::DeviceArrived(TFormMain& F, const std::string& Payload) {
  TArrivedDevice arrived;
  const TArrival parsed = ParseDeviceArrival(Payload, arrived);
  if (parsed == TArrival::arIgnored) return;
  if (parsed == TArrival::arDevice && IsPhoneKind(F.iDevicePhone->iDeviceType()) &&
      arrived.Identity.udid == F.FDeviceUniqueDeviceID) {
    // The connector was started again (it ended in the middle of a copy) and reports the device the window
    // holds: no other device came. It only needs the data folder again.
    TDispatchState::SendDataFolder(F, F.GetOstlinkWindow());
    return;
  }
  // A device read or shown now would take the view from under the work that runs: it waits for its end.
  if (F.FActivity.Busy()) {
    // One event a device waits: a device reported again replaces its earlier report, and its removal drops it.
    ostlink::TDeviceIdentity identity;
    ostlink::SplitDeviceIdentity(Payload, &identity);
    F.FActivity.Defer([&F, Payload] { TDispatchState::DeviceArrived(F, Payload); }, DeviceEventKey(identity.udid));
    return;
  }
  if (parsed == TArrival::arUnknownType) {
    F.ShowStatusText("Device Type Error");
    return;
  }
  if (F.iDevicePhone->iDeviceType() != itNone) {
    // Another device is being read: it keeps its identity, so that its own removal is still recognised.
    F.FiPhoneConnectType = icDisconnected;
    F.SetConnectionStatusTexts(icDisconnected, arrived.Kind);
    F.ShowMoreThanOneDeviceNotice(arrived.Kind);
    return;
  }
  F.FDeviceUniqueDeviceID = arrived.Identity.udid;
  F.FDeviceProductType = arrived.Identity.productType;
  F.FDeviceProductVersion = arrived.Identity.productVersion;
  F.FDeviceName = arrived.DisplayName;
  // The tree names the read before any status says it (each status is drawn at once).
  F.SetCurrentTreeViewPanel(F.UpdateTreeChildNode(F.FiDeviceTreeViewPanel, "Reading Data", "", true, {}));
  F.ChangeiDeviceType(F.iDevicePhone.get(), arrived.Kind);
  F.ShowOverlayPanel(false, true, F.PanelInfo);
  F.ShowOverlayPanel(false, true, F.PanelDetectiDevices);
  F.ImageiDeviceConnectionArrow->Hide();
  F.ShowStatusText("Reading From " + F.FDeviceName);

  // The connector copies the library into the data folder and its sub-folders: those gone are made again, and
  // where one cannot be made or written, a read that shows nothing says why instead of that there is no photo.
  F.FDeviceFoldersUnwritable = DeviceCannotBeReadText(F.FDataDirProblem, PrepareDeviceFolders(F.FDataDir));

  // The connector writes the library's copies into the data folder it is told here.
  const win::HWND connectorWindow = F.GetOstlinkWindow();
  TDispatchState::SendDataFolder(F, connectorWindow);

  F.FDeviceReadJob = F.FActivity.Begin(TActivity::acReadingDevice);
  int8_t section = 0, percent = 100;
  F.BeginLoading("Reading From " + F.FDeviceName + "...", section, percent);

  // The read is known to be done only by the report 203, which the connector sends before it answers the
  // request. So when the request's thread has ended and no 203 came (the connector ended before it answered,
  // or answered without the list), none will come any more: the device is gone for the window.
  F.FDeviceReadReported = false;
  const int read = F.FDeviceRead;
  auto thread = std::make_unique<TMessageThread>();
  thread->SetRequests({{ostlink::OSTLINK_READ_PHOTO_LIBRARY, "", ""}});
  thread->SetiPhoneinterfaceHandle(connectorWindow);
  thread->SetMainFormHandle(F.FHandle);
  thread->OnTerminate = [&F, read](rtl::TObject* sender) {
    const auto* ended = static_cast<TMessageThread*>(sender);
    if (read != F.FDeviceRead || F.FDeviceReadReported || !IsPhoneKind(F.iDevicePhone->iDeviceType())) return;
    if (ended->Answered()) DebugLog("The connector answered the library request without its file list", 1);
    TDispatchState::DropConnectedDevice(F);
  };
  F.StartMessageThread(std::move(thread));
  F.StartDeviceRequestWatch(-1);
}

void TFormMain::TDispatchState::SendDataFolder(TFormMain& F, win::HWND Connector) {
  // A short command: a connector that does not take it at once has stalled and is ended (the read that
  // follows then fails and lets the device go).
  if (Connector != 0 &&
      !ostlink::TOstlinkClient::Send(Connector, ostlink::OSTLINK_DATA_FOLDER, F.FDataDir,
                                     static_cast<unsigned>(HelperTimeLimits().CommandMs)) &&
      win::IsWindow(Connector)) {
    DebugLog("The connector did not take the data folder in time: it is ended", 1);
    F.StopOstlink();
  }
}

// ---- Its library files were copied ------------------------------------------------------------------------
void TFormMain::TDispatchState::LibraryFilesCopied(TFormMain& F, const std::string& List) {
  F.FDeviceReadReported = true;
  F.StopDeviceRequestWatch();
  // The read goes on in this handler, then shows what it read; every way out leaves the window idle.
  TActivityScope job = std::move(F.FDeviceReadJob);
  if (!job.Held()) job = F.FActivity.Begin(TActivity::acReadingDevice);
  // Reading pumps messages: when the device goes meanwhile (a click on "Disconnect It"), what was read of it
  // is not shown.
  const int read = F.FDeviceRead;
  TiDevice& device = *F.iDevicePhone;
  ApplyFileList(List, device);
  int8_t section = 0;
  {
    F.Notifier->SetupSection(section, 50);
    if (device.F_PhotoDatabaseCopied && !device.ReadPhotodatabase(F.FDataDir + "iPhone/Photo Database", ttiDevice))
      device.F_PhotoDatabaseCopied = false;
    if (read != F.FDeviceRead) return;
    // Both library reads share the section: the photo library's reader moves it.
    if (device.F_PhotossqliteCopied) device.ReadPhotosSqlite(F.FDataDir + "pdsq.qlx");
    if (read != F.FDeviceRead) return;
    F.SetCurrentTreeViewPanel(F.UpdateTreeChildNode(F.FiDeviceTreeViewPanel, F.FDeviceName, "", true, {}));
  }
  job.Change(TActivity::acShowingSource);
  F.Notifier->SetupSection(section, 50);
  F.BuildMainTabs();
  F.GridAlbum->Hide();
  F.FillAlbumGrid(false, {abtCameraRoll});
  F.GridAlbum->selectRowsAll();
  F.ImagesBox->SetWidth(F.PanelMedia->ClientWidth() - (F.GridAlbum->Visible() ? F.GridAlbum->Width() : 0));
  std::string message;
  F.ShowAllAlbumGridPhotos(message);
  if (read != F.FDeviceRead) return;
  if (!message.empty() && !F.FDeviceFoldersUnwritable.empty()) {
    message = F.FDeviceFoldersUnwritable;
    TLogClass::CreateErrorLog(message);
  }
  F.ShowPhotosView(message, false);
}

// ---- The device goes --------------------------------------------------------------------------------------
void TFormMain::TDispatchState::ConnectedDeviceRemoved(TFormMain& F) {
  // The device's own work ends with it: its read waiting for the library, a copy from it (no reply of the
  // device can come any more). The view changes now unless other work runs; then a copy from the device ends
  // first, with its counts, and the view waits for that work's end.
  const bool othersBusy = F.FCopy.DeviceCopyRunning
                              ? F.FActivity.BusyBesides({TActivity::acReadingDevice, TActivity::acCopying})
                              : F.FActivity.BusyBesides(TActivity::acReadingDevice);
  if (!othersBusy) {
    DropConnectedDevice(F);
    return;
  }
  if (F.FCopy.DeviceCopyRunning) F.EndiPhoneCopy(true);
  const std::string udid = F.FDeviceUniqueDeviceID;
  F.FActivity.Defer(
      [&F, udid] {
        if (IsPhoneKind(F.iDevicePhone->iDeviceType()) && udid == F.FDeviceUniqueDeviceID) DropConnectedDevice(F);
      },
      DeviceEventKey(udid));
}

void TFormMain::TDispatchState::DropConnectedDevice(TFormMain& F) {
  const bool copying = F.FCopy.DeviceCopyRunning;
  // A read that was under way for it is over: nothing more of it will come.
  if (F.FDeviceReadJob.Held()) {
    F.StopDeviceRequestWatch();
    F.FDeviceReadJob.End();
  }
  DeleteFolderContents(F.FDataDir + "camera/", false);
  F.ChangeiDeviceType(F.iDevicePhone.get(), itNone);
  F.MainTab->Hide();
  F.GridAlbum->Hide();
  F.ShowPhotosView("iDevice Disconnected", false);
  F.UpdateTreeChildNode(F.FiDeviceTreeViewPanel, "iDevice Connection Lost", "", true, {});
  // A copy from it ends last, so that its counts stay in the status line.
  if (copying) F.EndiPhoneCopy(true);
}

// ---- Progress of the catalogue's readers --------------------------------------------------------------------
// The values are 32-bit numbers widened to the notifier's 64 bits.
void TFormMain::WMProgressPosition(win::WPARAM wParam) {
  Notifier->SetSectionCurrentValue(static_cast<int64_t>(static_cast<uint32_t>(wParam)));
}

void TFormMain::WMProgressMax(win::WPARAM wParam) {
  Notifier->SetSectionMaxValue(static_cast<int64_t>(static_cast<uint32_t>(wParam)));
}

void TFormMain::WMProgressStep() { Notifier->IncSectionCurrentValue(); }

}  // namespace lumora
