// The device-info panel: which panel each install state of the device support gives, the guide's tabs and its
// animation, and the installation against a fake PackageKit on a private system bus.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "backups/itunes_backups_manager.h"
#include "controls/orb_run_images_panel.h"
#include "foundation/pc_info.h"
#include "mainwindow/form_test_support.h"
#include "mainwindow/product.h"
#include "testing/dbus/private_bus.h"
#include "testing/support/scoped_env.h"

namespace lumora {
namespace {

using testing::MakeMainForm;
using testing::TScriptedDialogs;
using testing::WriteBytes;
using testing::WriteSetting;

// Each test starts from reset user state and an empty fake USB device folder. The device-support
// probe answers from SupportInstalled, so a test chooses what detection finds by setting that
// field before the form is made or before re-detection runs.
class DeviceInfoPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetUserState();
    WriteSetting(kSettingRunningVersion, kProductVersion);  // no what's-new notice over the panel
    Usb = testing::TestRoot() + "usb/";
    // Removing and then recreating the folder clears devices left by an earlier test, so only
    // devices this test writes are seen.
    std::filesystem::remove_all(Usb);
    std::filesystem::create_directories(Usb);
    // UsbDevicesFolder is assigned through the returned reference, which points device scanning at
    // the test folder until TearDown puts the system path back.
    THardware::UsbDevicesFolder() = Usb;
    // The lambda captures this, so every probe call reads SupportInstalled as it is at that
    // moment, not as it was at SetUp.
    TiTunesBackupsManager::DeviceSupportProbe = [this] { return SupportInstalled; };
  }
  void TearDown() override {
    // Cleared first because the probe holds a pointer to this fixture, which is destroyed after
    // TearDown.
    TiTunesBackupsManager::DeviceSupportProbe = nullptr;
    THardware::UsbDevicesFolder() = "/sys/bus/usb/devices";
  }
  // The manager is a single shared instance, so install fields written by one case stay set; each
  // case below writes all three fields the check reads.
  TiTunesBackupsManager* Manager() { return TiTunesBackupsManager::GetInstance(); }
  std::string Usb;
  // False by default, so a form made without changing it opens on the install box (Tag 9).
  bool SupportInstalled = false;
};

// Each table case writes the three install fields directly, reruns the check on the same form, and
// compares the panel kind in Tag (1 for the guide, 9 for the install box) and its texts. A second
// table then walks a running install's states through ShowDeviceSupportGuide.
TEST_F(DeviceInfoPanel, PanelKindFollowsTheInstallState) {
  auto form = MakeMainForm();
  TiTunesBackupsManager* m = Manager();
  // Guards the starting state: the probe answered false when the form was made.
  ASSERT_EQ(m->FiTunesInstallType, itstNotInstalled);
  struct Case {
    const char* Name;
    TiTunesInstallType Type;
    TiTunesInstallStatus Status;
    TiTunesNotInstallStatus NotInstalled;
    // When set, the case writes a fake attached phone into the USB folder, which changes the
    // message shown for missing support.
    bool iPhoneOnUsb;
    int Kind;
    std::string Message;  // the device-support panel's message, or the guide's note
    // Whether the install button is both visible and enabled.
    bool Button;
  };
  // Expected message when a phone is on USB while the support is missing; unlike the plain missing
  // message, it names the detected device.
  const std::string portable =
      "'Apple iPhone' detected, component \"Apple Mobile Device Support\" have not been installed.\r\n"
      "Please click 'Install' to download and install it.";
  // The second case differs from the first only in its status, which adds a guide note. The last
  // case, where the package exists on the file system but is not installed for this account,
  // offers no button.
  const Case cases[] = {
      {"installed", itstInstalledApple, iiisInstalled, inisNotInstalled, false, 1, "", false},
      {"installed, iTunes not set up", itstInstalledApple, iiisInstalledWithError2, inisNotInstalled, false, 1,
       "If iPhone is not auto detected, please open iTunes to finish setup.", false},
      {"missing", itstNotInstalled, iiisInstalled, inisNotInstalled, false, 9,
       "To access iPhone messages, you will need to install the \"Apple Mobile Device Support\" component.\r\n"
       "Please click 'Install' to download and install it.",
       true},
      {"missing with an iPhone attached", itstNotInstalled, iiisInstalled, inisNotInstalled, true, 9, portable, true},
      {"store package of another user", itstNotInstalled, iiisInstalled, inisNotInstalledWithMicrosoftStoreOnFS, false,
       9,
       "iTunes (Microsoft Store version) exists on this PC, but it is not installed for your account. Please install "
       "iTunes for your account from the Microsoft Store.",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Deletes the previous case's device so that only cases with iPhoneOnUsb see one.
    std::filesystem::remove_all(Usb + "1-1");
    if (c.iPhoneOnUsb) {
      WriteBytes(Usb + "1-1/idVendor", "05ac\n");
      WriteBytes(Usb + "1-1/product", "iPhone\n");
    }
    m->FiTunesInstallType = c.Type;
    m->FiTunesInstallStatus = c.Status;
    m->FiTunesNotInstallStatus = c.NotInstalled;
    form->CheckAppleMobileDeviceSupport();
    testing::Settle();
    EXPECT_EQ(Ctl(*form).PaneliDeviceInfo->Tag, c.Kind);
    EXPECT_TRUE(Ctl(*form).PaneliDeviceInfo->Visible());
    EXPECT_EQ(TFormMainTestAccess::DisplayType(*form), pdtiDeviceInfo);
    EXPECT_TRUE(Ctl(*form).PaneliDeviceInfoWaitingGuide->Visible());
    // Every kind keeps three guide tabs with tab 1 checked; only tab 1's DataType differs, 1 under
    // the guide and 4 under the install box.
    TiPhoneStyleCheckBoxTab first;
    ASSERT_TRUE(Ctl(*form).GuideTab->GetTab(1, first));
    EXPECT_EQ(Ctl(*form).GuideTab->TabCount(), 3);
    EXPECT_EQ(Ctl(*form).GuideTab->CheckIndex(), 1);
    if (c.Kind == 1) {
      EXPECT_EQ(first.DataType, 1);
      EXPECT_TRUE(Ctl(*form).PaneliDeviceInfoGuideiPhone->Visible());
      EXPECT_FALSE(Ctl(*form).PaneliDeviceInfoNoiTunes->Visible());
      ASSERT_NE(Ctl(*form).RunImagesPanel, nullptr);
      EXPECT_TRUE(Ctl(*form).RunImagesPanel->Visible());
      EXPECT_TRUE(Ctl(*form).RunImagesPanel->IsPlaying());
      EXPECT_EQ(Ctl(*form).LabeliDeviceInfoGuideNote->Caption(), c.Message);
      // The note's key label shows only when the note has text, so the plain installed case hides
      // it.
      EXPECT_EQ(Ctl(*form).LabeliDeviceInfoGuideNoteKey->Visible(), !c.Message.empty());
    } else {
      EXPECT_EQ(first.DataType, 4);
      EXPECT_FALSE(Ctl(*form).PaneliDeviceInfoGuideiPhone->Visible());
      EXPECT_TRUE(Ctl(*form).PaneliDeviceInfoNoiTunes->Visible());
      // RunImagesPanel may be null, so a missing animation also counts as stopped.
      EXPECT_FALSE(Ctl(*form).RunImagesPanel && Ctl(*form).RunImagesPanel->Visible())
          << "the animation stops with its page";
      EXPECT_EQ(Ctl(*form).LabeliDeviceInfoNoiTunes1->Caption(), c.Message);
      EXPECT_EQ(Ctl(*form).ButtoniDeviceInfoInstallAppleMobileDeviceSupport->Visible(), c.Button);
      EXPECT_EQ(Ctl(*form).ButtoniDeviceInfoInstallAppleMobileDeviceSupport->Enabled(), c.Button);
      // iTunes cannot be installed here: the box offers no download of it instead.
      for (int i = 0; i < Ctl(*form).PaneliDeviceInfoNoiTunes->ControlCount(); ++i) {
        const vcl::TControl* child = Ctl(*form).PaneliDeviceInfoNoiTunes->Controls(i);
        if (child->Visible()) {
          EXPECT_EQ(child->Caption().find("iTunes instead"), std::string::npos) << child->Name();
        }
      }
      // No install is running in these cases, so the progress bar stays hidden.
      EXPECT_FALSE(Ctl(*form).ProgressiDeviceInfoNoiTunes->Visible());
      // The message stays inside its box beside the icon.
      EXPECT_LE(Ctl(*form).LabeliDeviceInfoNoiTunes1->Left() + Ctl(*form).LabeliDeviceInfoNoiTunes1->Width(),
                Ctl(*form).PaneliDeviceInfoNoiTunes->Width());
    }
  }

  // The states of a running installation: the bar shows while it works, the button says what happens.
  const struct {
    TiTunesNotInstallStatus State;
    const char* Message;
    const char* Button;
    // Visible is the button's visibility and Progress is the bar's; the button stays disabled in
    // all three states.
    bool Visible, Progress;
  } running[] = {{inisDownloading, "Downloading, please wait", "Downloading...", true, true},
                 {inisInstalling, "Installing, please wait", "Installing...", true, true},
                 {inisInstalled, "Installed, Checking iDevice Connection... Please Wait ", "Done", false, false}};
  // Only the not-installed status changes here; the install type left by the last table case is
  // still not installed.
  for (const auto& r : running) {
    m->FiTunesNotInstallStatus = r.State;
    form->ShowDeviceSupportGuide();
    EXPECT_EQ(Ctl(*form).LabeliDeviceInfoNoiTunes1->Caption(), r.Message);
    EXPECT_EQ(Ctl(*form).ButtoniDeviceInfoInstallAppleMobileDeviceSupport->GetText(), r.Button);
    EXPECT_EQ(Ctl(*form).ButtoniDeviceInfoInstallAppleMobileDeviceSupport->Visible(), r.Visible);
    EXPECT_FALSE(Ctl(*form).ButtoniDeviceInfoInstallAppleMobileDeviceSupport->Enabled());
    EXPECT_EQ(Ctl(*form).ProgressiDeviceInfoNoiTunes->Visible(), r.Progress);
  }
}

// With support installed before the form is made, the form opens on the guide. The test checks the
// animation's 16 pictures across three steps and the switching from tab to page. It then checks
// that showing device details stops the animation and that returning to the guide plays it again.
TEST_F(DeviceInfoPanel, GuideTabsAndTheConnectionAnimation) {
  SupportInstalled = true;
  auto form = MakeMainForm();
  ASSERT_EQ(Ctl(*form).PaneliDeviceInfo->Tag, 1);
  ASSERT_EQ(Ctl(*form).GuideTab->TabCount(), 3);
  // The leading and trailing spaces are part of the expected text.
  EXPECT_EQ(Ctl(*form).GuideTab->GetText(2), "      Mac Formatted iPod  ");
  // Three steps of 2, 6 and 8 pictures with the captions and times of the guide.
  TOrbRunImagesPanel* guide = Ctl(*form).RunImagesPanel;
  ASSERT_NE(guide, nullptr);
  EXPECT_EQ(guide->Name(), "RunImagesPanel");
  EXPECT_EQ(guide->Parent(), Ctl(*form).PaneliDeviceInfoGuideiPhone);
  ASSERT_EQ(guide->StepCount(), 3);
  // One flat list over all steps in order: 2 pictures in step 1, 6 in step 2 and 8 in step 3. n
  // indexes it across step boundaries.
  const std::vector<int> intervals = {2000, 3000, 500, 500, 500, 500, 500, 500,
                                      2000, 500,  500, 500, 500, 500, 500, 5000};
  size_t n = 0;
  const char* captions[] = {"Step 1: Plug iDevice to computer using USB cable", "Step 2: Unlock Your iDevice",
                            "Step 3: 'Trust' your computer"};
  for (int step = 1; step <= 3; ++step) {
    for (const TRunImagesImageRecord& image : guide->Step(step)->Images) {
      // Fails the test instead of reading past intervals if the steps hold more pictures than
      // listed.
      ASSERT_LT(n, intervals.size());
      EXPECT_EQ(image.TimerInterval, intervals[n]);
      EXPECT_TRUE(testing::Exists(image.ImagePath)) << image.ImagePath;
      EXPECT_TRUE(testing::Exists(image.ImagePath15x)) << image.ImagePath15x;
      // Pictures are numbered 1 to 16 across steps; for example, the third picture of step 2 has n
      // = 4 and must be iDeviceWaiting5.png.
      EXPECT_NE(image.ImagePath.find("iDeviceWaiting" + std::to_string(n + 1) + ".png"), std::string::npos);
      ASSERT_FALSE(image.Elements.empty());
      // Only each picture's first element is checked, and it must carry its step's caption.
      EXPECT_EQ(image.Elements[0].Value, captions[step - 1]);
      ++n;
    }
  }
  EXPECT_EQ(n, 16u);

  // Tabs are checked in the order 2, 3, then 1, so each switch is a real change and the last one
  // returns to the phone page.
  struct Tab {
    int Index;
    TOrbPanel* Page;
    bool Note;
  } tabs[] = {{2, Ctl(*form).PaneliDeviceInfoGuideiPodMac, false},
              {3, Ctl(*form).PaneliDeviceInfoGuideiPod, false},
              {1, Ctl(*form).PaneliDeviceInfoGuideiPhone, true}};
  // A non-empty note, so its visibility is decided by the checked tab and not by an empty caption.
  Ctl(*form).LabeliDeviceInfoGuideNote->SetCaption("a note");
  for (const Tab& t : tabs) {
    Ctl(*form).GuideTab->SetCheckIndex(t.Index);
    // For each tab, exactly one of the four pages (the install box included) is visible.
    for (TOrbPanel* page : {Ctl(*form).PaneliDeviceInfoGuideiPhone, Ctl(*form).PaneliDeviceInfoGuideiPodMac,
                            Ctl(*form).PaneliDeviceInfoGuideiPod, Ctl(*form).PaneliDeviceInfoNoiTunes})
      EXPECT_EQ(page->Visible(), page == t.Page) << t.Index;
    EXPECT_EQ(Ctl(*form).LabeliDeviceInfoGuideNote->Visible(), t.Note) << t.Index;
  }
  EXPECT_EQ(Ctl(*form).LabeliDeviceInfoGuideiPodMacStep2->Caption(),
            "If Vorlan does not automatically detect your iPod, please click the 'Detect Mac Formatted iPod Now' "
            "button below.");
  // The trailing space belongs to the expected caption.
  EXPECT_EQ(Ctl(*form).LabeliDeviceInfoGuideiPodStep2->Caption(),
            "If Vorlan does not automatically detect your iPod, please click the 'Detect iPod Now' button below. ");

  // Kind 2: the device's details with the loader turning; the guide and its animation stop.
  TFormMainTestAccess::SetDevice(*form, "Anna's iPhone", "17.5", "iPhone15,2", "00008110-000A");
  // Values[0] shows the first SetDevice argument and Values[3] the fourth; the two in between are
  // not checked here.
  form->ShowDeviceInfoPanel(2);
  EXPECT_FALSE(Ctl(*form).PaneliDeviceInfoWaitingGuide->Visible());
  EXPECT_FALSE(guide->Visible());
  EXPECT_TRUE(Ctl(*form).PaneliDeviceInfoDeviceInfo->Visible());
  EXPECT_TRUE(Ctl(*form).ImageiDeviceInfoLoader->Animate());
  EXPECT_EQ(Ctl(*form).LabeliDeviceInfoValues[0]->Caption(), "Anna's iPhone");
  EXPECT_EQ(Ctl(*form).LabeliDeviceInfoValues[3]->Caption(), "00008110-000A");
  // Back to kind 1: the loader stops, and the same guide object plays again with its three steps
  // kept.
  form->ShowDeviceInfoPanel(1);
  EXPECT_FALSE(Ctl(*form).ImageiDeviceInfoLoader->Animate());
  EXPECT_TRUE(guide->IsPlaying());
  EXPECT_EQ(guide->StepCount(), 3);
}

// Runs the same fixture against a private message bus. SetUp points the system bus address at it,
// so the install path reaches only the fakes a test starts, and System keeps that variable set for
// the fixture's life.
class DeviceSupportInstall : public DeviceInfoPanel {
 protected:
  void SetUp() override {
    DeviceInfoPanel::SetUp();
    // An empty address means the private bus did not start, so the test stops before any install
    // runs with an unset address.
    ASSERT_FALSE(Bus.Address().empty());
    System.emplace("DBUS_SYSTEM_BUS_ADDRESS", Bus.Address());
  }
  lumora::testing::TPrivateBus Bus;
  // Optional so the variable is set only after the base SetUp and the address check have passed.
  std::optional<testsupport::ScopedEnv> System;
};

// Each failure says what can be done on this system: try again, or install the package with the system's own
// package manager (iTunes, which the boxes offered before, cannot be installed here).
TEST_F(DeviceSupportInstall, FailuresGoBackToInstallAndLeaveTheWindowIdle) {
  // Three failing runs on one form: each must restore the not-installed state, the enabled Install
  // button and the hidden bar, so the next case starts from the same box.
  auto form = MakeMainForm();
  ASSERT_EQ(Ctl(*form).PaneliDeviceInfo->Tag, 9);
  // Boxes are recorded as title|text; the product name is the title of the closing box and Error
  // the title of the specific one.
  const std::string title = std::string(kProductDisplayName) + "|";
  const std::string whatToDo =
      "\r\nPlease try again, or install the usbmuxd package with your system's package manager.";
  const std::string failed = title + "Install component error. Code:2" + whatToDo;
  const struct {
    const char* Scenario;  // "": no package service on the bus
    std::vector<std::string> Boxes;
  } cases[] = {
      {"failure", {"Error|The package usbmuxd failed to install: no space left on device", failed}},
      {"", {"Error|Installing Windows Installer packages is not supported on this system.", failed}},
      // The package went in, yet the device support is still not found.
      {"success", {title + "Install component failed." + whatToDo}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Scenario);
    // A fake is started only for its own case, and StopFakes at the end of the loop removes it
    // before the next case.
    if (*c.Scenario) {
      ASSERT_TRUE(Bus.StartFake({"packagekit", c.Scenario}, "org.freedesktop.PackageKit"));
    }
    TScriptedDialogs dialogs;
    form->ButtoniDeviceInfoInstallAppleMobileDeviceSupportClick(nullptr);
    // Order matters: the specific error box comes first, then the common box saying what can be
    // done.
    EXPECT_EQ(dialogs.Boxes, c.Boxes);
    EXPECT_EQ(Manager()->FiTunesNotInstallStatus, inisNotInstalled);
    EXPECT_FALSE(TFormMainTestAccess::Activity(*form).Busy());
    EXPECT_TRUE(Ctl(*form).ButtoniDeviceInfoInstallAppleMobileDeviceSupport->Enabled());
    EXPECT_EQ(Ctl(*form).ButtoniDeviceInfoInstallAppleMobileDeviceSupport->GetText(), "Install");
    EXPECT_FALSE(Ctl(*form).ProgressiDeviceInfoNoiTunes->Visible());
    Bus.StopFakes();
  }
}

TEST_F(DeviceSupportInstall, SuccessFillsTheBarAndShowsTheGuide) {
  auto form = MakeMainForm();
  ASSERT_EQ(Ctl(*form).PaneliDeviceInfo->Tag, 9);
  ASSERT_TRUE(Bus.StartFake({"packagekit", "success"}, "org.freedesktop.PackageKit"));
  // Set after the form is made, so the form still opens on the install box and only the
  // re-detection after the install finds support.
  SupportInstalled = true;  // what the re-detection finds once the package is in
  TScriptedDialogs dialogs;
  // A click while the window is busy does nothing.
  {
    // The scope marks the window as copying until the block ends; an empty bus log shows the click
    // reached no package service.
    TActivityScope busy = TFormMainTestAccess::Begin(*form, TActivity::acCopying);
    form->ButtoniDeviceInfoInstallAppleMobileDeviceSupportClick(nullptr);
    EXPECT_TRUE(Bus.Log().empty());
  }

  form->ButtoniDeviceInfoInstallAppleMobileDeviceSupportClick(nullptr);
  EXPECT_TRUE(dialogs.Boxes.empty());
  // The bar is full at 100 with no dialog shown, and re-detection then switches the panel to kind
  // 1 with the phone guide.
  EXPECT_EQ(Ctl(*form).ProgressiDeviceInfoNoiTunes->SectionCurrentValue(), 100);
  EXPECT_EQ(Manager()->FiTunesNotInstallStatus, inisInstalled);
  EXPECT_EQ(Manager()->FiTunesInstallType, itstInstalledApple);
  EXPECT_EQ(Ctl(*form).PaneliDeviceInfo->Tag, 1);
  EXPECT_TRUE(Ctl(*form).PaneliDeviceInfoGuideiPhone->Visible());
  EXPECT_FALSE(TFormMainTestAccess::Activity(*form).Busy());
  bool installed = false;
  // rfind from position 0 matches only log lines that begin with InstallPackages.
  for (const std::string& line : Bus.Log()) installed |= line.rfind("InstallPackages", 0) == 0;
  EXPECT_TRUE(installed);
}

}  // namespace
}  // namespace lumora
