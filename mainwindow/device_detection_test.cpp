// Device detection in the main window: Windows-formatted iPods on drives of the test's own (a mount table
// and sysfs tree that the test changes, as mounting and unmounting would), the connection status panel's
// rows and action links, and the notice when a second device turns up.
#include <QColor>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <filesystem>

#include <gtest/gtest.h>

#include "backups/itunes_backups_manager.h"
#include "connector/connector_protocol.h"
#include "foundation/common_controller.h"
#include "mainwindow/device_test_support.h"
#include "mainwindow/product.h"
#include "platform/vcl/screen.h"
#include "platform/win/drives.h"

namespace lumora {
namespace {

using testing::DeviceNodeText;
using testing::MakeMainForm;
using testing::PumpUntil;
using testing::SendReport;
using A = TFormMainTestAccess;

const std::string kSep = "-#*##*#-";

class Detection : public testing::TWithoutHelpersTest {
 protected:
  testing::TTestDrives Drives;
};

TEST_F(Detection, WindowsiPodIsFoundReadAndDroppedWhenItsDriveGoes) {
  const std::string stick = Drives.AddDrive("STICK");
  testing::WriteBytes(stick + "/Photos/readme.txt", "a Photos folder without its database");  // not an iPod
  const std::string ipod = Drives.AddDrive("IPOD");
  testing::WriteWindowsiPod(ipod, 4, "photos", "photo database");  // letters as a FAT volume may show them
  const std::string second = Drives.AddDrive("IPOD2");
  testing::WriteWindowsiPod(second, 2);
  Drives.Publish();
  auto form = MakeMainForm();

  TiDevice& phone = A::Phone(*form);
  EXPECT_EQ(phone.iDeviceType(), itiPodWindows);
  EXPECT_EQ(phone.iPodDriveWindows, ipod + "/") << "the first iPod in mount order is read";
  EXPECT_TRUE(phone.F_PhotoDatabaseCopied);
  EXPECT_EQ(phone.PhotoDatabaseImagesList().Count(), 4);
  EXPECT_FALSE(phone.Photo_CameraRoll_Exist);
  EXPECT_EQ(DeviceNodeText(*form), "iPod");
  EXPECT_EQ(form->CurrentTreeViewPanel(), A::DeviceNode(*form));
  EXPECT_EQ(A::PodRow(*form), icConnected);
  EXPECT_EQ(Ctl(*form).LabelDetectiPodWindowsStatus->Caption(), "Connected");
  EXPECT_EQ(Ctl(*form).LabelDetectiPodWindowsAction->Caption(), "Disconnect It");
  EXPECT_TRUE(Ctl(*form).GridAlbum->Visible()) << "without a camera roll the albums are listed";
  EXPECT_FALSE(A::Activity(*form).Busy());

  EXPECT_FALSE(Ctl(*form).PanelDetectiDevicesNote->Visible()) << "the second iPod was not looked at";

  // One device at a time: "Detect Now" on the iPhone row says so.
  form->LabelDetectiPhoneActionClick(nullptr);
  EXPECT_EQ(Ctl(*form).LabelDetectiDevicesNote->Caption(),
            "Can't Connect More Than One iDevice, Please click 'Disconnect It' on iPod at first");
  EXPECT_TRUE(Ctl(*form).LabelDetectiPhoneAction->Enabled());
  Ctl(*form).ButtonDetectiDeviceOK->Click();

  // A drive that is not the iPod goes: nothing changes. One comes: the iPod that is read is no second one.
  testing::TMessageRecorder recorder(*form);
  auto changes = [&] {
    return std::count_if(recorder.Messages.begin(), recorder.Messages.end(),
                         [](const testing::TRecordedMessage& m) { return m.msg == win::WM_DEVICECHANGE; });
  };
  Drives.RemoveDrive("IPOD2");
  Drives.Publish();
  ASSERT_TRUE(PumpUntil([&] { return changes() == 1; }, 10));
  EXPECT_EQ(recorder.Messages.back().wParam, win::DBT_DEVICEREMOVECOMPLETE);
  EXPECT_EQ(phone.iDeviceType(), itiPodWindows);
  Drives.AddDrive("CARD");
  Drives.Publish();
  ASSERT_TRUE(PumpUntil([&] { return changes() == 2; }, 10));
  EXPECT_EQ(A::PodRow(*form), icConnected);
  EXPECT_FALSE(A::Activity(*form).Busy());
  EXPECT_EQ(phone.iPodDriveWindows, ipod + "/");
  EXPECT_FALSE(Ctl(*form).PanelDetectiDevices->Visible()) << "no notice";
  EXPECT_EQ(Ctl(*form).LabelDetectiPodWindowsAction->Caption(), "Disconnect It");

  // The iPod's drive goes: it is dropped.
  Drives.RemoveDrive("IPOD");
  Drives.Publish();
  ASSERT_TRUE(PumpUntil([&] { return phone.iDeviceType() == itNone; }, 10));
  EXPECT_EQ(Ctl(*form).Notifier->Caption(), "iPod Disconnected");
  EXPECT_EQ(Ctl(*form).LabelDetectiPodWindowsStatus->Caption(), "Disconnected");
  EXPECT_EQ(Ctl(*form).LabelDetectiPodWindowsAction->Caption(), "Redetect Now");
  EXPECT_EQ(DeviceNodeText(*form), "No iDevice Detected");
  EXPECT_FALSE(Ctl(*form).GridAlbum->Visible());
  EXPECT_FALSE(A::Activity(*form).Busy());
}

TEST_F(Detection, SecondiPodWhileOneIsReadGetsTheNotice) {
  const std::string first = Drives.AddDrive("FIRST");
  testing::WriteWindowsiPod(first, 1);
  Drives.Publish();
  auto form = MakeMainForm();
  ASSERT_EQ(A::Phone(*form).iDeviceType(), itiPodWindows);
  const std::string second = Drives.AddDrive("SECOND");
  testing::WriteWindowsiPod(second, 1);
  Drives.Publish();
  ASSERT_TRUE(PumpUntil([&] { return Ctl(*form).PanelDetectiDevicesNote->Visible(); }, 10));
  EXPECT_EQ(Ctl(*form).LabelDetectiDevicesNote->Caption(),
            "More Than One iDevice Detected\r\n1. An iPod detected while a connection with iPod already exists\r\n"
            "2. If you would like read this new iPod\r\n3. Please unplug the old one from computer\r\n"
            "4. Then click 'Redetect Now' on iPod");
  EXPECT_EQ(A::Phone(*form).iPodDriveWindows, first + "/");
  EXPECT_EQ(Ctl(*form).LabelDetectiPodWindowsAction->Caption(), "Redetect Now");
}

TEST_F(Detection, ConnectedDeviceLinksTable) {
  // Each row's link in each state, with a connected device of a kind or none.
  auto form = MakeMainForm();
  testing::TFakeConnector fake;
  const win::HWND main = A::Handle(*form);
  auto connect = [&](const std::string& type) {
    SendReport(main, ostlink::OSTLINK_DEVICE_ARRIVED, "U1" + kSep + type + kSep + "17.1" + kSep + "Dev");
    SendReport(main, ostlink::OSTLINK_FILE_LIST, "filelist");
    ASSERT_FALSE(A::Activity(*form).Busy());
  };

  // "Disconnect It" on the iPhone row while an iPad is read.
  connect("iPad13,1");
  ASSERT_EQ(Ctl(*form).LabelDetectiPhoneAction->Caption(), "Disconnect It");
  form->LabelDetectiPhoneActionClick(nullptr);
  EXPECT_EQ(Ctl(*form).LabelDetectiDevicesNote->Caption(), "iPad Disconnected");
  EXPECT_TRUE(Ctl(*form).PanelDetectiDevices->Visible());
  EXPECT_EQ(Ctl(*form).LabelDetectiPhoneStatus->Caption(), "Disconnected");
  EXPECT_EQ(Ctl(*form).LabelDetectiPhoneAction->Caption(), "Redetect Now");
  EXPECT_TRUE(Ctl(*form).LabelDetectiPhoneAction->Enabled());
  EXPECT_EQ(DeviceNodeText(*form), "No iDevice Detected");
  EXPECT_EQ(A::Phone(*form).iDeviceType(), itNone);
  EXPECT_EQ(Ctl(*form).Notifier->Caption(), "iPad Disconnected");

  // "Detect Now" on the iPod row while an iPhone is read: one device at a time.
  connect("iPhone14,2");
  form->LabelDetectiPodWindowsActionClick(nullptr);
  EXPECT_EQ(Ctl(*form).LabelDetectiDevicesNote->Caption(),
            "Can't Connect More Than One iDevice, Please click 'Disconnect It' on iPhone at first");
  EXPECT_TRUE(Ctl(*form).LabelDetectiPodWindowsAction->Enabled());
  EXPECT_EQ(A::Phone(*form).iDeviceType(), itiPhone);

  // The links are refused while the window is busy, except "Skip Detect".
  {
    TActivityScope busy = A::Begin(*form, TActivity::acReadingSource);
    form->LabelDetectiPhoneActionClick(nullptr);
    EXPECT_EQ(A::Phone(*form).iDeviceType(), itiPhone);
  }

  // With them, the one-device rule as on the iPod row.
  A::RunAsAdmin(*form) = true;
  form->LabelDetectiPodMacActionClick(nullptr);
  EXPECT_EQ(Ctl(*form).LabelDetectiDevicesNote->Caption(),
            "Can't Connect More Than One iDevice, Please click 'Disconnect It' on iPhone at first");
}

TEST_F(Detection, DriveArrivalDuringAConnectedDevicesReadKeepsTheWindowBusy) {
  auto form = MakeMainForm();
  testing::TFakeConnector fake;
  fake.HoldLibraryRequests(true);  // the library is still being copied
  SendReport(A::Handle(*form), ostlink::OSTLINK_DEVICE_ARRIVED,
             "U1" + kSep + "iPhone14,2" + kSep + "17.1" + kSep + "Phone");
  ASSERT_TRUE(A::Activity(*form).Busy());
  Drives.AddDrive("STICK");
  Drives.Publish();
  form->WMDeviceChange(win::DBT_DEVICEARRIVAL);
  EXPECT_TRUE(A::Activity(*form).Busy()) << "the device's read is still under way";
  EXPECT_EQ(Ctl(*form).LabelDetectiPodWindowsAction->Caption(), "Detect Now");
  SendReport(A::Handle(*form), ostlink::OSTLINK_FILE_LIST, "filelist");
  EXPECT_FALSE(A::Activity(*form).Busy());

  // Other work's activity is left to that work.
  {
    TActivityScope busy = A::Begin(*form, TActivity::acReadingSource);
    form->WMDeviceChange(win::DBT_DEVICEARRIVAL);
    EXPECT_EQ(A::Activity(*form).Current(), TActivity::acReadingSource);
  }
  EXPECT_TRUE(testing::WaitFor([&] { return A::Activity(*form).DeferredCount() == 0 && !A::Activity(*form).Busy(); }));
}

TEST_F(Detection, SkipDetectAndRedetectNow) {
  auto form = MakeMainForm();
  // "Skip Detect" on the iPhone row: the connector is stopped and the row goes back to "Detect Now".
  form->LookingForiDevices({itiPhone});
  EXPECT_EQ(Ctl(*form).LabelDetectiPhoneStatus->Caption(), "Not Connected");
  EXPECT_EQ(Ctl(*form).LabelDetectiPhoneAction->Caption(), "Skip Detect");
  {
    TActivityScope busy = A::Begin(*form, TActivity::acReadingSource);  // not refused while busy: it stops work
    form->LabelDetectiPhoneActionClick(nullptr);
  }
  EXPECT_EQ(A::PhoneRow(*form), icNone);
  EXPECT_EQ(Ctl(*form).LabelDetectiPhoneAction->Caption(), "Detect Now");
  EXPECT_FALSE(Ctl(*form).PanelDetectiDevicesNote->Visible());

  // "Redetect Now" after a second device: the window lets the device go and looks again.
  testing::TFakeConnector fake;
  const win::HWND main = A::Handle(*form);
  SendReport(main, ostlink::OSTLINK_DEVICE_ARRIVED, "U1" + kSep + "iPad13,1" + kSep + "17.1" + kSep + "Tab");
  SendReport(main, ostlink::OSTLINK_FILE_LIST, "filelist");
  SendReport(main, ostlink::OSTLINK_DEVICE_ARRIVED, "U2" + kSep + "iPhone14,2" + kSep + "17.1" + kSep + "Phone");
  EXPECT_EQ(Ctl(*form).LabelDetectiPhoneAction->Caption(), "Redetect Now");
  EXPECT_TRUE(Ctl(*form).PanelDetectiDevicesNote->Visible());
  form->LabelDetectiPhoneActionClick(nullptr);
  EXPECT_EQ(A::Phone(*form).iDeviceType(), itNone);
  EXPECT_EQ(Ctl(*form).LabelDetectiPhoneAction->Caption(), "Skip Detect");
  EXPECT_FALSE(Ctl(*form).PanelDetectiDevicesNote->Visible());
  EXPECT_EQ(A::ConnectorHandle(*form), fake.Window()) << "the connector is looked for again";
}

// The rows stay under the pointer while the panel is open: "Disconnect It" under the long notice of a second
// device shortens the note above them, and the next click ("Redetect Now" on the iPod's row) must land on the
// row it was aimed at, not on the one below.
TEST_F(Detection, RowsStayWhereTheyAreWhileThePanelIsOpen) {
  auto form = MakeMainForm();
  testing::TFakeConnector fake;
  const win::HWND main = A::Handle(*form);
  SendReport(main, ostlink::OSTLINK_DEVICE_ARRIVED, "U1" + kSep + "iPhone14,2" + kSep + "17.1" + kSep + "Phone");
  SendReport(main, ostlink::OSTLINK_FILE_LIST, "filelist");
  ASSERT_EQ(A::Phone(*form).iDeviceType(), itiPhone);
  const std::string ipod = Drives.AddDrive("IPOD");
  testing::WriteWindowsiPod(ipod, 1);
  Drives.Publish();
  ASSERT_TRUE(PumpUntil([&] { return Ctl(*form).PanelDetectiDevicesNote->Visible(); }, 10));
  ASSERT_EQ(Ctl(*form).LabelDetectiPodWindowsAction->Caption(), "Redetect Now");

  TOrbLabel* const links[] = {Ctl(*form).LabelDetectiPhoneAction, Ctl(*form).LabelDetectiPodWindowsAction,
                              Ctl(*form).LabelDetectiPodMacAction};
  auto screenY = [](const vcl::TControl* c) { return c->Parent()->ClientToScreen({c->Left(), c->Top()}).Y; };
  std::vector<int> before;
  for (TOrbLabel* link : links) before.push_back(screenY(link));
  const int noteHeight = Ctl(*form).PanelDetectiDevicesNote->Height();

  form->LabelDetectiPhoneActionClick(nullptr);  // "Disconnect It"
  ASSERT_EQ(Ctl(*form).LabelDetectiDevicesNote->Caption(), "iPhone Disconnected");
  ASSERT_LT(Ctl(*form).PanelDetectiDevicesNote->Height(), noteHeight);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(screenY(links[i]), before[i]) << links[i]->Name();
  // Without any note ("Skip Detect" and the like show none) they stay too.
  form->ShowConnectionStatusPanel("", "");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(screenY(links[i]), before[i]) << links[i]->Name();

  // Opened again, the table stands right under its title and the panel under the arrow.
  Ctl(*form).ButtonDetectiDeviceOK->Click();
  form->ShowConnectionStatusPanel("", "");
  EXPECT_EQ(Ctl(*form).PanelDetectiDevicesConnection->Top(),
            Ctl(*form).LabelDetectiDevicesTitle->Top() + Ctl(*form).LabelDetectiDevicesTitle->Height() + 18);
  EXPECT_EQ(Ctl(*form).PanelDetectiDevices->Top(), Ctl(*form).PanelLoading->Top() +
                                                       Ctl(*form).ImageiDeviceConnectionArrow->Top() +
                                                       Ctl(*form).ImageiDeviceConnectionArrow->Height());
}

// Opened without a note, the panel's "Disconnect It" adds one ("iPhone Disconnected") above the rows: the rows
// stay where they are, so that the next click at the same point lands on the "Redetect Now" that took its
// place. Before, the rows moved down by the note (68 px at 1x, 136 at 2x) and that click hit nothing. The
// clicks go to the window where a person's would go, at 1x and 2x.
class RowsUnderANote : public Detection, public ::testing::WithParamInterface<int> {
 protected:
  void TearDown() override { vcl::Screen().SetPixelsPerInchOverride(0); }
};

TEST_P(RowsUnderANote, RedetectNowIsWhereTheClickLands) {
  vcl::Screen().SetPixelsPerInchOverride(GetParam());
  auto form = MakeMainForm();
  // At 2x the window as a 200 % desktop of 2880 x 1800 has it, tall enough for the panel to hang under the
  // arrow (on the test's 1080 lines it would stand at the content's bottom, where a note could only push up).
  if (GetParam() == 192) form->SetBounds(0, 0, 2048, 1368);
  testing::TFakeConnector fake;
  SendReport(A::Handle(*form), ostlink::OSTLINK_DEVICE_ARRIVED,
             "U1" + kSep + "iPhone14,2" + kSep + "17.1" + kSep + "Phone");
  SendReport(A::Handle(*form), ostlink::OSTLINK_FILE_LIST, "filelist");
  ASSERT_EQ(A::Phone(*form).iDeviceType(), itiPhone);
  // As the device root's link button opens it: no note.
  Ctl(*form).ButtonDetectiDeviceOK->Click();
  form->ShowConnectionStatusPanel("", "");
  ASSERT_FALSE(Ctl(*form).PanelDetectiDevicesNote->Visible());
  TOrbLabel* link = Ctl(*form).LabelDetectiPhoneAction;
  ASSERT_EQ(link->Caption(), "Disconnect It");

  QWidget* window = form->Widget();
  const vcl::TPoint origin = form->ClientToScreen({0, 0});
  const vcl::TPoint middle =
      link->Parent()->ClientToScreen({link->Left() + link->Width() / 2, link->Top() + link->Height() / 2});
  const QPoint pointer(middle.X - origin.X, middle.Y - origin.Y);  // in the window, where the person points
  auto clickAt = [&](const QPoint& p) {
    QWidget* under = window->childAt(p);
    if (!under) under = window;
    QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(window, p));
  };
  clickAt(pointer);
  ASSERT_EQ(A::Phone(*form).iDeviceType(), itNone) << "the click disconnected the iPhone";
  ASSERT_TRUE(Ctl(*form).PanelDetectiDevicesNote->Visible());
  EXPECT_EQ(Ctl(*form).LabelDetectiDevicesNote->Caption(), "iPhone Disconnected");
  ASSERT_EQ(link->Caption(), "Redetect Now");
  const vcl::TPoint now =
      link->Parent()->ClientToScreen({link->Left() + link->Width() / 2, link->Top() + link->Height() / 2});
  EXPECT_EQ(now.Y - origin.Y, pointer.y()) << "the row moved";
  // The panel grew upward and stays inside the content area.
  EXPECT_GE(Ctl(*form).PanelDetectiDevices->Top(), Ctl(*form).PanelLoading->Top());

  // The pointer has not moved: the next click is "Redetect Now", which looks for the iPhone again.
  clickAt(pointer);
  EXPECT_EQ(link->Caption(), "Skip Detect");
  EXPECT_EQ(A::ConnectorHandle(*form), fake.Window()) << "the connector is looked for again";
  // The note went with the click: the rows still stand where they did.
  EXPECT_FALSE(Ctl(*form).PanelDetectiDevicesNote->Visible());
  const vcl::TPoint after =
      link->Parent()->ClientToScreen({link->Left() + link->Width() / 2, link->Top() + link->Height() / 2});
  EXPECT_EQ(after.Y - origin.Y, pointer.y());
}

INSTANTIATE_TEST_SUITE_P(Factors, RowsUnderANote, ::testing::Values(96, 192));

// On the first start the what's-new box stays on top of what the device search finds while it is open: the
// connection status waits under it and shows once "Ok" closes it. So it does when the search's news comes while
// the box is being shown (showing it pumps messages). Before, the connection status was drawn over the box,
// which stood half hidden under it or went behind it.
TEST_F(Detection, TheWhatsNewBoxStaysOnTopOnTheFirstStart) {
  testing::ResetUserState();  // no version written yet: the first start
  const std::string ipod = Drives.AddDrive("IPOD");
  testing::WriteWindowsiPod(ipod, 3);
  Drives.Publish();
  auto form = MakeMainForm();
  TOrbPanel* box = Ctl(*form).PanelInfo;
  TOrbPanel* status = Ctl(*form).PanelDetectiDevices;
  ASSERT_TRUE(box->Visible());
  ASSERT_EQ(Ctl(*form).LabelInfoTitle->Caption(), "What's New in Version 4.2.0.0");
  EXPECT_FALSE(status->Visible());

  // A second iPod comes while the box is open: its notice waits under the box.
  const std::string second = Drives.AddDrive("SECOND");
  testing::WriteWindowsiPod(second, 1);
  Drives.Publish();
  ASSERT_TRUE(PumpUntil([&] { return Ctl(*form).LabelDetectiPodWindowsAction->Caption() == "Redetect Now"; }, 10));
  EXPECT_TRUE(box->Visible());
  EXPECT_FALSE(status->Visible());
  Ctl(*form).ButtonInfoOK->Click();
  EXPECT_FALSE(box->Visible());
  EXPECT_TRUE(status->Visible());
  EXPECT_TRUE(Ctl(*form).PanelDetectiDevicesNote->Visible());
  EXPECT_EQ(Ctl(*form).LabelDetectiDevicesNote->Caption().rfind("More Than One iDevice Detected", 0), 0u);
  Ctl(*form).ButtonDetectiDeviceOK->Click();
  EXPECT_FALSE(box->Visible());
  EXPECT_FALSE(status->Visible()) << "closed, it does not come back";
  EXPECT_FALSE(TCommonController::GetInstance()->ControlsIsAvailable());

  // The connection status open, a notice shown over it, and while the notice is being shown a report that
  // asks for the connection status again (a message of this test's window, handled in that pump).
  form->ShowConnectionStatusPanel("", "");
  bool delivered = false;
  win::RegisterClass({"LumoraTestReport", [&](win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) -> win::LRESULT {
                        if (m != win::WM_USER) return win::DefWindowProc(h, m, w, l);
                        delivered = true;
                        form->ShowConnectionStatusPanel("iPod Disconnected", "info-circle.svg");
                        return 0;
                      }});
  const win::HWND reporter = win::CreateWindow("LumoraTestReport", "reporter");
  win::PostMessage(reporter, win::WM_USER, 0, 0);
  form->ShowInfoPanel(TInfoPanelKind::ipNote, "", "Version Check", "This version is the current version", "", false, "",
                      "");
  win::DestroyWindow(reporter);
  win::UnregisterClass("LumoraTestReport");
  EXPECT_TRUE(delivered);
  EXPECT_TRUE(box->Visible());
  EXPECT_FALSE(status->Visible()) << "both open, one over the other";
  Ctl(*form).ButtonInfoOK->Click();
  EXPECT_TRUE(status->Visible());
  EXPECT_EQ(Ctl(*form).LabelDetectiDevicesNote->Caption(), "iPod Disconnected");
}

TEST_F(Detection, iPodSearchStopsWhenSkipped) {
  for (const char* name : {"A", "B", "C"}) Drives.AddDrive(name);
  const std::string ipod = Drives.AddDrive("IPOD");
  testing::WriteWindowsiPod(ipod, 1);
  Drives.Publish();
  TiTunesBackupsManager::DeviceSupportProbe = [] { return false; };
  auto form = MakeMainForm();
  Ctl(*form).ButtonDetectiDeviceOK->Click();
  form->LabelDetectiPodWindowsActionClick(nullptr);  // "Disconnect It"
  ASSERT_EQ(A::Phone(*form).iDeviceType(), itNone);
  // "Skip Detect" while the scan goes from drive to drive: it stops before the iPod. The click comes as a
  // message that the scan delivers between two drives.
  bool clicked = false;
  win::RegisterClass({"LumoraTestClicker", [&](win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) -> win::LRESULT {
                        if (m != win::WM_USER) return win::DefWindowProc(h, m, w, l);
                        clicked = true;
                        form->LabelDetectiPodWindowsActionClick(nullptr);
                        return 0;
                      }});
  const win::HWND clicker = win::CreateWindow("LumoraTestClicker", "clicker");
  win::PostMessage(clicker, win::WM_USER, 0, 0);
  form->LookingForiDevices({itiPodWindows});
  win::DestroyWindow(clicker);
  EXPECT_TRUE(clicked);
  EXPECT_EQ(A::Phone(*form).iDeviceType(), itNone);
  EXPECT_EQ(Ctl(*form).Notifier->Caption(), "Stops Looking for iPod");
  EXPECT_EQ(Ctl(*form).LabelDetectiPodWindowsAction->Caption(), "Detect Now");
  EXPECT_TRUE(Ctl(*form).LabelDetectiPodWindowsAction->Enabled());
  EXPECT_FALSE(A::Activity(*form).Busy());
}

// Writes build/gallery/main-<factor>-connection-*.png: the connection status panel with a connected
// iPhone and with the second-device notice, at the factors 1, 1.5 and 2, for people to look at; checks that
// the table's parts stand where they belong at each factor.
class ConnectionStatusGallery : public ::testing::TestWithParam<int> {
 protected:
  void TearDown() override {
    vcl::Screen().SetPixelsPerInchOverride(0);
    TFormMainTestAccess::OverrideHelperPrograms({});
  }
};

TEST_P(ConnectionStatusGallery, PanelAtEachFactor) {
  const int dpi = GetParam();
  const std::string factor = dpi == 96 ? "1" : dpi == 144 ? "1.5" : "2";
  vcl::Screen().SetPixelsPerInchOverride(dpi);
  testing::ResetUserState();
  testing::WriteSetting(kSettingRunningVersion, kProductVersion);
  TiTunesBackupsManager::DeviceSupportProbe = [] { return false; };
  TFormMainTestAccess::OverrideHelperPrograms({"/nonexistent/Ostlink-none", ""});
  auto form = MakeMainForm();
  testing::TFakeConnector fake;
  SendReport(A::Handle(*form), ostlink::OSTLINK_DEVICE_ARRIVED,
             "U1" + kSep + "iPhone14,2" + kSep + "17.1" + kSep + "Anna's iPhone");
  SendReport(A::Handle(*form), ostlink::OSTLINK_FILE_LIST, "filelist");
  const char* bin = std::getenv("LUMORA_BIN_DIR");
  const std::string folder = std::string(bin ? bin : ".") + "/../gallery/";
  std::filesystem::create_directories(folder);
  auto shoot = [&](const std::string& name) {
    const QImage img = testing::Grab(*form);
    ASSERT_FALSE(img.isNull());
    EXPECT_TRUE(img.save(QString::fromStdString(folder + "main-" + factor + "-" + name + ".png")));
  };
  form->ShowConnectionStatusPanel("", "");
  shoot("connection");
  const double f = dpi / 96.0;
  auto centreY = [](const vcl::TControl* c) { return c->Top() + c->Height() / 2.0; };
  // Icons 12 left of their row label and centred on it; the check mark 8 left of the iPhone's icon.
  EXPECT_EQ(Ctl(*form).Image32DetectiPhone->Left() + Ctl(*form).Image32DetectiPhone->Width(),
            Ctl(*form).LabelDetectiPhone->Left() - vcl::RoundHalfEven(12 * f));
  EXPECT_NEAR(centreY(Ctl(*form).Image32DetectiPodMac), centreY(Ctl(*form).LabelDetectiPodMac), 1);
  EXPECT_TRUE(Ctl(*form).Image32DetectiDevicesCheck->Visible());
  EXPECT_EQ(Ctl(*form).Image32DetectiDevicesCheck->Left() + Ctl(*form).Image32DetectiDevicesCheck->Width(),
            Ctl(*form).Image32DetectiPhone->Left() - vcl::RoundHalfEven(8 * f));
  // The rule under the headers: the table's width less 60 (unscaled), centred.
  EXPECT_EQ(Ctl(*form).LabelDetectiDevicesLine->Width(), Ctl(*form).PanelDetectiDevicesConnection->Width() - 60);
  EXPECT_EQ(Ctl(*form).LabelDetectiDevicesLine->Left(), 30);
  // The cells of a column stand left-aligned under the first, which is centred under its header.
  EXPECT_EQ(Ctl(*form).LabelDetectiPodWindowsStatus->Left(), Ctl(*form).LabelDetectiPhoneStatus->Left());
  EXPECT_NEAR(Ctl(*form).LabelDetectiPhoneAction->Left() + Ctl(*form).LabelDetectiPhoneAction->Width() / 2.0,
              Ctl(*form).LabelDetectiDevicesAction->Left() + Ctl(*form).LabelDetectiDevicesAction->Width() / 2.0, 1);
  // Everything of the table inside it.
  for (vcl::TControl* c : {static_cast<vcl::TControl*>(Ctl(*form).LabelDetectiPodMacAction),
                           static_cast<vcl::TControl*>(Ctl(*form).Image32DetectiPodMac)}) {
    EXPECT_LE(c->Top() + c->Height(), Ctl(*form).PanelDetectiDevicesConnection->Height());
    EXPECT_LE(c->Left() + c->Width(), Ctl(*form).PanelDetectiDevicesConnection->Width());
  }
  // The panel hangs under the arrow, inside the window.
  EXPECT_TRUE(Ctl(*form).ImageiDeviceConnectionArrow->Visible());
  if (dpi == 96)
    EXPECT_EQ(Ctl(*form).PanelDetectiDevices->Top(), Ctl(*form).PanelLoading->Top() +
                                                         Ctl(*form).ImageiDeviceConnectionArrow->Top() +
                                                         Ctl(*form).ImageiDeviceConnectionArrow->Height());
  // It shows: the content panel it lies on is the one that shows, and it is level with the device root.
  EXPECT_EQ(Ctl(*form).ImageiDeviceConnectionArrow->Parent(), Ctl(*form).PanelLoading);
  EXPECT_TRUE(Ctl(*form).PanelLoading->Visible());
  {
    const QImage shot = testing::Grab(*form);
    const vcl::TPoint arrow = Ctl(*form).ImageiDeviceConnectionArrow->ClientToScreen({0, 0});
    const vcl::TPoint origin = form->ClientToScreen({0, 0});
    const int x0 = arrow.X - origin.X, y0 = arrow.Y - origin.Y, n = Ctl(*form).ImageiDeviceConnectionArrow->Width();
    int blue = 0;  // the arrow's own colour among the mask's greys
    for (int y = y0; y < y0 + n; ++y)
      for (int x = x0; x < x0 + n; ++x) {
        const QColor c = shot.pixelColor(x, y);
        if (c.blue() > 200 && c.red() < 120) ++blue;
      }
    EXPECT_GT(blue, n * 2) << "the arrow is painted";
  }
  EXPECT_LE(Ctl(*form).PanelDetectiDevices->Top() + Ctl(*form).PanelDetectiDevices->Height(), form->Height());

  SendReport(A::Handle(*form), ostlink::OSTLINK_DEVICE_ARRIVED,
             "U2" + kSep + "iPad13,1" + kSep + "17.1" + kSep + "Tab");
  shoot("connection-notice");
  EXPECT_TRUE(Ctl(*form).PanelDetectiDevicesNote->Visible());
  // All five lines of the note show, and the panel stays inside the window.
  EXPECT_GE(Ctl(*form).LabelDetectiDevicesNote->Height(),
            5 * std::abs(Ctl(*form).LabelDetectiDevicesNote->Font().Height()));
  EXPECT_LE(Ctl(*form).LabelDetectiDevicesNote->Top() + Ctl(*form).LabelDetectiDevicesNote->Height(),
            Ctl(*form).PanelDetectiDevicesNote->Height());
  EXPECT_LE(Ctl(*form).PanelDetectiDevices->Top() + Ctl(*form).PanelDetectiDevices->Height(), form->Height());
}

INSTANTIATE_TEST_SUITE_P(Factors, ConnectionStatusGallery, ::testing::Values(96, 144, 192));

}  // namespace
}  // namespace lumora
