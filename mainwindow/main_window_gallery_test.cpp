// Writes build/gallery/main-<factor>-<view>.png: the whole main window at the scale factors 1, 1.5 and 2
// for each content panel it can show and each kind of info panel, then the same window at its minimum size
// (main-<factor>-min-<view>.png), for people to look at. Each picture is checked: every control that shows
// lies inside the window and inside its parent (nothing cut), and no two controls overlap (nothing covered),
// except where the design lays one over another: the frame's strips under everything, the status area's
// recess under the status line, and an overlay panel over what its mask dims. The folder picker is pictured
// at each factor too (main-<factor>-folder-dialog.png), its size, font, places and columns checked; so are the
// connection status before and after a note (main-<factor>-connection-before-note.png and -after-note.png)
// and the window maximised and restored (main-<factor>-maximised.png, main-<factor>-restored-reflowed.png), and a
// connected phone that cannot be read (main-<factor>-device-cannot-be-read.png and its -min- twin).
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "backups/itunes_backups_manager.h"
#include "connector/connector_protocol.h"
#include "controls/control_common.h"
#include "controls/orb_popup_menu.h"
#include "controls/orb_run_images_panel.h"
#include "foundation/common_controller.h"
#include "foundation/gui/gui_pump.h"
#include "foundation/gui/resources.h"
#include "foundation/process_messages.h"
#include "foundation/shared_settings.h"
#include "mainwindow/device_test_support.h"
#include "mainwindow/form_test_support.h"
#include "mainwindow/thumb_pictures.h"
#include "mainwindow/view_test_support.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/screen.h"
#include "platform/vcl/testing/folder_dialog_checks.h"
#include "platform/win/shell.h"
#include "testing/backup/backup_generator.h"
#include "testing/scenario/scenario.h"
#include "testing/scenario/sources.h"
#include "testing/support/temp_dir.h"

namespace lumora {

namespace {

using testing::MakeMainForm;
using testing::ResetUserState;

// ---- Checks of a picture's layout ---------------------------------------------------------------------------

struct TShown {
  const vcl::TControl* Control;
  vcl::TRect Rect;     // in the window's client coordinates
  vcl::TRect Visible;  // Rect clipped to every parent's client area
};

std::string Describe(const vcl::TControl* c, const vcl::TRect& r) {
  std::ostringstream s;
  s << (c->Name().empty() ? std::string(typeid(*c).name()) : c->Name()) << " [" << r.Left << "," << r.Top << " "
    << r.Width() << "x" << r.Height() << "]";
  return s.str();
}

vcl::TRect Intersect(const vcl::TRect& a, const vcl::TRect& b) {
  return {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
}

bool Empty(const vcl::TRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }

bool IsAncestor(const vcl::TControl* a, const vcl::TControl* of) {
  for (const vcl::TControl* p = of->Parent(); p; p = p->Parent())
    if (p == a) return true;
  return false;
}

// The control or one of its parents satisfies test.
bool AnyUp(const vcl::TControl* c, const std::function<bool(const vcl::TControl*)>& test) {
  for (; c; c = c->Parent())
    if (test(c)) return true;
  return false;
}

// Every control that shows, with where it stands in the window and what of it can be seen.
void CollectShown(const vcl::TWinControl* parent, const vcl::TPoint& origin, const vcl::TRect& clip,
                  std::vector<TShown>& out) {
  for (int i = 0; i < parent->ControlCount(); ++i) {
    const vcl::TControl* c = parent->Controls(i);
    if (!c->Visible() || c->Width() <= 0 || c->Height() <= 0) continue;
    const vcl::TPoint at = parent->ClientToScreen({c->Left(), c->Top()});  // the outer edge, border included
    vcl::TRect r{at.X - origin.X, at.Y - origin.Y, at.X - origin.X + c->Width(), at.Y - origin.Y + c->Height()};
    // A one-line label wider than its text (a title centred over a panel) covers only its text.
    if (const auto* label = dynamic_cast<const vcl::TCustomLabel*>(c);
        label && !label->AutoSize() && !label->WordWrap() && label->Alignment != vcl::taLeftJustify) {
      vcl::TCanvas measure;
      measure.Font = label->Font();
      const int text = std::min(c->Width(), measure.TextWidth(label->Caption()));
      if (label->Alignment == vcl::taCenter)
        r.Left += (c->Width() - text) / 2;
      else
        r.Left = r.Right - text;
      r.Right = r.Left + text;
    }
    const vcl::TRect visible = Intersect(r, clip);
    out.push_back({c, r, visible});
    if (const auto* w = dynamic_cast<const vcl::TWinControl*>(c)) {
      const vcl::TPoint inner = w->ClientToScreen({0, 0});
      const vcl::TRect client{inner.X - origin.X, inner.Y - origin.Y, inner.X - origin.X + w->ClientWidth(),
                              inner.Y - origin.Y + w->ClientHeight()};
      CollectShown(w, origin, Intersect(client, visible), out);
    }
  }
}

// Nothing cut, nothing covered: what the checks found, one line each.
std::vector<std::string> LayoutFaults(TFormMain& form) {
  const vcl::TPoint origin = form.ClientToScreen({0, 0});
  std::vector<TShown> shown;
  CollectShown(&form, origin, {0, 0, form.ClientWidth(), form.ClientHeight()}, shown);
  TCommonController* controller = TCommonController::GetInstance();
  const std::set<const vcl::TControl*> frame = {Ctl(form).OrbImage3, Ctl(form).ImageB2, Ctl(form).OrbImage9,
                                                Ctl(form).OrbImage10};
  const std::set<const vcl::TControl*> recess = {Ctl(form).OrbImage4, Ctl(form).OrbImage5, Ctl(form).OrbImage6};
  const std::set<const vcl::TControl*> status = {Ctl(form).Notifier, Ctl(form).OrbImage7, Ctl(form).OrbImage8};
  const std::set<const vcl::TControl*> overlays = {Ctl(form).PanelCopy, Ctl(form).PanelInfo,
                                                   Ctl(form).PanelDetectiDevices, Ctl(form).PanelContactSupport,
                                                   Ctl(form).PaneliTunesCacheSearch};
  const std::set<const vcl::TControl*> content = {
      Ctl(form).PanelLoading,    Ctl(form).PanelMedia,        Ctl(form).PanelFolder,     Ctl(form).PaneliDeviceInfo,
      Ctl(form).PanelBackupInfo, Ctl(form).PaneliTunesBackup, Ctl(form).PaneliTunesCache};
  auto inOverlay = [&](const vcl::TControl* c) { return AnyUp(c, [&](auto* x) { return overlays.count(x) > 0; }); };
  // What an overlay may lie over: what its mask dims, the content it hides, the source tree beside it.
  auto dimmed = [&](const vcl::TControl* c) {
    return controller->ControlsIsAvailable() && AnyUp(c, [&](const vcl::TControl* x) {
             return content.count(x) > 0 || controller->GetControlsIsAvailable(x->Name());
           });
  };
  std::vector<std::string> faults;
  // The strip that keeps the pointer from dragging the window lies under the tree and the content.
  const std::set<const vcl::TControl*> overDontDrag = {Ctl(form).ScrollBoxLeft, Ctl(form).TreeViewPanelTopPanel,
                                                       Ctl(form).TreeViewPanelBottomPanel};
  auto overStrip = [&](const vcl::TControl* c) {
    return AnyUp(c, [&](auto* x) { return overDontDrag.count(x) > 0 || content.count(x) > 0; });
  };
  for (const TShown& s : shown) {
    const vcl::TControl* c = s.Control;
    // Children of a scroll box scroll: only what is in view counts for them.
    if (dynamic_cast<const vcl::TScrollBox*>(c->Parent())) continue;
    if (s.Visible.Left != s.Rect.Left || s.Visible.Top != s.Rect.Top || s.Visible.Right != s.Rect.Right ||
        s.Visible.Bottom != s.Rect.Bottom)
      faults.push_back("cut: " + Describe(c, s.Rect) + " shows only " + Describe(c, s.Visible));
  }
  for (size_t i = 0; i < shown.size(); ++i) {
    for (size_t j = i + 1; j < shown.size(); ++j) {
      const TShown& a = shown[i];
      const TShown& b = shown[j];
      if (IsAncestor(a.Control, b.Control) || IsAncestor(b.Control, a.Control)) continue;
      if (Empty(Intersect(a.Visible, b.Visible))) continue;
      auto either = [&](const std::set<const vcl::TControl*>& set) {
        return set.count(a.Control) > 0 || set.count(b.Control) > 0;
      };
      if ((a.Control == Ctl(form).PanelDontDrag && overStrip(b.Control)) ||
          (b.Control == Ctl(form).PanelDontDrag && overStrip(a.Control)))
        continue;
      if (either(frame)) continue;
      if ((recess.count(a.Control) && status.count(b.Control)) || (recess.count(b.Control) && status.count(a.Control)))
        continue;
      if ((inOverlay(a.Control) && !inOverlay(b.Control) && dimmed(b.Control)) ||
          (inOverlay(b.Control) && !inOverlay(a.Control) && dimmed(a.Control)))
        continue;
      faults.push_back("covered: " + Describe(a.Control, a.Visible) + " and " + Describe(b.Control, b.Visible));
    }
  }
  return faults;
}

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
    TOrbRunImagesPanel* guide = Ctl(form).RunImagesPanel;
    guide->DotClick(guide->Step(step)->RadioBox);
    guide->TimerTick();  // one picture on, into the step
    shoot("device-info-guide-step" + std::to_string(step));
  }
  Ctl(form).GuideTab->SetCheckIndex(2);
  shoot("device-info-macipod");
  Ctl(form).GuideTab->SetCheckIndex(3);
  shoot("device-info-ipod");
  m->FiTunesInstallType = itstNotInstalled;
  const struct {
    TiTunesNotInstallStatus State;
    const char* Name;
  } states[] = {{inisNotInstalled, "support"},
                {inisNotInstalledWithPortableDevice, "support-iphone"},
                {inisInstalling, "support-installing"},
                {inisNotInstalledWithMicrosoftStoreOnFS, "support-store"}};
  settings::SetPortableDeviceName("Apple iPhone");
  for (const auto& s : states) {
    m->FiTunesNotInstallStatus = s.State;
    form.ShowDeviceInfoPanel(9);
    if (s.State == inisInstalling) {
      Ctl(form).ProgressiDeviceInfoNoiTunes->SetupSection(100, 100);
      Ctl(form).ProgressiDeviceInfoNoiTunes->SetSectionCurrentValue(40);
    }
    shoot(std::string("device-info-") + s.Name);
  }
  TFormMainTestAccess::SetDevice(form, "Anna's iPhone", "17.5", "iPhone15,2", "00008110-001A2B3C4D5E6F70");
  form.ShowDeviceInfoPanel(2);
  shoot("device-info-details");

  TFormMainTestAccess::ContactSupport1Click(form);
  shoot("contact-support");
  Ctl(form).ButtonContactSupportOK->Click();

  form.ShowDeviceInfoPanel(1);
  form.ButtonFileClick(nullptr);
  QMenu* menu = Ctl(form).PopupMenu->MenuWidget();
  menu->setActiveAction(Ctl(form).PopupMenu->Items(2)->Action());
  QImage window = testing::Grab(form);
  const QImage drop = menu->grab().toImage();
  {
    QPainter p(&window);
    const QPoint at = menu->pos() - form.Widget()->pos();
    p.fillRect(QRect(at + QPoint(3, 3), drop.size()), QColor(0, 0, 0, 28));  // a soft shadow, as a desktop adds
    p.drawImage(at, drop);
  }
  EXPECT_TRUE(window.save(QString::fromStdString(prefix + "file-menu.png")));
  Ctl(form).PopupMenu->CloseMenu();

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
  Ctl(form).GridAlbum->SelectRowsClear();
  for (int row : rows) Ctl(form).GridAlbum->SelectRow(row, true, false);
  form.GridAlbumSelectRows(Ctl(form).GridAlbum);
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
    for (const std::string& fault : LayoutFaults(*form)) ADD_FAILURE() << view << ": " << fault;
  };

  shoot("first-run");  // the what's-new notice over the loading panel
  {
    // The mask dims the strip between the tree and the content with them.
    const QImage img = testing::Grab(*form);
    const int gap =
        Ctl(*form).PanelLoading->Left() - (Ctl(*form).ScrollBoxLeft->Left() + Ctl(*form).ScrollBoxLeft->Width());
    ASSERT_GT(gap, 0);
    const int x = Ctl(*form).PanelLoading->Left() - gap / 2 - 1;
    for (int y : {Ctl(*form).TreeViewPanelTopPanel->Top() + 2,
                  Ctl(*form).PanelLoading->Top() + Ctl(*form).PanelLoading->Height() - 4})
      EXPECT_LT(img.pixelColor(x, y).lightness(), 220) << x << "," << y;
  }
  form->ShowOverlayPanel(false, true, Ctl(*form).PanelInfo);
  Ctl(*form).ButtonDetectiDeviceOK->Click();  // the connection status every start shows (its own gallery)
  form->ShowLoadingPanel(true, "Reading From iPhone...");
  shoot("loading");
  // The longest the panel says during a copy: a large copy's count while the converter starts.
  const std::string converterWait = "Copy Photo 10000/10000 Starting Picture Converter...";
  form->ShowLoadingPanel(true, converterWait);
  shoot("loading-converter");
  form->ShowLoadingPanel(false, "");
  struct View {
    TPanelDisplayType type;
    const char* name;
  } views[] = {{pdtiDeviceInfo, "device-info"}, {pdtThumbs, "media"}};
  for (const View& v : views) {
    TFormMainTestAccess::DisplayType(*form) = v.type;
    form->ShowContentPanel(v.type);
    shoot(v.name);
  }
  form->ShowiTunesCachePanel();
  shoot("cache");
  for (int kind : {1, 2, 4, 5, 7, 9, 12, 13, 14}) {
    form->ShowInfoPanel(TInfoPanelKind(kind), "https://www.vorlan.com/download",
                        kind == 1 ? "Vorlan Lumora 4.3 is available" : "",
                        kind == 1 ? "New: faster reading of large libraries.\r\nFixes." : "",
                        kind == 4 ? "info-circle.svg" : "", kind == 1, "Anna's iPhone", "/backups/0000-1111");
    shoot("info-" + std::to_string(kind));
    form->ShowOverlayPanel(false, true, Ctl(*form).PanelInfo);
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
  Ctl(*form).PanelLoading->Hide();
  Ctl(*form).PaneliTunesBackup->Show();
  form->LayoutMainWindow();
  shoot("backups");
  Ctl(*form).PaneliTunesBackup->Hide();

  // A search for photo caches that found two.
  const std::string tree = testing::TestRoot() + "home/Music/";
  testing::MakePhotoCacheFixture(tree + "iTunes/iPod Photo Cache", 3, false);
  testing::MakePhotoCacheFixture(tree + "Old Mac/iTunes/iPod Photo Cache", 3, false);
  {
    testing::TFolderAnswer answer(tree);
    Ctl(*form).ButtonSearchiTunesCache->Click();
  }
  shoot("cache-search");
  Ctl(*form).ButtoniTunesCacheSearchOK->Click();

  // A backup's photos: the camera roll, the album list beside the albums' photos, the persons.
  std::unique_ptr<TBackupInfo> backup = manager->GetiTunesBackupInfo(folder);
  ASSERT_TRUE(backup);
  PTreeViewPanel node =
      form->AddTreeNode(TFormMainTestAccess::BackupsRoot(*form), TSourceNode::snBackup, backup->GetDeviceDisplayName(),
                        "Mar 4, 2021 5:06 am", "", true, TTreeNodeData::Referring(backup.get()));
  form->TreeViewPanelClick(node);
  shoot("library");
  for (int i : {0, 1, 9}) TFormMainTestAccess::Select(*form, i);  // the tick badge at the factor's size
  shoot("library-selected");
  form->ClearSelectClick(nullptr);
  // The copy options of a camera roll, sorted by day.
  if (const int cameraRoll = testing::TabOfView(*form, 3)) Ctl(*form).MainTab->SetCheckIndex(cameraRoll);
  form->ButtonCopyClick(Ctl(*form).ButtonCopy);
  shoot("copy-options-opened");
  const int copyTop = Ctl(*form).PanelCopy->Top();
  Ctl(*form).CheckBoxSaveSubFolderTakenDate->SetSelect(true);
  Ctl(*form).CheckBoxSaveSubFolderTakenDate->Click();
  Ctl(*form).iPhoneStyleCheckBoxShowDateFormat->SetCheckIndex(2);
  EXPECT_EQ(Ctl(*form).PanelCopy->Top(), copyTop) << "the panel grew downward, its top under the pointer";
  shoot("copy-options");
  {
    // The copy under way: "Save" reads "Stop", the bar part-way.
    Ctl(*form).CheckBoxSaveConvertHEIC->SetSelect(false);
    const std::string saveTo = testing::TestRoot() + "home/Pictures/gallery copy/";
    QDir().mkpath(QString::fromStdString(saveTo));
    testing::TFolderAnswer answer(saveTo);
    win::SetShellHook([](win::TShellVerb, const std::string&) { return true; });
    bool shot = false;
    SetProcessMessagesHook([&] {
      if (!shot && TFormMainTestAccess::Activity(*form).Holds(TActivity::acCopying) &&
          Ctl(*form).Notifier->SectionCurrentValue() == 2) {
        shot = true;
        EXPECT_EQ(Ctl(*form).ButtonCopy->GetText(), "Stop");
        EXPECT_GT(Ctl(*form).Notifier->Percent(), 0);
        EXPECT_LT(Ctl(*form).Notifier->Percent(), 100);
        shoot("copying");
      }
      return ProcessGuiMessages();
    });
    Ctl(*form).ButtonCopyOK->Click();
    InstallGuiProcessMessagesHook();
    win::SetShellHook({});
    EXPECT_TRUE(shot) << "the copy was not pictured under way";
    EXPECT_FALSE(TFormMainTestAccess::Activity(*form).Busy());
  }
  form->ClearSelectClick(nullptr);
  Ctl(*form).MainTab->SetCheckIndex(testing::TabOfView(*form, 4));
  shoot("albums");
  TickAlbumRows(*form, {1, 3});
  shoot("albums-some-ticked");
  Ctl(*form).GridAlbum->SelectRowsClear();
  form->GridAlbumSelectRowsClear(Ctl(*form).GridAlbum);
  shoot("no-album");
  Ctl(*form).MainTab->SetCheckIndex(testing::TabOfView(*form, 6));
  shoot("persons");
  for (int i = 0; i < Ctl(*form).PersonBox->ControlCount(); ++i) {
    if (auto* face = dynamic_cast<TiPhoneImagePerson*>(Ctl(*form).PersonBox->Controls(i))) {
      form->PersonBoxMouseUp(face, vcl::mbLeft, 0, 1, 1);
      break;
    }
  }
  shoot("person-photos");
  ShootDeviceInfoAndMenus(*form, shoot, prefix);

  // The same window at its smallest, as a person makes it by dragging its edges.
  form->SetBounds(form->Left(), form->Top(), form->MinWidth(), form->MinHeight());
  EXPECT_EQ(form->Width(), form->MinWidth());
  EXPECT_EQ(form->Height(), form->MinHeight());
  auto small = [&](const std::string& view) { shoot("min-" + view); };
  form->ShowLoadingPanel(true, "Reading From iPhone...");
  small("loading");
  form->ShowLoadingPanel(true, converterWait);
  small("loading-converter");
  form->ShowLoadingPanel(false, "");
  manager->FiTunesInstallType = itstInstalledApple;
  form->CheckAppleMobileDeviceSupport();
  small("device-info-guide");
  TOrbRunImagesPanel* guide = Ctl(*form).RunImagesPanel;
  guide->DotClick(guide->Step(3)->RadioBox);
  guide->TimerTick();
  small("device-info-guide-step3");
  Ctl(*form).GuideTab->SetCheckIndex(2);
  small("device-info-macipod");
  Ctl(*form).GuideTab->SetCheckIndex(3);
  small("device-info-ipod");
  manager->FiTunesInstallType = itstNotInstalled;
  manager->FiTunesNotInstallStatus = inisNotInstalledWithPortableDevice;
  form->ShowDeviceInfoPanel(9);
  small("device-info-support-iphone");
  form->ShowDeviceInfoPanel(2);
  small("device-info-details");
  form->ShowDeviceInfoPanel(1);
  form->ShowConnectionStatusPanel("", "");
  small("connection");
  form->ShowConnectionStatusPanel(
      "More Than One iDevice Detected\r\n1. An iPad detected while a connection with iPhone already exists\r\n"
      "2. If you would like read this new iPad\r\n3. Please unplug the old one from computer\r\n"
      "4. Then click 'Redetect Now' on iPad",
      "exclamation-triangle.svg");
  small("connection-notice");
  Ctl(*form).ButtonDetectiDeviceOK->Click();
  for (int kind : {1, 14}) {
    form->ShowInfoPanel(TInfoPanelKind(kind), "https://www.vorlan.com/download", "", "", "", kind == 1, "Anna's iPhone",
                        "/backups/0000-1111");
    small("info-" + std::to_string(kind));
    form->ShowOverlayPanel(false, true, Ctl(*form).PanelInfo);
  }
  TFormMainTestAccess::ContactSupport1Click(*form);
  small("contact-support");
  Ctl(*form).ButtonContactSupportOK->Click();
  form->ShowiTunesCachePanel();
  small("cache");
  form->ShowBackupInfoPanel(locked.get());
  small("backup-info");
  form->TreeViewPanelClick(node);
  small("library");
  if (const int cameraRoll = testing::TabOfView(*form, 3)) Ctl(*form).MainTab->SetCheckIndex(cameraRoll);
  form->ButtonCopyClick(Ctl(*form).ButtonCopy);
  Ctl(*form).CheckBoxSaveSubFolderTakenDate->SetSelect(true);
  Ctl(*form).CheckBoxSaveSubFolderTakenDate->Click();
  small("copy-options");
  Ctl(*form).ButtonCopyClose->Click();
  form->ClearSelectClick(nullptr);
  Ctl(*form).MainTab->SetCheckIndex(testing::TabOfView(*form, 4));
  small("albums");
  Ctl(*form).MainTab->SetCheckIndex(testing::TabOfView(*form, 6));
  small("persons");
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
  TFormMainTestAccess::OverrideHelperPrograms({"/nonexistent/Ostlink-none", "/nonexistent/Zentrix-none"});
  {
    auto form = MakeMainForm();
    Ctl(*form).ButtonDetectiDeviceOK->Click();
    const std::string prefix = GalleryFolder() + "main-" + factor + "-";
    testing::TFakeConnector connector;
    const std::string list = testing::WriteLibraryCopies(TFormMainTestAccess::DataDir(*form), scenario::MakeScenario());
    ASSERT_TRUE(testing::ConnectDeviceWithCopies(*form, connector, list, "Anna's iPhone"));
    Ctl(*form).MainTab->SetCheckIndex(testing::TabOfView(*form, 4));
    EXPECT_TRUE(testing::Grab(*form).save(QString::fromStdString(prefix + "device-albums.png")));
    TickAlbumRows(*form, {1, Ctl(*form).GridAlbum->RowCount() - 1});
    EXPECT_TRUE(testing::Grab(*form).save(QString::fromStdString(prefix + "device-albums-some-ticked.png")));
  }
  TFormMainTestAccess::OverrideHelperPrograms({});
  TiTunesBackupsManager::DeviceSupportProbe = nullptr;
  vcl::Screen().SetPixelsPerInchOverride(0);
}

// A connected phone whose library has nowhere to go (main-<factor>-device-cannot-be-read.png, and at the window's
// smallest main-<factor>-min-device-cannot-be-read.png): the data folder under the application-data folder could
// not be made, and the program's folder used in its place cannot take the library either. The view says both,
// each folder named whole, wrapped inside the view; the status line shows what fits and the whole text over it.
TEST_P(MainWindowGallery, WritesADeviceThatCannotBeRead) {
  const int dpi = GetParam();
  const std::string factor = dpi == 96 ? "1" : dpi == 144 ? "1.5" : "2";
  vcl::Screen().SetPixelsPerInchOverride(dpi);
  ResetUserState();
  TiTunesBackupsManager::DeviceSupportProbe = [] { return false; };
  TFormMainTestAccess::OverrideHelperPrograms({"/nonexistent/Ostlink-none", "/nonexistent/Zentrix-none"});
  {
    auto form = MakeMainForm();
    form->ShowOverlayPanel(false, true, Ctl(*form).PanelInfo);
    Ctl(*form).ButtonDetectiDeviceOK->Click();
    const std::string prefix = GalleryFolder() + "main-" + factor + "-";
    TFormMainTestAccess::DataDirProblem(*form) = {TFolderProblem::fpCannotMake, "/home/anna/.local/share/Vorlan Lumora",
                                                  EACCES};
    const std::string data = TFormMainTestAccess::DataDir(*form);
    std::filesystem::remove_all(data + "iPhone");
    testsupport::WriteFile(data + "iPhone", "not a folder");
    testing::TFakeConnector connector;
    ASSERT_TRUE(testing::ConnectDeviceWithCopies(*form, connector, "filelist", "Anna's iPhone"));
    const std::string text =
        "Device Cannot Be Read: cannot make /home/anna/.local/share/Vorlan Lumora: Permission "
        "denied; the program's folder used instead: cannot make " +
        data + "iPhone: a file of that name is in the way";
    EXPECT_EQ(Ctl(*form).LabelMediaErrorMSG->Caption(), text);
    EXPECT_TRUE(Ctl(*form).LabelMediaErrorMSG->Visible());
    EXPECT_TRUE(Ctl(*form).Notifier->ShowHint());
    EXPECT_EQ(Ctl(*form).Notifier->Hint(), text);
    auto shoot = [&](const std::string& view) {
      EXPECT_TRUE(testing::Grab(*form).save(QString::fromStdString(prefix + view + ".png"))) << view;
      for (const std::string& fault : LayoutFaults(*form)) ADD_FAILURE() << view << ": " << fault;
      // The text's lines lie beside its icon, inside the view.
      const vcl::TControl* label = Ctl(*form).LabelMediaErrorMSG;
      EXPECT_GE(Ctl(*form).Image32MediaErrorMSG->Left(), 0) << view;
      EXPECT_LE(label->Left() + label->Width(), Ctl(*form).PanelMedia->ClientWidth()) << view;
    };
    shoot("device-cannot-be-read");
    form->SetBounds(form->Left(), form->Top(), form->MinWidth(), form->MinHeight());
    shoot("min-device-cannot-be-read");
  }
  TFormMainTestAccess::OverrideHelperPrograms({});
  TiTunesBackupsManager::DeviceSupportProbe = nullptr;
  vcl::Screen().SetPixelsPerInchOverride(0);
}

// The status line of a backup copy the user stopped after one of its items had failed
// (main-<factor>-copy-stopped-failed.png): the counts, the failed one pointing at the error log, whole in the
// line, nothing cut or covered.
TEST_P(MainWindowGallery, WritesTheLineOfAStoppedCopyWithAFailedItem) {
  const int dpi = GetParam();
  const std::string factor = dpi == 96 ? "1" : dpi == 144 ? "1.5" : "2";
  vcl::Screen().SetPixelsPerInchOverride(dpi);
  ResetUserState();
  {
    auto form = MakeMainForm();
    form->ShowOverlayPanel(false, true, Ctl(*form).PanelInfo);
    Ctl(*form).ButtonDetectiDeviceOK->Click();
    TiTunesBackupsManager* manager = TiTunesBackupsManager::GetInstance();
    const scenario::TScenario library = scenario::MakeScenario();
    const scenario::TDeviceOptions device;
    const std::string folder = manager->BackupRootApple() + device.udid + "/";
    scenario::WriteITunesBackup(folder, library, device);
    // One photo's stored file is gone from the backup: its item fails.
    const std::string id = testing::FileIDOf("CameraRollDomain", "Media/" + library.assets[1].DevicePath());
    ASSERT_TRUE(QFile::remove(QString::fromStdString(folder + id.substr(0, 2) + "/" + id)));
    std::unique_ptr<TBackupInfo> info = manager->GetiTunesBackupInfo(folder);
    ASSERT_TRUE(info);
    form->TreeViewPanelClick(form->AddTreeNode(TFormMainTestAccess::BackupsRoot(*form), TSourceNode::snBackup,
                                               info->GetDeviceDisplayName(), "", "", true,
                                               TTreeNodeData::Referring(info.get())));
    form->ButtonCopyClick(Ctl(*form).ButtonCopy);
    ASSERT_TRUE(Ctl(*form).PanelCopy->Visible());
    Ctl(*form).CheckBoxSaveConvertHEIC->SetSelect(false);
    const std::string saveTo = testing::TestRoot() + "home/Pictures/gallery stopped copy/";
    QDir().mkpath(QString::fromStdString(saveTo));
    testing::TDialogScope dialogs(vcl::IDYES);  // "Stop copy file?"
    dialogs.Dialogs->Folder = saveTo;
    win::SetShellHook([](win::TShellVerb, const std::string&) { return true; });
    bool stopped = false;
    SetProcessMessagesHook([&] {
      const TCopyTally& tally = TFormMainTestAccess::CopyTally(*form);
      if (!stopped && TFormMainTestAccess::Activity(*form).Holds(TActivity::acCopying) && tally.FailedCount() == 1 &&
          tally.CopiedCount() >= 1) {
        stopped = true;
        form->StopCopyPhotoClick(nullptr);
      }
      return ProcessGuiMessages();
    });
    Ctl(*form).ButtonCopyOK->Click();
    InstallGuiProcessMessagesHook();
    win::SetShellHook({});
    ASSERT_TRUE(stopped);
    const TCopyTally& tally = TFormMainTestAccess::CopyTally(*form);
    ASSERT_GE(tally.NotCopiedCount(), 1);
    EXPECT_EQ(Ctl(*form).Notifier->Caption(), "Copy Terminated: " + std::to_string(tally.CopiedCount()) +
                                                  " copied, 1 failed (see log), " +
                                                  std::to_string(tally.NotCopiedCount()) + " not copied");
    const QImage img = testing::Grab(*form);
    EXPECT_TRUE(img.save(QString::fromStdString(GalleryFolder() + "main-" + factor + "-copy-stopped-failed.png")));
    for (const std::string& fault : LayoutFaults(*form)) ADD_FAILURE() << fault;
    // The line is drawn centred in the status line, its margin on either side: it fits, nothing of it cut.
    const TSimpleRect caption = Ctl(*form).Notifier->CaptionRect();
    EXPECT_LE(caption.Left + caption.Width + caption.Left, Ctl(*form).Notifier->Width())
        << caption.Width << " of " << Ctl(*form).Notifier->Width();
  }
  vcl::Screen().SetPixelsPerInchOverride(0);
}

// The connection status as the device root's link opens it, without a note, with a connected iPhone
// (main-<factor>-connection-before-note.png), and after its "Disconnect It" added the note "iPhone Disconnected"
// above the rows (main-<factor>-connection-after-note.png): the rows, with "Redetect Now" where "Disconnect It"
// was, have not moved; the panel grew upward.
TEST_P(MainWindowGallery, WritesTheConnectionStatusBeforeAndAfterANote) {
  const int dpi = GetParam();
  const std::string factor = dpi == 96 ? "1" : dpi == 144 ? "1.5" : "2";
  vcl::Screen().SetPixelsPerInchOverride(dpi);
  ResetUserState();
  TiTunesBackupsManager::DeviceSupportProbe = [] { return false; };
  TFormMainTestAccess::OverrideHelperPrograms({"/nonexistent/Ostlink-none", ""});
  {
    auto form = MakeMainForm();
    form->ShowOverlayPanel(false, true, Ctl(*form).PanelInfo);
    testing::TFakeConnector connector;
    testing::SendReport(TFormMainTestAccess::Handle(*form), ostlink::OSTLINK_DEVICE_ARRIVED,
                        "U1-#*##*#-iPhone14,2-#*##*#-17.1-#*##*#-Anna's iPhone");
    testing::SendReport(TFormMainTestAccess::Handle(*form), ostlink::OSTLINK_FILE_LIST, "filelist");
    Ctl(*form).ButtonDetectiDeviceOK->Click();
    form->ShowConnectionStatusPanel("", "");
    const std::string prefix = GalleryFolder() + "main-" + factor + "-";
    auto shoot = [&](const std::string& view) {
      EXPECT_TRUE(testing::Grab(*form).save(QString::fromStdString(prefix + view + ".png"))) << view;
      for (const std::string& fault : LayoutFaults(*form)) ADD_FAILURE() << view << ": " << fault;
    };
    TOrbLabel* const rows[] = {Ctl(*form).LabelDetectiPhoneAction, Ctl(*form).LabelDetectiPodWindowsAction,
                               Ctl(*form).LabelDetectiPodMacAction};
    auto rowTops = [&] {
      std::vector<int> tops;
      for (const TOrbLabel* r : rows) tops.push_back(r->Parent()->ClientToScreen({r->Left(), r->Top()}).Y);
      return tops;
    };
    ASSERT_FALSE(Ctl(*form).PanelDetectiDevicesNote->Visible());
    ASSERT_EQ(rows[0]->Caption(), "Disconnect It");
    shoot("connection-before-note");
    const std::vector<int> before = rowTops();
    form->LabelDetectiPhoneActionClick(rows[0]);
    ASSERT_TRUE(Ctl(*form).PanelDetectiDevicesNote->Visible());
    ASSERT_EQ(rows[0]->Caption(), "Redetect Now");
    shoot("connection-after-note");
    EXPECT_EQ(rowTops(), before) << "the rows moved when the note came";
  }
  TFormMainTestAccess::OverrideHelperPrograms({});
  TiTunesBackupsManager::DeviceSupportProbe = nullptr;
  vcl::Screen().SetPixelsPerInchOverride(0);
}

// The folder picker as Open and Save show it, over the window: laid out for 96 DPI and scaled by the factor
// like the window, its font too, so that the "Look in" path and the column titles are not cut short.
TEST_P(MainWindowGallery, WritesTheFolderDialog) {
  const int dpi = GetParam();
  const std::string factor = dpi == 96 ? "1" : dpi == 144 ? "1.5" : "2";
  vcl::Screen().SetPixelsPerInchOverride(dpi);
  ResetUserState();
  std::unique_ptr<vcl::IDialogService> previous = vcl::SetDialogService(nullptr);  // the toolkit's own
  {
    auto form = MakeMainForm();
    form->ShowOverlayPanel(false, true, Ctl(*form).PanelInfo);
    Ctl(*form).ButtonDetectiDeviceOK->Click();
    const std::string start = testing::TestRoot() + "home/Pictures/";
    for (const char* folder : {"Holiday 2024", "Mum & Dad", "Scans", "Screenshots"})
      QDir().mkpath(QString::fromStdString(start + folder));
    QSize size;
    int fontPixels = 0;
    bool inside = false;
    QFileDialog* shown = nullptr;
    int polls = 0;
    std::function<void()> look = [&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) shown = d;
      int rows = 0;
      if (shown)
        for (QAbstractItemView* view : shown->findChildren<QAbstractItemView*>())
          if (view->isVisible() && view->model()) rows = std::max(rows, view->model()->rowCount(view->rootIndex()));
      // The list fills from a thread of its own: the picture waits for the folders (five seconds at most).
      if ((!shown || rows < 4) && ++polls < 250) {
        QTimer::singleShot(20, look);
        return;
      }
      if (!shown) {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        return;
      }
      size = shown->size();
      // Every column of the folder list as wide as its title and in view, every place beside it whole: before,
      // at 2x the name column alone filled the list and "Computer" read "Comp…".
      for (const std::string& fault : vcl::testing::FolderDialogFaults(*shown)) ADD_FAILURE() << fault;
      fontPixels = shown->font().pixelSize();
      inside = shown->screen()->availableGeometry().contains(shown->frameGeometry());
      EXPECT_TRUE(shown->grab().toImage().save(
          QString::fromStdString(GalleryFolder() + "main-" + factor + "-folder-dialog.png")));
      shown->reject();
    };
    QTimer::singleShot(0, look);
    EXPECT_EQ(vcl::Dialogs().SelectFolder(form.get(), start, "", true), "");
    ASSERT_NE(shown, nullptr);
    const QSize want = dpi == 96 ? QSize(624, 412) : dpi == 144 ? QSize(936, 618) : QSize(1248, 824);
    EXPECT_EQ(size, want);
    EXPECT_EQ(fontPixels, vcl::RoundHalfEven(QApplication::font().pointSizeF() * dpi / 72));
    EXPECT_TRUE(inside);
  }
  vcl::SetDialogService(std::move(previous));
  vcl::Screen().SetPixelsPerInchOverride(0);
}

// A large library of the newest layout: the view scrolled to its middle once every tile had its picture
// (each picture dropped far from the screen is made again: no blank tile is left), then the window maximised
// (main-<factor>-maximised.png) and restored to the size it had before, its tiles re-flowed to that width
// (main-<factor>-restored-reflowed.png).
TEST_P(MainWindowGallery, WritesALargeViewScrolledAndARestoredWindow) {
  const int dpi = GetParam();
  const std::string factor = dpi == 96 ? "1" : dpi == 144 ? "1.5" : "2";
  vcl::Screen().SetPixelsPerInchOverride(dpi);
  ResetUserState();
  {
    auto form = MakeMainForm();
    form->ShowOverlayPanel(false, true, Ctl(*form).PanelInfo);
    Ctl(*form).ButtonDetectiDeviceOK->Click();
    const std::string prefix = GalleryFolder() + "main-" + factor + "-";
    scenario::TScenarioOptions options;
    options.standard = false;
    options.assets = 3000;
    scenario::TDeviceOptions device;
    device.media = false;
    TiTunesBackupsManager* manager = TiTunesBackupsManager::GetInstance();
    const std::string folder = manager->BackupRootApple() + device.udid + "/";
    scenario::WriteITunesBackup(folder, scenario::MakeScenario(options), device);
    std::unique_ptr<TBackupInfo> info = manager->GetiTunesBackupInfo(folder);
    ASSERT_TRUE(info);
    form->TreeViewPanelClick(form->AddTreeNode(TFormMainTestAccess::BackupsRoot(*form), TSourceNode::snBackup,
                                               info->GetDeviceDisplayName(), "", "", true,
                                               TTreeNodeData::Referring(info.get())));
    TThumbPictureStore* pictures = TFormMainTestAccess::ThumbPictures(*form);
    ASSERT_NE(pictures, nullptr);
    vcl::TScrollBox* box = Ctl(*form).ImagesBox;
    ASSERT_EQ(box->ControlCount(), 3000);
    auto settle = [&](const std::function<bool()>& done) {
      for (int i = 0; i < 2000 && !done(); ++i) testing::Settle(5);
      return done();
    };
    // Every tile on screen shows its own picture.
    auto screenShown = [&] {
      box->ClientWidget()->repaint();  // the tiles on screen ask for what they miss
      for (int i = 0; i < box->ControlCount(); ++i) {
        auto* tile = static_cast<TiPhoneImageSelect*>(box->Controls(i));
        if (tile->Top() + tile->Height() <= 0 || tile->Top() >= box->ClientHeight()) continue;
        if (!pictures->Kept(tile->PictureKey)) return false;
      }
      return true;
    };
    ASSERT_TRUE(settle([&] { return pictures->AllDone(); }));
    box->VertScrollBar.SetPosition(box->VertScrollBar.Range() / 2);
    EXPECT_TRUE(settle(screenShown));
    EXPECT_TRUE(testing::Grab(*form).save(QString::fromStdString(prefix + "large-view-scrolled.png")));
    const vcl::TRect before = form->BoundsRect();
    Ctl(*form).ButtonMax->Click();
    testing::Settle(5);
    EXPECT_TRUE(settle(screenShown));
    EXPECT_TRUE(testing::Grab(*form).save(QString::fromStdString(prefix + "maximised.png")));
    Ctl(*form).ButtonMax->Click();
    EXPECT_EQ(form->BoundsRect(), before) << "restored to the size before";
    EXPECT_TRUE(settle(screenShown));
    for (int i = 0; i < box->ControlCount(); ++i) {
      const vcl::TControl* tile = box->Controls(i);
      ASSERT_LE(tile->Left() + tile->Width(), box->ClientWidth()) << i;
    }
    EXPECT_TRUE(testing::Grab(*form).save(QString::fromStdString(prefix + "restored-reflowed.png")));
    for (const std::string& fault : LayoutFaults(*form)) ADD_FAILURE() << "restored: " << fault;
  }
  vcl::Screen().SetPixelsPerInchOverride(0);
}

INSTANTIATE_TEST_SUITE_P(Factors, MainWindowGallery, ::testing::Values(96, 144, 192));

}  // namespace
}  // namespace lumora
