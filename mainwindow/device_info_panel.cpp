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
#include "mainwindow/form_building.h"
#include "mainwindow/main_form.h"
#include "mainwindow/source_kinds.h"

namespace lumora {

using namespace build;

struct TFormMain::TDeviceInfoState {
  // The guide's skin and tabs are prepared once, its sizes and texts once per DPI.
  bool GuideInited = false;
  int GuideDPI = 0;

  static void ShowiPhoneConnectionGuide(TFormMain& F);
  static void ShowConnectionAnimation(TFormMain& F, bool Show, vcl::TWinControl* Owner, int AnimationKind);
  static void GuideTabChange(TFormMain& F, vcl::TObject* Sender, int CheckIndex);
  static void LoadImage32PanelFromFile(vcl::TImage* Panel, const std::string& FileName, int Width, int Height);
};

namespace {

std::string LanguageText(int Index, const std::string& Default) {
  return TLanguageManager::GetInstance()->GetLanguage("panelideviceinfo", Index, Default);
}

std::string FormatButtonText(const char* Format, const char* Button) {
  char text[256];
  std::snprintf(text, sizeof text, Format, Button);
  return text;
}

const char* const kGuideMacStep2 =
    "If Vorlan does not automatically detect your iPod, please click the '%s' button below.";
const char* const kGuideiPodStep2 =
    "If Vorlan does not automatically detect your iPod, please click the '%s' button below. ";

// The connection animation: step, caption, and each picture with the time it stays.
struct TGuideFrame {
  int Step;
  int Picture;  // iDeviceWaiting<Picture>.png
  int Interval;
};
const char* const kGuideCaptions[] = {"Step 1: Plug iDevice to computer using USB cable", "Step 2: Unlock Your iDevice",
                                      "Step 3: 'Trust' your computer"};
std::vector<TGuideFrame> GuideFrames() {
  std::vector<TGuideFrame> frames = {{1, 1, 2000}, {1, 2, 3000}};
  for (int n = 3; n <= 8; ++n) frames.push_back({2, n, 500});
  frames.push_back({3, 9, 2000});
  for (int n = 10; n <= 15; ++n) frames.push_back({3, n, 500});
  frames.push_back({3, 16, 5000});
  return frames;
}

}  // namespace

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

void TFormMain::ShowDeviceInfoPanel(int Kind) {
  InitDeviceInfoGuide();
  for (TOrbPanel* p :
       {PaneliDeviceInfoWaitingGuide, PaneliDeviceInfoNoiTunes, PaneliDeviceInfoDeviceInfo, PaneliDeviceInfoLoading})
    p->Hide();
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
    const std::string values[] = {FDeviceName, FDeviceProductVersion, FDeviceProductType, FDeviceUniqueDeviceID};
    for (size_t i = 0; i < LabeliDeviceInfoValues.size() && i < std::size(values); ++i)
      LabeliDeviceInfoValues[i]->SetCaption(values[i]);
  }
  ImageiDeviceInfoLoader->AnimationSpeed = 200;
  ImageiDeviceInfoLoader->SetAnimate(PaneliDeviceInfoLoading->Visible());
  if (!PanelInfo->Visible()) {
    FAppDisplayType = pdtiDeviceInfo;
    ShowContentPanel(pdtiDeviceInfo);
  } else {
    LayoutDeviceInfoPanel();
  }
}

void TFormMain::TDeviceInfoState::ShowiPhoneConnectionGuide(TFormMain& F) {
  TiPhoneStyleCheckBoxTab first;
  if (F.GuideTab->GetTab(1, first)) {
    first.DataType = static_cast<int>(TGuideTab::gtiPhone);
    F.GuideTab->AddTab(first);
  }
  F.PaneliDeviceInfoWaitingGuide->Show();
  F.GuideTab->SetCheckIndexWithoutNotification(1);
  GuideTabChange(F, F.GuideTab, 1);
  ShowConnectionAnimation(F, true, F.PaneliDeviceInfoGuideiPhone, 1);
  const TiTunesInstallStatus status = F.iTunesBackupsManager->FiTunesInstallStatus;
  const std::string note = status == iiisInstalledWithError1 || status == iiisInstalledWithError2
                               ? LanguageText(26, "If iPhone is not auto detected, please open iTunes to finish setup.")
                               : "";
  F.LabeliDeviceInfoGuideNote->SetCaption(note);
  F.LabeliDeviceInfoGuideNote->SetVisible(!note.empty());
  F.LabeliDeviceInfoGuideNoteKey->SetCaption(TLanguageManager::GetInstance()->GetLanguage("common", 11, "Note:"));
  F.LabeliDeviceInfoGuideNoteKey->SetVisible(!note.empty());
  if (F.PaneliDeviceInfo->Visible()) F.LayoutDeviceInfoPanel();
}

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
  ProgressiDeviceInfoNoiTunes->SetVisible(state == inisDownloading || state == inisInstalling);
  TButton5* button = ButtoniDeviceInfoInstallAppleMobileDeviceSupport;
  button->SetVisible(state != inisNotInstalledWithMicrosoftStoreOnFS && state != inisInstalled);
  button->SetEnabled(state == inisNotInstalled || state == inisNotInstalledWithPortableDevice);
  std::string message, buttonText = button->GetText();
  switch (state) {
    case inisNotInstalled:
      buttonText = LanguageText(1, "Install");
      message = LanguageText(2,
                             "To access iPhone messages, you will need to install the \"Apple Mobile Device Support\" "
                             "component.\r\nPlease click 'Install' to download and install it.");
      break;
    case inisNotInstalledWithPortableDevice:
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
  if (PaneliDeviceInfo->Visible()) LayoutDeviceInfoPanel();
}

void TFormMain::TDeviceInfoState::ShowConnectionAnimation(TFormMain& F, bool Show, vcl::TWinControl* Owner,
                                                          int AnimationKind) {
  if (!Show) {
    if (!F.RunImagesPanel) return;
    F.RunImagesPanel->PanelType = -1;
    F.RunImagesPanel->StopRun();
    F.RunImagesPanel->Hide();
    return;
  }
  if (!F.RunImagesPanel) {
    F.RunImagesPanel = new TOrbRunImagesPanel(&F);
    F.RunImagesPanel->SetName("RunImagesPanel");
    F.RunImagesPanel->SetParent(Owner);
    TCommonController::GetInstance()->AddControlNeedMask(F.RunImagesPanel->Name(), AsIControl(F.RunImagesPanel));
    F.RunImagesPanel->SetColor(vcl::RGB(243, 243, 243));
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
      const int first = f.Step == 1 ? 1 : f.Step == 2 ? 3 : 9;
      F.RunImagesPanel->AddImage(f.Step, f.Picture - first + 1, f.Interval, name + ".png", name + "_15x.png",
                                 kGuideCaptions[f.Step - 1], vcl::fsBold, vcl::RGB(139, 139, 139), nullptr);
    }
  }
  F.RunImagesPanel->SetParent(Owner);
  F.RunImagesPanel->SetBounds(0, 0, Owner->ClientWidth(), Owner->ClientHeight());
  F.RunImagesPanel->PanelType = AnimationKind;
  F.RunImagesPanel->Show();
  F.RunImagesPanel->StartRun();
}

void TFormMain::InitDeviceInfoGuide() {
  const double f = DPIAdjust();
  if (!FDeviceInfo->GuideInited) {
    FDeviceInfo->GuideInited = true;
    PaneliDeviceInfo->SetColor(vcl::clWhite);
    PaneliDeviceInfoNoiTunes->SetColor(vcl::RGB(243, 243, 243));
    build::StyleBlueStrip(GuideTab, 30);
    GuideTab->SetTexts({"      iPhone    ", "      Mac Formatted iPod  ", "      iPod    "}, "");
    const int icon = GuideTab->HeightDPIIndependent() - 6;
    // On the checked (blue) segment the icon turns white, as its text does.
    GuideTab->AddSVGName(1, "iphone.svg", "iphonewhite.svg", 6, 3, icon, icon);
    GuideTab->AddSVGName(2, "ipodmac.svg", "ipodmacwhite.svg", 6, 3, icon, icon);
    GuideTab->AddSVGName(3, "ipod.svg", "ipodwhite.svg", 6, 3, icon, icon);
    for (TOrbPanel* p : {PaneliDeviceInfoWaitingGuide, PaneliDeviceInfoGuideiPodMac, PaneliDeviceInfoGuideiPod})
      p->SetWidthDPIIndependent(660);
    PaneliDeviceInfoGuideiPhone->SetWidthDPIIndependent(660);
    PaneliDeviceInfoGuideiPhone->SetHeightDPIIndependent(560);
    for (TOrbPanel* p : {PaneliDeviceInfoNoiTunes, PaneliDeviceInfoDeviceInfo, PaneliDeviceInfoLoading})
      p->SetWidthDPIIndependent(660);
    ProgressiDeviceInfoNoiTunes->ResourceName_PROGRESSBMP = "NOTIFIER_PROGRESSBMP";
    ProgressiDeviceInfoNoiTunes->ResourceName_PROGRESSPNG = "NOTIFIER_PROGRESSPNG";
    ProgressiDeviceInfoNoiTunes->ResourceName_PROGRESSBack = "NOTIFIER_PROGRESSBACK";
    ProgressiDeviceInfoNoiTunes->SetGlyphStyle(gsStretch);
    if (const std::string gif = ProgramResourceFile("LOADERGIF"); !gif.empty()) {
      ImageiDeviceInfoLoader->Picture().LoadFromFileWhenUsed(gif);
      ImageiDeviceInfoLoader->PictureChanged();
    }
    LabeliDeviceInfoLoader->SetCaption("Loading...");
  }
  const int dpi = MonitorDpiY();
  if (FDeviceInfo->GuideDPI == dpi) return;
  FDeviceInfo->GuideDPI = dpi;
  GuideTab->ChangeDPI(MonitorDpiY(), dpi);
  GuideTab->AddTabFinish();
  build::SetImageSvg(Image32iDeviceInfoNoiTunes, "exclamation-triangle.svg", vcl::RoundHalfEven(36 * f),
                     vcl::RoundHalfEven(36 * f));
  ProgressiDeviceInfoNoiTunes->SetBounds(ProgressiDeviceInfoNoiTunes->Left(), ProgressiDeviceInfoNoiTunes->Top(),
                                         vcl::RoundHalfEven(f * 280), vcl::RoundHalfEven(f * 11));
  TDeviceInfoState::LoadImage32PanelFromFile(Image32iDeviceInfoGuideiPodMac,
                                             ResourceFolder() + "dontformatmacformattedipod.png",
                                             vcl::RoundHalfEven(400 * f), vcl::RoundHalfEven(160 * f));
  LabeliDeviceInfoGuideiPodMacStep2->SetCaption(FormatButtonText(kGuideMacStep2, "Detect Mac Formatted iPod Now"));
  LabeliDeviceInfoGuideiPodStep2->SetCaption(FormatButtonText(kGuideiPodStep2, "Detect iPod Now"));
}

void TFormMain::TDeviceInfoState::GuideTabChange(TFormMain& F, vcl::TObject*, int CheckIndex) {
  TiPhoneStyleCheckBoxTab tab;
  const auto value = static_cast<TGuideTab>(F.GuideTab->GetTab(CheckIndex, tab) ? tab.DataType : CheckIndex);
  F.LabeliDeviceInfoGuideNote->SetVisible(value == TGuideTab::gtiPhone &&
                                          !F.LabeliDeviceInfoGuideNote->Caption().empty());
  F.LabeliDeviceInfoGuideNoteKey->SetVisible(F.LabeliDeviceInfoGuideNote->Visible());
  F.PaneliDeviceInfoGuideiPhone->SetVisible(value == TGuideTab::gtiPhone);
  F.PaneliDeviceInfoGuideiPodMac->SetVisible(value == TGuideTab::gtMaciPod);
  F.PaneliDeviceInfoGuideiPod->SetVisible(value == TGuideTab::gtiPod);
  F.PaneliDeviceInfoNoiTunes->SetVisible(value == TGuideTab::gtNoiTunes);
  if (F.PaneliDeviceInfo->Visible()) F.LayoutDeviceInfoPanel();
}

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
void TFormMain::SkinDeviceInfoPanel() {
  for (vcl::TControl* control : std::initializer_list<vcl::TControl*>{
           PaneliDeviceInfoLoading, PaneliDeviceInfoDeviceInfo, PaneliDeviceInfoNoiTunes, GuideTab})
    TCommonController::GetInstance()->AddControlNeedMask(control->Name(), AsIControl(control));
}

void TFormMain::BuildDeviceInfoPanel() {
  TBuilder b(this);
  TOrbPanel* p = PaneliDeviceInfo;
  PaneliDeviceInfoWaitingGuide = b.Panel(p, "PaneliDeviceInfoWaitingGuide", 0, 20, 660, 620);
  GuideTab = b.Make<TiPhoneStyleCheckBoxPanel>(PaneliDeviceInfoWaitingGuide, "GuideTab", 0, 6, 460, 30);

  PaneliDeviceInfoGuideiPhone = b.Panel(PaneliDeviceInfoWaitingGuide, "PaneliDeviceInfoGuideiPhone", 0, 44, 660, 560);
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
  for (TOrbPanel* page : {PaneliDeviceInfoGuideiPodMac, PaneliDeviceInfoGuideiPod}) page->Hide();

  PaneliDeviceInfoNoiTunes = b.Panel(p, "PaneliDeviceInfoNoiTunes", 0, 0, 660, 200, vcl::RGB(243, 243, 243));
  PaneliDeviceInfoNoiTunes->Hide();
  Image32iDeviceInfoNoiTunes = b.Image(PaneliDeviceInfoNoiTunes, "Image32iDeviceInfoNoiTunes", 20, 20, 36, 36);
  LabeliDeviceInfoNoiTunes1 = b.TextBlock(PaneliDeviceInfoNoiTunes, "LabeliDeviceInfoNoiTunes1", "", 10, kInk, 560, 60);
  ProgressiDeviceInfoNoiTunes =
      b.Make<TOrbNotifier>(PaneliDeviceInfoNoiTunes, "ProgressiDeviceInfoNoiTunes", 0, 0, 280, 11);
  ProgressiDeviceInfoNoiTunes->Hide();
  ButtoniDeviceInfoInstallAppleMobileDeviceSupport =
      b.Button(PaneliDeviceInfoNoiTunes, "ButtoniDeviceInfoInstallAppleMobileDeviceSupport", "Install", 140, 32);

  PaneliDeviceInfoDeviceInfo = b.Panel(p, "PaneliDeviceInfoDeviceInfo", 0, 0, 660, 110);
  PaneliDeviceInfoDeviceInfo->Hide();
  for (const char* key : {"Device Name:", "iOS Version:", "Product Type:", "Device ID:"}) {
    LabeliDeviceInfoKeys.push_back(b.Label(PaneliDeviceInfoDeviceInfo, "", key, 9, kMuted));
    LabeliDeviceInfoValues.push_back(b.Label(PaneliDeviceInfoDeviceInfo, "", "", 9, kInk));
  }
  PaneliDeviceInfoLoading = b.Panel(p, "PaneliDeviceInfoLoading", 0, 0, 660, 120);
  PaneliDeviceInfoLoading->Hide();
  ImageiDeviceInfoLoader = b.Image(PaneliDeviceInfoLoading, "ImageiDeviceInfoLoader", 0, 0, 40, 40);
  LabeliDeviceInfoLoader = b.Label(PaneliDeviceInfoLoading, "LabeliDeviceInfoLoader", "", 10, kInkSoft);
  LabeliDeviceInfoLoadingNote = b.Label(PaneliDeviceInfoLoading, "LabeliDeviceInfoLoadingNote", "", 9, kMuted);

  GuideTab->OnChange = [this](vcl::TObject* s, int index) { TDeviceInfoState::GuideTabChange(*this, s, index); };
  ButtoniDeviceInfoInstallAppleMobileDeviceSupport->OnClick = [this](vcl::TObject* s) {
    ButtoniDeviceInfoInstallAppleMobileDeviceSupportClick(s);
  };
  ButtoniDeviceInfoWaitingGuideiPodAction->OnClick = [this](vcl::TObject* s) {
    ButtoniDeviceInfoWaitingGuideiPodActionClick(s);
  };
  ButtoniDeviceInfoWaitingGuideiPodMacAction->OnClick = [this](vcl::TObject* s) {
    ButtoniDeviceInfoWaitingGuideiPodMacActionClick(s);
  };
}

void TFormMain::LayoutDeviceInfoPanel() {
  // Every box as wide as designed, or as the panel less a margin on each side where the panel is narrower;
  // the guide's pages as tall as designed, or as the room the panel leaves below the tabs.
  const int boxWidth = std::max(0, std::min(S(660), PaneliDeviceInfo->ClientWidth() - 2 * S(8)));
  int y = S(20);
  auto stack = [&](TOrbPanel* box) {
    if (!box->Visible()) return;
    box->SetWidth(boxWidth);
    box->SetTop(y);
    CentreH(box);
    y = Bottom(box);
  };
  if (PaneliDeviceInfoWaitingGuide->Visible()) {
    PaneliDeviceInfoWaitingGuide->SetWidth(boxWidth);
    GuideTab->SetTop(S(6));
    CentreH(GuideTab);
    const int pageTop = Bottom(GuideTab) + S(6);
    const int pageRoom = PaneliDeviceInfo->ClientHeight() - y - pageTop - S(8);
    // Each text as wide as its page less the room of its key, and as tall as its lines.
    for (TOrbLabel* l :
         {LabeliDeviceInfoGuideiPodMacStep1, LabeliDeviceInfoGuideiPodMacStep2, LabeliDeviceInfoGuideiPodMacNote,
          LabeliDeviceInfoGuideiPodStep1, LabeliDeviceInfoGuideiPodStep2})
      build::FitLabelHeight(l, boxWidth - S(80) - S(28));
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
    int pageBottom = steps(PaneliDeviceInfoGuideiPodMac, LabeliDeviceInfoGuideiPodMacStep1Key,
                           LabeliDeviceInfoGuideiPodMacStep1, LabeliDeviceInfoGuideiPodMacStep2Key,
                           LabeliDeviceInfoGuideiPodMacStep2, ButtoniDeviceInfoWaitingGuideiPodMacAction);
    Move(LabeliDeviceInfoGuideiPodMacNoteKey, S(28), pageBottom + S(32));
    Move(LabeliDeviceInfoGuideiPodMacNote, Right(LabeliDeviceInfoGuideiPodMacNoteKey) + S(8),
         LabeliDeviceInfoGuideiPodMacNoteKey->Top());
    // The picture shows smaller (whole, in proportion) where the page has less room than its own size.
    vcl::TImage* picture = Image32iDeviceInfoGuideiPodMac;
    const int pictureTop = Bottom(LabeliDeviceInfoGuideiPodMacNote) + S(32);
    picture->SetBounds(0, pictureTop, std::max(0, std::min(S(400), boxWidth - 2 * S(28))),
                       std::clamp(pageRoom - pictureTop - S(16), 0, S(160)));
    CentreH(picture);
    PaneliDeviceInfoGuideiPodMac->SetHeight(Bottom(picture) + S(16));
    pageBottom = steps(PaneliDeviceInfoGuideiPod, LabeliDeviceInfoGuideiPodStep1Key, LabeliDeviceInfoGuideiPodStep1,
                       LabeliDeviceInfoGuideiPodStep2Key, LabeliDeviceInfoGuideiPodStep2,
                       ButtoniDeviceInfoWaitingGuideiPodAction);
    PaneliDeviceInfoGuideiPod->SetHeight(pageBottom + S(16));
    // The iPhone page holds the picture-step guide, with the guide's note under it.
    const bool note = LabeliDeviceInfoGuideNote->Visible();
    const int noteRoom = note ? S(4) + LabeliDeviceInfoGuideNote->Height() : 0;
    PaneliDeviceInfoGuideiPhone->SetBounds(0, pageTop, boxWidth, std::max(0, std::min(S(560), pageRoom - noteRoom)));
    if (RunImagesPanel && RunImagesPanel->Parent() == PaneliDeviceInfoGuideiPhone)
      RunImagesPanel->SetBounds(0, 0, PaneliDeviceInfoGuideiPhone->ClientWidth(),
                                PaneliDeviceInfoGuideiPhone->ClientHeight());
    const int noteTop = Bottom(PaneliDeviceInfoGuideiPhone) + S(4);
    LabeliDeviceInfoGuideNote->SetTop(noteTop);
    CentreH(LabeliDeviceInfoGuideNote);
    Move(LabeliDeviceInfoGuideNoteKey, LabeliDeviceInfoGuideNote->Left() - S(6) - LabeliDeviceInfoGuideNoteKey->Width(),
         noteTop);
    // Without a page (the device-support box stands under the tabs) the guide ends with its tabs.
    int guideBottom = Bottom(GuideTab);
    for (TOrbPanel* page : {PaneliDeviceInfoGuideiPhone, PaneliDeviceInfoGuideiPodMac, PaneliDeviceInfoGuideiPod})
      if (page->Visible()) guideBottom = std::max(guideBottom, Bottom(page) + S(8));
    if (note) guideBottom = std::max(guideBottom, Bottom(LabeliDeviceInfoGuideNote) + S(8));
    PaneliDeviceInfoWaitingGuide->SetHeight(guideBottom);
    stack(PaneliDeviceInfoWaitingGuide);
  }
  if (PaneliDeviceInfoNoiTunes->Visible()) {
    PaneliDeviceInfoNoiTunes->SetWidth(boxWidth);
    Move(Image32iDeviceInfoNoiTunes, S(20), S(20));
    // The message beside the icon, as wide as the box less the icon and three margins.
    build::FitLabelHeight(LabeliDeviceInfoNoiTunes1, boxWidth - Image32iDeviceInfoNoiTunes->Width() - 3 * S(20));
    Move(LabeliDeviceInfoNoiTunes1, Right(Image32iDeviceInfoNoiTunes) + S(20), S(20));
    ProgressiDeviceInfoNoiTunes->SetTop(Bottom(LabeliDeviceInfoNoiTunes1) + S(6));
    CentreH(ProgressiDeviceInfoNoiTunes);
    ButtoniDeviceInfoInstallAppleMobileDeviceSupport->SetTop(Bottom(LabeliDeviceInfoNoiTunes1) + S(26));
    CentreH(ButtoniDeviceInfoInstallAppleMobileDeviceSupport);
    int last = std::max(Bottom(LabeliDeviceInfoNoiTunes1), Bottom(Image32iDeviceInfoNoiTunes));
    for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{ProgressiDeviceInfoNoiTunes,
                                                                  ButtoniDeviceInfoInstallAppleMobileDeviceSupport})
      if (c->Visible()) last = std::max(last, Bottom(c));
    PaneliDeviceInfoNoiTunes->SetHeight(last + S(20));
    stack(PaneliDeviceInfoNoiTunes);
  }
  if (PaneliDeviceInfoDeviceInfo->Visible()) {
    int keyTop = S(20);
    for (size_t i = 0; i < LabeliDeviceInfoKeys.size(); ++i) {
      Move(LabeliDeviceInfoKeys[i], S(32), keyTop);
      Move(LabeliDeviceInfoValues[i], S(32) + LabeliDeviceInfoKeys[0]->Width() + S(100), keyTop);
      keyTop = Bottom(LabeliDeviceInfoKeys[i]) + S(16);
    }
    PaneliDeviceInfoDeviceInfo->SetHeight(keyTop);
    stack(PaneliDeviceInfoDeviceInfo);
  }
  if (PaneliDeviceInfoLoading->Visible()) {
    const int box = boxWidth;
    ImageiDeviceInfoLoader->SetLeft((box - ImageiDeviceInfoLoader->Width() - LabeliDeviceInfoLoader->Width() - 10) / 2);
    ImageiDeviceInfoLoader->SetTop(S(16));
    Move(LabeliDeviceInfoLoader, Right(ImageiDeviceInfoLoader) + S(8), 0);
    CentreOn(LabeliDeviceInfoLoader, ImageiDeviceInfoLoader);
    LabeliDeviceInfoLoadingNote->SetTop(Bottom(LabeliDeviceInfoLoader) + S(36));
    PaneliDeviceInfoLoading->SetWidth(boxWidth);
    CentreH(LabeliDeviceInfoLoadingNote);
    PaneliDeviceInfoLoading->SetHeight(Bottom(LabeliDeviceInfoLoadingNote) + S(28));
    stack(PaneliDeviceInfoLoading);
  }
}

}  // namespace lumora
