// The main window over generated sources: backups of each photo-library layout, plain and encrypted (right,
// wrong and blank-ended passwords, incomplete, damaged and renamed), iTunes photo caches (Open, Search,
// Stop) and a device's and an iPod's camera rolls; what the views show (tabs, tiles, album rows, faces,
// Live Photo and movie marks), the selection gestures, the progress bar and the idle window afterwards.
#include <QApplication>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "backups/backup_keybag.h"
#include "backups/itunes_backups_manager.h"
#include "controls/control_common.h"
#include "controls/orb_popup_menu.h"
#include "foundation/common_controller.h"
#include "foundation/gui/gui_pump.h"
#include "foundation/gui/resources.h"
#include "foundation/itunes_cache_info.h"
#include "foundation/process_messages.h"
#include "mainwindow/form_test_support.h"
#include "mainwindow/thumb_pictures.h"
#include "mainwindow/view_support.h"
#include "mainwindow/view_test_support.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/file_io.h"
#include "platform/vcl/dialogs.h"
#include "testing/scenario/sources.h"

namespace lumora {

namespace {

namespace fs = std::filesystem;
using Access = TFormMainTestAccess;
using testing::MakeMainForm;
using testing::Settle;
using testing::TestRoot;

// Answers message boxes and folder pickers from a script and records them.
class TScriptedDialogs : public vcl::IDialogService {
 public:
  int MessageBox(vcl::TWinControl*, const std::string& text, const std::string&, unsigned) override {
    boxes.push_back(text);
    return answer;
  }
  std::string SelectFolder(vcl::TWinControl*, const std::string&, const std::string&, bool) override {
    if (folders.empty()) return {};
    std::string f = folders.front();
    folders.erase(folders.begin());
    return f;
  }
  std::vector<std::string> boxes;
  std::vector<std::string> folders;
  int answer = vcl::IDNO;
};

std::vector<TiPhoneImageSelect*> Tiles(TFormMain& f) {
  std::vector<TiPhoneImageSelect*> tiles;
  for (int i = 0; i < Ctl(f).ImagesBox->ControlCount(); ++i)
    if (auto* t = dynamic_cast<TiPhoneImageSelect*>(Ctl(f).ImagesBox->Controls(i))) tiles.push_back(t);
  return tiles;
}

std::vector<TiPhoneImagePerson*> Faces(TFormMain& f) {
  std::vector<TiPhoneImagePerson*> faces;
  for (int i = 0; i < Ctl(f).PersonBox->ControlCount(); ++i)
    if (auto* t = dynamic_cast<TiPhoneImagePerson*>(Ctl(f).PersonBox->Controls(i))) faces.push_back(t);
  return faces;
}

std::vector<std::string> TabTexts(TFormMain& f) {
  std::vector<std::string> texts;
  for (int i = 1; i <= Ctl(f).MainTab->TabCount(); ++i) texts.push_back(Ctl(f).MainTab->GetText(i));
  return texts;
}

std::set<std::string> Selected(TFormMain& f) {
  std::set<std::string> names;
  for (TiPhoneImageSelect* t : Tiles(f))
    if (t->Selected()) names.insert(t->Name());
  return names;
}

std::vector<std::string> AlbumRows(TFormMain& f) {
  std::vector<std::string> rows;
  for (int r = 1; r < Ctl(f).GridAlbum->RowCount(); ++r)
    if (!Ctl(f).GridAlbum->Cells(1, r).empty())
      rows.push_back(Ctl(f).GridAlbum->Cells(1, r) + "=" + Ctl(f).GridAlbum->Cells(2, r));
  return rows;
}

class ViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetUserState();
    InstallGuiProcessMessagesHook();
    auto dialogs = std::make_unique<TScriptedDialogs>();
    dialogs_ = dialogs.get();
    previous_ = vcl::SetDialogService(std::move(dialogs));
    form_ = MakeMainForm();
    form_->ShowOverlayPanel(false, true, Ctl(*form_).PanelInfo);  // the first run's notice
    root_ = TiTunesBackupsManager::GetInstance()->BackupRootApple();
    fs::create_directories(root_);
  }
  void TearDown() override {
    SetProcessMessagesHook({});
    form_.reset();
    backups_.clear();
    vcl::SetDialogService(std::move(previous_));
  }

  // A node of the backups branch for the folder; the backup object lives as long as the test.
  PTreeViewPanel BackupNode(const std::string& folder) {
    std::unique_ptr<TBackupInfo> info = TiTunesBackupsManager::GetInstance()->GetiTunesBackupInfo(folder);
    if (!info) {
      ADD_FAILURE() << "no backup at " << folder;
      return nullptr;
    }
    TBackupInfo* backup = info.get();
    backups_.push_back(std::move(info));
    return form_->AddTreeNode(Access::BackupsRoot(*form_), TSourceNode::snBackup, backup->GetDeviceDisplayName(), "",
                              "", true, TTreeNodeData::Referring(backup));
  }

  // Runs f while recording the highest share of the progress bar that the pump ever saw.
  int MaxProgressDuring(const std::function<void()>& f) {
    int highest = 0;
    SetProcessMessagesHook([&] {
      highest = std::max(highest, Ctl(*form_).Notifier->Percent());
      return ProcessGuiMessages();
    });
    f();
    InstallGuiProcessMessagesHook();
    return highest;
  }

  // Not busy, and no loader left turning.
  void ExpectIdle() {
    EXPECT_FALSE(Access::Activity(*form_).Busy());
    EXPECT_FALSE(Ctl(*form_).ImageLoader->Animate());
  }

  std::unique_ptr<TFormMain> form_;
  std::vector<std::unique_ptr<TBackupInfo>> backups_;
  TScriptedDialogs* dialogs_ = nullptr;
  std::unique_ptr<vcl::IDialogService> previous_;
  std::string root_;
};

// ---- Backups of each layout --------------------------------------------------------------------------------

TEST_F(ViewsTest, NewestLayoutBackupShowsItsTabsAlbumsAndPersons) {
  const std::string folder = testing::MakeBackupFixture(root_, {});
  PTreeViewPanel node = BackupNode(folder);
  const int progress = MaxProgressDuring([&] { form_->TreeViewPanelClick(node); });
  ExpectIdle();
  EXPECT_EQ(progress, 100);
  EXPECT_EQ(TFormMainTestAccess::DisplayType(*form_), pdtThumbs);
  EXPECT_TRUE(Ctl(*form_).ImagesBox->Visible());
  EXPECT_FALSE(Ctl(*form_).GridAlbum->Visible());
  EXPECT_EQ(Ctl(*form_).Notifier->Caption(), "");  // a finished load leaves the status line empty

  // iOS 15: the camera roll is "Recents"; the fixture has a library, a shared album, albums and persons.
  EXPECT_EQ(TabTexts(*form_),
            (std::vector<std::string>{"       Recents        ", "        Library        ", "        Shared        ",
                                      "        Albums        ", "        Person        "}));
  // Camera roll: saved types 3 and 6, neither hidden nor trashed, in key order.
  const std::vector<int> cameraRoll = {1, 2, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 27, 28};
  std::vector<TiPhoneImageSelect*> tiles = Tiles(*form_);
  ASSERT_EQ(tiles.size(), cameraRoll.size());
  for (size_t i = 0; i < tiles.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%04d.", cameraRoll[i]);
    EXPECT_NE(tiles[i]->ImageFilePathIniDevice.find(name), std::string::npos) << tiles[i]->ImageFilePathIniDevice;
    EXPECT_EQ(tiles[i]->AlbumName, "Recents");
    EXPECT_EQ(tiles[i]->IsLivePhoto, cameraRoll[i] == 2 || cameraRoll[i] == 8) << cameraRoll[i];
    EXPECT_FALSE(tiles[i]->Bitmap.Image().isNull());
  }
  // Tiles in rows from the top, none overlapping.
  EXPECT_EQ(tiles[0]->Top(), 4);
  EXPECT_EQ(tiles[1]->Left(), tiles[0]->Left() + 72);

  // Albums: the database's own albums first, then the reader's, never the camera roll or unknown kinds.
  Ctl(*form_).MainTab->SetCheckIndex(testing::TabOfView(*form_, 4));
  ExpectIdle();
  EXPECT_TRUE(Ctl(*form_).GridAlbum->Visible());
  const std::vector<std::string> rows = AlbumRows(*form_);
  ASSERT_GE(rows.size(), 5u);
  EXPECT_EQ(rows[0], "Trip=1");
  EXPECT_EQ(rows[1], "Shared Stuff=1");
  EXPECT_EQ(rows[2], "Library X=1");
  for (const std::string& r : rows) {
    EXPECT_EQ(r.rfind("Recents=", 0), std::string::npos);
    EXPECT_EQ(r.rfind("Weird=", 0), std::string::npos);
  }
  EXPECT_NE(std::find(rows.begin(), rows.end(), "Hidden=1"), rows.end());
  EXPECT_NE(std::find(rows.begin(), rows.end(), "Recently Deleted=1"), rows.end());
  // Every album row is shown at once (the trashed and hidden photos among them).
  EXPECT_GE(Tiles(*form_).size(), 3u);
  // Narrowed to one album; then none.
  Ctl(*form_).GridAlbum->SelectRowsClear();
  form_->GridAlbumSelectRowsClear(Ctl(*form_).GridAlbum);
  EXPECT_FALSE(Ctl(*form_).ImagesBox->Visible());
  EXPECT_EQ(Ctl(*form_).LabelMediaErrorMSG->Caption(), "No Album Selected");
  Ctl(*form_).GridAlbum->SelectRow(1, true, false);
  form_->GridAlbumSelectRows(Ctl(*form_).GridAlbum);
  ASSERT_EQ(Tiles(*form_).size(), 1u);
  EXPECT_EQ(Tiles(*form_)[0]->AlbumName, "Trip");
  ExpectIdle();

  // Library and Shared show their albums' photos.
  Ctl(*form_).MainTab->SetCheckIndex(testing::TabOfView(*form_, 1));
  ASSERT_EQ(Tiles(*form_).size(), 1u);
  EXPECT_NE(Tiles(*form_)[0]->ImageFilePathIniDevice.find("IMG_0018"), std::string::npos);
  Ctl(*form_).MainTab->SetCheckIndex(testing::TabOfView(*form_, 2));
  ASSERT_EQ(Tiles(*form_).size(), 1u);
  EXPECT_NE(Tiles(*form_)[0]->ImageFilePathIniDevice.find("IMG_0017"), std::string::npos);

  // Persons: the visible face groups by type, named by display name, else full name.
  Ctl(*form_).MainTab->SetCheckIndex(testing::TabOfView(*form_, 6));
  ExpectIdle();
  EXPECT_EQ(TFormMainTestAccess::DisplayType(*form_), pdtPerson);
  std::vector<TiPhoneImagePerson*> faces = Faces(*form_);
  ASSERT_EQ(faces.size(), 3u);
  EXPECT_EQ(faces[0]->DisplayName(), "Alice");
  EXPECT_EQ(faces[1]->DisplayName(), "Bob Full");
  EXPECT_EQ(faces[2]->DisplayName(), "");
  EXPECT_TRUE(faces[0]->IsFavorite());
  EXPECT_FALSE(faces[2]->IsFavorite());
  EXPECT_FALSE(faces[0]->GPImage().isNull());
  EXPECT_EQ(faces[1]->Left(), faces[0]->Left() + 104);

  // A face shows that person's photos with a Back button; Back shows the same faces again.
  form_->PersonBoxMouseUp(faces[0], vcl::mbLeft, 0, 5, 5);
  ExpectIdle();
  ASSERT_EQ(Tiles(*form_).size(), 2u);
  for (TiPhoneImageSelect* t : Tiles(*form_)) EXPECT_EQ(t->PersonName, "Alice");
  EXPECT_TRUE(Ctl(*form_).ButtonBack->Visible());
  EXPECT_FALSE(Ctl(*form_).MainTab->Visible());
  EXPECT_EQ(Ctl(*form_).LabelTopTitle->Caption(), "Alice");
  Ctl(*form_).ButtonBack->Click();
  ExpectIdle();
  EXPECT_EQ(Faces(*form_), faces);
  EXPECT_TRUE(Ctl(*form_).PersonBox->Visible());
  EXPECT_TRUE(Ctl(*form_).MainTab->Visible());
  EXPECT_FALSE(Ctl(*form_).ButtonBack->Visible());
  EXPECT_TRUE(Tiles(*form_).empty());
}

// Whether the check picture in a cell of the album list is a checked one: a ticked box is mostly blue.
bool Ticked(const QImage& shot, const vcl::TRect& cell) {
  int blue = 0;
  for (int x = cell.Left; x < cell.Right && x < shot.width(); ++x)
    for (int y = cell.Top; y < cell.Bottom && y < shot.height(); ++y) {
      const QColor c = shot.pixelColor(x, y);
      blue += c.blue() > 200 && c.red() < 120;
    }
  return blue > 60;
}

// The album list's boxes show the selection: a selected row's box is ticked, the others' are empty, and the
// header's box is ticked only while every row is.
TEST_F(ViewsTest, AlbumListTicksTheSelectedRows) {
  form_->TreeViewPanelClick(BackupNode(testing::MakeBackupFixture(root_, {})));
  Ctl(*form_).MainTab->SetCheckIndex(testing::TabOfView(*form_, 4));
  ExpectIdle();
  TOrbStringGrid* grid = Ctl(*form_).GridAlbum;
  ASSERT_TRUE(grid->Visible());
  const int rows = std::min(grid->RowCount(), grid->ClientHeight() / grid->DefaultRowHeight());
  ASSERT_GE(rows, 5);
  auto ticks = [&] {
    testing::Settle();
    const QImage shot = grid->ClientWidget()->grab().toImage();
    std::string marks;
    for (int row = 0; row < rows; ++row) marks += Ticked(shot, grid->CellRect(0, row)) ? 'x' : '.';
    return marks;
  };
  EXPECT_EQ(ticks(), std::string(rows, 'x')) << "every album is shown at first";
  grid->SelectRowsClear();
  grid->SelectRow(1, true, false);
  grid->SelectRow(3, true, false);
  form_->GridAlbumSelectRows(grid);
  EXPECT_EQ(ticks(), ".x.x" + std::string(rows - 4, '.'));
  grid->SelectRowsClear();
  EXPECT_EQ(ticks(), std::string(rows, '.'));
}

TEST_F(ViewsTest, OlderLayoutsShowTheirCameraRollsAndPersons) {
  struct Case {
    testing::TPhotosLayout layout;
    size_t cameraRoll;  // worked out from the fixture's rows
    size_t persons;
    std::vector<std::string> tabs;
  } cases[] = {
      {testing::TPhotosLayout::psv1, 3, 0, {"       Recents        ", "        Albums        "}},
      {testing::TPhotosLayout::psv2,
       4,
       2,
       {"       Recents        ", "        Library        ", "        Shared        ", "        Albums        ",
        "        Person        "}},
  };
  int n = 0;
  for (const Case& c : cases) {
    testing::TBackupFixture fixture;
    fixture.layout = c.layout;
    fixture.udid = "0000000000000000000000" + std::to_string(10 + n++);
    PTreeViewPanel node = BackupNode(testing::MakeBackupFixture(root_, fixture));
    form_->TreeViewPanelClick(node);
    ExpectIdle();
    EXPECT_EQ(TabTexts(*form_), c.tabs);
    EXPECT_EQ(Tiles(*form_).size(), c.cameraRoll);
    if (c.persons > 0) {
      Ctl(*form_).MainTab->SetCheckIndex(testing::TabOfView(*form_, 6));
      EXPECT_EQ(Faces(*form_).size(), c.persons);
    }
  }
}

// ---- A newcomer's encrypted backup ------------------------------------------------------------------------

// The scenario generator's camera roll in an encrypted backup: the password opens it, and the library,
// albums and persons show what the scenario put in (expectations counted from the scenario itself).
TEST_F(ViewsTest, ScenarioEncryptedBackupIsBrowsedAfterItsPassword) {
  const scenario::TScenario library = scenario::MakeScenario();
  scenario::TDeviceOptions device;
  device.thumbnails = {scenario::TThumbFile::t4031};
  const std::string folder = root_ + device.udid + "/";
  scenario::WriteITunesBackup(folder, library, device, "open sesame");
  form_->TreeViewPanelClick(BackupNode(folder));
  ASSERT_EQ(TFormMainTestAccess::DisplayType(*form_), pdtiTunesBackup);
  Ctl(*form_).EditBackupInfoPassword->SetEditText("open sesame");
  Ctl(*form_).ButtonBackupInfoDecrypt->OnClick(Ctl(*form_).ButtonBackupInfoDecrypt);
  ExpectIdle();
  ASSERT_EQ(TFormMainTestAccess::DisplayType(*form_), pdtThumbs);

  std::vector<TiPhoneImageSelect*> tiles = Tiles(*form_);
  ASSERT_EQ(tiles.size(), library.assets.size());
  for (size_t i = 0; i < tiles.size(); ++i) {
    EXPECT_EQ(tiles[i]->ImageFilePathIniDevice, library.assets[i].DevicePath());
    EXPECT_EQ(tiles[i]->IsLivePhoto, library.assets[i].livePhoto) << i;
    EXPECT_EQ(tiles[i]->TakenUnixTime, library.assets[i].taken) << i;
  }
  Ctl(*form_).MainTab->SetCheckIndex(testing::TabOfView(*form_, 4));
  const std::vector<std::string> rows = AlbumRows(*form_);
  for (size_t a = 0; a < library.albums.size(); ++a) {
    size_t members = 0;
    for (const scenario::TAsset& asset : library.assets)
      members += std::count(asset.albums.begin(), asset.albums.end(), static_cast<int>(a));
    const std::string row = library.albums[a].title + "=" + std::to_string(members);
    EXPECT_NE(std::find(rows.begin(), rows.end(), row), rows.end()) << row;
  }
  Ctl(*form_).MainTab->SetCheckIndex(testing::TabOfView(*form_, 6));
  const std::vector<TiPhoneImagePerson*> faces = Faces(*form_);
  ASSERT_EQ(faces.size(), library.persons.size());
  std::set<std::string> names;
  for (TiPhoneImagePerson* f : faces) names.insert(f->DisplayName());
  for (const scenario::TPerson& p : library.persons) EXPECT_EQ(names.count(p.name), 1u) << p.name;
  TiPhoneImagePerson* alice = faces[0]->DisplayName() == "Alice" ? faces[0] : faces[1];
  form_->PersonBoxMouseUp(alice, vcl::mbLeft, 0, 1, 1);
  size_t withAlice = 0;
  for (const scenario::TAsset& asset : library.assets)
    withAlice += std::count(asset.persons.begin(), asset.persons.end(), 0);
  EXPECT_EQ(Tiles(*form_).size(), withAlice);
  ExpectIdle();
}

// ---- Encrypted, incomplete and damaged backups --------------------------------------------------------------

TEST_F(ViewsTest, EncryptedBackupOpensOnlyWithItsPassword) {
  struct Case {
    std::string password, typed;
    bool opens;
  } cases[] = {
      {"secret", "wrong", false},
      {"secret ", "secret ", true},   // a password may end in a blank: tried as typed first
      {"secret", " secret\t", true},  // then trimmed
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    testing::TBackupFixture fixture;
    fixture.encrypted = true;
    fixture.password = c.password;
    fixture.udid = "00000000000000000000000" + std::to_string(n++);
    const std::string folder = testing::MakeBackupFixture(root_, fixture);
    fs::remove(Access::DataDir(*form_) + "pdsi.qlx");
    dialogs_->boxes.clear();
    form_->TreeViewPanelClick(BackupNode(folder));
    EXPECT_EQ(TFormMainTestAccess::DisplayType(*form_), pdtiTunesBackup);
    EXPECT_TRUE(Ctl(*form_).PanelBackupInfo->Visible());
    EXPECT_EQ(Ctl(*form_).LabelBackupInfoValues[7]->Caption(), "Encrypted");
    EXPECT_TRUE(Ctl(*form_).PanelBackupInfoUnlock->Visible());
    EXPECT_TRUE(Ctl(*form_).LabelBackupInfoPasswordHint->Visible());
    EXPECT_EQ(Ctl(*form_).LabelBackupInfoValues[1]->Caption(), "Anna's iPhone");
    EXPECT_EQ(Ctl(*form_).LabelBackupInfoValues[5]->Caption(), "iPhone 11");
    EXPECT_EQ(Ctl(*form_).LabelBackupInfoValues[8]->Caption(), "new / finished");
    EXPECT_FALSE(Ctl(*form_).PanelBackupInfoError->Visible());
    // A long path is cut in the caption; its hint holds the whole of it.
    TBackupInfo* shown = nullptr;
    ASSERT_TRUE(form_->GetCurrentBackupInfo(shown));
    const TOrbLabel* path = Ctl(*form_).LabelBackupInfoValues[0];
    ASSERT_GT(shown->BackupPath().size(), 38u);
    EXPECT_EQ(path->Caption(), shown->BackupPath().substr(0, 38) + "...");
    EXPECT_EQ(path->Hint(), shown->BackupPath());
    EXPECT_TRUE(path->ShowHint());
    // Enter in the password edit runs the check.
    Ctl(*form_).EditBackupInfoPassword->SetEditText(c.typed);
    char32_t key = 13;
    Ctl(*form_).EditBackupInfoPassword->KeyPress(key);
    ExpectIdle();
    EXPECT_EQ(Ctl(*form_).EditBackupInfoPassword->GetText(), "");
    EXPECT_EQ(Ctl(*form_).EditBackupInfoPassword->Text(), "");
    if (c.opens) {
      EXPECT_TRUE(dialogs_->boxes.empty());
      EXPECT_EQ(TFormMainTestAccess::DisplayType(*form_), pdtThumbs);
      EXPECT_EQ(Tiles(*form_).size(), 14u);
    } else {
      EXPECT_EQ(dialogs_->boxes, std::vector<std::string>{"Password Incorrect!"});
      EXPECT_EQ(TFormMainTestAccess::DisplayType(*form_), pdtiTunesBackup);
      EXPECT_TRUE(Ctl(*form_).PanelBackupInfo->Visible());
      EXPECT_FALSE(fs::exists(Access::DataDir(*form_) + "pdsi.qlx"));  // nothing of the backup was written
    }
  }
}

// A keybag that asks for 2^32 - 1 rounds is refused at once, whatever the password, and the user told why; a
// check that takes long ends on Escape, on the loading panel's "Cancel" and with the window. Before, the window
// stayed at "Checking Password..." for the better part of an hour with no way out.
TEST_F(ViewsTest, APasswordCheckIsBoundedAndCanBeCancelled) {
  int n = 0;
  // The fixture's backup with its keybag's ITER changed where Manifest.plist keeps the keybag as it is.
  auto backupAsking = [&](uint32_t rounds) {
    testing::TBackupFixture fixture;
    fixture.encrypted = true;
    fixture.password = "secret";
    fixture.udid = "10000000000000000000000" + std::to_string(n++);
    const std::string folder = testing::MakeBackupFixture(root_, fixture);
    std::string plist;
    EXPECT_TRUE(rtl::ReadWholeFile(folder + "Manifest.plist", plist, 1 << 20));
    const size_t at = plist.find(std::string("ITER\0\0\0\x04", 8));
    EXPECT_NE(at, std::string::npos);
    for (int b = 0; b < 4; ++b) plist[at + 8 + b] = static_cast<char>(rounds >> (24 - 8 * b));
    EXPECT_TRUE(rtl::ReplaceFileAtomically(folder + "Manifest.plist", plist));
    return folder;
  };
  auto startCheck = [&](const std::string& folder) {
    form_->TreeViewPanelClick(BackupNode(folder));
    EXPECT_EQ(TFormMainTestAccess::DisplayType(*form_), pdtiTunesBackup);
    Ctl(*form_).EditBackupInfoPassword->SetEditText("secret");
    dialogs_->boxes.clear();
  };

  startCheck(backupAsking(0xFFFFFFFFu));
  auto start = std::chrono::steady_clock::now();
  Ctl(*form_).ButtonBackupInfoDecrypt->OnClick(Ctl(*form_).ButtonBackupInfoDecrypt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  ASSERT_EQ(dialogs_->boxes.size(), 1u);
  EXPECT_NE(dialogs_->boxes[0].find("4294967295"), std::string::npos) << dialogs_->boxes[0];
  EXPECT_EQ(Ctl(*form_).Notifier->Caption(), "Backup Cannot Be Opened");
  EXPECT_EQ(TFormMainTestAccess::DisplayType(*form_), pdtiTunesBackup);
  ExpectIdle();

  // The most a keybag may ask for: a try takes about a minute, unless it is cancelled.
  const std::vector<std::pair<std::string, std::function<void()>>> ways = {
      {"Escape", [&] { QTest::keyClick(form_->Widget(), Qt::Key_Escape); }},
      {"Cancel", [&] { Ctl(*form_).ButtonLoaderCancel->OnClick(Ctl(*form_).ButtonLoaderCancel); }},
      {"closing the window", [&] { form_->Close(); }},
  };
  for (const auto& way : ways) {
    const std::string& name = way.first;
    const std::function<void()>& cancel = way.second;
    SCOPED_TRACE(name);
    startCheck(backupAsking(TBackupKeyBag::kMaxIterations));
    std::chrono::steady_clock::time_point cancelled{};
    bool cancelShown = false;
    SetProcessMessagesHook([&] {
      if (cancelled == std::chrono::steady_clock::time_point{} &&
          Access::Activity(*form_).Holds(TActivity::acUnlocking)) {
        cancelShown = Ctl(*form_).ButtonLoaderCancel->Visible();
        cancelled = std::chrono::steady_clock::now();
        cancel();
      }
      return ProcessGuiMessages();
    });
    Ctl(*form_).ButtonBackupInfoDecrypt->OnClick(Ctl(*form_).ButtonBackupInfoDecrypt);
    InstallGuiProcessMessagesHook();
    EXPECT_TRUE(cancelShown);
    ASSERT_NE(cancelled, std::chrono::steady_clock::time_point{});
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(3));
    EXPECT_TRUE(dialogs_->boxes.empty());
    EXPECT_FALSE(Ctl(*form_).ButtonLoaderCancel->Visible());
    ExpectIdle();
    if (name == "closing the window") {
      EXPECT_TRUE(Access::Closed(*form_));
    } else {
      EXPECT_EQ(Ctl(*form_).Notifier->Caption(), "Password Check Cancelled");
      EXPECT_EQ(TFormMainTestAccess::DisplayType(*form_), pdtiTunesBackup);
    }
  }
}

// Closing the window in the middle of a backup's read or of a search for photo caches ends the work with the
// window. Before, the close was refused while the window was busy.
TEST_F(ViewsTest, ClosingInTheMiddleOfAReadOrASearchEndsIt) {
  struct Case {
    const char* name;
    TActivity activity;
    std::function<void()> start;
  };
  testing::TBackupFixture fixture;
  const std::string backup = testing::MakeBackupFixture(root_, fixture);
  const std::string searched = TestRoot() + "home/Music/";
  testing::MakePhotoCacheFixture(searched + "iTunes/iPod Photo Cache/", 3, false);
  const Case cases[] = {
      {"a backup's read", TActivity::acReadingSource, [&] { form_->TreeViewPanelClick(BackupNode(backup)); }},
      {"a search for photo caches", TActivity::acSearchingCaches,
       [&] {
         dialogs_->folders = {searched};
         Ctl(*form_).ButtonSearchiTunesCache->Click();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form_.reset();  // the form before goes first: the singletons it frees are the next one's
    form_ = MakeMainForm();
    form_->ShowOverlayPanel(false, true, Ctl(*form_).PanelInfo);
    bool closed = false;
    SetProcessMessagesHook([&] {
      if (!closed && Access::Activity(*form_).Holds(c.activity)) {
        closed = true;
        form_->Close();
      }
      return ProcessGuiMessages();
    });
    c.start();
    InstallGuiProcessMessagesHook();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(Access::Closed(*form_));
    EXPECT_TRUE(dialogs_->boxes.empty());
    ExpectIdle();
  }
}

// A keybag whose TYPE stops its reader: the reader's own reason reaches the person, not only the answer that
// the password was wrong. Before, nothing passed the readers' message boxes on.
TEST_F(ViewsTest, AKeybagThatCannotBeReadSaysWhy) {
  testing::TBackupFixture fixture;
  fixture.encrypted = true;
  fixture.password = "secret";
  const std::string folder = testing::MakeBackupFixture(root_, fixture);
  std::string plist;
  ASSERT_TRUE(rtl::ReadWholeFile(folder + "Manifest.plist", plist, 1 << 20));
  const size_t at = plist.find(std::string("TYPE\0\0\0\x04", 8));
  ASSERT_NE(at, std::string::npos);
  plist[at + 11] = 4;  // no kind of keybag the reader knows
  ASSERT_TRUE(rtl::ReplaceFileAtomically(folder + "Manifest.plist", plist));
  form_->TreeViewPanelClick(BackupNode(folder));
  ASSERT_EQ(TFormMainTestAccess::DisplayType(*form_), pdtiTunesBackup);
  dialogs_->boxes.clear();
  Ctl(*form_).EditBackupInfoPassword->SetEditText("secret");
  Ctl(*form_).ButtonBackupInfoDecrypt->OnClick(Ctl(*form_).ButtonBackupInfoDecrypt);
  ExpectIdle();
  for (int i = 0; i < 100 && dialogs_->boxes.size() < 2; ++i) QTest::qWait(10);  // a box from a worker comes later
  ASSERT_FALSE(dialogs_->boxes.empty());
  EXPECT_EQ(dialogs_->boxes[0], "Error Bag Type Tangling: using UIDPlus4") << ::testing::PrintToString(dialogs_->boxes);
  EXPECT_EQ(TFormMainTestAccess::DisplayType(*form_), pdtiTunesBackup);
}

// After a wrong password the red line under the emptied field says so, as the box and the status line do;
// before, it still asked "Backup Password Required!". Shown anew, the panel asks for the password again.
TEST_F(ViewsTest, AWrongPasswordIsSaidUnderTheField) {
  testing::TBackupFixture fixture;
  fixture.encrypted = true;
  fixture.password = "secret";
  const std::string folder = testing::MakeBackupFixture(root_, fixture);
  form_->TreeViewPanelClick(BackupNode(folder));
  ASSERT_EQ(TFormMainTestAccess::DisplayType(*form_), pdtiTunesBackup);
  const TOrbLabel* line = Ctl(*form_).LabelBackupInfoPasswordHint;
  EXPECT_EQ(line->Caption(), "Backup Password Required!");
  Ctl(*form_).EditBackupInfoPassword->SetEditText("wrong");
  Ctl(*form_).ButtonBackupInfoDecrypt->OnClick(Ctl(*form_).ButtonBackupInfoDecrypt);
  ExpectIdle();
  ASSERT_EQ(dialogs_->boxes, std::vector<std::string>{"Password Incorrect!"});
  EXPECT_EQ(Ctl(*form_).Notifier->Caption(), "Password Incorrect!");
  EXPECT_TRUE(line->Visible());
  EXPECT_EQ(line->Caption(), "Password Incorrect!");
  // The whole text shows, under the field.
  vcl::TCanvas measure;
  measure.Font = line->Font();
  EXPECT_GE(line->Width(), measure.TextWidth(line->Caption()));
  EXPECT_EQ(line->Left(), Ctl(*form_).EditBackupInfoPassword->Left());
  EXPECT_GT(line->Top(), Ctl(*form_).EditBackupInfoPassword->Top());

  TBackupInfo* shown = nullptr;
  ASSERT_TRUE(form_->GetCurrentBackupInfo(shown));
  form_->ShowBackupInfoPanel(shown);
  EXPECT_EQ(line->Caption(), "Backup Password Required!");
}

// A person types the password without clicking the field: the shown panel gives the field the focus, so the
// keys arrive there (and Enter submits what was typed), again after the wrong-password box.
TEST_F(ViewsTest, PasswordIsTypedStraightIntoTheShownPanel) {
  testing::TBackupFixture fixture;
  fixture.encrypted = true;
  fixture.password = "secret";
  const std::string folder = testing::MakeBackupFixture(root_, fixture);
  QWidget* window = form_->Widget();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  form_->TreeViewPanelClick(BackupNode(folder));
  ASSERT_EQ(TFormMainTestAccess::DisplayType(*form_), pdtiTunesBackup);
  // Keys as the window system delivers them: to the window, which hands them to what has the focus.
  auto type = [&](const std::string& text) {
    for (char c : text) QTest::keyClick(window->windowHandle(), c);
    QTest::keyClick(window->windowHandle(), Qt::Key_Return);
  };
  type("wrong");
  ExpectIdle();
  EXPECT_EQ(dialogs_->boxes, std::vector<std::string>{"Password Incorrect!"});
  ASSERT_EQ(TFormMainTestAccess::DisplayType(*form_), pdtiTunesBackup);
  type("secret");
  ExpectIdle();
  EXPECT_EQ(dialogs_->boxes.size(), 1u);
  EXPECT_EQ(TFormMainTestAccess::DisplayType(*form_), pdtThumbs);
  EXPECT_EQ(Tiles(*form_).size(), 14u);
}

TEST_F(ViewsTest, IncompleteBackupIsReadAfterItsNotice) {
  testing::TBackupFixture fixture;
  fixture.snapshotState = "uploading";
  form_->TreeViewPanelClick(BackupNode(testing::MakeBackupFixture(root_, fixture)));
  ExpectIdle();
  EXPECT_TRUE(Ctl(*form_).PanelInfo->Visible());
  EXPECT_EQ(Ctl(*form_).PanelInfo->Tag, 13);
  EXPECT_NE(Ctl(*form_).LabelInfoContent->Caption().find("Anna's iPhone backup appears to be corrupted."),
            std::string::npos);
  EXPECT_EQ(Tiles(*form_).size(), 14u);
}

void ForEachLabel(vcl::TWinControl* parent, const std::function<void(vcl::TCustomLabel*)>& f) {
  for (int i = 0; i < parent->ControlCount(); ++i) {
    vcl::TControl* c = parent->Controls(i);
    if (auto* label = dynamic_cast<vcl::TCustomLabel*>(c)) f(label);
    if (auto* w = dynamic_cast<vcl::TWinControl*>(c)) ForEachLabel(w, f);
  }
}

// Names and paths are shown as they are stored: an "&" in them is no shortcut mark that would vanish and
// underline the blank after it.
TEST_F(ViewsTest, AnAmpersandInANameShowsAsStored) {
  int labels = 0;
  ForEachLabel(form_.get(), [&](vcl::TCustomLabel* label) {
    ++labels;
    EXPECT_NE(label->DrawTextFlags() & vcl::DT_NOPREFIX, 0u) << label->Name();
  });
  EXPECT_GT(labels, 50);

  testing::TBackupFixture fixture;
  fixture.deviceName = "Mum & Dad's iPhone";
  fixture.encrypted = true;
  const std::string folder = testing::MakeBackupFixture(root_ + "Mum & Dad/", fixture);
  form_->TreeViewPanelClick(BackupNode(folder));
  ASSERT_TRUE(Ctl(*form_).PanelBackupInfo->Visible());
  // Sized to the text as stored: a label that took "& " for a mark would be narrower.
  auto shownWhole = [](TOrbLabel* label, const std::string& text) {
    vcl::TCanvas measure;
    measure.Font = label->Font();
    EXPECT_EQ(label->Caption(), text);
    EXPECT_EQ(label->Width(), measure.TextWidth(text)) << text;
  };
  shownWhole(Ctl(*form_).LabelBackupInfoValues[1], "Mum & Dad's iPhone");
  EXPECT_EQ(Ctl(*form_).LabelBackupInfoValues[0]->Hint(), folder);

  // The notice of an incomplete backup names the device as stored too.
  fixture.encrypted = false;
  fixture.snapshotState = "uploading";
  fixture.udid = "00008030-0000AAAA0000BBBB";
  form_->TreeViewPanelClick(BackupNode(testing::MakeBackupFixture(root_, fixture)));
  ExpectIdle();
  ASSERT_EQ(Ctl(*form_).PanelInfo->Tag, 13);
  EXPECT_EQ(Ctl(*form_).LabelInfoContent->Caption().rfind("Mum & Dad's iPhone backup appears", 0), 0u);
  EXPECT_NE(Ctl(*form_).LabelInfoContent->DrawTextFlags() & vcl::DT_NOPREFIX, 0u);
}

// The backup's path keeps its fixed cut, and the row is wide enough that the cut text is drawn whole rather
// than losing its middle too; the hint keeps the whole path.
TEST_F(ViewsTest, BackupPathIsCutOnceAndDrawnWhole) {
  testing::TBackupFixture fixture;
  fixture.encrypted = true;
  // A path far wider than any window, of about 400 bytes wherever the test's folders lie: a long $TMPDIR does not
  // carry it toward the system's limits on a path.
  std::string deep = root_;
  for (char c = 'c'; deep.size() < 400; ++c) deep += std::string(80, c) + "/";
  for (const std::string& parent : {root_, deep}) {
    const std::string folder = testing::MakeBackupFixture(parent, fixture);
    form_->TreeViewPanelClick(BackupNode(folder));
    ASSERT_TRUE(Ctl(*form_).PanelBackupInfo->Visible());
    TOrbLabel* path = Ctl(*form_).LabelBackupInfoValues[0];
    vcl::TCanvas measure;
    measure.Font = path->Font();
    ASSERT_GT(folder.size(), 40u);
    const std::string cut = folder.substr(0, 38) + "...";
    EXPECT_EQ(path->Caption(), cut);
    EXPECT_EQ(path->Hint(), folder);
    EXPECT_EQ(path->Width(), measure.TextWidth(cut));
    EXPECT_LE(path->Left() + path->Width(), Ctl(*form_).PanelBackupInfoDetails->ClientWidth());
  }
}

TEST_F(ViewsTest, DamagedBackupIsRenamedOnlyInsideTheBackupsRoot) {
  const std::string day = rtl::FormatDateTime("yyyy-m-d", rtl::Now());
  testing::TBackupFixture fixture;
  fixture.encrypted = true;
  fixture.snapshotFolder = true;  // "new" / "finished", but a Snapshot folder is left behind
  for (const std::string& expected : {fixture.udid + "." + day, fixture.udid + "." + day + "(1)"}) {
    SCOPED_TRACE(expected);
    const std::string folder = testing::MakeBackupFixture(root_, fixture);
    form_->TreeViewPanelClick(BackupNode(folder));
    EXPECT_FALSE(Ctl(*form_).LabelBackupInfoIncomplete->Visible());
    ASSERT_TRUE(Ctl(*form_).PanelBackupInfoError->Visible());
    EXPECT_EQ(Ctl(*form_).LabelBackupInfoErrorText->Caption(),
              "This iTunes backup is corrupted or in an error state, please rename it or you will receive error "
              "message when backup iDevice (Anna's iPhone)");
    // The warning 16 below the details, its icon at (20, 20) and its title 20 right of it; rows 16 apart.
    const auto bottom = [](const vcl::TControl* c) { return c->Top() + c->Height(); };
    EXPECT_EQ(Ctl(*form_).PanelBackupInfoError->Top(), bottom(Ctl(*form_).PanelBackupInfoDetails) + 16);
    EXPECT_LE(bottom(Ctl(*form_).PanelBackupInfoError), Ctl(*form_).PanelBackupInfo->ClientHeight());
    EXPECT_EQ(Ctl(*form_).Image32BackupInfoError->Left(), 20);
    EXPECT_EQ(Ctl(*form_).Image32BackupInfoError->Top(), 20);
    EXPECT_EQ(Ctl(*form_).LabelBackupInfoErrorTitle->Left(),
              Ctl(*form_).Image32BackupInfoError->Left() + Ctl(*form_).Image32BackupInfoError->Width() + 20);
    EXPECT_EQ(Ctl(*form_).LabelBackupInfoKeys[1]->Top(), bottom(Ctl(*form_).LabelBackupInfoKeys[0]) + 16);
    // "Rename Backup" of the warning brings the notice whose own "Rename Backup" renames the folder.
    Ctl(*form_).ButtonBackupInfoRename->OnClick(Ctl(*form_).ButtonBackupInfoRename);
    ASSERT_TRUE(Ctl(*form_).PanelInfo->Visible());
    EXPECT_EQ(Ctl(*form_).PanelInfo->Tag, 14);
    dialogs_->boxes.clear();
    Ctl(*form_).ButtonInfoClose->OnClick(Ctl(*form_).ButtonInfoClose);
    ASSERT_EQ(dialogs_->boxes.size(), 1u);
    EXPECT_EQ(dialogs_->boxes[0].rfind("Successfully changed the backup folder name.", 0), 0u);
    EXPECT_FALSE(Ctl(*form_).PanelInfo->Visible());  // "No" hides the notice
    EXPECT_TRUE(fs::is_directory(root_ + expected));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(Ctl(*form_).ButtonInfoClose->Enabled());
    ExpectIdle();
  }
  // A folder outside the backups root is never moved; the user is told.
  const std::string outside = TestRoot() + "home/elsewhere/" + fixture.udid;
  fs::create_directories(outside);
  Access::SetInfoButtonsHint(*form_, outside);
  dialogs_->boxes.clear();
  form_->RenameCorruptBackup();
  EXPECT_EQ(dialogs_->boxes, std::vector<std::string>{"Change backup folder name failed! Please try again."});
  EXPECT_TRUE(fs::is_directory(outside));
  ExpectIdle();
  // While busy the rename waits.
  {
    TActivityScope busy = Access::Begin(*form_, TActivity::acReadingSource);
    dialogs_->boxes.clear();
    form_->RenameCorruptBackup();
    EXPECT_EQ(dialogs_->boxes, std::vector<std::string>{"Please wait until the current process is completed."});
  }
}

// "Yes" to closing after a damaged backup was renamed closes the window, and the notice, whose "Rename Backup"
// named the folder that is gone, is hidden. Before, the rename still counted as running work: the close was
// refused with "Please Stop the copy process at first" and the notice stayed.
TEST_F(ViewsTest, YesAfterARenameClosesTheWindow) {
  testing::TBackupFixture fixture;
  fixture.snapshotFolder = true;
  fixture.encrypted = true;
  const std::string folder = testing::MakeBackupFixture(root_, fixture);
  form_->TreeViewPanelClick(BackupNode(folder));
  ASSERT_TRUE(Ctl(*form_).PanelBackupInfoError->Visible());
  Ctl(*form_).ButtonBackupInfoRename->OnClick(Ctl(*form_).ButtonBackupInfoRename);
  ASSERT_EQ(Ctl(*form_).PanelInfo->Tag, 14);
  dialogs_->boxes.clear();
  dialogs_->answer = vcl::IDYES;
  Ctl(*form_).ButtonInfoClose->OnClick(Ctl(*form_).ButtonInfoClose);
  ASSERT_EQ(dialogs_->boxes.size(), 1u) << dialogs_->boxes.back();
  EXPECT_EQ(dialogs_->boxes[0].rfind("Successfully changed the backup folder name.", 0), 0u);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(Ctl(*form_).PanelInfo->Visible());
  EXPECT_TRUE(Access::Closed(*form_));
  ExpectIdle();
}

// The newest layout's thumbnails are decoded in the window's own process: without the decoder program every
// tile still gets its picture. A thumbnail file that cannot be read leaves the view with its reason instead
// of an empty box without a word.
TEST_F(ViewsTest, ThumbnailDecoderFailureIsShown) {
  const scenario::TScenario library = scenario::MakeScenario();
  scenario::TDeviceOptions device;  // the newest thumbnails
  ASSERT_EQ(device.thumbnails, std::vector<scenario::TThumbFile>{scenario::TThumbFile::t4531});
  const std::string folder = root_ + device.udid + "/";
  scenario::WriteITunesBackup(folder, library, device);
  form_.reset();
  form_ = MakeMainForm();
  form_->ShowOverlayPanel(false, true, Ctl(*form_).PanelInfo);
  form_->TreeViewPanelClick(BackupNode(folder));
  ExpectIdle();
  ASSERT_EQ(Tiles(*form_).size(), library.assets.size());
  ASSERT_NE(Access::ThumbPictures(*form_), nullptr);
  const auto start = std::chrono::steady_clock::now();
  while (!Access::ThumbPictures(*form_)->AllDone() &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
    Settle(5);
  for (TiPhoneImageSelect* tile : Tiles(*form_)) {
    EXPECT_EQ(Access::ThumbPictures(*form_)->StateOf(tile->PictureKey), TThumbPictureStore::tsMade) << tile->Name();
    bool failed = true;
    EXPECT_NE(Access::ThumbPictures(*form_)->TilePicture(tile->PictureKey, failed), nullptr) << tile->Name();
  }
  // The thumbnail file went (a folder in its place) before the next view.
  auto expectReadError = [&] {
    ExpectIdle();
    EXPECT_EQ(TFormMainTestAccess::DisplayType(*form_), pdtThumbs);
    EXPECT_EQ(Ctl(*form_).LabelMediaErrorMSG->Caption(), "Read Photo Error");
    EXPECT_TRUE(Ctl(*form_).LabelMediaErrorMSG->Visible());
    EXPECT_EQ(Ctl(*form_).Notifier->Caption(), "Read Photo Error");
    EXPECT_FALSE(Ctl(*form_).ImagesBox->Visible());
  };
  const std::string thumbs = Access::DataDir(*form_) + kFile_pscq;
  fs::remove(thumbs);
  fs::create_directory(thumbs);
  Ctl(*form_).MainTab->SetCheckIndex(testing::TabOfView(*form_, 4));
  expectReadError();
  fs::remove(thumbs);
}

// A narrower window re-flows the tiles into fewer columns (none lies past the box's right edge), a wider one
// into more; the photo at the top of the visible area stays there and the selection stays as it was.
TEST_F(ViewsTest, TilesFollowTheBoxWidthKeepingSelectionAndPlace) {
  scenario::TScenarioOptions options;
  options.standard = false;
  options.assets = 300;
  scenario::TDeviceOptions device;
  device.media = false;
  const std::string folder = root_ + device.udid + "/";
  scenario::WriteITunesBackup(folder, scenario::MakeScenario(options), device);
  form_->TreeViewPanelClick(BackupNode(folder));
  ExpectIdle();
  std::vector<TiPhoneImageSelect*> tiles = Tiles(*form_);
  ASSERT_EQ(tiles.size(), 300u);
  Access::Select(*form_, 5);
  Access::Select(*form_, 200);
  vcl::TScrollBox* box = Ctl(*form_).ImagesBox;
  box->UpdateScrollBars();
  box->VertScrollBar.SetPosition(tiles[150]->Top() + box->VertScrollBar.Position() - 4);
  const int anchorTop = tiles[150]->Top();
  const int columns =
      static_cast<int>(std::count_if(tiles.begin(), tiles.end(), [&](auto* t) { return t->Top() == tiles[0]->Top(); }));
  for (const int change : {-300, +500}) {
    form_->SetBounds(form_->Left(), form_->Top(), form_->Width() + change, form_->Height());
    Settle(5);
    const TTileLayout layout(box->Width(), DPIAdjust(), 68);
    const int position = box->VertScrollBar.Position();
    for (size_t i = 0; i < tiles.size(); ++i) {
      const TTileRect r = layout.TileRect(static_cast<int64_t>(i));
      ASSERT_EQ(tiles[i]->Left(), r.left) << change << " " << i;
      ASSERT_EQ(tiles[i]->Top() + position, r.top) << change << " " << i;
      ASSERT_LE(tiles[i]->Left() + tiles[i]->Width(), box->ClientWidth()) << change << " " << i;
    }
    const int now = static_cast<int>(
        std::count_if(tiles.begin(), tiles.end(), [&](auto* t) { return t->Top() == tiles[0]->Top(); }));
    EXPECT_EQ(now < columns, change < 0) << now << " " << columns;
    EXPECT_EQ(tiles[150]->Top(), anchorTop) << change;
    EXPECT_EQ(Selected(*form_), (std::set<std::string>{tiles[5]->Name(), tiles[200]->Name()})) << change;
    EXPECT_EQ(form_->SelectManager_GetCount(), 2);
  }
  // A click lands on the tile shown under it.
  TiPhoneImageSelect* target = tiles[160];
  form_->ImagesBoxMouseDown(target, vcl::mbLeft, 0, 10, 10);
  form_->ImagesBoxMouseUp(target, vcl::mbLeft, 0, 10, 10);
  EXPECT_TRUE(target->Selected());
  EXPECT_EQ(form_->SelectManager_GetCount(), 3);
}

TEST_F(ViewsTest, AFailingLoadLeavesTheWindowIdle) {
  const std::string folder = testing::MakeBackupFixture(root_, {});
  PTreeViewPanel node = BackupNode(folder);
  // A load that raises early (here the message pump itself): the busy flags are all put back.
  int pumps = 0;
  SetProcessMessagesHook([&] {
    if (++pumps >= 6) throw std::runtime_error("stop");
    return ProcessGuiMessages();
  });
  form_->TreeViewPanelClick(node);
  InstallGuiProcessMessagesHook();
  EXPECT_GE(pumps, 6);
  EXPECT_NE(TFormMainTestAccess::DisplayType(*form_), pdtThumbs);  // the load was cut short, not finished
  ExpectIdle();
  // A backup whose thumbnail file was lost: no tiles and no gaps, and idle again.
  fs::remove_all(folder);
  testing::TBackupFixture other;
  other.udid = "0000000000000000000000FF";
  const std::string second = testing::MakeBackupFixture(root_, other);
  for (const auto& e : fs::recursive_directory_iterator(second)) {
    if (e.is_regular_file() && e.file_size() > 28828 * 20) fs::remove(e.path());  // the 4031 file
  }
  form_->TreeViewPanelClick(BackupNode(second));
  ExpectIdle();
  EXPECT_TRUE(Tiles(*form_).empty());
  // A cache folder that went away.
  auto info = std::make_unique<TiTunesCacheInfo>();
  info->Path = TestRoot() + "gone/";
  PTreeViewPanel cache = form_->AddTreeNode(Access::CacheRoot(*form_), TSourceNode::snCache, "gone", "", "", true,
                                            TTreeNodeData::Owning(std::move(info)));
  form_->TreeViewPanelClick(cache);
  ExpectIdle();
  EXPECT_EQ(Ctl(*form_).LabelMediaErrorMSG->Caption(), "The iTunes Photo Cache Folder Is Not Exist");
}

// ---- Photo caches ----------------------------------------------------------------------------------------------

// The cache branch's lines below its padding: the placeholder "No iTunes Cache" goes once a cache is listed.
std::vector<std::string> CacheNodeTexts(TFormMain& form) {
  std::vector<std::string> texts;
  for (PTreeViewPanel child : Access::CacheRoot(form)->ChildNodes())
    if (SourceNodeOf(*child) == TSourceNode::snCache) texts.push_back(child->Text());
  return texts;
}

TEST_F(ViewsTest, OpenAddsAPhotoCacheOnceAndShowsIt) {
  const std::string parent = TestRoot() + "home/Music/iTunes/";
  const std::string cache = testing::MakePhotoCacheFixture(parent + "iPod Photo Cache", 7, true);
  for (int round = 0; round < 2; ++round) {
    dialogs_->folders = {parent};
    Ctl(*form_).ButtonOpeniTunesCache->Click();
    ExpectIdle();
    ASSERT_EQ(CacheNodeTexts(*form_), std::vector<std::string>{cache}) << round;
    EXPECT_EQ(form_->CurrentTreeViewPanel()->Text(), cache);
    EXPECT_EQ(TabTexts(*form_), std::vector<std::string>{"        iTunes Cache        "});
    // Seven thumbnails and the picture that has only its full-resolution file; never the file outside.
    const std::vector<TiPhoneImageSelect*> tiles = Tiles(*form_);
    ASSERT_EQ(tiles.size(), 8u);
    EXPECT_EQ(tiles[0]->ImageID, 1000);
    EXPECT_EQ(tiles[7]->ImageID, 5000);
    EXPECT_TRUE(fs::exists(parent + "outside.jpg"));
  }
  EXPECT_EQ(Access::iTunesCachePaths(*form_).Count(), 1);
  // A cache's tiles open the thumbnail area's menu, not the File menu.
  form_->ImagesBoxMouseUp(Tiles(*form_)[0], vcl::mbRight, 0, 5, 5);
  EXPECT_TRUE(Ctl(*form_).InnerPopupMenu->IsShown());
  EXPECT_FALSE(Ctl(*form_).PopupMenu->IsShown());
  Ctl(*form_).InnerPopupMenu->CloseMenu();
  // A folder without a cache: nothing added.
  dialogs_->folders = {TestRoot() + "home/"};
  Ctl(*form_).ButtonOpeniTunesCache->Click();
  EXPECT_EQ(Ctl(*form_).Notifier->Caption(), "No iTunes Photo Cache Folder Found!");
  EXPECT_EQ(Access::iTunesCachePaths(*form_).Count(), 1);
}

// Folders whose names differ only in letter case are two caches on Linux's file systems: both are listed and
// each is read, by Open and by Search alike.
TEST_F(ViewsTest, CachesThatDifferInLetterCaseAreTwo) {
  const std::string parent = TestRoot() + "home/Cases/";
  const std::string upper = testing::MakePhotoCacheFixture(parent + "iPod Photo Cache", 3, false);
  const std::string lower = testing::MakePhotoCacheFixture(parent + "ipod photo cache", 5, false);
  for (const auto& [cache, tiles] : {std::pair{upper, 3u}, std::pair{lower, 5u}}) {
    dialogs_->folders = {cache};
    Ctl(*form_).ButtonOpeniTunesCache->Click();
    ExpectIdle();
    EXPECT_EQ(form_->CurrentTreeViewPanel()->Text(), cache);
    EXPECT_EQ(Tiles(*form_).size(), tiles) << cache;
  }
  EXPECT_EQ(CacheNodeTexts(*form_), (std::vector<std::string>{upper, lower}));
  // A search finds the same two and adds nothing.
  dialogs_->folders = {parent};
  Ctl(*form_).ButtonSearchiTunesCache->Click();
  ExpectIdle();
  EXPECT_EQ(Ctl(*form_).GridiTunesCacheSearch->Cells(0, 2), lower);
  EXPECT_EQ(Access::iTunesCachePaths(*form_).Count(), 2);
  Ctl(*form_).ButtoniTunesCacheSearchOK->Click();
}

TEST_F(ViewsTest, SearchFindsCachesWithoutFollowingLinksAndStops) {
  const std::string tree = TestRoot() + "home/search/";
  testing::MakePhotoCacheFixture(tree + "a/iPod Photo Cache", 2, false);
  testing::MakePhotoCacheFixture(tree + "b/deep/iPod Photo Cache", 2, false);
  fs::create_directory_symlink(tree, tree + "b/loop");  // a loop back to the top
  fs::create_directory_symlink(tree + "a", tree + "b/again");
  dialogs_->folders = {tree};
  Ctl(*form_).ButtonSearchiTunesCache->Click();
  ExpectIdle();
  EXPECT_TRUE(Ctl(*form_).PaneliTunesCacheSearch->Visible());
  EXPECT_EQ(Ctl(*form_).LabeliTunesCacheSearchResultValue->Caption(), "Folders are added to left List");
  EXPECT_FALSE(Ctl(*form_).ButtonSearchiTunesCacheStop->Visible());
  EXPECT_EQ(Access::iTunesCachePaths(*form_).Count(), 2);
  EXPECT_EQ(CacheNodeTexts(*form_).size(), 2u);
  EXPECT_EQ(Ctl(*form_).GridiTunesCacheSearch->Cells(0, 1), tree + "a/iPod Photo Cache/");
  EXPECT_EQ(Ctl(*form_).GridiTunesCacheSearch->Cells(0, 2), tree + "b/deep/iPod Photo Cache/");
  Ctl(*form_).ButtoniTunesCacheSearchOK->Click();
  EXPECT_FALSE(Ctl(*form_).PaneliTunesCacheSearch->Visible());

  // "Stop Search" at the first message the walk lets through: nothing more is looked at.
  SetProcessMessagesHook([&] {
    Ctl(*form_).ButtonSearchiTunesCacheStop->Click();
    return ProcessGuiMessages();
  });
  dialogs_->folders = {tree};
  Ctl(*form_).ButtonSearchiTunesCache->Click();
  InstallGuiProcessMessagesHook();
  EXPECT_EQ(Ctl(*form_).LabeliTunesCacheSearchResultValue->Caption(), "No iPod Photo Cache found");
  EXPECT_EQ(Access::iTunesCachePaths(*form_).Count(), 2);
  ExpectIdle();

  // A search over everything, the program's own data folder included: the photo database a device's read
  // left there is no iTunes cache.
  testing::MakePhotoCacheFixture(Access::DataDir(*form_) + "iPhone", 2, false);
  dialogs_->folders = {TestRoot()};
  Ctl(*form_).ButtonSearchiTunesCache->Click();
  ExpectIdle();
  EXPECT_EQ(Access::iTunesCachePaths(*form_).Count(), 2) << Access::iTunesCachePaths(*form_).Text();
  for (const std::string& text : CacheNodeTexts(*form_))
    EXPECT_EQ(text.find(Access::DataDir(*form_)), std::string::npos);
}

// ---- Camera rolls of files ----------------------------------------------------------------------------------

TEST_F(ViewsTest, CameraRollsOfFilesWithMovieMarks) {
  TiDevice& phone = Access::Phone(*form_);
  // A device whose camera roll arrived as the connector's DCIM thumbnail copies.
  const std::string camera = Access::DataDir(*form_) + "camera/";
  testing::WriteFile(camera + "100APPLESLASHIMG_0001.THM", EncodeJpeg(testing::ScenePicture(160, 120, 1), 90));
  testing::WriteFile(camera + "100APPLESLASHIMG_0002.JPG", EncodeJpeg(testing::ScenePicture(160, 120, 2), 90));
  testing::WriteFile(camera + "notes.txt", {1, 2, 3});
  form_->ChangeiDeviceType(&phone, itiPhone);
  phone.Photo_CameraRoll_Exist = true;
  phone.F_BTH_5Copied = true;
  Access::SetDevice(*form_, "Anna's iPhone", "16.1", "iPhone14,2", "00008110-001A2B3C4D5E6F70");
  PTreeViewPanel device = Access::DeviceNode(*form_);
  form_->SetCurrentTreeViewPanel(device);
  form_->BuildMainTabs();
  EXPECT_EQ(TabTexts(*form_), std::vector<std::string>{"        Recents         "});
  Ctl(*form_).MainTab->SetCheckIndex(1);
  ExpectIdle();
  std::vector<TiPhoneImageSelect*> tiles = Tiles(*form_);
  ASSERT_EQ(tiles.size(), 2u);
  EXPECT_EQ(tiles[0]->ImageFilePathIniDevice, "DCIM/100APPLE/IMG_0001");
  EXPECT_EQ(tiles[1]->ImageFilePathIniDevice, "DCIM/100APPLE/IMG_0002");
  EXPECT_TRUE(fs::exists(camera + "100APPLESLASHIMG_0001.JPG"));  // the .THM copy was renamed

  // A Windows iPod: the DCIM sub-folders make one continuous grid; a movie shows the movie mark.
  const std::string drive = TestRoot() + "home/ipod/";
  fs::create_directories(drive + "DCIM/100APPLE");
  fs::create_directories(drive + "DCIM/101APPLE");
  testing::WriteFile(drive + "DCIM/100APPLE/IMG_0001.JPG", EncodeJpeg(testing::ScenePicture(640, 480, 3), 90));
  testing::WriteFile(drive + "DCIM/100APPLE/IMG_0002.MP4", {0, 0, 0, 24});
  testing::WriteFile(drive + "DCIM/100APPLE/readme.txt", {1});
  testing::WriteFile(drive + "DCIM/101APPLE/IMG_0101.JPG", EncodeJpeg(testing::ScenePicture(480, 640, 4), 90));
  form_->ChangeiDeviceType(&phone, itNone);
  form_->ChangeiDeviceType(&phone, itiPodWindows);
  phone.iPodDriveWindows = drive;
  phone.Photo_CameraRoll_Exist = true;
  form_->TreeViewPanelClick(device);
  ExpectIdle();
  tiles = Tiles(*form_);
  ASSERT_EQ(tiles.size(), 3u);
  EXPECT_EQ(tiles[0]->ImageFilePathIniDevice, drive + "DCIM/100APPLE/IMG_0001.JPG");
  EXPECT_EQ(tiles[1]->ImageFilePathIniDevice, drive + "DCIM/100APPLE/IMG_0002.MP4");
  EXPECT_EQ(tiles[2]->ImageFilePathIniDevice, drive + "DCIM/101APPLE/IMG_0101.JPG");
  EXPECT_EQ(tiles[2]->Left(), tiles[1]->Left() + 72);  // no break between the folders
  // The movie tile shows the movie picture, not a frame of the file.
  EXPECT_EQ(tiles[1]->Bitmap.Image(), view::TilePicture(GetResourcePNG("MP4PNG")->Image(), 68));
  EXPECT_NE(tiles[0]->Bitmap.Image(), tiles[1]->Bitmap.Image());
}

// ---- Selection -------------------------------------------------------------------------------------------------

class SelectionTest : public ViewsTest {
 protected:
  // A device of 120 photos read from the connector's copies (what the device read leaves behind); two of
  // them are in the trash, so the camera roll shows 118, more than the box shows at once.
  static constexpr size_t kTiles = 118;
  void SetUp() override {
    ViewsTest::SetUp();
    const std::string data = Access::DataDir(*form_);
    testing::WriteFile(data + "pdsq.qlx", testing::LargePhotosSqliteFile(120, 2, data));
    testing::WriteFile(data + "pdst.qlx", testing::Thumbs120File(120));
    TiDevice& phone = Access::Phone(*form_);
    form_->ChangeiDeviceType(&phone, itiPhone);
    phone.F_PhotossqliteCopied = true;
    phone.F_120x120ithmbCopied = true;
    phone.ReadPhotosSqlite(data + "pdsq.qlx");
    Access::SetDevice(*form_, "Anna's iPhone", "17.2", "iPhone14,2", "00008110-001A2B3C4D5E6F70");
    form_->TreeViewPanelClick(Access::DeviceNode(*form_));
    ASSERT_EQ(Tiles(*form_).size(), kTiles);
    viewport_ = Ctl(*form_).ImagesBox->ClientWidget();
    perRow_ = 0;
    for (TiPhoneImageSelect* t : Tiles(*form_))
      if (t->Top() == Tiles(*form_)[0]->Top()) ++perRow_;
  }
  QPoint Centre(int tile) {
    TiPhoneImageSelect* t = Tiles(*form_)[static_cast<size_t>(tile)];
    return {t->Left() + t->Width() / 2, t->Top() + t->Height() / 2};
  }
  std::string Name(int tile) { return Tiles(*form_)[static_cast<size_t>(tile)]->Name(); }
  void Click(QPoint p, Qt::KeyboardModifiers mods = {}, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mousePress(viewport_, button, mods, p);
    QTest::mouseRelease(viewport_, button, mods, p);
    Settle(5);
  }
  void Drag(QPoint from, QPoint to) {
    QTest::mousePress(viewport_, Qt::LeftButton, {}, from);
    QTest::mouseMove(viewport_, to);
    QTest::mouseRelease(viewport_, Qt::LeftButton, {}, to);
    Settle(5);
  }
  QWidget* viewport_ = nullptr;
  int perRow_ = 0;
};

TEST_F(SelectionTest, GesturesSelectWhatTheyTouch) {
  ASSERT_GE(perRow_, 4);
  const QPoint empty(2, 2);  // the margin left of the first tile
  const int n = perRow_;
  struct Step {
    std::function<void()> act;
    std::set<int> selected;
    const char* status;
  };
  const std::vector<Step> steps = {
      {[&] { Click(Centre(0)); }, {0}, "One Photo Selected"},
      {[&] { Click(Centre(3)); }, {0, 3}, "2 Photos Selected"},
      {[&] { Click(Centre(0)); }, {3}, "One Photo Selected"},  // a click toggles only that tile
      {[&] { Click(empty); }, {}, "No Photo Selected"},        // a click on no tile clears
      {[&] { Click(Centre(5)); }, {5}, "One Photo Selected"},
      // A rectangle dragged from empty space replaces the selection with the tiles it touches.
      {[&] { Drag(QPoint(2, Centre(0).y()), Centre(n + 1)); }, {0, 1, n, n + 1}, "4 Photos Selected"},
      // Started on a tile, it adds to the selection.
      {[&] { Drag(Centre(3), Centre(n + 3)); }, {0, 1, 3, n, n + 1, n + 3}, "6 Photos Selected"},
      // Shift with the anchor at tile 3: the rectangle to tile 2n + 4 is added at once.
      {[&] { Click(Centre(2 * n + 4), Qt::ShiftModifier); },
       {0, 1, 3, 4, n, n + 1, n + 3, n + 4, 2 * n + 3, 2 * n + 4},
       "10 Photos Selected"},
      // A right click selects nothing; it opens the File menu where it was made.
      {[&] {
         Click(Centre(7), {}, Qt::RightButton);
         EXPECT_TRUE(Ctl(*form_).PopupMenu->IsShown());
         Ctl(*form_).PopupMenu->CloseMenu();
       },
       {0, 1, 3, 4, n, n + 1, n + 3, n + 4, 2 * n + 3, 2 * n + 4},
       "10 Photos Selected"},
      {[&] { form_->ClearSelectClick(nullptr); }, {}, "No Photo Selected"},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    steps[i].act();
    std::set<std::string> expected;
    for (int t : steps[i].selected) expected.insert(Name(t));
    EXPECT_EQ(Selected(*form_), expected) << "step " << i;
    EXPECT_EQ(form_->SelectManager_GetCount(), static_cast<int>(steps[i].selected.size())) << "step " << i;
    EXPECT_EQ(Ctl(*form_).Notifier->Caption(), steps[i].status) << "step " << i;
  }
}

TEST_F(SelectionTest, ScrollingBetweenPressAndReleaseKeepsTheAnchorInTheContent) {
  // Pressed on tile 0, scrolled by one row, released on what now shows tile n + 1 (the row below).
  const int n = perRow_;
  const QPoint press = Centre(0);
  QTest::mousePress(viewport_, Qt::LeftButton, {}, press);
  const int row = Tiles(*form_)[static_cast<size_t>(n)]->Top() - Tiles(*form_)[0]->Top();
  Ctl(*form_).ImagesBox->VertScrollBar.SetPosition(row);
  const QPoint release = Centre(2 * n + 1);  // tile 2n + 1 lies one row higher on the screen now
  QTest::mouseRelease(viewport_, Qt::LeftButton, {}, release);
  Settle(5);
  std::set<std::string> expected;
  for (int t : {0, 1, n, n + 1, 2 * n, 2 * n + 1}) expected.insert(Name(t));
  EXPECT_EQ(Selected(*form_), expected);
}

TEST_F(SelectionTest, CommandsAndTheCopysWalk) {
  form_->SelectAllClick(nullptr);
  EXPECT_EQ(form_->SelectManager_GetCount(), 118);
  EXPECT_EQ(Ctl(*form_).Notifier->Caption(), "118 Photos Selected");
  EXPECT_EQ(TFormMainTestAccess::DisplayType(*form_), pdtThumbs);
  EXPECT_TRUE(Ctl(*form_).PanelMedia->Visible());
  TFormMainTestAccess::InvertSelectClick(*form_);
  EXPECT_EQ(Ctl(*form_).Notifier->Caption(), "No Photo Selected");
  EXPECT_TRUE(Selected(*form_).empty());
  TFormMainTestAccess::InvertSelectClick(*form_);
  EXPECT_EQ(form_->SelectManager_GetCount(), 118);
  form_->ClearSelectClick(nullptr);
  EXPECT_EQ(form_->SelectManager_GetCount(), 0);

  // The bottom button flips between its two commands; while busy it does nothing.
  form_->ButtonSelectClick(nullptr);
  EXPECT_EQ(Ctl(*form_).ButtonSelect->GetText(), "Clear Select");
  EXPECT_EQ(form_->SelectManager_GetCount(), 118);
  form_->ButtonSelectClick(nullptr);
  EXPECT_EQ(Ctl(*form_).ButtonSelect->GetText(), "Select All");
  EXPECT_EQ(form_->SelectManager_GetCount(), 0);
  {
    TActivityScope busy = Access::Begin(*form_, TActivity::acReadingSource);
    form_->SelectAllClick(nullptr);
    form_->ButtonSelectClick(nullptr);
    EXPECT_EQ(form_->SelectManager_GetCount(), 0);
    EXPECT_EQ(Ctl(*form_).ButtonSelect->GetText(), "Select All");
  }

  // The copy visits the photos in the order they were selected, and can look at the current one again.
  for (int t : {5, 2, 9}) Click(Centre(t));
  form_->SelectManager_ResetEnumerator();
  std::vector<std::string> walked;
  TiPhoneImageSelect* tile = nullptr;
  while (form_->SelectManager_MoveNext(tile)) {
    walked.push_back(tile->Name());
    EXPECT_EQ(Access::CurrentSelected(*form_), tile);
  }
  EXPECT_EQ(walked, (std::vector<std::string>{Name(5), Name(2), Name(9)}));
  form_->SelectManager_FreeEnumerator();
  // A new load frees the tiles and empties the selection.
  form_->TreeViewPanelClick(Access::DeviceNode(*form_));
  EXPECT_EQ(form_->SelectManager_GetCount(), 0);
  EXPECT_EQ(Tiles(*form_).size(), kTiles);
}

}  // namespace
}  // namespace lumora
