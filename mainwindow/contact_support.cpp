// The contact-support overlay: the system information for the user to copy, the log archive to show in the
// file manager, and the address to send both to. Neither names the computer or its user (support_info.h); the
// archive holds only the error log, as a regular file, readable by its owner only (support_archive.h).
#include <QClipboard>
#include <QGuiApplication>
#include <sys/stat.h>

#include "controls/control_common.h"
#include "foundation/common_functions.h"
#include "foundation/gui/gui_bridge.h"
#include "foundation/pc_info.h"
#include "mainwindow/app_folders.h"
#include "mainwindow/form_building.h"
#include "mainwindow/main_form.h"
#include "mainwindow/product.h"
#include "mainwindow/support_archive.h"
#include "mainwindow/support_info.h"
#include "platform/rtl/sys_utils.h"
#include "platform/win/registry.h"
#include "platform/win/shell.h"

namespace lumora {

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
  for (const std::string& line : SupportInfoLines({kProductDisplayName, TPCInfo::GetOSInfo(), name})) {
    if (!memo.empty()) memo += "\n";
    memo += line;
  }
  MemoContactSupportLogs->SetEditText(memo);
  // The panel asks for the archive only when there is one to send: without an error log nothing went wrong
  // that the maker could read about, and the log folder would be empty.
  const bool archived = ZipErrorLog();
  ButtonContactSupportStep2->SetEnabled(archived);
  LabelContactSupportStep3Text->SetCaption(
      archived ? "Please send the system info above and the file " + std::string(kLogArchiveName) + " to " +
                     SupportMailAddress() + "."
               : "Please send the system info above to " + SupportMailAddress() + ".");
  LayoutContactSupportPanel();
  ShowOverlayPanel(true, true, PanelContactSupport);
}

void TFormMain::LayoutContactSupportPanel() {
  MemoContactSupportLogs->SetReadOnly(true);
  MemoContactSupportLogs->SetColorBorder(vcl::RGB(214, 218, 224));
  const int width = PanelContactSupport->ClientWidth();
  const int inner = width - S(60);
  LabelContactSupportTitle->SetTop(S(18));
  LabelContactSupportTitle->SetLeft((width - LabelContactSupportTitle->Width()) / 2);
  Move(LabelContactSupportStep1, S(30), Bottom(LabelContactSupportTitle) + S(22));
  MemoContactSupportLogs->SetBounds(S(30), Bottom(LabelContactSupportStep1) + S(8), inner, S(96));
  Move(ButtonContactSupportStep1, S(30) + inner - ButtonContactSupportStep1->Width(),
       Bottom(MemoContactSupportLogs) + S(8));
  Move(LabelContactSupportStep2, S(30), Bottom(ButtonContactSupportStep1) + S(14));
  Move(ButtonContactSupportStep2, Right(LabelContactSupportStep2) + S(16),
       LabelContactSupportStep2->Top() + (LabelContactSupportStep2->Height() - ButtonContactSupportStep2->Height()) / 2);
  const int step3Top = std::max(Bottom(LabelContactSupportStep2), Bottom(ButtonContactSupportStep2)) + S(18);
  Move(LabelContactSupportStep3, S(30), step3Top);
  LabelContactSupportStep3Text->SetWordWrap(true);
  LabelContactSupportStep3Text->SetAutoSize(true);
  LabelContactSupportStep3Text->SetWidth(inner);
  LabelContactSupportStep3Text->AdjustBounds();
  Move(LabelContactSupportStep3Text, S(30), Bottom(LabelContactSupportStep3) + S(8));
  Move(ButtonContactSupportOK, (width - ButtonContactSupportOK->Width()) / 2,
       Bottom(LabelContactSupportStep3Text) + S(22));
  PanelContactSupport->SetHeight(Bottom(ButtonContactSupportOK) + S(20));
  SetControlInParentControl(AsIControl(PanelContactSupport), 1, 1, 0, 0);
}

bool TFormMain::ZipFiles(const std::string& ZipName, const std::vector<std::string>& Files) {
  if (Files.empty()) return false;
  return lumora::ZipFiles(ZipName, Files, FDataDir);
}

bool TFormMain::ZipErrorLog() {
  // Whatever the source: a backup or a photo cache fails as readily as a device, and its errors are logged
  // the same way.
  const std::string archive = FDataDir + kLogFolder + kLogArchiveName;
  ZipFiles(archive, {FDataDir + kErrorLogName});
  return IsRegularFile(archive);
}

void TFormMain::ButtonContactSupportStep1Click(vcl::TObject*) {
  if (QClipboard* clipboard = QGuiApplication::clipboard())
    clipboard->setText(QString::fromStdString(MemoContactSupportLogs->GetText()));
}

void TFormMain::ButtonContactSupportStep2Click(vcl::TObject*) {
  const std::string archive = FDataDir + kLogFolder + kLogArchiveName;
  if (IsRegularFile(archive)) win::ShellSelectFile(archive);
  else win::ShellOpenFolder(FDataDir + kLogFolder);
}

void TFormMain::ButtonContactSupportOKClick(vcl::TObject*) { ShowOverlayPanel(false, true, PanelContactSupport); }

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
  LabelContactSupportStep3Text = b.TextBlock(p, "LabelContactSupportStep3Text", "", 9, kInkSoft, 500, 36);
  ButtonContactSupportOK = b.Button(p, "ButtonContactSupportOK", "Close", 120, 30);
}

}  // namespace lumora
