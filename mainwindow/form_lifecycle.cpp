// The form's life: constructor (folders, settings, language), creation handler (models, DPI constants, data
// folders, skin, cache-folder list), first show (status, tree roots, device search, notices), close
// (settings, cache list, helper programs, work folders, parent notice) and destruction (models, singletons).
#include <QMetaObject>
#include <QThread>
#include <QWidget>
#include <exception>

#include "backups/itunes_backups_manager.h"
#include "backups/media_backup_manager.h"
#include "backups/plist_message_box.h"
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
#include "platform/vcl/dialogs.h"
#include "platform/vcl/screen.h"
#include "platform/win/registry.h"
#include "platform/win/special_folders.h"

namespace lumora {

struct TFormMain::TLifecycleState {
  static void ReadSettings(TFormMain& F);
  static void WriteRegistry(TFormMain& F);
  static void LoadCachePaths(TFormMain& F);
  static void SaveCachePaths(TFormMain& F);
  static void FormCreate(TFormMain& F);
  static void FormShow(TFormMain& F);
  static void FormClose(TFormMain& F, vcl::TCloseAction& Action);
  static void FormDestroy(TFormMain& F);
  // What stops the property-list and keybag readers, told to the user (they may run on a worker: the box
  // then comes on the window's thread, once it turns again).
  static void PListMessageBox(TFormMain& F, const std::string& Text);

  std::string TempDir;         // ends with "/"
  std::string RunningVersion;  // "RV15"
  bool ShowCopySizeProgress = false;
  bool Shown = false;  // FormShow ran
  std::unique_ptr<TMediaBackupManager> MediaBackupManager;
};

namespace {
std::string& InstalledDirOverride() {
  static std::string folder;
  return folder;
}
}  // namespace

void TFormMain::OverrideInstalledDir(const std::string& Folder) { InstalledDirOverride() = Folder; }

TFormMain::TFormMain(vcl::TComponent* AOwner) : vcl::TForm(AOwner) {
  // The install folder is known before the stored form is built: its skins are there.
  FInstalledDir = IncludeTrailingSlash(
      CollapseDoubledSlashes(InstalledDirOverride().empty() ? win::GetProgramFolder() : InstalledDirOverride()));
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
  FiTunesCachePaths->SetCaseSensitive(true);  // folders are told apart as the file system does

  FDataDir = MakeDataFolder(win::GetAppDataFolder(), FInstalledDir, &FDataDirProblem);
  settings::SetDataDir(FDataDir);
  // Before any worker starts: a worker's first error must not read the settings this thread writes.
  TLogClass::CreateInstance(FDataDir);
  FLifecycle->TempDir = MakeTempFolder(win::GetTempFolder(), FDataDir);
  settings::SetTempDir(FLifecycle->TempDir);
  TLifecycleState::ReadSettings(*this);

  SetPListMessageBoxHook([this](const std::string& text) { TLifecycleState::PListMessageBox(*this, text); });
  OnShow = [this](vcl::TObject*) { TLifecycleState::FormShow(*this); };
  OnClose = [this](vcl::TObject*, vcl::TCloseAction& action) { TLifecycleState::FormClose(*this, action); };
  OnCloseQuery = [this](vcl::TObject* sender, bool& canClose) { FormCloseQuery(sender, canClose); };
  OnResize = [this](vcl::TObject* sender) { FormResize(sender); };
  OnDpiChanged = [this](vcl::TObject*, int dpiX, int dpiY) {
    WMDpiChanged(static_cast<win::WPARAM>((dpiY & 0xFFFF) << 16 | (dpiX & 0xFFFF)));
  };
}

std::unique_ptr<TFormMain> TFormMain::Create() {
  auto form = std::make_unique<TFormMain>(nullptr);
  TLifecycleState::FormCreate(*form);
  form->Show();
  return form;
}

TFormMain::~TFormMain() {
  SetPListMessageBoxHook({});
  FActivity.OnIdle = nullptr;
  TLifecycleState::FormDestroy(*this);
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

void TFormMain::TLifecycleState::PListMessageBox(TFormMain& F, const std::string& Text) {
  QWidget* window = F.Widget();
  auto show = [&F, Text] { vcl::MessageBox(&F, Text, kProductDisplayName, vcl::MB_OK | vcl::MB_ICONWARNING); };
  if (QThread::currentThread() == window->thread())
    show();
  else
    QMetaObject::invokeMethod(window, show, Qt::QueuedConnection);  // dropped with the window
}

void TFormMain::StoreDPIConstants(int DpiX, int DpiY) {
  const double f = DpiY / 96.0;
  settings::SetMonitorDpiAdjust(f);
  settings::SetMonitorDpiX(DpiX);
  settings::SetMonitorDpiY(DpiY);
  settings::SetVScrollBarWidth(vcl::GetSystemMetrics(vcl::SM_CXVSCROLL) + static_cast<int>(rtl::RoundHalfEven(f * 2)));
}

void TFormMain::TLifecycleState::ReadSettings(TFormMain& F) {
  F.FLifecycle->RunningVersion.clear();
  std::string saveSetting;
  try {
    win::TRegistry reg;
    if (reg.OpenKey(kSettingsKey, true)) {
      // A value of another type than text counts as missing.
      try {
        if (reg.ValueExists(kSettingRunningVersion))
          F.FLifecycle->RunningVersion = reg.ReadString(kSettingRunningVersion);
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
  F.FSaveDir = ResolveSaveFolder(saveSetting, win::GetDocumentsFolder(), win::GetAppDataFolder());
  TLanguageManager::GetInstance()->LoadLanguage();
}

void TFormMain::TLifecycleState::WriteRegistry(TFormMain& F) {
  try {
    win::TRegistry reg;
    if (!reg.OpenKey(kSettingsKey, true)) return;
    reg.WriteString(kSettingRunningVersion, F.FLifecycle->RunningVersion);
    reg.WriteString(kSettingSaveFolder, F.FSaveDir);
  } catch (const std::exception& e) {
    DebugLog(std::string("WriteRegistry: ") + e.what(), 1);
  }
}

void TFormMain::TLifecycleState::LoadCachePaths(TFormMain& F) {
  std::vector<std::string> folders;
  if (!LoadCachePathFile(F.FDataDir + kCachePathFileName, folders)) return;
  for (const std::string& folder : folders) F.FiTunesCachePaths->Add(folder);
}

void TFormMain::TLifecycleState::SaveCachePaths(TFormMain& F) {
  if (!F.FiTunesCachePaths) return;
  std::vector<std::string> folders;
  for (int i = 0; i < F.FiTunesCachePaths->Count(); ++i) {
    // One entry per folder, as a look-up would find it.
    const std::string& folder = F.FiTunesCachePaths->Strings(i);
    if (FindCachePath(folders, folder) < 0) folders.push_back(folder);
  }
  if (!SaveCachePathFile(F.FDataDir + kCachePathFileName, folders))
    DebugLog("SaveCachePaths: " + F.FDataDir + kCachePathFileName + " not written", 1);
}

bool TFormMain::DeleteFolderContents(const std::string& Path, bool RemoveFolder) {
  return lumora::DeleteFolderContents(Path, RemoveFolder);
}

void TFormMain::TLifecycleState::FormCreate(TFormMain& F) {
  win::RegisterClass({kMainWindowClass,
                      [&F](win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) { return F.WndProc(h, m, w, l); }});
  F.FHandle = win::CreateWindow(kMainWindowClass, kMainWindowCaption);
  settings::SetMainFormHandle(static_cast<int32_t>(F.FHandle));
  // What was kept while the window was busy runs from its message loop once it is idle.
  F.FActivity.OnIdle = [&F] { win::PostMessage(F.FHandle, WM_MAIN_RUNDEFERRED, 0, 0); };

  F.iDevicePhone = std::make_unique<TiDevice>();
  F.iDeviceiTunesBackup = std::make_unique<TiDevice>();
  F.iDeviceiTunesCache = std::make_unique<TiDevice>();
  F.FiPhoneConnectType = F.FiPodWindowsConnectType = F.FiPodMacConnectType = icNone;
  F.FSelectManager_ObjectList = std::make_unique<TSelectMap>();

  const int builtDpi = MonitorDpiY();
  int dpiX = 96, dpiY = 96;
  GetMonitorDpi(&F, dpiX, dpiY);
  F.StoreDPIConstants(dpiX, dpiY);

  F.iTunesBackupsManager = TiTunesBackupsManager::GetInstance();
  F.FLifecycle->MediaBackupManager = std::make_unique<TMediaBackupManager>();

  F.FOstlinkHandle = 0;
  F.FZentrixHandle = 0;
  F.FFormSizeState = fssCustom;
  F.FDPIChangedLock = false;
  F.FDeviceUniqueDeviceID.clear();
  F.FDeviceProductType.clear();
  F.FDeviceProductVersion.clear();
  F.FDeviceName.clear();

  PrepareDataFolder(F.FDataDir);

  // The form was built for the screen's factor; on another monitor its controls follow that one's.
  if (dpiY != builtDpi) ChangeChildrenOnDPI(&F, dpiX, dpiY, DPIAdjust());
  F.InitSkin();
  F.UpdateDPISkin();
  LoadCachePaths(F);
}

void TFormMain::TLifecycleState::FormShow(TFormMain& F) {
  // Only the first show builds the tree and searches; a form shown again keeps what it has.
  if (F.FLifecycle->Shown) return;
  F.FLifecycle->Shown = true;
  F.ShowStatusText(kProductDisplayName);
  F.LabelLoader->SetCaption("");
  F.LabelLink->SetCaption(F.GetURL(woHome));

  F.FCurrentTreeViewPanel = F.FiDeviceTreeViewPanel = F.FiTunesTreeViewPanel = nullptr;
  F.FiTunesCacheTreeViewPanel = F.FFolderTreeViewPanel = nullptr;
  F.FiDeviceTreeViewPanel = F.AddTreeNode(nullptr, TSourceNode::snDeviceRoot, "iDevice", "",
                                          "Connect Device to PC with a USB cable", true, {});
  F.AddTreeNode(F.FiDeviceTreeViewPanel, TSourceNode::snPadding, "", "", "", true, {});
  F.FiTunesTreeViewPanel = F.AddTreeNode(nullptr, TSourceNode::snBackupsRoot, "iTunes Backups", "",
                                         "Vorlan can read medias in iTunes backup", true, {});
  F.FiTunesCacheTreeViewPanel = F.AddTreeNode(nullptr, TSourceNode::snCachesRoot, "iTunes Cache", "",
                                              "Vorlan can read medias in iTunes cache", true, {});
  F.AddTreeNode(F.FiDeviceTreeViewPanel, TSourceNode::snDevice, "No iDevice Detected", "",
                "Connect your Device to PC with a USB cable", true, {});

  F.iTunesBackupsManager->CheckiTunesInstallType();
  // Nothing has been listed yet: the backups are scanned for the first fill.
  F.FillBackupsTree(true);
  F.FillCacheTree();
  F.AddTreeRootButtons();

  F.CheckAppleMobileDeviceSupport();

  TiDeviceTypeArray kinds = {itiPodMAC, itiPodWindows};
  if (F.iTunesBackupsManager->FiTunesInstallType != itstNotInstalled) kinds.push_back(itiPhone);
  F.ShowConnectionStatusPanel("", "");
  F.LookingForiDevices(kinds);

  F.StartUpdateCheck(false);

  if (F.FLifecycle->RunningVersion != kProductVersion) {
    F.ShowInfoPanel(TInfoPanelKind::ipNote, "", std::string("What's New in Version ") + kProductVersion,
                    "1. Improved: More Devices Supported;\r\n2. Bugs Fixed;\r\n", "", false, "", "");
    F.FLifecycle->RunningVersion = kProductVersion;
    WriteRegistry(F);
  }

  F.NoticeParent(kNoticeStarted);
}

void TFormMain::TLifecycleState::FormClose(TFormMain& F, vcl::TCloseAction& Action) {
  (void)Action;
  if (F.FClosed) return;
  F.FClosed = true;
  // Work still under way ends with the window: its loops look for the close, and the helpers it waits for
  // are ended below. Nothing kept for later runs any more.
  F.FActivity.ClearDeferred();
  F.FPasswordCheckCancelled = true;
  F.FStopGetiPodWindowsDriver = true;
  F.FStopSearch = true;
  F.FCopy.EndRequested = true;
  if (F.FCopy.DeviceCopyRunning) F.EndiPhoneCopy(true, true);
  F.StopDeviceRequestWatch();
  F.CancelConnectorRequests();
  F.FSelectManager_ObjectList->FreeEnumerator();
  WriteRegistry(F);
  SaveCachePaths(F);
  F.StopMaciPodScan(true);
  F.StopOstlink();
  // Nothing else would end the converter once the window is gone.
  F.StopZentrix();
  DeleteFolderContents(F.FDataDir + kCameraFolder, false);
  DeleteFolderContents(F.FDataDir + kMacFolder, false);
  F.NoticeParent(kNoticeClosing, PackWindowPosition(F.Left(), F.Top()));
}

void TFormMain::TLifecycleState::FormDestroy(TFormMain& F) {
  F.StopMaciPodScan(true);
  F.iDevicePhone.reset();
  F.iDeviceiTunesBackup.reset();
  F.iDeviceiTunesCache.reset();
  TLogClass::FreeInstance();
  F.FLifecycle->MediaBackupManager.reset();
}

void TFormMain::SetShowCopySizeProgress(bool Value) {
  FLifecycle->ShowCopySizeProgress = Value;
  if (!Value && Notifier) Notifier->ClearProgress();
}

}  // namespace lumora
