// The reports that reach the main window as WM_COPYDATA, from the device connector and the archive tool, and
// the progress messages of the catalogue's readers. A connected device arrives (its identity, the data
// folder sent back, the library read asked for on a worker thread), its library files are read once the
// connector has copied them, and the device goes when the connector says so or can no longer answer.
#include "connector/connector_client.h"
#include "foundation/debug_log.h"
#include "mainwindow/device_states.h"
#include "mainwindow/main_form.h"
#include "mainwindow/message_thread.h"
#include "platform/programs/archive_tool/archive_tool_protocol.h"

namespace lumora {

namespace {

// The busy flags a handler sets are cleared on every way out of it, exceptions included.
class TBusyFlag {
 public:
  explicit TBusyFlag(bool& flag) : FFlag(flag) { FFlag = true; }
  ~TBusyFlag() { FFlag = false; }
  TBusyFlag(const TBusyFlag&) = delete;
  TBusyFlag& operator=(const TBusyFlag&) = delete;

 private:
  bool& FFlag;
};

// The reports' numbers are decimal digits only (no sign, blank or hexadecimal form); anything else is ignored.
bool ReportNumber(const std::string& text, int64_t& value) {
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

win::LRESULT TFormMain::WMCopyData(win::WPARAM, win::LPARAM lParam) {
  const auto* cds = reinterpret_cast<const win::COPYDATASTRUCT*>(lParam);
  if (!cds || !iDevicePhone) return 0;
  const TiDeviceType kind = iDevicePhone->iDeviceType();
  const bool phone = IsPhoneKind(kind);
  int64_t number = 0;
  switch (cds->dwData) {
    case connector::OSTLINK_DEVICE_ARRIVED:
      DeviceArrived(connector::DecodeReportText(*cds));
      break;
    case connector::OSTLINK_FILE_LIST:
      if (phone) {
        const std::string list = connector::DecodeReportText(*cds);
        if (list.rfind(connector::kFileListPrefix, 0) == 0) LibraryFilesCopied(list);
      }
      break;
    case connector::OSTLINK_DEVICE_REMOVED:
      // The UDID comes back as the connector held it: its UTF-8 bytes, one per UTF-16 unit.
      if (phone && connector::DecodeReportBytes(*cds) == FDeviceUniqueDeviceID) DropConnectedDevice();
      break;
    case connector::OSTLINK_RANGE_COPIED:
    case connector::OSTLINK_MEDIA_COPIED:
      if (phone) iPhoneCopyReply(static_cast<win::DWORD>(cds->dwData), connector::DecodeReportBytes(*cds));
      break;
    case connector::OSTLINK_FILE_SIZE:
      if (phone && ReportNumber(connector::DecodeReportText(*cds), number)) {
        // A new file: its section starts from the beginning.
        Notifier->SetupSection(100, number);
        Notifier->SetSectionCurrentValue(0);
      }
      break;
    case connector::OSTLINK_BYTES_COPIED:
      if (phone && ReportNumber(connector::DecodeReportText(*cds), number)) Notifier->SetSectionCurrentValue(number);
      break;
    case connector::OSTLINK_PAIRING_NEEDED:
      ShowInfoPanel(2, "", "", "", "", false, "", "");
      ShowStatusText("Action Required");
      break;
    case connector::OSTLINK_NOT_PAIRED:
      ShowInfoPanel(3, "", "", "", "", false, "", "");
      ShowStatusText("Action Required");
      break;
    case archive_tool::kReportExtractTotal:
    case archive_tool::kReportExtractDone:
    case archive_tool::kReportExtractEnd:
    case archive_tool::kReportMacIpod:
      return WMArchiveToolReport(*cds);
    default:
      break;  // 1009 and anything unknown
  }
  return 0;
}

// ---- A device arrives -------------------------------------------------------------------------------------
void TFormMain::DeviceArrived(const std::string& Payload) {
  TArrivedDevice arrived;
  switch (ParseDeviceArrival(Payload, arrived)) {
    case TArrival::arIgnored: return;
    case TArrival::arUnknownType: ShowStatusText("Device Type Error"); return;
    case TArrival::arDevice: break;
  }
  if (IsPhoneKind(iDevicePhone->iDeviceType()) && arrived.Identity.udid == FDeviceUniqueDeviceID) {
    // The connector was started again (it ended in the middle of a copy) and reports the device the window
    // holds: no other device came. It only needs the data folder again.
    connector::TConnectorClient::Send(GetConnectorWindow(), connector::OSTLINK_DATA_FOLDER, FDataDir);
    return;
  }
  if (iDevicePhone->iDeviceType() != itNone) {
    // Another device is being read: it keeps its identity, so that its own removal is still recognised.
    FiPhoneConnectType = icDisconnected;
    SetConnectionStatusTexts(icDisconnected, arrived.Kind);
    ShowMoreThanOneDeviceNotice(arrived.Kind);
    return;
  }
  FDeviceUniqueDeviceID = arrived.Identity.udid;
  FDeviceProductType = arrived.Identity.productType;
  FDeviceProductVersion = arrived.Identity.productVersion;
  FDeviceName = arrived.DisplayName;
  ChangeiDeviceType(iDevicePhone.get(), arrived.Kind);
  ShowOverlayPanel(false, true, PanelInfo);
  ShowOverlayPanel(false, true, PanelDetectiDevices);
  ImageiDeviceConnectionArrow->Hide();
  ShowStatusText("Reading From " + FDeviceName);

  // The connector writes the library's copies into the data folder it is told here.
  const win::HWND connectorWindow = GetConnectorWindow();
  connector::TConnectorClient::Send(connectorWindow, connector::OSTLINK_DATA_FOLDER, FDataDir);

  SetCurrentTreeViewPanel(UpdateTreeChildNode(FiDeviceTreeViewPanel, "Reading Data", "", true, {}));
  IsWorkingOn_ReadDevice = true;
  int8_t section = 0, percent = 100;
  BeginLoading("Reading From " + FDeviceName + "...", section, percent);

  // The read is known to be done only by the report 203, which the connector sends before it answers the
  // request. So when the request's thread has ended and no 203 came (the connector ended before it answered,
  // or answered without the list), none will come any more: the device is gone for the window.
  FDeviceReadReported = false;
  const int read = FDeviceRead;
  auto thread = std::make_unique<TMessageThread>();
  thread->SetAMessage(connector::OSTLINK_READ_PHOTO_LIBRARY);
  thread->SetiPhoneinterfaceHandle(connectorWindow);
  thread->SetMainFormHandle(FHandle);
  thread->OnTerminate = [this, read](rtl::TObject* sender) {
    const auto* ended = static_cast<TMessageThread*>(sender);
    if (read != FDeviceRead || FDeviceReadReported || !IsPhoneKind(iDevicePhone->iDeviceType())) return;
    if (ended->Answered()) DebugLog("The connector answered the library request without its file list", 1);
    DropConnectedDevice();
  };
  StartMessageThread(std::move(thread));
}

// ---- Its library files were copied ------------------------------------------------------------------------
void TFormMain::LibraryFilesCopied(const std::string& List) {
  FDeviceReadReported = true;
  // Reading pumps messages: when the device goes meanwhile (its removal, a click on "Disconnect It"), what
  // was read of it is not shown.
  const int read = FDeviceRead;
  TiDevice& device = *iDevicePhone;
  ApplyFileList(List, device);
  int8_t section = 0;
  {
    TBusyFlag reading(IsWorkingOn_ReadDevice);
    Notifier->SetupSection(section, 50);
    if (device.F_PhotoDatabaseCopied && !device.ReadPhotodatabase(FDataDir + "iPhone/Photo Database", ttiDevice))
      device.F_PhotoDatabaseCopied = false;
    if (read != FDeviceRead) return;
    // Both library reads share the section: the photo library's reader moves it.
    if (device.F_PhotossqliteCopied) device.ReadPhotosSqlite(FDataDir + "pdsq.qlx");
    if (read != FDeviceRead) return;
    SetCurrentTreeViewPanel(UpdateTreeChildNode(FiDeviceTreeViewPanel, FDeviceName, "", true, {}));
  }
  TBusyFlag displaying(IsWorkingOn_Display);
  Notifier->SetupSection(section, 50);
  BuildMainTabs();
  GridAlbum->Hide();
  FillAlbumGrid(false, {abtCameraRoll});
  GridAlbum->selectRowsAll();
  ImagesBox->SetWidth(PanelMedia->ClientWidth() - (GridAlbum->Visible() ? GridAlbum->Width() : 0));
  std::string message;
  ShowAllAlbumGridPhotos(message);
  if (read != FDeviceRead) return;
  ShowPhotosView(message, false);
}

// ---- The device goes --------------------------------------------------------------------------------------
void TFormMain::DropConnectedDevice() {
  // A copy from it ends here: no reply of the device can come any more.
  const bool copying = FDeviceCopyRunning;
  DeleteFolderContents(FDataDir + "camera/", false);
  ChangeiDeviceType(iDevicePhone.get(), itNone);
  // A read that was under way for it is over: nothing more of it will come.
  IsWorkingOn_ReadDevice = false;
  MainTab->Hide();
  GridAlbum->Hide();
  ShowPhotosView("iDevice Disconnected", false);
  UpdateTreeChildNode(FiDeviceTreeViewPanel, "iDevice Connection Lost", "", true, {});
  if (copying) EndiPhoneCopy(true);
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
