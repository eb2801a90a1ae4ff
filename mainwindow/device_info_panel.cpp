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

namespace lumora {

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
  if (m->FiTunesNotInstallStatus == inisNotInstalled || m->FiTunesNotInstallStatus == inisNotInstalledWithPortableDevice)
    ShowDeviceInfoPanel(9);
}

void TFormMain::ShowDeviceInfoPanel(int Kind) {
  InitDeviceInfoGuide();
  for (TOrbPanel* p : {PaneliDeviceInfoWaitingGuide, PaneliDeviceInfoNoiTunes, PaneliDeviceInfoDeviceInfo,
                       PaneliDeviceInfoLoading})
    p->Hide();
  ShowConnectionAnimation(false, nullptr, -1);
  PaneliDeviceInfo->Tag = Kind;
  TLanguageManager::GetInstance()->SetCurrentModule("panelideviceinfo");
  switch (Kind) {
    case 1: ShowiPhoneConnectionGuide(); break;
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

void TFormMain::ShowiPhoneConnectionGuide() {
  TiPhoneStyleCheckBoxTab first;
  if (GuideTab->GetTab(1, first)) {
    first.DataType = 1;
    GuideTab->AddTab(first);
  }
  PaneliDeviceInfoWaitingGuide->Show();
  GuideTab->SetCheckIndexWithoutNotification(1);
  GuideTabChange(GuideTab, 1);
  ShowConnectionAnimation(true, PaneliDeviceInfoGuideiPhone, 1);
  const TiTunesInstallStatus status = iTunesBackupsManager->FiTunesInstallStatus;
  const std::string note = status == iiisInstalledWithError1 || status == iiisInstalledWithError2
                               ? LanguageText(26, "If iPhone is not auto detected, please open iTunes to finish setup.")
                               : "";
  LabeliDeviceInfoGuideNote->SetCaption(note);
  LabeliDeviceInfoGuideNote->SetVisible(!note.empty());
  LabeliDeviceInfoGuideNoteKey->SetCaption(TLanguageManager::GetInstance()->GetLanguage("common", 11, "Note:"));
  LabeliDeviceInfoGuideNoteKey->SetVisible(!note.empty());
  if (PaneliDeviceInfo->Visible()) LayoutDeviceInfoPanel();
}

void TFormMain::ShowDeviceSupportGuide() {
  TiPhoneStyleCheckBoxTab first;
  if (GuideTab->GetTab(1, first)) {
    first.DataType = 4;
    GuideTab->AddTab(first);
  }
  PaneliDeviceInfoWaitingGuide->Show();
  GuideTab->SetCheckIndexWithoutNotification(1);
  GuideTabChange(GuideTab, 1);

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
                LanguageText(4, "' detected, component \"Apple Mobile Device Support\" have not been installed.") + "\r\n" +
                LanguageText(5, "Please click 'Install' to download and install it.");
      break;
    case inisNotInstalledWithMicrosoftStoreOnFS:
      message = LanguageText(27,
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

void TFormMain::ShowConnectionAnimation(bool Show, vcl::TWinControl* Owner, int AnimationKind) {
  if (!Show) {
    if (!RunImagesPanel) return;
    RunImagesPanel->PanelType = -1;
    RunImagesPanel->StopRun();
    RunImagesPanel->Hide();
    return;
  }
  if (!RunImagesPanel) {
    RunImagesPanel = new TOrbRunImagesPanel(this);
    RunImagesPanel->SetName("RunImagesPanel");
    RunImagesPanel->SetParent(Owner);
    TCommonController::GetInstance()->AddControlNeedMask(RunImagesPanel->Name(), AsIControl(RunImagesPanel));
    RunImagesPanel->SetColor(vcl::RGB(243, 243, 243));
    RunImagesPanel->SetWidthDPIIndependent(660);
    RunImagesPanel->SetHeightDPIIndependent(560);
    RunImagesPanel->ChangeDPI(MonitorDpiY(), MonitorDpiY());
    RunImagesPanel->AddControls();
  }
  // Stopping drops the pictures: they are added again for each run.
  if (RunImagesPanel->StepCount() == 0) {
    const std::string folder = ResourceFolder();
    for (const TGuideFrame& f : GuideFrames()) {
      const std::string name = folder + "iDeviceWaiting" + std::to_string(f.Picture);
      const int first = f.Step == 1 ? 1 : f.Step == 2 ? 3 : 9;
      RunImagesPanel->AddImage(f.Step, f.Picture - first + 1, f.Interval, name + ".png", name + "_15x.png",
                               kGuideCaptions[f.Step - 1], vcl::fsBold, vcl::RGB(139, 139, 139), nullptr);
    }
  }
  RunImagesPanel->SetParent(Owner);
  RunImagesPanel->SetBounds(0, 0, Owner->ClientWidth(), Owner->ClientHeight());
  RunImagesPanel->PanelType = AnimationKind;
  RunImagesPanel->Show();
  RunImagesPanel->StartRun();
}

void TFormMain::InitDeviceInfoGuide() {
  const double f = DPIAdjust();
  if (!FDeviceInfoGuideInited) {
    FDeviceInfoGuideInited = true;
    PaneliDeviceInfo->SetColor(vcl::clWhite);
    PaneliDeviceInfoNoiTunes->SetColor(vcl::RGB(243, 243, 243));
    build::StyleBlueStrip(GuideTab, 30);
    GuideTab->SetTexts({"      iPhone    ", "      Mac Formatted iPod  ", "      iPod    "}, "");
    const int icon = GuideTab->HeightDPIIndependent() - 6;
    // On the checked (blue) segment the icon turns white, as its text does.
    GuideTab->AddSVGName(1, "iphone.svg", "iphonewhite.svg", 6, 3, icon, icon);
    GuideTab->AddSVGName(2, "ipodmac.svg", "ipodmacwhite.svg", 6, 3, icon, icon);
    GuideTab->AddSVGName(3, "ipod.svg", "ipodwhite.svg", 6, 3, icon, icon);
    GuideTab->OnChange = [this](vcl::TObject* s, int index) { GuideTabChange(s, index); };
    for (TOrbPanel* p : {PaneliDeviceInfoWaitingGuide, PaneliDeviceInfoGuideiPodMac, PaneliDeviceInfoGuideiPod})
      p->SetWidthDPIIndependent(660);
    PaneliDeviceInfoGuideiPhone->SetWidthDPIIndependent(660);
    PaneliDeviceInfoGuideiPhone->SetHeightDPIIndependent(560);
    for (TOrbPanel* p : {PaneliDeviceInfoNoiTunes, PaneliDeviceInfoDeviceInfo, PaneliDeviceInfoLoading})
      p->SetWidthDPIIndependent(660);
    ButtoniDeviceInfoInstallAppleMobileDeviceSupport->OnClick = [this](vcl::TObject* s) {
      ButtoniDeviceInfoInstallAppleMobileDeviceSupportClick(s);
    };
    ButtoniDeviceInfoWaitingGuideiPodAction->OnClick = [this](vcl::TObject* s) {
      ButtoniDeviceInfoWaitingGuideiPodActionClick(s);
    };
    ButtoniDeviceInfoWaitingGuideiPodMacAction->OnClick = [this](vcl::TObject* s) {
      ButtoniDeviceInfoWaitingGuideiPodMacActionClick(s);
    };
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
  if (FDeviceInfoGuideDPI == dpi) return;
  FDeviceInfoGuideDPI = dpi;
  GuideTab->ChangeDPI(MonitorDpiY(), dpi);
  GuideTab->AddTabFinish();
  build::SetImageSvg(Image32iDeviceInfoNoiTunes, "exclamation-triangle.svg", vcl::RoundHalfEven(36 * f), vcl::RoundHalfEven(36 * f));
  ProgressiDeviceInfoNoiTunes->SetBounds(ProgressiDeviceInfoNoiTunes->Left(), ProgressiDeviceInfoNoiTunes->Top(),
                                         vcl::RoundHalfEven(f * 280), vcl::RoundHalfEven(f * 11));
  LoadImage32PanelFromFile(Image32iDeviceInfoGuideiPodMac, ResourceFolder() + "dontformatmacformattedipod.png",
                           vcl::RoundHalfEven(400 * f), vcl::RoundHalfEven(160 * f));
  LabeliDeviceInfoGuideiPodMacStep2->SetCaption(FormatButtonText(kGuideMacStep2, "Detect Mac Formatted iPod Now"));
  LabeliDeviceInfoGuideiPodStep2->SetCaption(FormatButtonText(kGuideiPodStep2, "Detect iPod Now"));
}

void TFormMain::GuideTabChange(vcl::TObject*, int CheckIndex) {
  TiPhoneStyleCheckBoxTab tab;
  const int value = GuideTab->GetTab(CheckIndex, tab) ? tab.DataType : CheckIndex;
  LabeliDeviceInfoGuideNote->SetVisible(value == 1 && !LabeliDeviceInfoGuideNote->Caption().empty());
  LabeliDeviceInfoGuideNoteKey->SetVisible(LabeliDeviceInfoGuideNote->Visible());
  PaneliDeviceInfoGuideiPhone->SetVisible(value == 1);
  PaneliDeviceInfoGuideiPodMac->SetVisible(value == 2);
  PaneliDeviceInfoGuideiPod->SetVisible(value == 3);
  PaneliDeviceInfoNoiTunes->SetVisible(value == 4);
  if (PaneliDeviceInfo->Visible()) LayoutDeviceInfoPanel();
}

void TFormMain::LoadImage32PanelFromFile(vcl::TImage* Panel, const std::string& FileName, int Width, int Height) {
  if (Width > 0 && Height > 0) Panel->SetBounds(Panel->Left(), Panel->Top(), Width, Height);
  // The picture is on a guide page seldom shown: it is read when first painted.
  Panel->Picture().LoadFromFileWhenUsed(FileName);
  Panel->Stretch = Width > 0 && Height > 0;
  Panel->Proportional = true;
  Panel->Center = true;
  Panel->PictureChanged();
}

}  // namespace lumora
