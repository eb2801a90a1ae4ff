// The main window's side of the helper programs, in one process: a connector window of the test's own takes
// the requests and sends the reports; the arrival report's table, the read of the copied library files, the
// removal, the second device, a connector that is gone, the progress messages, the pairing notices, the
// request threads, the stop loop's bound and the update check's reply.
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "backups/itunes_backups_manager.h"
#include "connector/connector_protocol.h"
#include "controls/orb_popup_menu.h"
#include "foundation/common_controller.h"
#include "foundation/debug_log.h"
#include "foundation/gui/gui_pump.h"
#include "foundation/process_messages.h"
#include "foundation/update_check.h"
#include "mainwindow/device_test_support.h"
#include "mainwindow/helper_limits.h"
#include "mainwindow/main_window_messages.h"
#include "mainwindow/message_thread.h"
#include "mainwindow/product.h"
#include "platform/rtl/file_io.h"
#include "platform/win/registry.h"
#include "testing/catalogue/catalogue_fixtures.h"
#include "testing/net/test_https_server.h"
#include "testing/scenario/scenario.h"

namespace lumora {
namespace {

using namespace ostlink;
using testing::DeviceNodeText;
using testing::MakeMainForm;
using testing::PumpUntil;
using testing::SendReport;
using testing::TestRoot;
using A = TFormMainTestAccess;

const std::string kSep = "-#*##*#-";
std::string Arrival(const std::string& udid, const std::string& type, const std::string& name) {
  return udid + kSep + type + kSep + "17.1" + kSep + name;
}
std::string DataDir() { return TestRoot() + "share/Vorlan Lumora/"; }

class Dispatch : public testing::TWithoutHelpersTest {
 protected:
  // The connector's copies of a small library in the data folder: a photo library of 5 assets and a Photo
  // Database of 3 pictures.
  static void WriteLibraryCopies() {
    std::string error;
    ASSERT_TRUE(testing::BuildLargePhotosSqlite(DataDir() + "pdsq.qlx", 5, 2, 5, &error)) << error;
    testing::TPdbAlbum album{"Synced", {1, 2, 3}};
    std::vector<testing::TPdbImage> images;
    for (uint32_t id : {1u, 2u, 3u}) images.push_back({id, {}});
    ASSERT_TRUE(testing::WriteFile(DataDir() + "iPhone/Photo Database", testing::BuildPhotoDatabase({album}, images)));
  }

  std::unique_ptr<TFormMain> Form() {
    auto form = MakeMainForm();
    Ctl(*form).ButtonDetectiDeviceOK->Click();
    return form;
  }
};

// A library read the connector never answers (a device whose reads never return) ends at its time limit: the
// request is given up, the device let go and the window idle again. Before, it stayed "Reading Data", busy for
// good.
TEST_F(Dispatch, ALibraryReadThatIsNeverAnsweredEndsAtItsLimit) {
  THelperTimeLimits limits;
  limits.SignOfLifeMs = 500;
  SetHelperTimeLimits(limits);
  auto form = Form();
  testing::TFakeConnector fake;
  fake.HoldLibraryRequests(true);
  SendReport(A::Handle(*form), OSTLINK_DEVICE_ARRIVED, Arrival("00008110-ABC", "iPhone14,2", "Anna's iPhone"));
  EXPECT_EQ(A::Activity(*form).Current(), TActivity::acReadingDevice);
  const bool ended = PumpUntil([&] { return !A::Activity(*form).Busy(); }, 20);
  SetHelperTimeLimits(THelperTimeLimits{});
  ASSERT_TRUE(ended);
  EXPECT_EQ(A::Phone(*form).iDeviceType(), itNone);
  EXPECT_EQ(DeviceNodeText(*form), "iDevice Connection Lost");
}

TEST_F(Dispatch, ArrivalReportTable) {
  auto form = Form();
  testing::TFakeConnector fake;
  fake.HoldLibraryRequests(true);
  struct Case {
    const char* name;
    std::string payload;
    const char* status;  // null: unchanged; "*": the read's own (the load takes the status line over)
    TiDeviceType kind;
    std::string node;
  } cases[] = {
      {"no separator", "U1 iPhone14,2 17.1 Anna", nullptr, itNone, "No iDevice Detected"},
      {"unknown product type", Arrival("U2", "Watch6,1", "Watch"), "Device Type Error", itNone, "No iDevice Detected"},
      {"empty name: the kind's", Arrival("U3", "iPad13,1", ""), "*", itiPad, "Reading Data"},
  };
  for (const Case& c : cases) {
    const std::string before = Ctl(*form).Notifier->Caption();
    SendReport(A::Handle(*form), OSTLINK_DEVICE_ARRIVED, c.payload);
    if (!c.status)
      EXPECT_EQ(Ctl(*form).Notifier->Caption(), before) << c.name;
    else if (std::string(c.status) != "*")
      EXPECT_EQ(Ctl(*form).Notifier->Caption(), c.status) << c.name;
    EXPECT_EQ(A::Phone(*form).iDeviceType(), c.kind) << c.name;
    EXPECT_EQ(DeviceNodeText(*form), c.node) << c.name;
  }
  // Only the accepted device was asked for its library.
  ASSERT_TRUE(PumpUntil([&] { return fake.Requests().size() == 2; }));
  EXPECT_EQ(A::Udid(*form), "U3");
  EXPECT_EQ(A::DeviceName(*form), "iPad");
  const auto requests = fake.Requests();
  EXPECT_EQ(requests[0].code, OSTLINK_DATA_FOLDER);
  EXPECT_EQ(requests[0].text, DataDir());
  EXPECT_EQ(requests[1].code, OSTLINK_READ_PHOTO_LIBRARY);
  EXPECT_FALSE(requests[1].hasData);
  // Removed before its library came: the read is over and the window idle.
  ASSERT_TRUE(A::Activity(*form).Busy());
  SendReport(A::Handle(*form), OSTLINK_DEVICE_REMOVED, "U3");
  EXPECT_FALSE(A::Activity(*form).Busy());
  EXPECT_EQ(DeviceNodeText(*form), "iDevice Connection Lost");
}

TEST_F(Dispatch, CopiedLibraryIsReadAndTheDeviceNodeNamedAfterTheDevice) {
  auto form = Form();
  WriteLibraryCopies();
  testing::TMessageRecorder recorder(*form);
  testing::TFakeConnector fake;
  const win::HWND main = A::Handle(*form);
  fake.SetAnswer([main](const testing::TConnectorRequest& r) {
    if (r.code != OSTLINK_READ_PHOTO_LIBRARY) return;
    SendReport(main, OSTLINK_FILE_SIZE, "5000");
    SendReport(main, OSTLINK_BYTES_COPIED, "5000");
    SendReport(main, OSTLINK_FILE_LIST, "filelist1#3#12#");
  });
  SendReport(main, OSTLINK_DEVICE_ARRIVED, Arrival("00008110-ABC", "iPhone14,2", "Anna's iPhone"));
  EXPECT_TRUE(A::Activity(*form).Holds(TActivity::acReadingDevice));
  EXPECT_EQ(DeviceNodeText(*form), "Reading Data");
  EXPECT_EQ(form->CurrentTreeViewPanel(), A::DeviceNode(*form));
  EXPECT_EQ(A::PhoneRow(*form), icConnected);
  EXPECT_EQ(Ctl(*form).LabelDetectiPhoneStatus->Caption(), "Connected");
  EXPECT_EQ(Ctl(*form).LabelDetectiPhoneAction->Caption(), "Disconnect It");
  EXPECT_TRUE(Ctl(*form).Image32DetectiDevicesCheck->Visible());
  ASSERT_TRUE(PumpUntil([&] { return DeviceNodeText(*form) == "Anna's iPhone" && !A::Activity(*form).Busy(); }));

  TiDevice& phone = A::Phone(*form);
  EXPECT_TRUE(phone.F_PhotossqliteCopied);
  EXPECT_TRUE(phone.F_PhotoDatabaseCopied);
  EXPECT_TRUE(phone.F_iOS15_4531ithmbCopied);
  EXPECT_FALSE(phone.F_158x158ithmbCopied);
  EXPECT_EQ(phone.PhotosSqliteImagesList().size(), 5u);
  EXPECT_EQ(phone.PhotoDatabaseImagesList().Count(), 3);
  EXPECT_EQ(form->CurrentTreeViewPanel()->Text(), "Anna's iPhone");
  // In order: the arrival, the copy's progress, the list, then the library reader's own progress.
  const int list = recorder.IndexOf(win::WM_COPYDATA, OSTLINK_FILE_LIST);
  ASSERT_GE(list, 0);
  EXPECT_LT(recorder.IndexOf(win::WM_COPYDATA, OSTLINK_DEVICE_ARRIVED),
            recorder.IndexOf(win::WM_COPYDATA, OSTLINK_FILE_SIZE));
  EXPECT_LT(recorder.IndexOf(win::WM_COPYDATA, OSTLINK_BYTES_COPIED), list);
  EXPECT_GT(recorder.IndexOf(WM_MAIN_PROGRESSMAX), list);
  EXPECT_GT(recorder.IndexOf(WM_MAIN_PROGRESSSTEP), list);

  // A removal of another device changes nothing; this one's drops it.
  testing::WriteBytes(DataDir() + "camera/100APPLE_IMG_0001.THM", "thumb");
  SendReport(main, OSTLINK_DEVICE_REMOVED, "00008110-OTHER");
  EXPECT_EQ(phone.iDeviceType(), itiPhone);
  SendReport(main, OSTLINK_DEVICE_REMOVED, "00008110-ABC");
  EXPECT_EQ(phone.iDeviceType(), itNone);
  EXPECT_EQ(DeviceNodeText(*form), "iDevice Connection Lost");
  EXPECT_FALSE(testing::Exists(DataDir() + "camera/100APPLE_IMG_0001.THM"));
  EXPECT_THAT(Ctl(*form).Notifier->Caption(), testing::DroppedDeviceStatus());
  EXPECT_EQ(Ctl(*form).LabelDetectiPhoneStatus->Caption(), "Disconnected");
  EXPECT_EQ(Ctl(*form).LabelDetectiPhoneAction->Caption(), "Redetect Now");
  EXPECT_FALSE(Ctl(*form).Image32DetectiDevicesCheck->Visible());
  EXPECT_FALSE(A::Activity(*form).Busy());
}

// No frame says the device is read while the tree still says none is there: the tree names the read before
// the status line does (each status is drawn at once).
TEST_F(Dispatch, TheTreeNamesTheReadBeforeTheStatusLineDoes) {
  auto form = Form();
  WriteLibraryCopies();
  testing::TFakeConnector fake;
  const win::HWND main = A::Handle(*form);
  fake.SetAnswer([main](const testing::TConnectorRequest& r) {
    if (r.code == OSTLINK_READ_PHOTO_LIBRARY) SendReport(main, OSTLINK_FILE_LIST, "filelist1#3#12#");
  });
  ASSERT_EQ(DeviceNodeText(*form), "No iDevice Detected");
  std::vector<std::string> stale;
  SetProcessMessagesHook([&] {
    const std::string status = Ctl(*form).Notifier->Caption();
    if (DeviceNodeText(*form) == "No iDevice Detected" && !status.empty()) stale.push_back(status);
    return ProcessGuiMessages();
  });
  SendReport(main, OSTLINK_DEVICE_ARRIVED, Arrival("00008110-ABC", "iPhone14,2", "Anna's iPhone"));
  const bool read = PumpUntil([&] { return DeviceNodeText(*form) == "Anna's iPhone" && !A::Activity(*form).Busy(); });
  InstallGuiProcessMessagesHook();
  ASSERT_TRUE(read);
  EXPECT_TRUE(stale.empty()) << ::testing::PrintToString(stale);
}

TEST_F(Dispatch, SecondDeviceGetsTheNoticeAndTheFirstKeepsItsIdentity) {
  auto form = Form();
  WriteLibraryCopies();
  testing::TFakeConnector fake;
  const win::HWND main = A::Handle(*form);
  fake.SetAnswer([main](const testing::TConnectorRequest& r) {
    if (r.code != OSTLINK_READ_PHOTO_LIBRARY) return;
    // The second device arrives while the first one's library is copied.
    SendReport(main, OSTLINK_DEVICE_ARRIVED, Arrival("SECOND", "iPad8,1", "Tab"));
    SendReport(main, OSTLINK_FILE_LIST, "filelist1#");
  });
  SendReport(main, OSTLINK_DEVICE_ARRIVED, Arrival("FIRST", "iPhone14,2", "Anna"));
  ASSERT_TRUE(PumpUntil([&] { return DeviceNodeText(*form) == "Anna" && !A::Activity(*form).Busy(); }));
  EXPECT_EQ(A::Udid(*form), "FIRST");
  EXPECT_EQ(A::Phone(*form).iDeviceType(), itiPhone);
  EXPECT_EQ(A::Phone(*form).PhotosSqliteImagesList().size(), 5u) << "the first device's read went on";
  EXPECT_TRUE(Ctl(*form).PanelDetectiDevices->Visible());
  EXPECT_EQ(Ctl(*form).LabelDetectiDevicesNote->Caption(),
            "More Than One iDevice Detected\r\n1. iPad detected while a connection with iPhone already exists\r\n"
            "2. If you would like read this iPad\r\n3. Please click 'Disconnect It' on iPhone\r\n"
            "4. Then click 'Redetect Now' on iPad");
  EXPECT_EQ(Ctl(*form).LabelDetectiPhoneStatus->Caption(), "Disconnected");
  EXPECT_EQ(Ctl(*form).LabelDetectiPhoneAction->Caption(), "Redetect Now");
  EXPECT_EQ(fake.Requests().size(), 2u) << "the second device is not read";
  // The first device's removal is still recognised.
  SendReport(main, OSTLINK_DEVICE_REMOVED, "FIRST");
  EXPECT_EQ(A::Phone(*form).iDeviceType(), itNone);
  EXPECT_EQ(DeviceNodeText(*form), "iDevice Connection Lost");
}

TEST_F(Dispatch, DebugReplayReadsTheCopiesInTheDataFolder) {
  auto form = Form();
  WriteLibraryCopies();
  A::ReplayDeviceRead(*form);
  EXPECT_EQ(DeviceNodeText(*form), "iPhone");
  EXPECT_EQ(A::Phone(*form).iDeviceType(), itiPhone);
  EXPECT_TRUE(A::Phone(*form).F_iOS15_4531ithmbCopied);
  EXPECT_EQ(A::Phone(*form).PhotosSqliteImagesList().size(), 5u);
  EXPECT_FALSE(A::Activity(*form).Busy());
  EXPECT_FALSE(Ctl(*form).ButtonDebug->Visible());
}

// A device that also holds pictures synced from iTunes: the Albums tab shows the photos of every ticked album
// together, its camera's albums and the synced one; ticking some shows only theirs.
TEST_F(Dispatch, AlbumsOfBothCataloguesAreShownTogether) {
  auto form = Form();
  const scenario::TScenario library = scenario::MakeScenario();
  testing::TFakeConnector fake;
  ASSERT_TRUE(testing::ConnectDeviceWithCopies(*form, fake, testing::WriteLibraryCopies(DataDir(), library), "Anna"));
  auto tiles = [&] {
    size_t n = 0;
    for (int i = 0; i < Ctl(*form).ImagesBox->ControlCount(); ++i)
      n += dynamic_cast<TiPhoneImageSelect*>(Ctl(*form).ImagesBox->Controls(i)) != nullptr;
    return n;
  };
  Ctl(*form).MainTab->SetCheckIndex(testing::TabOfView(*form, 4));
  ASSERT_TRUE(PumpUntil([&] { return !A::Activity(*form).Busy(); }));
  // The camera's albums: the user's (an asset in two shows in each) and the smart albums of its favourites and
  // Live Photos; then the album of the pictures synced from iTunes.
  size_t camera = 0;
  for (const scenario::TAsset& asset : library.assets) camera += asset.albums.size() + asset.favorite + asset.livePhoto;
  ASSERT_EQ(library.synced.size(), 1u);
  const std::string syncedAlbum = library.synced[0].album;
  std::vector<std::string> rows;
  for (int r = 1; r < Ctl(*form).GridAlbum->RowCount(); ++r) rows.push_back(Ctl(*form).GridAlbum->Cells(1, r));
  std::vector<std::string> expectedRows;
  for (const scenario::TAlbum& album : library.albums) expectedRows.push_back(album.title);
  expectedRows.insert(expectedRows.end(), {"Favorite", "Live Photos", syncedAlbum});
  EXPECT_EQ(rows, expectedRows);
  EXPECT_EQ(Ctl(*form).GridAlbum->SelectedRows().Count(), Ctl(*form).GridAlbum->RowCount() - 1);
  EXPECT_EQ(tiles(), camera + 1) << "every ticked album's photos";
  EXPECT_TRUE(Ctl(*form).ImagesBox->Visible());

  auto tick = [&](const std::function<bool(const std::string&)>& wanted) {
    Ctl(*form).GridAlbum->SelectRowsClear();
    for (int row = 1; row < Ctl(*form).GridAlbum->RowCount(); ++row)
      if (wanted(Ctl(*form).GridAlbum->Cells(1, row))) Ctl(*form).GridAlbum->SelectRow(row, true, false);
    form->GridAlbumSelectRows(Ctl(*form).GridAlbum);
    EXPECT_TRUE(PumpUntil([&] { return !A::Activity(*form).Busy(); }));
  };
  tick([&](const std::string& album) { return album != syncedAlbum; });
  EXPECT_EQ(tiles(), camera);
  tick([&](const std::string& album) { return album == syncedAlbum; });
  EXPECT_EQ(tiles(), 1u);
  EXPECT_TRUE(Ctl(*form).ImagesBox->Visible());
}

TEST_F(Dispatch, ConnectorAnsweringWithoutItsListLeavesTheWindowIdle) {
  auto form = Form();
  testing::TFakeConnector fake;  // answers the library request at once and reports nothing
  SendReport(A::Handle(*form), OSTLINK_DEVICE_ARRIVED, Arrival("U1", "iPhone14,2", "Anna"));
  ASSERT_TRUE(PumpUntil([&] { return !A::Activity(*form).Busy(); }, 10));
  EXPECT_EQ(A::Phone(*form).iDeviceType(), itNone);
  EXPECT_EQ(DeviceNodeText(*form), "iDevice Connection Lost");
}

TEST_F(Dispatch, ConnectorGoneBeforeItAnsweredLeavesTheWindowIdle) {
  auto form = Form();
  // No connector window at all: the request thread ends without an answer.
  SendReport(A::Handle(*form), OSTLINK_DEVICE_ARRIVED, Arrival("U1", "iPhone14,2", "Anna"));
  ASSERT_TRUE(PumpUntil([&] { return !A::Activity(*form).Busy(); }, 10));
  EXPECT_EQ(A::Phone(*form).iDeviceType(), itNone);
  EXPECT_EQ(DeviceNodeText(*form), "iDevice Connection Lost");
  EXPECT_THAT(Ctl(*form).Notifier->Caption(), testing::DroppedDeviceStatus());
  EXPECT_EQ(Ctl(*form).LabelDetectiPhoneAction->Caption(), "Redetect Now");
}

TEST_F(Dispatch, ProgressAndNoticesTable) {
  auto form = Form();
  const win::HWND main = A::Handle(*form);
  TOrbNotifier* n = Ctl(*form).Notifier;
  n->SetupSection(30, 10);
  win::SendMessage(main, WM_MAIN_PROGRESSMAX, 40, 0);
  EXPECT_EQ(n->SectionMaxValue(), 40);
  win::SendMessage(main, WM_MAIN_PROGRESSSTEP, 0, 0);
  win::SendMessage(main, WM_MAIN_PROGRESSSTEP, 0, 0);
  EXPECT_EQ(n->SectionCurrentValue(), 2);
  win::SendMessage(main, WM_MAIN_PROGRESSPOSITION, 25, 0);
  EXPECT_EQ(n->SectionCurrentValue(), 25);

  // 207 and 208 only while a connected device is the current one, and only with numbers.
  SendReport(main, OSTLINK_FILE_SIZE, "1000");
  EXPECT_EQ(n->SectionMaxValue(), 40);
  A::Phone(*form).SetiDeviceType(itiPhone);
  struct Case {
    win::DWORD code;
    std::string text;
    int64_t max, position;
  } cases[] = {{OSTLINK_FILE_SIZE, "1000", 1000, 0},
               {OSTLINK_BYTES_COPIED, "250", 1000, 250},
               {OSTLINK_BYTES_COPIED, "x12", 1000, 250},
               {OSTLINK_BYTES_COPIED, "", 1000, 250},
               {OSTLINK_FILE_SIZE, "-5", 1000, 250},
               {OSTLINK_FILE_SIZE, "6000000000", 6000000000, 0},
               {OSTLINK_BYTES_COPIED, "5000000000", 6000000000, 5000000000}};
  for (const Case& c : cases) {
    SendReport(main, c.code, c.text);
    EXPECT_EQ(n->SectionIndex(), 0) << c.text;
    EXPECT_EQ(n->SectionPercent(), 100) << c.text;
    EXPECT_EQ(n->SectionMaxValue(), c.max) << c.text;
    EXPECT_EQ(n->SectionCurrentValue(), c.position) << c.text;
  }

  // The pairing notices; 1009 and unknown codes change nothing.
  SendReport(main, OSTLINK_NO_SESSION, "");
  SendReport(main, 4242, "x");
  EXPECT_FALSE(Ctl(*form).PanelInfo->Visible());
  for (win::DWORD code : {OSTLINK_PAIRING_NEEDED, OSTLINK_NOT_PAIRED}) {
    win::COPYDATASTRUCT cds;  // 1005 carries a flag in cbData and no text
    cds.dwData = code;
    cds.cbData = 1;
    win::SendMessage(main, win::WM_COPYDATA, 0, reinterpret_cast<win::LPARAM>(&cds));
    EXPECT_TRUE(Ctl(*form).PanelInfo->Visible());
    EXPECT_EQ(Ctl(*form).PanelInfo->Tag, code == OSTLINK_PAIRING_NEEDED ? 2 : 3);
    EXPECT_EQ(Ctl(*form).LabelInfoTitle->Caption(), "Action Required");
    EXPECT_EQ(n->Caption(), "Action Required");
    form->ShowOverlayPanel(false, true, Ctl(*form).PanelInfo);
  }
}

TEST_F(Dispatch, RequestThreadsSendTheirRequestsAndTellWhetherTheyWereAnswered) {
  auto form = Form();
  testing::TFakeConnector fake;
  struct Case {
    const char* name;
    std::vector<TConnectorRequest> requests;
    bool answered;
    std::vector<std::pair<win::DWORD, std::string>> sent;
  } cases[] = {
      {"live photo",
       {{OSTLINK_COPY_LIVE_COMPANION, "/DCIM/100APPLE/IMG_0001.MOV", "/home/u/out/IMG_0001.MOV"},
        {OSTLINK_COPY_MEDIA_FILE, "/DCIM/100APPLE/IMG_0001.HEIC", "/home/u/out/IMG_0001.HEIC"}},
       true,
       {{OSTLINK_COPY_LIVE_COMPANION, "/DCIM/100APPLE/IMG_0001.MOV|/home/u/out/IMG_0001.MOV"},
        {OSTLINK_COPY_MEDIA_FILE, "/DCIM/100APPLE/IMG_0001.HEIC|/home/u/out/IMG_0001.HEIC"}}},
      // The thread adds nothing of its own and changes no name: a movie named otherwise than the picture goes
      // out as planned, and a plan without a movie sends none.
      {"the plan's movie names",
       {{OSTLINK_COPY_LIVE_COMPANION, "/DCIM/100APPLE/IMG_E0002.mov", "/o/IMG_0002(3).MOV"},
        {OSTLINK_COPY_MEDIA_FILE, "/DCIM/100APPLE/IMG_0002.HEIC", "/o/IMG_0002.HEIC"}},
       true,
       {{OSTLINK_COPY_LIVE_COMPANION, "/DCIM/100APPLE/IMG_E0002.mov|/o/IMG_0002(3).MOV"},
        {OSTLINK_COPY_MEDIA_FILE, "/DCIM/100APPLE/IMG_0002.HEIC|/o/IMG_0002.HEIC"}}},
      {"no movie in the plan",
       {{OSTLINK_COPY_MEDIA_FILE, "/DCIM/100APPLE/IMG_0003.HEIC", "/o/IMG_0003.HEIC"}},
       true,
       {{OSTLINK_COPY_MEDIA_FILE, "/DCIM/100APPLE/IMG_0003.HEIC|/o/IMG_0003.HEIC"}}},
      {"byte range",
       {{OSTLINK_COPY_BYTE_RANGE, "/Photos/Thumbs/F1019_1.ithmb<4096>1024", DataDir() + "pdbb.qlx"}},
       true,
       // A connector started again since knows no data folder: it is told before each range.
       {{OSTLINK_DATA_FOLDER, DataDir()},
        {OSTLINK_COPY_BYTE_RANGE, "/Photos/Thumbs/F1019_1.ithmb<4096>1024|" + DataDir() + "pdbb.qlx"}}},
      // A pair no request can carry is never sent, and nothing after it: the item ends unanswered.
      {"a pair no request can carry",
       {{OSTLINK_COPY_LIVE_COMPANION, "/DCIM/100APPLE/IMG_0004.MOV", "/o/IMG_0004.MOV"},
        {OSTLINK_COPY_MEDIA_FILE, "/DCIM/100APPLE/IMG|0004.HEIC", "/o/IMG_0004.HEIC"},
        {OSTLINK_COPY_MEDIA_FILE, "/DCIM/100APPLE/IMG_0005.HEIC", "/o/IMG_0005.HEIC"}},
       false,
       {{OSTLINK_COPY_LIVE_COMPANION, "/DCIM/100APPLE/IMG_0004.MOV|/o/IMG_0004.MOV"}}},
  };
  for (const Case& c : cases) {
    const size_t before = fake.Requests().size();
    const bool range = c.requests.front().code == OSTLINK_COPY_BYTE_RANGE;
    // What an earlier item left in the range's file is never decoded as this one's: it goes before the range
    // is asked for, whatever the connector then does (this one writes nothing).
    if (range) testing::WriteBytes(DataDir() + "pdbb.qlx", "an earlier item's record");
    bool ended = false, answered = !c.answered;
    auto thread = std::make_unique<TMessageThread>();
    thread->SetRequests(c.requests);
    thread->SetiPhoneinterfaceHandle(fake.Window());
    thread->SetMainFormHandle(A::Handle(*form));
    thread->OnTerminate = [&](rtl::TObject* sender) {
      ended = true;
      answered = static_cast<TMessageThread*>(sender)->Answered();
    };
    form->StartMessageThread(std::move(thread));
    ASSERT_TRUE(PumpUntil([&] { return ended; })) << c.name;
    EXPECT_EQ(answered, c.answered) << c.name;
    const auto requests = fake.Requests();
    ASSERT_EQ(requests.size() - before, c.sent.size()) << c.name;
    for (size_t i = 0; i < c.sent.size(); ++i) {
      EXPECT_EQ(requests[before + i].code, c.sent[i].first) << c.name;
      EXPECT_EQ(requests[before + i].text, c.sent[i].second) << c.name;
    }
    if (range) EXPECT_FALSE(std::filesystem::exists(DataDir() + "pdbb.qlx"));
  }
  // No connector window: the thread ends at once, unanswered.
  bool ended = false, answered = true;
  auto thread = std::make_unique<TMessageThread>();
  thread->SetRequests({{OSTLINK_READ_PHOTO_LIBRARY, "", ""}});
  thread->OnTerminate = [&](rtl::TObject* sender) {
    ended = true;
    answered = static_cast<TMessageThread*>(sender)->Answered();
  };
  form->StartMessageThread(std::move(thread));
  ASSERT_TRUE(PumpUntil([&] { return ended; }));
  EXPECT_FALSE(answered);
}

TEST_F(Dispatch, StoppingAConnectorThatCannotBeEndedGivesUpInTime) {
  auto form = Form();
  testing::TFakeConnector fake;  // a window of the class that no process of the connector's name owns
  EXPECT_EQ(form->GetOstlinkWindow(), fake.Window());
  const auto start = std::chrono::steady_clock::now();
  form->StopOstlink();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::milliseconds(3000));
  EXPECT_GE(took, std::chrono::milliseconds(1900));
  EXPECT_EQ(A::ConnectorHandle(*form), 0u);
}

TEST_F(Dispatch, AConverterThatCannotStartGivesNoWindow) {
  auto form = Form();
  EXPECT_EQ(form->GetZentrixWindow(), 0u);
  EXPECT_EQ(A::ZentrixHandle(*form), 0u);
}

class UpdateCheck : public Dispatch {
 protected:
  void SetUp() override {
    Dispatch::SetUp();
    Dir = TestRoot() + "server/";
    std::filesystem::create_directories(Dir);
  }
  std::unique_ptr<TFormMain> FormWithServer(testing::TestHttpsServer& server, const std::string& body) {
    // No address while the form starts: its own first check would still be running when the test asks.
    {
      win::TRegistry reg;
      reg.OpenKey(kProgramSettingsKey, true);
      reg.DeleteValue(kUpdateUrlValueName);
    }
    auto form = Form();
    server.Route("/check?v=2&ForceShowResult=1", {200, {{"Content-Type", "application/json"}}, body, true, 0});
    win::TRegistry reg;
    reg.OpenKey(kProgramSettingsKey, true);
    reg.WriteString(kUpdateUrlValueName, server.Url("/check"));
    A::SetUpdateCAFile(*form, server.CAFile);
    return form;
  }
  std::string Dir;
};

TEST_F(UpdateCheck, NewVersionIsOfferedWithItsDownloadAddress) {
  testing::TestHttpsServer server(Dir, "IP:127.0.0.1");
  auto form = FormWithServer(
      server, R"({"updateWebURL":"https://www.vorlan.com/new","updateAppURL":"https://www.vorlan.com/get",
      "updateTitle":"Version 4.3","updateContent":"Faster.<br/>Fixes.","SettingsAdditionalJson":{"a":1}})");
  form->StartUpdateCheck(true);
  ASSERT_TRUE(PumpUntil([&] { return Ctl(*form).PanelInfo->Visible(); }, 20));
  EXPECT_EQ(Ctl(*form).PanelInfo->Tag, 1);
  EXPECT_EQ(A::InfoTitleHint(*form), "https://www.vorlan.com/get");
  EXPECT_EQ(Ctl(*form).LabelInfoTitle->Caption(), "Version 4.3");
  EXPECT_EQ(Ctl(*form).LabelInfoContent->Caption(), "Faster.\r\nFixes.");
}

// The menu's Check Update without an address to ask says so, and where the address is set; with one, it asks.
TEST_F(UpdateCheck, CheckUpdateWithoutAnAddressSaysWhereToSetOne) {
  testing::TestHttpsServer server(Dir, "IP:127.0.0.1");
  auto form = FormWithServer(server, R"({"updateWebURL":"","forceUpdate":"0"})");
  auto checkUpdate = [&] {
    for (int i = 0; i < Ctl(*form).PopupMenu->Count(); ++i)
      if (Ctl(*form).PopupMenu->Items(i)->Name() == "CheckUpdate1") Ctl(*form).PopupMenu->Items(i)->Click();
  };
  {
    testing::TDialogScope dialogs(vcl::IDOK);
    checkUpdate();
    ASSERT_TRUE(PumpUntil([&] { return Ctl(*form).PanelInfo->Visible(); }, 20));
    EXPECT_TRUE(dialogs.Dialogs->Texts.empty());
  }
  Ctl(*form).PanelInfo->SetVisible(false);
  for (const char* address : {"", "http://127.0.0.1/check"}) {
    SCOPED_TRACE(address);
    win::TRegistry reg;
    reg.OpenKey(kProgramSettingsKey, true);
    reg.WriteString(kUpdateUrlValueName, address);
    testing::TDialogScope dialogs(vcl::IDOK);
    checkUpdate();
    ASSERT_EQ(dialogs.Dialogs->Texts.size(), 1u);
    const std::string& said = dialogs.Dialogs->Texts[0];
    EXPECT_EQ(said.rfind("Updates cannot be checked: no update address is set.", 0), 0u) << said;
    EXPECT_NE(said.find("\"UpdateURL\""), std::string::npos) << said;
    EXPECT_NE(said.find(win::TRegistry::HiveFileName(win::HKEY_CURRENT_USER)), std::string::npos) << said;
    testing::Settle(100);
    EXPECT_FALSE(Ctl(*form).PanelInfo->Visible());
  }
}

TEST_F(UpdateCheck, CurrentVersionIsSaidOnlyWhenAskedFor) {
  testing::TestHttpsServer server(Dir, "IP:127.0.0.1");
  auto form = FormWithServer(server, R"({"updateWebURL":"","forceUpdate":"0"})");
  form->StartUpdateCheck(true);
  ASSERT_TRUE(PumpUntil([&] { return Ctl(*form).PanelInfo->Visible(); }, 20));
  EXPECT_EQ(Ctl(*form).PanelInfo->Tag, 4);
  EXPECT_EQ(Ctl(*form).LabelInfoTitle->Caption(), "Version Check");
  EXPECT_EQ(Ctl(*form).LabelInfoContent->Caption(), "This version (4.2.0.0) is the current version");
}

TEST_F(UpdateCheck, ErrorMessageAndForcedUpdate) {
  testing::TestHttpsServer server(Dir, "IP:127.0.0.1");
  {
    testing::TDialogScope dialogs(vcl::IDOK);
    auto form = FormWithServer(server, R"({"ERRORMESSAGE":"Service paused","updateWebURL":"https://x.example/"})");
    form->StartUpdateCheck(true);
    ASSERT_TRUE(PumpUntil([&] { return !dialogs.Dialogs->Texts.empty(); }, 20));
    EXPECT_EQ(dialogs.Dialogs->Texts[0], "Service paused");
    testing::Settle(200);
    EXPECT_FALSE(Ctl(*form).PanelInfo->Visible()) << "nothing else happens";
  }
  // A forced update still traces the settings that came with it.
  const std::string trace = Dir + "trace.log";
  setenv("LUMORA_DEBUG_LOG", trace.c_str(), 1);
  ReloadDebugSink();
  testing::TDialogScope dialogs(vcl::IDOK);
  auto form = FormWithServer(server, R"({"forceUpdate":"1","SettingsAdditionalJson":{"tip":"hello"}})");
  form->StartUpdateCheck(true);
  ASSERT_TRUE(PumpUntil([&] { return !form->Visible(); }, 20));
  unsetenv("LUMORA_DEBUG_LOG");
  ReloadDebugSink();
  ASSERT_EQ(dialogs.Dialogs->Texts.size(), 1u);
  EXPECT_EQ(dialogs.Dialogs->Texts[0], "Please Download New Version, Click Ok to Start.");
  std::string traced;
  ASSERT_TRUE(rtl::ReadWholeFile(trace, traced, 1 << 20));
  EXPECT_NE(traced.find("SettingsAdditionalJson: "), std::string::npos) << traced;
  EXPECT_NE(traced.find("hello"), std::string::npos) << traced;
}

}  // namespace
}  // namespace lumora
