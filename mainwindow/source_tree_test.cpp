// The source tree of the main window: the backups branch from generated backups, the cache branch from the
// list of cache folders, the nodes the other work writes into, the current node and what it stands for, a
// click on a node's arrow and its popup, the root buttons and the wheel over the tree.
#include <time.h>
#include <QCursor>
#include <QWidget>
#include <filesystem>

#include <utility>

#include <gtest/gtest.h>

#include "backups/backup_info.h"
#include "foundation/itunes_cache_info.h"
#include "foundation/shared_settings.h"
#include "mainwindow/device_test_support.h"
#include "mainwindow/product.h"
#include "platform/vcl/screen.h"
#include "platform/win/shell.h"
#include "testing/backup/backup_generator.h"

namespace lumora {
namespace {

using testing::ChildTexts;
using testing::MakeMainForm;
using testing::Settle;
using testing::TestRoot;
using testing::WriteSetting;
using A = TFormMainTestAccess;

class SourceTree : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetUserState();
    WriteSetting(kSettingRunningVersion, kProductVersion);
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override { win::SetShellHook({}); }

  static std::string BackupRoot() { return TestRoot() + "share/Apple Computer/MobileSync/Backup/"; }

  // A backup with camera-roll media, made at statusDate (seconds since 2001-01-01).
  static void AddBackup(const std::string& udid, const std::string& name, double statusDate, bool encrypted = false,
                        bool media = true) {
    testing::BackupRecipe r;
    r.udid = udid;
    r.deviceName = r.displayName = name;
    r.statusDate = r.manifestDate = statusDate;
    r.encrypted = encrypted;
    if (media) r.files = testing::CameraRollFiles(1, 64);
    testing::GenerateBackup(BackupRoot() + udid + "/", r);
  }
};

TEST_F(SourceTree, BackupsBranchListsTheNewestFirstWithTheirTimeAndLock) {
  AddBackup("A0000000000000000000000000000000000000a1", "Anna's iPhone", 636530000);
  AddBackup("C0000000000000000000000000000000000000c3", "Carl's iPad", 636530000 + 2 * 86400 + 3600 * 13, true);
  AddBackup("B0000000000000000000000000000000000000b2", "Bea's iPhone", 636530000 + 86400);
  AddBackup("D0000000000000000000000000000000000000d4", "No Photos", 636530000 + 5 * 86400, false, false);
  auto form = MakeMainForm();
  PTreeViewPanel root = A::BackupsRoot(*form);
  // Newest on top, the padding last; a backup without camera-roll media is not listed.
  EXPECT_EQ(ChildTexts(root), (std::vector<std::string>{"Carl's iPad", "Bea's iPhone", "Anna's iPhone", ""}));
  std::vector<TTreeViewPanel*> nodes = root->ChildNodes();
  std::sort(nodes.begin(), nodes.end(), [](auto* a, auto* b) { return a->Top() < b->Top(); });
  // 636530000 s after 2001-01-01 is 2021-03-04 05:53:20 UTC.
  EXPECT_EQ(nodes[2]->SubText(), "Mar 4, 2021 5:53 AM");
  EXPECT_EQ(nodes[0]->SubText(), "Mar 6, 2021 6:53 PM");
  EXPECT_TRUE(nodes[0]->ResourceLeft.WithLock);
  EXPECT_FALSE(nodes[1]->ResourceLeft.WithLock);
  EXPECT_EQ(nodes[0]->Height(), 42);  // two lines
  EXPECT_EQ(nodes[0]->ResourceRight.ResourceName1, "TREEVIEWPANELARROW");
  ASSERT_NE(nodes[1]->DataObject<TBackupInfo>(), nullptr);
  EXPECT_EQ(nodes[1]->DataObject<TBackupInfo>()->BackupPath(),
            BackupRoot() + "B0000000000000000000000000000000000000b2/");
  // The branches stand one under the other.
  EXPECT_EQ(A::CacheRoot(*form)->Top(), nodes[3]->Top() + nodes[3]->Height());

  // "TimeFormat24" gives 24-hour times when the branch is filled again.
  settings::SetTimeFormat24(true);
  form->FillBackupsTree(false);
  nodes = root->ChildNodes();
  std::sort(nodes.begin(), nodes.end(), [](auto* a, auto* b) { return a->Top() < b->Top(); });
  EXPECT_EQ(nodes[0]->SubText(), "Mar 6, 2021 18:53");
  EXPECT_EQ(ChildTexts(root).size(), 4u) << "filling again replaces the branch";
}

TEST_F(SourceTree, EmptyBranchesShowTheirPlaceholder) {
  auto form = MakeMainForm();
  EXPECT_EQ(ChildTexts(A::BackupsRoot(*form)), (std::vector<std::string>{"No iTunes backup file", ""}));
  EXPECT_EQ(ChildTexts(A::CacheRoot(*form)), (std::vector<std::string>{"No iTunes Cache", ""}));
  // A placeholder has nothing to open: no arrow at its end.
  PTreeViewPanel placeholder = A::FindTreeChildNode(*form, A::BackupsRoot(*form));
  EXPECT_EQ(placeholder->Hint(), "iTunes backup files");
  EXPECT_EQ(placeholder->ResourceRight.ResourceName1, "");
  EXPECT_EQ(placeholder->Data(), nullptr);
}

TEST_F(SourceTree, CacheFoldersAreListedOnceEachAsTheFileSystemTellsThemApart) {
  testing::WriteBytes(TestRoot() + "share/Vorlan Lumora/icpath.bhl", "/media/u/One/*0\r\n/media/u/Two/*0\r\n");
  auto form = MakeMainForm();
  PTreeViewPanel root = A::CacheRoot(*form);
  EXPECT_EQ(ChildTexts(root), (std::vector<std::string>{"/media/u/Two/", "/media/u/One/", ""}));
  PTreeViewPanel two = nullptr;
  form->AddCacheFolderNode("/media/u/Two/", two);
  EXPECT_EQ(two->Text(), "/media/u/Two/");
  EXPECT_EQ(A::iTunesCachePaths(*form).Count(), 2);
  // Another letter case names another folder on Linux's own file systems.
  PTreeViewPanel upper = nullptr;
  form->AddCacheFolderNode("/MEDIA/U/TWO/", upper);
  ASSERT_NE(upper, nullptr);
  EXPECT_NE(upper, two);
  EXPECT_EQ(upper->DataObject<TiTunesCacheInfo>()->Path, "/MEDIA/U/TWO/");
  EXPECT_EQ(ChildTexts(root), (std::vector<std::string>{"/MEDIA/U/TWO/", "/media/u/Two/", "/media/u/One/", ""}));
  EXPECT_EQ(A::iTunesCachePaths(*form).Count(), 3);
  // Unless the file system takes both names for one folder (a FAT-formatted disk; here a link in other case).
  const std::string disk = TestRoot() + "fat/";
  std::filesystem::create_directories(disk + "Photos");
  std::filesystem::create_directory_symlink(disk + "Photos", disk + "PHOTOS");
  PTreeViewPanel photos = nullptr, again = nullptr;
  form->AddCacheFolderNode(disk + "Photos/", photos);
  form->AddCacheFolderNode(disk + "PHOTOS/", again);
  EXPECT_EQ(again, photos);
  EXPECT_EQ(A::iTunesCachePaths(*form).Count(), 4);
  form->Close();
  EXPECT_EQ(testing::ReadBytes(TestRoot() + "share/Vorlan Lumora/icpath.bhl"),
            "\xEF\xBB\xBF/media/u/One/*0\r\n/media/u/Two/*0\r\n/MEDIA/U/TWO/*0\r\n" + disk + "Photos/*0\r\n");
}

TEST_F(SourceTree, ChildNodesRemovedAndWrittenAndTheCurrentNode) {
  auto form = MakeMainForm();
  PTreeViewPanel device = A::DeviceRoot(*form);
  PTreeViewPanel child = A::FindTreeChildNode(*form, device);
  ASSERT_NE(child, nullptr);
  form->SetCurrentTreeViewPanel(child);
  TiDevice* model = nullptr;
  EXPECT_TRUE(form->GetCurrentiDevice(model));
  EXPECT_EQ(model, &A::Phone(*form));

  // Removing the children forgets the current node; a root with only its padding writes into the padding.
  A::RemoveChildNodes(*form, device);
  EXPECT_EQ(form->CurrentTreeViewPanel(), nullptr);
  EXPECT_EQ(A::FindTreeChildNode(*form, device), nullptr);
  EXPECT_EQ(form->UpdateTreeChildNode(device, "x", "", true, {}), nullptr);
  PTreeViewPanel padding = form->AddTreeNode(device, TSourceNode::snPadding, "", "", "", true, {});
  EXPECT_EQ(A::FindTreeChildNode(*form, device), padding);
  EXPECT_EQ(form->UpdateTreeChildNode(device, "Reading Data", "sub", false, {}), padding);
  EXPECT_EQ(padding->Text(), "Reading Data");
  EXPECT_EQ(padding->SubText(), "");
  EXPECT_EQ(padding->Hint(), "Click to read messages");
  EXPECT_FALSE(padding->Enabled());
  // The branches below moved up with it.
  EXPECT_EQ(A::BackupsRoot(*form)->Top(), padding->Top() + padding->Height());

  // What the current node stands for.
  form->SetCurrentTreeViewPanel(A::BackupsRoot(*form));
  EXPECT_FALSE(form->GetCurrentiDevice(model));
  EXPECT_EQ(model, nullptr);
  TBackupInfo* backup = reinterpret_cast<TBackupInfo*>(1);
  EXPECT_FALSE(form->GetCurrentBackupInfo(backup));
  EXPECT_EQ(backup, nullptr);
  PTreeViewPanel cache = nullptr;
  form->AddCacheFolderNode("/media/u/Cache/", cache);
  form->SetCurrentTreeViewPanel(cache);
  TiTunesCacheInfo* info = nullptr;
  EXPECT_TRUE(form->GetCurrentiTunesCacheInfo(info));
  EXPECT_EQ(info->Path, "/media/u/Cache/");
  EXPECT_TRUE(form->GetCurrentiDevice(model));
  TDriverInfo* drive = reinterpret_cast<TDriverInfo*>(1);
  EXPECT_FALSE(form->GetCurrentDriveInfo(drive));
  EXPECT_EQ(drive, nullptr);
  // A nil node leaves the current one in place, only unmarked.
  form->SetCurrentTreeViewPanel(nullptr);
  EXPECT_EQ(form->CurrentTreeViewPanel(), cache);
  EXPECT_FALSE(cache->IsCurrentShow());
}

TEST_F(SourceTree, ArrowOfABackupOpensItsPopupWhoseItemShowsTheFolder) {
  AddBackup("A0000000000000000000000000000000000000a1", "Anna's iPhone", 636530000);
  auto form = MakeMainForm();
  std::vector<std::string> shown;
  win::SetShellHook([&](win::TShellVerb verb, const std::string& target) {
    if (verb == win::TShellVerb::svSelectFile) shown.push_back(target);
    return true;
  });
  PTreeViewPanel node = A::FindTreeChildNode(*form, A::BackupsRoot(*form));
  ASSERT_EQ(node->Text(), "Anna's iPhone");
  // A press on the arrow at the node's right end, then the release.
  const int x = node->Width() - 8, y = node->Height() / 2;
  vcl::TMouseMsg down{vcl::ssLeft, x, y};
  node->WMLButtonDown(down);
  ASSERT_TRUE(node->EjectPress());
  vcl::TMouseMsg up{0, x, y};
  node->WMLButtonUp(up);
  EXPECT_TRUE(Ctl(*form).TreeviewiTunesPopup->Visible());
  EXPECT_FALSE(Ctl(*form).PanelDetectiDevices->Visible()) << "a click closes the connection status panel";
  EXPECT_EQ(A::PopupFolder(*form), BackupRoot() + "A0000000000000000000000000000000000000a1");
  EXPECT_EQ(Ctl(*form).TreeviewiTunesPopup->ItemCount(), 1);
  // The item, pressed.
  const vcl::TRect item = Ctl(*form).TreeviewiTunesPopup->ItemRect(0);
  vcl::TMouseMsg press{vcl::ssLeft, item.Left + 4, item.Top + 4};
  Ctl(*form).TreeviewiTunesPopup->WMLButtonDown(press);
  vcl::TMouseMsg release{0, item.Left + 4, item.Top + 4};
  Ctl(*form).TreeviewiTunesPopup->WMLButtonUp(release);
  EXPECT_FALSE(Ctl(*form).TreeviewiTunesPopup->Visible());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], BackupRoot() + "A0000000000000000000000000000000000000a1");

  // While the window is busy a click does nothing but close what was open.
  TActivityScope busy = A::Begin(*form, TActivity::acReadingSource);
  node->WMLButtonDown(down);
  node->WMLButtonUp(up);
  EXPECT_FALSE(Ctl(*form).TreeviewiTunesPopup->Visible());
}

TEST_F(SourceTree, RootButtons) {
  auto form = MakeMainForm();
  auto buttonOf = [](PTreeViewPanel root) -> TButton5* {
    for (int i = 0; i < root->ControlCount(); ++i)
      if (auto* b = dynamic_cast<TButton5*>(root->Controls(i))) return b;
    return nullptr;
  };
  TButton5* link = buttonOf(A::DeviceRoot(*form));
  TButton5* add = buttonOf(A::CacheRoot(*form));
  ASSERT_NE(link, nullptr);
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(buttonOf(A::BackupsRoot(*form)), nullptr);
  EXPECT_EQ(add->GetText(), "  Add...  ");
  EXPECT_EQ(link->SVGIconRecord.SVGNameNormal, "link-45deg.svg");
  for (TButton5* b : {link, add}) {
    EXPECT_EQ(b->Width(), 44);
    EXPECT_EQ(b->Height(), b->Parent()->Height());
    EXPECT_EQ(b->Left() + b->Width(), b->Parent()->Width()) << "at the root's right end";
    EXPECT_EQ(b->Name().rfind("ManageButton", 0), 0u);
  }
  // Their skin, drawn for the factor, in nine slices: the rounded edge keeps its sharpness at any size.
  for (TButton5* b : {link, add}) {
    EXPECT_EQ(b->GlyphStyle(), gsSplit);
    EXPECT_EQ(b->Glyph().Width(), 21);
  }
  Ctl(*form).ButtonDetectiDeviceOK->Click();
  EXPECT_FALSE(Ctl(*form).PanelDetectiDevices->Visible());
  link->OnClick(link);
  EXPECT_TRUE(Ctl(*form).PanelDetectiDevices->Visible());
  EXPECT_FALSE(Ctl(*form).PanelDetectiDevicesNote->Visible());
}

TEST_F(SourceTree, RootButtonsTakeTheSkinOfTheirFactor) {
  for (const auto& [dpi, skin] : {std::pair{144, 31}, {192, 43}}) {
    vcl::Screen().SetPixelsPerInchOverride(dpi);
    auto form = MakeMainForm();
    for (int i = 0; i < A::CacheRoot(*form)->ControlCount(); ++i) {
      if (auto* b = dynamic_cast<TButton5*>(A::CacheRoot(*form)->Controls(i))) {
        EXPECT_EQ(b->Glyph().Width(), skin) << dpi;
        EXPECT_EQ(b->GlyphStyle(), gsSplit);
      }
    }
  }
  vcl::Screen().SetPixelsPerInchOverride(0);
}

TEST_F(SourceTree, WheelOverTheTreeScrollsWholeNotchesOnly) {
  std::string list;
  for (int i = 0; i < 40; ++i) list += "/media/u/Cache" + std::to_string(i) + "/*0\r\n";
  testing::WriteBytes(TestRoot() + "share/Vorlan Lumora/icpath.bhl", list);
  auto form = MakeMainForm();
  Ctl(*form).ButtonDetectiDeviceOK->Click();
  Settle();
  Ctl(*form).ScrollBoxLeft->UpdateScrollBars();
  vcl::TControlScrollBar& bar = Ctl(*form).ScrollBoxLeft->VertScrollBar;
  ASSERT_GT(bar.Range(), Ctl(*form).ScrollBoxLeft->ClientHeight());
  QCursor::setPos(Ctl(*form).ScrollBoxLeft->ClientToScreen({20, 20}).X,
                  Ctl(*form).ScrollBoxLeft->ClientToScreen({20, 20}).Y);
  struct Case {
    int delta;
    int lines;  // down is positive
  } cases[] = {{60, 0}, {-240, 2}, {120, -1}, {-180, 2}, {59, 0}};
  for (const Case& c : cases) {
    const int before = bar.Position();
    bool handled = false;
    form->FormMouseWheel(c.delta, handled);
    EXPECT_EQ(bar.Position() - before, c.lines * bar.Increment) << c.delta;
    EXPECT_EQ(handled, c.lines != 0) << c.delta;
  }
  // Away from the tree the wheel is not the tree's.
  QCursor::setPos(form->ClientToScreen({form->Width() - 50, form->Height() / 2}).X,
                  form->ClientToScreen({form->Width() - 50, form->Height() / 2}).Y);
  const int before = bar.Position();
  bool handled = false;
  form->FormMouseWheel(-240, handled);
  EXPECT_FALSE(handled);
  EXPECT_EQ(bar.Position(), before);
}

}  // namespace
}  // namespace lumora
