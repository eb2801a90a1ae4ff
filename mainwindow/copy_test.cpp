// Copies from the sources Lumora reads itself, end to end in the offscreen window: a generated encrypted
// backup (the real converter making the JPEG copies), a Windows-formatted iPod's camera roll and Photo
// Database, and an iTunes photo cache. Expectations come from the scenario generator (its file bytes, names
// and taken times), never from the code under test. Faults: the converter missing, a target folder that
// cannot be written, Stop answered Yes and No; every copy ends with the window idle.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include <gtest/gtest.h>

#include "backups/itunes_backups_manager.h"
#include "connector/connector_protocol.h"
#include "converter/converter_protocol.h"
#include "foundation/gui/gui_pump.h"
#include "foundation/process_messages.h"
#include "mainwindow/app_folders.h"
#include "mainwindow/device_test_support.h"
#include "mainwindow/helper_limits.h"
#include "mainwindow/product.h"
#include "mainwindow/responsiveness_test_support.h"
#include "mainwindow/status_text.h"
#include "platform/programs/helper_client.h"
#include "platform/programs/program_copy_test_support.h"
#include "platform/rtl/file_io.h"
#include "platform/rtl/on_exit.h"
#include "platform/rtl/text_encoding.h"
#include "platform/win/drives.h"
#include "platform/win/process.h"
#include "platform/win/shell.h"
#include "testing/backup/backup_generator.h"
#include "testing/dbus/private_bus.h"
#include "testing/scenario/media_files.h"
#include "testing/scenario/sources.h"
#include "testing/support/folder_swapper.h"
#include "testing/support/scoped_env.h"
#include "testing/support/temp_dir.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using A = TFormMainTestAccess;
using Bytes = std::vector<uint8_t>;
using testing::MakeMainForm;
using testing::TestRoot;
using testsupport::MakeUnwritable;

// Message boxes answered from a script (then No), folder pickers from a queue; both recorded.
class TCopyDialogs : public vcl::IDialogService {
 public:
  int MessageBox(vcl::TWinControl*, const std::string& text, const std::string&, unsigned) override {
    boxes.push_back(text);
    if (beforeAnswer) std::exchange(beforeAnswer, {})();
    if (answers.empty()) return vcl::IDNO;
    const int a = answers.front();
    answers.pop_front();
    return a;
  }
  std::string SelectFolder(vcl::TWinControl*, const std::string& start, const std::string&, bool) override {
    starts.push_back(start);
    if (folders.empty()) return {};
    std::string f = folders.front();
    folders.pop_front();
    return f;
  }
  std::vector<std::string> boxes;
  std::deque<int> answers;
  std::deque<std::string> folders;
  std::vector<std::string> starts;     // the folder each picker opened at
  std::function<void()> beforeAnswer;  // runs once, while the next box is open (a person taking a moment)
};

// Every regular file under folder by its path from there.
std::map<std::string, Bytes> FilesUnder(const std::string& folder) {
  std::map<std::string, Bytes> files;
  for (const auto& [path, bytes] : testsupport::FilesBelow(folder)) files[path] = Bytes(bytes.begin(), bytes.end());
  return files;
}

// The items of a flat backup copy among its files: the pictures and movies, not the JPEG copies and Live Photo
// movies written beside them.
size_t Copied(const std::map<std::string, Bytes>& files) {
  size_t items = 0;
  for (const auto& [name, bytes] : files) {
    const std::string ext = fs::path(name).extension().string();
    const bool livePhotoMovie = ext == ".MOV" && (files.count(fs::path(name).stem().string() + ".HEIC") ||
                                                  files.count(fs::path(name).stem().string() + ".JPG"));
    items += ext != ".jpg" && !livePhotoMovie;
  }
  return items;
}

bool Decodes(const Bytes& bytes) {
  QImage image;
  return image.loadFromData(bytes.data(), static_cast<int>(bytes.size())) && !image.isNull();
}

// A flat backup copy of library as the folder holds it (files), worked out from the scenario alone: the photos
// whose files all arrived, those whose picture arrived without its JPEG copy or Live Photo movie, and those
// of which nothing arrived. Each picture that arrived holds the library's bytes.
struct TPhotosLeft {
  int64_t whole = 0, partial = 0, absent = 0;
};
TPhotosLeft PhotosLeft(const scenario::TScenario& library, const std::map<std::string, Bytes>& files) {
  TPhotosLeft left;
  std::map<std::string, int> seen;
  for (const scenario::TAsset& a : library.assets) {
    std::string name = a.fileName;
    if (seen[name]++) name = fs::path(name).stem().string() + "(1)" + fs::path(name).extension().string();
    if (!files.count(name)) {
      ++left.absent;
      continue;
    }
    EXPECT_TRUE(files.at(name) == scenario::AssetFileBytes(library, a)) << name;
    const bool jpegCopy = a.type != scenario::TAssetType::heic || files.count(name + ".jpg");
    const bool movie = !a.livePhoto || files.count(fs::path(name).stem().string() + ".MOV");
    (jpegCopy && movie ? left.whole : left.partial) += 1;
  }
  return left;
}

std::string DayFolder(int64_t taken) {
  const time_t t = static_cast<time_t>(taken);
  struct tm parts {};
  gmtime_r(&t, &parts);
  char text[16];
  strftime(text, sizeof text, "%Y-%m-%d", &parts);
  return text;
}

std::vector<TiPhoneImageSelect*> Tiles(TFormMain& f) {
  std::vector<TiPhoneImageSelect*> tiles;
  for (int i = 0; i < Ctl(f).ImagesBox->ControlCount(); ++i)
    if (auto* t = dynamic_cast<TiPhoneImageSelect*>(Ctl(f).ImagesBox->Controls(i))) tiles.push_back(t);
  return tiles;
}

class CopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetUserState();
    testing::WriteSetting(kSettingRunningVersion, kProductVersion);
    TiTunesBackupsManager::DeviceSupportProbe = [] { return false; };
    TFormMainTestAccess::OverrideHelperPrograms({"/nonexistent/Ostlink-none", Converter.Path()});
    InstallGuiProcessMessagesHook();
    auto dialogs = std::make_unique<TCopyDialogs>();
    Dialogs = dialogs.get();
    PreviousDialogs = vcl::SetDialogService(std::move(dialogs));
    win::SetShellHook([this](win::TShellVerb verb, const std::string& target) {
      if (verb == win::TShellVerb::svSelectFile) Shown.push_back(target);
      return true;
    });
    // A folder name beyond ASCII: every path handed to the converter carries it.
    Save = TestRoot() + "home/Pictures/Kopie på café ✓/";
    fs::remove_all(Save);
    fs::create_directories(Save);
  }
  void TearDown() override {
    SetProcessMessagesHook({});
    if (Form) Form->StopZentrix();
    Form.reset();
    Backups.clear();
    win::SetShellHook({});
    vcl::SetDialogService(std::move(PreviousDialogs));
    TFormMainTestAccess::OverrideHelperPrograms({});
    TiTunesBackupsManager::DeviceSupportProbe = nullptr;
  }

  // The form showing the scenario's backup: encrypted and unlocked when a password is given, else plain.
  // alter may change the backup's folder before it is read.
  void OpenBackup(const std::string& password, const std::function<void(const std::string&)>& alter = {}) {
    Form = MakeMainForm();
    Form->ShowOverlayPanel(false, true, Ctl(*Form).PanelInfo);
    ShowBackup(password, alter);
  }
  // The same in the form as it is: the backup written, its node clicked and its password given.
  void ShowBackup(const std::string& password, const std::function<void(const std::string&)>& alter = {}) {
    ShowBackupOf(Library, password, alter);
  }
  // A new form showing the backup of library.
  void OpenBackupOf(const scenario::TScenario& library) {
    Form = MakeMainForm();
    Form->ShowOverlayPanel(false, true, Ctl(*Form).PanelInfo);
    ShowBackupOf(library);
  }
  // Pictures as phones take them: each conversion takes a moment.
  static scenario::TScenario PhoneSizeScenario() {
    scenario::TScenarioOptions options;
    options.phoneSize = true;
    return scenario::MakeScenario(options);
  }
  // The same for a library of the test's choice.
  void ShowBackupOf(const scenario::TScenario& library, const std::string& password = "open sesame",
                    const std::function<void(const std::string&)>& alter = {}) {
    ASSERT_TRUE(ClickBackupOf(library, password, password, alter));
    ASSERT_EQ(TFormMainTestAccess::DisplayType(*Form), pdtThumbs);
    ASSERT_EQ(Tiles(*Form).size(), library.assets.size());
  }
  // The backup of library written (encrypted with password when one is given), alter run on its folder, its
  // node clicked and `typed` given as its password; the backup, or nullptr when it could not be listed.
  TBackupInfo* ClickBackupOf(const scenario::TScenario& library, const std::string& password, const std::string& typed,
                             const std::function<void(const std::string&)>& alter = {}) {
    const std::string root = TiTunesBackupsManager::GetInstance()->BackupRootApple();
    scenario::TDeviceOptions device;
    device.thumbnails = {scenario::TThumbFile::t4031};
    device.paddedManifestDb = PaddedManifestDb;
    device.damagedManifestDbPages = DamagedManifestDbPages;
    device.manifestRowsInWal = ManifestRowsInWal;
    const std::string folder = root + device.udid + "/";
    fs::remove_all(folder);
    scenario::WriteITunesBackup(folder, library, device, password);
    if (alter) alter(folder);
    std::unique_ptr<TBackupInfo> info = TiTunesBackupsManager::GetInstance()->GetiTunesBackupInfo(folder);
    if (!info) return nullptr;
    TBackupInfo* backup = info.get();
    Backups.push_back(std::move(info));
    PTreeViewPanel node =
        Form->AddTreeNode(A::BackupsRoot(*Form), TSourceNode::snBackup, backup->GetDeviceDisplayName(), "", "", true,
                          TTreeNodeData::Referring(backup));
    Form->TreeViewPanelClick(node);
    if (!typed.empty()) {
      Ctl(*Form).EditBackupInfoPassword->SetEditText(typed);
      Ctl(*Form).ButtonBackupInfoDecrypt->OnClick(Ctl(*Form).ButtonBackupInfoDecrypt);
    }
    return backup;
  }
  void OpenEncryptedBackup() { OpenBackup("open sesame"); }

  // The form showing a Windows iPod of the scenario on a drive of drives; prepare(drive folder) may change the
  // iPod's files before the drive appears.
  void ShowWindowsIpod(testing::TTestDrives& drives, const std::function<void(const std::string&)>& prepare = {}) {
    const std::string drive = drives.AddDrive("IPOD") + "/";
    scenario::WriteWindowsIpod(drive, Library);
    if (prepare) prepare(drive);
    drives.Publish();
    Form = MakeMainForm();
    Form->ShowOverlayPanel(false, true, Ctl(*Form).PanelInfo);
    ASSERT_EQ(A::Phone(*Form).iDeviceType(), itiPodWindows);
  }

  // "Save", the folder, "OK", with during() run at every pass of the pump; gives what the copy's end said in the
  // status line (an event kept for later may replace it at once after).
  std::string CopyWithPump(const std::function<void()>& during) {
    std::string status;
    SetProcessMessagesHook([&] {
      during();
      if (Ctl(*Form).Notifier->Caption().rfind("Copy ", 0) == 0) status = Ctl(*Form).Notifier->Caption();
      return ProcessGuiMessages();
    });
    Form->ButtonCopyClick(Ctl(*Form).ButtonCopy);
    Dialogs->folders.push_back(Save);
    Ctl(*Form).ButtonCopyOK->Click();
    InstallGuiProcessMessagesHook();
    return status;
  }

  // "Save" (everything selected when nothing was), the panel's boxes as given, "OK", the folder.
  void CopyWithPanel(bool byDate = false, int dateFormat = 1) {
    Form->ButtonCopyClick(Ctl(*Form).ButtonCopy);
    ASSERT_TRUE(Ctl(*Form).PanelCopy->Visible());
    if (byDate) {
      Ctl(*Form).CheckBoxSaveSubFolderTakenDate->SetSelect(true);
      Ctl(*Form).CheckBoxSaveSubFolderTakenDate->Click();
      Ctl(*Form).iPhoneStyleCheckBoxShowDateFormat->SetCheckIndex(dateFormat);
    }
    Dialogs->folders.push_back(Save);
    Ctl(*Form).ButtonCopyOK->Click();
    ExpectIdle();
  }

  // The files as the backup holds them, every one whole: no JPEG copies, so no converter either.
  void CopyAsTheBackupHoldsIt() {
    Form->ButtonCopyClick(Ctl(*Form).ButtonCopy);
    ASSERT_TRUE(Ctl(*Form).PanelCopy->Visible());
    Ctl(*Form).CheckBoxSaveConvertHEIC->SetSelect(false);
    Dialogs->folders.push_back(Save);
    Ctl(*Form).ButtonCopyOK->Click();
    ExpectIdle();
    EXPECT_EQ(Ctl(*Form).Notifier->Caption(), "Copy Finished");
    EXPECT_TRUE(FilesUnder(Save) == FlatBackupCopy(true));
  }

  void ExpectIdle() {
    EXPECT_FALSE(A::Activity(*Form).Busy());
    EXPECT_FALSE(Ctl(*Form).ImageLoader->Animate());
    EXPECT_FALSE(Ctl(*Form).PanelCopy->Visible());
  }

  // The standard library's file names as a flat copy gives them: the second IMG_0001.HEIC gets a name of its own.
  // With movies, a Live Photo's movie beside its picture, as the backup holds it.
  std::map<std::string, Bytes> FlatBackupCopy(bool movies = false) const { return FlatBackupCopyOf(Library, movies); }
  static std::map<std::string, Bytes> FlatBackupCopyOf(const scenario::TScenario& library, bool movies = false) {
    std::map<std::string, Bytes> expected;
    for (const scenario::TAsset& a : library.assets) {
      std::string name = a.fileName;
      if (expected.count(name)) name = fs::path(name).stem().string() + "(1)" + fs::path(name).extension().string();
      expected[name] = scenario::AssetFileBytes(library, a);
      if (movies && a.livePhoto) expected[fs::path(name).stem().string() + ".MOV"] = scenario::MovieFileBytes(a);
    }
    return expected;
  }

  const scenario::TScenario Library = scenario::MakeScenario();
  helper::testing::TProgramCopy Converter{zentrix::kZentrixProgramName};
  std::unique_ptr<TFormMain> Form;
  std::vector<std::unique_ptr<TBackupInfo>> Backups;
  TCopyDialogs* Dialogs = nullptr;
  std::unique_ptr<vcl::IDialogService> PreviousDialogs;
  std::vector<std::string> Shown;
  std::string Save;
  std::optional<testing::TTestDrives> Drives;
  bool PaddedManifestDb = false;        // encrypted backups' Manifest.db padded as other writers than the device pad it
  bool DamagedManifestDbPages = false;  // backups' Manifest.db with its pages after the first made noise
  int ManifestRowsInWal = 0;            // plain backups' last Manifest.db rows only in Manifest.db-wal
};

// ---- The options panel ---------------------------------------------------------------------------------------------

TEST_F(CopyTest, SavePanelSelectsAllAndItsBoxesShapeThePreview) {
  OpenEncryptedBackup();
  Form->ButtonCopyClick(Ctl(*Form).ButtonCopy);
  ASSERT_TRUE(Ctl(*Form).PanelCopy->Visible());
  EXPECT_EQ(Form->SelectManager_GetCount(), static_cast<int>(Library.assets.size()));
  EXPECT_EQ(Ctl(*Form).LabelCopyTitle->Caption(), std::to_string(Library.assets.size()) + " Photos Selected");
  // A backup's camera roll: the date box and the backup's own options; each opening starts from the defaults.
  EXPECT_TRUE(Ctl(*Form).CheckBoxSaveSubFolderTakenDate->Visible());
  EXPECT_FALSE(Ctl(*Form).CheckBoxSaveSubFolderAlbum->Visible());
  EXPECT_FALSE(Ctl(*Form).CheckBoxSaveFullResolution->Visible());
  EXPECT_TRUE(Ctl(*Form).CheckBoxSaveConvertHEIC->Visible() && Ctl(*Form).CheckBoxSaveConvertHEIC->Select());
  EXPECT_TRUE(Ctl(*Form).CheckBoxSaveCopyLivephoto->Select());
  EXPECT_FALSE(Ctl(*Form).CheckBoxSaveSubFolderTakenDate->Select());
  EXPECT_FALSE(Ctl(*Form).PanelSettingsDateBack->Visible());

  auto previewTexts = [&] {
    std::vector<std::string> texts;
    for (int i = 0; i < Ctl(*Form).PanelCopyFolderPreview->ControlCount(); ++i)
      if (auto* l = dynamic_cast<TOrbLabel*>(Ctl(*Form).PanelCopyFolderPreview->Controls(i)))
        texts.push_back(l->Caption());
    return texts;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(previewTexts(), (V{"Folder You Selected", "File Name 1", "File Name 2", "File Name ..."}));
  Ctl(*Form).CheckBoxSaveSubFolderTakenDate->SetSelect(true);
  Ctl(*Form).CheckBoxSaveSubFolderTakenDate->Click();
  EXPECT_TRUE(Ctl(*Form).PanelSettingsDateBack->Visible());
  EXPECT_EQ(previewTexts(), (V{"Folder You Selected", "2025-01", "File Name 1", "File Name 2", "File Name ..."}));
  Ctl(*Form).iPhoneStyleCheckBoxShowDateFormat->SetCheckIndex(2);
  EXPECT_EQ(previewTexts()[1], "2025-01-01");
  // The rows a apart (8 at this factor), all boxes and the date format at 4a; the preview 4 right of the
  // taken-date label, level with the first heading, beside every row.
  const int a = 8;
  auto bottom = [](const vcl::TControl* c) { return c->Top() + c->Height(); };
  EXPECT_EQ(Ctl(*Form).PanelSettingsDateBack->Left(), 4 * a);
  EXPECT_EQ(Ctl(*Form).PanelSettingsDateBack->Left(), Ctl(*Form).CheckBoxSaveSubFolderTakenDate->Left());
  EXPECT_EQ(Ctl(*Form).LabelSaveSubTitle2->Top(), bottom(Ctl(*Form).PanelSettingsDateBack) + a);
  EXPECT_EQ(Ctl(*Form).LabelSaveSubTitle2->Left(), 2 * a);
  const TOrbPanel* preview = Ctl(*Form).PanelCopyFolderPreview;
  EXPECT_EQ(preview->Left(),
            Ctl(*Form).LabelSaveSubFolderTakenDate->Left() + Ctl(*Form).LabelSaveSubFolderTakenDate->Width() + 4);
  EXPECT_EQ(preview->Top(), Ctl(*Form).LabelSaveSubTitle1->Top());
  for (int i = 0; i < Ctl(*Form).PanelCopy->ControlCount(); ++i) {
    const vcl::TControl* c = Ctl(*Form).PanelCopy->Controls(i);
    if (c == preview || !c->Visible() || c->Top() >= bottom(preview) || bottom(c) <= preview->Top()) continue;
    EXPECT_LE(c->Left() + c->Width(), preview->Left()) << c->Name() << " under the preview";
  }
  // Everything on the panel stays inside it.
  for (int i = 0; i < Ctl(*Form).PanelCopy->ControlCount(); ++i) {
    vcl::TControl* c = Ctl(*Form).PanelCopy->Controls(i);
    if (!c->Visible()) continue;
    EXPECT_LE(c->Left() + c->Width(), Ctl(*Form).PanelCopy->Width()) << c->Name();
    EXPECT_LE(c->Top() + c->Height(), Ctl(*Form).PanelCopy->Height()) << c->Name();
  }

  // Closing and opening again: the defaults are back.
  Ctl(*Form).ButtonCopyClose->Click();
  EXPECT_FALSE(Ctl(*Form).PanelCopy->Visible());
  Form->ButtonCopyClick(Ctl(*Form).ButtonCopy);
  EXPECT_FALSE(Ctl(*Form).CheckBoxSaveSubFolderTakenDate->Select());
  EXPECT_EQ(Ctl(*Form).iPhoneStyleCheckBoxShowDateFormat->CheckIndex(), 1);
  // A cancelled folder choice starts nothing.
  Ctl(*Form).ButtonCopyOK->Click();
  ExpectIdle();
  EXPECT_TRUE(FilesUnder(Save).empty());
}

// The panel opens centred; ticking the date box adds the date format's row and the panel grows downward, its
// top and its boxes staying under the pointer, and so when the row goes again. Before, it was centred anew at
// each change and moved by half the row (20 px at 1x, 40 at 2x; the gallery checks the other factors).
TEST_F(CopyTest, TheCopyPanelKeepsItsTopWhenItGrows) {
  OpenBackup("");
  Form->ButtonCopyClick(Ctl(*Form).ButtonCopy);
  TOrbPanel* panel = Ctl(*Form).PanelCopy;
  ASSERT_TRUE(panel->Visible());
  ASSERT_TRUE(Ctl(*Form).CheckBoxSaveSubFolderTakenDate->Visible());
  EXPECT_EQ(panel->Top(), (Form->ClientHeight() - panel->Height()) / 2) << "centred as it opens";
  const int top = panel->Top(), height = panel->Height();
  const int options = Ctl(*Form).CheckBoxSaveConvertHEIC->Top();
  TOrbBox* date = Ctl(*Form).CheckBoxSaveSubFolderTakenDate;
  date->SetSelect(true);
  date->Click();
  ASSERT_TRUE(Ctl(*Form).PanelSettingsDateBack->Visible());
  EXPECT_GT(panel->Height(), height);
  EXPECT_GT(Ctl(*Form).CheckBoxSaveConvertHEIC->Top(), options) << "the rows below the date row moved down";
  EXPECT_EQ(panel->Top(), top);
  EXPECT_EQ(panel->Left(), (Form->ClientWidth() - panel->Width()) / 2);
  date->SetSelect(false);
  date->Click();
  EXPECT_EQ(panel->Height(), height);
  EXPECT_EQ(panel->Top(), top);
}

// The copy panel holds a selection of the source it was opened on. While it is open the dimmed tree takes no
// click, also not under the connection status (whose closing would bring the panel back); a source shown
// another way meanwhile closes the panel for good. Before, "OK" copied the first source's selection from the
// second ("0 copied, n failed", or another backup's files).
TEST_F(CopyTest, TheCopyPanelBelongsToTheSourceItWasOpenedOn) {
  OpenEncryptedBackup();
  const PTreeViewPanel backupNode = Form->CurrentTreeViewPanel();
  const PTreeViewPanel deviceNode = A::DeviceNode(*Form);
  ASSERT_TRUE(backupNode && deviceNode && deviceNode != backupNode);
  Form->ButtonCopyClick(Ctl(*Form).ButtonCopy);
  ASSERT_TRUE(Ctl(*Form).PanelCopy->Visible());

  Form->TreeNodeClick(deviceNode);
  EXPECT_EQ(Form->CurrentTreeViewPanel(), backupNode) << "the dimmed tree took a click";
  EXPECT_TRUE(Ctl(*Form).PanelCopy->Visible());

  // The connection status over the panel: a click on the tree would close it and bring the panel back.
  Form->ShowConnectionStatusPanel("", "");
  ASSERT_FALSE(Ctl(*Form).PanelCopy->Visible());
  Form->TreeNodeClick(deviceNode);
  EXPECT_EQ(Form->CurrentTreeViewPanel(), backupNode) << "the dimmed tree took a click";

  // Another source shown all the same (a device that came, say): the panel does not come back.
  Form->SetCurrentTreeViewPanel(deviceNode);
  Ctl(*Form).ButtonDetectiDeviceOK->Click();
  EXPECT_FALSE(Ctl(*Form).PanelDetectiDevices->Visible());
  EXPECT_FALSE(Ctl(*Form).PanelCopy->Visible()) << "the panel came back over another source";
  Dialogs->folders.push_back(Save);
  Ctl(*Form).ButtonCopyOK->Click();
  EXPECT_EQ(Dialogs->folders.size(), 1u) << "a copy was started";
  EXPECT_FALSE(A::Activity(*Form).Busy());
  EXPECT_TRUE(FilesUnder(Save).empty());
}

// A copy's result is said of the source it copied from: once another source is shown the status line no longer
// says it.
TEST_F(CopyTest, TheStatusLineGoesWithTheSourceShown) {
  OpenEncryptedBackup();
  CopyWithPanel();
  ASSERT_EQ(Ctl(*Form).Notifier->Caption(), "Copy Finished");
  Form->TreeNodeClick(A::DeviceNode(*Form));
  ASSERT_EQ(Form->CurrentTreeViewPanel(), A::DeviceNode(*Form));
  EXPECT_EQ(Ctl(*Form).Notifier->Caption(), "");
}

// While a copy runs, "Save" is its Stop (and reads so), and the File menu offers Stop; afterwards "Save" again.
TEST_F(CopyTest, ARunningCopyShowsItsStop) {
  OpenEncryptedBackup();
  ASSERT_EQ(Ctl(*Form).ButtonCopy->GetText(), "Save");
  bool seen = false;
  SetProcessMessagesHook([&] {
    if (!seen && A::Activity(*Form).Holds(TActivity::acCopying) && Ctl(*Form).Notifier->SectionCurrentValue() == 1) {
      seen = true;
      EXPECT_EQ(Ctl(*Form).ButtonCopy->GetText(), "Stop");
      EXPECT_TRUE(Ctl(*Form).ButtonCopy->Visible() && Ctl(*Form).ButtonCopy->Enabled());
      Dialogs->answers = {vcl::IDYES};
      Ctl(*Form).ButtonCopy->OnClick(Ctl(*Form).ButtonCopy);
    }
    return ProcessGuiMessages();
  });
  CopyWithPanel();
  InstallGuiProcessMessagesHook();
  ASSERT_TRUE(seen);
  EXPECT_EQ(Dialogs->boxes, std::vector<std::string>{"Stop copy file?"});
  EXPECT_EQ(Ctl(*Form).Notifier->Caption().rfind("Copy Terminated", 0), 0u) << Ctl(*Form).Notifier->Caption();
  EXPECT_EQ(Ctl(*Form).ButtonCopy->GetText(), "Save");
  EXPECT_TRUE(Ctl(*Form).ButtonCopy->Enabled());
}

// The status line says how the last copy ended until the copy panel opens again for the next one. Before,
// "Copy Finished" stayed under the panel that prepares the next copy.
TEST_F(CopyTest, TheCopyPanelOpensOnAClearedStatusLine) {
  OpenEncryptedBackup();
  CopyWithPanel();
  ASSERT_EQ(Ctl(*Form).Notifier->Caption(), "Copy Finished");
  ASSERT_GT(Form->SelectManager_GetCount(), 0) << "the selection stays: nothing else writes the line";
  Form->ButtonCopyClick(Ctl(*Form).ButtonCopy);
  ASSERT_TRUE(Ctl(*Form).PanelCopy->Visible());
  EXPECT_EQ(Ctl(*Form).Notifier->Caption(), "");
  // Nor does it stay over the cache panel or under the connection status shown after the copy; a line that
  // says something else by then is left alone.
  Dialogs->folders.push_back(Save);
  Ctl(*Form).ButtonCopyOK->Click();
  ExpectIdle();
  ASSERT_NE(Ctl(*Form).Notifier->Caption(), "");
  Form->ShowConnectionStatusPanel("", "");
  EXPECT_EQ(Ctl(*Form).Notifier->Caption(), "");
  Form->ShowOverlayPanel(false, true, Ctl(*Form).PanelDetectiDevices);
  CopyWithPanel();
  ASSERT_NE(Ctl(*Form).Notifier->Caption(), "");
  Form->ShowiTunesCachePanel();
  EXPECT_EQ(Ctl(*Form).Notifier->Caption(), "");
  Form->ShowStatusText("No iTunes Photo Cache Folder Found!");
  Form->ShowiTunesCachePanel();
  EXPECT_EQ(Ctl(*Form).Notifier->Caption(), "No iTunes Photo Cache Folder Found!");
}

// "Save" acts on the photos shown. On the persons' faces it says why it cannot copy; on one person's photos it
// copies them, into that person's folder when asked. Before, it did nothing and said nothing on the faces.
TEST_F(CopyTest, SaveOnThePersonsViewsCopiesOrSaysWhyNot) {
  OpenEncryptedBackup();
  Ctl(*Form).MainTab->SetCheckIndex(testing::TabOfView(*Form, 6));
  ASSERT_EQ(A::DisplayType(*Form), pdtPerson);
  Form->ButtonCopyClick(Ctl(*Form).ButtonCopy);
  EXPECT_FALSE(Ctl(*Form).PanelCopy->Visible());
  EXPECT_EQ(Dialogs->boxes, std::vector<std::string>{"Choose a person to copy the photos of that person"});
  EXPECT_FALSE(A::Activity(*Form).Busy());

  const scenario::TPerson& alice = Library.persons[0];
  TiPhoneImagePerson* face = nullptr;
  for (int i = 0; i < Ctl(*Form).PersonBox->ControlCount(); ++i)
    if (auto* f = dynamic_cast<TiPhoneImagePerson*>(Ctl(*Form).PersonBox->Controls(i)))
      if (f->DisplayName() == alice.name) face = f;
  ASSERT_TRUE(face);
  Form->PersonBoxMouseUp(face, vcl::mbLeft, 0, 1, 1);
  ASSERT_EQ(A::DisplayType(*Form), pdtThumbs);
  ASSERT_FALSE(Tiles(*Form).empty());
  Form->ButtonCopyClick(Ctl(*Form).ButtonCopy);
  ASSERT_TRUE(Ctl(*Form).PanelCopy->Visible()) << "nothing came of Save on a person's photos";
  ASSERT_TRUE(Ctl(*Form).CheckBoxSaveSubFolderPerson->Visible());
  Ctl(*Form).CheckBoxSaveSubFolderPerson->SetSelect(true);
  Ctl(*Form).CheckBoxSaveSubFolderPerson->Click();
  Dialogs->folders.push_back(Save);
  Ctl(*Form).ButtonCopyOK->Click();
  ExpectIdle();
  EXPECT_EQ(Ctl(*Form).Notifier->Caption(), "Copy Finished");
  // Each of her photos, in her folder (two of the same name apart).
  std::map<std::string, Bytes> files = FilesUnder(Save);
  size_t photos = 0;
  for (const scenario::TAsset& a : Library.assets) {
    if (std::find(a.persons.begin(), a.persons.end(), 0) == a.persons.end()) continue;
    ++photos;
    const std::string stem = alice.name + "/" + fs::path(a.fileName).stem().string();
    const auto found = std::find_if(files.begin(), files.end(), [&](const auto& f) {
      return f.first.rfind(stem, 0) == 0 && f.second == scenario::AssetFileBytes(Library, a);
    });
    EXPECT_NE(found, files.end()) << a.DevicePath();
  }
  EXPECT_EQ(photos, Tiles(*Form).size());
  for (const auto& [name, bytes] : files) EXPECT_EQ(name.rfind(alice.name + "/", 0), 0u) << name;
}

// "Save" and the menu's "Copy" while the photo caches' panel stands in place of the photos: the selection of the
// source shown before is left alone and the user is told why nothing is copied. Before, a copy panel opened for
// the earlier source's "n Photos Selected" and its OK copied them.
TEST_F(CopyTest, SaveWhileTheCachePanelIsShownCopiesNothingLeftBehind) {
  OpenEncryptedBackup();
  Form->SelectAllClick(nullptr);
  ASSERT_GT(Form->SelectManager_GetCount(), 0);
  Form->ShowiTunesCachePanel();
  ASSERT_TRUE(Ctl(*Form).PaneliTunesCache->Visible());
  Dialogs->folders.push_back(Save);
  Form->ButtonCopyClick(Ctl(*Form).ButtonCopy);
  EXPECT_FALSE(Ctl(*Form).PanelCopy->Visible());
  Form->CopyOutPhotoClick(nullptr);
  EXPECT_EQ(Dialogs->boxes, (std::vector<std::string>{"No photo was loaded", "No photo was loaded"}));
  EXPECT_EQ(Dialogs->folders.size(), 1u) << "a folder was asked for";
  EXPECT_FALSE(A::Activity(*Form).Busy());
  EXPECT_TRUE(FilesUnder(Save).empty());
}

// ---- A backup -------------------------------------------------------------------------------------------------------

TEST_F(CopyTest, EncryptedBackupCopiesEveryFileWithJpegCopiesAndNeverOverwrites) {
  OpenEncryptedBackup();
  int highest = 0;
  SetProcessMessagesHook([&] {
    highest = std::max(highest, Ctl(*Form).Notifier->Percent());
    return ProcessGuiMessages();
  });
  CopyWithPanel();
  InstallGuiProcessMessagesHook();
  EXPECT_EQ(highest, 100);
  EXPECT_EQ(Ctl(*Form).Notifier->Caption(), "Copy Finished");

  // The Live Photo's movie comes with its picture, as from the device.
  std::map<std::string, Bytes> expected = FlatBackupCopy(true);
  ASSERT_TRUE(expected.count("IMG_0002.MOV"));
  std::map<std::string, Bytes> files = FilesUnder(Save);
  for (const auto& [name, bytes] : expected) {
    ASSERT_TRUE(files.count(name)) << name;
    EXPECT_TRUE(files[name] == bytes) << name;
    if (fs::path(name).extension() == ".HEIC") {
      ASSERT_TRUE(files.count(name + ".jpg")) << name;
      EXPECT_TRUE(Decodes(files[name + ".jpg"])) << name;
      files.erase(name + ".jpg");
    }
    files.erase(name);
  }
  EXPECT_TRUE(files.empty()) << files.begin()->first;
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0], Save + "IMG_0001(1).HEIC.jpg") << "the last item's last file";

  // The same again into the same folder: nothing that is there changes, every item is there twice.
  const std::map<std::string, Bytes> first = FilesUnder(Save);
  CopyWithPanel();
  const std::map<std::string, Bytes> second = FilesUnder(Save);
  EXPECT_EQ(second.size(), 2 * first.size());
  for (const auto& [name, bytes] : first) EXPECT_TRUE(second.at(name) == bytes) << name;
  for (const scenario::TAsset& a : Library.assets) {
    const Bytes bytes = scenario::AssetFileBytes(Library, a);
    EXPECT_EQ(std::count_if(second.begin(), second.end(), [&](const auto& f) { return f.second == bytes; }), 2)
        << a.fileName;
  }
}

// The chosen folder stands in a folder every user may write into (a shared disk's, 0777, no sticky bit), and
// another user swaps it for a link of his to a folder of his. Swapped before the copy begins (while the folder
// dialog is open, or between two copies, as the folder last chosen is offered again), the folder is refused
// before anything is written: the link is one another user could have put there. Every item counts as failed for
// that one reason, said once with the link it met in the error log and over the status line. Before, the copy
// took the folder the link led to, and every file went into his folder with "Copy Finished".
// Swapped once the copy holds it (at the copy's first pass of the pump once its batch holds the folder: every
// run, before any item): Lumora writes the pictures into the folder
// it holds; the converter, told the folder with that folder's identity, refuses it: no JPEG copy goes into his
// folder, and each HEIC picture whose JPEG copy was refused counts as failed with that reason. Before, the
// converter opened the folder by its path for every picture: the JPEG copies went into his folder, and the
// copy's check that they arrived (by their path) counted them as made.
TEST_F(CopyTest, JpegCopiesAreNeverWrittenThroughTheChosenFolderSwappedForAnotherUsersFolder) {
  OpenEncryptedBackup();
  const std::string shared = TestRoot() + "home/shared";
  const std::string theirs = TestRoot() + "theirs";
  fs::remove_all(shared);
  fs::remove_all(theirs);
  Save = shared + "/Pictures/";
  fs::create_directories(Save);
  fs::create_directories(theirs);
  ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
  if (::geteuid() == 0) {  // only root can give it away
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  }

  fs::rename(shared + "/Pictures", shared + "/Pictures before");
  fs::create_directory_symlink(theirs, shared + "/Pictures");
  if (::geteuid() == 0) {
    ASSERT_EQ(::lchown((shared + "/Pictures").c_str(), 65534, 65534), 0);
  }
  CopyWithPanel();
  EXPECT_EQ(testsupport::ListNames(theirs), std::vector<std::string>()) << "written into the other user's folder";
  EXPECT_EQ(testsupport::ListNames(shared + "/Pictures before"), std::vector<std::string>());
  {
    const TCopyTally& tally = A::CopyTally(*Form);
    EXPECT_EQ(tally.CopiedCount(), 0);
    EXPECT_EQ(tally.FailedCount(), static_cast<int64_t>(Library.assets.size()));
    ASSERT_EQ(tally.Failures().size(), 1u) << "said once, not once an item";
    EXPECT_EQ(tally.Failures()[0].reason, kFolderRefused);
    const std::string why = std::string(rtl::kChosenFolderRefused) + "a link ";
    EXPECT_EQ(Ctl(*Form).Notifier->Caption().rfind(std::string("Copy Failed: ") + rtl::kChosenFolderRefused, 0), 0u)
        << Ctl(*Form).Notifier->Caption();
    EXPECT_EQ(Ctl(*Form).Notifier->Hint().rfind("Copy Failed: " + why, 0), 0u) << Ctl(*Form).Notifier->Hint();
    EXPECT_NE(Ctl(*Form).Notifier->Hint().find(std::string("\nThe first: ") + kFolderRefused + "\n"), std::string::npos)
        << Ctl(*Form).Notifier->Hint();
    std::string log;
    ASSERT_TRUE(rtl::ReadWholeFile(A::DataDir(*Form) + "apcesp.cnt", log));
    EXPECT_NE(log.find(std::string(kFolderRefused) + " (" + why), std::string::npos) << log;
    EXPECT_NE(log.find("/Pictures)"), std::string::npos) << "the link it met: " << log;
  }
  EXPECT_TRUE(Shown.empty());
  fs::remove(shared + "/Pictures");
  fs::rename(shared + "/Pictures before", shared + "/Pictures");

  bool swapped = false;
  SetProcessMessagesHook([&] {
    if (!swapped && A::CopyBatch(*Form).Running()) {
      fs::rename(shared + "/Pictures", shared + "/Pictures moved");
      fs::create_directory_symlink(theirs, shared + "/Pictures");
      swapped = true;
    }
    return ProcessGuiMessages();
  });
  CopyWithPanel();
  InstallGuiProcessMessagesHook();
  ASSERT_TRUE(swapped);
  EXPECT_EQ(testsupport::ListNames(theirs), std::vector<std::string>()) << "written into the other user's folder";

  // Every picture and movie whole in the folder the copy holds; a JPEG copy only where Lumora copied one itself.
  std::map<std::string, Bytes> files = FilesUnder(shared + "/Pictures moved");
  std::set<std::string> refused;
  for (const auto& [name, bytes] : FlatBackupCopy(true)) {
    ASSERT_TRUE(files.count(name)) << name;
    EXPECT_TRUE(files[name] == bytes) << name;
    files.erase(name);
    if (fs::path(name).extension() != ".HEIC") continue;
    if (files.count(name + ".jpg")) {
      EXPECT_TRUE(Decodes(files[name + ".jpg"])) << "a JPEG under a HEIC name, copied by Lumora: " << name;
      files.erase(name + ".jpg");
    } else {
      refused.insert(Save + name);
    }
  }
  EXPECT_TRUE(files.empty()) << files.begin()->first;
  ASSERT_FALSE(refused.empty()) << "no JPEG copy was asked of the converter";
  const TCopyTally& tally = A::CopyTally(*Form);
  std::set<std::string> failed;
  for (const TCopyFailure& failure : tally.Failures()) {
    EXPECT_EQ(failure.reason, std::string(kNoJpegCopy) + kConverterRefusedFolder) << failure.path;
    failed.insert(failure.path);
  }
  EXPECT_EQ(failed, refused);
  EXPECT_EQ(tally.FailedCount(), static_cast<int64_t>(refused.size()));
  EXPECT_EQ(tally.CopiedCount(), static_cast<int64_t>(Library.assets.size() - refused.size()));
  EXPECT_NE(Ctl(*Form).Notifier->Caption(), "Copy Finished");
}

// The converter that does not take the chosen folder says why, and each JPEG copy's reason in the tally and the
// error log says it: a folder moved away from under the copy once its batch holds it (nothing at its path now)
// cannot be opened, which is not "another folder". Lumora's own files go on into the folder it holds. Before,
// every refusal of the converter was logged as a folder whose path leads to another folder now.
TEST_F(CopyTest, TheConvertersReasonForRefusingTheFolderReachesTheLog) {
  OpenEncryptedBackup();
  const std::string parent = TestRoot() + "home/removed";
  fs::remove_all(parent);
  Save = parent + "/Pictures/";
  fs::create_directories(Save);
  bool moved = false;
  SetProcessMessagesHook([&] {
    if (!moved && A::CopyBatch(*Form).Running()) {
      fs::rename(parent + "/Pictures", parent + "/Pictures moved");
      moved = true;
    }
    return ProcessGuiMessages();
  });
  CopyWithPanel();
  InstallGuiProcessMessagesHook();
  ASSERT_TRUE(moved);

  const std::string reason = std::string(kNoJpegCopy) +
                             "the converter refused the chosen folder: it cannot be opened (No such file or directory)";
  const TCopyTally& tally = A::CopyTally(*Form);
  int heic = 0;
  for (const auto& [name, bytes] : FlatBackupCopy(true)) heic += fs::path(name).extension() == ".HEIC";
  ASSERT_GT(heic, 0);
  EXPECT_EQ(tally.FailedCount(), heic);
  for (const TCopyFailure& failure : tally.Failures()) EXPECT_EQ(failure.reason, reason) << failure.path;
  std::string log;
  ASSERT_TRUE(rtl::ReadWholeFile(A::DataDir(*Form) + "apcesp.cnt", log));
  EXPECT_NE(log.find(reason), std::string::npos) << log;
  EXPECT_EQ(log.find("another folder now"), std::string::npos) << log;
}

// An encrypted backup opens with its password, shows its photos and copies them byte for byte, whether its
// Manifest.db is written as the device writes it (whole pages, no padding) or padded as other writers pad it.
// A wrong password is told as such; a Manifest.db cut by one block, or one whose header is sound over pages SQLite
// refuses, opens nothing, is no wrong password, and its backup says why. Before, a backup as the device writes it did
// not open with the right password, and one whose pages SQLite refused read "No Photo Found".
TEST_F(CopyTest, EncryptedBackupsOpenWhetherTheirManifestIsPaddedOrNot) {
  for (bool padded : {false, true}) {
    SCOPED_TRACE(padded ? "padded" : "as the device writes it");
    PaddedManifestDb = padded;
    fs::remove_all(Save);
    fs::create_directories(Save);
    OpenEncryptedBackup();
    EXPECT_TRUE(Dialogs->boxes.empty()) << Dialogs->boxes.front();
    CopyAsTheBackupHoldsIt();
    Form.reset();
    Backups.clear();
  }
  PaddedManifestDb = false;
  const auto cutByABlock = [](const std::string& folder) {
    fs::resize_file(folder + "Manifest.db", fs::file_size(folder + "Manifest.db") - 16);
  };
  struct Case {
    const char* name;
    std::string typed;
    std::function<void(const std::string&)> alter;
    bool damagedPages;  // the generator's Manifest.db with its pages after the first made noise
    std::vector<std::string> boxes;
    TPanelDisplayType shown;
    const char* said;
    const char* why;  // in the manifest's error
  } cases[] = {
      {"a wrong password",
       "open sesame!",
       {},
       false,
       {"Password Incorrect!"},
       pdtiTunesBackup,
       "Password Incorrect!",
       ""},
      {"a Manifest.db cut by one block",
       "open sesame",
       cutByABlock,
       false,
       {},
       pdtThumbs,
       "Backup Cannot Be Opened: ",
       "cut short"},
      {"a Manifest.db whose pages SQLite refuses",
       "open sesame",
       {},
       true,
       {},
       pdtThumbs,
       "Backup Cannot Be Opened: ",
       "Manifest.db cannot be read: database disk image is malformed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DamagedManifestDbPages = c.damagedPages;
    Form = MakeMainForm();
    Form->ShowOverlayPanel(false, true, Ctl(*Form).PanelInfo);
    Dialogs->boxes.clear();
    TBackupInfo* backup = ClickBackupOf(Library, "open sesame", c.typed, c.alter);
    ASSERT_TRUE(backup);
    ExpectIdle();
    EXPECT_EQ(Dialogs->boxes, c.boxes);
    EXPECT_EQ(TFormMainTestAccess::DisplayType(*Form), c.shown);
    EXPECT_TRUE(Tiles(*Form).empty());
    if (c.shown == pdtThumbs) {
      // The view says why the backup shows nothing, whole; the status line as much of it as fits.
      const std::string why = c.said + backup->ManifestError();
      EXPECT_NE(backup->ManifestError().find(c.why), std::string::npos) << backup->ManifestError();
      EXPECT_EQ(Ctl(*Form).LabelMediaErrorMSG->Caption(), why);
      EXPECT_EQ(Ctl(*Form).Notifier->Caption(), CutStatusText(why));
    } else {
      EXPECT_EQ(Ctl(*Form).Notifier->Caption(), c.said);
    }
    Form.reset();
    Backups.clear();
  }
  DamagedManifestDbPages = false;
}

// Devices write Manifest.db in WAL mode. A plain backup is listed, opened and copied byte for byte from a folder
// nobody may write (a read-only disk, a backup another user owns), and a writable one is left exactly as it was,
// whether the rows of its last pictures are only in Manifest.db-wal or not. Before, opening the backup made
// Manifest.db-wal and -shm beside its manifest, and where it could not, it said "Backup Cannot Be Opened:
// Manifest.db cannot be read: unable to open database file" and nothing could be copied.
TEST_F(CopyTest, APlainBackupCopiesFromAFolderNobodyMayWriteAndIsLeftAsItWas) {
  for (const int rowsInWal : {0, 4}) {
    for (const bool unwritable : {false, true}) {
      SCOPED_TRACE(std::to_string(rowsInWal) + " rows in the -wal, " + (unwritable ? "unwritable" : "writable"));
      ManifestRowsInWal = rowsInWal;
      fs::remove_all(Save);
      fs::create_directories(Save);
      std::string backup;
      std::map<std::string, std::string> before;
      bool madeUnwritable = false;
      const rtl::TOnExit writable([&] {
        if (!backup.empty()) MakeUnwritable(backup, false);
      });
      OpenBackup("", [&](const std::string& folder) {
        backup = folder;
        if (rowsInWal > 0) {
          EXPECT_GT(fs::file_size(folder + "Manifest.db-wal"), 32u);
        }
        madeUnwritable = unwritable && MakeUnwritable(folder, true);
        before = testsupport::FilesBelow(folder);
      });
      if (unwritable && !madeUnwritable) GTEST_SKIP() << "no way to make a folder unwritable here";
      CopyAsTheBackupHoldsIt();
      Form.reset();
      Backups.clear();
      MakeUnwritable(backup, false);
      const std::map<std::string, std::string> after = testsupport::FilesBelow(backup);
      EXPECT_EQ(after.size(), before.size());
      for (const auto& [path, bytes] : after) {
        EXPECT_TRUE(before.count(path) && before.at(path) == bytes) << path << " was written";
      }
    }
  }
  ManifestRowsInWal = 0;
}

// A plain backup altered as a hostile source would: one stored file replaced by a link to a private file of
// the user's, one cut to half the size its manifest records. Neither is copied out as a photo, both count as
// failed, every other item arrives whole. The backup's copies in the data folder are the user's alone, and
// go when the backup goes.
TEST_F(CopyTest, PlainBackupLinksAndShortFilesAreNeverCopiedAsPhotos) {
  const std::string secret = TestRoot() + "home/.ssh/id_ed25519";
  fs::create_directories(fs::path(secret).parent_path());
  testsupport::WriteFile(secret, "-----BEGIN OPENSSH PRIVATE KEY-----");
  const scenario::TAsset& linked = Library.assets[2];  // IMG_0003.JPG
  const scenario::TAsset& cut = Library.assets[5];     // Fika på café ✓.JPG
  OpenBackup("", [&](const std::string& folder) {
    auto stored = [&](const scenario::TAsset& a) {
      const std::string id = testing::FileIDOf("CameraRollDomain", "Media/" + a.DevicePath());
      return folder + id.substr(0, 2) + "/" + id;
    };
    fs::remove(stored(linked));
    fs::create_symlink(secret, stored(linked));
    fs::resize_file(stored(cut), fs::file_size(stored(cut)) / 2);
  });
  for (const char* copy : {"pdsi.qlx", "pdcq.qlx"}) {
    struct stat st {};
    ASSERT_EQ(::stat((A::DataDir(*Form) + copy).c_str(), &st), 0) << copy;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << copy;
  }
  CopyWithPanel();
  // The counts, and where the reasons are (the first one is too long for the line).
  EXPECT_EQ(Ctl(*Form).Notifier->Caption(),
            "Copy Finished: " + std::to_string(Library.assets.size() - 2) + " copied, 2 failed (see log)");
  std::map<std::string, Bytes> expected = FlatBackupCopy(true);
  expected.erase(linked.fileName);
  expected.erase(cut.fileName);
  std::map<std::string, Bytes> files = FilesUnder(Save);
  for (const auto& [name, bytes] : expected) {
    ASSERT_TRUE(files.count(name)) << name;
    EXPECT_TRUE(files[name] == bytes) << name;
    files.erase(name);
    files.erase(name + ".jpg");  // the JPEG copies of the HEIC pictures
  }
  EXPECT_TRUE(files.empty()) << files.begin()->first;
  // The backup goes (the window closes): its copies in the data folder go with it.
  const std::string data = A::DataDir(*Form);
  Form.reset();
  Backups.clear();
  EXPECT_FALSE(fs::exists(data + "pdsi.qlx"));
  EXPECT_FALSE(fs::exists(data + "pdcq.qlx"));
}

TEST_F(CopyTest, BackupCopyByTakenDaySortsIntoDayFolders) {
  OpenEncryptedBackup();
  CopyWithPanel(true, 2);
  std::map<std::string, Bytes> files = FilesUnder(Save);
  for (const scenario::TAsset& a : Library.assets) {
    const std::string path = DayFolder(a.taken) + "/" + a.fileName;
    ASSERT_TRUE(files.count(path)) << path;
    EXPECT_TRUE(files[path] == scenario::AssetFileBytes(Library, a)) << path;
  }
  EXPECT_EQ(Ctl(*Form).Notifier->Caption(), "Copy Finished");
  // The file manager shows the folder chosen, the last item's day folder selected in it.
  EXPECT_EQ(Shown, std::vector<std::string>{Save + DayFolder(Library.assets.back().taken)});
}

TEST_F(CopyTest, BackupAlbumCopyGoesIntoTheCleanedAlbumName) {
  OpenEncryptedBackup();
  Ctl(*Form).MainTab->SetCheckIndex(testing::TabOfView(*Form, 4));
  int album = -1;
  for (size_t a = 0; a < Library.albums.size(); ++a)
    if (Library.albums[a].title == "Rome/Paris: May") album = static_cast<int>(a);
  ASSERT_GE(album, 0);
  int row = 0;
  for (int r = 1; r < Ctl(*Form).GridAlbum->RowCount(); ++r)
    if (Ctl(*Form).GridAlbum->Cells(1, r) == Library.albums[album].title) row = r;
  ASSERT_GT(row, 0);
  Ctl(*Form).GridAlbum->SelectRowsClear();
  Ctl(*Form).GridAlbum->SelectRow(row, true, false);
  Form->GridAlbumSelectRows(Ctl(*Form).GridAlbum);

  Form->ButtonCopyClick(Ctl(*Form).ButtonCopy);
  ASSERT_TRUE(Ctl(*Form).CheckBoxSaveSubFolderAlbum->Visible());
  Ctl(*Form).CheckBoxSaveSubFolderAlbum->SetSelect(true);
  Ctl(*Form).CheckBoxSaveSubFolderAlbum->Click();
  ASSERT_FALSE(Ctl(*Form).CheckBoxSaveSubFolderTakenDate->Visible()) << "the date box belongs to the camera roll";
  Dialogs->folders.push_back(Save);
  Ctl(*Form).ButtonCopyOK->Click();
  ExpectIdle();

  std::map<std::string, Bytes> expected;
  for (const scenario::TAsset& a : Library.assets) {
    if (std::find(a.albums.begin(), a.albums.end(), album) == a.albums.end()) continue;
    expected["RomeParis May/" + a.fileName] = scenario::AssetFileBytes(Library, a);
  }
  ASSERT_EQ(expected.size(), 2u);
  std::map<std::string, Bytes> files = FilesUnder(Save);
  for (const auto& [name, bytes] : expected) {
    ASSERT_TRUE(files.count(name)) << name;
    EXPECT_TRUE(files[name] == bytes) << name;
  }
  EXPECT_EQ(Ctl(*Form).Notifier->Caption(), "Copy Finished");
}

// ---- Faults ---------------------------------------------------------------------------------------------------------

// Without the converter every picture arrives and no JPEG copy does: each HEIC picture counts once, as failed,
// its reason saying its picture is there. The whole reason of every one is in the error log, and the status
// line, too short for it, says where over it. Before, such a picture counted as copied and as failed, the reason
// was only in the cut status line, and nothing said where to read it whole.
TEST_F(CopyTest, WithoutTheConverterEachPictureCountsOnceAndTheLogHoldsEveryWholeReason) {
  TFormMainTestAccess::OverrideHelperPrograms({"/nonexistent/Ostlink-none", "/nonexistent/Zentrix-none"});
  OpenEncryptedBackup();
  CopyWithPanel();
  const std::map<std::string, Bytes> expected = FlatBackupCopy(true);
  EXPECT_EQ(FilesUnder(Save), expected) << "the pictures and the movie, and no JPEG copy";
  std::vector<std::string> heic;
  for (const auto& [name, bytes] : expected)
    if (fs::path(name).extension() == ".HEIC") heic.push_back(name);
  ASSERT_GE(heic.size(), 2u);
  const std::string reason = std::string(kNoJpegCopy) + "the converter could not be started";
  // The reason does not fit the line whole: the failed count says where every reason is.
  const std::string status = "Copy Finished: " + std::to_string(Library.assets.size() - heic.size()) + " copied, " +
                             std::to_string(heic.size()) + " failed (see log)";
  EXPECT_EQ(Ctl(*Form).Notifier->Caption(), status);
  // Over the line: the line, the first reason whole, and the error log's place.
  const std::string logFile = A::DataDir(*Form) + "apcesp.cnt";
  EXPECT_TRUE(Ctl(*Form).Notifier->ShowHint());
  EXPECT_NE(Ctl(*Form).Notifier->Hint().find(status + "\nThe first: " + reason), std::string::npos)
      << Ctl(*Form).Notifier->Hint();
  EXPECT_NE(Ctl(*Form).Notifier->Hint().find("in the error log: " + logFile), std::string::npos)
      << Ctl(*Form).Notifier->Hint();
  // In the log: every picture by its name, with the whole reason.
  std::string log;
  ASSERT_TRUE(rtl::ReadWholeFile(logFile, log));
  for (const std::string& name : heic)
    EXPECT_NE(log.find("Copy failed: [save folder]/" + name + ": " + reason + "\n"), std::string::npos)
        << name << " in " << log;
  // The next thing the line says goes without the copy's hint.
  Form->ShowStatusText("3 Photos Selected");
  EXPECT_FALSE(Ctl(*Form).Notifier->ShowHint());
}

// A converter that shows its window later than its five looks (a loaded machine loading it and its libraries)
// is waited for with the window answering: every picture still gets its JPEG copy. Stop during that wait ends
// the copy and the converter still starting, not at the wait's limit. Before, the JPEG copy of the picture
// that started the converter failed with "the converter could not be started".
TEST_F(CopyTest, AConverterSlowToStartIsWaitedForAndStopEndsTheWait) {
  // A stand-in of the converter's name that says it runs, waits, and then becomes the converter.
  testsupport::TempDir slow{"lumora-slowconverter"};
  const std::string program = slow.Path() + "/" + Converter.Name();
  const std::string started = slow.Path() + "/started";
  auto standIn = [&](int seconds) {
    testsupport::WriteFile(program, "#!/bin/sh\necho $$ > '" + started + "'\nsleep " + std::to_string(seconds) +
                                        " >/dev/null 2>&1" + "\nexec '" + Converter.Path() + "' \"$@\"\n");
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    fs::remove(started);
  };
  auto starting = [&] { return fs::exists(started) && !win::IsProcessRunning(Converter.Name()); };
  standIn(2);
  TFormMainTestAccess::OverrideHelperPrograms({"/nonexistent/Ostlink-none", program});
  OpenEncryptedBackup();
  int answeredWhileStarting = 0;
  SetProcessMessagesHook([&] {
    answeredWhileStarting += starting();
    return ProcessGuiMessages();
  });
  CopyWithPanel();
  InstallGuiProcessMessagesHook();
  EXPECT_EQ(Ctl(*Form).Notifier->Caption(), "Copy Finished");
  EXPECT_GT(answeredWhileStarting, 0);
  const std::map<std::string, Bytes> files = FilesUnder(Save);
  for (const auto& [name, bytes] : FlatBackupCopy(true)) {
    ASSERT_TRUE(files.count(name) && files.at(name) == bytes) << name;
    if (fs::path(name).extension() == ".HEIC")
      EXPECT_TRUE(files.count(name + ".jpg") && Decodes(files.at(name + ".jpg"))) << name;
  }

  // Again with a converter that would take longer than the wait's limit, and Stop pressed while it starts.
  Form->StopZentrix();
  standIn(60);
  fs::remove_all(Save);
  fs::create_directories(Save);
  int64_t stoppedAt = 0;
  SetProcessMessagesHook([&] {
    if (!stoppedAt && starting()) {
      stoppedAt = SteadyNowMs();
      Dialogs->answers = {vcl::IDYES};
      Ctl(*Form).ButtonCopy->OnClick(Ctl(*Form).ButtonCopy);
    }
    return ProcessGuiMessages();
  });
  CopyWithPanel();
  InstallGuiProcessMessagesHook();
  ASSERT_NE(stoppedAt, 0);
  EXPECT_LT(SteadyNowMs() - stoppedAt, helper::kStartBoundMs / 2) << "the wait yields to Stop";
  EXPECT_EQ(Ctl(*Form).Notifier->Caption().rfind("Copy Terminated", 0), 0u) << Ctl(*Form).Notifier->Caption();
  std::string pid;
  ASSERT_TRUE(rtl::ReadWholeFile(started, pid));
  EXPECT_NE(::kill(std::stoi(pid), 0), 0) << "the converter still starting ended with the copy";
}

// A converter that starts and never shows its window costs a copy one wait: every picture of the copy arrives,
// each of its three HEIC pictures fails once for its JPEG copy with the start's reason, and no converter is left
// running. A new copy tries again; the window closed in the middle of that wait leaves none either. Before, each
// picture waited the whole limit for a converter of its own, and each of them was left running. While the copy
// waits, the loading panel says so after the count, which it shows alone again once the wait is over; before, it
// showed the count alone for the whole wait.
TEST_F(CopyTest, AConverterThatNeverShowsItsWindowCostsACopyOneWaitAndLeavesNoProcess) {
  THelperTimeLimits limits;
  limits.ConverterStartMs = 3000;
  SetHelperTimeLimits(limits);
  const rtl::TOnExit restore([] { SetHelperTimeLimits(THelperTimeLimits{}); });
  helper::testing::TWindowlessHelper converter;
  TFormMainTestAccess::OverrideHelperPrograms({"/nonexistent/Ostlink-none", converter.Path()});
  OpenEncryptedBackup();
  // The loading panel's texts in turn while the copy runs, each with whether the converter was starting then.
  std::vector<std::pair<std::string, bool>> said;
  SetProcessMessagesHook([&] {
    const auto* label = Ctl(*Form).LabelLoader;
    const std::string text = label->Visible() ? label->Caption() : "";
    if (said.empty() || said.back().first != text) said.push_back({text, converter.RunningPid() != 0});
    return ProcessGuiMessages();
  });
  CopyWithPanel();
  InstallGuiProcessMessagesHook();
  const std::string starting = "Starting Picture Converter...";
  size_t shown = 0;
  for (size_t i = 1; i + 1 < said.size(); ++i) {
    if (said[i].first.find(starting) == std::string::npos) continue;
    ++shown;
    const std::string count = said[i - 1].first;
    EXPECT_EQ(count.rfind("Copy Photo ", 0), 0u) << count;
    EXPECT_EQ(said[i].first, count + starting);
    EXPECT_TRUE(said[i].second) << "said while no converter was starting";
    EXPECT_EQ(said[i + 1].first, count) << "the count alone again after the wait";
  }
  EXPECT_EQ(shown, 1u) << "said once, for the one wait";
  EXPECT_EQ(converter.Starts().size(), 1u) << "one wait for the whole copy";
  EXPECT_EQ(converter.RunningPid(), 0) << "the converter given up on was ended";
  const std::map<std::string, Bytes> expected = FlatBackupCopy(true);
  EXPECT_EQ(FilesUnder(Save), expected) << "the pictures and the movie, and no JPEG copy";
  std::vector<std::string> heic;
  for (const auto& [name, bytes] : expected)
    if (fs::path(name).extension() == ".HEIC") heic.push_back(name);
  ASSERT_EQ(heic.size(), 3u);
  EXPECT_EQ(Ctl(*Form).Notifier->Caption(),
            "Copy Finished: " + std::to_string(Library.assets.size() - 3) + " copied, 3 failed (see log)");
  std::string log;
  ASSERT_TRUE(rtl::ReadWholeFile(A::DataDir(*Form) + "apcesp.cnt", log));
  const std::string reason = std::string(kNoJpegCopy) + "the converter could not be started";
  for (const std::string& name : heic)
    EXPECT_NE(log.find("Copy failed: [save folder]/" + name + ": " + reason + "\n"), std::string::npos)
        << name << " in " << log;

  fs::remove_all(Save);
  fs::create_directories(Save);
  bool closed = false;
  CopyWithPump([&] {
    if (closed || converter.Starts().size() < 2) return;
    closed = true;
    Dialogs->answers = {vcl::IDYES};
    Form->Close();
  });
  ASSERT_TRUE(closed) << "the new copy did not start the converter again";
  EXPECT_TRUE(A::Closed(*Form));
  EXPECT_EQ(converter.Starts().size(), 2u);
  EXPECT_EQ(converter.RunningPid(), 0) << "the converter still starting was ended with the window";
}

// The converter's wait has a limit, and a converter that dies is started again at the next picture. Stalled
// (stopped in the middle of a picture), it is given up at its limit and ended; killed in the middle of a file,
// the temporary file it left in the user's folder goes at the copy's end. Either way only that picture's JPEG
// copy is missing. Before, the window waited on the stalled converter for good, and after a kill every later
// conversion of the session failed and the temporary file stayed.
TEST_F(CopyTest, AConverterThatStallsOrDiesCostsOnlyItsPicture) {
  scenario::TScenarioOptions options;
  options.phoneSize = true;  // pictures as phones take them: each conversion takes a moment
  const scenario::TScenario phone = scenario::MakeScenario(options);
  size_t heic = 0;
  for (const scenario::TAsset& a : phone.assets) heic += a.type == scenario::TAssetType::heic;
  ASSERT_GE(heic, 3u);
  for (const bool stall : {true, false}) {
    SCOPED_TRACE(stall ? "stalled" : "killed in the middle of a file");
    THelperTimeLimits limits;
    limits.ConversionBaseMs = 5000;
    limits.ConversionPerMiBMs = 0;
    SetHelperTimeLimits(limits);
    helper::testing::TProgramCopy converter(zentrix::kZentrixProgramName);
    TFormMainTestAccess::OverrideHelperPrograms({"/nonexistent/Ostlink-none", converter.Path()});
    Form = MakeMainForm();
    Form->ShowOverlayPanel(false, true, Ctl(*Form).PanelInfo);
    ShowBackupOf(phone);
    fs::remove_all(Save);
    fs::create_directories(Save);
    pid_t hit = 0;
    SetProcessMessagesHook([&] {
      // At work: its window known (the window answers while the converter starts too).
      if (!hit && A::ZentrixHandle(*Form) != 0) {
        const pid_t pid = converter.RunningPid();
        if (pid > 0 && stall) {
          hit = pid;
          ::kill(pid, SIGSTOP);
        } else if (pid > 0) {
          // Its own temporary file in the folder: the converter is writing the picture now.
          const std::string mine = ".lumora-" + std::to_string(pid) + "-";
          for (const auto& e : fs::directory_iterator(Save))
            if (e.path().filename().string().rfind(mine, 0) == 0) hit = pid;
          if (hit) ::kill(pid, SIGKILL);
        }
      }
      return ProcessGuiMessages();
    });
    CopyWithPanel();
    InstallGuiProcessMessagesHook();
    SetHelperTimeLimits(THelperTimeLimits{});
    ASSERT_NE(hit, 0) << "the converter was never caught at work";
    // The picture whose JPEG copy is missing counts once, as failed; its whole reason is in the error log.
    const std::string counts =
        "Copy Finished: " + std::to_string(phone.assets.size() - 1) + " copied, 1 failed (see log)";
    EXPECT_EQ(Ctl(*Form).Notifier->Caption().rfind(counts, 0), 0u) << Ctl(*Form).Notifier->Caption();
    std::string log;
    ASSERT_TRUE(rtl::ReadWholeFile(A::DataDir(*Form) + "apcesp.cnt", log));
    EXPECT_NE(log.find(std::string(kNoJpegCopy) + (stall ? "the converter did not finish" : "the converter ended")),
              std::string::npos)
        << log;
    std::map<std::string, Bytes> files = FilesUnder(Save);
    size_t jpegCopies = 0;
    const std::map<std::string, Bytes> whole = FlatBackupCopyOf(phone, true);
    for (const auto& [name, bytes] : whole) {
      ASSERT_TRUE(files.count(name)) << name;
      EXPECT_TRUE(files[name] == bytes) << name;
      if (files.count(name + ".jpg")) {
        EXPECT_TRUE(Decodes(files[name + ".jpg"])) << name;
        ++jpegCopies;
      }
    }
    EXPECT_EQ(jpegCopies, heic - 1) << "the pictures after it got theirs from a converter started again";
    EXPECT_EQ(files.size(), whole.size() + heic - 1) << "no temporary file is left";
    EXPECT_FALSE(hit > 0 && ::kill(hit, 0) == 0) << "the stalled converter was ended";
    Form->StopZentrix();
    Form.reset();
    Backups.clear();
  }
}

// A backup copy in which one JPEG copy fails (the converter killed while it writes it), stopped two items
// later: the status line's numbers add up to the selection, and each photo counts once: copied when all its
// files arrived, failed when its picture arrived without its JPEG copy (or any file it writes beside it), not
// copied when the copy never came to it. Before, the picture counted as copied and as failed ("102 copied,
// 1 failed, 205 not copied" of 307 photos).
TEST_F(CopyTest, AStoppedCopyWithAFailedJpegCopyCountsEachPhotoOnce) {
  const scenario::TScenario phone = PhoneSizeScenario();
  OpenBackupOf(phone);
  pid_t killed = 0;
  int64_t killedAt = -1;
  bool stopped = false;
  SetProcessMessagesHook([&] {
    const int64_t done = Ctl(*Form).Notifier->SectionCurrentValue();
    if (!killed) {
      const pid_t pid = Converter.RunningPid();
      if (pid > 0) {
        const std::string mine = ".lumora-" + std::to_string(pid) + "-";
        for (const auto& e : fs::directory_iterator(Save))
          if (e.path().filename().string().rfind(mine, 0) == 0) killed = pid;
        if (killed) {
          ::kill(pid, SIGKILL);
          killedAt = done;
        }
      }
    } else if (!stopped && A::Activity(*Form).Holds(TActivity::acCopying) && done >= killedAt + 2) {
      stopped = true;
      Dialogs->answers = {vcl::IDYES};
      Form->StopCopyPhotoClick(nullptr);
    }
    return ProcessGuiMessages();
  });
  CopyWithPanel();
  InstallGuiProcessMessagesHook();
  ASSERT_NE(killed, 0) << "the converter was never caught at work";
  ASSERT_TRUE(stopped) << "the copy ended before the stop";

  // What each selected photo left in the folder, worked out from the scenario alone.
  const auto [whole, partial, absent] = PhotosLeft(phone, FilesUnder(Save));
  ASSERT_GE(partial, 1) << "the killed conversion left its picture without a JPEG copy";
  ASSERT_GE(absent, 1) << "the stop left photos not copied";
  const std::string caption = Ctl(*Form).Notifier->Caption();
  EXPECT_EQ(caption.rfind("Copy Terminated: " + std::to_string(whole) + " copied, " + std::to_string(partial) +
                              " failed (see log), " + std::to_string(absent) + " not copied",
                          0),
            0u)
      << caption;
  EXPECT_EQ(whole + partial + absent, static_cast<int64_t>(phone.assets.size()));
  std::string log;
  ASSERT_TRUE(rtl::ReadWholeFile(A::DataDir(*Form) + "apcesp.cnt", log));
  EXPECT_NE(log.find(std::string(kNoJpegCopy) + "the converter ended before it was done"), std::string::npos) << log;
}

// Stop answered Yes while the converter makes a picture's JPEG copy: the picture counts by what the folder holds
// when the copy ends. Copied, when the converter finished its JPEG copy while "Stop copy file?" was open (a
// person taking a moment to answer); failed with the reason, when it was still at work (held stopped) and was
// ended with the copy. A device copy counts the same (DeviceCopy's test of this name). Before, the JPEG copy that
// arrived was counted failed, "the copy ended before the JPEG copy was made", where a device copy said copied.
TEST_F(CopyTest, AStoppedCopyCountsThePictureUnderConversionByItsJpegCopy) {
  const scenario::TScenario phone = PhoneSizeScenario();
  OpenBackupOf(phone);
  for (const bool finishes : {true, false}) {
    SCOPED_TRACE(finishes ? "the converter finishes while the question is open" : "the converter is still at work");
    fs::remove_all(Save);
    fs::create_directories(Save);
    pid_t held = 0;
    SetProcessMessagesHook([&] {
      // Its own temporary file in the folder: the converter is writing a JPEG copy now.
      const pid_t pid = held ? 0 : Converter.RunningPid();
      if (pid > 0 && testing::WritesIn(Save, pid)) {
        held = pid;
        ::kill(pid, SIGSTOP);
        Dialogs->answers = {vcl::IDYES};
        if (finishes) {
          Dialogs->beforeAnswer = [this, pid] {
            ::kill(pid, SIGCONT);
            EXPECT_TRUE(testing::WaitFor([&] { return !testing::WritesIn(Save, pid); }, 30000)) << "no JPEG copy was finished";
          };
        }
        Form->StopCopyPhotoClick(nullptr);
        Dialogs->beforeAnswer = {};
      }
      return ProcessGuiMessages();
    });
    CopyWithPanel();
    InstallGuiProcessMessagesHook();
    ASSERT_NE(held, 0) << "the converter was never caught at work";
    EXPECT_EQ(Dialogs->boxes.back(), "Stop copy file?");
    const std::map<std::string, Bytes> files = FilesUnder(Save);
    const auto [whole, partial, absent] = PhotosLeft(phone, files);
    for (const auto& [name, bytes] : files) {
      if (fs::path(name).extension() == ".jpg") {
        EXPECT_TRUE(Decodes(bytes)) << name;
      }
      EXPECT_FALSE(rtl::IsReplacingTemporaryName(name)) << name;
    }
    ASSERT_GE(absent, 1) << "the stop left photos not copied";
    EXPECT_EQ(partial, finishes ? 0 : 1);
    testing::ExpectCutOffConversionCounted(*Form, files, whole, absent, finishes);
    EXPECT_TRUE(testing::WaitFor([&] { return ::kill(held, 0) != 0; }, 5000)) << "the converter was kept";
  }
}

// Closing the window while a backup copy converts a picture: after the user's "Yes" the copy ends at once with
// its counts, the converter goes with the window, and no temporary file is left (or, were one left, the journal
// names its folder for the next start). Before, the close was refused; later the converter's temporary stayed
// for good, as the cut-off conversion counted as no failure and the batch's end dropped the journal.
TEST_F(CopyTest, ClosingInTheMiddleOfACopyEndsItAndTheConverter) {
  const scenario::TScenario phone = PhoneSizeScenario();
  OpenBackupOf(phone);
  bool closed = false;
  CopyWithPump([&] {
    const pid_t pid = Converter.RunningPid();
    if (closed || pid <= 0) return;
    // Closed while the converter has its temporary file in the user's folder (held there, stopped).
    const std::string mine = ".lumora-" + std::to_string(pid) + "-";
    for (const auto& e : fs::directory_iterator(Save)) {
      if (e.path().filename().string().rfind(mine, 0) != 0) continue;
      ::kill(pid, SIGSTOP);
      closed = true;
      Dialogs->answers = {vcl::IDYES};
      Form->Close();
      return;
    }
  });
  ASSERT_TRUE(closed);
  EXPECT_TRUE(A::Closed(*Form));
  EXPECT_FALSE(A::Activity(*Form).Busy());
  // The question says what its Yes does: the copy stops and the window closes.
  EXPECT_EQ(Dialogs->boxes, std::vector<std::string>{"Stop copy file and close the window?"});
  EXPECT_EQ(Ctl(*Form).Notifier->Caption().rfind("Copy Terminated", 0), 0u) << Ctl(*Form).Notifier->Caption();
  EXPECT_TRUE(testing::WaitFor([&] { return Converter.RunningPid() == 0; }, 5000));
  // What the converter was writing is gone now, or else the journal still names its folder for the next start.
  std::string journal;
  rtl::ReadWholeFile(A::DataDir(*Form) + kCopyJournalFile, journal);
  for (const auto& e : fs::recursive_directory_iterator(Save)) {
    if (!rtl::IsReplacingTemporaryName(e.path().filename().string())) continue;
    EXPECT_NE(journal.find(e.path().parent_path().string()), std::string::npos) << "left for good: " << e.path();
  }
  const std::map<std::string, Bytes> whole = FlatBackupCopyOf(phone, true);
  for (const auto& [name, bytes] : FilesUnder(Save)) {
    if (fs::path(name).extension() == ".jpg") continue;
    ASSERT_TRUE(whole.count(name)) << "not a file of the copy: " << name;
    EXPECT_TRUE(bytes == whole.at(name)) << name;
  }
}

// Stop in a backup copy whose converter has stalled (SIGSTOP in the middle of its work): the window answers a
// click meanwhile, and Stop -> Yes -> "quit" Yes ends the copy within a second, the stalled converter with it.
// Before, the second question came only once the conversion had missed its limit, a minute and more later.
TEST_F(CopyTest, StopEndsABackupCopyWhoseConverterStalled) {
  const scenario::TScenario phone = PhoneSizeScenario();
  OpenBackupOf(phone);
  testing::TClickProbe probe;
  pid_t stalled = 0;
  bool stopped = false;
  long long answeredMs = -1;
  std::chrono::steady_clock::time_point stopAt;
  SetProcessMessagesHook([&] {
    // At work: its window known (the window answers while the converter starts too).
    if (stalled == 0) {
      if (const pid_t pid = Converter.RunningPid(); pid > 0 && A::ZentrixHandle(*Form) != 0) {
        stalled = pid;
        ::kill(pid, SIGSTOP);
        probe.PostAfter(std::chrono::milliseconds(200));
      }
    } else if (!stopped && probe.HandledAfterMs() >= 0) {
      stopped = true;
      answeredMs = probe.HandledAfterMs();
      Dialogs->answers = {vcl::IDYES};
      stopAt = std::chrono::steady_clock::now();
      Form->StopCopyPhotoClick(nullptr);
    }
    return ProcessGuiMessages();
  });
  CopyWithPanel();
  const auto took = std::chrono::steady_clock::now() - stopAt;
  InstallGuiProcessMessagesHook();
  ASSERT_GT(stalled, 0) << "the converter was never caught at work";
  ASSERT_TRUE(stopped);
  EXPECT_LT(answeredMs, 1000) << "the window did not answer a click";
  EXPECT_LT(took, std::chrono::seconds(1)) << "Stop did not end the copy at once";
  EXPECT_EQ(Ctl(*Form).Notifier->Caption().rfind("Copy Terminated", 0), 0u) << Ctl(*Form).Notifier->Caption();
  EXPECT_EQ(Dialogs->boxes, (std::vector<std::string>{"Stop copy file?"}));
  EXPECT_TRUE(testing::WaitFor([&] { return ::kill(stalled, 0) != 0; }, 2000)) << "the stalled converter was kept";
}

// The session bus stopped (SIGSTOP of its daemon) when a copy ends: the copy's end, which shows its last file
// through the bus, does not wait on it. Before, the window waited for the bus at the end of every copy.
TEST_F(CopyTest, AStalledSessionBusDoesNotHoldTheCopysEnd) {
  lumora::testing::TPrivateBus bus;
  ASSERT_FALSE(bus.Address().empty());
  ASSERT_TRUE(bus.StartFake({"filemanager"}, "org.freedesktop.FileManager1"));
  testsupport::ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", bus.Address());
  win::SetShellHook({});
  OpenEncryptedBackup();
  ASSERT_EQ(::kill(bus.DaemonPid(), SIGSTOP), 0);
  testing::TClickProbe probe;
  std::chrono::steady_clock::time_point endAt{};
  bool ended = false;
  const std::string status = CopyWithPump([&] {
    if (!ended && Ctl(*Form).Notifier->Caption().rfind("Copy Finished", 0) == 0) {
      ended = true;
      endAt = std::chrono::steady_clock::now();
    }
  });
  const auto took = std::chrono::steady_clock::now() - endAt;
  probe.PostAfter(std::chrono::milliseconds(0));
  EXPECT_TRUE(testing::PumpUntil([&] { return probe.HandledAfterMs() >= 0; }, 5));
  ::kill(bus.DaemonPid(), SIGCONT);
  EXPECT_EQ(status.rfind("Copy Finished", 0), 0u) << status;
  ASSERT_TRUE(ended);
  EXPECT_LT(took, std::chrono::seconds(1)) << "the copy's end waited on the bus";
  EXPECT_LT(probe.HandledAfterMs(), 1000);
  // Running again, the bus takes the request that waited: the file manager shows the copy's last file.
  EXPECT_TRUE(testing::WaitFor([&] { return !bus.Log().empty(); }, 8000));
}

// Devices that come and go while a copy runs: one event a device waits, the last word about it wins (a removal
// drops the arrival that waited), and what the kept events show does not take the copy's result from the status
// line. Before, every report waited (a flood left hundreds), a device that came and went was still read after
// the copy ("Reading From Ghost Phone"), and the copy's result was replaced at once.
TEST_F(CopyTest, DevicesThatComeAndGoDuringACopyWaitOnceAndLeaveTheCopysResult) {
  const std::string sep = "-#*##*#-";
  const std::string ghost = "G1" + sep + "iPhone14,2" + sep + "17.1" + sep + "Ghost Phone";
  const std::string odd = "W1" + sep + "Watch6,1" + sep + "10.0" + sep + "A Watch";  // no kind Lumora reads
  OpenEncryptedBackup();
  size_t keptDuring = 0;
  bool flooded = false;
  const std::string status = CopyWithPump([&] {
    if (!flooded && A::Activity(*Form).Holds(TActivity::acCopying) && Ctl(*Form).Notifier->SectionCurrentValue() == 1) {
      flooded = true;
      for (int i = 0; i < 300; ++i) {
        testing::SendReport(A::Handle(*Form), ostlink::OSTLINK_DEVICE_ARRIVED, ghost);
        testing::SendReport(A::Handle(*Form), ostlink::OSTLINK_DEVICE_ARRIVED, odd);
      }
      testing::SendReport(A::Handle(*Form), ostlink::OSTLINK_DEVICE_REMOVED, "G1");
      keptDuring = A::Activity(*Form).DeferredCount();
    }
  });
  ASSERT_TRUE(flooded);
  EXPECT_EQ(keptDuring, 1u) << "one event a device, none for the device that went";
  ASSERT_TRUE(
      testing::PumpUntil([&] { return !A::Activity(*Form).Busy() && A::Activity(*Form).DeferredCount() == 0; }, 10));
  testing::WaitFor([] { return false; }, 200);
  EXPECT_EQ(A::Phone(*Form).iDeviceType(), itNone) << "the device that went was read";
  // (Its counts may name a JPEG copy that another test's stop of the converter cost it.)
  EXPECT_EQ(status.rfind("Copy Finished", 0), 0u) << status;
  EXPECT_EQ(Ctl(*Form).Notifier->Caption(), status);
}

TEST_F(CopyTest, AnUnwritableFolderCountsEveryItemFailedAndLeavesNothing) {
  OpenEncryptedBackup();
  if (!MakeUnwritable(Save, true)) {
    MakeUnwritable(Save, false);
    GTEST_SKIP() << "no way to make a folder unwritable here";
  }
  Form->ButtonCopyClick(Ctl(*Form).ButtonCopy);
  Dialogs->folders.push_back(Save);
  Ctl(*Form).ButtonCopyOK->Click();
  MakeUnwritable(Save, false);
  ExpectIdle();
  // The reason is said once, over the status line and in the error log, not once per item.
  EXPECT_EQ(Ctl(*Form).Notifier->Caption(),
            "Copy Failed: 0 copied, " + std::to_string(Library.assets.size()) + " failed (see log)");
  EXPECT_NE(Ctl(*Form).Notifier->Hint().find("\nThe first: cannot write to the folder\n"), std::string::npos)
      << Ctl(*Form).Notifier->Hint();
  EXPECT_TRUE(fs::is_empty(Save));
  EXPECT_TRUE(Shown.empty());
  std::string log;
  ASSERT_TRUE(rtl::ReadWholeFile(A::DataDir(*Form) + "apcesp.cnt", log));
  const size_t said = log.find("cannot write to the folder");
  ASSERT_NE(said, std::string::npos) << log;
  EXPECT_EQ(log.find("cannot write to the folder", said + 1), std::string::npos) << "said once: " << log;
  EXPECT_EQ(log.find("Copy failed: " + Save + "IMG"), std::string::npos) << "not per item: " << log;
}

TEST_F(CopyTest, StopAsksBeforeTheNextItem) {
  struct Case {
    const char* name;
    int answer;  // to "Stop copy file?", the one question
    bool terminated;
    bool viaSave;  // "Save" during a copy asks the same
  };
  const Case cases[] = {
      {"stop", vcl::IDYES, true, false},
      {"no stop", vcl::IDNO, false, false},
      {"Save during the copy", vcl::IDYES, true, true},
  };
  OpenEncryptedBackup();
  for (const Case& c : cases) {
    fs::remove_all(Save);
    fs::create_directories(Save);
    Dialogs->boxes.clear();
    bool asked = false;
    SetProcessMessagesHook([&] {
      if (!asked && A::Activity(*Form).Holds(TActivity::acCopying) && Ctl(*Form).Notifier->SectionCurrentValue() == 1) {
        asked = true;
        Dialogs->answers = {c.answer};
        if (c.viaSave)
          Form->ButtonCopyClick(Ctl(*Form).ButtonCopy);
        else
          Form->StopCopyPhotoClick(nullptr);
      }
      return ProcessGuiMessages();
    });
    CopyWithPanel();
    InstallGuiProcessMessagesHook();
    const size_t files = FilesUnder(Save).size();
    if (c.terminated) {
      // How far it came: the items copied before the stop, and those it never came to.
      const size_t copied = Copied(FilesUnder(Save));
      EXPECT_EQ(Ctl(*Form).Notifier->Caption(), "Copy Terminated: " + std::to_string(copied) + " copied, 0 failed, " +
                                                    std::to_string(Library.assets.size() - copied) + " not copied")
          << c.name;
      EXPECT_GE(files, 1u) << c.name;
      EXPECT_LT(files, FlatBackupCopy().size()) << c.name;
    } else {
      EXPECT_EQ(Ctl(*Form).Notifier->Caption(), "Copy Finished") << c.name;
      EXPECT_GE(files, FlatBackupCopy().size()) << c.name;
    }
    EXPECT_EQ(Dialogs->boxes, std::vector<std::string>{"Stop copy file?"}) << c.name;
  }
}

// A stopped copy with an item that failed: the line itself says, within the status line's 63 units, how many failed
// and where their reasons are; over it the whole line, the first reason and the error log's place. Before, the counts
// of a stopped copy left no room for "; reasons in the error log" and the line never said where to look.
TEST_F(CopyTest, AStoppedCopyWithAFailedItemPointsAtTheReasonsOnItsLine) {
  const scenario::TAsset& gone = Library.assets[1];
  const std::string id = testing::FileIDOf("CameraRollDomain", "Media/" + gone.DevicePath());
  const std::string stored = id.substr(0, 2) + "/" + id;
  OpenBackup("", [&](const std::string& folder) { fs::remove(folder + stored); });
  bool stopped = false;
  SetProcessMessagesHook([&] {
    // Stopped once the failed item is behind it and before the last item.
    if (!stopped && A::Activity(*Form).Holds(TActivity::acCopying) && A::CopyTally(*Form).FailedCount() == 1 &&
        A::CopyTally(*Form).CopiedCount() >= 1) {
      stopped = true;
      Dialogs->answers = {vcl::IDYES};
      Form->StopCopyPhotoClick(nullptr);
    }
    return ProcessGuiMessages();
  });
  CopyWithPanel();
  InstallGuiProcessMessagesHook();
  ASSERT_TRUE(stopped);
  const size_t copied = Copied(FilesUnder(Save));
  ASSERT_GE(copied, 1u);
  ASSERT_LT(copied + 1, Library.assets.size()) << "the stop left items not copied";
  const std::string line = "Copy Terminated: " + std::to_string(copied) + " copied, 1 failed (see log), " +
                           std::to_string(Library.assets.size() - copied - 1) + " not copied";
  EXPECT_EQ(Ctl(*Form).Notifier->Caption(), line);
  EXPECT_LE(rtl::Utf8ToUtf16(Ctl(*Form).Notifier->Caption()).size(), 63u);
  EXPECT_TRUE(Ctl(*Form).Notifier->ShowHint());
  EXPECT_EQ(Ctl(*Form).Notifier->Hint(),
            line + "\nThe first: the backup does not hold its stored file " + stored +
                "\nThe whole reason of every failure is in the error log: " + A::DataDir(*Form) + "apcesp.cnt");
}

// ---- What arrives while a copy runs ---------------------------------------------------------------------------------

// A connected device, its library report, a drive with a Windows iPod: each would change the view, so each waits for
// the copy to end and is handled then, nothing of it lost. The copy walks the items it took when it started, so not
// even a view built again under it (the last case) takes an item away. Before, each of them freed the tiles the copy
// was walking: a read of freed memory, and a copy that stopped after its first file and said "Copy Finished".
TEST_F(CopyTest, WhatArrivesDuringACopyWaitsForItsEnd) {
  const std::string sep = "-#*##*#-";
  const std::string phone = "U1" + sep + "iPhone14,2" + sep + "17.1" + sep + "Anna's iPhone";
  struct Case {
    const char* name;
    bool phoneFirst;  // a phone was connected and read before the copy
    std::function<void()> arrive;
    std::function<bool()> handled;
  };
  const Case cases[] = {
      {"device arrival (1001)", false,
       [&] { testing::SendReport(A::Handle(*Form), ostlink::OSTLINK_DEVICE_ARRIVED, phone); },
       [this] { return A::Phone(*Form).iDeviceType() == itiPhone; }},
      {"library report (203)", true,
       [this] { testing::SendReport(A::Handle(*Form), ostlink::OSTLINK_FILE_LIST, "filelist"); },
       [this] { return Form->CurrentTreeViewPanel() == A::DeviceNode(*Form); }},
      {"drive arrival with a Windows iPod", false,
       [this] {
         scenario::WriteWindowsIpod(Drives->AddDrive("IPOD") + "/", Library);
         Drives->Publish();
         Form->WMDeviceChange(win::DBT_DEVICEARRIVAL);
       },
       [this] { return A::Phone(*Form).iDeviceType() == itiPodWindows; }},
      {"the view built again", false,
       [this] {
         int8_t section = 0, percent = 0;
         Form->FreeThumbnailTiles(section, percent);
       },
       [] { return true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drives.emplace();
    testing::TFakeConnector fake;
    const std::string list = "filelist";
    Form = MakeMainForm();
    const win::HWND main = A::Handle(*Form);
    fake.SetAnswer([main, list](const testing::TConnectorRequest& r) {
      if (r.code == ostlink::OSTLINK_READ_PHOTO_LIBRARY)
        testing::TFakeConnector::Report(main, ostlink::OSTLINK_FILE_LIST, list);
    });
    Form->ShowOverlayPanel(false, true, Ctl(*Form).PanelInfo);
    if (c.phoneFirst) {
      testing::SendReport(main, ostlink::OSTLINK_DEVICE_ARRIVED, phone);
      ASSERT_TRUE(testing::PumpUntil([&] { return !A::Activity(*Form).Busy(); }));
      ASSERT_EQ(A::Phone(*Form).iDeviceType(), itiPhone);
    }
    ShowBackup("open sesame");
    fs::remove_all(Save);
    fs::create_directories(Save);
    bool arrived = false;
    std::string otherWork;  // a job that ran inside the copy
    const std::string copyStatus = CopyWithPump([&] {
      const bool copying = A::Activity(*Form).Holds(TActivity::acCopying);
      if (!arrived && copying && Ctl(*Form).Notifier->SectionCurrentValue() == 1) {
        arrived = true;
        c.arrive();
      }
      if (copying && A::Activity(*Form).Current() != TActivity::acCopying)
        otherWork = ActivityName(A::Activity(*Form).Current());
    });
    ASSERT_TRUE(arrived);
    EXPECT_EQ(otherWork, "") << "nothing changes the view while the copy runs";
    EXPECT_EQ(copyStatus, "Copy Finished");
    const std::map<std::string, Bytes> files = FilesUnder(Save);
    for (const auto& [name, bytes] : FlatBackupCopy()) {
      ASSERT_TRUE(files.count(name)) << name;
      EXPECT_TRUE(files.at(name) == bytes) << name;
    }
    // Kept, not lost: handled once the copy has ended.
    EXPECT_TRUE(testing::PumpUntil(
        [&] { return c.handled() && !A::Activity(*Form).Busy() && A::Activity(*Form).DeferredCount() == 0; }, 30));
    Form.reset();
    Backups.clear();
    Drives.reset();
  }
}

// ---- A Windows iPod and a photo cache -------------------------------------------------------------------------------

TEST_F(CopyTest, WindowsiPodCameraRollAndPhotoDatabase) {
  testing::TTestDrives drives;
  std::string drive;
  ShowWindowsIpod(drives, [&](const std::string& folder) { drive = folder; });
  const std::map<std::string, Bytes> ipod = scenario::IpodFiles(Library);

  // Camera roll: the files as they are.
  Ctl(*Form).MainTab->SetCheckIndex(testing::TabOfView(*Form, 3));
  CopyWithPanel();
  std::map<std::string, Bytes> expected;
  for (const std::string& path : Library.ipodCameraRoll) expected[fs::path(path).filename().string()] = ipod.at(path);
  EXPECT_EQ(FilesUnder(Save), expected);
  EXPECT_EQ(Ctl(*Form).Notifier->Caption(), "Copy Finished");
  ASSERT_EQ(Shown.size(), 1u);

  // A file that went from the iPod after it was shown is counted as failed, not passed over in silence.
  fs::remove_all(Save);
  fs::create_directories(Save);
  fs::remove(drive + Library.ipodCameraRoll[0]);
  CopyWithPanel();
  EXPECT_EQ(FilesUnder(Save).size(), 1u);
  EXPECT_EQ(Ctl(*Form).Notifier->Caption(), "Copy Finished: 1 copied, 1 failed (see log)");
  EXPECT_NE(Ctl(*Form).Notifier->Hint().find("the file is gone, or is a link or no plain file"), std::string::npos);

  // Photo Database, by album: the full-resolution files where they exist, the largest thumbnail otherwise (also
  // when the full-resolution file went away); no JPEG copies.
  fs::remove_all(Save);
  fs::create_directories(Save);
  std::string goneFull;
  for (const auto& [path, bytes] : ipod)
    if (path.find("Full Resolution") != std::string::npos) goneFull = path;
  ASSERT_FALSE(goneFull.empty());
  fs::remove(drive + goneFull);
  Ctl(*Form).MainTab->SetCheckIndex(testing::TabOfView(*Form, 4));
  ASSERT_EQ(Tiles(*Form).size(), Library.ipod.size());
  Form->ButtonCopyClick(Ctl(*Form).ButtonCopy);
  ASSERT_TRUE(Ctl(*Form).CheckBoxSaveSubFolderAlbum->Visible());
  EXPECT_TRUE(Ctl(*Form).CheckBoxSaveFullResolution->Visible());
  EXPECT_FALSE(Ctl(*Form).CheckBoxSaveConvertHEIC->Visible());
  Ctl(*Form).CheckBoxSaveSubFolderAlbum->SetSelect(true);
  Ctl(*Form).CheckBoxSaveSubFolderAlbum->Click();
  Dialogs->folders.push_back(Save);
  Ctl(*Form).ButtonCopyOK->Click();
  ExpectIdle();
  std::map<std::string, Bytes> files = FilesUnder(Save);
  ASSERT_EQ(files.size(), Library.ipod.size());
  std::string fullExt;  // a full-resolution file keeps its own extension
  for (const auto& [path, bytes] : ipod)
    if (path.find("Full Resolution") != std::string::npos) fullExt = fs::path(path).extension().string();
  int fromFullFiles = 0;
  for (const auto& [name, bytes] : files) {
    EXPECT_TRUE(Decodes(bytes)) << name;
    for (const auto& [path, full] : ipod)
      fromFullFiles += path.find("Full Resolution") != std::string::npos && full == bytes;
  }
  int withFull = 0;
  for (const scenario::TSyncedPicture& p : Library.ipod) {
    withFull += p.fullResolution;
    const std::string thumbName = p.album + "/" + std::to_string(p.id) + ".jpg";
    const std::string fullName = p.album + "/" + std::to_string(p.id) + fullExt;
    EXPECT_TRUE(files.count(thumbName) || (p.fullResolution && files.count(fullName))) << p.id;
  }
  EXPECT_EQ(fromFullFiles, withFull - 1) << "every full-resolution file that is there, and only those";
  EXPECT_EQ(Ctl(*Form).Notifier->Caption(), "Copy Finished");
}

// The iPod a copy reads from goes in the middle: the copy ends before its next item with its counts ("Copy
// Terminated"), and the view lets the iPod go once the copy has ended.
TEST_F(CopyTest, TheiPodGoingEndsACopyFromItFirst) {
  testing::TTestDrives drives;
  ShowWindowsIpod(drives);
  Ctl(*Form).MainTab->SetCheckIndex(testing::TabOfView(*Form, 4));
  const size_t items = Tiles(*Form).size();
  ASSERT_GE(items, 2u);
  bool removed = false;
  const std::string copyStatus = CopyWithPump([&] {
    if (!removed && A::Activity(*Form).Holds(TActivity::acCopying) && Ctl(*Form).Notifier->SectionCurrentValue() == 1) {
      removed = true;
      drives.RemoveDrive("IPOD");
      drives.Publish();
      Form->WMDeviceChange(win::DBT_DEVICEREMOVECOMPLETE);
      EXPECT_EQ(A::Phone(*Form).iDeviceType(), itiPodWindows) << "the view waits for the copy";
    }
  });
  ASSERT_TRUE(removed);
  EXPECT_EQ(copyStatus, "Copy Terminated: 1 copied, 0 failed, " + std::to_string(items - 1) + " not copied");
  EXPECT_EQ(FilesUnder(Save).size(), 1u);
  EXPECT_TRUE(Dialogs->boxes.empty()) << "ended without a question";
  EXPECT_TRUE(testing::PumpUntil([&] { return A::Phone(*Form).iDeviceType() == itNone; }, 10));
  // The view says the iPod went; the status line keeps how the copy ended.
  EXPECT_EQ(Ctl(*Form).LabelMediaErrorMSG->Caption(), "iPod Disconnected");
  EXPECT_EQ(Ctl(*Form).Notifier->Caption(), "Copy Terminated: 1 copied, 0 failed, 2 not copied");
  EXPECT_FALSE(A::Activity(*Form).Busy());
}

// The end shows the folder chosen in the file manager, with what the copy put there selected: the last file
// when it lies there, the sub-folder it went into when the options made one; the folder itself when neither is
// there any more. Before, a copy into sub-folders showed the inside of a sub-folder instead.
TEST_F(CopyTest, TheEndShowsTheFolderChosen) {
  Form = MakeMainForm();
  std::vector<std::string> shell;
  win::SetShellHook([&](win::TShellVerb verb, const std::string& target) {
    shell.push_back((verb == win::TShellVerb::svSelectFile ? "select " : "open ") + target);
    return true;
  });
  std::ofstream(Save + "IMG_0001.JPG") << "picture";
  fs::create_directories(Save + "2024-06");
  std::ofstream(Save + "2024-06/IMG_0004.JPG") << "picture";
  A::EndCopy(*Form, Save, Save + "IMG_0001.JPG");
  A::EndCopy(*Form, Save, Save + "2024-06/IMG_0004.JPG");
  A::EndCopy(*Form, Save, Save + "IMG_0002.JPG");       // gone since (or never written)
  A::EndCopy(*Form, Save, Save + "gone/IMG_0003.JPG");  // its sub-folder too
  const std::string folder = fs::canonical(Save).string();
  EXPECT_EQ(shell, (std::vector<std::string>{"select " + folder + "/IMG_0001.JPG", "select " + folder + "/2024-06",
                                             "open " + folder, "open " + folder}));
}

// An iPod's camera roll holding links: a camera-roll file that links to a private file of the user's, and a
// DCIM folder that links to the user's pictures. Neither is shown nor copied; the iPod's own files are.
TEST_F(CopyTest, IpodLinksAreNeitherShownNorCopied) {
  testing::TTestDrives drives;
  const std::map<std::string, Bytes> ipod = scenario::IpodFiles(Library);
  ShowWindowsIpod(drives, [&](const std::string& drive) {
    const std::string secret = TestRoot() + "home/.ssh/id_ed25519";
    const std::string pictures = TestRoot() + "home/Pictures/mine/";
    fs::create_directories(fs::path(secret).parent_path());
    fs::create_directories(pictures);
    testsupport::WriteFile(secret, "-----BEGIN OPENSSH PRIVATE KEY-----");
    testsupport::WriteFile(pictures + "holiday.jpg", ipod.at(Library.ipodCameraRoll[0]));
    fs::create_symlink(secret, drive + "DCIM/100APPLE/IMG_9999.JPG");
    fs::create_symlink(pictures, drive + "DCIM/999LINK");
  });
  Ctl(*Form).MainTab->SetCheckIndex(testing::TabOfView(*Form, 3));
  EXPECT_EQ(Tiles(*Form).size(), Library.ipodCameraRoll.size());
  CopyWithPanel();
  std::map<std::string, Bytes> expected;
  for (const std::string& path : Library.ipodCameraRoll) expected[fs::path(path).filename().string()] = ipod.at(path);
  EXPECT_EQ(FilesUnder(Save), expected);
  EXPECT_EQ(Ctl(*Form).Notifier->Caption(), "Copy Finished");
}

// A hostile iPod: a file named like a temporary of a process that is gone lies in its camera folder, and a
// camera-roll file there fails (it went after it was shown). The copy's end removes temporaries only in the
// folders the copy wrote into: nothing on the source is touched.
TEST_F(CopyTest, TheCopysEndRemovesNothingOnTheSource) {
  testing::TTestDrives drives;
  std::string drive;
  const std::string planted = "DCIM/100APPLE/.lumora-" + std::to_string(testsupport::PidOfAnEndedProcess()) + "-abcdef";
  ShowWindowsIpod(drives, [&](const std::string& folder) {
    drive = folder;
    testsupport::WriteFile(folder + planted, "the iPod's own file");
  });
  Ctl(*Form).MainTab->SetCheckIndex(testing::TabOfView(*Form, 3));
  fs::remove(drive + Library.ipodCameraRoll[0]);
  CopyWithPanel();
  EXPECT_EQ(
      Ctl(*Form).Notifier->Caption().rfind(
          "Copy Finished: " + std::to_string(Library.ipodCameraRoll.size() - 1) + " copied, 1 failed (see log)", 0),
      0u)
      << Ctl(*Form).Notifier->Caption();
  ASSERT_TRUE(fs::exists(drive + planted)) << "a file on the source was removed";
  EXPECT_EQ(testsupport::ReadFile(drive + planted), "the iPod's own file");
}

// A backup's Live Photo whose name is cut at ":" while its extension is taken after "/": its movie is written
// beside its picture inside the chosen folder, never into a sibling folder whose name holds that extension.
TEST_F(CopyTest, ALivePhotosMovieStaysInTheChosenFolderWhateverItsName) {
  scenario::TScenario library = scenario::MakeScenario();
  const auto live =
      std::find_if(library.assets.begin(), library.assets.end(), [](const scenario::TAsset& a) { return a.livePhoto; });
  ASSERT_NE(live, library.assets.end());
  live->fileName = "IMG:.01";
  Save = TestRoot() + "home/Pictures/Backup 2024.12.01/";
  const std::string sibling = TestRoot() + "home/Pictures/Backup 2024.12.MOV/";
  fs::create_directories(Save);
  fs::create_directories(sibling);
  Form = MakeMainForm();
  Form->ShowOverlayPanel(false, true, Ctl(*Form).PanelInfo);
  ShowBackupOf(library);
  CopyWithPanel();
  EXPECT_EQ(Ctl(*Form).Notifier->Caption(), "Copy Finished");
  EXPECT_TRUE(fs::is_empty(sibling)) << "written outside the chosen folder: "
                                     << fs::directory_iterator(sibling)->path();
  const std::map<std::string, Bytes> files = FilesUnder(Save);
  ASSERT_TRUE(files.count("_01"));
  EXPECT_TRUE(files.at("_01") == scenario::AssetFileBytes(library, *live));
  ASSERT_TRUE(files.count("_01.MOV"));
  EXPECT_TRUE(files.at("_01.MOV") == scenario::MovieFileBytes(*live));
}

// A copy takes the choices of the panel it was started from and of no other: the menu's "Copy" after a panel
// that was closed with its boxes changed copies as an unchanged panel would (flat, with the JPEG copies and the
// Live Photo's movie). Before, the closed panel's boxes counted: day folders, no JPEG copy, no movie.
TEST_F(CopyTest, AMenuCopyTakesNoBoxOfAPanelClosedBefore) {
  OpenEncryptedBackup();
  Form->ButtonCopyClick(Ctl(*Form).ButtonCopy);
  ASSERT_TRUE(Ctl(*Form).PanelCopy->Visible());
  ASSERT_TRUE(Ctl(*Form).CheckBoxSaveSubFolderTakenDate->Visible());
  Ctl(*Form).CheckBoxSaveSubFolderTakenDate->SetSelect(true);
  Ctl(*Form).CheckBoxSaveSubFolderTakenDate->Click();
  Ctl(*Form).CheckBoxSaveConvertHEIC->SetSelect(false);
  Ctl(*Form).CheckBoxSaveCopyLivephoto->SetSelect(false);
  Ctl(*Form).ButtonCopyClose->Click();

  Dialogs->folders.push_back(Save);
  Form->CopyOutPhotoClick(nullptr);  // the menu's "Copy": no panel
  ExpectIdle();
  EXPECT_EQ(Ctl(*Form).Notifier->Caption(), "Copy Finished");
  std::map<std::string, Bytes> files = FilesUnder(Save);
  for (const auto& [name, bytes] : FlatBackupCopy(true)) {
    ASSERT_TRUE(files.count(name)) << name;
    EXPECT_TRUE(files[name] == bytes) << name;
    if (fs::path(name).extension() == ".HEIC") EXPECT_TRUE(files.count(name + ".jpg")) << name;
  }
}

// The copy of a photo cache opens no panel and takes none of the last panel's boxes: after an iPod's album copy
// with "Create Sub Folder : Album Name" ticked, the cache's pictures land in the folder chosen itself. Before,
// they went into "Untitled/", the album folder of pictures that have no album.
TEST_F(CopyTest, ACopyWithoutThePanelTakesNoneOfTheLastPanelsBoxes) {
  testing::TTestDrives drives;
  ShowWindowsIpod(drives);
  Ctl(*Form).MainTab->SetCheckIndex(testing::TabOfView(*Form, 4));
  Form->ButtonCopyClick(Ctl(*Form).ButtonCopy);
  ASSERT_TRUE(Ctl(*Form).CheckBoxSaveSubFolderAlbum->Visible());
  Ctl(*Form).CheckBoxSaveSubFolderAlbum->SetSelect(true);
  Ctl(*Form).CheckBoxSaveSubFolderAlbum->Click();
  const std::string albums = Save + "albums/";
  fs::create_directories(albums);
  Dialogs->folders.push_back(albums);
  Ctl(*Form).ButtonCopyOK->Click();
  ExpectIdle();
  for (const auto& [name, bytes] : FilesUnder(albums))
    EXPECT_NE(name.find('/'), std::string::npos) << name << " is in no album folder";

  const std::string parent = TestRoot() + "home/Music/iTunes/";
  scenario::WritePhotoCache(parent + "iPod Photo Cache", Library);
  Dialogs->folders.push_back(parent);
  Ctl(*Form).ButtonOpeniTunesCache->Click();
  ASSERT_EQ(Tiles(*Form).size(), Library.ipod.size());
  const std::string cache = Save + "cache/";
  fs::create_directories(cache);
  Dialogs->folders.push_back(cache);
  Form->ButtonCopyClick(Ctl(*Form).ButtonCopy);
  ExpectIdle();
  std::map<std::string, Bytes> expected;
  for (const scenario::TSyncedPicture& p : Library.ipod) expected[std::to_string(p.id) + ".jpg"];
  std::map<std::string, Bytes> files = FilesUnder(cache);
  for (auto& [name, bytes] : files) bytes.clear();
  EXPECT_EQ(files, expected);
  EXPECT_EQ(Ctl(*Form).Notifier->Caption(), "Copy Finished");
}

TEST_F(CopyTest, PhotoCacheCopiesWithoutThePanel) {
  Form = MakeMainForm();
  Form->ShowOverlayPanel(false, true, Ctl(*Form).PanelInfo);
  const std::string parent = TestRoot() + "home/Music/iTunes/";
  scenario::WritePhotoCache(parent + "iPod Photo Cache", Library);
  Dialogs->folders.push_back(parent);
  Ctl(*Form).ButtonOpeniTunesCache->Click();
  ASSERT_EQ(Tiles(*Form).size(), Library.ipod.size());
  Dialogs->folders.push_back(Save);
  Form->ButtonCopyClick(Ctl(*Form).ButtonCopy);
  ExpectIdle();
  std::map<std::string, Bytes> files = FilesUnder(Save);
  ASSERT_EQ(files.size(), Library.ipod.size());
  for (const scenario::TSyncedPicture& p : Library.ipod) {
    const std::string name = std::to_string(p.id) + ".jpg";
    ASSERT_TRUE(files.count(name)) << name;
    EXPECT_TRUE(Decodes(files[name])) << name;
  }
  EXPECT_EQ(Ctl(*Form).Notifier->Caption(), "Copy Finished");
  ASSERT_EQ(Shown.size(), 1u);

  // Whatever an earlier panel left in the full-resolution box (hidden here), the copy asks for the full-resolution
  // files as an unchanged panel would: the cache holds none, so every picture still comes as its largest thumbnail.
  Ctl(*Form).CheckBoxSaveFullResolution->SetSelect(false);
  const std::string again = Save + "again/";
  fs::create_directories(again);
  Dialogs->folders.push_back(again);
  Form->ButtonCopyClick(Ctl(*Form).ButtonCopy);
  ExpectIdle();
  EXPECT_EQ(FilesUnder(again), files);
  EXPECT_EQ(Ctl(*Form).Notifier->Caption(), "Copy Finished");
}

// The folder a copy went into is where the next folder picker opens, a copy's or the photo cache's, and the
// settings keep it for the next start.
TEST_F(CopyTest, TheFolderPickersOpenWhereTheLastCopyWent) {
  Form = MakeMainForm();
  Form->ShowOverlayPanel(false, true, Ctl(*Form).PanelInfo);
  const std::string first = TestRoot() + "home/Documents/Vorlan/Vorlan Lumora/";
  const std::string parent = TestRoot() + "home/Music/iTunes/";
  scenario::WritePhotoCache(parent + "iPod Photo Cache", Library);
  Dialogs->folders.push_back(parent);
  Ctl(*Form).ButtonOpeniTunesCache->Click();
  ASSERT_EQ(Tiles(*Form).size(), Library.ipod.size());
  Dialogs->folders.push_back(Save);
  Form->ButtonCopyClick(Ctl(*Form).ButtonCopy);
  ExpectIdle();
  const std::string again = Save + "again/";
  fs::create_directories(again);
  Dialogs->folders.push_back(again);
  Form->ButtonCopyClick(Ctl(*Form).ButtonCopy);
  ExpectIdle();
  EXPECT_EQ(FilesUnder(again).size(), Library.ipod.size());
  Form->ShowiTunesCachePanel();
  Ctl(*Form).ButtonOpeniTunesCache->Click();  // and cancelled
  EXPECT_EQ(Dialogs->starts, (std::vector<std::string>{first, first, Save, again}));
  Form->Close();
  EXPECT_EQ(testing::ReadSetting(kSettingSaveFolder), again);
}

// ---- Durable once, at the end ---------------------------------------------------------------------------------------

// The flush of the copy's batch, watched: what the window said and what the folder held when it ran.
struct TFlushWatch {
  TFormMain* form = nullptr;
  std::string save;
  int error = 0;  // the flush fails with this
  int flushes = 0;
  std::string captionAtFlush;
  size_t filesAtFlush = 0;
};
TFlushWatch* gFlushWatch = nullptr;

int WatchedFlush(int) {
  TFlushWatch& w = *gFlushWatch;
  ++w.flushes;
  w.captionAtFlush = Ctl(*w.form).Notifier->Caption();
  w.filesAtFlush = FilesUnder(w.save).size();
  if (w.error == 0) return 0;
  errno = w.error;
  return -1;
}

TEST_F(CopyTest, CopyFinishedComesOnlyAfterTheFilesAreFlushedAndAFailedFlushFailsTheCopy) {
  testing::TTestDrives drives;
  const std::string drive = drives.AddDrive("IPOD") + "/";
  scenario::WriteWindowsIpod(drive, Library);
  drives.Publish();
  Form = MakeMainForm();
  Form->ShowOverlayPanel(false, true, Ctl(*Form).PanelInfo);
  Ctl(*Form).MainTab->SetCheckIndex(testing::TabOfView(*Form, 3));
  TFlushWatch watch{Form.get(), Save};
  gFlushWatch = &watch;
  rtl::TWriteBatch::SetFlushForTests(WatchedFlush);

  CopyWithPanel();
  // One flush of the save folder's file system, when every file had been written and the copy had not
  // yet said it was done.
  EXPECT_EQ(watch.flushes, 1);
  EXPECT_EQ(watch.filesAtFlush, Library.ipodCameraRoll.size());
  EXPECT_NE(watch.captionAtFlush.rfind("Copy", 0), 0u) << watch.captionAtFlush;
  EXPECT_EQ(Ctl(*Form).Notifier->Caption(), "Copy Finished");
  EXPECT_FALSE(fs::exists(A::DataDir(*Form) + kCopyJournalFile));

  // The disk reports an error as the files are flushed: the copy fails with that reason, not "Copy Finished".
  fs::remove_all(Save);
  fs::create_directories(Save);
  watch.error = EIO;
  CopyWithPanel();
  rtl::TWriteBatch::SetFlushForTests(nullptr);
  gFlushWatch = nullptr;
  EXPECT_EQ(watch.flushes, 2);
  const std::string caption = Ctl(*Form).Notifier->Caption();
  EXPECT_EQ(caption.rfind("Copy Failed: ", 0), 0u) << caption;
  EXPECT_NE(caption.find(std::strerror(EIO)), std::string::npos) << caption;
  EXPECT_FALSE(fs::exists(A::DataDir(*Form) + kCopyJournalFile));
}

// ---- The gate against a swapped folder ------------------------------------------------------------------------------

// The adversary of the copy's gate: while a backup copy by album with JPEG copies runs, a thread swaps the album's
// folder for a link to a folder outside and back as fast as it can. Nothing is written or left outside; every
// item, and every JPEG copy of one, is whole inside the chosen folder (in the album's folder, or in the one the
// unique-name rule made beside it while the link held its name) or counts as failed with its reason. Before, the
// gate checked the path and the write looked it up again: pictures, JPEG copies and temporaries went through the
// link, and the copy still said "Copy Finished".
TEST_F(CopyTest, ABackupCopyByAlbumWritesNothingThroughItsFolderSwappedForALink) {
  constexpr int kRuns = 4;
  scenario::TScenarioOptions options;
  options.assets = 45;  // every third of them in "Album 1"
  options.albums = 1;
  const scenario::TScenario library = scenario::MakeScenario(options);
  Form = MakeMainForm();
  Form->ShowOverlayPanel(false, true, Ctl(*Form).PanelInfo);
  ShowBackupOf(library, "");
  Ctl(*Form).MainTab->SetCheckIndex(testing::TabOfView(*Form, 4));
  int row = 0;
  for (int r = 1; r < Ctl(*Form).GridAlbum->RowCount(); ++r)
    if (Ctl(*Form).GridAlbum->Cells(1, r) == "Album 1") row = r;
  ASSERT_GT(row, 0);
  Ctl(*Form).GridAlbum->SelectRowsClear();
  Ctl(*Form).GridAlbum->SelectRow(row, true, false);
  Form->GridAlbumSelectRows(Ctl(*Form).GridAlbum);
  const int album = static_cast<int>(library.albums.size()) - 1;
  ASSERT_EQ(library.albums[static_cast<size_t>(album)].title, "Album 1");
  std::vector<testing::TRacedItem> items;
  std::vector<std::string> movies;
  for (const scenario::TAsset& a : library.assets) {
    if (std::find(a.albums.begin(), a.albums.end(), album) == a.albums.end()) continue;
    const Bytes bytes = scenario::AssetFileBytes(library, a);
    items.push_back({std::string(bytes.begin(), bytes.end()), a.type == scenario::TAssetType::heic});
    const Bytes movie = a.livePhoto ? scenario::MovieFileBytes(a) : Bytes();
    if (a.livePhoto) movies.emplace_back(movie.begin(), movie.end());
  }
  ASSERT_EQ(items.size(), 15u);
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    Save = TestRoot() + "home/Pictures/race " + std::to_string(run) + "/";
    const std::string outside = TestRoot() + "outside " + std::to_string(run) + "/";
    fs::create_directories(Save);
    fs::create_directories(outside);
    {
      testsupport::TFolderSwapper swapper(Save + "Album 1", outside);
      Form->ButtonCopyClick(Ctl(*Form).ButtonCopy);
      ASSERT_TRUE(Ctl(*Form).CheckBoxSaveSubFolderAlbum->Visible());
      Ctl(*Form).CheckBoxSaveSubFolderAlbum->SetSelect(true);
      Ctl(*Form).CheckBoxSaveSubFolderAlbum->Click();
      Dialogs->folders.push_back(Save);
      Ctl(*Form).ButtonCopyOK->Click();
      ExpectIdle();
      EXPECT_GT(swapper.Swaps(), 100u) << "the adversary was at work";
    }
    EXPECT_EQ(testsupport::ListNames(outside), std::vector<std::string>()) << "written outside the chosen folder";
    EXPECT_EQ(testing::CheckRacedCopy(Save, items, movies, A::CopyTally(*Form)), "");
    if (A::CopyTally(*Form).FailedCount() > 0) {
      EXPECT_NE(Ctl(*Form).Notifier->Caption(), "Copy Finished");
    }
  }
}

}  // namespace
}  // namespace lumora
