// The form as stored, continued: the panels that the other work of the window fills and shows (the iTunes
// cache and backups panels, the backup information, the device information with its guides, and the
// overlays: connection status, copy options, contact support). Created hidden with their fixed texts; their
// skins, per-DPI sizes and places are set by their own preparation and layout.
#include "mainwindow/form_building.h"

namespace lumora {

using build::kInk;
using build::kInkSoft;
using build::kMuted;
using build::TBuilder;

// Fills the iTunes cache panel with a grey box holding the cache text and two buttons, adds the
// cache-search overlay on the form, and fills the backups panel. PaneliTunesCache and
// PaneliTunesBackup are the parents used here, so they must be built before this runs; until then
// both fields are null.
void TFormMain::BuildCachePanels() {
  TBuilder b(this);
  // The box sits at 40 by 18 inside the cache panel. It uses the same light grey fill as the
  // password note, error and no-iTunes boxes of this file.
  PaneliTunesCacheBox = b.Panel(PaneliTunesCache, "PaneliTunesCacheBox", 40, 18, 620, 220, vcl::RGB(243, 243, 243));
  // Created with no text. The 560 by 90 block wraps whatever text it is given later.
  LabeliTunesCacheText = b.TextBlock(PaneliTunesCacheBox, "LabeliTunesCacheText", "", 10, kInk, 560, 90);
  ButtonOpeniTunesCache = b.Button(PaneliTunesCacheBox, "ButtonOpeniTunesCache", "Open", 120, 32, false);
  ButtonSearchiTunesCache = b.Button(PaneliTunesCacheBox, "ButtonSearchiTunesCache", "Search", 120, 32, false);

  // Parented to the form rather than to PaneliTunesCache, so the search can sit over any content
  // panel. It stays hidden until it is shown.
  PaneliTunesCacheSearch = b.Panel(this, "PaneliTunesCacheSearch", 0, 0, 560, 400);
  PaneliTunesCacheSearch->Hide();
  LabeliTunesCacheSearchTitle = b.Label(PaneliTunesCacheSearch, "LabeliTunesCacheSearchTitle",
                                        "Search iTunes Photo Cache", 12, kInk, vcl::fsBold);
  LabeliTunesCacheSearchResultValue =
      b.Label(PaneliTunesCacheSearch, "LabeliTunesCacheSearchResultValue", "", 10, kInkSoft);
  // Given a fixed place at (20, 80), below the title and result label. Those two are created with
  // no place of their own.
  GridiTunesCacheSearch = b.Make<TOrbStringGrid>(PaneliTunesCacheSearch, "GridiTunesCacheSearch", 20, 80, 520, 240);
  ButtonSearchiTunesCacheStop =
      b.Button(PaneliTunesCacheSearch, "ButtonSearchiTunesCacheStop", "Stop Search", 120, 30, false);
  ButtoniTunesCacheSearchOK = b.Button(PaneliTunesCacheSearch, "ButtoniTunesCacheSearchOK", "Close", 120, 30);

  // The backups panel gets a title, a management grid at (20, 45) and an add button, all inside
  // PaneliTunesBackup.
  LabeliTunesBackupTitle =
      b.Label(PaneliTunesBackup, "LabeliTunesBackupTitle", "iTunes Backups", 12, kInk, vcl::fsBold);
  GridiTunesBackupManage = b.Make<TOrbStringGrid>(PaneliTunesBackup, "GridiTunesBackupManage", 20, 45, 640, 400);
  ButtonAddiTunesBackup =
      b.Button(PaneliTunesBackup, "ButtonAddiTunesBackup", "Add Existing iTunes Backup", 200, 28, false);
}

// Builds the backup information page inside PanelBackupInfo as stacked parts: the unlock part at y
// 16 (110 high, ending at 126), the details at y 130 (ending at 390) and the error box at y 400. A
// loading panel sits at the top. Only the unlock part and the details start visible. Inside them,
// the forgot-password link, the generate-again button and the incomplete mark start hidden.
void TFormMain::BuildBackupInfoPanel() {
  TBuilder b(this);
  PanelBackupInfoLoading = b.Panel(PanelBackupInfo, "PanelBackupInfoLoading", 0, 0, 700, 60);
  PanelBackupInfoLoading->Hide();  // the window's own loading panel shows while a backup is read
  PanelBackupInfoUnlock = b.Panel(PanelBackupInfo, "PanelBackupInfoUnlock", 16, 16, 700, 110);
  LabelBackupInfoPasswordKey =
      b.Label(PanelBackupInfoUnlock, "LabelBackupInfoPasswordKey", "Backup Password:", 10, kInk);
  // The password box is 240 by 28, the same height as the OK button created next to it.
  EditBackupInfoPassword = b.Make<TOrbSafeEdit>(PanelBackupInfoUnlock, "EditBackupInfoPassword", 0, 0, 240, 28);
  ButtonBackupInfoDecrypt = b.Button(PanelBackupInfoUnlock, "ButtonBackupInfoDecrypt", "OK", 60, 28);
  LabelBackupInfoPasswordHint = b.Label(PanelBackupInfoUnlock, "LabelBackupInfoPasswordHint",
                                        "Backup Password Required!", 9, vcl::RGB(200, 60, 60));
  LabelBackupInfoForgot =
      b.Label(PanelBackupInfoUnlock, "LabelBackupInfoForgot", "Forgot the password?", 9, build::kLink);
  // Hidden at build, like the Generate Again button below. The unlock part starts with just the
  // password key, box, OK button, hint and note.
  LabelBackupInfoForgot->Hide();
  ButtonBackupInfoGenerateAgain =
      b.Button(PanelBackupInfoUnlock, "ButtonBackupInfoGenerateAgain", "Generate Again", 120, 28, false);
  ButtonBackupInfoGenerateAgain->Hide();
  // The grey note box is 660 by 40. Its 640 by 36 text block leaves 20 pixels of width and 4 of
  // height to spare.
  PanelBackupInfoPasswordNote =
      b.Panel(PanelBackupInfoUnlock, "PanelBackupInfoPasswordNote", 0, 0, 660, 40, vcl::RGB(243, 243, 243));
  LabelBackupInfoPasswordNote =
      b.TextBlock(PanelBackupInfoPasswordNote, "LabelBackupInfoPasswordNote", "", 9, kInkSoft, 640, 36);

  PanelBackupInfoDetails = b.Panel(PanelBackupInfo, "PanelBackupInfoDetails", 16, 130, 700, 260);
  // Ten captions. The loop makes one key label and one value label per caption, so both vectors
  // end with ten entries. Index i of LabelBackupInfoValues belongs to keys[i]; for example, index
  // 7 is "Encryption:". Inserting or reordering a caption shifts every later index, so code that
  // fills values by index must change with it.
  const char* keys[] = {"Backup Path:",  "Device Name:", "Connection:", "iOS Version:", "Backup Date:",
                        "Product Type:", "Device ID:",   "Encryption:", "State:",       "Version:"};
  for (const char* key : keys) {
    // These labels get an empty name. The two vectors are what hold them, each key pushed just
    // before its value.
    LabelBackupInfoKeys.push_back(b.Label(PanelBackupInfoDetails, "", key, 9, kMuted));
    LabelBackupInfoValues.push_back(b.Label(PanelBackupInfoDetails, "", "", 9, kInk));
  }
  // These three labels sit in the details part alongside the ten rows. Of them, only the red bold
  // incomplete mark starts hidden.
  LabelBackupInfoConnect = b.Label(PanelBackupInfoDetails, "LabelBackupInfoConnect", "", 9, build::kLink);
  LabelBackupInfoElapsed = b.Label(PanelBackupInfoDetails, "LabelBackupInfoElapsed", "", 9, kMuted);
  LabelBackupInfoIncomplete = b.Label(PanelBackupInfoDetails, "LabelBackupInfoIncomplete", "Backup Incomplete", 9,
                                      vcl::RGB(200, 60, 60), vcl::fsBold);
  LabelBackupInfoIncomplete->Hide();

  // Grey like the password note, placed just below the details (130 + 260 = 390, with a 10-pixel
  // gap) and hidden. Its title, text and note are all created empty.
  PanelBackupInfoError = b.Panel(PanelBackupInfo, "PanelBackupInfoError", 16, 400, 700, 160, vcl::RGB(243, 243, 243));
  PanelBackupInfoError->Hide();
  Image32BackupInfoError = b.Image(PanelBackupInfoError, "Image32BackupInfoError", 20, 20, 32, 32);
  LabelBackupInfoErrorTitle = b.Label(PanelBackupInfoError, "LabelBackupInfoErrorTitle", "", 10, kInk, vcl::fsBold);
  LabelBackupInfoErrorText = b.TextBlock(PanelBackupInfoError, "LabelBackupInfoErrorText", "", 9, kInkSoft, 600, 40);
  LabelBackupInfoErrorNoteKey =
      b.Label(PanelBackupInfoError, "LabelBackupInfoErrorNoteKey", "Note:", 9, kInk, vcl::fsBold);
  LabelBackupInfoErrorNote = b.TextBlock(PanelBackupInfoError, "LabelBackupInfoErrorNote", "", 9, kInkSoft, 560, 36);
  ButtonBackupInfoRename = b.Button(PanelBackupInfoError, "ButtonBackupInfoRename", "Rename Backup", 130, 30);
}

// Builds the device-info page inside PaneliDeviceInfo. The waiting guide at (0, 20) holds a tab
// strip over three guide pages and is the only part left visible. The no-iTunes box, the device
// details and the loading part are all placed at (0, 0) and hidden at build.
void TFormMain::BuildDeviceInfoPanel() {
  TBuilder b(this);
  TOrbPanel* p = PaneliDeviceInfo;
  PaneliDeviceInfoWaitingGuide = b.Panel(p, "PaneliDeviceInfoWaitingGuide", 0, 20, 660, 620);
  GuideTab = b.Make<TiPhoneStyleCheckBoxPanel>(PaneliDeviceInfoWaitingGuide, "GuideTab", 0, 6, 460, 30);

  // The three guide pages (iPhone, Mac-formatted iPod, iPod) share one place: (0, 44) at 660 by
  // 560, just under the 30-high tab at y 6. Once the hide loop below runs, the iPhone page is the
  // one left visible.
  PaneliDeviceInfoGuideiPhone = b.Panel(PaneliDeviceInfoWaitingGuide, "PaneliDeviceInfoGuideiPhone", 0, 44, 660, 560);
  // The note key and note are parented to the waiting guide, not to the iPhone page, so switching
  // pages does not hide or show them. The key starts hidden, while the note label stays visible
  // with no text.
  LabeliDeviceInfoGuideNoteKey =
      b.Label(PaneliDeviceInfoWaitingGuide, "LabeliDeviceInfoGuideNoteKey", "Note:", 9, kInk, vcl::fsBold);
  LabeliDeviceInfoGuideNote = b.Label(PaneliDeviceInfoWaitingGuide, "LabeliDeviceInfoGuideNote", "", 9, kInkSoft);
  LabeliDeviceInfoGuideNoteKey->Hide();

  PaneliDeviceInfoGuideiPodMac = b.Panel(PaneliDeviceInfoWaitingGuide, "PaneliDeviceInfoGuideiPodMac", 0, 44, 660, 560);
  LabeliDeviceInfoGuideiPodMacStep1Key =
      b.Label(PaneliDeviceInfoGuideiPodMac, "LabeliDeviceInfoGuideiPodMacStep1Key", "Step 1:", 10, kInk, vcl::fsBold);
  LabeliDeviceInfoGuideiPodMacStep1 =
      b.TextBlock(PaneliDeviceInfoGuideiPodMac, "LabeliDeviceInfoGuideiPodMacStep1",
                  "Please connect your Mac formatted iPod to the computer using a USB cable.", 10, kInkSoft, 580, 40);
  LabeliDeviceInfoGuideiPodMacStep2Key =
      b.Label(PaneliDeviceInfoGuideiPodMac, "LabeliDeviceInfoGuideiPodMacStep2Key", "Step 2:", 10, kInk, vcl::fsBold);
  // Step 2 starts empty, unlike step 1, whose text is fixed here. The iPod page below follows the
  // same pattern.
  LabeliDeviceInfoGuideiPodMacStep2 =
      b.TextBlock(PaneliDeviceInfoGuideiPodMac, "LabeliDeviceInfoGuideiPodMacStep2", "", 10, kInkSoft, 580, 40);
  ButtoniDeviceInfoWaitingGuideiPodMacAction =
      b.Button(PaneliDeviceInfoGuideiPodMac, "ButtoniDeviceInfoWaitingGuideiPodMacAction",
               "Detect Mac Formatted iPod Now", 240, 32);
  LabeliDeviceInfoGuideiPodMacNoteKey =
      b.Label(PaneliDeviceInfoGuideiPodMac, "LabeliDeviceInfoGuideiPodMacNoteKey", "Note:", 10, kInk, vcl::fsBold);
  LabeliDeviceInfoGuideiPodMacNote = b.TextBlock(
      PaneliDeviceInfoGuideiPodMac, "LabeliDeviceInfoGuideiPodMacNote",
      "Please make sure to click 'Cancel' when Windows prompts to format the Mac formatted iPod drive, otherwise, "
      "the data on the iPod will be permanently lost.",
      10, kInkSoft, 580, 60);
  Image32iDeviceInfoGuideiPodMac =
      b.Image(PaneliDeviceInfoGuideiPodMac, "Image32iDeviceInfoGuideiPodMac", 0, 0, 400, 160);

  PaneliDeviceInfoGuideiPod = b.Panel(PaneliDeviceInfoWaitingGuide, "PaneliDeviceInfoGuideiPod", 0, 44, 660, 560);
  LabeliDeviceInfoGuideiPodStep1Key =
      b.Label(PaneliDeviceInfoGuideiPod, "LabeliDeviceInfoGuideiPodStep1Key", "Step 1:", 10, kInk, vcl::fsBold);
  LabeliDeviceInfoGuideiPodStep1 =
      b.TextBlock(PaneliDeviceInfoGuideiPod, "LabeliDeviceInfoGuideiPodStep1",
                  "Please connect your iPod to the computer using a USB cable.", 10, kInkSoft, 580, 40);
  LabeliDeviceInfoGuideiPodStep2Key =
      b.Label(PaneliDeviceInfoGuideiPod, "LabeliDeviceInfoGuideiPodStep2Key", "Step 2:", 10, kInk, vcl::fsBold);
  LabeliDeviceInfoGuideiPodStep2 =
      b.TextBlock(PaneliDeviceInfoGuideiPod, "LabeliDeviceInfoGuideiPodStep2", "", 10, kInkSoft, 580, 40);
  ButtoniDeviceInfoWaitingGuideiPodAction =
      b.Button(PaneliDeviceInfoGuideiPod, "ButtoniDeviceInfoWaitingGuideiPodAction", "Detect iPod Now", 180, 32);
  // Hides both iPod pages, so the iPhone page is the one shown when the waiting guide first
  // appears.
  for (TOrbPanel* page : {PaneliDeviceInfoGuideiPodMac, PaneliDeviceInfoGuideiPod}) page->Hide();

  PaneliDeviceInfoNoiTunes = b.Panel(p, "PaneliDeviceInfoNoiTunes", 0, 0, 660, 200, vcl::RGB(243, 243, 243));
  PaneliDeviceInfoNoiTunes->Hide();
  Image32iDeviceInfoNoiTunes = b.Image(PaneliDeviceInfoNoiTunes, "Image32iDeviceInfoNoiTunes", 20, 20, 36, 36);
  LabeliDeviceInfoNoiTunes1 = b.TextBlock(PaneliDeviceInfoNoiTunes, "LabeliDeviceInfoNoiTunes1", "", 10, kInk, 560, 60);
  ProgressiDeviceInfoNoiTunes =
      b.Make<TOrbNotifier>(PaneliDeviceInfoNoiTunes, "ProgressiDeviceInfoNoiTunes", 0, 0, 280, 11);
  // Hidden on its own even though its box is already hidden. Showing the box later does not bring
  // this notifier with it.
  ProgressiDeviceInfoNoiTunes->Hide();
  ButtoniDeviceInfoInstallAppleMobileDeviceSupport =
      b.Button(PaneliDeviceInfoNoiTunes, "ButtoniDeviceInfoInstallAppleMobileDeviceSupport", "Install", 140, 32);

  PaneliDeviceInfoDeviceInfo = b.Panel(p, "PaneliDeviceInfoDeviceInfo", 0, 0, 660, 110);
  PaneliDeviceInfoDeviceInfo->Hide();
  // Four captions, each followed by its value label, so LabeliDeviceInfoKeys and
  // LabeliDeviceInfoValues both hold four entries in caption order: index 0 is the name and index
  // 3 is the id.
  for (const char* key : {"Device Name:", "iOS Version:", "Product Type:", "Device ID:"}) {
    LabeliDeviceInfoKeys.push_back(b.Label(PaneliDeviceInfoDeviceInfo, "", key, 9, kMuted));
    LabeliDeviceInfoValues.push_back(b.Label(PaneliDeviceInfoDeviceInfo, "", "", 9, kInk));
  }
  PaneliDeviceInfoLoading = b.Panel(p, "PaneliDeviceInfoLoading", 0, 0, 660, 120);
  PaneliDeviceInfoLoading->Hide();
  ImageiDeviceInfoLoader = b.Image(PaneliDeviceInfoLoading, "ImageiDeviceInfoLoader", 0, 0, 40, 40);
  LabeliDeviceInfoLoader = b.Label(PaneliDeviceInfoLoading, "LabeliDeviceInfoLoader", "", 10, kInkSoft);
  LabeliDeviceInfoLoadingNote = b.Label(PaneliDeviceInfoLoading, "LabeliDeviceInfoLoadingNote", "", 9, kMuted);
}

// Builds the connection-status overlay on the form. The arrow image and the panel are both hidden.
// The panel holds a note box at (30, 50) and a table at (30, 120) with three device rows. Each row
// has a name, a status starting at "Not Connected", a "Detect Now" link and an image.
void TFormMain::BuildConnectionStatusPanel() {
  TBuilder b(this);
  ImageiDeviceConnectionArrow = b.Image(this, "ImageiDeviceConnectionArrow", 0, 0, 64, 64);
  ImageiDeviceConnectionArrow->Hide();
  PanelDetectiDevices = b.Panel(this, "PanelDetectiDevices", 0, 0, 520, 360);
  PanelDetectiDevices->Hide();
  // p is the overlay panel, and t (below) is the table inside it. They keep each control's parent
  // argument short.
  TOrbPanel* p = PanelDetectiDevices;
  Image32DetectiDevicesTitle = b.Image(p, "Image32DetectiDevicesTitle", 0, 0, 26, 26);
  LabelDetectiDevicesTitle = b.Label(p, "LabelDetectiDevicesTitle", "iDevice Connection Status", 12, kInk, vcl::fsBold);
  PanelDetectiDevicesNote = b.Panel(p, "PanelDetectiDevicesNote", 30, 50, 460, 60);
  Image32DetectiDevicesNote = b.Image(PanelDetectiDevicesNote, "Image32DetectiDevicesNote", 12, 12, 26, 26);
  LabelDetectiDevicesNote = b.TextBlock(PanelDetectiDevicesNote, "LabelDetectiDevicesNote", "", 9, kInk, 400, 40);
  PanelDetectiDevicesConnection = b.Panel(p, "PanelDetectiDevicesConnection", 30, 120, 460, 150);
  TOrbPanel* t = PanelDetectiDevicesConnection;
  LabelDetectiDevicesiDevice = b.Label(t, "LabelDetectiDevicesiDevice", "iDevices", 10, kInk, vcl::fsBold);
  LabelDetectiDevicesStatus = b.Label(t, "LabelDetectiDevicesStatus", "Status", 10, kInk, vcl::fsBold);
  LabelDetectiDevicesAction = b.Label(t, "LabelDetectiDevicesAction", "Action", 10, kInk, vcl::fsBold);
  // A label made into a divider. With auto-size off, transparency off and its background set to
  // the divider colour, it draws as a filled bar rather than text.
  LabelDetectiDevicesLine = b.Label(t, "LabelDetectiDevicesLine", "", 1, vcl::RGB(222, 225, 230));
  LabelDetectiDevicesLine->SetAutoSize(false);
  LabelDetectiDevicesLine->Transparent = false;
  LabelDetectiDevicesLine->SetColor(vcl::RGB(222, 225, 230));
  // Only the width passes through b.S; the height is the literal 1.
  LabelDetectiDevicesLine->SetBounds(0, 0, b.S(400), 1);
  LabelDetectiPhone = b.Label(t, "LabelDetectiPhone", "iPhone / iPad / iPod Touch", 9, kInk);
  LabelDetectiPodWindows = b.Label(t, "LabelDetectiPodWindows", "iPod", 9, kInk);
  LabelDetectiPodMac = b.Label(t, "LabelDetectiPodMac", "MAC Formatted iPod", 9, kInk);
  LabelDetectiPhoneStatus = b.Label(t, "LabelDetectiPhoneStatus", "Not Connected", 9, kInkSoft);
  LabelDetectiPodWindowsStatus = b.Label(t, "LabelDetectiPodWindowsStatus", "Not Connected", 9, kInkSoft);
  LabelDetectiPodMacStatus = b.Label(t, "LabelDetectiPodMacStatus", "Not Connected", 9, kInkSoft);
  LabelDetectiPhoneAction = b.Label(t, "LabelDetectiPhoneAction", "Detect Now", 9, build::kLink);
  LabelDetectiPodWindowsAction = b.Label(t, "LabelDetectiPodWindowsAction", "Detect Now", 9, build::kLink);
  LabelDetectiPodMacAction = b.Label(t, "LabelDetectiPodMacAction", "Detect Now", 9, build::kLink);
  Image32DetectiPhone = b.Image(t, "Image32DetectiPhone", 0, 0, 32, 32);
  Image32DetectiPodWindows = b.Image(t, "Image32DetectiPodWindows", 0, 0, 32, 32);
  Image32DetectiPodMac = b.Image(t, "Image32DetectiPodMac", 0, 0, 32, 32);
  // The check image is the one image in the table hidden at build. The three device images start
  // visible.
  Image32DetectiDevicesCheck = b.Image(t, "Image32DetectiDevicesCheck", 0, 0, 20, 20);
  Image32DetectiDevicesCheck->Hide();
  Image32DetectiDevicesGuide = b.Image(p, "Image32DetectiDevicesGuide", 0, 0, 20, 20);
  LabelDetectiDevicesGuide = b.Label(p, "LabelDetectiDevicesGuide", "Step by step guide", 9, build::kLink);
  // A bottom-aligned bar, 52 high, drawn with a named skin. Because it is aligned, it follows the
  // panel's bottom edge and holds the Close button.
  PanelDetectiDevicesBottom = b.Bar(p, "PanelDetectiDevicesBottom", "BARBOTTOM_IOS7", vcl::alBottom, 52);
  ButtonDetectiDeviceOK = b.Button(PanelDetectiDevicesBottom, "ButtonDetectiDeviceOK", "Close", 120, 30);
}

// Builds the copy-options overlay on the form, hidden. It has three sub-folder check boxes, each
// paired with a label for what the sub folder is named by, a date-format switch, three save
// options, a folder preview box, and a 34-high bottom bar with OK and Close.
void TFormMain::BuildCopyPanel() {
  TBuilder b(this);
  PanelCopy = b.Panel(this, "PanelCopy", 0, 0, 520, 380);
  PanelCopy->Hide();
  TOrbPanel* p = PanelCopy;
  LabelCopyTitle = b.Label(p, "LabelCopyTitle", "No Photo Selected", 12, kInk, vcl::fsBold);
  LabelSaveSubTitle1 = b.Label(p, "LabelSaveSubTitle1", "Folders", 10, kInk, vcl::fsBold);
  // All three sub-folder check boxes share the caption "Create Sub Folder :" at 140 wide. The
  // label created after each one is what tells them apart.
  CheckBoxSaveSubFolderTakenDate = b.CheckBox(p, "CheckBoxSaveSubFolderTakenDate", "Create Sub Folder :", 140);
  LabelSaveSubFolderTakenDate = b.Label(p, "LabelSaveSubFolderTakenDate", "Image/Video Taken Date", 9, kInk);
  // The date-format switch has its own 260 by 32 panel, sitting at (60, 2) to the right of the
  // "Format:" label.
  PanelSettingsDateBack = b.Panel(p, "PanelSettingsDateBack", 0, 0, 260, 32);
  LabelSettingsDateFormat = b.Label(PanelSettingsDateBack, "LabelSettingsDateFormat", "Format:", 9, kInkSoft);
  iPhoneStyleCheckBoxShowDateFormat =
      b.Make<TiPhoneStyleCheckBoxPanel>(PanelSettingsDateBack, "iPhoneStyleCheckBoxShowDateFormat", 60, 2, 190, 28);
  CheckBoxSaveSubFolderAlbum = b.CheckBox(p, "CheckBoxSaveSubFolderAlbum", "Create Sub Folder :", 140);
  LabelSaveSubFolderAlbum = b.Label(p, "LabelSaveSubFolderAlbum", "Album Name", 9, kInk);
  CheckBoxSaveSubFolderPerson = b.CheckBox(p, "CheckBoxSaveSubFolderPerson", "Create Sub Folder :", 140);
  LabelSaveSubFolderPerson = b.Label(p, "LabelSaveSubFolderPerson", "Person Name", 9, kInk);
  LabelSaveSubTitle2 = b.Label(p, "LabelSaveSubTitle2", "Options", 10, kInk, vcl::fsBold);
  CheckBoxSaveFullResolution =
      b.CheckBox(p, "CheckBoxSaveFullResolution", "Save Full Resolution Image, if it exists", 300);
  CheckBoxSaveConvertHEIC = b.CheckBox(p, "CheckBoxSaveConvertHEIC", "Convert .heic && .heif to .jpg", 300);
  CheckBoxSaveCopyLivephoto = b.CheckBox(p, "CheckBoxSaveCopyLivephoto", "Save Live Photo, if it exists", 300);
  PanelCopyFolderPreview = b.Panel(p, "PanelCopyFolderPreview", 0, 0, 200, 120, vcl::RGB(248, 249, 251));
  PanelCopyBottom = b.Bar(p, "PanelCopyBottom", "BARBOTTOM_IOS7", vcl::alBottom, 34);
  ButtonCopyOK = b.Button(PanelCopyBottom, "ButtonCopyOK", "OK", 100, 24);
  ButtonCopyClose = b.Button(PanelCopyBottom, "ButtonCopyClose", "Close", 100, 24, false);
  // Runs last, once every control of this panel exists. Called any earlier, any of these fields it
  // reached would still be null.
  WireCopyPanel();
}

// Builds the contact-support overlay on the form, hidden. It has three numbered steps, a 500 by
// 120 memo at (30, 80), a copy button and an open-logs button, a text block for the third step,
// and a Close button.
void TFormMain::BuildContactSupportPanel() {
  TBuilder b(this);
  PanelContactSupport = b.Panel(this, "PanelContactSupport", 0, 0, 560, 420);
  PanelContactSupport->Hide();
  TOrbPanel* p = PanelContactSupport;
  LabelContactSupportTitle = b.Label(p, "LabelContactSupportTitle", "Contact Support", 12, kInk, vcl::fsBold);
  LabelContactSupportStep1 = b.Label(p, "LabelContactSupportStep1", "1. System Info:", 10, kInk, vcl::fsBold);
  MemoContactSupportLogs = b.Make<TOrbMemo>(p, "MemoContactSupportLogs", 30, 80, 500, 120);
  ButtonContactSupportStep1 = b.Button(p, "ButtonContactSupportStep1", "Copy To Clipboard", 150, 28, false);
  LabelContactSupportStep2 = b.Label(p, "LabelContactSupportStep2", "2. Log File:", 10, kInk, vcl::fsBold);
  ButtonContactSupportStep2 = b.Button(p, "ButtonContactSupportStep2", "Open Logs Folder", 150, 28, false);
  LabelContactSupportStep3 = b.Label(p, "LabelContactSupportStep3", "3. Send Emal:", 10, kInk, vcl::fsBold);
  // Created empty, unlike the fixed step captions around it.
  LabelContactSupportStep3Text = b.TextBlock(p, "LabelContactSupportStep3Text", "", 9, kInkSoft, 500, 36);
  ButtonContactSupportOK = b.Button(p, "ButtonContactSupportOK", "Close", 120, 30);
}

}  // namespace lumora
