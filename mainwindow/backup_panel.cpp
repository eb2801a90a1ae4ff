// The backup information panel: a backup's details, the password entry of an encrypted backup and the
// warning about a damaged backup, with the renaming of a damaged backup folder. The password is tried as
// typed and then trimmed, unlocks on the backups code's worker while the window stays responsive, and is
// neither logged nor kept anywhere: the edit is emptied after each try. The check can be cancelled (Escape,
// "Cancel", closing), and a keybag that asks for absurd iteration counts is refused at once.
#include <algorithm>
#include <ctime>

#include "backups/backup_info.h"
#include "backups/itunes_backups_manager.h"
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

#include "controls/control_common.h"
#include "foundation/debug_log.h"
#include "foundation/gui/resources.h"
#include "foundation/process_messages.h"
#include "foundation/shared_settings.h"
#include "mainwindow/form_building.h"
#include "mainwindow/main_form.h"
#include "mainwindow/source_rules.h"
#include "mainwindow/view_support.h"
#include "platform/rtl/on_exit.h"
#include "platform/rtl/sys_utils.h"
#include "platform/vcl/dialogs.h"

namespace lumora {

namespace {
// Rows of the details, in the order of the labels.
enum TBackupRow { brPath, brDevice, brConnection, brVersion, brDate, brType, brID, brEncryption, brState, brVersions };

// Overwrites a secret's bytes before its memory is given back.
void Wipe(std::string& secret) {
  volatile char* p = secret.data();
  for (size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

std::string Decimal(double value) { return rtl::FormatFloat("0.##", value); }
}  // namespace

void TFormMain::InitBackupInfoPanel() {
  if (FBackupInfoPanelInited) return;
  FBackupInfoPanelInited = true;
  PanelBackupInfo->SetColor(vcl::clWhite);
  PanelBackupInfoError->SetColor(vcl::RGB(243, 243, 243));
  if (vcl::TBitmap* strip = GetResourceBMP("Button5_5")) ButtonBackupInfoRename->SetGlyph(*strip);
  EditBackupInfoPassword->SetPasswordChar(U'*');
  LabelBackupInfoPasswordNote->SetCaption(
      "This backup is encrypted. Enter the password that was chosen for encrypted backups of this device; it "
      "is used only to open the backup.");
  LabelBackupInfoErrorTitle->SetCaption("Backup is incomplete");
  LabelBackupInfoErrorNoteKey->Hide();
  LabelBackupInfoErrorNote->Hide();
  LabelBackupInfoConnect->Hide();
}

void TFormMain::ShowBackupInfoPanel(TBackupInfo* Backup) {
  if (!Backup || Backup->BackupPath().empty()) return;
  InitBackupInfoPanel();
  ShowContentPanel(pdtLoading);
  std::vector<TOrbLabel*>& v = LabelBackupInfoValues;
  const std::string& path = Backup->BackupPath();
  v[brPath]->SetCaption(ShortBackupPathText(path));
  v[brPath]->SetHint(path);  // the whole path, however much the caption had to leave out
  v[brPath]->SetShowHint(true);
  v[brDevice]->SetCaption(Backup->GetDeviceDisplayName());
  v[brConnection]->SetCaption("Not Connected");
  v[brVersion]->SetCaption(Backup->FProductVersion);
  const int64_t time = Backup->BackupUnixTime();
  v[brDate]->SetCaption(BackupInfoDateText(time, settings::TimeFormat24()));
  LabelBackupInfoElapsed->SetCaption(BackupAgeText(time, static_cast<int64_t>(std::time(nullptr))));
  const TiDeviceCommon* record = Backup->FiDeviceCommon();
  v[brType]->SetCaption(record && !record->FProductTypeFriendly.empty() ? record->FProductTypeFriendly
                                                                         : Backup->ProductType());
  v[brID]->SetCaption(Backup->FUniqueDeviceID);
  EditBackupInfoPassword->SetEditText("");

  std::string encryption = "Not Encrypted";
  bool passwordRow = false, passwordEnabled = false;
  if (Backup->FEncryptStatus == besEncrypted) {
    encryption = "Encrypted";
    passwordRow = passwordEnabled = true;
  } else if (Backup->FEncryptStatus == besDecrypted) {
    encryption = "Dencrypted";
    passwordRow = true;
  }
  v[brEncryption]->SetCaption(encryption);
  PanelBackupInfoUnlock->SetVisible(passwordRow);
  EditBackupInfoPassword->SetEnabled(passwordEnabled);
  ButtonBackupInfoDecrypt->SetEnabled(passwordEnabled);
  LabelBackupInfoPasswordHint->SetVisible(passwordEnabled);
  LabelBackupInfoForgot->Hide();
  ButtonBackupInfoGenerateAgain->SetVisible(
      Backup->BackupSource == ibsiCloud &&
      !settings::iCloudDebugAssetDBDecryptKeyURL().empty());

  v[brState]->SetCaption(Backup->FBackupState + " / " + Backup->FSnapshotState);
  v[brVersions]->SetCaption("Status: " + Decimal(Backup->FStatusVersion) + "; " +
                            "Manifest: " + Decimal(Backup->FManifestVersion));
  const bool incomplete = BackupIncomplete(Backup->FBackupState, Backup->FSnapshotState);
  LabelBackupInfoIncomplete->SetVisible(incomplete);
  const bool damaged =
      BackupDamagedWarning(incomplete, view::FolderExists(path + "Snapshot"), Backup->FUniqueDeviceID, path);
  if (damaged) {
    const int size = ScaleByDPI(32, DPIAdjust());
    build::SetImageSvg(Image32BackupInfoError, "exclamation-triangle.svg", size, size);
    if (vcl::TPngImage* mark = FindResourcePNG("redexclamationmark3x")) {
      Image32BackupInfoError->Picture().Assign(mark);
      Image32BackupInfoError->PictureChanged();
      Image32BackupInfoError->Stretch = true;  // drawn three times larger than it is shown
      Image32BackupInfoError->SetBounds(Image32BackupInfoError->Left(), Image32BackupInfoError->Top(), size, size);
    }
    LabelBackupInfoErrorText->SetCaption(
        "This iTunes backup is corrupted or in an error state, please rename it or you will receive error message "
        "when backup iDevice (" +
        Backup->GetDeviceDisplayName() + ")");
  }
  PanelBackupInfoError->SetVisible(damaged);
  FAppDisplayType = pdtiTunesBackup;
  ShowContentPanel(pdtiTunesBackup);
  if (passwordRow && passwordEnabled) EditBackupInfoPassword->SetFocus();
}

void TFormMain::ButtonBackupInfoDecryptClick(vcl::TObject*) {
  TBackupInfo* backup = nullptr;
  if (FActivity.Busy() || !FCurrentTreeViewPanel || FCurrentTreeViewPanel->PanelType() != tptiTunes ||
      !GetCurrentBackupInfo(backup) || !backup)
    return;
  std::string typed = EditBackupInfoPassword->GetText();
  EditBackupInfoPassword->SetEditText("");
  bool accepted = false;
  FPasswordCheckCancelled = false;
  {
    TActivityScope busy = FActivity.Begin(TActivity::acUnlocking);
    // The check can take long (the keybag says how many rounds): Escape, "Cancel" and closing end it.
    QShortcut escape(QKeySequence(Qt::Key_Escape), Widget());
    QObject::connect(&escape, &QShortcut::activated, [this] { CancelPasswordCheck(); });
    rtl::TOnExit loading([this] { ShowLoadingPanel(false, ""); });
    ButtonLoaderCancel->Show();
    ShowLoadingPanel(true, "Checking Password...");
    ShowStatusText("Checking Password...");
    const TProcessMessagesHook pump = [this] {
      ProcessMessages();
      return !FPasswordCheckCancelled && !FClosed;
    };
    std::vector<std::string> candidates = PasswordCandidates(typed);
    Wipe(typed);
    for (size_t i = 0; i < candidates.size(); ++i) {
      // The next form of the password is tried only after a plain "no" to the one before.
      const bool tryIt = i == 0 || (backup->UnlockRefusal().empty() && !FPasswordCheckCancelled && !FClosed);
      if (!accepted && tryIt) accepted = backup->SetPassword(candidates[i], pump);
      Wipe(candidates[i]);
    }
  }
  if (accepted) {
    ShowStatusText("Backup Decrypt Success, Extracting Data ...");
    ReadBackupPhotos(backup);
  } else if (FClosed) {
    return;
  } else if (FPasswordCheckCancelled) {
    ShowStatusText("Password Check Cancelled");
    ShowBackupInfoPanel(backup);
  } else if (!backup->UnlockRefusal().empty()) {
    ShowStatusText("Backup Cannot Be Opened");
    vcl::ShowMessage(backup->UnlockRefusal());
    ShowBackupInfoPanel(backup);
  } else {
    ShowStatusText("Password Incorrect!");
    vcl::ShowMessage("Password Incorrect!");
    ShowBackupInfoPanel(backup);
  }
}

void TFormMain::EditBackupInfoPasswordKeyPress(vcl::TObject* Sender, char32_t& Key) {
  if (Key != 13) return;
  Key = 0;
  ButtonBackupInfoDecryptClick(Sender);
}

void TFormMain::ButtonBackupInfoRenameClick(vcl::TObject*) {
  TBackupInfo* backup = nullptr;
  if (!GetCurrentBackupInfo(backup) || !backup) return;
  ShowInfoPanel(14, "", "", "", "exclamation-triangle.svg", false, backup->GetDeviceDisplayName(),
                RemoveTrailingSlash(backup->BackupPath()));
}

std::vector<std::string> TFormMain::BackupRoots() const {
  std::vector<std::string> roots;
  for (const std::string& root :
       {iTunesBackupsManager->BackupRootApple(), iTunesBackupsManager->BackupRootWindowsStore(),
        iTunesBackupsManager->FActualBackupRootApple, iTunesBackupsManager->FActualBackupRootWindowsStore,
        iTunesBackupsManager->CustomFastBackupDir})
    if (!root.empty()) roots.push_back(root);
  return roots;
}

void TFormMain::RenameCorruptBackup() {
  if (FActivity.Busy()) {
    vcl::ShowMessage("Please wait until the current process is completed.");
    return;
  }
  std::string folder = FInfoButtonsHint;
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  ButtonInfoClose->SetEnabled(false);
  rtl::TOnExit enable([this] { ButtonInfoClose->SetEnabled(true); });
  TRenameBackupResult result;
  {
    TActivityScope busy = FActivity.Begin(TActivity::acRenamingBackup);
    result = RenameCorruptBackupFolder(folder, BackupRoots(), rtl::Now());
  }
  if (!result.ok) {
    DebugLog("RenameCorruptBackup: " + result.error, 1);
    vcl::ShowMessage("Change backup folder name failed! Please try again.");
    return;
  }
  // The notice and its "Rename Backup" named a folder that is no longer there.
  ShowOverlayPanel(false, true, PanelInfo);
  const int answer = vcl::MessageBox(
      this,
      "Successfully changed the backup folder name. Please close and restart Vorlan for the changes to take effect.",
      "", vcl::MB_YESNO | vcl::MB_ICONQUESTION);
  // The rename is over: the window is idle again and may close.
  if (answer == vcl::IDYES) Close();
}

}  // namespace lumora
