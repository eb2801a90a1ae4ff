// The info panel: a small message dialog over the content, of a numbered kind with its own texts and
// buttons (update notice, pairing, notice, DPI change, backup locations, privacy, damaged backup), and the
// maker's web pages it opens.
#include <QFontMetrics>
#include <QString>
#include <cmath>

#include "controls/control_common.h"
#include "foundation/common_functions.h"
#include "foundation/debug_log.h"
#include "foundation/gui/browser.h"
#include "foundation/gui/gui_bridge.h"
#include "foundation/gui/resources.h"
#include "foundation/process_messages.h"
#include "mainwindow/concern_parts.h"
#include "mainwindow/form_building.h"
#include "mainwindow/product.h"
#include "platform/rtl/sys_utils.h"
#include "platform/win/registry.h"
#include "platform/win/shell.h"

namespace lumora {

using namespace build;

// Layout and hint state owned by the form through FInfoPanel. DPI 0 means the next InitInfoPanel
// must lay the panel out again.
struct TFormMain::TInfoPanelState {
  bool Inited = false;
  int DPI = 0;  // the DPI the panel was laid out for
  std::string TitleHint, ButtonsHint;

  // The maker's pages under the host kept in the settings; only https addresses are opened.
  static std::string WebPageURL(const std::string& Path);
  static void InitInfoPanel(TFormMain& F);
  static void PlaceInfoButtons(TFormMain& F);
  static void ButtonInfoCloseClick(TFormMain& F, vcl::TObject*);
  static void ButtonInfoOKClick(TFormMain& F, vcl::TObject* Sender);
};

namespace {

const char* const kPairingContent =
    "Step 1. Unlock iDevice, and Choose 'Trust' on iDevice.\r\n\r\nStep 2. Click 'Try again' button below.\r\n\r\n"
    "Note: If the iDevice is not detected within 10 seconds, please replug your iDevice.\r\n\r\n";
const char* const kPrivacyContent =
    "1. Your photos, videos and device data stay on this computer: Vorlan reads them and copies them only to the "
    "folder you choose.\r\n\r\n"
    "2. Backup passwords are used only to open the backup; they are neither stored nor sent anywhere.\r\n\r\n"
    "3. The internet is used only to check for a new version of Vorlan.\r\n\r\n"
    "Click 'More Details' to read the whole privacy policy.";

// Last path component with trailing slashes dropped, e.g. "/x/Backup/" gives "Backup"; a string
// without '/' comes back whole.
std::string LastFolderName(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}
}  // namespace

// ---- The maker's pages ----------------------------------------------------------------------------------
std::string TFormMain::TInfoPanelState::WebPageURL(const std::string& Path) {
  // A non-empty, trimmed host from the settings key overrides the default; any exception while
  // reading keeps the default.
  std::string host = kDefaultWebHost;
  try {
    win::TRegistry reg;
    if (reg.OpenKeyReadOnly(kSettingsKey) && reg.ValueExists(kSettingWebHost)) {
      const std::string configured = rtl::Trim(reg.ReadString(kSettingWebHost));
      if (!configured.empty()) host = configured;
    }
  } catch (const std::exception&) {
    // an unreadable setting keeps the default
  }
  if (host.back() != '/') host += '/';
  return host + Path;
}

std::string TFormMain::GetURL(TWebSiteOpen WebType) {
  switch (WebType) {
    case woSupport: return TInfoPanelState::WebPageURL("how-to-transfer-photo-from-idevice-to-computer.html");
    case woProduct: return TInfoPanelState::WebPageURL("vorlan-lumora.html");
    default: return TInfoPanelState::WebPageURL("");
  }
}

void TFormMain::OpenURL(TWebSiteOpen WebType) { OpenURL(GetURL(WebType)); }

void TFormMain::OpenURL(const std::string& URL) {
  // Addresses can come from outside (an update reply, the settings): only secure web pages are opened.
  if (rtl::LowerCase(rtl::Copy(URL, 1, 8)) != "https://" || !win::IsShellOpenableUrl(URL)) {
    DebugLog("OpenURL refused: not an https address", 1);
    return;
  }
  OpenURLInBrowser(this, URL);
}

void TFormMain::LabelLinkClick(vcl::TObject*) {
  // A hint naming a secure address is opened as it stands (OpenURL still refuses anything but https).
  if (rtl::LowerCase(LabelLinkHint).find("https://") != std::string::npos)
    OpenURL(LabelLinkHint);
  else
    OpenURL(woProduct);
}

const std::string& TFormMain::InfoTitleHint() const { return FInfoPanel->TitleHint; }
const std::string& TFormMain::InfoButtonsHint() const { return FInfoPanel->ButtonsHint; }
void TFormMain::SetInfoButtonsHint(const std::string& Hint) { FInfoPanel->ButtonsHint = Hint; }

// ---- The panel ------------------------------------------------------------------------------------------
void TFormMain::TInfoPanelState::InitInfoPanel(TFormMain& F) {
  // Colours, glyphs and button fonts are set once per form; only the DPI-dependent layout below is
  // redone.
  if (!F.FInfoPanel->Inited) {
    F.FInfoPanel->Inited = true;
    F.PanelInfo->SetColor(vcl::clWhite);
    for (TButton5* b : {F.ButtonInfoOK, F.ButtonInfoClose}) {
      if (auto* strip = GetResourceBMP("Button5_5")) b->SetGlyph(*strip);
      build::SetButtonFonts(b, 9, vcl::clWhite, vcl::clWhite, vcl::RGB(236, 243, 255), vcl::fsBold);
    }
  }
  const int dpi = MonitorDpiY();
  // Layout is skipped while the monitor DPI is unchanged; ShowInfoPanel resets DPI to 0 to force
  // it when the panel's height must change.
  if (F.FInfoPanel->DPI == dpi) return;
  F.FInfoPanel->DPI = dpi;
  const double f = DPIAdjust();
  F.PanelInfo->SetWidthDPIIndependent(560);
  // The height comes from the kind already stored in Tag, so ShowInfoPanel must set Tag before
  // calling this.
  F.PanelInfo->SetHeightDPIIndependent(InfoPanelKindOf(F.PanelInfo->Tag) == TInfoPanelKind::ipPrivacy ? 460 : 320);
  F.PanelInfo->ChangeChildOnDPI(dpi, dpi, f);
  build::SetImageSkin(F.ImageInfoLogo, GetResourceNameBaseOnDPI("logopng", isptApp));
  F.ImageInfoLogo->SetBounds(vcl::RoundHalfEven(4 * f), 0, F.ImageInfoLogo->Picture().Width(),
                             F.ImageInfoLogo->Picture().Height());
  SetControlInParentControl(AsIControl(F.ImageInfoLogo), 0, 1, 0, 0);
  TConcernParts::LayoutInfoPanel(F);
}

void TFormMain::TConcernParts::LayoutInfoPanel(TFormMain& F) {
  const double f = DPIAdjust();
  const int titleHeight = vcl::RoundHalfEven(30 * f);
  // The text area keeps a 40-unit margin on each side: at scale 1.0 it is 560 - 80 = 480 wide.
  const int contentWidth = F.PanelInfo->Width() - 2 * vcl::RoundHalfEven(40 * f);
  // The title sits 12 units below the top bar and spans the content width, 30 units high.
  F.LabelInfoTitle->SetBounds(vcl::RoundHalfEven(40 * f), F.PanelInfoTop->Height() + vcl::RoundHalfEven(12 * f),
                              contentWidth, titleHeight);
  F.Image32Info->SetBounds(0, 0, F.Image32Info->Width(), F.Image32Info->Height());
  if (F.Image32Info->Visible()) {
    // The icon stands left of the title's text, which is centred in the title's line.
    const QFontMetrics metrics(F.LabelInfoTitle->Font().ToQFont());
    const int textWidth =
        std::min(contentWidth, metrics.horizontalAdvance(QString::fromStdString(F.LabelInfoTitle->Caption())));
    // Left edge of the centred text, minus a 6-unit gap, minus the icon's width. Example at scale
    // 1.0: 40 + (480 - 200) / 2 - 6 - 22 = 152 for a 200-pixel title.
    F.Image32Info->SetLeft(F.LabelInfoTitle->Left() + (contentWidth - textWidth) / 2 - vcl::RoundHalfEven(6 * f) -
                           F.Image32Info->Width());
    // The icon is centred vertically in the title's 30-unit line.
    F.Image32Info->SetTop(F.LabelInfoTitle->Top() + (titleHeight - F.Image32Info->Height()) / 2);
  }
  // The content starts 4 units below the title. Its height is the panel height minus two title
  // heights and both bars: 320 - 60 - 40 - 52 = 168 at scale 1.0 with the built bar heights.
  F.LabelInfoContent->SetBounds(
      F.LabelInfoTitle->Left(), F.LabelInfoTitle->Top() + titleHeight + vcl::RoundHalfEven(4 * f), contentWidth,
      F.PanelInfo->Height() - 2 * titleHeight - F.PanelInfoTop->Height() - F.PanelInfoBottom->Height());
  for (TButton5* b : {F.ButtonInfoOK, F.ButtonInfoClose}) SetControlInParentControl(AsIControl(b), 0, 1, 0, 0);
  // The small close "x" is kept 12 units from the right end of the top bar.
  F.ButtonInfoClose2->SetLeft(F.PanelInfoTop->Width() - vcl::RoundHalfEven(12 * f) - F.ButtonInfoClose2->Width());
  SetControlInParentControl(AsIControl(F.ButtonInfoClose2), 0, 1, 0, 0);
}

void TFormMain::TInfoPanelState::PlaceInfoButtons(TFormMain& F) {
  // With a single button, OK is placed through SetControlInParentControl alone and the pair
  // arithmetic below is skipped.
  if (!F.ButtonInfoClose->Visible()) {
    SetControlInParentControl(AsIControl(F.ButtonInfoOK), 1, 1, 0, 0);
    return;
  }
  const int bar = F.PanelInfoBottom->Width();
  // Both buttons plus a 20-pixel gap are centred as one group. Example: a 560 bar with two 120
  // buttons gives OK at (560 - 260) / 2 = 150 and Close at 290.
  F.ButtonInfoOK->SetLeft(vcl::RoundHalfEven((bar - F.ButtonInfoOK->Width() - F.ButtonInfoClose->Width() - 20) / 2.0));
  F.ButtonInfoClose->SetLeft(F.ButtonInfoOK->Left() + F.ButtonInfoOK->Width() + 20);
  for (TButton5* b : {F.ButtonInfoOK, F.ButtonInfoClose}) SetControlInParentControl(AsIControl(b), 0, 1, 0, 0);
}

void TFormMain::ShowInfoPanel(TInfoPanelKind Kind, const std::string& Hint, const std::string& Title,
                              const std::string& Content, const std::string& IconSVG, bool ShowCloseX,
                              const std::string& DeviceName, const std::string& BackupPath) {
  const bool tall = Kind == TInfoPanelKind::ipPrivacy,
             wasTall = InfoPanelKindOf(PanelInfo->Tag) == TInfoPanelKind::ipPrivacy;
  // Tag holds the kind. It is read by InitInfoPanel for the height and by both click handlers to
  // choose their action.
  PanelInfo->Tag = static_cast<int>(Kind);
  // Only the privacy kind is tall, so moving between it and any other kind forces a relayout.
  if (tall != wasTall) FInfoPanel->DPI = 0;  // the panel's height differs by kind
  TInfoPanelState::InitInfoPanel(*this);
  FInfoPanel->TitleHint = Hint;
  // Close stays hidden unless the buttons helper below gets a close text.
  ButtonInfoClose->Hide();
  ButtonInfoClose2->SetVisible(ShowCloseX);
  Image32Info->SetVisible(!IconSVG.empty());
  if (!IconSVG.empty()) {
    const int size = ScaleByDPI(22, DPIAdjust());
    build::SetImageSvg(Image32Info, IconSVG, size, size);
  }
  // An empty Title or Content keeps the previous caption; several kinds below overwrite both
  // anyway.
  if (!Title.empty()) LabelInfoTitle->SetCaption(Title);
  if (!Content.empty()) LabelInfoContent->SetCaption(Content);

  auto buttons = [this](const std::string& ok, const std::string& close) {
    ButtonInfoOK->SetButtonText(ok);
    ButtonInfoOK->SetEnabled(true);
    if (!close.empty()) {
      ButtonInfoClose->SetButtonText(close);
      ButtonInfoClose->Show();
    }
  };
  switch (InfoPanelKindOf(static_cast<int>(Kind))) {
    case TInfoPanelKind::ipUpdate: buttons("Download", "Remind Me Later"); break;
    case TInfoPanelKind::ipPairingNeeded:
    case TInfoPanelKind::ipNotPaired:
      buttons("Try Again", "");
      LabelInfoTitle->SetCaption("Action Required");
      LabelInfoContent->SetCaption(kPairingContent);
      // The pairing kinds keep no hint; for the update kind the hint is the address opened by
      // Download.
      FInfoPanel->TitleHint.clear();
      break;
    case TInfoPanelKind::ipNone:
    case TInfoPanelKind::ipNote:
    case TInfoPanelKind::ipDiskFull: buttons("    Ok    ", ""); break;
    case TInfoPanelKind::ipMonitorDpi:
      buttons("    Reload Data    ", "  Ignore  ");
      LabelInfoTitle->SetCaption("Monitor DPI Changed");
      LabelInfoContent->SetCaption(
          "You had move into a different DPI setting monitor, something is display "
          "incorrect.\r\nyou can 'Reload Data' or 'Ignore'\r\n\r\n\r\n\r\n");
      break;
    case TInfoPanelKind::ipFastBackupFolder:
    case TInfoPanelKind::ipFullBackupFolder: {
      const std::string ok =
          Kind == TInfoPanelKind::ipFastBackupFolder ? "Change Fast Backup Location" : "Change Full Backup Location";
      buttons(ok, "  Ignore  ");
      LabelInfoTitle->SetCaption(Kind == TInfoPanelKind::ipFastBackupFolder
                                     ? "Error: iDevice Fast Backup Folder Is Not Accessable"
                                     : "Error: iDevice Full Backup Folder Is Not Accessable");
      LabelInfoContent->SetCaption(
          "iTunes backup location is not accessable.\r\n\r\nBefore Vorlan reading your "
          "iDevice, please click '" +
          ok + "' to 'Select...' a new folder.\r\n\r\n");
      break;
    }
    case TInfoPanelKind::ipPrivacy:
      buttons("  More Details  ", "  Close  ");
      LabelInfoTitle->SetCaption("Brief Description of Privacy Policy");
      LabelInfoContent->SetCaption(kPrivacyContent);
      break;
    case TInfoPanelKind::ipBackupIncomplete:
      buttons("      Ok      ", "");
      LabelInfoTitle->SetCaption("Backup is incomplete");
      LabelInfoContent->SetCaption(DeviceName +
                                   " backup appears to be corrupted. \r\nThere may be some missing "
                                   "images/videos in the backup. Please rebackup this iPhone to get all images and "
                                   "videos.\r\n\r\n");
      break;
    case TInfoPanelKind::ipBackupDamaged: {
      buttons("    Open Backup    ", "    Rename Backup    ");
      LabelInfoTitle->SetCaption("Backup is incomplete");
      // This text reads the button captions just set by buttons(), so it must come after that
      // call; Trim drops the padding spaces.
      LabelInfoContent->SetCaption(
          DeviceName +
          " backup appears to be corrupted. To avoid receiving an error message when loading data from "
          "iPhone, you can choose:\r\n\r\n1. If you don't need the data in this backup, click '" +
          rtl::Trim(ButtonInfoOK->GetText()) + "' to locate and then delete the folder '" + LastFolderName(BackupPath) +
          "'.\r\n2. If you need the data in this backup, click '" + rtl::Trim(ButtonInfoClose->GetText()) +
          "' to rename this backup folder.\r\n\r\n");
      // The backup path is kept for the OK click, which selects it in the shell.
      FInfoPanel->ButtonsHint = BackupPath;
      break;
    }
  }
  // Buttons are placed after the switch, because the switch decides whether Close is visible.
  TInfoPanelState::PlaceInfoButtons(*this);
  SetControlInParentControl(AsIControl(PanelInfo), 1, 1, 0, 0);
  ShowOverlayPanel(true, true, PanelInfo);
  // Laid out last so the icon is placed against the final title text.
  TConcernParts::LayoutInfoPanel(*this);
}

void TFormMain::TInfoPanelState::ButtonInfoOKClick(TFormMain& F, vcl::TObject*) {
  switch (InfoPanelKindOf(F.PanelInfo->Tag)) {
    case TInfoPanelKind::ipUpdate:
      // The title hint is the download address for this kind; the form closes after opening it.
      F.OpenURL(F.FInfoPanel->TitleHint);
      F.Close();
      return;
    case TInfoPanelKind::ipPairingNeeded:
    case TInfoPanelKind::ipNotPaired: {
      F.ButtonInfoOK->SetButtonText("Connecting (6)");
      F.ButtonInfoOK->SetEnabled(false);
      F.StopOstlink();
      // Twelve half-second steps, about six seconds. (n + 1) / 2 counts 6, 6, 5, 5, ... 1, 1, so
      // each number stays about a second. The button is disabled so the wait cannot be started
      // twice.
      for (int n = 12; n >= 1; --n) {
        F.ButtonInfoOK->SetButtonText("Connecting (" + std::to_string((n + 1) / 2) + ")");
        ProcessMessages();
        PauseWithMessages(500);
      }
      F.GetOstlinkWindow();
      F.ShowOverlayPanel(false, true, F.PanelInfo);
      F.ButtonInfoOK->SetButtonText("Try Again");
      F.ButtonInfoOK->SetEnabled(true);
      return;
    }
    case TInfoPanelKind::ipMonitorDpi:
      F.ShowOverlayPanel(false, true, F.PanelInfo);
      // Data is reloaded only for these display types, by clicking the current tree panel again,
      // and only when one is set.
      if ((F.FAppDisplayType == pdtDevice || F.FAppDisplayType == pdtFolder || F.FAppDisplayType == pdtThumbs ||
           F.FAppDisplayType == pdtPerson) &&
          F.FCurrentTreeViewPanel)
        F.TreeViewPanelClick(F.FCurrentTreeViewPanel);
      return;
    case TInfoPanelKind::ipPrivacy:
      F.ShowOverlayPanel(false, true, F.PanelInfo);
      F.OpenURL(TInfoPanelState::WebPageURL("privacypolicy.html"));
      return;
    // The panel stays open so the Rename choice is still available.
    case TInfoPanelKind::ipBackupDamaged: win::ShellSelectFile(F.FInfoPanel->ButtonsHint); return;
    case TInfoPanelKind::ipNone:
    case TInfoPanelKind::ipNote:
    case TInfoPanelKind::ipDiskFull:
    case TInfoPanelKind::ipFastBackupFolder:
    case TInfoPanelKind::ipFullBackupFolder:
    case TInfoPanelKind::ipBackupIncomplete: F.ShowOverlayPanel(false, true, F.PanelInfo); return;
  }
}

void TFormMain::TInfoPanelState::ButtonInfoCloseClick(TFormMain& F, vcl::TObject*) {
  switch (InfoPanelKindOf(F.PanelInfo->Tag)) {
    case TInfoPanelKind::ipPairingNeeded:
    case TInfoPanelKind::ipNotPaired:
      // Giving up on pairing returns to the loading view and marks the device's tree node as lost.
      F.FAppDisplayType = pdtLoading;
      F.ShowContentPanel(pdtLoading);
      F.UpdateTreeChildNode(F.FiDeviceTreeViewPanel, "iDevice Connection Lost", "", true, {});
      F.ShowOverlayPanel(false, true, F.PanelInfo);
      return;
    case TInfoPanelKind::ipDiskFull:
      F.OpenURL(TInfoPanelState::WebPageURL("how-to-fix-disk-is-full-error.html"));
      F.ShowOverlayPanel(false, true, F.PanelInfo);
      return;
    // The panel is not hidden here; that is left to RenameCorruptBackup.
    case TInfoPanelKind::ipBackupDamaged: F.RenameCorruptBackup(); return;
    case TInfoPanelKind::ipNone:
    case TInfoPanelKind::ipUpdate:
    case TInfoPanelKind::ipNote:
    case TInfoPanelKind::ipMonitorDpi:
    case TInfoPanelKind::ipFastBackupFolder:
    case TInfoPanelKind::ipPrivacy:
    case TInfoPanelKind::ipFullBackupFolder:
    case TInfoPanelKind::ipBackupIncomplete: F.ShowOverlayPanel(false, true, F.PanelInfo); return;
  }
}

void TFormMain::TConcernParts::BuildInfoPanel(TFormMain& F) {
  TBuilder b(&F);
  // Built at 560 by 320, the non-privacy size, and hidden until ShowInfoPanel lays it out and
  // shows it.
  F.PanelInfo = b.Panel(&F, "PanelInfo", 0, 0, 560, 320);
  F.PanelInfo->Hide();
  F.PanelInfoTop = b.Bar(F.PanelInfo, "PanelInfoTop", "BARTOP_IOS7", vcl::alTop, 40);
  F.ImageInfoLogo = b.Image(F.PanelInfoTop, "ImageInfoLogo", 4, 4, 32, 32);
  F.ImageInfoLogo->Center = true;
  F.ButtonInfoClose2 = b.Button(F.PanelInfoTop, "ButtonInfoClose2", "x", 24, 24, false, 10);
  F.Image32Info = b.Image(F.PanelInfo, "Image32Info", 0, 0, 22, 22);
  F.LabelInfoTitle = b.Label(F.PanelInfo, "LabelInfoTitle", "", 12, build::kInk, vcl::fsBold);
  F.LabelInfoTitle->SetAutoSize(false);
  F.LabelInfoTitle->Alignment = vcl::taCenter;
  F.LabelInfoTitle->Layout = vcl::tlCenter;
  F.LabelInfoContent = b.TextBlock(F.PanelInfo, "LabelInfoContent", "", 10, build::kInkSoft, 480, 180);
  F.PanelInfoBottom = b.Bar(F.PanelInfo, "PanelInfoBottom", "BARBOTTOM_IOS7", vcl::alBottom, 52);
  F.ButtonInfoOK = b.Button(F.PanelInfoBottom, "ButtonInfoOK", "    Ok    ", 120, 30);
  F.ButtonInfoClose = b.Button(F.PanelInfoBottom, "ButtonInfoClose", "  Close  ", 120, 30, false);

  // The handlers capture the form by reference and reach the panel's state through the static
  // helpers.
  F.ButtonInfoOK->OnClick = [&F](vcl::TObject* s) { TInfoPanelState::ButtonInfoOKClick(F, s); };
  F.ButtonInfoClose->OnClick = [&F](vcl::TObject* s) { TInfoPanelState::ButtonInfoCloseClick(F, s); };
  // The panel moves inside the window when dragged by its background or its top bar.
  for (TOrbPanel* part : {F.PanelInfo, F.PanelInfoTop}) TConcernParts::WireOverlayDrag(F, F.PanelInfo, part);
}

}  // namespace lumora
