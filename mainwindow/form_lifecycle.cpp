// The form's life: constructor (folders, settings, language), creation handler (models, DPI constants, data
// folders, skin, cache-folder list), first show (status, tree roots, device search, notices), close
// (settings, cache list, helper programs, work folders, parent notice) and destruction (models, singletons).
#include <exception>

#include "backups/itunes_backups_manager.h"
#include "backups/media_backup_manager.h"
#include "controls/control_common.h"
#include "foundation/common_controller.h"
#include "foundation/debug_log.h"
#include "foundation/gui/monitor_info.h"
#include "foundation/language_manager.h"
#include "foundation/log_class.h"
#include "foundation/shared_settings.h"
#include "mainwindow/app_folders.h"
#include "mainwindow/cache_path_file.h"
#include "mainwindow/command_line.h"
#include "mainwindow/main_form.h"
#include "mainwindow/main_window_messages.h"
#include "mainwindow/product.h"
#include "platform/rtl/rounding.h"
#include "platform/vcl/screen.h"
#include "platform/win/registry.h"
#include "platform/win/special_folders.h"

namespace lumora {

namespace {
std::string& InstalledDirOverride() {
  static std::string folder;
  return folder;
}
}  // namespace

void TFormMain::OverrideInstalledDir(const std::string& Folder) { InstalledDirOverride() = Folder; }

TFormMain::TFormMain(vcl::TComponent* AOwner) : vcl::TForm(AOwner) {
  // The install folder is known before the stored form is built: its skins are there.
  FInstalledDir = IncludeTrailingSlash(CollapseDoubledSlashes(
      InstalledDirOverride().empty() ? win::GetProgramFolder() : InstalledDirOverride()));
  settings::SetInstalledDir(FInstalledDir);
  // The stored form is laid out for the screen's scale factor from the start.
  const int dpi = vcl::Screen().PixelsPerInch();
  StoreDPIConstants(dpi, dpi);
  BuildForm();

  TLanguageManager::GetInstance();
  SetCaption(kMainWindowCaption);
  FCommandHParentFormHandle = 0;
  FRunAsAdmin = false;
  RunImagesPanel = nullptr;

  FiTunesCachePaths = std::make_unique<rtl::THashedStringList>();
  FiTunesCachePaths->SetCaseSensitive(false);

  FDataDir = MakeDataFolder(win::GetAppDataFolder(), FInstalledDir);
  settings::SetDataDir(FDataDir);
  FTempDir = MakeTempFolder(win::GetTempFolder(), FDataDir);
  settings::SetTempDir(FTempDir);
  ReadSettings();

  OnShow = [this](vcl::TObject*) { FormShow(); };
  OnClose = [this](vcl::TObject*, vcl::TCloseAction& action) { FormClose(action); };
  OnCloseQuery = [this](vcl::TObject* sender, bool& canClose) { FormCloseQuery(sender, canClose); };
  OnResize = [this](vcl::TObject* sender) { FormResize(sender); };
  OnDpiChanged = [this](vcl::TObject*, int dpiX, int dpiY) {
    WMDpiChanged(static_cast<win::WPARAM>((dpiY & 0xFFFF) << 16 | (dpiX & 0xFFFF)));
  };
}

std::unique_ptr<TFormMain> TFormMain::Create() {
  auto form = std::make_unique<TFormMain>(nullptr);
  form->FormCreate();
  form->Show();
  return form;
}

TFormMain::~TFormMain() {
  FActivity.OnIdle = nullptr;
  FormDestroy();
  // The controls go before the singletons they consult while they are freed.
  while (ComponentCount() > 0) delete Components(ComponentCount() - 1);
  if (FHandle != 0) win::DestroyWindow(FHandle);
  win::UnregisterClass(kMainWindowClass);
  FiTunesCachePaths.reset();
  iTunesBackupsManager = nullptr;
  TiTunesBackupsManager::FreeInstance();  // puts back the registry values it redirected
  TCommonController::FreeInstance();
  TLanguageManager::FreeInstance();
}

void TFormMain::StoreDPIConstants(int DpiX, int DpiY) {
  const double f = DpiY / 96.0;
  settings::SetMonitorDpiAdjust(f);
  settings::SetMonitorDpiX(DpiX);
  settings::SetMonitorDpiY(DpiY);
  settings::SetVScrollBarWidth(vcl::GetSystemMetrics(vcl::SM_CXVSCROLL) + static_cast<int>(rtl::RoundHalfEven(f * 2)));
}

void TFormMain::ReadSettings() {
  FRunningVersion.clear();
  std::string saveSetting;
  try {
    win::TRegistry reg;
    if (reg.OpenKey(kSettingsKey, true)) {
      // A value of another type than text counts as missing.
      try {
        if (reg.ValueExists(kSettingRunningVersion)) FRunningVersion = reg.ReadString(kSettingRunningVersion);
      } catch (const std::exception&) {
      }
      try {
        if (reg.ValueExists(kSettingSaveFolder)) saveSetting = reg.ReadString(kSettingSaveFolder);
      } catch (const std::exception&) {
      }
      try {
        if (reg.ValueExists(kSettingLanguage))
          TLanguageManager::GetInstance()->SetCurrentLanguage(reg.ReadString(kSettingLanguage));
      } catch (const std::exception&) {
      }
    }
  } catch (const std::exception& e) {
    DebugLog(std::string("ReadSettings: ") + e.what(), 1);
  }
  FSaveDir = ResolveSaveFolder(saveSetting, win::GetDocumentsFolder(), win::GetAppDataFolder());
  TLanguageManager::GetInstance()->LoadLanguage();
}

void TFormMain::WriteRegistry() {
  try {
    win::TRegistry reg;
    if (!reg.OpenKey(kSettingsKey, true)) return;
    reg.WriteString(kSettingRunningVersion, FRunningVersion);
    reg.WriteString(kSettingSaveFolder, FSaveDir);
  } catch (const std::exception& e) {
    DebugLog(std::string("WriteRegistry: ") + e.what(), 1);
  }
}

void TFormMain::LoadCachePaths() {
  std::vector<std::string> folders;
  if (!LoadCachePathFile(FDataDir + kCachePathFileName, folders)) return;
  for (const std::string& folder : folders) FiTunesCachePaths->Add(folder);
}

void TFormMain::SaveCachePaths() {
  if (!FiTunesCachePaths) return;
  std::vector<std::string> folders;
  for (int i = 0; i < FiTunesCachePaths->Count(); ++i) {
    // One entry per folder, letter case ignored, as a look-up would find it.
    const std::string& folder = FiTunesCachePaths->Strings(i);
    if (FindCachePath(folders, folder) < 0) folders.push_back(folder);
  }
  if (!SaveCachePathFile(FDataDir + kCachePathFileName, folders))
    DebugLog("SaveCachePaths: " + FDataDir + kCachePathFileName + " not written", 1);
}

bool TFormMain::DeleteFolderContents(const std::string& Path, bool RemoveFolder) {
  return lumora::DeleteFolderContents(Path, RemoveFolder);
}

void TFormMain::FormCreate() {
  win::RegisterClass({kMainWindowClass, [this](win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
                        return WndProc(h, m, w, l);
                      }});
  FHandle = win::CreateWindow(kMainWindowClass, kMainWindowCaption);
  settings::SetMainFormHandle(static_cast<int32_t>(FHandle));
  // What was kept while the window was busy runs from its message loop once it is idle.
  FActivity.OnIdle = [this] { win::PostMessage(FHandle, WM_MAIN_RUNDEFERRED, 0, 0); };

  iDevicePhone = std::make_unique<TiDevice>();
  iDeviceiTunesBackup = std::make_unique<TiDevice>();
  iDeviceiTunesCache = std::make_unique<TiDevice>();
  FiPhoneConnectType = FiPodWindowsConnectType = FiPodMacConnectType = icNone;
  FSelectManager_ObjectList = std::make_unique<TSelectMap>();

  const int builtDpi = MonitorDpiY();
  int dpiX = 96, dpiY = 96;
  GetMonitorDpi(this, dpiX, dpiY);
  StoreDPIConstants(dpiX, dpiY);

  iTunesBackupsManager = TiTunesBackupsManager::GetInstance();
  MediaBackupManager = std::make_unique<TMediaBackupManager>();

  FOstlinkHandle = 0;
  FZentrixHandle = 0;
  FKelvexHandle = 0;
  FFormSizeState = fssCustom;
  FFileFormat = stJpeg;
  FDPIChangedLock = false;
  FDeviceUniqueDeviceID.clear();
  FDeviceProductType.clear();
  FDeviceProductVersion.clear();
  FDeviceName.clear();

  PrepareDataFolder(FDataDir);

  // The form was built for the screen's factor; on another monitor its controls follow that one's.
  if (dpiY != builtDpi) ChangeChildrenOnDPI(this, dpiX, dpiY, DPIAdjust());
  InitSkin();
  UpdateDPISkin();
  LoadCachePaths();
}

void TFormMain::FormShow() {
  // Only the first show builds the tree and searches; a form shown again keeps what it has.
  if (FShown) return;
  FShown = true;
  ShowStatusText(kProductDisplayName);
  LabelLoader->SetCaption("");
  LabelLink->SetCaption(GetURL(woHome));

  FCurrentTreeViewPanel = FiDeviceTreeViewPanel = FiTunesTreeViewPanel = nullptr;
  FiTunesCacheTreeViewPanel = FFolderTreeViewPanel = nullptr;
  FiDeviceTreeViewPanel = AddTreeNode(nullptr, tptiDeviceParent, "iDevice", "",
                                      "Connect Device to PC with a USB cable", true, {});
  AddTreeNode(FiDeviceTreeViewPanel, tptPadding, "", "", "", true, {});
  FiTunesTreeViewPanel = AddTreeNode(nullptr, tptiTunesParent, "iTunes Backups", "",
                                     "Vorlan can read medias in iTunes backup", true, {});
  FiTunesCacheTreeViewPanel = AddTreeNode(nullptr, tptiTunesCacheParent, "iTunes Cache", "",
                                          "Vorlan can read medias in iTunes cache", true, {});
  AddTreeNode(FiDeviceTreeViewPanel, tptiDevice, "No iDevice Detected", "",
              "Connect your Device to PC with a USB cable", true, {});

  iTunesBackupsManager->CheckiTunesInstallType();
  // Nothing has been listed yet: the backups are scanned for the first fill.
  FillBackupsTree(true);
  FillCacheTree();
  AddTreeRootButtons();

  CheckAppleMobileDeviceSupport();

  TiDeviceTypeArray kinds = {itiPodMAC, itiPodWindows};
  if (iTunesBackupsManager->FiTunesInstallType != itstNotInstalled) kinds.push_back(itiPhone);
  ShowConnectionStatusPanel("", "");
  LookingForiDevices(kinds);

  StartUpdateCheck(false);

  if (FRunningVersion != kProductVersion) {
    ShowInfoPanel(4, "", std::string("What's New in Version ") + kProductVersion,
                  "1. Improved: More Devices Supported;\r\n2. Bugs Fixed;\r\n", "", false, "", "");
    FRunningVersion = kProductVersion;
    WriteRegistry();
  }

  if (FCommandHParentFormHandle != 0)
    win::SendMessage(FCommandHParentFormHandle, WM_MAIN_BRINGTOFRONT, kNoticeStarted, 0);
}

void TFormMain::FormClose(vcl::TCloseAction& Action) {
  (void)Action;
  if (FClosed) return;
  FClosed = true;
  // Work still under way ends with the window: its loops look for the close, and the helpers it waits for
  // are ended below. Nothing kept for later runs any more.
  FActivity.ClearDeferred();
  FPasswordCheckCancelled = true;
  FStopGetiPodWindowsDriver = true;
  FStopSearch = true;
  FCopyEndRequested = true;
  if (FDeviceCopyRunning) EndiPhoneCopy(true, true);
  StopDeviceRequestWatch();
  CancelConnectorRequests();
  FSelectManager_ObjectList->FreeEnumerator();
  WriteRegistry();
  SaveCachePaths();
  StopMaciPodScan(true);
  StopOstlink();
  StopKelvex();
  // Nothing else would end the converter once the window is gone.
  StopZentrix();
  DeleteFolderContents(FDataDir + kCameraFolder, false);
  DeleteFolderContents(FDataDir + kMacFolder, false);
  if (FCommandHParentFormHandle != 0)
    win::SendMessage(FCommandHParentFormHandle, WM_MAIN_BRINGTOFRONT, kNoticeClosing,
                     PackWindowPosition(Left(), Top()));
}

void TFormMain::FormDestroy() {
  StopMaciPodScan(true);
  iDevicePhone.reset();
  iDeviceiTunesBackup.reset();
  iDeviceiTunesCache.reset();
  TLogClass::FreeInstance();
  MediaBackupManager.reset();
}

void TFormMain::SetShowCopySizeProgress(bool Value) {
  FShowCopySizeProgress = Value;
  if (!Value && Notifier) Notifier->ClearProgress();
}

}  // namespace lumora
