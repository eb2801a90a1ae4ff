// Writes build/gallery/main-<factor>-<view>.png: the whole main window at the scale factors 1, 1.5 and 2
// for each content panel it can show and each kind of info panel, for people to look at. The test checks
// that each picture was written and that the frame was drawn.
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <functional>

#include <gtest/gtest.h>

#include "backups/itunes_backups_manager.h"
#include "controls/control_common.h"
#include "controls/orb_popup_menu.h"
#include "controls/orb_run_images_panel.h"
#include "foundation/common_controller.h"
#include "foundation/gui/resources.h"
#include "mainwindow/device_test_support.h"
#include "mainwindow/form_test_support.h"
#include "mainwindow/view_test_fixtures.h"
#include "platform/vcl/screen.h"
#include "testing/scenario/scenario.h"

namespace lumora {

namespace {

using testing::MakeMainForm;
using testing::ResetUserState;

std::string GalleryFolder() {
  const char* bin = std::getenv("LUMORA_BIN_DIR");
  const std::string folder = std::string(bin ? bin : ".") + "/../gallery/";
  QDir().mkpath(QString::fromStdString(folder));
  return folder;
}

// The device-info panel of each kind and state, the guide's pictures, the contact-support overlay and the
// File menu drawn where it opens.
void ShootDeviceInfoAndMenus(TFormMain& form, const std::function<void(const std::string&)>& shoot,
                             const std::string& prefix) {
  TiTunesBackupsManager* m = TiTunesBackupsManager::GetInstance();
  m->FiTunesInstallType = itstInstalledApple;
  form.CheckAppleMobileDeviceSupport();
  shoot("device-info-guide");
  for (int step : {2, 3}) {
    TOrbRunImagesPanel* guide = form.RunImagesPanel;
    guide->DotClick(guide->Step(step)->RadioBox);
    guide->TimerTick();  // one picture on, into the step
    shoot("device-info-guide-step" + std::to_string(step));
  }
  form.GuideTab->SetCheckIndex(2);
  shoot("device-info-macipod");
  form.GuideTab->SetCheckIndex(3);
  shoot("device-info-ipod");
  m->FiTunesInstallType = itstNotInstalled;
  const struct {
    TiTunesNotInstallStatus State;
    const char* Name;
  } states[] = {{inisNotInstalled, "support"},
                {inisNotInstalledWithPortableDevice, "support-iphone"},
                {inisInstalling, "support-installing"},
                {inisNotInstalledWithMicrosoftStoreOnFS, "support-store"}};
  TCommonController::GetInstance()->SetString("CONST_iDevice_Portablename", "Apple iPhone");
  for (const auto& s : states) {
    m->FiTunesNotInstallStatus = s.State;
    form.ShowDeviceInfoPanel(9);
    if (s.State == inisInstalling) {
      form.ProgressiDeviceInfoNoiTunes->SetupSection(100, 100);
      form.ProgressiDeviceInfoNoiTunes->SetSectionCurrentValue(40);
    }
    shoot(std::string("device-info-") + s.Name);
  }
  TFormMainTestAccess::SetDevice(form, "Anna's iPhone", "17.5", "iPhone15,2", "00008110-001A2B3C4D5E6F70");
  form.ShowDeviceInfoPanel(2);
  shoot("device-info-details");

  form.ContactSupport1Click(nullptr);
  shoot("contact-support");
  form.ButtonContactSupportOKClick(nullptr);

  form.ShowDeviceInfoPanel(1);
  form.ButtonFileClick(nullptr);
  QMenu* menu = form.PopupMenu->MenuWidget();
  menu->setActiveAction(form.PopupMenu->Items(2)->Action());
  QImage window = testing::Grab(form);
  const QImage drop = menu->grab().toImage();
  {
    QPainter p(&window);
    const QPoint at = menu->pos() - form.Widget()->pos();
    p.fillRect(QRect(at + QPoint(3, 3), drop.size()), QColor(0, 0, 0, 28));  // a soft shadow, as a desktop adds
    p.drawImage(at, drop);
  }
  EXPECT_TRUE(window.save(QString::fromStdString(prefix + "file-menu.png")));
  form.PopupMenu->CloseMenu();

  // The guide's sixteen pictures side by side, in the variant of this factor.
  const bool large = DPIAdjust() >= 1.5;
  QImage first(QString::fromStdString(ResourceFolder() + "iDeviceWaiting1" + (large ? "_15x" : "") + ".png"));
  ASSERT_FALSE(first.isNull());
  QImage sheet(first.width() * 8 + 9 * 8, first.height() * 2 + 3 * 8, QImage::Format_ARGB32);
  sheet.fill(QColor(243, 243, 243));
  {
    QPainter p(&sheet);
    for (int n = 1; n <= 16; ++n) {
      QImage frame(QString::fromStdString(ResourceFolder() + "iDeviceWaiting" + std::to_string(n) +
                                          (large ? "_15x" : "") + ".png"));
      EXPECT_FALSE(frame.isNull()) << n;
      p.drawImage(8 + ((n - 1) % 8) * (first.width() + 8), 8 + ((n - 1) / 8) * (first.height() + 8), frame);
    }
  }
  EXPECT_TRUE(sheet.save(QString::fromStdString(prefix + "guide-frames.png")));
}

// Only the album list's rows given are ticked, and their photos shown.
void TickAlbumRows(TFormMain& form, const std::vector<int>& rows) {
  form.GridAlbum->SelectRowsClear();
  for (int row : rows) form.GridAlbum->SelectRow(row, true, false);
  form.GridAlbumSelectRows(form.GridAlbum);
}

class MainWindowGallery : public ::testing::TestWithParam<int> {};

TEST_P(MainWindowGallery, WritesTheWindowForEachView) {
  const int dpi = GetParam();
  const std::string factor = dpi == 96 ? "1" : dpi == 144 ? "1.5" : "2";
  vcl::Screen().SetPixelsPerInchOverride(dpi);
  ResetUserState();
  auto form = MakeMainForm();
  const std::string prefix = GalleryFolder() + "main-" + factor + "-";
  auto shoot = [&](const std::string& view) {
    const QImage img = testing::Grab(*form);
    ASSERT_FALSE(img.isNull());
    EXPECT_TRUE(img.save(QString::fromStdString(prefix + view + ".png"))) << view;
  };

  shoot("first-run");  // the what's-new notice over the loading panel
  form->ShowOverlayPanel(false, true, form->PanelInfo);
  form->ButtonDetectiDeviceOKClick(nullptr);  // the connection status every start shows (its own gallery)
  form->ShowLoadingPanel(true, "Reading From iPhone...");
  shoot("loading");
  form->ShowLoadingPanel(false, "");
  struct View {
    TPanelDisplayType type;
    const char* name;
  } views[] = {{pdtiDeviceInfo, "device-info"}, {pdtThumbs, "media"}};
  for (const View& v : views) {
    form->FAppDisplayType = v.type;
    form->ShowContentPanel(v.type);
    shoot(v.name);
  }
  form->ShowiTunesCachePanel();
  shoot("cache");
  for (int kind : {1, 2, 4, 5, 7, 9, 12, 13, 14}) {
    form->ShowInfoPanel(kind, "https://www.vorlan.com/download", kind == 1 ? "Vorlan Lumora 4.3 is available" : "",
                        kind == 1 ? "New: faster reading of large libraries.\r\nFixes." : "",
                        kind == 4 ? "info-circle.svg" : "", kind == 1, "Anna's iPhone", "/backups/0000-1111");
    shoot("info-" + std::to_string(kind));
    form->ShowOverlayPanel(false, true, form->PanelInfo);
  }

  // Backups: an encrypted one left damaged (its panel asks for the password and warns), and a plain one.
  TiTunesBackupsManager* manager = TiTunesBackupsManager::GetInstance();
  testing::TBackupFixture damaged;
  damaged.udid = "00008101-000A1B2C3D4E5F60";
  damaged.deviceName = "Ben's iPad";
  damaged.encrypted = true;
  damaged.snapshotFolder = true;
  std::unique_ptr<TBackupInfo> locked =
      manager->GetiTunesBackupInfo(testing::MakeBackupFixture(manager->BackupRootApple(), damaged));
  ASSERT_TRUE(locked);
  locked->ReadInfoplist();
  locked->ReadManifestplist();
  locked->ReadStatusplist();
  form->ShowBackupInfoPanel(locked.get());
  shoot("backup-info");
  const std::string folder = testing::MakeBackupFixture(manager->BackupRootApple(), {});
  // The backups list is kept by the window and shown by nothing; it is pictured all the same.
  std::vector<TBackupInfo*> listed;
  manager->GetiTunesBackupInfos(true, true, false, listed);
  form->ShowContentPanel(pdtLoading);
  form->PanelLoading->Hide();
  form->PaneliTunesBackup->Show();
  form->LayoutMainWindow();
  shoot("backups");
  form->PaneliTunesBackup->Hide();

  // A search for photo caches that found two.
  const std::string tree = testing::TestRoot() + "home/Music/";
  testing::MakePhotoCacheFixture(tree + "iTunes/iPod Photo Cache", 3, false);
  testing::MakePhotoCacheFixture(tree + "Old Mac/iTunes/iPod Photo Cache", 3, false);
  {
    testing::TFolderAnswer answer(tree);
    form->ButtonSearchiTunesCacheClick(nullptr);
  }
  shoot("cache-search");
  form->ButtoniTunesCacheSearchOKClick(nullptr);

  // A backup's photos: the camera roll, the album list beside the albums' photos, the persons.
  std::unique_ptr<TBackupInfo> backup = manager->GetiTunesBackupInfo(folder);
  ASSERT_TRUE(backup);
  PTreeViewPanel node = form->AddTreeNode(TFormMainTestAccess::BackupsRoot(*form), tptiTunes,
                                          backup->GetDeviceDisplayName(), "Mar 4, 2021 5:06 am", "", true,
                                          std::make_unique<TBackupNodeData>(backup.get()));
  form->TreeViewPanelClick(node);
  shoot("library");
  // The copy options of a camera roll, sorted by day.
  if (const int cameraRoll = testing::TabOfView(*form, 3)) form->MainTab->SetCheckIndex(cameraRoll);
  form->ButtonCopyClick(form->ButtonCopy);
  form->CheckBoxSaveSubFolderTakenDate->SetSelect(true);
  form->CheckBoxSaveSubFolderTakenDateClick(nullptr);
  form->iPhoneStyleCheckBoxShowDateFormat->SetCheckIndex(2);
  shoot("copy-options");
  form->ButtonCopyCloseClick(nullptr);
  form->ClearSelectClick(nullptr);
  form->MainTab->SetCheckIndex(testing::TabOfView(*form, 4));
  shoot("albums");
  TickAlbumRows(*form, {1, 3});
  shoot("albums-some-ticked");
  form->GridAlbum->SelectRowsClear();
  form->GridAlbumSelectRowsClear(form->GridAlbum);
  shoot("no-album");
  form->MainTab->SetCheckIndex(testing::TabOfView(*form, 6));
  shoot("persons");
  for (int i = 0; i < form->PersonBox->ControlCount(); ++i) {
    if (auto* face = dynamic_cast<TiPhoneImagePerson*>(form->PersonBox->Controls(i))) {
      form->PersonBoxMouseUp(face, vcl::mbLeft, 0, 1, 1);
      break;
    }
  }
  shoot("person-photos");
  ShootDeviceInfoAndMenus(*form, shoot, prefix);
  form.reset();
  vcl::Screen().SetPixelsPerInchOverride(0);
}

// A connected phone that also holds pictures synced from iTunes (its library copied by a connector of the
// test's own): the Albums tab with the camera's albums and the synced one, all ticked and then some.
TEST_P(MainWindowGallery, WritesTheAlbumsOfADeviceWithSyncedPictures) {
  const int dpi = GetParam();
  const std::string factor = dpi == 96 ? "1" : dpi == 144 ? "1.5" : "2";
  vcl::Screen().SetPixelsPerInchOverride(dpi);
  ResetUserState();
  TiTunesBackupsManager::DeviceSupportProbe = [] { return false; };
  TFormMain::OverrideHelperPrograms({"/nonexistent/Ostlink-none", "/nonexistent/Zentrix-none",
                                     "/nonexistent/Kelvex-none"});
  {
    auto form = MakeMainForm();
    form->ButtonDetectiDeviceOKClick(nullptr);
    const std::string prefix = GalleryFolder() + "main-" + factor + "-";
    testing::TFakeConnector connector;
    const std::string list = testing::WriteLibraryCopies(form->DataDir(), scenario::MakeScenario());
    ASSERT_TRUE(testing::ConnectDeviceWithCopies(*form, connector, list, "Anna's iPhone"));
    form->MainTab->SetCheckIndex(testing::TabOfView(*form, 4));
    EXPECT_TRUE(testing::Grab(*form).save(QString::fromStdString(prefix + "device-albums.png")));
    TickAlbumRows(*form, {1, form->GridAlbum->RowCount() - 1});
    EXPECT_TRUE(testing::Grab(*form).save(QString::fromStdString(prefix + "device-albums-some-ticked.png")));
  }
  TFormMain::OverrideHelperPrograms({});
  TiTunesBackupsManager::DeviceSupportProbe = nullptr;
  vcl::Screen().SetPixelsPerInchOverride(0);
}

INSTANTIATE_TEST_SUITE_P(Factors, MainWindowGallery, ::testing::Values(96, 144, 192));

}  // namespace
}  // namespace lumora
