#pragma once
// The controls of the main window, grouped by the concern that builds and lays them out (its file in brackets).
// A private base of TFormMain: the form's own code names them directly, and the window's tests reach them
// through TFormMainTestAccess. All are owned by the form; a control the form has not built yet is null.
#include <vector>

#include "controls/button5.h"
#include "controls/grid/orb_string_grid.h"
#include "controls/iphone_image.h"
#include "controls/iphone_popup_panel.h"
#include "controls/iphone_style_check_box_panel.h"
#include "controls/orb_box.h"
#include "controls/orb_edits.h"
#include "controls/orb_label.h"
#include "controls/orb_notifier.h"
#include "controls/orb_panel.h"
#include "controls/orb_run_images_panel.h"
#include "controls/size_grip.h"
#include "platform/vcl/stdctrls.h"
#include "platform/vcl/timers.h"

namespace lumora {

class TOrbPopupMenu;  // the owner-drawn menus

struct TFormControls {
  // ---- Frame: strips, status area, window buttons, size grips  [frame_layout.cpp]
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
  TButton5* ButtonCopy = nullptr;   // "Save"
  TButton5* ButtonDebug = nullptr;  // never shown

  // ---- Source tree column  [source_tree.cpp, source_tree_branches.cpp]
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

  // ---- Content panels  [panels.cpp]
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

  // ---- Media panel: tabs, album grid, thumbnails, persons  [photo_views.cpp]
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

  // ---- Connection status panel (overlay)  [connection_status_panel.cpp]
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

  // ---- Copy options panel (overlay)  [copy_options.cpp]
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

  // ---- Info panel (overlay)  [info_panel.cpp]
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

  // ---- Contact-support panel (overlay)  [contact_support.cpp]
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

  // ---- iTunes cache panel and its search (overlay)  [caches_backups.cpp]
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

  // ---- Backups panel (kept, never shown)  [caches_backups.cpp]
  TOrbLabel* LabeliTunesBackupTitle = nullptr;
  TOrbStringGrid* GridiTunesBackupManage = nullptr;
  TButton5* ButtonAddiTunesBackup = nullptr;

  // ---- Backup information panel  [backup_panel.cpp]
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

  // ---- Device-info panel: guide tabs, guides, device support, details, loading  [device_info_panel.cpp]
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
  std::vector<TOrbLabel*> LabeliDeviceInfoKeys;  // name, version, type, id
  std::vector<TOrbLabel*> LabeliDeviceInfoValues;
  TOrbPanel* PaneliDeviceInfoLoading = nullptr;
  vcl::TImage* ImageiDeviceInfoLoader = nullptr;
  TOrbLabel* LabeliDeviceInfoLoader = nullptr;
  TOrbLabel* LabeliDeviceInfoLoadingNote = nullptr;
  TOrbRunImagesPanel* RunImagesPanel = nullptr;  // the connection animation, made at its first show

  // ---- Menus (owner-drawn; made with the menus' work)  [menus.cpp]
  TOrbPopupMenu* PopupMenu = nullptr;
  TOrbPopupMenu* InnerPopupMenu = nullptr;
};

}  // namespace lumora
