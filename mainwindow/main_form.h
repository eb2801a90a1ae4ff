#pragma once
// TFormMain, the one window of Lumora: a borderless form that draws its own frame, lists the sources on the
// left and shows one content panel at a time on the right, with overlay panels and notices above it.
//
// One class, declared here once. Its fields and controls are grouped by concern in the order of the work
// that uses them; its methods live in one file per concern:
//   startup.cpp            program body, single instance, command line, window messages, bring to front
//   form_lifecycle.cpp     constructor, creation, first show, close, destruction, settings, cache-folder list
//   form_building*.cpp     every control created, named and placed at its 96-DPI size
//   frame_layout.cpp       size rule, skin, DPI change, master layout, tree folding, maximise, window drag
//   panel_layouts.cpp      the layouts of the content and overlay panels
//   panels.cpp             content panel, overlay stack, mask, loading panel, status line, progress
//   info_panel.cpp         the info panel of each kind
//   source_tree.cpp        the source tree's nodes: creation, stacking, the current node
//   source_tree_branches.cpp  the backups and cache branches, root buttons, clicks, popups, getters, wheel
//   helper_programs.cpp    connector, converter and thumbnail decoder; request threads; the update check
//   message_dispatch.cpp   WM_COPYDATA reports, the connected device's arrival, read and removal; progress
//   device_detection.cpp   device search, Windows iPod drives, drive changes, kinds, the action links
//   connection_status_panel.cpp  the connection status overlay and its table
//   device_info_panel.cpp  the device-info panel: connection guide with its animation, device-support panel
//   device_support_install.cpp  installing the device support (usbmuxd through PackageKit)
//   mac_ipod.cpp           the Mac-formatted iPod: drive scan (hfs_scan_thread.h), reports, extraction, read
//   menus.cpp              the owner-drawn menus, the links, the busy refusals of File and close
//   contact_support.cpp    the contact-support overlay: system memo, log archive
//   load_source.cpp        loading a source from the tree: device, backup, photo cache, folder
//   backup_panel.cpp       the backup panel: password, damaged-backup warning and rename
//   caches_backups.cpp     the photo-cache Open and Search panels, the backups grid
//   thumbnails.cpp         thumbnail tiles: layout, painting, scrolling (view_support.cpp: their shared rules)
//   selection.cpp          the selection commands and the tiles' checks
//   tabs_albums.cpp        the main tabs, the album list, persons
//   photo_views.cpp        the frame of every load and the photo views it ends with
//   copy_options.cpp       the copy options panel, its folder preview and the target path of each item
//   copy_start.cpp         the start and the shared end of every copy, Stop, the JPEG copy of HEIC pictures
//   device_copy.cpp        the copy from a connected device: one item at a time through the connector
//   local_copy.cpp         the copies Lumora makes itself: iPod files, iPod pictures, backups, photo caches
// Pure rules (placement, size rule, status cut, folders, the cache-folder file) are in the toolkit-free
// units beside this file.
#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalogue/idevice.h"
#include "controls/button5.h"
#include "controls/iphone_image.h"
#include "controls/iphone_style_check_box_panel.h"
#include "controls/orb_box.h"
#include "controls/orb_edits.h"
#include "controls/orb_label.h"
#include "controls/orb_notifier.h"
#include "controls/grid/orb_string_grid.h"
#include "controls/iphone_popup_panel.h"
#include "controls/orb_panel.h"
#include "controls/orb_run_images_panel.h"
#include "controls/size_grip.h"
#include "controls/tree_view_panel.h"
#include "mainwindow/activity_state.h"
#include "mainwindow/copy_plan.h"
#include "mainwindow/helper_limits.h"
#include "mainwindow/selection_model.h"
#include "platform/rtl/string_list.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"
#include "platform/vcl/timers.h"
#include "platform/win/messages.h"

class QImage;
namespace rtl {
class TMemoryStream;
}
namespace ostlink {
class TOstlinkClient;
}
namespace zentrix {
class TZentrixClient;
}
namespace win {
class TDriveChangeWatcher;
}

namespace lumora {

namespace kelvex {
class TKelvexClient;
}
class TMessageThread;
class TBackupInfo;
class TDriverInfo;
class TiTunesCacheInfo;
class TiTunesBackupsManager;
class TMediaBackupManager;
class TGetHFSDriverThread;  // the Mac-iPod drive scan
class TOrbPopupMenu;        // the owner-drawn menus
class TOrbMenuItem;

using PTreeViewPanel = TTreeViewPanel*;

enum TFormSizeState { fssCustom, fssMin, fssMax };
enum TPanelDisplayType {
  pdtLoading,
  pdtiTunesBackup,
  pdtDevice,
  pdtFolder,
  pdtThumbs,
  pdtPerson,
  pdtiTunesCache,
  pdtiDeviceInfo
};
enum TWebSiteOpen { woHome, woSupport, woProduct };

// The selection: tile indexes in ImagesBox in the order they were selected, with the walk a copy restarts.
using TSelectMap = TSelectionModel;

class TFormMain : public vcl::TForm {
 public:
  // Builds the form and runs the constructor's steps (folders, settings, language). FormCreate and the
  // first show follow through Create(), as the program body makes the form.
  explicit TFormMain(vcl::TComponent* AOwner);
  ~TFormMain() override;
  // The program body's creation: constructor, creation handler, then the first show.
  static std::unique_ptr<TFormMain> Create();
  // Tests run from their own folder while the programs and skins are in the build's program folder: forms
  // made afterwards take this as their install folder ("" goes back to the program's own folder).
  static void OverrideInstalledDir(const std::string& Folder);

  // ---- Start-up and the single instance ---------------------------------------------------------------
  win::HWND FCommandHParentFormHandle = 0;  // parent window from "-h"
  bool FRunAsAdmin = false;                 // set by "-a"
  // The window other programs find by class and caption (0 before FormCreate).
  win::HWND Handle() const { return FHandle; }
  // Handles one command-line argument list (the program's argv): "-p", "-h", "-a".
  void ApplyStartArguments(const std::vector<std::string>& argv);
  // 0x504: raise and activate; a minimised window stays minimised.
  void BringMainWindowToFront();
  win::LRESULT WndProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam);

  // ---- Life cycle and settings ------------------------------------------------------------------------
  TPanelDisplayType FAppDisplayType = pdtLoading;
  std::string FTempDir;
  TOrbRunImagesPanel* RunImagesPanel = nullptr;
  void FormCreate();
  void FormShow();
  void FormClose(vcl::TCloseAction& Action);
  void FormDestroy();
  void WriteRegistry();
  // Empties a folder without following links; see app_folders.h.
  static bool DeleteFolderContents(const std::string& Path, bool RemoveFolder);
  const std::string& InstalledDir() const { return FInstalledDir; }
  const std::string& DataDir() const { return FDataDir; }
  const std::string& SaveDir() const { return FSaveDir; }
  const std::string& RunningVersion() const { return FRunningVersion; }
  // The cache folders; entries are the folder paths (the file's "*0" is added when saved), objects their
  // tree nodes.
  rtl::THashedStringList& iTunesCachePaths() { return *FiTunesCachePaths; }

  bool ShowCopySizeProgress() const { return FShowCopySizeProgress; }
  void SetShowCopySizeProgress(bool Value);
  PTreeViewPanel CurrentTreeViewPanel() const { return FCurrentTreeViewPanel; }
  void SetCurrentTreeViewPanel(PTreeViewPanel Node);

  // ---- What the window is busy with (activity_state.h) ------------------------------------------------
  // The one answer to "is the window busy, and with what": user commands that read a source or copy are
  // refused while it is busy, and events that would change the view are kept until it is idle.
  const TActivityState& Activity() const { return FActivity; }

 private:
  // Declared before every job's scope below, so that it outlives them.
  TActivityState FActivity;
  // Runs what was kept while the window was busy (posted to itself when it becomes idle).
  void RunDeferredEvents();

 public:

  // ---- Helper programs and message dispatch -----------------------------------------------------------
  win::HWND GetOstlinkWindow();
  win::HWND GetZentrixWindow();
  win::HWND GetKelvexWindow();
  void StopOstlink();
  void StopZentrix();
  void StopKelvex();
  void StartUpdateCheck(bool ForceShowResult);
  win::LRESULT WMCopyData(win::WPARAM wParam, win::LPARAM lParam);
  void WMUpdateCheckReply(win::WPARAM wParam);
  void WMProgressPosition(win::WPARAM wParam);
  void WMProgressMax(win::WPARAM wParam);
  void WMProgressStep();
  // Tests run renamed copies of the helper programs, so that ending a helper by its file name never reaches
  // another test's: forms made afterwards start these files ("" keeps the usual one).
  struct THelperProgramPaths {
    std::string Connector, Converter, ThumbDecoder;
  };
  static void OverrideHelperPrograms(const THelperProgramPaths& Paths);
  // A request to the connector on a worker thread of its own; the thread is freed once its end event
  // (OnTerminate) has run on the GUI thread.
  // OnRequestWorker: the request runs on the window's one request worker, after those handed to it before
  // (a device copy's items), instead of on a thread of its own.
  TMessageThread* StartMessageThread(std::unique_ptr<TMessageThread> Thread, bool OnRequestWorker = false);
  void WMMessageThreadEnd(win::WPARAM Number);
  // Gives up every connector request still waiting (a stalled connector, a stopped copy, the close): each
  // thread stops waiting soon after and ends as not answered.
  void CancelConnectorRequests();
  // The same for the requests a device copy handed to the request worker: those not sent yet are never sent.
  void CancelDeviceCopyRequests();
  // The time limit of the connector request under way (a device copy's item, or the library read): every
  // report of it moves the limit on, and a timer ends a connector that misses it (DeviceRequestStalled).
  void StartDeviceRequestWatch(int64_t KnownBytes);
  void StopDeviceRequestWatch();
  // A report of the request under way; FileSize when it is the file's size.
  void DeviceRequestSignOfLife(int64_t FileSize = -1);
  // The connector's copy replies 205 and 206, with the reply's payload as the bytes Ostlink held.
  void iPhoneCopyReply(win::DWORD Code, const std::string& Payload);

  // ---- Source tree ------------------------------------------------------------------------------------
  // Data: what the node stands for (a backup, a cache folder), owned by the node; null for none.
  PTreeViewPanel AddTreeNode(PTreeViewPanel Father, TTreeViewPanelType PanelType, const std::string& Text,
                             const std::string& SubText, const std::string& Hint, bool Enabled,
                             std::unique_ptr<TTreeNodeData> Data);
  void RemoveChildNodes(PTreeViewPanel Root);
  void LayoutTree(PTreeViewPanel ChangedRoot, int Bottom, bool Recalc);
  PTreeViewPanel FindTreeChildNode(PTreeViewPanel Root);
  PTreeViewPanel UpdateTreeChildNode(PTreeViewPanel Root, const std::string& Text, const std::string& SubText,
                                     bool Enabled, std::unique_ptr<TTreeNodeData> Data);
  void FillBackupsTree(bool Refresh);
  void AddCacheFolderNode(const std::string& Folder, PTreeViewPanel& Node);
  void FillCacheTree();
  void AddTreeRootButtons();
  bool GetCurrentBackupInfo(TBackupInfo*& BackupInfo);
  bool GetCurrentDriveInfo(TDriverInfo*& DriverInfo);
  bool GetCurrentiTunesCacheInfo(TiTunesCacheInfo*& iTunesCacheInfo);
  bool GetCurrentiDevice(TiDevice*& Device);
  void TreeNodeClick(vcl::TObject* Sender);
  void HideTreePopups();
  void FormMouseWheel(int WheelDelta, bool& Handled);
  void ButtonHideTreeViewPanelClick(vcl::TObject* Sender);
  void ButtonShowTreeViewPanelClick(vcl::TObject* Sender);

  // ---- Device detection and connection states ---------------------------------------------------------
  void LookingForiDevices(const TiDeviceTypeArray& Kinds);
  bool ScanWindowsiPodDrives();
  void ChangeiDeviceType(TiDevice* Device, TiDeviceType NewKind);
  void SetConnectionStatusTexts(TiDeviceConnectType State, TiDeviceType Kind);
  void ShowConnectionStatusPanel(const std::string& Note, const std::string& IconName);
  void InitConnectionStatusPanel();
  void ShowMoreThanOneDeviceNotice(TiDeviceType NewKind);
  void GetiDeviceTypeName(TiDeviceType Kind, std::string& Name);
  void WMDeviceChange(win::WPARAM wParam);
  void LabelDetectiPhoneActionClick(vcl::TObject* Sender);
  void LabelDetectiPodWindowsActionClick(vcl::TObject* Sender);
  void LabelDetectiPodMacActionClick(vcl::TObject* Sender);
  void ButtoniDeviceInfoWaitingGuideiPodActionClick(vcl::TObject* Sender);
  void ButtoniDeviceInfoWaitingGuideiPodMacActionClick(vcl::TObject* Sender);
  void ButtonDetectiDeviceOKClick(vcl::TObject* Sender);
  void LabelDetectiDevicesGuideClick(vcl::TObject* Sender);
  void ButtonDebugClick(vcl::TObject* Sender);

  // ---- Copy options and target paths ------------------------------------------------------------------
  void ButtonCopyClick(vcl::TObject* Sender);
  void ShowCopyOptionsPanel(int Count);
  void InitCopyPanel();
  void LayoutCopyPanel();
  void RefreshFolderPreview();
  void ButtonCopyOKClick(vcl::TObject* Sender);
  void ButtonCopyCloseClick(vcl::TObject* Sender);
  void CheckBoxSaveSubFolderTakenDateClick(vcl::TObject* Sender);
  void CheckBoxSaveSubFolderAlbumClick(vcl::TObject* Sender);
  void CheckBoxSaveSubFolderPersonClick(vcl::TObject* Sender);
  void iPhoneStyleCheckBoxShowDateFormatChange(vcl::TObject* Sender, int CheckIndex);
  void BuildTargetPath(TiPhoneImageSelect* Tile, const std::string& FileName, std::string& Path);

  // ---- Copy from a connected device -------------------------------------------------------------------
  void CopyOutPhotoClick(vcl::TObject* Sender);
  void StopCopyPhotoClick(vcl::TObject* Sender);
  void CopyNextiPhoneFile();
  void ContinueiPhoneCopy();
  void MessageThreadTerminated(vcl::TObject* Sender);
  void GenerateOnePhoto();
  void ConvertHeicToJpg(const std::string& FileName, std::string& ResultPath);
  void SendHeicConvertRequest(win::HWND Handle, const std::string& InputPath, const std::string& OutputPath,
                              bool IsHeic);
  // One conversion with its time limit, the window answering meanwhile. False when the copy ended or the
  // window closed before it was done (the converter was ended); otherwise Reason says why no answer came.
  bool RunConversion(win::HWND Converter, const TJpegCopyStep& Step, std::string& Reason);
  // The device copy under way (this port). Replies and thread ends are taken only for the item they belong
  // to: a copy that ended (finished, stopped, the device gone) ignores whatever of it still arrives. CutOff
  // ends the connector when a request is still under way (the user's stop, a stalled connector), so that
  // nothing of the copy goes on after its end; the connector is started again at the next need.
  void EndiPhoneCopy(bool Terminated, bool CutOff = false);
  // "No" to "Stop copy file?": the item held back while the question was open is handed out now.
  void ResumeiPhoneCopy();
  // The request under way has missed its time limit: it counts as failed, the connector is ended.
  void DeviceRequestStalled();
  // After an item: ends the copy when it was the last one (finished) or Stop was asked (terminated); true when
  // the copy ended.
  bool EndiPhoneCopyIfDone();
  TDeviceItemPlan FDeviceItem;                 // the item handed to the connector
  RPhotoDatabaseThumbImage FDeviceItemRecord;  // its stored picture, for a byte range
  int64_t FDeviceItemImageID = 0;
  int FDeviceCopySerial = 0;        // moves on with every device copy and its end
  bool FDeviceCopyRunning = false;  // between the first item and the end
  bool FDeviceItemReplied = false;  // the current item's 205 or 206 came
  win::HWND FDeviceCopyConnector = 0;  // the connector the copy's requests go to, 0 until looked for
  int64_t FDeviceCopyShownAt = 0;   // steady clock (ms) when the count was last shown
  bool FDeviceItemHeldBack = false; // the next item waits for the stop question to be answered
  TRequestDeadline FDeviceRequestDeadline;     // of the connector request under way
  vcl::TTimer* FDeviceRequestWatch = nullptr;  // looks at it a few times a second while it runs

  // ---- Copy from backups, iPods and photo caches ------------------------------------------------------
  void CopyiPodCameraRoll();
  void CopyiPodPhotoDatabase();
  void CopyiTunesBackupPhotos();
  void CopyiTunesCachePhotos();

  // ---- Mac-formatted iPod scan ------------------------------------------------------------------------
  void StartMaciPodScan();
  void HFSScanThreadDone(vcl::TObject* Sender);
  void WMHFSScanDone(win::WPARAM wParam);
  bool RunMaciPodExtract(const std::string& OutputFolder, const std::string& Filter, bool KeepPaths);
  void SetMaciPodExtractMax(int64_t Value);
  void SetMaciPodExtractPosition(int64_t Value);
  void ReadMaciPod();
  // The archive tool's reports 100 to 103 (WM_COPYDATA); 0 for other codes and for a progress report while no
  // Mac-formatted iPod is read. The window's WM_COPYDATA dispatch hands these codes here.
  win::LRESULT WMArchiveToolReport(const win::COPYDATASTRUCT& Data);
  // Report 103: the drive holds a Mac-formatted iPod. Report 102: the extraction has ended with Text.
  void MaciPodFound(const std::string& Drive);
  // The iPod named by a believed report 103 is taken and extracted (kept for later while other work runs).
  void TakeMaciPod(const std::string& Drive);
  void MaciPodExtractEnded(const std::string& Text);
  // Ends the scan with its running probe and a running extraction: "Skip Detect" and "Disconnect It" of the Mac
  // row, and the close (Closing: the thread is also waited for and freed).
  void StopMaciPodScan(bool Closing = false);
  // Reading a Mac-formatted iPod needs a run with "-a": asks, then starts the launcher and closes the window.
  void OfferMaciPodRestart();
  TGetHFSDriverThread* MaciPodScanThread() const { return FGetHFSDriverThread; }
  int MaciPodExtractProcess() const { return FMacExtractPid; }
  std::string ArchiveToolPath() const;
  // Whether a scan can find anything here: the archive tool and 7-Zip are there. Says why not when not.
  bool MaciPodToolsReady();
  void MaciPodReadFailed();
  int FMacExtractPid = -1;                  // the running extraction, -1 for none
  TActivityScope FMacExtractJob;            // held from the report 103 until the extraction's end
  TRequestDeadline FMacExtractDeadline;     // its time limit, moved on by the tool's reports
  vcl::TTimer* FMacExtractWatch = nullptr;  // notices an extraction that ended without its end report
  int64_t FMacExtractMax = 0, FMacExtractPosition = 0;  // its last reports 100 and 101

  // ---- Device-info panel and device-support installation ----------------------------------------------
  void CheckAppleMobileDeviceSupport();
  void ShowDeviceInfoPanel(int Kind);
  void ShowiPhoneConnectionGuide();
  void ShowDeviceSupportGuide();
  void ShowConnectionAnimation(bool Show, vcl::TWinControl* Owner, int AnimationKind);
  void InitDeviceInfoGuide();
  void GuideTabChange(vcl::TObject* Sender, int CheckIndex);
  void ButtoniDeviceInfoInstallAppleMobileDeviceSupportClick(vcl::TObject* Sender);
  void DownloadProgress(vcl::TObject* Sender, int Position);
  void DownloadDone(vcl::TObject* Sender, int ErrorCode);
  void InstallDone(vcl::TObject* Sender, int ErrorCode);
  void LoadImage32PanelFromFile(vcl::TImage* Panel, const std::string& FileName, int Width, int Height);
  // The guide's skin and tabs are prepared once, its sizes and texts once per DPI.
  bool FDeviceInfoGuideInited = false;
  TActivityScope FInstallJob;  // held while the device support is installed
  int FDeviceInfoGuideDPI = 0;

  // ---- Loading a source from the tree -----------------------------------------------------------------
  void TreeViewPanelClick(PTreeViewPanel Node);
  bool ReadBackupPhotos(TBackupInfo* Backup);
  void ShowBackupInfoPanel(TBackupInfo* Backup);
  void InitBackupInfoPanel();
  void ButtonBackupInfoDecryptClick(vcl::TObject* Sender);
  // Escape, the loading panel's "Cancel" and closing the window end a password check under way.
  void CancelPasswordCheck() { FPasswordCheckCancelled = true; }
  bool FPasswordCheckCancelled = false;
  void EditBackupInfoPasswordKeyPress(vcl::TObject* Sender, char32_t& Key);
  void RenameCorruptBackup();

  // ---- Photo-cache folders and the backups grid -------------------------------------------------------
  void ShowiTunesCachePanel();
  void InitiTunesCachePanel();
  void ButtonOpeniTunesCacheClick(vcl::TObject* Sender);
  void ButtonSearchiTunesCacheClick(vcl::TObject* Sender);
  void ButtonSearchiTunesCacheStopClick(vcl::TObject* Sender);
  void ButtoniTunesCacheSearchOKClick(vcl::TObject* Sender);
  void SearchPhotoDatabase(const std::string& Folder);
  void FillBackupManageGrid();
  void ShowFolderPanel();

  // ---- Thumbnail views and selection ------------------------------------------------------------------
  void SelectManager_Select(int Index);
  void SelectManager_Deselect(int Index);
  int SelectManager_GetCount() const;
  void SelectManager_ResetEnumerator();
  bool SelectManager_MoveNext(TiPhoneImageSelect*& Tile);
  bool SelectManager_GetCurrent(TiPhoneImageSelect*& Tile);
  void SelectManager_FreeEnumerator();
  void SelectManager_ToggleAtPoint(vcl::TPoint P);
  void SelectManager_SelectInRect(vcl::TPoint A, vcl::TPoint B);
  TiPhoneImageSelect* AddPhotosSqliteTile(const TPhotosSqliteImage& Image, TiPhoneImageSelect* PrevTile,
                                          const std::string& AlbumName, const std::string& PersonName);
  TiPhoneImageSelect* AddPhotoDatabaseTile(uint64_t ImageID, TiPhoneImageSelect* PrevTile,
                                           const std::string& AlbumName);
  TiPhoneImageSelect* AddCameraFileTile(const std::string& LocalPath, const std::string& DevicePath,
                                        TiPhoneImageSelect* PrevTile);
  TiPhoneImageSelect* AddFileTile(const std::string& Path, TiPhoneImageSelect* PrevTile);
  TiPhoneImagePerson* AddPersonTile(const TPhotosPersonRecord& Person, TiPhoneImagePerson* PrevTile);
  void NextTilePosition(vcl::TControl* PrevTile, int& Top, int& Left);
  void NextPersonTilePosition(vcl::TControl* PrevTile, int& Top, int& Left);
  bool FreeThumbnailTiles(int8_t& SectionIndex, int8_t& Percent);
  bool FreePersonTiles(int8_t& SectionIndex, int8_t& Percent);
  void ImagesBoxMouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
  void ImagesBoxMouseUp(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
  void ImagesBoxClick(vcl::TObject* Sender);
  void PanelMediaClick(vcl::TObject* Sender);
  void SelectAllClick(vcl::TObject* Sender);
  void InvertSelectClick(vcl::TObject* Sender);
  void ClearSelectClick(vcl::TObject* Sender);
  void ButtonSelectClick(vcl::TObject* Sender);
  void ShowSelectedCount();

  // ---- Main tabs, albums and persons ------------------------------------------------------------------
  void BuildMainTabs();
  void AddMainTab(const std::string& Text, int DataType, const std::string& Data, const std::string& SVGNormal,
                  const std::string& SVGSelect);
  void MainTabChange(vcl::TObject* Sender, int CheckIndex);
  void FillAlbumGrid(bool ClearOnly, const std::vector<TPhotosAlbumType>& AlbumTypes);
  void GridAlbumSelectRows(vcl::TObject* Sender);
  void GridAlbumSelectRowsClear(vcl::TObject* Sender);
  void ShowAllAlbumGridPhotos(std::string& Message);
  void ShowPhotoDatabaseAlbumPhotos(const std::vector<TPhotosAlbumObject*>& Albums, std::string& Message);
  void ShowPhotosSqliteAlbumPhotos(const std::vector<TPhotosAlbumObject*>& Albums, std::string& Message);
  void ShowDeviceCameraRoll(std::string& Message);
  void ShowMaciPodCameraRoll(std::string& Message);
  void ShowiPodCameraRoll(std::string& Message);
  void ShowiTunesCachePhotos(TiTunesCacheInfo* CacheInfo, std::string& Message);
  void ShowPersons(std::string& Message);
  void ShowPersonPhotos(const std::map<int32_t, int32_t>& Photos, const std::string& PersonName,
                        std::string& Message);
  void PersonBoxMouseUp(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
  void ButtonBackClick(vcl::TObject* Sender);
  void PersonBoxClick(vcl::TObject* Sender);
  void BeginLoading(const std::string& Caption, int8_t& SectionIndex, int8_t& Percent);
  void BeginPersonLoading(const std::string& Caption, int8_t& SectionIndex, int8_t& Percent);
  void ShowPhotosView(const std::string& Message, bool ShowBack);
  void ShowPersonView(const std::string& Message);
  void ShowMediaPanel(TPanelDisplayType DisplayType);
  void InitMediaErrorIcon();

  // ---- Window frame, layout and DPI -------------------------------------------------------------------
  void ApplyWindowSize(bool FitToMonitor, bool Centre);
  void InitSkin();
  void UpdateDPISkin();
  // WM_DPICHANGED: dpiX in the low word of wParam, dpiY in the high word.
  void WMDpiChanged(win::WPARAM wParam);
  void FormResize(vcl::TObject* Sender);
  void LayoutMainWindow();
  void LayoutLeftTree();
  void LayoutMediaPanel();
  void LayoutBackupInfoPanel();
  void LayoutBackupsPanel();
  void LayoutCachePanel();
  void LayoutDeviceInfoPanel();
  void LayoutConnectionStatusPanel();
  void MaxForm(vcl::TObject* Sender);
  void ButtonMaxClick(vcl::TObject* Sender);
  void ButtonMinClick(vcl::TObject* Sender);
  void XP_ButtonSmall1Click(vcl::TObject* Sender);
  void FormDblClick(vcl::TObject* Sender);
  void APPMousemove(vcl::TObject* Sender, vcl::TShiftState Shift, int X, int Y);
  TFormSizeState FormSizeState() const { return FFormSizeState; }

  // ---- Content, overlay, info and loading panels ------------------------------------------------------
  void ShowContentPanel(TPanelDisplayType DisplayType);
  void ShowOverlayPanel(bool Show, bool WithMask, TOrbPanel* Panel);
  void RepaintMaskedControls();
  void ShowInfoPanel(int Kind, const std::string& Hint, const std::string& Title, const std::string& Content,
                     const std::string& IconSVG, bool ShowCloseX, const std::string& DeviceName,
                     const std::string& BackupPath);
  void ButtonInfoOKClick(vcl::TObject* Sender);
  void ButtonInfoCloseClick(vcl::TObject* Sender);
  void PlaceInfoButtons();
  void InitInfoPanel();
  void LayoutInfoPanel();
  void ShowLoadingPanel(bool Show, const std::string& Caption);
  void ShowStatusText(const std::string& Text);
  void ShowBackupAtomProgress(vcl::TObject* Sender, int64_t Count);
  void SetBackupAtomTotal(vcl::TObject* Sender, int64_t Total);
  void ShowInstallProgress(vcl::TObject* Sender, int Progress);
  void PanelContactSupportMouseMove(vcl::TObject* Sender, vcl::TShiftState Shift, int X, int Y);
  void PanelCopyMouseMove(vcl::TObject* Sender, vcl::TShiftState Shift, int X, int Y);
  void PanelDetectiDevicesMouseMove(vcl::TObject* Sender, vcl::TShiftState Shift, int X, int Y);
  void PanelInfoMouseMove(vcl::TObject* Sender, vcl::TShiftState Shift, int X, int Y);
  void PaneliTunesCacheSearchMouseMove(vcl::TObject* Sender, vcl::TShiftState Shift, int X, int Y);
  void TimerNotifierTimer(vcl::TObject* Sender);
  // The maker's pages under the host kept in the settings; only https addresses are opened.
  std::string WebPageURL(const std::string& Path) const;
  // What the info panel's title and buttons carry as their hints: the download address of kind 1, the
  // backup folder of kind 14.
  const std::string& InfoTitleHint() const { return FInfoTitleHint; }
  const std::string& InfoButtonsHint() const { return FInfoButtonsHint; }

  // ---- Menus, contact support and links ---------------------------------------------------------------
  void ButtonFileClick(vcl::TObject* Sender);
  void ContactSupport1Click(vcl::TObject* Sender);
  void ButtonContactSupportStep1Click(vcl::TObject* Sender);
  void ButtonContactSupportStep2Click(vcl::TObject* Sender);
  void ButtonContactSupportOKClick(vcl::TObject* Sender);
  bool ZipFiles(const std::string& ZipName, const std::vector<std::string>& Files);
  // logs.zip in the log folder with the error log, for every kind of source; true when the archive is there.
  bool ZipErrorLog();
  std::string GetURL(TWebSiteOpen WebType);
  void OpenURL(TWebSiteOpen WebType);
  void OpenURL(const std::string& URL);
  void LabelLinkClick(vcl::TObject* Sender);
  void ImageLogoClick(vcl::TObject* Sender);
  void ImageLogoMouseEnter(vcl::TObject* Sender);
  void Help1Click(vcl::TObject* Sender);
  void ButtonCloseClick(vcl::TObject* Sender);
  void PopupMenuMeasureItem(vcl::TObject* Sender, vcl::TCanvas& ACanvas, int& Width, int& Height);
  void PopupMenuAdvancedDrawItem(vcl::TObject* Sender, vcl::TCanvas& ACanvas, const vcl::TRect& ARect,
                                 unsigned State);
  void CheckUpdate1Click(vcl::TObject* Sender);
  // Asks before a running copy is ended by the close, whoever asks for it; other work ends with the window.
  void FormCloseQuery(vcl::TObject* Sender, bool& CanClose);
  // Creates both menus and wires the menu, link and contact-support controls (once, with the form).
  void BuildMenus();
  // The menus' font at the monitor's DPI.
  void UpdateMenuFonts();
  void LayoutContactSupportPanel();
  // What LabelLink opens when it names a secure address (the product page otherwise).
  std::string LabelLinkHint;

  // =====================================================================================================
  // Controls, grouped by the part of the window they belong to. All are owned by the form.

  // ---- Frame: strips, status area, window buttons, size grips
  vcl::TImage* OrbImage3 = nullptr;   // top strip
  vcl::TImage* ImageB2 = nullptr;     // bottom strip
  vcl::TImage* OrbImage9 = nullptr;   // left edge
  vcl::TImage* OrbImage10 = nullptr;  // right edge
  vcl::TImage* OrbImage6 = nullptr;   // status area background
  vcl::TImage* OrbImage4 = nullptr;   // its left end
  vcl::TImage* OrbImage5 = nullptr;   // its right end
  vcl::TImage* OrbImage7 = nullptr;   // left end of the notifier
  vcl::TImage* OrbImage8 = nullptr;   // right end of the notifier
  vcl::TImage* ImageLogo = nullptr;
  TOrbNotifier* Notifier = nullptr;
  vcl::TTimer* TimerNotifier = nullptr;
  TButton5* ButtonMin = nullptr;
  TButton5* ButtonMax = nullptr;
  TButton5* ButtonClose = nullptr;
  TSizeGrip* SizeGripCorner = nullptr;
  TSizeGrip* SizeGripLeft = nullptr;
  TSizeGrip* SizeGripRight = nullptr;
  TSizeGrip* SizeGripTop = nullptr;
  TSizeGrip* SizeGripBottom = nullptr;
  TOrbLabel* LabelLink = nullptr;
  TButton5* ButtonCopy = nullptr;  // "Save"
  TButton5* ButtonDebug = nullptr;  // never shown

  // ---- Source tree column
  TOrbPanel* TreeViewPanelTopPanel = nullptr;
  TButton5* ButtonFile = nullptr;
  TButton5* ButtonHideTreeViewPanel = nullptr;  // "<<"
  TOrbScrollBox* ScrollBoxLeft = nullptr;
  TOrbPanel* TreeViewPanelBottomPanel = nullptr;
  TButton5* ButtonShowTreeViewPanel = nullptr;  // ">>"
  TOrbPanel* PanelDontDrag = nullptr;
  TiPhonePopupPanel* TreeviewFolderPopup = nullptr;
  TiPhonePopupPanel* TreeviewiTunesPopup = nullptr;
  TiPhonePopupPanel* TreeviewiTunesCachePopup = nullptr;

  // ---- Content panels
  TOrbPanel* PanelLoading = nullptr;
  vcl::TImage* ImageLoader = nullptr;
  TOrbLabel* LabelLoader = nullptr;
  TButton5* ButtonLoaderCancel = nullptr;  // shown while a backup's password is checked
  TOrbPanel* PanelMedia = nullptr;
  TOrbPanel* PanelFolder = nullptr;
  TOrbPanel* PaneliDeviceInfo = nullptr;
  TOrbPanel* PanelBackupInfo = nullptr;
  TOrbPanel* PaneliTunesBackup = nullptr;
  TOrbPanel* PaneliTunesCache = nullptr;

  // ---- Media panel: tabs, album grid, thumbnails, persons
  TOrbPanel* PanelTop = nullptr;
  TiPhoneStyleCheckBoxPanel* MainTab = nullptr;
  TButton5* ButtonBack = nullptr;
  TOrbLabel* LabelTopTitle = nullptr;
  TOrbStringGrid* GridAlbum = nullptr;
  TOrbScrollBox* ImagesBox = nullptr;
  TOrbScrollBox* PersonBox = nullptr;
  TOrbPanel* PanelBottom = nullptr;
  TButton5* ButtonSelect = nullptr;
  TOrbLabel* LabelMediaErrorMSG = nullptr;
  vcl::TImage* Image32MediaErrorMSG = nullptr;

  // ---- Connection status panel (overlay)
  vcl::TImage* ImageiDeviceConnectionArrow = nullptr;
  TOrbPanel* PanelDetectiDevices = nullptr;
  vcl::TImage* Image32DetectiDevicesTitle = nullptr;
  TOrbLabel* LabelDetectiDevicesTitle = nullptr;
  TOrbPanel* PanelDetectiDevicesNote = nullptr;
  vcl::TImage* Image32DetectiDevicesNote = nullptr;
  TOrbLabel* LabelDetectiDevicesNote = nullptr;
  TOrbPanel* PanelDetectiDevicesConnection = nullptr;
  TOrbLabel* LabelDetectiDevicesiDevice = nullptr;
  TOrbLabel* LabelDetectiDevicesStatus = nullptr;
  TOrbLabel* LabelDetectiDevicesAction = nullptr;
  TOrbLabel* LabelDetectiDevicesLine = nullptr;
  TOrbLabel* LabelDetectiPhone = nullptr;
  TOrbLabel* LabelDetectiPodWindows = nullptr;
  TOrbLabel* LabelDetectiPodMac = nullptr;
  TOrbLabel* LabelDetectiPhoneStatus = nullptr;
  TOrbLabel* LabelDetectiPodWindowsStatus = nullptr;
  TOrbLabel* LabelDetectiPodMacStatus = nullptr;
  TOrbLabel* LabelDetectiPhoneAction = nullptr;
  TOrbLabel* LabelDetectiPodWindowsAction = nullptr;
  TOrbLabel* LabelDetectiPodMacAction = nullptr;
  vcl::TImage* Image32DetectiPhone = nullptr;
  vcl::TImage* Image32DetectiPodWindows = nullptr;
  vcl::TImage* Image32DetectiPodMac = nullptr;
  vcl::TImage* Image32DetectiDevicesCheck = nullptr;
  vcl::TImage* Image32DetectiDevicesGuide = nullptr;
  TOrbLabel* LabelDetectiDevicesGuide = nullptr;
  TOrbPanel* PanelDetectiDevicesBottom = nullptr;
  TButton5* ButtonDetectiDeviceOK = nullptr;

  // ---- Copy options panel (overlay)
  TOrbPanel* PanelCopy = nullptr;
  TOrbLabel* LabelCopyTitle = nullptr;
  TOrbLabel* LabelSaveSubTitle1 = nullptr;
  TOrbBox* CheckBoxSaveSubFolderTakenDate = nullptr;
  TOrbLabel* LabelSaveSubFolderTakenDate = nullptr;
  TOrbPanel* PanelSettingsDateBack = nullptr;
  TOrbLabel* LabelSettingsDateFormat = nullptr;
  TiPhoneStyleCheckBoxPanel* iPhoneStyleCheckBoxShowDateFormat = nullptr;
  TOrbBox* CheckBoxSaveSubFolderAlbum = nullptr;
  TOrbLabel* LabelSaveSubFolderAlbum = nullptr;
  TOrbBox* CheckBoxSaveSubFolderPerson = nullptr;
  TOrbLabel* LabelSaveSubFolderPerson = nullptr;
  TOrbLabel* LabelSaveSubTitle2 = nullptr;
  TOrbBox* CheckBoxSaveFullResolution = nullptr;
  TOrbBox* CheckBoxSaveConvertHEIC = nullptr;
  TOrbBox* CheckBoxSaveCopyLivephoto = nullptr;
  TOrbPanel* PanelCopyFolderPreview = nullptr;
  TOrbPanel* PanelCopyBottom = nullptr;
  TButton5* ButtonCopyOK = nullptr;
  TButton5* ButtonCopyClose = nullptr;

  // ---- Info panel (overlay)
  TOrbPanel* PanelInfo = nullptr;
  TOrbPanel* PanelInfoTop = nullptr;
  vcl::TImage* ImageInfoLogo = nullptr;
  TButton5* ButtonInfoClose2 = nullptr;  // the small "x"
  vcl::TImage* Image32Info = nullptr;
  TOrbLabel* LabelInfoTitle = nullptr;
  TOrbLabel* LabelInfoContent = nullptr;
  TOrbPanel* PanelInfoBottom = nullptr;
  TButton5* ButtonInfoOK = nullptr;
  TButton5* ButtonInfoClose = nullptr;

  // ---- Contact-support panel (overlay)
  TOrbPanel* PanelContactSupport = nullptr;
  TOrbLabel* LabelContactSupportTitle = nullptr;
  TOrbLabel* LabelContactSupportStep1 = nullptr;
  TOrbMemo* MemoContactSupportLogs = nullptr;
  TButton5* ButtonContactSupportStep1 = nullptr;
  TOrbLabel* LabelContactSupportStep2 = nullptr;
  TButton5* ButtonContactSupportStep2 = nullptr;
  TOrbLabel* LabelContactSupportStep3 = nullptr;
  TOrbLabel* LabelContactSupportStep3Text = nullptr;
  TButton5* ButtonContactSupportOK = nullptr;

  // ---- iTunes cache panel and its search (overlay)
  TOrbPanel* PaneliTunesCacheBox = nullptr;
  TOrbLabel* LabeliTunesCacheText = nullptr;
  TButton5* ButtonOpeniTunesCache = nullptr;
  TButton5* ButtonSearchiTunesCache = nullptr;
  TOrbPanel* PaneliTunesCacheSearch = nullptr;
  TOrbLabel* LabeliTunesCacheSearchTitle = nullptr;
  TOrbLabel* LabeliTunesCacheSearchResultValue = nullptr;
  TOrbStringGrid* GridiTunesCacheSearch = nullptr;
  TButton5* ButtonSearchiTunesCacheStop = nullptr;
  TButton5* ButtoniTunesCacheSearchOK = nullptr;

  // ---- Backups panel (kept, never shown)
  TOrbLabel* LabeliTunesBackupTitle = nullptr;
  TOrbStringGrid* GridiTunesBackupManage = nullptr;
  TButton5* ButtonAddiTunesBackup = nullptr;

  // ---- Backup information panel
  TOrbPanel* PanelBackupInfoLoading = nullptr;
  TOrbPanel* PanelBackupInfoUnlock = nullptr;
  TOrbLabel* LabelBackupInfoPasswordKey = nullptr;
  TOrbSafeEdit* EditBackupInfoPassword = nullptr;
  TButton5* ButtonBackupInfoDecrypt = nullptr;
  TOrbLabel* LabelBackupInfoPasswordHint = nullptr;
  TOrbLabel* LabelBackupInfoForgot = nullptr;
  TButton5* ButtonBackupInfoGenerateAgain = nullptr;
  TOrbPanel* PanelBackupInfoPasswordNote = nullptr;
  TOrbLabel* LabelBackupInfoPasswordNote = nullptr;
  TOrbPanel* PanelBackupInfoDetails = nullptr;
  std::vector<TOrbLabel*> LabelBackupInfoKeys;    // path, device, connection, version, date, type, id,
  std::vector<TOrbLabel*> LabelBackupInfoValues;  // encryption, state, status/manifest versions
  TOrbLabel* LabelBackupInfoConnect = nullptr;
  TOrbLabel* LabelBackupInfoElapsed = nullptr;
  TOrbLabel* LabelBackupInfoIncomplete = nullptr;  // "Backup Incomplete"
  TOrbPanel* PanelBackupInfoError = nullptr;
  vcl::TImage* Image32BackupInfoError = nullptr;
  TOrbLabel* LabelBackupInfoErrorTitle = nullptr;
  TOrbLabel* LabelBackupInfoErrorText = nullptr;
  TOrbLabel* LabelBackupInfoErrorNoteKey = nullptr;
  TOrbLabel* LabelBackupInfoErrorNote = nullptr;
  TButton5* ButtonBackupInfoRename = nullptr;

  // ---- Device-info panel: guide tabs, guides, device support, details, loading
  TiPhoneStyleCheckBoxPanel* GuideTab = nullptr;
  TOrbPanel* PaneliDeviceInfoWaitingGuide = nullptr;
  TOrbPanel* PaneliDeviceInfoGuideiPhone = nullptr;
  TOrbLabel* LabeliDeviceInfoGuideNoteKey = nullptr;
  TOrbLabel* LabeliDeviceInfoGuideNote = nullptr;
  TOrbPanel* PaneliDeviceInfoGuideiPodMac = nullptr;
  TOrbLabel* LabeliDeviceInfoGuideiPodMacStep1Key = nullptr;
  TOrbLabel* LabeliDeviceInfoGuideiPodMacStep1 = nullptr;
  TOrbLabel* LabeliDeviceInfoGuideiPodMacStep2Key = nullptr;
  TOrbLabel* LabeliDeviceInfoGuideiPodMacStep2 = nullptr;
  TButton5* ButtoniDeviceInfoWaitingGuideiPodMacAction = nullptr;
  TOrbLabel* LabeliDeviceInfoGuideiPodMacNoteKey = nullptr;
  TOrbLabel* LabeliDeviceInfoGuideiPodMacNote = nullptr;
  vcl::TImage* Image32iDeviceInfoGuideiPodMac = nullptr;
  TOrbPanel* PaneliDeviceInfoGuideiPod = nullptr;
  TOrbLabel* LabeliDeviceInfoGuideiPodStep1Key = nullptr;
  TOrbLabel* LabeliDeviceInfoGuideiPodStep1 = nullptr;
  TOrbLabel* LabeliDeviceInfoGuideiPodStep2Key = nullptr;
  TOrbLabel* LabeliDeviceInfoGuideiPodStep2 = nullptr;
  TButton5* ButtoniDeviceInfoWaitingGuideiPodAction = nullptr;
  TOrbPanel* PaneliDeviceInfoNoiTunes = nullptr;
  vcl::TImage* Image32iDeviceInfoNoiTunes = nullptr;
  TOrbLabel* LabeliDeviceInfoNoiTunes1 = nullptr;
  TOrbNotifier* ProgressiDeviceInfoNoiTunes = nullptr;
  TButton5* ButtoniDeviceInfoInstallAppleMobileDeviceSupport = nullptr;
  TOrbPanel* PaneliDeviceInfoDeviceInfo = nullptr;
  std::vector<TOrbLabel*> LabeliDeviceInfoKeys;    // name, version, type, id
  std::vector<TOrbLabel*> LabeliDeviceInfoValues;
  TOrbPanel* PaneliDeviceInfoLoading = nullptr;
  vcl::TImage* ImageiDeviceInfoLoader = nullptr;
  TOrbLabel* LabeliDeviceInfoLoader = nullptr;
  TOrbLabel* LabeliDeviceInfoLoadingNote = nullptr;

  // ---- Menus (owner-drawn; made with the menus' work)
  TOrbPopupMenu* PopupMenu = nullptr;
  TOrbPopupMenu* InnerPopupMenu = nullptr;

 private:
  friend class TFormMainTestAccess;
  // ---- Form building
  void BuildForm();
  void BuildFrame();
  void BuildTreeColumn();
  void BuildContentPanels();
  void BuildMediaPanel();
  void BuildConnectionStatusPanel();
  void BuildCopyPanel();
  void BuildInfoPanel();
  void BuildContactSupportPanel();
  void BuildCachePanels();
  void BuildBackupInfoPanel();
  void BuildDeviceInfoPanel();
  // ---- Life cycle
  void ReadSettings();
  void LoadCachePaths();
  void SaveCachePaths();
  void StoreDPIConstants(int DpiX, int DpiY);
  // ---- Frame
  void StartWindowDrag(vcl::TWinControl* Target);
  std::string WindowButtonGlyph(const std::string& Kind) const;

  // ---- Loading a source, photo caches, thumbnail views and selection, tabs (helpers)
  void WireSourceAndViewEvents();
  void ShowDeviceNode();
  void ShowBackupNode(TBackupInfo* Backup);
  void ShowCacheNode(TiTunesCacheInfo* Cache);
  void ButtonBackupInfoRenameClick(vcl::TObject* Sender);
  void LayoutCacheSearchPanel();
  std::vector<std::string> BackupRoots() const;
  void SizeMediaBoxes();
  bool ViewTabTest();
  TiPhoneImageSelect* TileAt(int64_t Index) const;
  void SyncSelectionWithTiles();
  vcl::TPoint ContentPoint(vcl::TObject* Sender, int X, int Y) const;
  void ActOnGesture(int Result);
  void ShowThumbnailMenu(vcl::TObject* Sender, int X, int Y);
  TiPhoneImageSelect* AddPictureTile(const QImage& Picture, TiPhoneImageSelect* PrevTile);
  TiPhoneImageSelect* AddLocalFileTile(const std::string& Path, TiPhoneImageSelect* PrevTile);
  QImage PhotoDatabasePicture(TiDevice* Device, uint64_t ImageID, bool TryFullResolution);
  bool FreeBoxTiles(TOrbScrollBox* Box, int8_t& SectionIndex, int8_t& Percent);
  void TrimWorkingSet();
  void PumpWhileBuilding();
  void CollectAlbums(bool SelectedOnly, std::vector<TPhotosAlbumObject*>& PhotoDatabase,
                     std::vector<TPhotosAlbumObject*>& PhotosSqlite);
  void ShowAlbums(const std::vector<TPhotosAlbumObject*>& PhotoDatabase,
                  const std::vector<TPhotosAlbumObject*>& PhotosSqlite, std::string& Message);
  // The photos of the albums of both catalogues in one view, the photo library's albums first.
  void ShowAlbumPhotos(const std::vector<TPhotosAlbumObject*>& PhotosSqlite,
                       const std::vector<TPhotosAlbumObject*>& PhotoDatabase, std::string& Message);
  void ShowDCIMFolders(const std::string& Root, std::string& Message);
  void FinishSection();
  bool BeginThumbDecoderRun(TiDevice& Device);
  void EndThumbDecoderRun(TiDevice& Device);
  TTileLayout FThumbLayout, FPersonLayout;  // geometry of the shown thumbnail and face views
  std::vector<TiPhoneImageSelect*> FThumbTiles;  // ImagesBox's tiles in their order (the selection's keys)
  bool FQuietSelection = false;                  // tiles change without painting (one paint follows)
  int64_t FLastBuildPump = 0;                    // steady clock (ns) of the last pass while a view is built
  win::HWND FKelvexWindow = 0;         // the thumbnail decoder while a view uses it
  bool FBackupInfoPanelInited = false;
  int FCachePanelDPI = 0;
  int FMediaErrorIconDPI = 0;
  int64_t FSearchCount = 0;

  // ---- Fields of the form, in order
  std::unique_ptr<TiDevice> iDevicePhone;         // connected device or iPod
  std::unique_ptr<TiDevice> iDeviceiTunesBackup;  // selected iTunes backup
  std::unique_ptr<TiDevice> iDeviceiTunesCache;   // selected iTunes photo cache
  std::string FInstalledDir;                      // all folders end with "/"
  std::string FDataDir;
  bool FISSelectImage = false;
  vcl::TPoint FDownPoint, FUpPoint;
  int FBackupBarPos = 0;
  bool FStartSelect = false;
  TImageStreamType FFileFormat = stJpeg;
  std::string FSaveDir;
  win::HWND FOstlinkHandle = 0;  // Ostlink
  win::HWND FZentrixHandle = 0;
  int64_t FKelvexHandle = 0;  // window in the low half; -1 in both halves: the last start failed
  int FCopiedPhotoCountiPhone = 0;
  bool FStopCopy = false;
  bool FStopGetiPodWindowsDriver = false;
  bool FShowCopySizeProgress = false;
  int ThreadAndMessageCounter = 0;
  TiDeviceConnectType FiPodWindowsConnectType = icNone;
  TiDeviceConnectType FiPodMacConnectType = icNone;
  TiDeviceConnectType FiPhoneConnectType = icNone;
  std::string FDeviceUniqueDeviceID, FDeviceProductType, FDeviceProductVersion, FDeviceName;
  std::string FRunningVersion;  // "RV15"
  TGetHFSDriverThread* FGetHFSDriverThread = nullptr;
  bool FHFSExtractError = false;
  bool FMacScanAsked = false;  // the user asked for the scan (Detect Now, the restart): its end is told

  std::unique_ptr<rtl::THashedStringList> FiTunesCachePaths;  // "icpath.bhl"
  bool FStopSearch = false;
  std::string FLastFileSavedPathiPhone;
  TFormSizeState FFormSizeState = fssCustom;
  TiTunesBackupsManager* iTunesBackupsManager = nullptr;
  bool FDPIChangedLock = false;
  PTreeViewPanel FCurrentTreeViewPanel = nullptr;
  PTreeViewPanel FiDeviceTreeViewPanel = nullptr;
  PTreeViewPanel FiTunesTreeViewPanel = nullptr;
  PTreeViewPanel FiTunesCacheTreeViewPanel = nullptr;
  PTreeViewPanel FFolderTreeViewPanel = nullptr;  // never created
  std::unique_ptr<TMediaBackupManager> MediaBackupManager;
  std::unique_ptr<TSelectMap> FSelectManager_ObjectList;
  int FSelectManager_Object_SelectVersion = 0;

  // ---- State of this port
  win::HWND FHandle = 0;
  bool FShown = false;           // FormShow ran
  bool FClosed = false;          // FormClose ran
  int FDragOffsetX = 0, FDragOffsetY = 0;
  vcl::TWinControl* FDragTarget = nullptr;
  int FInfoPanelDPI = 0;         // the DPI the info panel was laid out for
  bool FInfoPanelInited = false;
  std::string FInfoTitleHint, FInfoButtonsHint;

  // ---- Helper programs and the connected device's read (this port)
  struct THelperState;
  struct THelperStateDeleter {
    void operator()(THelperState* State) const;
  };
  std::unique_ptr<THelperState, THelperStateDeleter> FHelpers;
  THelperState& Helpers();
  ostlink::TOstlinkClient& OstlinkClient();
  zentrix::TZentrixClient& ZentrixClient();
  kelvex::TKelvexClient& KelvexClient();
  std::string FUpdateCheckCAFile;  // tests: the certificates of their own server
  void DeviceArrived(const std::string& Payload);
  void SendDataFolder(win::HWND Connector);
  void LibraryFilesCopied(const std::string& List);
  // 1002 for the device the window holds: a copy from it ends, then the device is let go.
  void ConnectedDeviceRemoved();
  void DropConnectedDevice();
  int FDeviceRead = 0;               // moves on whenever the connected device's kind changes
  bool FDeviceReadReported = false;  // the connector's list of copied files came for the read under way
  TActivityScope FDeviceReadJob;     // held from the device's arrival until its library has been read

  // ---- Device detection and the connection status panel (this port)
  struct TDriveWatcherDeleter {
    void operator()(win::TDriveChangeWatcher* Watcher) const;
  };
  std::unique_ptr<win::TDriveChangeWatcher, TDriveWatcherDeleter> FDriveWatcher;
  TiDeviceConnectType& ConnectState(TiDeviceType Kind);
  void ReadWindowsiPod();
  void DeviceDisconnectedByUser(TiDeviceType Row, const std::string& Name);
  void AlignConnectionColumns();
  void PlaceConnectionStatusPanel();
  int FConnectionPanelDPI = 0;
  bool FConnectionPanelInited = false;

  // ---- The copy (this port)
  // A box counts for a copy only when it is both visible and checked (the panel itself may be hidden).
  static bool CopyOptionCounts(const TOrbBox* Box);
  static bool CopyOptionChecked(const TOrbBox* Box);
  TTargetPathOptions CopyTargetOptions() const;
  TDeviceCopyOptions DeviceCopyOptions() const;
  static TCopyItem CopyItemOf(const TiPhoneImageSelect& Tile);
  // BuildTargetPath with its failure: the folders made, a free name that the item's Live Photo movie and
  // JPEG copy follow. False (Error set, Path empty) when a folder cannot be made.
  bool PrepareCopyTarget(const TCopyItem& Item, const std::string& FileName, std::string& Path,
                         std::string& Error);
  // One item (or its JPEG copy) not written: counted, and its path and reason go to the error log.
  void CopyItemFailed(const std::string& Path, const std::string& Reason);
  // The one end of every copy: status with the counts ("Copy Finished" / "Copy Terminated" when nothing
  // failed), progress and loading panel cleared, the window idle, the content panel back, the last file shown
  // in the file manager. StopZentrix ends the converter (the device copy). Does nothing when no copy runs.
  void FinishCopy(bool Terminated, bool EndZentrix);
  TCopyTally FCopyTally;
  // Every file the copy writes (itself or through the connector and the converter) belongs to this batch,
  // made durable once at the copy's end, before it reports done.
  rtl::TWriteBatch FCopyBatch;
  bool FCopyIsDeviceCopy = false;
  TActivityScope FCopyJob;  // held from the folder's choice until FinishCopy
  // What the copy walks: the selected items taken as values when it starts, and the next one to copy.
  std::vector<TCopyItem> FCopyItems;
  size_t FCopyNext = 0;
  void TakeCopyItems();
  bool NextCopyItem(TCopyItem& Item);
  bool FCopyAsking = false;   // "Stop copy file?" is open: the copy pauses
  // The copy ends before its next item without asking (the window closes, the iPod it reads went).
  bool FCopyEndRequested = false;
  // The panel: its handlers wired once with the form, its skin once, its sizes once per DPI, centred.
  void WireCopyPanel();
  void PlaceCopyPanel();
  bool FCopyPanelInited = false;
  int FCopyPanelDPI = 0;
  // The copies Lumora makes itself: one loop over the selection (Stop asks before the next item; the bar moves on
  // after each; an exception ends the loop, logged with Tag), then FinishCopy.
  void RunLocalCopy(const char* Tag, const std::function<void(const TCopyItem&)>& CopyOne);
  void ShowCopyCount();  // counts the item and shows "Copy Photo n/count "
  // Source is a file below Root (the source's folder), opened there without following links.
  bool CopyFileToTarget(const TCopyItem& Item, const std::string& Root, const std::string& Source,
                        const std::string& Name, std::string& Target);
  bool WritePictureToTarget(const TCopyItem& Item, rtl::TMemoryStream& Picture);
  void CopyPhotoDatabasePicture(TiDevice& Source, const TCopyItem& Item, bool FullResolution);

  // ---- The source tree's popups and wheel (this port)
  void InitTreeHandlers();
  std::string FTreePopupFolder;  // the folder the open popup's item shows
  std::unique_ptr<QObject> FTreeWheelFilter;
};

// The program body: single instance, form, arguments, title, message loop. Returns the exit code.
int RunLumoraProgram(int argc, char** argv);

}  // namespace lumora
