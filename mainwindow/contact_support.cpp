// The contact-support overlay: the system information for the user to copy, the log archive to show in the
// file manager, and the address to send both to. Neither names the computer or its user (support_info.h); the
// archive holds only the error log, as a regular file, readable by its owner only (support_archive.h).
#include <sys/stat.h>
#include <QClipboard>
#include <QGuiApplication>

#include "controls/control_common.h"
#include "foundation/common_functions.h"
#include "foundation/gui/gui_bridge.h"
#include "foundation/gui/resources.h"
#include "foundation/pc_info.h"
#include "mainwindow/app_folders.h"
#include "mainwindow/concern_parts.h"
#include "mainwindow/form_building.h"
#include "mainwindow/main_form.h"
#include "mainwindow/product.h"
#include "mainwindow/support_archive.h"
#include "mainwindow/support_info.h"
#include "platform/rtl/sys_utils.h"
#include "platform/win/registry.h"
#include "platform/win/shell.h"

namespace lumora {

struct TFormMain::TContactSupportState {
  static void LayoutContactSupportPanel(TFormMain& F);
  // logs.zip in the log folder with the error log, for every kind of source; true when the archive is there.
  static bool ZipErrorLog(TFormMain& F);
  // A zip archive of the files, stored by their paths inside the data folder; false for none.
  static bool ZipFiles(const TFormMain& F, const std::string& ZipName, const std::vector<std::string>& Files);
  static void ButtonContactSupportStep1Click(TFormMain& F, vcl::TObject* Sender);
  static void ButtonContactSupportStep2Click(TFormMain& F, vcl::TObject* Sender);
  static void ButtonContactSupportOKClick(TFormMain& F, vcl::TObject* Sender);
};

using namespace build;

namespace {

const char* const kErrorLogName = "apcesp.cnt";
const char* const kLogArchiveName = "logs.zip";
// The address support mail goes to, kept in the settings so that a moved address needs no new build.
const char* const kSettingSupportMail = "SupportMail";
const char* const kDefaultSupportMail = "support@vorlan.com";

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string SupportMailAddress() {
  try {
    win::TRegistry reg;
    if (reg.OpenKeyReadOnly(kSettingsKey) && reg.ValueExists(kSettingSupportMail)) {
      const std::string configured = rtl::Trim(reg.ReadString(kSettingSupportMail));
      if (!configured.empty()) return configured;
    }
  } catch (const std::exception&) {
    // an unreadable setting keeps the default
  }
  return kDefaultSupportMail;
}
}  // namespace

void TFormMain::ContactSupport1Click(vcl::TObject*) {
  std::string name;
  GetiDeviceTypeName(iDevicePhone->iDeviceType(), name);
  std::string memo;
  for (const std::string& line : SupportInfoLines({kProductName, TPCInfo::GetOSInfo(), name})) {
    if (!memo.empty()) memo += "\n";
    memo += line;
  }
  MemoContactSupportLogs->SetEditText(memo);
  // The panel asks for the archive only when there is one to send: without an error log nothing went wrong
  // that the maker could read about, and the log folder would be empty.
  const bool archived = TContactSupportState::ZipErrorLog(*this);
  ButtonContactSupportStep2->SetEnabled(archived);
  LabelContactSupportStep3Text->SetCaption(archived
                                               ? "Please send the system info above and the file " +
                                                     std::string(kLogArchiveName) + " to " + SupportMailAddress() + "."
                                               : "Please send the system info above to " + SupportMailAddress() + ".");
  TContactSupportState::LayoutContactSupportPanel(*this);
  ShowOverlayPanel(true, true, PanelContactSupport);
}

void TFormMain::TContactSupportState::LayoutContactSupportPanel(TFormMain& F) {
  F.MemoContactSupportLogs->SetReadOnly(true);
  F.MemoContactSupportLogs->SetColorBorder(vcl::RGB(214, 218, 224));
  const int width = F.PanelContactSupport->ClientWidth();
  const int inner = width - S(60);
  F.LabelContactSupportTitle->SetTop(S(18));
  F.LabelContactSupportTitle->SetLeft((width - F.LabelContactSupportTitle->Width()) / 2);
  Move(F.LabelContactSupportStep1, S(30), Bottom(F.LabelContactSupportTitle) + S(22));
  F.MemoContactSupportLogs->SetBounds(S(30), Bottom(F.LabelContactSupportStep1) + S(8), inner, S(96));
  Move(F.ButtonContactSupportStep1, S(30) + inner - F.ButtonContactSupportStep1->Width(),
       Bottom(F.MemoContactSupportLogs) + S(8));
  Move(F.LabelContactSupportStep2, S(30), Bottom(F.ButtonContactSupportStep1) + S(14));
  Move(F.ButtonContactSupportStep2, Right(F.LabelContactSupportStep2) + S(16),
       F.LabelContactSupportStep2->Top() +
           (F.LabelContactSupportStep2->Height() - F.ButtonContactSupportStep2->Height()) / 2);
  const int step3Top = std::max(Bottom(F.LabelContactSupportStep2), Bottom(F.ButtonContactSupportStep2)) + S(18);
  Move(F.LabelContactSupportStep3, S(30), step3Top);
  F.LabelContactSupportStep3Text->SetWordWrap(true);
  F.LabelContactSupportStep3Text->SetAutoSize(true);
  F.LabelContactSupportStep3Text->SetWidth(inner);
  F.LabelContactSupportStep3Text->AdjustBounds();
  Move(F.LabelContactSupportStep3Text, S(30), Bottom(F.LabelContactSupportStep3) + S(8));
  Move(F.ButtonContactSupportOK, (width - F.ButtonContactSupportOK->Width()) / 2,
       Bottom(F.LabelContactSupportStep3Text) + S(22));
  F.PanelContactSupport->SetHeight(Bottom(F.ButtonContactSupportOK) + S(20));
  SetControlInParentControl(AsIControl(F.PanelContactSupport), 1, 1, 0, 0);
}

bool TFormMain::TContactSupportState::ZipFiles(const TFormMain& F, const std::string& ZipName,
                                               const std::vector<std::string>& Files) {
  if (Files.empty()) return false;
  return lumora::ZipFiles(ZipName, Files, F.FDataDir);
}

bool TFormMain::TContactSupportState::ZipErrorLog(TFormMain& F) {
  // Whatever the source: a backup or a photo cache fails as readily as a device, and its errors are logged
  // the same way.
  const std::string archive = F.FDataDir + kLogFolder + kLogArchiveName;
  ZipFiles(F, archive, {F.FDataDir + kErrorLogName});
  return IsRegularFile(archive);
}

void TFormMain::TContactSupportState::ButtonContactSupportStep1Click(TFormMain& F, vcl::TObject*) {
  if (QClipboard* clipboard = QGuiApplication::clipboard())
    clipboard->setText(QString::fromStdString(F.MemoContactSupportLogs->GetText()));
}

void TFormMain::TContactSupportState::ButtonContactSupportStep2Click(TFormMain& F, vcl::TObject*) {
  const std::string archive = F.FDataDir + kLogFolder + kLogArchiveName;
  if (IsRegularFile(archive))
    win::ShellSelectFile(archive);
  else
    win::ShellOpenFolder(F.FDataDir + kLogFolder);
}

void TFormMain::TContactSupportState::ButtonContactSupportOKClick(TFormMain& F, vcl::TObject*) {
  F.ShowOverlayPanel(false, true, F.PanelContactSupport);
}

void TFormMain::TConcernParts::SkinContactSupportPanel(TFormMain& F) {
  if (auto* bmp = GetResourceBMP("PANELBACK4_IOS7")) {
    // A rounded card: its corners keep their size, its edges and middle stretch.
    F.PanelContactSupport->SetGlyph(*bmp);
    F.PanelContactSupport->SetGlyphStyle(gsSplit);
  }
}

void TFormMain::TConcernParts::BuildContactSupportPanel(TFormMain& F) {
  TBuilder b(&F);
  F.PanelContactSupport = b.Panel(&F, "PanelContactSupport", 0, 0, 560, 420);
  F.PanelContactSupport->Hide();
  TOrbPanel* p = F.PanelContactSupport;
  F.LabelContactSupportTitle = b.Label(p, "LabelContactSupportTitle", "Contact Support", 12, kInk, vcl::fsBold);
  F.LabelContactSupportStep1 = b.Label(p, "LabelContactSupportStep1", "1. System Info:", 10, kInk, vcl::fsBold);
  F.MemoContactSupportLogs = b.Make<TOrbMemo>(p, "MemoContactSupportLogs", 30, 80, 500, 120);
  F.ButtonContactSupportStep1 = b.Button(p, "ButtonContactSupportStep1", "Copy To Clipboard", 150, 28, false);
  F.LabelContactSupportStep2 = b.Label(p, "LabelContactSupportStep2", "2. Log File:", 10, kInk, vcl::fsBold);
  F.ButtonContactSupportStep2 = b.Button(p, "ButtonContactSupportStep2", "Open Logs Folder", 150, 28, false);
  F.LabelContactSupportStep3 = b.Label(p, "LabelContactSupportStep3", "3. Send Emal:", 10, kInk, vcl::fsBold);
  F.LabelContactSupportStep3Text = b.TextBlock(p, "LabelContactSupportStep3Text", "", 9, kInkSoft, 500, 36);
  F.ButtonContactSupportOK = b.Button(p, "ButtonContactSupportOK", "Close", 120, 30);

  F.ButtonContactSupportStep1->OnClick = [&F](vcl::TObject* s) {
    TContactSupportState::ButtonContactSupportStep1Click(F, s);
  };
  F.ButtonContactSupportStep2->OnClick = [&F](vcl::TObject* s) {
    TContactSupportState::ButtonContactSupportStep2Click(F, s);
  };
  F.ButtonContactSupportOK->OnClick = [&F](vcl::TObject* s) {
    TContactSupportState::ButtonContactSupportOKClick(F, s);
  };
  TConcernParts::WireOverlayDrag(F, F.PanelContactSupport, F.PanelContactSupport);
}

}  // namespace lumora
