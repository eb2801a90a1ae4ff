// The backup information panel: a backup's details, the password entry of an encrypted backup and the
// warning about a damaged backup, with the renaming of a damaged backup folder. The password is tried as
// typed and then trimmed, unlocks on the backups code's worker while the window stays responsive, and is
// neither logged nor kept anywhere: the edit is emptied after each try. The check can be cancelled (Escape,
// "Cancel", closing), and a keybag that asks for absurd iteration counts is refused at once.
#include <algorithm>
#include <ctime>

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>
#include "backups/backup_info.h"
#include "backups/itunes_backups_manager.h"

#include "controls/control_common.h"
#include "foundation/debug_log.h"
#include "foundation/gui/resources.h"
#include "foundation/process_messages.h"
#include "foundation/shared_settings.h"
#include "mainwindow/concern_parts.h"
#include "mainwindow/form_building.h"
#include "mainwindow/main_form.h"
#include "mainwindow/source_rules.h"
#include "mainwindow/view_support.h"
#include "platform/rtl/on_exit.h"
#include "platform/rtl/sys_utils.h"
#include "platform/vcl/dialogs.h"

namespace lumora {

using namespace build;

// Holds the backup panel's handlers together with the one flag they share, kept per form in
// FBackupPanel.
struct TFormMain::TBackupPanelState {
  // Set by the first InitBackupInfoPanel call, so its one-time styling is applied once per form.
  bool Inited = false;

  static void InitBackupInfoPanel(TFormMain& F);
  static std::vector<std::string> BackupRoots(const TFormMain& F);
  // The handlers take the form explicitly because they are static; BuildBackupInfoPanel wires them
  // up through lambdas.
  static void ButtonBackupInfoDecryptClick(TFormMain& F, vcl::TObject*);
  static void EditBackupInfoPasswordKeyPress(TFormMain& F, vcl::TObject* Sender, char32_t& Key);
  static void ButtonBackupInfoRenameClick(TFormMain& F, vcl::TObject*);
};

namespace {
// Rows of the details, in the order of the labels.
enum TBackupRow { brPath, brDevice, brConnection, brVersion, brDate, brType, brID, brEncryption, brState, brVersions };

// Overwrites a secret's bytes before its memory is given back.
void Wipe(std::string& secret) {
  // Writing through a volatile pointer keeps the zeroing from being dropped as dead stores before
  // clear().
  volatile char* p = secret.data();
  for (size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

// Formats the status and manifest version numbers with the "0.##" pattern.
std::string Decimal(double value) { return rtl::FormatFloat("0.##", value); }
}  // namespace

void TFormMain::TBackupPanelState::InitBackupInfoPanel(TFormMain& F) {
  // Later calls return here, so captions and colours set elsewhere afterwards are not overwritten
  // again.
  if (F.FBackupPanel->Inited) return;
  F.FBackupPanel->Inited = true;
  F.PanelBackupInfo->SetColor(vcl::clWhite);
  F.PanelBackupInfoError->SetColor(vcl::RGB(243, 243, 243));
  // The glyph is set only when the bitmap resource is found.
  if (vcl::TBitmap* strip = GetResourceBMP("Button5_5")) F.ButtonBackupInfoRename->SetGlyph(*strip);
  F.EditBackupInfoPassword->SetPasswordChar(U'*');
  F.LabelBackupInfoPasswordNote->SetCaption(
      "This backup is encrypted. Enter the password that was chosen for encrypted backups of this device; it "
      "is used only to open the backup.");
  F.LabelBackupInfoErrorTitle->SetCaption("Backup is incomplete");
  F.LabelBackupInfoErrorNoteKey->Hide();
  F.LabelBackupInfoErrorNote->Hide();
  F.LabelBackupInfoConnect->Hide();
  // The path's cut is its fixed length; the row's width is there so that the cut text is never shortened again.
  F.LabelBackupInfoValues[brPath]->EllipsisPosition = vcl::epPathEllipsis;
}

// Fills the details from Backup and shows the panel; a null backup or an empty path leaves
// everything as it was.
void TFormMain::ShowBackupInfoPanel(TBackupInfo* Backup) {
  if (!Backup || Backup->BackupPath().empty()) return;
  TBackupPanelState::InitBackupInfoPanel(*this);
  // The loading panel is shown while the labels are filled, and it is replaced by the backup view
  // at the end.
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
  // The elapsed text is measured from the backup time to the current wall-clock time.
  LabelBackupInfoElapsed->SetCaption(BackupAgeText(time, static_cast<int64_t>(std::time(nullptr))));
  const TiDeviceCommon* record = Backup->FiDeviceCommon();
  // The device record's friendly product type is preferred; without a record, or when that text is
  // empty, the backup's own product type is shown.
  v[brType]->SetCaption(record && !record->FProductTypeFriendly.empty() ? record->FProductTypeFriendly
                                                                        : Backup->ProductType());
  v[brID]->SetCaption(Backup->FUniqueDeviceID);
  // Any password left in the edit from an earlier backup is cleared.
  EditBackupInfoPassword->SetEditText("");

  // An encrypted backup shows the password row and enables it. A decrypted one shows the row but
  // disabled, with the hint hidden. Any other state hides the row.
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
  LabelBackupInfoPasswordHint->SetCaption("Backup Password Required!");
  LabelBackupInfoForgot->Hide();
  // "Generate Again" appears only for cloud backups, and only when the debug key URL setting is
  // not empty.
  ButtonBackupInfoGenerateAgain->SetVisible(Backup->BackupSource == ibsiCloud &&
                                            !settings::iCloudDebugAssetDBDecryptKeyURL().empty());

  v[brState]->SetCaption(Backup->FBackupState + " / " + Backup->FSnapshotState);
  v[brVersions]->SetCaption("Status: " + Decimal(Backup->FStatusVersion) + "; " +
                            "Manifest: " + Decimal(Backup->FManifestVersion));
  // "Incomplete" is derived from the backup and snapshot state strings alone.
  const bool incomplete = BackupIncomplete(Backup->FBackupState, Backup->FSnapshotState);
  LabelBackupInfoIncomplete->SetVisible(incomplete);
  // The damaged warning also takes into account whether the backup still has its "Snapshot"
  // subfolder, besides the device ID and the path.
  const bool damaged =
      BackupDamagedWarning(incomplete, view::FolderExists(path + "Snapshot"), Backup->FUniqueDeviceID, path);
  if (damaged) {
    // The 32-pixel icon size is scaled for the screen's DPI.
    const int size = ScaleByDPI(32, DPIAdjust());
    // The SVG is drawn first; if the PNG resource exists, it replaces the SVG at the same size.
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
  // The display type is recorded before the panel switch, so code that checks it sees the backup
  // view.
  FAppDisplayType = pdtiTunesBackup;
  ShowContentPanel(pdtiTunesBackup);
  // Focus moves to the password field only when it can be typed into.
  if (passwordRow && passwordEnabled) EditBackupInfoPassword->SetFocus();
}

void TFormMain::TBackupPanelState::ButtonBackupInfoDecryptClick(TFormMain& F, vcl::TObject*) {
  TBackupInfo* backup = nullptr;
  // Nothing happens while another activity runs, or when the selected source node is not a backup.
  if (F.FActivity.Busy() || !F.FCurrentTreeViewPanel ||
      SourceNodeOf(*F.FCurrentTreeViewPanel) != TSourceNode::snBackup || !F.GetCurrentBackupInfo(backup) || !backup)
    return;
  // The text is taken and the edit is emptied at once, so the field does not hold the password
  // during the check.
  std::string typed = F.EditBackupInfoPassword->GetText();
  F.EditBackupInfoPassword->SetEditText("");
  bool accepted = false;
  // The flag is reset for this check; CancelPasswordCheck and the pump below share it.
  F.FPasswordCheckCancelled = false;
  {
    // Everything in this block lives only for the check. Leaving the block hides the loading
    // panel, then removes the Escape shortcut, and then ends the busy state.
    TActivityScope busy = F.FActivity.Begin(TActivity::acUnlocking);
    // The check can take long (the keybag says how many rounds): Escape, "Cancel" and closing end it.
    QShortcut escape(QKeySequence(Qt::Key_Escape), F.Widget());
    QObject::connect(&escape, &QShortcut::activated, [&F] { F.CancelPasswordCheck(); });
    // The loading panel is hidden however the block is left.
    rtl::TOnExit loading([&F] { F.ShowLoadingPanel(false, ""); });
    F.ButtonLoaderCancel->Show();
    F.ShowLoadingPanel(true, "Checking Password...");
    F.ShowStatusText("Checking Password...");
    // SetPassword calls the pump during the check; it keeps the window responsive, and returning
    // false asks the check to stop.
    const TProcessMessagesHook pump = [&F] {
      ProcessMessages();
      return !F.FPasswordCheckCancelled && !F.FClosed;
    };
    std::vector<std::string> candidates = PasswordCandidates(typed);
    // The typed text is wiped as soon as its candidate forms exist.
    Wipe(typed);
    for (size_t i = 0; i < candidates.size(); ++i) {
      // The next form of the password is tried only after a plain "no" to the one before.
      const bool tryIt = i == 0 || (backup->UnlockRefusal().empty() && !F.FPasswordCheckCancelled && !F.FClosed);
      // Once a form is accepted, the remaining ones are not tried.
      if (!accepted && tryIt) accepted = backup->SetPassword(candidates[i], pump);
      // Every candidate is wiped, including those that were never tried.
      Wipe(candidates[i]);
    }
  }
  // The outcomes are checked in order: accepted, window closed, cancelled, refused, then wrong
  // password.
  if (accepted) {
    F.ShowStatusText("Backup Decrypt Success, Extracting Data ...");
    F.ReadBackupPhotos(backup);
  } else if (F.FClosed) {
    return;
  } else if (F.FPasswordCheckCancelled) {
    F.ShowStatusText("Password Check Cancelled");
    // Showing the panel again restores its captions and empties the field.
    F.ShowBackupInfoPanel(backup);
  } else if (!backup->UnlockRefusal().empty()) {
    F.ShowStatusText("Backup Cannot Be Opened");
    vcl::ShowMessage(backup->UnlockRefusal());
    F.ShowBackupInfoPanel(backup);
  } else {
    F.ShowStatusText("Password Incorrect!");
    vcl::ShowMessage("Password Incorrect!");
    F.ShowBackupInfoPanel(backup);
    // The line under the field says why the field is empty again, until the panel is shown anew.
    F.LabelBackupInfoPasswordHint->SetCaption("Password Incorrect!");
    // The hint's caption changed, so the line beside it is laid out again.
    TConcernParts::LayoutBackupInfoPanel(F);
  }
}

// Only key code 13 starts the check; zeroing Key stops the edit from also handling it.
void TFormMain::TBackupPanelState::EditBackupInfoPasswordKeyPress(TFormMain& F, vcl::TObject* Sender, char32_t& Key) {
  if (Key != 13) return;
  Key = 0;
  ButtonBackupInfoDecryptClick(F, Sender);
}

void TFormMain::TBackupPanelState::ButtonBackupInfoRenameClick(TFormMain& F, vcl::TObject*) {
  TBackupInfo* backup = nullptr;
  if (!F.GetCurrentBackupInfo(backup) || !backup) return;
  // The last argument is the backup folder without its trailing slash.
  F.ShowInfoPanel(TInfoPanelKind::ipBackupDamaged, "", "", "", "exclamation-triangle.svg", false,
                  backup->GetDeviceDisplayName(), RemoveTrailingSlash(backup->BackupPath()));
}

// Collects the non-empty backup roots: the default and actual roots of both kinds, plus the custom
// folder. Duplicates are kept, and this list bounds which folder RenameCorruptBackupFolder may
// rename.
std::vector<std::string> TFormMain::TBackupPanelState::BackupRoots(const TFormMain& F) {
  std::vector<std::string> roots;
  for (const std::string& root :
       {F.iTunesBackupsManager->BackupRootApple(), F.iTunesBackupsManager->BackupRootWindowsStore(),
        F.iTunesBackupsManager->FActualBackupRootApple, F.iTunesBackupsManager->FActualBackupRootWindowsStore,
        F.iTunesBackupsManager->CustomFastBackupDir})
    if (!root.empty()) roots.push_back(root);
  return roots;
}

void TFormMain::RenameCorruptBackup() {
  if (FActivity.Busy()) {
    vcl::ShowMessage("Please wait until the current process is completed.");
    return;
  }
  // The folder comes from the info panel's button hint, with one trailing slash removed.
  std::string folder = InfoButtonsHint();
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  // Closing the notice is blocked during the rename; the TOnExit re-enables it on every return
  // path.
  ButtonInfoClose->SetEnabled(false);
  rtl::TOnExit enable([this] { ButtonInfoClose->SetEnabled(true); });
  TRenameBackupResult result;
  {
    // The busy scope ends before any message box, so the window counts as idle while the user
    // answers.
    TActivityScope busy = FActivity.Begin(TActivity::acRenamingBackup);
    result = RenameCorruptBackupFolder(folder, TBackupPanelState::BackupRoots(*this), rtl::Now());
  }
  // The detailed error goes only to the debug log; the user gets a general message.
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

// Creates the panel's widgets once. Most start at placeholder positions, and LayoutBackupInfoPanel
// places them.
void TFormMain::TConcernParts::BuildBackupInfoPanel(TFormMain& F) {
  TBuilder b(&F);
  F.PanelBackupInfoLoading = b.Panel(F.PanelBackupInfo, "PanelBackupInfoLoading", 0, 0, 700, 60);
  F.PanelBackupInfoLoading->Hide();  // the window's own loading panel shows while a backup is read
  F.PanelBackupInfoUnlock = b.Panel(F.PanelBackupInfo, "PanelBackupInfoUnlock", 16, 16, 700, 110);
  F.LabelBackupInfoPasswordKey =
      b.Label(F.PanelBackupInfoUnlock, "LabelBackupInfoPasswordKey", "Backup Password:", 10, kInk);
  F.EditBackupInfoPassword = b.Make<TOrbSafeEdit>(F.PanelBackupInfoUnlock, "EditBackupInfoPassword", 0, 0, 240, 28);
  F.ButtonBackupInfoDecrypt = b.Button(F.PanelBackupInfoUnlock, "ButtonBackupInfoDecrypt", "OK", 60, 28);
  F.LabelBackupInfoPasswordHint = b.Label(F.PanelBackupInfoUnlock, "LabelBackupInfoPasswordHint",
                                          "Backup Password Required!", 9, vcl::RGB(200, 60, 60));
  F.LabelBackupInfoForgot =
      b.Label(F.PanelBackupInfoUnlock, "LabelBackupInfoForgot", "Forgot the password?", 9, build::kLink);
  F.LabelBackupInfoForgot->Hide();
  F.ButtonBackupInfoGenerateAgain =
      b.Button(F.PanelBackupInfoUnlock, "ButtonBackupInfoGenerateAgain", "Generate Again", 120, 28, false);
  F.ButtonBackupInfoGenerateAgain->Hide();
  F.PanelBackupInfoPasswordNote =
      b.Panel(F.PanelBackupInfoUnlock, "PanelBackupInfoPasswordNote", 0, 0, 660, 40, vcl::RGB(243, 243, 243));
  F.LabelBackupInfoPasswordNote =
      b.TextBlock(F.PanelBackupInfoPasswordNote, "LabelBackupInfoPasswordNote", "", 9, kInkSoft, 640, 36);

  F.PanelBackupInfoDetails = b.Panel(F.PanelBackupInfo, "PanelBackupInfoDetails", 16, 130, 700, 260);
  // The keys follow the TBackupRow order. Each key is given a matching value label, so
  // LabelBackupInfoValues can be indexed by TBackupRow.
  const char* keys[] = {"Backup Path:",  "Device Name:", "Connection:", "iOS Version:", "Backup Date:",
                        "Product Type:", "Device ID:",   "Encryption:", "State:",       "Version:"};
  for (const char* key : keys) {
    F.LabelBackupInfoKeys.push_back(b.Label(F.PanelBackupInfoDetails, "", key, 9, kMuted));
    F.LabelBackupInfoValues.push_back(b.Label(F.PanelBackupInfoDetails, "", "", 9, kInk));
  }
  F.LabelBackupInfoConnect = b.Label(F.PanelBackupInfoDetails, "LabelBackupInfoConnect", "", 9, build::kLink);
  F.LabelBackupInfoElapsed = b.Label(F.PanelBackupInfoDetails, "LabelBackupInfoElapsed", "", 9, kMuted);
  F.LabelBackupInfoIncomplete = b.Label(F.PanelBackupInfoDetails, "LabelBackupInfoIncomplete", "Backup Incomplete", 9,
                                        vcl::RGB(200, 60, 60), vcl::fsBold);
  F.LabelBackupInfoIncomplete->Hide();

  F.PanelBackupInfoError =
      b.Panel(F.PanelBackupInfo, "PanelBackupInfoError", 16, 400, 700, 160, vcl::RGB(243, 243, 243));
  F.PanelBackupInfoError->Hide();
  F.Image32BackupInfoError = b.Image(F.PanelBackupInfoError, "Image32BackupInfoError", 20, 20, 32, 32);
  F.LabelBackupInfoErrorTitle = b.Label(F.PanelBackupInfoError, "LabelBackupInfoErrorTitle", "", 10, kInk, vcl::fsBold);
  F.LabelBackupInfoErrorText =
      b.TextBlock(F.PanelBackupInfoError, "LabelBackupInfoErrorText", "", 9, kInkSoft, 600, 40);
  F.LabelBackupInfoErrorNoteKey =
      b.Label(F.PanelBackupInfoError, "LabelBackupInfoErrorNoteKey", "Note:", 9, kInk, vcl::fsBold);
  F.LabelBackupInfoErrorNote =
      b.TextBlock(F.PanelBackupInfoError, "LabelBackupInfoErrorNote", "", 9, kInkSoft, 560, 36);
  F.ButtonBackupInfoRename = b.Button(F.PanelBackupInfoError, "ButtonBackupInfoRename", "Rename Backup", 130, 30);

  // The handlers capture the form by reference and forward to the static handlers.
  F.ButtonBackupInfoDecrypt->OnClick = [&F](vcl::TObject* s) { TBackupPanelState::ButtonBackupInfoDecryptClick(F, s); };
  F.EditBackupInfoPassword->OnKeyPress = [&F](vcl::TObject* s, char32_t& key) {
    TBackupPanelState::EditBackupInfoPasswordKeyPress(F, s, key);
  };
  F.ButtonBackupInfoRename->OnClick = [&F](vcl::TObject* s) { TBackupPanelState::ButtonBackupInfoRenameClick(F, s); };
}

void TFormMain::TConcernParts::LayoutBackupInfoPanel(TFormMain& F) {
  // Every width below is the panel's client width minus a scaled 32-pixel margin.
  const int width = F.PanelBackupInfo->ClientWidth() - S(32);
  // One pass with the password note and the details' row gap; returns where the last box ends.
  auto pass = [&](bool note, int gap) {
    int y = S(16);
    if (F.PanelBackupInfoUnlock->Visible()) {
      Move(F.LabelBackupInfoPasswordKey, S(16), S(16));
      Move(F.EditBackupInfoPassword, Right(F.LabelBackupInfoPasswordKey) + S(8), S(16));
      CentreOn(F.LabelBackupInfoPasswordKey, F.EditBackupInfoPassword);
      Move(F.ButtonBackupInfoDecrypt, Right(F.EditBackupInfoPassword) + S(8), F.EditBackupInfoPassword->Top());
      Move(F.ButtonBackupInfoGenerateAgain, Right(F.ButtonBackupInfoDecrypt) + S(8), F.EditBackupInfoPassword->Top());
      Move(F.LabelBackupInfoPasswordHint, F.EditBackupInfoPassword->Left(), Bottom(F.EditBackupInfoPassword) + S(4));
      Move(F.LabelBackupInfoForgot, Right(F.LabelBackupInfoPasswordHint) + S(8), F.LabelBackupInfoPasswordHint->Top());
      // The unlock box ends below the hint when the hint is shown, otherwise below the edit.
      int bottom = F.LabelBackupInfoPasswordHint->Visible() ? Bottom(F.LabelBackupInfoPasswordHint)
                                                            : Bottom(F.EditBackupInfoPassword);
      F.PanelBackupInfoPasswordNote->SetVisible(note);
      if (note) {
        // The note's label is resized to its wrapped height before its own panel is sized around
        // it.
        build::FitLabelHeight(F.LabelBackupInfoPasswordNote, width - 2 * S(10));  // wrapped, never cut
        Move(F.LabelBackupInfoPasswordNote, S(10), S(6));
        F.PanelBackupInfoPasswordNote->SetBounds(0, bottom + S(8), width, Bottom(F.LabelBackupInfoPasswordNote) + S(6));
        bottom = Bottom(F.PanelBackupInfoPasswordNote);
      }
      F.PanelBackupInfoUnlock->SetBounds(S(16), y, width, bottom + S(8));
      y = Bottom(F.PanelBackupInfoUnlock);
    }
    // Rows start one gap below the top of the details panel, and each row starts one gap below the
    // key above it.
    int rowTop = gap;
    for (size_t i = 0; i < F.LabelBackupInfoKeys.size(); ++i) {
      Move(F.LabelBackupInfoKeys[i], S(16), rowTop);
      Move(F.LabelBackupInfoValues[i], S(16) + S(100), rowTop);
      rowTop = Bottom(F.LabelBackupInfoKeys[i]) + gap;
    }
    TOrbLabel* path = F.LabelBackupInfoValues[brPath];
    path->AdjustBounds();
    // The path label keeps its natural width but is cut to the room left of the margin, never
    // below 0, and its path ellipsis does the shortening.
    path->SetWidth(std::max(0, std::min(path->Width(), width - path->Left() - S(16))));
    // Indices 2, 4 and 8 are brConnection, brDate and brState: the connect link, the elapsed time
    // and the incomplete mark sit to the right of those values.
    Move(F.LabelBackupInfoConnect, Right(F.LabelBackupInfoValues[2]) + S(8), F.LabelBackupInfoValues[2]->Top());
    Move(F.LabelBackupInfoElapsed, Right(F.LabelBackupInfoValues[4]) + S(8), F.LabelBackupInfoValues[4]->Top());
    Move(F.LabelBackupInfoIncomplete, Right(F.LabelBackupInfoValues[8]) + S(8), F.LabelBackupInfoValues[8]->Top());
    // The details panel's height is where the next row would have started.
    F.PanelBackupInfoDetails->SetBounds(S(16), y, width, rowTop);
    y = Bottom(F.PanelBackupInfoDetails);
    if (F.PanelBackupInfoError->Visible()) {
      Move(F.Image32BackupInfoError, S(20), S(20));
      Move(F.LabelBackupInfoErrorTitle, Right(F.Image32BackupInfoError) + S(20), S(20));
      build::FitLabelHeight(F.LabelBackupInfoErrorText, width - F.LabelBackupInfoErrorTitle->Left() - S(20));
      Move(F.LabelBackupInfoErrorText, F.LabelBackupInfoErrorTitle->Left(), Bottom(F.LabelBackupInfoErrorTitle) + S(6));
      int last = Bottom(F.LabelBackupInfoErrorText);
      if (F.LabelBackupInfoErrorNote->Visible()) {
        Move(F.LabelBackupInfoErrorNoteKey, F.LabelBackupInfoErrorTitle->Left(), last + S(8));
        Move(F.LabelBackupInfoErrorNote, Right(F.LabelBackupInfoErrorNoteKey) + S(8),
             F.LabelBackupInfoErrorNoteKey->Top());
        last = Bottom(F.LabelBackupInfoErrorNote);
      }
      Move(F.ButtonBackupInfoRename, F.LabelBackupInfoErrorTitle->Left(), last + S(10));
      // The warning box starts 16 scaled pixels below the details and ends 16 below the rename
      // button.
      F.PanelBackupInfoError->SetBounds(S(16), y + S(16), width, Bottom(F.ButtonBackupInfoRename) + S(16));
      y = Bottom(F.PanelBackupInfoError);
    }
    return y;
  };
  // A low window (a large scale factor on a small monitor) narrows the rows' gaps and then gives up the
  // password note, so that the damaged-backup warning below them stays in view.
  const int room = F.PanelBackupInfo->ClientHeight();
  // The first pass that fits wins. For example, with a room of 500, if gap 16 ends at 560 and gap
  // 8 ends at 480, layout stops at gap 8 with the note kept.
  for (const auto& [note, gap] : {std::pair{true, 16}, {true, 8}, {true, 4}, {false, 4}})
    if (pass(note, S(gap)) <= room) return;
  // When no setting fits, the tightest layout is used anyway: no note and a gap of 2.
  pass(false, S(2));
}

}  // namespace lumora
