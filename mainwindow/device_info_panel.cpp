// The device-info panel: what the content area shows while no device is read. Either the step-by-step
// connection guide (tabs for an iPhone, a Mac-formatted iPod and an iPod, the iPhone page with its picture
// animation) or, when the device support is missing, the panel that installs it; kind 2 shows the details of
// the device being read with a loading animation. The installation itself is in device_support_install.cpp.
#include <algorithm>
#include <cstdio>

#include "backups/itunes_backups_manager.h"
#include "controls/control_common.h"
#include "foundation/common_controller.h"
#include "foundation/gui/gui_bridge.h"
#include "foundation/gui/resources.h"
#include "foundation/language_manager.h"
#include "foundation/shared_settings.h"
#include "mainwindow/concern_parts.h"
#include "mainwindow/form_building.h"
#include "mainwindow/main_form.h"
#include "mainwindow/source_kinds.h"

namespace lumora {

using namespace build;

// Per-form guide state, held as FDeviceInfo; the static helpers take the form explicitly, so they
// reach its controls without being members of TFormMain itself.
struct TFormMain::TDeviceInfoState {
  // The guide's skin and tabs are prepared once, its sizes and texts once per DPI.
  bool GuideInited = false;
  // Stays 0 until InitDeviceInfoGuide records the monitor DPI, so the first call runs the per-DPI
  // setup unless the DPI it reads is itself 0.
  int GuideDPI = 0;

  static void ShowiPhoneConnectionGuide(TFormMain& F);
  static void ShowConnectionAnimation(TFormMain& F, bool Show, vcl::TWinControl* Owner, int AnimationKind);
  static void GuideTabChange(TFormMain& F, vcl::TObject* Sender, int CheckIndex);
  static void LoadImage32PanelFromFile(vcl::TImage* Panel, const std::string& FileName, int Width, int Height);
};

namespace {

// Index is a key inside the "panelideviceinfo" module, passed to the lookup together with Default;
// reusing an index across two texts would make them share one translation.
std::string LanguageText(int Index, const std::string& Default) {
  return TLanguageManager::GetInstance()->GetLanguage("panelideviceinfo", Index, Default);
}

// snprintf cuts the result at 255 characters and always ends it with a terminator; Format must
// hold exactly one %s, which the fixed formats below do.
std::string FormatButtonText(const char* Format, const char* Button) {
  char text[256];
  std::snprintf(text, sizeof text, Format, Button);
  return text;
}

// The %s takes the caption of the page's detect button (see InitDeviceInfoGuide), so the text and
// the button built in BuildDeviceInfoPanel must keep naming the same label.
const char* const kGuideMacStep2 =
    "If Vorlan does not automatically detect your iPod, please click the '%s' button below.";
const char* const kGuideiPodStep2 =
    "If Vorlan does not automatically detect your iPod, please click the '%s' button below. ";

// The connection animation: step, caption, and each picture with the time it stays.
struct TGuideFrame {
  // 1 to 3; it picks the caption as kGuideCaptions[Step - 1] and the picture's place within its
  // step.
  int Step;
  int Picture;  // iDeviceWaiting<Picture>.png
  // Passed unchanged to AddImage as the time this picture stays.
  int Interval;
};
// Indexed by Step - 1, so every frame's Step must stay within 1..3.
const char* const kGuideCaptions[] = {"Step 1: Plug iDevice to computer using USB cable", "Step 2: Unlock Your iDevice",
                                      "Step 3: 'Trust' your computer"};
// Sixteen frames with picture numbers 1 to 16 in order: pictures 1-2 make step 1, 3-8 step 2 and
// 9-16 step 3. ShowConnectionAnimation's first-picture table (1, 3, 9) depends on these ranges.
std::vector<TGuideFrame> GuideFrames() {
  std::vector<TGuideFrame> frames = {{1, 1, 2000}, {1, 2, 3000}};
  for (int n = 3; n <= 8; ++n) frames.push_back({2, n, 500});
  frames.push_back({3, 9, 2000});
  for (int n = 10; n <= 15; ++n) frames.push_back({3, n, 500});
  frames.push_back({3, 16, 5000});
  return frames;
}

}  // namespace

// Any install type other than itstNotInstalled goes straight to the connection guide (kind 1). The
// store status goes to the support panel (kind 9) without the hardware check. Otherwise the status
// is read again after CheckHardware, and any status other than the two listed leaves the panel as
// it was.
void TFormMain::CheckAppleMobileDeviceSupport() {
  TiTunesBackupsManager* m = iTunesBackupsManager;
  if (m->FiTunesInstallType != itstNotInstalled) {
    ShowDeviceInfoPanel(1);
    return;
  }
  if (m->FiTunesNotInstallStatus == inisNotInstalledWithMicrosoftStoreOnFS) {
    ShowDeviceInfoPanel(9);
    return;
  }
  m->CheckHardware();
  if (m->FiTunesNotInstallStatus == inisNotInstalled ||
      m->FiTunesNotInstallStatus == inisNotInstalledWithPortableDevice)
    ShowDeviceInfoPanel(9);
}

// Kind is kept in PaneliDeviceInfo->Tag. Each call starts from a reset (guide set up, four boxes
// hidden, animation stopped), then shows the boxes for its kind. A kind not listed leaves all four
// hidden.
void TFormMain::ShowDeviceInfoPanel(int Kind) {
  TConcernParts::InitDeviceInfoGuide(*this);
  for (TOrbPanel* p :
       {PaneliDeviceInfoWaitingGuide, PaneliDeviceInfoNoiTunes, PaneliDeviceInfoDeviceInfo, PaneliDeviceInfoLoading})
    p->Hide();
  // Stopped for every kind, so kinds 2, 9 and 11 never leave it running; only kind 1 starts it
  // again.
  TDeviceInfoState::ShowConnectionAnimation(*this, false, nullptr, -1);
  PaneliDeviceInfo->Tag = Kind;
  TLanguageManager::GetInstance()->SetCurrentModule("panelideviceinfo");
  switch (Kind) {
    case 1: TDeviceInfoState::ShowiPhoneConnectionGuide(*this); break;
    case 9:
    case 11: ShowDeviceSupportGuide(); break;
    case 2:
      PaneliDeviceInfoDeviceInfo->Show();
      PaneliDeviceInfoLoading->Show();
      break;
    default: break;
  }
  if (PaneliDeviceInfoDeviceInfo->Visible()) {
    // Same order as the keys built in BuildDeviceInfoPanel (name, version, type, ID). The loop
    // stops at the shorter of the two lists, so neither can be overrun.
    const std::string values[] = {FDeviceName, FDeviceProductVersion, FDeviceProductType, FDeviceUniqueDeviceID};
    for (size_t i = 0; i < LabeliDeviceInfoValues.size() && i < std::size(values); ++i)
      LabeliDeviceInfoValues[i]->SetCaption(values[i]);
  }
  // The loader only animates while its box is shown, which here means kind 2.
  ImageiDeviceInfoLoader->AnimationSpeed = 200;
  ImageiDeviceInfoLoader->SetAnimate(PaneliDeviceInfoLoading->Visible());
  // When PanelInfo is hidden, the content area is switched to this panel; otherwise only the
  // layout is redone in place.
  if (!PanelInfo->Visible()) {
    FAppDisplayType = pdtiDeviceInfo;
    ShowContentPanel(pdtiDeviceInfo);
  } else {
    TConcernParts::LayoutDeviceInfoPanel(*this);
  }
}

// Tab 1's DataType decides which page GuideTabChange shows. It is set to gtiPhone here, while
// ShowDeviceSupportGuide sets it to gtNoiTunes, so the first tab leads to either page.
void TFormMain::TDeviceInfoState::ShowiPhoneConnectionGuide(TFormMain& F) {
  TiPhoneStyleCheckBoxTab first;
  if (F.GuideTab->GetTab(1, first)) {
    first.DataType = static_cast<int>(TGuideTab::gtiPhone);
    F.GuideTab->AddTab(first);
  }
  F.PaneliDeviceInfoWaitingGuide->Show();
  // The check is set without notification, and GuideTabChange is then called once directly, so the
  // page switch runs exactly once.
  F.GuideTab->SetCheckIndexWithoutNotification(1);
  GuideTabChange(F, F.GuideTab, 1);
  ShowConnectionAnimation(F, true, F.PaneliDeviceInfoGuideiPhone, 1);
  // The note is shown only for the two error statuses; for any other status it is empty and
  // hidden.
  const TiTunesInstallStatus status = F.iTunesBackupsManager->FiTunesInstallStatus;
  const std::string note = status == iiisInstalledWithError1 || status == iiisInstalledWithError2
                               ? LanguageText(26, "If iPhone is not auto detected, please open iTunes to finish setup.")
                               : "";
  // GuideTabChange above read the previous caption, so the note's visibility is set again here
  // from the new text.
  F.LabeliDeviceInfoGuideNote->SetCaption(note);
  F.LabeliDeviceInfoGuideNote->SetVisible(!note.empty());
  F.LabeliDeviceInfoGuideNoteKey->SetCaption(TLanguageManager::GetInstance()->GetLanguage("common", 11, "Note:"));
  F.LabeliDeviceInfoGuideNoteKey->SetVisible(!note.empty());
  if (F.PaneliDeviceInfo->Visible()) TConcernParts::LayoutDeviceInfoPanel(F);
}

// Reuses the guide's first tab with gtNoiTunes, so the tabs stay on top and GuideTabChange hides
// every page except the support box, which then stacks below them.
void TFormMain::ShowDeviceSupportGuide() {
  TiPhoneStyleCheckBoxTab first;
  if (GuideTab->GetTab(1, first)) {
    first.DataType = static_cast<int>(TGuideTab::gtNoiTunes);
    GuideTab->AddTab(first);
  }
  PaneliDeviceInfoWaitingGuide->Show();
  GuideTab->SetCheckIndexWithoutNotification(1);
  TDeviceInfoState::GuideTabChange(*this, GuideTab, 1);

  const TiTunesNotInstallStatus state = iTunesBackupsManager->FiTunesNotInstallStatus;
  // For example, inisDownloading shows the progress bar and leaves the button visible but
  // disabled, reading "Downloading...". inisInstalled hides both the button and the bar.
  ProgressiDeviceInfoNoiTunes->SetVisible(state == inisDownloading || state == inisInstalling);
  TButton5* button = ButtoniDeviceInfoInstallAppleMobileDeviceSupport;
  button->SetVisible(state != inisNotInstalledWithMicrosoftStoreOnFS && state != inisInstalled);
  button->SetEnabled(state == inisNotInstalled || state == inisNotInstalledWithPortableDevice);
  // buttonText starts as the button's current text, so the store case and any status missing from
  // the switch keep the caption unchanged; those missing statuses also get an empty message.
  std::string message, buttonText = button->GetText();
  switch (state) {
    case inisNotInstalled:
      buttonText = LanguageText(1, "Install");
      message = LanguageText(2,
                             "To access iPhone messages, you will need to install the \"Apple Mobile Device Support\" "
                             "component.\r\nPlease click 'Install' to download and install it.");
      break;
    case inisNotInstalledWithPortableDevice:
      // The portable-device message puts the device name in quotes: the opening quote is added
      // here and the closing one begins text 4.
      buttonText = LanguageText(3, "Install");
      message = "'" + settings::PortableDeviceName() +
                LanguageText(4, "' detected, component \"Apple Mobile Device Support\" have not been installed.") +
                "\r\n" + LanguageText(5, "Please click 'Install' to download and install it.");
      break;
    case inisNotInstalledWithMicrosoftStoreOnFS:
      message =
          LanguageText(27,
                       "iTunes (Microsoft Store version) exists on this PC, but it is not installed for your account. "
                       "Please install iTunes for your account from the Microsoft Store.");
      break;
    case inisDownloading:
      message = LanguageText(6, "Downloading, please wait");
      buttonText = LanguageText(7, "Downloading...");
      break;
    case inisInstalling:
      message = LanguageText(8, "Installing, please wait");
      buttonText = LanguageText(9, "Installing...");
      break;
    case inisInstalled:
      message = LanguageText(10, "Installed, Checking iDevice Connection... Please Wait ");
      buttonText = LanguageText(11, "Done");
      break;
  }
  button->SetButtonText(buttonText);
  LabeliDeviceInfoNoiTunes1->SetCaption(message);  // the layout wraps it to the box's width
  if (PaneliDeviceInfo->Visible()) TConcernParts::LayoutDeviceInfoPanel(*this);
}

// Hiding does nothing if the panel was never made. Showing creates it once, on Owner, and moves it
// to each later Owner. Owner must not be null when Show is true, because its client size is read.
void TFormMain::TDeviceInfoState::ShowConnectionAnimation(TFormMain& F, bool Show, vcl::TWinControl* Owner,
                                                          int AnimationKind) {
  if (!Show) {
    if (!F.RunImagesPanel) return;
    // PanelType -1 marks the panel as stopped; ShowConnectionAnimation sets it back to
    // AnimationKind when it runs again.
    F.RunImagesPanel->PanelType = -1;
    F.RunImagesPanel->StopRun();
    F.RunImagesPanel->Hide();
    return;
  }
  if (!F.RunImagesPanel) {
    F.RunImagesPanel = new TOrbRunImagesPanel(&F);
    F.RunImagesPanel->SetName("RunImagesPanel");
    F.RunImagesPanel->SetParent(Owner);
    // The panel is registered under its name with the mask controller, like the parts in
    // SkinDeviceInfoPanel, so overlays dim it too.
    TCommonController::GetInstance()->AddControlNeedMask(F.RunImagesPanel->Name(), AsIControl(F.RunImagesPanel));
    F.RunImagesPanel->SetColor(vcl::RGB(243, 243, 243));
    // Design size 660x560, the same as the iPhone page it is first placed on; after that SetBounds
    // makes it fill whatever owner it is on.
    F.RunImagesPanel->SetWidthDPIIndependent(660);
    F.RunImagesPanel->SetHeightDPIIndependent(560);
    F.RunImagesPanel->ChangeDPI(MonitorDpiY(), MonitorDpiY());
    F.RunImagesPanel->AddControls();
  }
  // Stopping drops the pictures: they are added again for each run.
  if (F.RunImagesPanel->StepCount() == 0) {
    const std::string folder = ResourceFolder();
    for (const TGuideFrame& f : GuideFrames()) {
      const std::string name = folder + "iDeviceWaiting" + std::to_string(f.Picture);
      // The first picture number of each step turns a picture into its place within the step. For
      // example, picture 11 is in step 3, so 11 - 9 + 1 = 3, its third image; picture 2 is the
      // second image of step 1.
      const int first = f.Step == 1 ? 1 : f.Step == 2 ? 3 : 9;
      F.RunImagesPanel->AddImage(f.Step, f.Picture - first + 1, f.Interval, name + ".png", name + "_15x.png",
                                 kGuideCaptions[f.Step - 1], vcl::fsBold, vcl::RGB(139, 139, 139), nullptr);
    }
  }
  // Set again on every show, because the panel keeps the parent it was created with until moved,
  // and the owner may have been resized since.
  F.RunImagesPanel->SetParent(Owner);
  F.RunImagesPanel->SetBounds(0, 0, Owner->ClientWidth(), Owner->ClientHeight());
  F.RunImagesPanel->PanelType = AnimationKind;
  F.RunImagesPanel->Show();
  F.RunImagesPanel->StartRun();
}

// Two phases: one-time skinning guarded by GuideInited, then sizes and texts redone only when the
// monitor DPI differs from GuideDPI. With f = 1.5, the icon becomes 54, the progress bar 420 x 16
// (16.5 rounds half-even to 16) and the picture 600 x 240.
void TFormMain::TConcernParts::InitDeviceInfoGuide(TFormMain& F) {
  const double f = DPIAdjust();
  if (!F.FDeviceInfo->GuideInited) {
    F.FDeviceInfo->GuideInited = true;
    F.PaneliDeviceInfo->SetColor(vcl::clWhite);
    F.PaneliDeviceInfoNoiTunes->SetColor(vcl::RGB(243, 243, 243));
    build::StyleBlueStrip(F.GuideTab, 30);
    F.GuideTab->SetTexts({"      iPhone    ", "      Mac Formatted iPod  ", "      iPod    "}, "");
    // The icons are 6 less than the tab's height; with the tab built 30 high, they are 24.
    const int icon = F.GuideTab->HeightDPIIndependent() - 6;
    // On the checked (blue) segment the icon turns white, as its text does.
    F.GuideTab->AddSVGName(1, "iphone.svg", "iphonewhite.svg", 6, 3, icon, icon);
    F.GuideTab->AddSVGName(2, "ipodmac.svg", "ipodmacwhite.svg", 6, 3, icon, icon);
    F.GuideTab->AddSVGName(3, "ipod.svg", "ipodwhite.svg", 6, 3, icon, icon);
    for (TOrbPanel* p : {F.PaneliDeviceInfoWaitingGuide, F.PaneliDeviceInfoGuideiPodMac, F.PaneliDeviceInfoGuideiPod})
      p->SetWidthDPIIndependent(660);
    F.PaneliDeviceInfoGuideiPhone->SetWidthDPIIndependent(660);
    F.PaneliDeviceInfoGuideiPhone->SetHeightDPIIndependent(560);
    for (TOrbPanel* p : {F.PaneliDeviceInfoNoiTunes, F.PaneliDeviceInfoDeviceInfo, F.PaneliDeviceInfoLoading})
      p->SetWidthDPIIndependent(660);
    F.ProgressiDeviceInfoNoiTunes->ResourceName_PROGRESSBMP = "NOTIFIER_PROGRESSBMP";
    F.ProgressiDeviceInfoNoiTunes->ResourceName_PROGRESSPNG = "NOTIFIER_PROGRESSPNG";
    F.ProgressiDeviceInfoNoiTunes->ResourceName_PROGRESSBack = "NOTIFIER_PROGRESSBACK";
    F.ProgressiDeviceInfoNoiTunes->SetGlyphStyle(gsStretch);
    // The loader picture is set only when the resource file is found; otherwise the image stays
    // empty while it "animates".
    if (const std::string gif = ProgramResourceFile("LOADERGIF"); !gif.empty()) {
      F.ImageiDeviceInfoLoader->Picture().LoadFromFileWhenUsed(gif);
      F.ImageiDeviceInfoLoader->PictureChanged();
    }
    F.LabeliDeviceInfoLoader->SetCaption("Loading...");
  }
  const int dpi = MonitorDpiY();
  if (F.FDeviceInfo->GuideDPI == dpi) return;
  F.FDeviceInfo->GuideDPI = dpi;
  F.GuideTab->ChangeDPI(MonitorDpiY(), dpi);
  // Called after each DPI change, once the tab has been rescaled.
  F.GuideTab->AddTabFinish();
  build::SetImageSvg(F.Image32iDeviceInfoNoiTunes, "exclamation-triangle.svg", vcl::RoundHalfEven(36 * f),
                     vcl::RoundHalfEven(36 * f));
  F.ProgressiDeviceInfoNoiTunes->SetBounds(F.ProgressiDeviceInfoNoiTunes->Left(), F.ProgressiDeviceInfoNoiTunes->Top(),
                                           vcl::RoundHalfEven(f * 280), vcl::RoundHalfEven(f * 11));
  TDeviceInfoState::LoadImage32PanelFromFile(F.Image32iDeviceInfoGuideiPodMac,
                                             ResourceFolder() + "dontformatmacformattedipod.png",
                                             vcl::RoundHalfEven(400 * f), vcl::RoundHalfEven(160 * f));
  // The captions passed in match the buttons' captions in BuildDeviceInfoPanel.
  F.LabeliDeviceInfoGuideiPodMacStep2->SetCaption(FormatButtonText(kGuideMacStep2, "Detect Mac Formatted iPod Now"));
  F.LabeliDeviceInfoGuideiPodStep2->SetCaption(FormatButtonText(kGuideiPodStep2, "Detect iPod Now"));
}

// The page comes from the checked tab's DataType. If GetTab fails, CheckIndex itself is cast to
// TGuideTab. A value that matches none of the four pages hides them all.
void TFormMain::TDeviceInfoState::GuideTabChange(TFormMain& F, vcl::TObject*, int CheckIndex) {
  TiPhoneStyleCheckBoxTab tab;
  const auto value = static_cast<TGuideTab>(F.GuideTab->GetTab(CheckIndex, tab) ? tab.DataType : CheckIndex);
  // The note appears only on the iPhone page and only with a caption; its key follows it, so the
  // two are never shown apart.
  F.LabeliDeviceInfoGuideNote->SetVisible(value == TGuideTab::gtiPhone &&
                                          !F.LabeliDeviceInfoGuideNote->Caption().empty());
  F.LabeliDeviceInfoGuideNoteKey->SetVisible(F.LabeliDeviceInfoGuideNote->Visible());
  F.PaneliDeviceInfoGuideiPhone->SetVisible(value == TGuideTab::gtiPhone);
  F.PaneliDeviceInfoGuideiPodMac->SetVisible(value == TGuideTab::gtMaciPod);
  F.PaneliDeviceInfoGuideiPod->SetVisible(value == TGuideTab::gtiPod);
  F.PaneliDeviceInfoNoiTunes->SetVisible(value == TGuideTab::gtNoiTunes);
  if (F.PaneliDeviceInfo->Visible()) TConcernParts::LayoutDeviceInfoPanel(F);
}

// Width or Height at or below 0 keeps the current bounds and turns Stretch off, so the picture is
// drawn at its own size, centred.
void TFormMain::TDeviceInfoState::LoadImage32PanelFromFile(vcl::TImage* Panel, const std::string& FileName, int Width,
                                                           int Height) {
  if (Width > 0 && Height > 0) Panel->SetBounds(Panel->Left(), Panel->Top(), Width, Height);
  // The picture is on a guide page seldom shown: it is read when first painted.
  Panel->Picture().LoadFromFileWhenUsed(FileName);
  Panel->Stretch = Width > 0 && Height > 0;
  Panel->Proportional = true;
  Panel->Center = true;
  Panel->PictureChanged();
}

// The panel's parts are dimmed under an overlay's mask.
void TFormMain::TConcernParts::SkinDeviceInfoPanel(TFormMain& F) {
  // Only the tab strip and the three boxes are listed; the guide pages themselves are not. The
  // animation panel registers itself when created.
  for (vcl::TControl* control : std::initializer_list<vcl::TControl*>{
           F.PaneliDeviceInfoLoading, F.PaneliDeviceInfoDeviceInfo, F.PaneliDeviceInfoNoiTunes, F.GuideTab})
    TCommonController::GetInstance()->AddControlNeedMask(control->Name(), AsIControl(control));
}

// Sizes given here are design values; LayoutDeviceInfoPanel rewrites widths, tops and heights each
// time the panel is shown. The handlers capture F by reference, so they rely on the form outliving
// its controls.
void TFormMain::TConcernParts::BuildDeviceInfoPanel(TFormMain& F) {
  TBuilder b(&F);
  TOrbPanel* p = F.PaneliDeviceInfo;
  F.PaneliDeviceInfoWaitingGuide = b.Panel(p, "PaneliDeviceInfoWaitingGuide", 0, 20, 660, 620);
  F.GuideTab = b.Make<TiPhoneStyleCheckBoxPanel>(F.PaneliDeviceInfoWaitingGuide, "GuideTab", 0, 6, 460, 30);

  F.PaneliDeviceInfoGuideiPhone =
      b.Panel(F.PaneliDeviceInfoWaitingGuide, "PaneliDeviceInfoGuideiPhone", 0, 44, 660, 560);
  F.LabeliDeviceInfoGuideNoteKey =
      b.Label(F.PaneliDeviceInfoWaitingGuide, "LabeliDeviceInfoGuideNoteKey", "Note:", 9, kInk, vcl::fsBold);
  F.LabeliDeviceInfoGuideNote = b.Label(F.PaneliDeviceInfoWaitingGuide, "LabeliDeviceInfoGuideNote", "", 9, kInkSoft);
  // Only the key is hidden here; the note starts with an empty caption, and GuideTabChange keeps
  // the two in step afterwards.
  F.LabeliDeviceInfoGuideNoteKey->Hide();

  F.PaneliDeviceInfoGuideiPodMac =
      b.Panel(F.PaneliDeviceInfoWaitingGuide, "PaneliDeviceInfoGuideiPodMac", 0, 44, 660, 560);
  F.LabeliDeviceInfoGuideiPodMacStep1Key =
      b.Label(F.PaneliDeviceInfoGuideiPodMac, "LabeliDeviceInfoGuideiPodMacStep1Key", "Step 1:", 10, kInk, vcl::fsBold);
  F.LabeliDeviceInfoGuideiPodMacStep1 =
      b.TextBlock(F.PaneliDeviceInfoGuideiPodMac, "LabeliDeviceInfoGuideiPodMacStep1",
                  "Please connect your Mac formatted iPod to the computer using a USB cable.", 10, kInkSoft, 580, 40);
  F.LabeliDeviceInfoGuideiPodMacStep2Key =
      b.Label(F.PaneliDeviceInfoGuideiPodMac, "LabeliDeviceInfoGuideiPodMacStep2Key", "Step 2:", 10, kInk, vcl::fsBold);
  F.LabeliDeviceInfoGuideiPodMacStep2 =
      b.TextBlock(F.PaneliDeviceInfoGuideiPodMac, "LabeliDeviceInfoGuideiPodMacStep2", "", 10, kInkSoft, 580, 40);
  F.ButtoniDeviceInfoWaitingGuideiPodMacAction =
      b.Button(F.PaneliDeviceInfoGuideiPodMac, "ButtoniDeviceInfoWaitingGuideiPodMacAction",
               "Detect Mac Formatted iPod Now", 240, 32);
  F.LabeliDeviceInfoGuideiPodMacNoteKey =
      b.Label(F.PaneliDeviceInfoGuideiPodMac, "LabeliDeviceInfoGuideiPodMacNoteKey", "Note:", 10, kInk, vcl::fsBold);
  F.LabeliDeviceInfoGuideiPodMacNote = b.TextBlock(
      F.PaneliDeviceInfoGuideiPodMac, "LabeliDeviceInfoGuideiPodMacNote",
      "Please make sure to click 'Cancel' when Windows prompts to format the Mac formatted iPod drive, otherwise, "
      "the data on the iPod will be permanently lost.",
      10, kInkSoft, 580, 60);
  F.Image32iDeviceInfoGuideiPodMac =
      b.Image(F.PaneliDeviceInfoGuideiPodMac, "Image32iDeviceInfoGuideiPodMac", 0, 0, 400, 160);

  F.PaneliDeviceInfoGuideiPod = b.Panel(F.PaneliDeviceInfoWaitingGuide, "PaneliDeviceInfoGuideiPod", 0, 44, 660, 560);
  F.LabeliDeviceInfoGuideiPodStep1Key =
      b.Label(F.PaneliDeviceInfoGuideiPod, "LabeliDeviceInfoGuideiPodStep1Key", "Step 1:", 10, kInk, vcl::fsBold);
  F.LabeliDeviceInfoGuideiPodStep1 =
      b.TextBlock(F.PaneliDeviceInfoGuideiPod, "LabeliDeviceInfoGuideiPodStep1",
                  "Please connect your iPod to the computer using a USB cable.", 10, kInkSoft, 580, 40);
  F.LabeliDeviceInfoGuideiPodStep2Key =
      b.Label(F.PaneliDeviceInfoGuideiPod, "LabeliDeviceInfoGuideiPodStep2Key", "Step 2:", 10, kInk, vcl::fsBold);
  F.LabeliDeviceInfoGuideiPodStep2 =
      b.TextBlock(F.PaneliDeviceInfoGuideiPod, "LabeliDeviceInfoGuideiPodStep2", "", 10, kInkSoft, 580, 40);
  F.ButtoniDeviceInfoWaitingGuideiPodAction =
      b.Button(F.PaneliDeviceInfoGuideiPod, "ButtoniDeviceInfoWaitingGuideiPodAction", "Detect iPod Now", 180, 32);
  // The iPhone page is left visible; GuideTabChange sets every page from the checked tab when the
  // guide is first shown.
  for (TOrbPanel* page : {F.PaneliDeviceInfoGuideiPodMac, F.PaneliDeviceInfoGuideiPod}) page->Hide();

  F.PaneliDeviceInfoNoiTunes = b.Panel(p, "PaneliDeviceInfoNoiTunes", 0, 0, 660, 200, vcl::RGB(243, 243, 243));
  F.PaneliDeviceInfoNoiTunes->Hide();
  F.Image32iDeviceInfoNoiTunes = b.Image(F.PaneliDeviceInfoNoiTunes, "Image32iDeviceInfoNoiTunes", 20, 20, 36, 36);
  F.LabeliDeviceInfoNoiTunes1 =
      b.TextBlock(F.PaneliDeviceInfoNoiTunes, "LabeliDeviceInfoNoiTunes1", "", 10, kInk, 560, 60);
  F.ProgressiDeviceInfoNoiTunes =
      b.Make<TOrbNotifier>(F.PaneliDeviceInfoNoiTunes, "ProgressiDeviceInfoNoiTunes", 0, 0, 280, 11);
  F.ProgressiDeviceInfoNoiTunes->Hide();
  F.ButtoniDeviceInfoInstallAppleMobileDeviceSupport =
      b.Button(F.PaneliDeviceInfoNoiTunes, "ButtoniDeviceInfoInstallAppleMobileDeviceSupport", "Install", 140, 32);

  F.PaneliDeviceInfoDeviceInfo = b.Panel(p, "PaneliDeviceInfoDeviceInfo", 0, 0, 660, 110);
  F.PaneliDeviceInfoDeviceInfo->Hide();
  // Keys and values are added in pairs, so both lists always have the same length;
  // ShowDeviceInfoPanel and the layout index them together.
  for (const char* key : {"Device Name:", "iOS Version:", "Product Type:", "Device ID:"}) {
    F.LabeliDeviceInfoKeys.push_back(b.Label(F.PaneliDeviceInfoDeviceInfo, "", key, 9, kMuted));
    F.LabeliDeviceInfoValues.push_back(b.Label(F.PaneliDeviceInfoDeviceInfo, "", "", 9, kInk));
  }
  F.PaneliDeviceInfoLoading = b.Panel(p, "PaneliDeviceInfoLoading", 0, 0, 660, 120);
  F.PaneliDeviceInfoLoading->Hide();
  F.ImageiDeviceInfoLoader = b.Image(F.PaneliDeviceInfoLoading, "ImageiDeviceInfoLoader", 0, 0, 40, 40);
  F.LabeliDeviceInfoLoader = b.Label(F.PaneliDeviceInfoLoading, "LabeliDeviceInfoLoader", "", 10, kInkSoft);
  F.LabeliDeviceInfoLoadingNote = b.Label(F.PaneliDeviceInfoLoading, "LabeliDeviceInfoLoadingNote", "", 9, kMuted);

  F.GuideTab->OnChange = [&F](vcl::TObject* s, int index) { TDeviceInfoState::GuideTabChange(F, s, index); };
  F.ButtoniDeviceInfoInstallAppleMobileDeviceSupport->OnClick = [&F](vcl::TObject* s) {
    F.ButtoniDeviceInfoInstallAppleMobileDeviceSupportClick(s);
  };
  F.ButtoniDeviceInfoWaitingGuideiPodAction->OnClick = [&F](vcl::TObject* s) {
    F.ButtoniDeviceInfoWaitingGuideiPodActionClick(s);
  };
  F.ButtoniDeviceInfoWaitingGuideiPodMacAction->OnClick = [&F](vcl::TObject* s) {
    F.ButtoniDeviceInfoWaitingGuideiPodMacActionClick(s);
  };
}

// Visible boxes are stacked from S(20) downward, each centred and boxWidth wide. With S leaving
// numbers unchanged and a client width of 500, boxWidth = min(660, 500 - 16) = 484; at a client
// width of 10 it is held at 0.
void TFormMain::TConcernParts::LayoutDeviceInfoPanel(TFormMain& F) {
  // Every box as wide as designed, or as the panel less a margin on each side where the panel is narrower;
  // the guide's pages as tall as designed, or as the room the panel leaves below the tabs.
  const int boxWidth = std::max(0, std::min(S(660), F.PaneliDeviceInfo->ClientWidth() - 2 * S(8)));
  int y = S(20);
  auto stack = [&](TOrbPanel* box) {
    if (!box->Visible()) return;
    box->SetWidth(boxWidth);
    box->SetTop(y);
    CentreH(box);
    y = Bottom(box);
  };
  if (F.PaneliDeviceInfoWaitingGuide->Visible()) {
    F.PaneliDeviceInfoWaitingGuide->SetWidth(boxWidth);
    F.GuideTab->SetTop(S(6));
    CentreH(F.GuideTab);
    const int pageTop = Bottom(F.GuideTab) + S(6);
    // y is still S(20) here, since the guide is the first box. Example: client height 700 and tabs
    // ending at 36 give pageTop 42 and pageRoom 700 - 20 - 42 - 8 = 630.
    const int pageRoom = F.PaneliDeviceInfo->ClientHeight() - y - pageTop - S(8);
    // Each text as wide as its page less the room of its key, and as tall as its lines.
    for (TOrbLabel* l :
         {F.LabeliDeviceInfoGuideiPodMacStep1, F.LabeliDeviceInfoGuideiPodMacStep2, F.LabeliDeviceInfoGuideiPodMacNote,
          F.LabeliDeviceInfoGuideiPodStep1, F.LabeliDeviceInfoGuideiPodStep2})
      build::FitLabelHeight(l, boxWidth - S(80) - S(28));
    // Places the two step rows and centres the action button, then returns the button's bottom.
    // The page keeps its old height here, and the caller sets the final height afterwards.
    auto steps = [&](TOrbPanel* page, TOrbLabel* key1, TOrbLabel* value1, TOrbLabel* key2, TOrbLabel* value2,
                     TButton5* action) {
      page->SetBounds(0, pageTop, boxWidth, page->Height());
      Move(key1, S(28), S(28));
      Move(value1, Right(key1) + S(8), key1->Top());
      Move(key2, S(28), Bottom(value1) + S(16));
      Move(value2, Right(key2) + S(8), key2->Top());
      action->SetTop(Bottom(value2) + S(32));
      CentreH(action);
      return Bottom(action);
    };
    int pageBottom = steps(F.PaneliDeviceInfoGuideiPodMac, F.LabeliDeviceInfoGuideiPodMacStep1Key,
                           F.LabeliDeviceInfoGuideiPodMacStep1, F.LabeliDeviceInfoGuideiPodMacStep2Key,
                           F.LabeliDeviceInfoGuideiPodMacStep2, F.ButtoniDeviceInfoWaitingGuideiPodMacAction);
    Move(F.LabeliDeviceInfoGuideiPodMacNoteKey, S(28), pageBottom + S(32));
    Move(F.LabeliDeviceInfoGuideiPodMacNote, Right(F.LabeliDeviceInfoGuideiPodMacNoteKey) + S(8),
         F.LabeliDeviceInfoGuideiPodMacNoteKey->Top());
    // The picture shows smaller (whole, in proportion) where the page has less room than its own size.
    vcl::TImage* picture = F.Image32iDeviceInfoGuideiPodMac;
    const int pictureTop = Bottom(F.LabeliDeviceInfoGuideiPodMacNote) + S(32);
    // Height is the room left below pictureTop, capped at 160 and floored at 0. With pageRoom 630
    // and pictureTop 400, 214 is capped to 160; with pageRoom 450, the picture is 34 high. Width
    // is at most 400, less two margins on a narrow box.
    picture->SetBounds(0, pictureTop, std::max(0, std::min(S(400), boxWidth - 2 * S(28))),
                       std::clamp(pageRoom - pictureTop - S(16), 0, S(160)));
    CentreH(picture);
    F.PaneliDeviceInfoGuideiPodMac->SetHeight(Bottom(picture) + S(16));
    pageBottom = steps(F.PaneliDeviceInfoGuideiPod, F.LabeliDeviceInfoGuideiPodStep1Key,
                       F.LabeliDeviceInfoGuideiPodStep1, F.LabeliDeviceInfoGuideiPodStep2Key,
                       F.LabeliDeviceInfoGuideiPodStep2, F.ButtoniDeviceInfoWaitingGuideiPodAction);
    F.PaneliDeviceInfoGuideiPod->SetHeight(pageBottom + S(16));
    // The iPhone page holds the picture-step guide, with the guide's note under it.
    const bool note = F.LabeliDeviceInfoGuideNote->Visible();
    const int noteRoom = note ? S(4) + F.LabeliDeviceInfoGuideNote->Height() : 0;
    // With pageRoom 630 and no note, the page is min(560, 630) = 560 high; a visible note takes
    // its height plus S(4) off the room first.
    F.PaneliDeviceInfoGuideiPhone->SetBounds(0, pageTop, boxWidth, std::max(0, std::min(S(560), pageRoom - noteRoom)));
    // Resized only while parented to the iPhone page, so the animation always fills that page.
    if (F.RunImagesPanel && F.RunImagesPanel->Parent() == F.PaneliDeviceInfoGuideiPhone)
      F.RunImagesPanel->SetBounds(0, 0, F.PaneliDeviceInfoGuideiPhone->ClientWidth(),
                                  F.PaneliDeviceInfoGuideiPhone->ClientHeight());
    const int noteTop = Bottom(F.PaneliDeviceInfoGuideiPhone) + S(4);
    F.LabeliDeviceInfoGuideNote->SetTop(noteTop);
    CentreH(F.LabeliDeviceInfoGuideNote);
    // The note alone is centred, and its key hangs S(6) to its left, so a long note can push the
    // key past the box's left edge.
    Move(F.LabeliDeviceInfoGuideNoteKey,
         F.LabeliDeviceInfoGuideNote->Left() - S(6) - F.LabeliDeviceInfoGuideNoteKey->Width(), noteTop);
    // Without a page (the device-support box stands under the tabs) the guide ends with its tabs.
    int guideBottom = Bottom(F.GuideTab);
    for (TOrbPanel* page : {F.PaneliDeviceInfoGuideiPhone, F.PaneliDeviceInfoGuideiPodMac, F.PaneliDeviceInfoGuideiPod})
      if (page->Visible()) guideBottom = std::max(guideBottom, Bottom(page) + S(8));
    if (note) guideBottom = std::max(guideBottom, Bottom(F.LabeliDeviceInfoGuideNote) + S(8));
    // Set before stack, which only sets width and top, so the height stays as computed here.
    F.PaneliDeviceInfoWaitingGuide->SetHeight(guideBottom);
    stack(F.PaneliDeviceInfoWaitingGuide);
  }
  if (F.PaneliDeviceInfoNoiTunes->Visible()) {
    F.PaneliDeviceInfoNoiTunes->SetWidth(boxWidth);
    Move(F.Image32iDeviceInfoNoiTunes, S(20), S(20));
    // The message beside the icon, as wide as the box less the icon and three margins.
    build::FitLabelHeight(F.LabeliDeviceInfoNoiTunes1, boxWidth - F.Image32iDeviceInfoNoiTunes->Width() - 3 * S(20));
    Move(F.LabeliDeviceInfoNoiTunes1, Right(F.Image32iDeviceInfoNoiTunes) + S(20), S(20));
    // The bar sits S(6) below the message and the button S(26) below it; with the bar 11 high
    // unscaled, it ends 9 above the button when both show.
    F.ProgressiDeviceInfoNoiTunes->SetTop(Bottom(F.LabeliDeviceInfoNoiTunes1) + S(6));
    CentreH(F.ProgressiDeviceInfoNoiTunes);
    F.ButtoniDeviceInfoInstallAppleMobileDeviceSupport->SetTop(Bottom(F.LabeliDeviceInfoNoiTunes1) + S(26));
    CentreH(F.ButtoniDeviceInfoInstallAppleMobileDeviceSupport);
    // The box height is the lowest visible part plus S(20), so a hidden bar or button adds no
    // room.
    int last = std::max(Bottom(F.LabeliDeviceInfoNoiTunes1), Bottom(F.Image32iDeviceInfoNoiTunes));
    for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{F.ProgressiDeviceInfoNoiTunes,
                                                                  F.ButtoniDeviceInfoInstallAppleMobileDeviceSupport})
      if (c->Visible()) last = std::max(last, Bottom(c));
    F.PaneliDeviceInfoNoiTunes->SetHeight(last + S(20));
    stack(F.PaneliDeviceInfoNoiTunes);
  }
  if (F.PaneliDeviceInfoDeviceInfo->Visible()) {
    int keyTop = S(20);
    for (size_t i = 0; i < F.LabeliDeviceInfoKeys.size(); ++i) {
      Move(F.LabeliDeviceInfoKeys[i], S(32), keyTop);
      // Every value lines up on one column, S(32) + the first key's width + S(100), whatever the
      // width of its own key.
      Move(F.LabeliDeviceInfoValues[i], S(32) + F.LabeliDeviceInfoKeys[0]->Width() + S(100), keyTop);
      keyTop = Bottom(F.LabeliDeviceInfoKeys[i]) + S(16);
    }
    // keyTop already includes the S(16) gap after the last row, which serves as the bottom margin.
    F.PaneliDeviceInfoDeviceInfo->SetHeight(keyTop);
    stack(F.PaneliDeviceInfoDeviceInfo);
  }
  if (F.PaneliDeviceInfoLoading->Visible()) {
    const int box = boxWidth;
    // Centres image plus label in the box with a gap of 10: box 660, image 40 and label 70 give
    // (660 - 40 - 70 - 10) / 2 = 270, then the label starts at 270 + 40 + S(8).
    F.ImageiDeviceInfoLoader->SetLeft(
        (box - F.ImageiDeviceInfoLoader->Width() - F.LabeliDeviceInfoLoader->Width() - 10) / 2);
    F.ImageiDeviceInfoLoader->SetTop(S(16));
    // The top given here is replaced by CentreOn, which places the label against the image.
    Move(F.LabeliDeviceInfoLoader, Right(F.ImageiDeviceInfoLoader) + S(8), 0);
    CentreOn(F.LabeliDeviceInfoLoader, F.ImageiDeviceInfoLoader);
    F.LabeliDeviceInfoLoadingNote->SetTop(Bottom(F.LabeliDeviceInfoLoader) + S(36));
    F.PaneliDeviceInfoLoading->SetWidth(boxWidth);
    CentreH(F.LabeliDeviceInfoLoadingNote);
    F.PaneliDeviceInfoLoading->SetHeight(Bottom(F.LabeliDeviceInfoLoadingNote) + S(28));
    stack(F.PaneliDeviceInfoLoading);
  }
}

}  // namespace lumora
