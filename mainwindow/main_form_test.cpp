// The main form in one process: its life cycle and settings, the command line, the size rule and DPI
// changes on the two offscreen monitors, the window messages it answers, the panels and the overlay stack.
#include <QApplication>
#include <QCursor>
#include <QWidget>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "controls/control_common.h"
#include "foundation/common_controller.h"
#include "foundation/log_class.h"
#include "foundation/shared_settings.h"
#include "mainwindow/form_test_support.h"
#include "mainwindow/main_window_messages.h"
#include "mainwindow/product.h"
#include "platform/vcl/screen.h"

namespace lumora {
namespace {

using testing::Exists;
using testing::MakeMainForm;
using testing::ReadBytes;
using testing::ReadSetting;
using testing::Settle;
using testing::TestRoot;
using testing::WriteBytes;
using testing::WriteSetting;

std::string DataDir() { return TestRoot() + "share/Vorlan Lumora/"; }

// A window of this test's own that records what the main window tells its "-h" parent.
struct TParentWindow {
  TParentWindow() {
    win::RegisterClass({"LumoraTestParent", [this](win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
                          if (m == WM_MAIN_BRINGTOFRONT) notices.push_back({w, l});
                          return win::DefWindowProc(h, m, w, l);
                        }});
    handle = win::CreateWindow("LumoraTestParent", "parent");
  }
  ~TParentWindow() {
    win::DestroyWindow(handle);
    win::UnregisterClass("LumoraTestParent");
  }
  win::HWND handle = 0;
  std::vector<std::pair<win::WPARAM, win::LPARAM>> notices;
};

class MainForm : public ::testing::Test {
 protected:
  void SetUp() override { testing::ResetUserState(); }
  void TearDown() override { vcl::Screen().SetPixelsPerInchOverride(0); }
};

TEST_F(MainForm, FirstRunMakesItsFoldersAndShowsWhatsNewWithTheVersionWrittenAtOnce) {
  WriteBytes(DataDir() + "mac/iPod/Photos/x", "extracted");
  WriteBytes(DataDir() + "log/logs.zip", "old");
  WriteBytes(DataDir() + "camera/IMG_0001.JPG", "kept until close");
  WriteSetting(kSettingSaveFolder, TestRoot() + "gone/Pictures/");
  auto form = MakeMainForm();

  EXPECT_EQ(TFormMainTestAccess::DataDir(*form), DataDir());
  for (const char* sub : {"camera", "mac", "iPhone/Thumbs", "log"}) EXPECT_TRUE(Exists(DataDir() + sub)) << sub;
  EXPECT_FALSE(Exists(DataDir() + "mac/iPod"));
  EXPECT_FALSE(Exists(DataDir() + "log/logs.zip"));
  EXPECT_TRUE(Exists(DataDir() + "camera/IMG_0001.JPG"));
  // "SP" named a folder that is gone: the default under Documents, made.
  EXPECT_EQ(TFormMainTestAccess::SaveDir(*form), TestRoot() + "home/Documents/Vorlan/Vorlan Lumora/");
  EXPECT_TRUE(Exists(TFormMainTestAccess::SaveDir(*form)));
  TCommonController* c = TCommonController::GetInstance();
  EXPECT_EQ(settings::DataDir(), DataDir());
  EXPECT_EQ(settings::MainFormHandle(), static_cast<int32_t>(TFormMainTestAccess::Handle(*form)));
  EXPECT_EQ(settings::MonitorDpiY(), 96);

  // The notice of kind 4 is up, and the version is written before anyone closes anything.
  EXPECT_TRUE(Ctl(*form).PanelInfo->Visible());
  EXPECT_EQ(Ctl(*form).PanelInfo->Tag, 4);
  EXPECT_EQ(Ctl(*form).LabelInfoTitle->Caption(), "What's New in Version 4.2.0.0");
  EXPECT_EQ(ReadSetting(kSettingRunningVersion), "4.2.0.0");
  EXPECT_TRUE(c->ControlsIsAvailable());  // the mask is on behind the notice
  EXPECT_EQ(Ctl(*form).Notifier->Caption(), kProductDisplayName);
  // The tree's roots stand in their order with the device's child under its root.
  ASSERT_TRUE(form->CurrentTreeViewPanel() == nullptr);
  std::vector<std::string> rows;
  std::vector<TTreeViewPanel*> nodes;
  for (int i = 0; i < Ctl(*form).ScrollBoxLeft->ControlCount(); ++i)
    if (auto* n = dynamic_cast<TTreeViewPanel*>(Ctl(*form).ScrollBoxLeft->Controls(i))) nodes.push_back(n);
  std::sort(nodes.begin(), nodes.end(), [](auto* a, auto* b) { return a->Top() < b->Top(); });
  for (auto* n : nodes) rows.push_back(n->Text());
  EXPECT_EQ(rows, (std::vector<std::string>{"iDevice", "No iDevice Detected", "", "iTunes Backups",
                                            "No iTunes backup file", "", "iTunes Cache", "No iTunes Cache", ""}));
  for (size_t i = 1; i < nodes.size(); ++i) EXPECT_EQ(nodes[i]->Top(), nodes[i - 1]->Top() + nodes[i - 1]->Height());

  form->Close();
  EXPECT_FALSE(Exists(DataDir() + "camera/IMG_0001.JPG"));
  EXPECT_EQ(ReadSetting(kSettingSaveFolder), TFormMainTestAccess::SaveDir(*form));
  form.reset();

  // The second run has nothing new to tell: only the connection status shows, as at every start.
  auto again = MakeMainForm();
  EXPECT_FALSE(Ctl(*again).PanelInfo->Visible());
  EXPECT_TRUE(Ctl(*again).PanelDetectiDevices->Visible());
}

// The error log is made with the window, before any worker starts: a worker's first error writes into the
// window's data folder and never reads the window thread's settings (which that thread may be changing).
TEST_F(MainForm, TheErrorLogIsMadeBeforeAnyWorkerStarts) {
  TLogClass::FreeInstance();
  auto form = MakeMainForm();
  const std::string elsewhere = TestRoot() + "elsewhere/";
  std::filesystem::create_directories(elsewhere);
  settings::SetDataDir(elsewhere);  // what a worker reading the settings now would see
  std::thread worker([] { TLogClass::CreateErrorLog("CopyAtoms: a worker's first error"); });
  worker.join();
  settings::SetDataDir(TFormMainTestAccess::DataDir(*form));
  EXPECT_FALSE(Exists(elsewhere + "apcesp.cnt"));
  EXPECT_NE(ReadBytes(TFormMainTestAccess::DataDir(*form) + "apcesp.cnt").find("a worker's first error"),
            std::string::npos);
}

TEST_F(MainForm, CacheFolderListRoundTripsThroughTheForm) {
  WriteSetting(kSettingRunningVersion, kProductVersion);
  WriteBytes(DataDir() + "icpath.bhl",
             "\xEF\xBB\xBF/media/u/iPod Photo Cache/*0\r\n/MEDIA/U/ipod photo cache/*0\r\n/home/u/odd*name/*0\r\n");
  auto form = MakeMainForm();
  rtl::THashedStringList& list = TFormMainTestAccess::iTunesCachePaths(*form);
  // Folders in other letter case are other folders, as Linux's file systems name them.
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Strings(0), "/media/u/iPod Photo Cache/");
  EXPECT_EQ(list.Strings(1), "/MEDIA/U/ipod photo cache/");
  EXPECT_EQ(list.Strings(2), "/home/u/odd*name/");
  EXPECT_EQ(list.IndexOf("/Media/U/IPOD PHOTO CACHE/"), -1);
  list.Add("/new/Cache/");
  list.Add("/new/Cache/");  // the same folder twice is saved once
  form->Close();
  EXPECT_EQ(ReadBytes(DataDir() + "icpath.bhl"),
            "\xEF\xBB\xBF/media/u/iPod Photo Cache/*0\r\n/MEDIA/U/ipod photo cache/*0\r\n/home/u/odd*name/*0\r\n"
            "/new/Cache/*0\r\n");
}

TEST_F(MainForm, PlaceArgumentMovesTheShownWindow) {
  WriteSetting(kSettingRunningVersion, kProductVersion);
  auto form = MakeMainForm();
  ASSERT_EQ(form->Width(), 1024);
  ASSERT_EQ(form->Height(), 800);
  EXPECT_EQ(form->Left(), (1920 - 1024) / 2);  // centred on its monitor at first
  struct Case {
    const char* arg;
    int left, top;
  } cases[] = {{"-p100+200", 100, 200}, {"-p1500+0", 448, 0}, {"-p0+300", 0, 140},
               {"-P100+200", 0, 140},   {"-p100", 0, 140},    {"-pa+b", 0, 140}};
  for (const Case& c : cases) {
    form->ApplyStartArguments({"Lumora", c.arg});
    EXPECT_EQ(form->Left(), c.left) << c.arg;
    EXPECT_EQ(form->Top(), c.top) << c.arg;
  }
  // A third argument is never read.
  form->ApplyStartArguments({"Lumora", "", "", "-p5+5"});
  EXPECT_EQ(form->Left(), 0);
}

TEST_F(MainForm, ParentHearsOfStartAndCloseWithThePositionPacked) {
  WriteSetting(kSettingRunningVersion, kProductVersion);
  TParentWindow parent;
  auto form = MakeMainForm();
  form->ApplyStartArguments({"Lumora", "-p100+50", "-h" + std::to_string(parent.handle)});
  ASSERT_EQ(parent.notices.size(), 1u);
  EXPECT_EQ(parent.notices[0], (std::pair<win::WPARAM, win::LPARAM>{kNoticeStarted, 0}));
  EXPECT_EQ(TFormMainTestAccess::ParentWindow(*form), parent.handle);
  form->Close();
  ASSERT_EQ(parent.notices.size(), 2u);
  EXPECT_EQ(parent.notices[1].first, kNoticeClosing);
  EXPECT_EQ(parent.notices[1].second, (50 << 16) | 100);
}

TEST_F(MainForm, SizeRuleAndMaximiseAtEachFactor) {
  WriteSetting(kSettingRunningVersion, kProductVersion);
  struct Case {
    int dpi, w, h, minW, minH;
  } cases[] = {{96, 1024, 800, 819, 640}, {144, 1536, 1026, 1229, 960}, {192, 1824, 1026, 1638, 1026}};
  for (const Case& c : cases) {
    vcl::Screen().SetPixelsPerInchOverride(c.dpi);
    auto form = MakeMainForm();
    EXPECT_DOUBLE_EQ(DPIAdjust(), c.dpi / 96.0);
    EXPECT_EQ(form->Width(), c.w) << c.dpi;
    EXPECT_EQ(form->Height(), c.h) << c.dpi;
    EXPECT_EQ(form->Left(), (1920 - c.w) / 2) << c.dpi;
    EXPECT_EQ(form->Top(), (1080 - c.h) / 2) << c.dpi;
    EXPECT_EQ(form->MinWidth(), c.minW) << c.dpi;
    EXPECT_EQ(form->MinHeight(), c.minH) << c.dpi;
    // The frame follows the window: buttons at the right, the status area centred, the save button.
    EXPECT_EQ(Ctl(*form).ButtonClose->Left() + Ctl(*form).ButtonClose->Width(), c.w - 25) << c.dpi;
    EXPECT_EQ(Ctl(*form).Notifier->Left(), (c.w - Ctl(*form).Notifier->Width()) / 2) << c.dpi;
    EXPECT_EQ(Ctl(*form).Notifier->Width(), vcl::RoundHalfEven(520 * c.dpi / 96.0)) << c.dpi;
    EXPECT_EQ(Ctl(*form).ButtonCopy->Left(), c.w - Ctl(*form).ButtonCopy->Width() - 40) << c.dpi;

    // Maximised and restored: the window is back where it was, as large as it was.
    const vcl::TRect before = form->BoundsRect();
    Ctl(*form).ButtonMax->Click();
    const vcl::TRect work = vcl::Screen().WorkAreaRect();
    EXPECT_EQ(form->BoundsRect(), work) << c.dpi;
    EXPECT_EQ(TFormMainTestAccess::FormSizeState(*form), fssMax);
    Ctl(*form).ButtonMax->Click();
    EXPECT_EQ(form->BoundsRect(), before) << c.dpi;
    EXPECT_EQ(TFormMainTestAccess::FormSizeState(*form), fssCustom);
    // Made as small as it may be by hand, then maximised and restored: small again.
    form->SetBounds(work.Left + 10, work.Top + 20, c.minW, c.minH);
    Ctl(*form).ButtonMax->Click();
    Ctl(*form).ButtonMax->Click();
    EXPECT_EQ(form->BoundsRect(),
              (vcl::TRect{work.Left + 10, work.Top + 20, work.Left + 10 + c.minW, work.Top + 20 + c.minH}))
        << c.dpi;
    // At the minimum size the status area stays clear of the logo and of the window buttons.
    EXPECT_LE(Ctl(*form).OrbImage5->Left() + Ctl(*form).OrbImage5->Width(), Ctl(*form).ButtonMin->Left()) << c.dpi;
    EXPECT_GE(Ctl(*form).OrbImage4->Left(), Ctl(*form).ImageLogo->Left() + Ctl(*form).ImageLogo->Width()) << c.dpi;
    EXPECT_EQ(Ctl(*form).OrbImage7->Left() + Ctl(*form).OrbImage7->Width(), Ctl(*form).Notifier->Left()) << c.dpi;
  }
}

TEST_F(MainForm, SizeRuleCentresOnTheMonitorThatHoldsTheWindow) {
  WriteSetting(kSettingRunningVersion, kProductVersion);
  auto form = MakeMainForm();
  // Moved onto the right-hand monitor (1280 x 1024 from x = 1920), the window centres there, not on the
  // first monitor's coordinates.
  form->SetBounds(2000, 100, form->Width(), form->Height());
  Settle();
  ASSERT_EQ(vcl::Screen().MonitorRect(form.get()).Left, 1920);
  form->InitSkin();  // the size rule, centred
  EXPECT_EQ(form->Left(), 1920 + (1280 - 1024) / 2);
  EXPECT_EQ(form->Top(), (1024 - 800) / 2);
}

TEST_F(MainForm, ADpiChangeLaysTheWindowOutAgainInPlace) {
  WriteSetting(kSettingRunningVersion, kProductVersion);
  auto form = MakeMainForm();
  form->SetBounds(300, 100, form->Width(), form->Height());
  const int foldWidth96 = Ctl(*form).ButtonHideTreeViewPanel->WidthDPIIndependent();
  vcl::Screen().SetPixelsPerInchOverride(144);  // the window's monitor now reports 144 DPI
  Settle();
  EXPECT_EQ(settings::MonitorDpiY(), 144);
  EXPECT_DOUBLE_EQ(settings::MonitorDpiAdjust(), 1.5);
  EXPECT_EQ(form->Left(), 300);
  EXPECT_EQ(form->Top(), 100);
  EXPECT_EQ(form->Width(), 1536);
  EXPECT_EQ(form->Height(), 1026);
  EXPECT_EQ(Ctl(*form).ButtonHideTreeViewPanel->WidthDPIIndependent(), foldWidth96);
  EXPECT_EQ(Ctl(*form).ButtonHideTreeViewPanel->Width(), vcl::RoundHalfEven(foldWidth96 * 1.5));
  EXPECT_EQ(Ctl(*form).Notifier->Height(), 36);
  EXPECT_EQ(Ctl(*form).TreeViewPanelTopPanel->Width(), 348);
  EXPECT_EQ(Ctl(*form).ScrollBoxLeft->Width(), 348);
  // The content starts 6 pixels right of the tree and ends 6 before the edge.
  EXPECT_EQ(Ctl(*form).PanelLoading->Left(), Ctl(*form).TreeViewPanelTopPanel->Left() + 348 + 6);
  EXPECT_EQ(Ctl(*form).PanelLoading->Left() + Ctl(*form).PanelLoading->Width(), 1536 - 6);
  // While the change is handled, another one is not taken.
  form->WMDpiChanged((192 << 16) | 192);
  EXPECT_EQ(form->Width(), 1824);
}

TEST_F(MainForm, FoldingTheTreeGivesTheContentItsPlace) {
  WriteSetting(kSettingRunningVersion, kProductVersion);
  auto form = MakeMainForm();
  form->ButtonHideTreeViewPanelClick(nullptr);
  EXPECT_FALSE(Ctl(*form).ScrollBoxLeft->Visible());
  EXPECT_TRUE(Ctl(*form).ButtonShowTreeViewPanel->Visible());
  EXPECT_EQ(Ctl(*form).PanelLoading->Left(), 4);
  EXPECT_EQ(Ctl(*form).PanelMedia->Width(), form->Width() - 8);
  form->ButtonShowTreeViewPanelClick(nullptr);
  EXPECT_TRUE(Ctl(*form).ScrollBoxLeft->Visible());
  EXPECT_EQ(Ctl(*form).PanelLoading->Left(),
            Ctl(*form).TreeViewPanelTopPanel->Left() + Ctl(*form).TreeViewPanelTopPanel->Width() + 4);
}

TEST_F(MainForm, OneContentPanelAtATime) {
  WriteSetting(kSettingRunningVersion, kProductVersion);
  auto form = MakeMainForm();
  struct Case {
    TPanelDisplayType type;
    TOrbPanel* shown;
  } cases[] = {{pdtLoading, Ctl(*form).PanelLoading},
               {pdtiTunesBackup, Ctl(*form).PanelBackupInfo},
               {pdtDevice, nullptr},
               {pdtFolder, Ctl(*form).PanelFolder},
               {pdtThumbs, Ctl(*form).PanelMedia},
               {pdtPerson, Ctl(*form).PanelMedia},
               {pdtiTunesCache, Ctl(*form).PaneliTunesCache},
               {pdtiDeviceInfo, Ctl(*form).PaneliDeviceInfo}};
  TOrbPanel* const all[] = {Ctl(*form).PanelLoading, Ctl(*form).PanelBackupInfo,  Ctl(*form).PanelFolder,
                            Ctl(*form).PanelMedia,   Ctl(*form).PaneliTunesCache, Ctl(*form).PaneliDeviceInfo};
  for (const Case& c : cases) {
    form->ShowContentPanel(c.type);
    for (TOrbPanel* p : all) EXPECT_EQ(p->Visible(), p == c.shown) << p->Name() << " for " << c.type;
    if (c.shown) EXPECT_EQ(c.shown->BoundsRect(), Ctl(*form).PanelLoading->BoundsRect());
  }
}

TEST_F(MainForm, OverlaysStackAndComeBackInOrder) {
  WriteSetting(kSettingRunningVersion, kProductVersion);
  auto form = MakeMainForm();
  TCommonController* c = TCommonController::GetInstance();
  Ctl(*form).ButtonDetectiDeviceOK->Click();  // the connection status every start shows
  TFormMainTestAccess::DisplayType(*form) = pdtThumbs;
  form->ShowContentPanel(pdtThumbs);

  // Contact support over the copy panel: the copy panel comes back when it closes, with the mask on.
  form->ShowOverlayPanel(true, true, Ctl(*form).PanelCopy);
  EXPECT_TRUE(Ctl(*form).PanelLoading->Visible());  // nothing of the content behind the copy panel
  EXPECT_TRUE(c->ControlsIsAvailable());
  EXPECT_EQ(Ctl(*form).ImagesBox->Color(), vcl::RGB(170, 170, 170));
  form->ShowOverlayPanel(true, true, Ctl(*form).PanelContactSupport);
  EXPECT_FALSE(Ctl(*form).PanelCopy->Visible());
  EXPECT_TRUE(Ctl(*form).PanelCopy->HideForOtherPanel);
  form->ShowOverlayPanel(false, true, Ctl(*form).PanelContactSupport);
  EXPECT_TRUE(Ctl(*form).PanelCopy->Visible());
  EXPECT_FALSE(Ctl(*form).PanelCopy->HideForOtherPanel);
  EXPECT_TRUE(c->ControlsIsAvailable());
  form->ShowOverlayPanel(false, true, Ctl(*form).PanelCopy);
  EXPECT_FALSE(c->ControlsIsAvailable());
  EXPECT_EQ(Ctl(*form).ImagesBox->Color(), vcl::clWhite);
  EXPECT_TRUE(Ctl(*form).PanelMedia->Visible());  // the content of the display type is back

  // The info panel closed while the connection status panel is open: the content stays hidden.
  form->ShowOverlayPanel(true, true, Ctl(*form).PanelDetectiDevices);
  form->ShowInfoPanel(TInfoPanelKind::ipNote, "", "Note", "text", "", false, "", "");
  EXPECT_FALSE(Ctl(*form).PanelDetectiDevices->Visible());
  Ctl(*form).ButtonInfoOK->Click();
  EXPECT_FALSE(Ctl(*form).PanelInfo->Visible());
  EXPECT_TRUE(Ctl(*form).PanelDetectiDevices->Visible());
  EXPECT_TRUE(Ctl(*form).PanelLoading->Visible());
  EXPECT_FALSE(Ctl(*form).PanelMedia->Visible());
  // Showing what is shown changes nothing.
  form->ShowOverlayPanel(true, false, Ctl(*form).PanelDetectiDevices);
  EXPECT_TRUE(c->ControlsIsAvailable());
}

TEST_F(MainForm, InfoPanelKindsCarryTheirTextsAndButtons) {
  WriteSetting(kSettingRunningVersion, kProductVersion);
  auto form = MakeMainForm();
  struct Case {
    int kind;
    const char* ok;
    const char* close;  // "" when hidden
    const char* title;
  } cases[] = {{1, "Download", "Remind Me Later", "Update"},
               {2, "Try Again", "", "Action Required"},
               {3, "Try Again", "", "Action Required"},
               {4, "    Ok    ", "", "Update"},
               {5, "    Reload Data    ", "  Ignore  ", "Monitor DPI Changed"},
               {7, "Change Fast Backup Location", "  Ignore  ", "Error: iDevice Fast Backup Folder Is Not Accessable"},
               {9, "  More Details  ", "  Close  ", "Brief Description of Privacy Policy"},
               {12, "Change Full Backup Location", "  Ignore  ", "Error: iDevice Full Backup Folder Is Not Accessable"},
               {13, "      Ok      ", "", "Backup is incomplete"},
               {14, "    Open Backup    ", "    Rename Backup    ", "Backup is incomplete"}};
  for (const Case& c : cases) {
    form->ShowInfoPanel(TInfoPanelKind(c.kind), "https://example.org/x", "Update", "Content", "", false,
                        "Anna's iPhone", "/backups/00008030-001A/");
    EXPECT_TRUE(Ctl(*form).PanelInfo->Visible()) << c.kind;
    EXPECT_EQ(Ctl(*form).ButtonInfoOK->GetText(), c.ok) << c.kind;
    EXPECT_EQ(Ctl(*form).ButtonInfoClose->Visible(), *c.close != '\0') << c.kind;
    if (*c.close) EXPECT_EQ(Ctl(*form).ButtonInfoClose->GetText(), c.close) << c.kind;
    EXPECT_EQ(Ctl(*form).LabelInfoTitle->Caption(), c.title) << c.kind;
    EXPECT_EQ(Ctl(*form).PanelInfo->Height(), c.kind == 9 ? 460 : 320) << c.kind;
    // One button centred, two side by side 20 apart and centred together.
    const int bar = Ctl(*form).PanelInfoBottom->Width();
    if (*c.close) {
      EXPECT_EQ(Ctl(*form).ButtonInfoClose->Left(),
                Ctl(*form).ButtonInfoOK->Left() + Ctl(*form).ButtonInfoOK->Width() + 20);
      EXPECT_NEAR(
          Ctl(*form).ButtonInfoOK->Left() + (Ctl(*form).ButtonInfoClose->Left() + Ctl(*form).ButtonInfoClose->Width() -
                                             Ctl(*form).ButtonInfoOK->Left()) /
                                                2.0,
          bar / 2.0, 1.0);
    } else {
      EXPECT_NEAR(Ctl(*form).ButtonInfoOK->Left() + Ctl(*form).ButtonInfoOK->Width() / 2.0, bar / 2.0, 1.0);
    }
    form->ShowOverlayPanel(false, true, Ctl(*form).PanelInfo);
  }
  form->ShowInfoPanel(TInfoPanelKind::ipBackupDamaged, "", "", "", "", false, "Anna's iPhone",
                      "/backups/00008030-001A/");
  EXPECT_EQ(form->InfoButtonsHint(), "/backups/00008030-001A/");
  EXPECT_EQ(Ctl(*form).LabelInfoContent->Caption(),
            "Anna's iPhone backup appears to be corrupted. To avoid receiving an error message when loading data "
            "from iPhone, you can choose:\r\n\r\n1. If you don't need the data in this backup, click 'Open Backup' "
            "to locate and then delete the folder '00008030-001A'.\r\n2. If you need the data in this backup, click "
            "'Rename Backup' to rename this backup folder.\r\n\r\n");
  form->ShowInfoPanel(TInfoPanelKind::ipPairingNeeded, "hint", "", "", "", false, "", "");
  EXPECT_EQ(TFormMainTestAccess::InfoTitleHint(*form), "");
}

TEST_F(MainForm, StatusLineAndLoadingPanel) {
  WriteSetting(kSettingRunningVersion, kProductVersion);
  auto form = MakeMainForm();
  form->ShowStatusText(std::string(64, 'x'));
  EXPECT_EQ(Ctl(*form).Notifier->Caption(), std::string(63, 'x') + "...");
  form->ShowLoadingPanel(true, "Reading From iPhone...");
  EXPECT_TRUE(Ctl(*form).PanelLoading->Visible());
  EXPECT_TRUE(Ctl(*form).ImageLoader->Visible());
  EXPECT_TRUE(Ctl(*form).ImageLoader->Animate());
  EXPECT_EQ(Ctl(*form).LabelLoader->Caption(), "Reading From iPhone...");
  // Loader and caption stand together in the middle, the caption 10 right of the loader.
  EXPECT_EQ(Ctl(*form).LabelLoader->Left(), Ctl(*form).ImageLoader->Left() + Ctl(*form).ImageLoader->Width() + 10);
  const int pairMiddle =
      (Ctl(*form).ImageLoader->Left() + Ctl(*form).LabelLoader->Left() + Ctl(*form).LabelLoader->Width()) / 2;
  EXPECT_NEAR(pairMiddle, Ctl(*form).PanelLoading->Width() / 2, 6);
  form->ShowLoadingPanel(false, "");
  EXPECT_FALSE(Ctl(*form).ImageLoader->Visible());
  EXPECT_FALSE(Ctl(*form).ImageLoader->Animate());
}

TEST_F(MainForm, BringToFrontRaisesAndActivatesButLeavesAMinimisedWindowAlone) {
  WriteSetting(kSettingRunningVersion, kProductVersion);
  auto form = MakeMainForm();
  QWidget other;
  other.show();
  other.activateWindow();
  Settle();
  ASSERT_EQ(QApplication::activeWindow(), &other);
  win::SendMessage(TFormMainTestAccess::Handle(*form), WM_MAIN_BRINGTOFRONT, kNoticeBringToFront, 0);
  Settle();
  EXPECT_EQ(QApplication::activeWindow(), form->Widget());

  form->Widget()->showMinimized();
  other.activateWindow();
  Settle();
  win::SendMessage(TFormMainTestAccess::Handle(*form), WM_MAIN_BRINGTOFRONT, 7, 0);  // wParam is not looked at
  Settle();
  EXPECT_TRUE(form->Widget()->isMinimized());
}

TEST_F(MainForm, DraggingMovesTheWindowOrTheOverlayPanelWithThePointer) {
  WriteSetting(kSettingRunningVersion, kProductVersion);
  auto form = MakeMainForm();
  form->SetBounds(200, 100, form->Width(), form->Height());
  // The offscreen platform cannot move windows itself, so the window follows the pointer.
  QCursor::setPos(600, 120);
  form->OnMouseMove(form.get(), vcl::ssLeft, 0, 0);
  QCursor::setPos(650, 150);
  form->OnMouseMove(form.get(), vcl::ssLeft, 0, 0);
  EXPECT_EQ(form->Left(), 250);
  EXPECT_EQ(form->Top(), 130);
  form->OnMouseMove(form.get(), 0, 0, 0);  // released: the next press starts a new drag
  form->ShowInfoPanel(TInfoPanelKind::ipNote, "", "Note", "text", "", false, "", "");
  const vcl::TPoint panel{Ctl(*form).PanelInfo->Left(), Ctl(*form).PanelInfo->Top()};
  Ctl(*form).PanelInfo->OnMouseMove(Ctl(*form).PanelInfo, vcl::ssLeft, 0, 0);
  QCursor::setPos(640, 170);
  Ctl(*form).PanelInfo->OnMouseMove(Ctl(*form).PanelInfo, vcl::ssLeft, 0, 0);
  EXPECT_EQ(Ctl(*form).PanelInfo->Left(), panel.X - 10);
  EXPECT_EQ(Ctl(*form).PanelInfo->Top(), panel.Y + 20);
  EXPECT_EQ(form->Left(), 250);  // the window stays where it is
}

TEST_F(MainForm, WindowCloseMessageClosesTheForm) {
  WriteSetting(kSettingRunningVersion, kProductVersion);
  auto form = MakeMainForm();
  WriteBytes(DataDir() + "camera/x.JPG", "x");
  win::SendMessage(TFormMainTestAccess::Handle(*form), win::WM_CLOSE, 0, 0);
  EXPECT_FALSE(form->Visible());
  EXPECT_FALSE(Exists(DataDir() + "camera/x.JPG"));
}

}  // namespace
}  // namespace lumora
