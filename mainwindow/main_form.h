#pragma once
// TFormMain, the one window of Lumora: a borderless form that draws its own frame, lists the sources on the
// left and shows one content panel at a time on the right, with overlay panels and notices above it.
//
// One class, declared here once: this header coordinates. Its methods live in one file per concern (the table
// "The main window by concern" in docs/ARCHITECTURE.md); each concern's file builds (Build*), skins (Skin*),
// wires and lays out (Layout*) the controls form_controls.h lists under it, a private base, in the steps that
// concern_parts.h declares for the coordinating files. A concern's private state is a struct defined in its own
// file and held here through one TConcernState member (concern_state.h), and the helpers and handlers only that
// file calls are static functions of the struct, taking the window. What several concerns share is declared
// here, under the concern that keeps it; fields are private, and the window's tests reach them through
// TFormMainTestAccess (form_test_support.h). Pure rules (placement, size rule, status cut, folders, the
// cache-folder file) are in the toolkit-free units beside this file.
#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalogue/idevice.h"
#include "controls/tree_view_panel.h"
#include "mainwindow/activity_state.h"
#include "mainwindow/app_folders.h"
#include "mainwindow/concern_state.h"
#include "mainwindow/copy_plan.h"
#include "mainwindow/copy_state.h"
#include "mainwindow/form_controls.h"
#include "mainwindow/helper_limits.h"
#include "mainwindow/selection_model.h"
#include "platform/rtl/string_list.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"
#include "platform/vcl/timers.h"
#include "platform/win/messages.h"

class QImage;

namespace lumora {

class TMessageThread;
class TThumbPictureStore;
class TBackupInfo;
class TDriverInfo;
class TiTunesCacheInfo;
class TiTunesBackupsManager;
class TGetHFSDriverThread;  // the Mac-iPod drive scan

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

class TFormMain : public vcl::TForm, private TFormControls {
 public:
  // ---- Life cycle and settings  [form_lifecycle.cpp, form_building.cpp] ----------------------------------
  // Builds the form and runs the constructor's steps (folders, settings, language). FormCreate and the
  // first show follow through Create(), as the program body makes the form.
  explicit TFormMain(vcl::TComponent* AOwner);
  ~TFormMain() override;
  // The program body's creation: constructor, creation handler, then the first show.
  static std::unique_ptr<TFormMain> Create();
  // Empties a folder without following links; see app_folders.h.
  static bool DeleteFolderContents(const std::string& Path, bool RemoveFolder);
  void SetShowCopySizeProgress(bool Value);
  void FormCloseQuery(vcl::TObject* Sender, bool& CanClose);
  // True once the window has closed (FormClose ran), also when that happened before the program's loop ran.
  bool Closed() const { return FClosed; }

  // ---- Start-up, the single instance and window messages  [startup.cpp] ----------------------------------
  void NoticeParent(win::WPARAM Notice, win::LPARAM Position = 0);
  void ApplyStartArguments(const std::vector<std::string>& argv);
  win::LRESULT WndProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam);

  // ---- Frame: size rule, skin, DPI, master layout, tree folding, window drag  [frame_layout.cpp] ---------
  void InitSkin();
  void UpdateDPISkin();
  void WMDpiChanged(win::WPARAM wParam);
  void FormResize(vcl::TObject* Sender);
  void LayoutMainWindow();
  void ButtonHideTreeViewPanelClick(vcl::TObject* Sender);
  void ButtonShowTreeViewPanelClick(vcl::TObject* Sender);

  // ---- Content panel, overlay stack, mask, loading panel, status line  [panels.cpp] ----------------------
  void ShowContentPanel(TPanelDisplayType DisplayType);
  void ShowOverlayPanel(bool Show, bool WithMask, TOrbPanel* Panel);
  bool TreeTakesClicks() const;
  void SourceChanged();
  void ShowLoadingPanel(bool Show, const std::string& Caption);
  // The status line: the text, cut to the line's 63 units where it is longer (CutStatusText), and then whole in
  // the line's hover.
  void ShowStatusText(const std::string& Text);
  void ShowBackupAtomProgress(vcl::TObject* Sender, int64_t Count);
  void SetBackupAtomTotal(vcl::TObject* Sender, int64_t Total);
  void ShowInstallProgress(vcl::TObject* Sender, int Progress);
  void TimerNotifierTimer(vcl::TObject* Sender);

  // ---- Info panel and the maker's pages  [info_panel.cpp] ------------------------------------------------
  void ShowInfoPanel(TInfoPanelKind Kind, const std::string& Hint, const std::string& Title, const std::string& Content,
                     const std::string& IconSVG, bool ShowCloseX, const std::string& DeviceName,
                     const std::string& BackupPath);
  // What the info panel's buttons carry as their hint: the backup folder of kind 14.
  const std::string& InfoButtonsHint() const;
  std::string GetURL(TWebSiteOpen WebType);
  void OpenURL(TWebSiteOpen WebType);
  void OpenURL(const std::string& URL);
  void LabelLinkClick(vcl::TObject* Sender);

  // ---- Source tree  [source_tree.cpp, source_tree_branches.cpp] ------------------------------------------
  // Data: what the node stands for (a backup, a cache folder), owned by the node; null for none.
  PTreeViewPanel AddTreeNode(PTreeViewPanel Father, TSourceNode Kind, const std::string& Text,
                             const std::string& SubText, const std::string& Hint, bool Enabled,
                             std::unique_ptr<TTreeNodeData> Data);
  void LayoutTree(PTreeViewPanel ChangedRoot, int Bottom, bool Recalc);
  PTreeViewPanel UpdateTreeChildNode(PTreeViewPanel Root, const std::string& Text, const std::string& SubText,
                                     bool Enabled, std::unique_ptr<TTreeNodeData> Data);
  void FillBackupsTree(bool Refresh);
  void AddCacheFolderNode(const std::string& Folder, PTreeViewPanel& Node);
  void FillCacheTree();
  void AddTreeRootButtons();
  bool GetCurrentBackupInfo(TBackupInfo*& BackupInfo);
  bool GetCurrentiTunesCacheInfo(TiTunesCacheInfo*& iTunesCacheInfo);
  bool GetCurrentiDevice(TiDevice*& Device);
  void SetCurrentTreeViewPanel(PTreeViewPanel Node);
  // Two of the window's public operations, which nothing inside it calls: the node whose source is shown (the
  // concerns read the field), and that node's drive object, which no node carries: always none.
  PTreeViewPanel CurrentTreeViewPanel() const { return FCurrentTreeViewPanel; }
  bool GetCurrentDriveInfo(TDriverInfo*& DriverInfo);
  void TreeNodeClick(vcl::TObject* Sender);
  void HideTreePopups();
  void FormMouseWheel(int WheelDelta, bool& Handled);

  // ---- Helper programs and request threads  [helper_programs.cpp] ----------------------------------------
  win::HWND GetOstlinkWindow();
  win::HWND GetZentrixWindow(const std::function<bool()>& StillWanted = {});
  void StopOstlink();
  void StopZentrix();
  void StartUpdateCheck(bool ForceShowResult);
  void WMUpdateCheckReply(win::WPARAM wParam);
  TMessageThread* StartMessageThread(std::unique_ptr<TMessageThread> Thread, bool OnRequestWorker = false,
                                     win::WPARAM* Number = nullptr);
  void WMMessageThreadEnd(win::WPARAM Number);
  void QuietThreadEnd(win::WPARAM Number);
  void CancelConnectorRequests();
  void CancelDeviceCopyRequests();
  void ReleaseCopyFolder(win::HWND Connector);
  bool DeviceCopyRequestInFlight() const;
  void StartDeviceRequestWatch(int64_t KnownBytes);
  void StopDeviceRequestWatch();
  void DeviceRequestSignOfLife(int64_t FileSize = -1);

  // ---- Window messages of the helpers; the connected device's arrival, read and removal  [message_dispatch.cpp]
  win::LRESULT WMCopyData(win::WPARAM wParam, win::LPARAM lParam);
  void WMProgressPosition(win::WPARAM wParam);
  void WMProgressMax(win::WPARAM wParam);
  void WMProgressStep();

  // ---- Device detection and the connection status panel  [device_detection.cpp, connection_status_panel.cpp]
  void LookingForiDevices(const TiDeviceTypeArray& Kinds);
  void ChangeiDeviceType(TiDevice* Device, TiDeviceType NewKind);
  void SetConnectionStatusTexts(TiDeviceConnectType State, TiDeviceType Kind);
  void ShowConnectionStatusPanel(const std::string& Note, const std::string& IconName);
  void ShowMoreThanOneDeviceNotice(TiDeviceType NewKind);
  void GetiDeviceTypeName(TiDeviceType Kind, std::string& Name);
  void WMDeviceChange(win::WPARAM wParam);
  void LabelDetectiPhoneActionClick(vcl::TObject* Sender);
  void LabelDetectiPodWindowsActionClick(vcl::TObject* Sender);
  void LabelDetectiPodMacActionClick(vcl::TObject* Sender);

  // ---- Device-info panel and installing the device support  [device_info_panel.cpp, device_support_install.cpp]
  void CheckAppleMobileDeviceSupport();
  void ShowDeviceInfoPanel(int Kind);
  void ShowDeviceSupportGuide();
  void ButtoniDeviceInfoWaitingGuideiPodActionClick(vcl::TObject* Sender);
  void ButtoniDeviceInfoWaitingGuideiPodMacActionClick(vcl::TObject* Sender);
  void ButtoniDeviceInfoInstallAppleMobileDeviceSupportClick(vcl::TObject* Sender);

  // ---- Mac-formatted iPod  [mac_ipod.cpp] ----------------------------------------------------------------
  void StartMaciPodScan();
  void WMHFSScanDone(win::WPARAM wParam);
  win::LRESULT WMArchiveToolReport(const win::COPYDATASTRUCT& Data);
  void StopMaciPodScan(bool Closing = false);
  void OfferMaciPodRestart();
  bool MaciPodToolsReady();

  // ---- Menus, links and contact support  [menus.cpp, contact_support.cpp] --------------------------------
  void ButtonFileClick(vcl::TObject* Sender);
  void ImageLogoClick(vcl::TObject* Sender);
  void ImageLogoMouseEnter(vcl::TObject* Sender);
  void ButtonCloseClick(vcl::TObject* Sender);

  // ---- Loading a source; the backup panel; the photo-cache panels  [load_source.cpp, backup_panel.cpp,
  //      caches_backups.cpp]
  void TreeViewPanelClick(PTreeViewPanel Node);
  bool ReadBackupPhotos(TBackupInfo* Backup);
  void ShowBackupInfoPanel(TBackupInfo* Backup);
  // Escape, the loading panel's "Cancel" and closing the window end a password check under way.
  void CancelPasswordCheck() { FPasswordCheckCancelled = true; }
  void RenameCorruptBackup();
  void ShowiTunesCachePanel();
  void ShowFolderPanel();

  // ---- The views: tiles, selection, tabs, albums, persons  [thumbnails.cpp, selection.cpp, tabs_albums.cpp,
  //      photo_views.cpp]
  int SelectManager_GetCount() const;
  void SelectManager_ResetEnumerator();
  bool SelectManager_MoveNext(TiPhoneImageSelect*& Tile);
  void SelectManager_FreeEnumerator();
  TiPhoneImageSelect* AddPhotosSqliteTile(const TPhotosSqliteImage& Image, TiPhoneImageSelect* PrevTile,
                                          const std::string& AlbumName, const std::string& PersonName);
  TiPhoneImageSelect* AddPhotoDatabaseTile(uint64_t ImageID, TiPhoneImageSelect* PrevTile,
                                           const std::string& AlbumName);
  TiPhoneImageSelect* AddCameraFileTile(const std::string& LocalPath, const std::string& DevicePath,
                                        TiPhoneImageSelect* PrevTile);
  TiPhoneImageSelect* AddFileTile(const std::string& Path, TiPhoneImageSelect* PrevTile);
  TiPhoneImagePerson* AddPersonTile(const TPhotosPersonRecord& Person, TiPhoneImagePerson* PrevTile);
  bool FreeThumbnailTiles(int8_t& SectionIndex, int8_t& Percent);
  bool FreePersonTiles(int8_t& SectionIndex, int8_t& Percent);
  void ImagesBoxMouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
  void ImagesBoxMouseUp(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
  void ImagesBoxClick(vcl::TObject* Sender);
  void PanelMediaClick(vcl::TObject* Sender);
  void SelectAllClick(vcl::TObject* Sender);
  void ClearSelectClick(vcl::TObject* Sender);
  void ButtonSelectClick(vcl::TObject* Sender);
  void BuildMainTabs();
  void MainTabChange(vcl::TObject* Sender, int CheckIndex);
  void FillAlbumGrid(bool ClearOnly, const std::vector<TPhotosAlbumType>& AlbumTypes);
  void GridAlbumSelectRows(vcl::TObject* Sender);
  void GridAlbumSelectRowsClear(vcl::TObject* Sender);
  void ShowAllAlbumGridPhotos(std::string& Message);
  void ShowDeviceCameraRoll(std::string& Message);
  void ShowMaciPodCameraRoll(std::string& Message);
  void ShowiPodCameraRoll(std::string& Message);
  void ShowiTunesCachePhotos(TiTunesCacheInfo* CacheInfo, std::string& Message);
  void ShowPersons(std::string& Message);
  void PersonBoxMouseUp(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
  void PersonBoxClick(vcl::TObject* Sender);
  void BeginLoading(const std::string& Caption, int8_t& SectionIndex, int8_t& Percent);
  void BeginPersonLoading(const std::string& Caption, int8_t& SectionIndex, int8_t& Percent);
  void ShowPhotosView(const std::string& Message, bool ShowBack);
  void ShowPersonView(const std::string& Message);

  // ---- The copy: options panel, start and end, device copy, local copies  [copy_options.cpp, copy_start.cpp,
  //      device_copy.cpp, local_copy.cpp]
  void ButtonCopyClick(vcl::TObject* Sender);
  void CopyOutPhotoClick(vcl::TObject* Sender);
  void StopCopyPhotoClick(vcl::TObject* Sender);
  void CopyNextiPhoneFile();
  void ConvertHeicToJpg(const std::string& FileName, std::string& ResultPath);
  void EndiPhoneCopy(bool Terminated, bool CutOff = false);
  void ResumeiPhoneCopy();
  void DeviceRequestStalled();
  void iPhoneCopyReply(win::DWORD Code, const std::string& Payload);
  bool DeviceCopyFileProgress(int64_t Size, int64_t Done);
  void CopyiPodCameraRoll();
  void CopyiPodPhotoDatabase();
  void CopyiTunesBackupPhotos();
  void CopyiTunesCachePhotos();

 private:
  friend class TFormMainTestAccess;
  // ---- What only the tests reach, through TFormMainTestAccess (form_test_support.h)
  // Tests run from their own folder while the programs and skins are in the build's program folder: forms
  // made afterwards take this as their install folder ("" goes back to the program's own folder).
  static void OverrideInstalledDir(const std::string& Folder);
  // Tests run renamed copies of the helper programs, so that ending a helper by its file name never reaches
  // another test's: forms made afterwards start these files ("" keeps the usual one).
  struct THelperProgramPaths {
    std::string Connector, Converter;
  };
  static void OverrideHelperPrograms(const THelperProgramPaths& Paths);
  // Runs on the thumbnail decoding workers before each record, in the views made afterwards.
  static void OverrideThumbDecodeHook(std::function<void()> Hook);
  TThumbPictureStore* ThumbPictures() const;  // the pictures of the newest layout's view shown
  // The info panel's title hint (the download address of kind 1) and its buttons' hint.
  const std::string& InfoTitleHint() const;
  void SetInfoButtonsHint(const std::string& Hint);
  // The Mac-iPod drive scan under way, the extraction's process and its last reports 100 (its size) and 101
  // (its position).
  TGetHFSDriverThread* MaciPodScanThread() const;
  int MaciPodExtractProcess() const;
  int64_t MaciPodExtractMax() const;
  int64_t MaciPodExtractPosition() const;

  // ---- Life cycle and building
  void BuildForm();
  struct TConcernParts;  // concern_parts.h: what the coordinating files call on every concern
  void StoreDPIConstants(int DpiX, int DpiY);
  // The one answer to "is the window busy, and with what" (activity_state.h): user commands that read a
  // source or copy are refused while it is busy, and events that would change the view are kept until it is
  // idle. Declared before every job's scope below, so that it outlives them.
  TActivityState FActivity;
  struct TLifecycleState;  // form_lifecycle.cpp: the life cycle's steps and the settings
  TConcernState<TLifecycleState> FLifecycle;
  std::string FInstalledDir, FDataDir;  // all folders end with "/"
  // Why the data folder is the install folder: the folder under the application-data folder that could not
  // serve, and why; empty when it serves.
  TFolderProblem FDataDirProblem;
  // The folder the last copy went into, kept in the settings: the folder dialogs open there. A copy under way
  // has its own in FCopy.Options.
  std::string FSaveDir;
  // The cache folders ("icpath.bhl"); entries are the folder paths (the file's "*0" is added when saved),
  // objects their tree nodes.
  std::unique_ptr<rtl::THashedStringList> FiTunesCachePaths;
  bool FClosed = false;  // FormClose ran

  // ---- The sources shown and read
  // The connected device or iPod, the selected iTunes backup, the selected iTunes photo cache.
  std::unique_ptr<TiDevice> iDevicePhone, iDeviceiTunesBackup, iDeviceiTunesCache;
  TiTunesBackupsManager* iTunesBackupsManager = nullptr;
  struct TLoadSourceState;  // load_source.cpp: showing the node that was loaded

  // ---- Start-up
  struct TStartupState;                     // startup.cpp: bringing the window to front, the kept events
  win::HWND FHandle = 0;                    // the window other programs find by class and caption (0 before FormCreate)
  win::HWND FCommandHParentFormHandle = 0;  // parent window from "-h"
  bool FRunAsAdmin = false;                 // set by "-a"

  // ---- Frame and panels
  struct TFrameState;  // frame_layout.cpp: the window drag
  TConcernState<TFrameState> FFrame;
  TFormSizeState FFormSizeState = fssCustom;
  bool FDPIChangedLock = false;
  struct TPanelsState;  // panels.cpp: the masked controls' repaint
  TPanelDisplayType FAppDisplayType = pdtLoading;
  int FSourceSerial = 0;   // counts the changes of the source shown
  struct TInfoPanelState;  // info_panel.cpp: its preparation, DPI and hints
  TConcernState<TInfoPanelState> FInfoPanel;
  struct TMenusState;  // menus.cpp: the menus' drawing and fonts
  // The menu's "Website" and "Check Update", which only its table binds (a table of the form's methods).
  void Help1Click(vcl::TObject* Sender);
  void CheckUpdate1Click(vcl::TObject* Sender);
  std::string LabelLinkHint;    // what LabelLink opens when it names a secure address (the product page otherwise)
  struct TContactSupportState;  // contact_support.cpp: the log archive and the panel's layout
  // The File menu's "Contact Support", which only the menus' table binds.
  void ContactSupport1Click(vcl::TObject* Sender);

  // ---- Source tree
  PTreeViewPanel FCurrentTreeViewPanel = nullptr;
  // The roots: the connected device, the backups, the photo caches, the folders (never created).
  PTreeViewPanel FiDeviceTreeViewPanel = nullptr, FiTunesTreeViewPanel = nullptr, FiTunesCacheTreeViewPanel = nullptr,
                 FFolderTreeViewPanel = nullptr;
  struct TTreeBranchesState;  // source_tree_branches.cpp: the popups and the wheel
  TConcernState<TTreeBranchesState> FTreeBranches;
  const std::string& TreePopupFolder() const;  // the folder the open popup's item shows
  // The last of a root's children that is not its padding node, else the padding node; null when it has none.
  PTreeViewPanel FindTreeChildNode(PTreeViewPanel Root);
  void RemoveChildNodes(PTreeViewPanel Root);

  // ---- The views
  std::unique_ptr<TSelectMap> FSelectManager_ObjectList;
  TTileLayout FThumbLayout;                      // geometry of the shown thumbnail view
  std::vector<TiPhoneImageSelect*> FThumbTiles;  // ImagesBox's tiles in their order (the selection's keys)
  void SizeMediaBoxes();
  TiPhoneImageSelect* TileAt(int64_t Index) const;
  void SyncSelectionWithTiles();
  TiPhoneImageSelect* AddPictureTile(const QImage& Picture, TiPhoneImageSelect* PrevTile, bool Deferred = false);
  QImage PhotoDatabasePicture(TiDevice* Device, uint64_t ImageID, bool TryFullResolution);
  void TrimWorkingSet();
  void PumpWhileBuilding();
  void FinishSection();
  bool BeginThumbDecoderRun(TiDevice& Device);
  void EndThumbDecoderRun(TiDevice& Device);
  void RepaintShownTile(TiPhoneImageSelect* Tile);
  const TTileSelectionSource* TileSelection();
  void ReflowTiles();
  struct TPhotoViewsState;  // photo_views.cpp: the DPI of the error icon
  TConcernState<TPhotoViewsState> FPhotoViews;
  struct TSelectionState;  // selection.cpp: quiet changes of the tiles
  TConcernState<TSelectionState> FSelection;
  // The menus' "Invert Select", which only their tables bind.
  void InvertSelectClick(vcl::TObject* Sender);
  struct TThumbnailsState;  // thumbnails.cpp: the pace of a view's building
  TConcernState<TThumbnailsState> FThumbnails;
  struct TTabsAlbumsState;  // tabs_albums.cpp: the helpers of the tabs and the album list

  // ---- Backup and photo-cache panels
  bool FPasswordCheckCancelled = false;
  struct TBackupPanelState;  // backup_panel.cpp: its preparation
  TConcernState<TBackupPanelState> FBackupPanel;
  bool FStopSearch = false;
  struct TCachePanelsState;  // caches_backups.cpp: the panel's DPI, the search's count
  TConcernState<TCachePanelsState> FCachePanels;

  // ---- Connection status, device-info panel, device support, Mac-formatted iPod
  struct TConnectionPanelState;  // connection_status_panel.cpp: its preparation and DPI
  TConcernState<TConnectionPanelState> FConnectionPanel;
  struct TDeviceInfoState;  // device_info_panel.cpp: the guide's preparation and DPI
  TConcernState<TDeviceInfoState> FDeviceInfo;
  struct TDeviceSupportInstallState;  // device_support_install.cpp: the installation's activity
  TConcernState<TDeviceSupportInstallState> FDeviceSupportInstall;
  bool FMacScanAsked = false;  // the user asked for the scan (Detect Now, the restart): its end is told
  struct TMaciPodState;        // mac_ipod.cpp: the scan thread and the extraction
  TConcernState<TMaciPodState> FMaciPod;

  // ---- Helper programs
  struct THelperState;  // helper_programs.cpp: the helpers' clients, the request threads, the update check
  TConcernState<THelperState> FHelpers;
  win::HWND FOstlinkHandle = 0, FZentrixHandle = 0;
  std::string FUpdateCheckCAFile;  // tests: the certificates of their own server

  // ---- The connected device: its arrival and read, detection and connection rows
  struct TDispatchState;             // message_dispatch.cpp: the connected device's arrival and removal
  int FDeviceRead = 0;               // moves on whenever the connected device's kind changes
  bool FDeviceReadReported = false;  // the connector's list of copied files came for the read under way
  TActivityScope FDeviceReadJob;     // held from the device's arrival until its library has been read
  // Why the connector could not copy into the data folder's folders for the read under way, as the view says
  // it ("Device Cannot Be Read: …"); "" when it could.
  std::string FDeviceFoldersUnwritable;
  std::string FDeviceUniqueDeviceID, FDeviceProductType, FDeviceProductVersion, FDeviceName;
  struct TDetectionState;  // device_detection.cpp: the drive watcher
  TConcernState<TDetectionState> FDetection;
  TiDeviceConnectType FiPodWindowsConnectType = icNone, FiPodMacConnectType = icNone, FiPhoneConnectType = icNone;
  bool FStopGetiPodWindowsDriver = false;

  // ---- The copy: one run at a time, from the folder's choice to FinishCopy
  struct TCopyPanelState;  // copy_options.cpp: its preparation and DPI
  TConcernState<TCopyPanelState> FCopyPanel;
  struct TCopyStartState;   // copy_start.cpp: the copy's start and the HEIC conversion
  struct TDeviceCopyState;  // device_copy.cpp: the item under way and the pace of the count
  TConcernState<TDeviceCopyState> FDeviceCopy;
  struct TLocalCopyState;  // local_copy.cpp: the loop and the writes of the copies Lumora makes itself
  // The source and view of the photos shown, whose selection a copy takes; false, having said why, when no
  // photos are shown.
  bool PhotosShownForCopy(TiDevice*& Device, TMainTab& Tab);
  // Starts a copy of the selection with the panel's choices (or, from anywhere else, the defaults): the one
  // value every item is planned from.
  void StartCopy(TCopyOptions Chosen);
  static TCopyItem CopyItemOf(const TiPhoneImageSelect& Tile);
  bool PrepareCopyTarget(const TCopyItem& Item, const std::string& FileName, std::string& Path, std::string& Error);
  void CopyItemFailed(const std::string& Path, const std::string& Reason);
  void FinishCopy(bool Terminated, bool EndZentrix);
  bool NextCopyItem(TCopyItem& Item);
  TCopyRunState FCopy;  // copy_state.h: the copy under way and the last one's result
};

}  // namespace lumora
