// A connected device read across processes: the form starts the real connector (a renamed copy, so that
// ending it by its name reaches no other test's) on a simulated device with the scenario generator's
// standard library (seven assets, 4531 thumbnails, an older photo database of synced pictures); the
// connector reports the device, copies the library into the data folder and the catalogue reads it. Then
// the device is removed, a second one turns up during a read, and the connector dies in the middle of one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "backups/itunes_backups_manager.h"
#include "connector/connector_protocol.h"
#include "mainwindow/device_test_support.h"
#include "mainwindow/main_window_messages.h"
#include "mainwindow/product.h"
#include "mainwindow/status_text.h"
#include "platform/mobiledevice/simulated_device.h"
#include "platform/mobiledevice/simulated_device_test_support.h"
#include "platform/programs/program_copy_test_support.h"
#include "platform/rtl/on_exit.h"
#include "platform/win/process.h"
#include "testing/scenario/sources.h"
#include "testing/support/scoped_env.h"
#include "testing/support/temp_dir.h"

namespace lumora {
namespace {

using namespace ostlink;
using testing::DeviceNodeText;
using testing::MakeMainForm;
using testing::PumpUntil;
using testing::TestRoot;
using A = TFormMainTestAccess;

std::string DataDir() { return TestRoot() + "share/Vorlan Lumora/"; }

class DeviceRead : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetUserState();
    testing::WriteSetting(kSettingRunningVersion, kProductVersion);
    scenario::TDeviceOptions phone;
    phone.udid = "dev1";
    phone.name = "Anna's iPhone";
    scenario::WriteSimulatedDevice(Devices, Library, phone);
    Simulated.emplace(md::kSimulatedDevicesVariable, Devices.Root());
    TFormMainTestAccess::OverrideHelperPrograms({Connector.Path(), ""});
  }
  void TearDown() override {
    TFormMainTestAccess::OverrideHelperPrograms({});
    TiTunesBackupsManager::DeviceSupportProbe = nullptr;
    Simulated.reset();
  }
  // A form that did not look for connected devices at its start.
  std::unique_ptr<TFormMain> QuietForm() {
    TiTunesBackupsManager::DeviceSupportProbe = [] { return false; };
    auto form = MakeMainForm();
    TiTunesBackupsManager::DeviceSupportProbe = [] { return true; };
    return form;
  }

  const scenario::TScenario Library = scenario::MakeScenario();
  md::TSimulatedDeviceFolder Devices;
  helper::testing::TProgramCopy Connector{kConnectorProgram};
  std::optional<testsupport::ScopedEnv> Simulated;
};

TEST_F(DeviceRead, DeviceConnectedAtTheStartIsReadAndDroppedWhenRemoved) {
  TiTunesBackupsManager::DeviceSupportProbe = [] { return true; };
  auto form = MakeMainForm();
  ASSERT_TRUE(PumpUntil([&] { return DeviceNodeText(*form) == "Anna's iPhone" && !A::Activity(*form).Busy(); }, 60))
      << DeviceNodeText(*form);
  TiDevice& phone = A::Phone(*form);
  EXPECT_EQ(phone.iDeviceType(), itiPhone);
  EXPECT_EQ(A::Udid(*form), "dev1");
  EXPECT_TRUE(phone.F_PhotossqliteCopied);
  EXPECT_TRUE(phone.F_iOS15_4531ithmbCopied);
  EXPECT_TRUE(phone.F_PhotoDatabaseCopied);
  EXPECT_EQ(phone.PhotosSqliteImagesList().size(), Library.assets.size());
  EXPECT_EQ(phone.PhotoDatabaseImagesList().Count(), static_cast<int>(Library.synced.size()));
  EXPECT_EQ(std::filesystem::file_size(DataDir() + kFile_pscq),
            std::filesystem::file_size(Devices.AfcPath("dev1", "PhotoData/Thumbnails/4531.ithmb")));
  EXPECT_EQ(Ctl(*form).LabelDetectiPhoneStatus->Caption(), "Connected");
  EXPECT_FALSE(Ctl(*form).PanelDetectiDevices->Visible()) << "the device's arrival closes the connection status";
  EXPECT_TRUE(win::IsProcessRunning(Connector.Name()));

  Devices.Control("remove dev1");
  ASSERT_TRUE(PumpUntil([&] { return phone.iDeviceType() == itNone; }, 30));
  EXPECT_EQ(DeviceNodeText(*form), "iDevice Connection Lost");
  EXPECT_THAT(Ctl(*form).Notifier->Caption(), testing::DroppedDeviceStatus());
  EXPECT_EQ(Ctl(*form).LabelDetectiPhoneAction->Caption(), "Redetect Now");
  EXPECT_FALSE(A::Activity(*form).Busy());

  form->Close();
  EXPECT_TRUE(PumpUntil([&] { return !win::IsProcessRunning(Connector.Name()); }, 5)) << "closing stops it";
}

TEST_F(DeviceRead, ReportsArriveInOrderAndASecondDeviceGetsTheNotice) {
  auto form = QuietForm();
  testing::TMessageRecorder recorder(*form);
  bool secondAdded = false;
  recorder.OnMessage = [&](const testing::TRecordedMessage& m) {
    // The second device comes while the first one's library is being copied.
    if (m.msg == win::WM_COPYDATA && m.code == OSTLINK_FILE_SIZE && !secondAdded) {
      secondAdded = true;
      Devices.AddDevice("dev2", R"({"values": {"UniqueDeviceID": "dev2", "ProductType": "iPad13,1", )"
                                R"("ProductVersion": "17.1", "DeviceName": "Tab"}})");
      Devices.Control("add dev2");
    }
  };
  form->LabelDetectiPhoneActionClick(nullptr);  // "Detect Now"
  ASSERT_TRUE(PumpUntil([&] { return DeviceNodeText(*form) == "Anna's iPhone" && !A::Activity(*form).Busy(); }, 60));
  ASSERT_TRUE(PumpUntil([&] { return Ctl(*form).PanelDetectiDevicesNote->Visible(); }, 30));

  // 1001, the copy's 207 and 208, 203, then the library reader's 0x507 and 0x508.
  const int arrived = recorder.IndexOf(win::WM_COPYDATA, OSTLINK_DEVICE_ARRIVED);
  const int size = recorder.IndexOf(win::WM_COPYDATA, OSTLINK_FILE_SIZE);
  const int bytes = recorder.IndexOf(win::WM_COPYDATA, OSTLINK_BYTES_COPIED);
  const int list = recorder.IndexOf(win::WM_COPYDATA, OSTLINK_FILE_LIST);
  ASSERT_GE(arrived, 0);
  EXPECT_LT(arrived, size);
  EXPECT_LT(size, bytes);
  EXPECT_LT(bytes, list);
  EXPECT_LT(list, recorder.IndexOf(WM_MAIN_PROGRESSMAX));
  EXPECT_LT(recorder.IndexOf(WM_MAIN_PROGRESSMAX), recorder.IndexOf(WM_MAIN_PROGRESSSTEP));
  EXPECT_EQ(recorder.Messages[static_cast<size_t>(list)].text, "filelist1#12#3#");

  // The second device was told of and not read; the first one stays, with its identity.
  EXPECT_EQ(
      Ctl(*form).LabelDetectiDevicesNote->Caption().rfind("More Than One iDevice Detected\r\n1. iPad detected", 0), 0u);
  EXPECT_EQ(A::Udid(*form), "dev1");
  EXPECT_EQ(A::Phone(*form).PhotosSqliteImagesList().size(), Library.assets.size());
  EXPECT_EQ(std::count_if(recorder.Messages.begin(), recorder.Messages.end(),
                          [](const auto& m) { return m.msg == win::WM_COPYDATA && m.code == OSTLINK_FILE_LIST; }),
            1);
  // The first device's removal is recognised.
  Devices.Control("remove dev1");
  ASSERT_TRUE(PumpUntil([&] { return A::Phone(*form).iDeviceType() == itNone; }, 30));
  EXPECT_EQ(DeviceNodeText(*form), "iDevice Connection Lost");
}

TEST_F(DeviceRead, ConnectorDyingInTheMiddleOfAReadLeavesTheWindowIdle) {
  auto form = QuietForm();
  testing::TMessageRecorder recorder(*form);
  recorder.OnMessage = [&](const testing::TRecordedMessage& m) {
    if (m.msg == win::WM_COPYDATA && m.code == OSTLINK_FILE_SIZE) win::KillProcessByName(Connector.Name());
  };
  form->LabelDetectiPhoneActionClick(nullptr);
  ASSERT_TRUE(PumpUntil([&] { return recorder.Has(win::WM_COPYDATA, OSTLINK_FILE_SIZE); }, 60));
  ASSERT_TRUE(PumpUntil([&] { return !A::Activity(*form).Busy(); }, 20)) << "no hang";
  EXPECT_FALSE(recorder.Has(win::WM_COPYDATA, OSTLINK_FILE_LIST));
  EXPECT_EQ(A::Phone(*form).iDeviceType(), itNone);
  EXPECT_EQ(DeviceNodeText(*form), "iDevice Connection Lost");
  EXPECT_THAT(Ctl(*form).Notifier->Caption(), testing::DroppedDeviceStatus());
  EXPECT_EQ(Ctl(*form).LabelDetectiPhoneAction->Caption(), "Redetect Now");
}

// A phone whose library cannot be copied into the data folder is not shown as holding no photo: when the data folder
// cannot be made (its parent not writable, a file in its place), or a file stands in the place of the sub-folder
// the library goes into, the view and the status line say why, naming the folder by its path and the system's
// reason, as the error log does (with the folder's kind) where it can be written, and nothing of the phone can be
// selected. The status line is short: the whole text shows over it. When the data folder could not be made at the
// start already, the program's folder stands in for it; where that cannot be written either, the first cause leads,
// then what the program's folder met. Before, each read "No Photo Found", and then "[data folder]" and the program
// folder's failure alone, cut.
TEST_F(DeviceRead, AFolderTheLibraryCannotBeCopiedIntoIsSaidAndNothingIsRead) {
  const std::string share = TestRoot() + "share/";
  const std::string dataFolder = share + "Vorlan Lumora";
  // An install folder of this test, that a test can make unwritable: the program folder's files.
  testsupport::TempDir install;
  const std::string bin = std::getenv("LUMORA_BIN_DIR");
  for (const auto& e : std::filesystem::directory_iterator(bin))
    std::filesystem::create_directory_symlink(e.path(), install.Path() + "/" + e.path().filename().string());
  const std::string installDir = install.Path() + "/";
  const rtl::TOnExit restore([&] {
    testsupport::MakeUnwritable(installDir, false);
    TFormMainTestAccess::OverrideInstalledDir(bin + "/");
  });
  auto why = [](int error) { return std::string(std::strerror(error)); };
  enum TCause { parentUnwritable, fileForDataFolder, fileForSubFolder, parentUnwritableAtStart, fileAtStart };
  for (TCause cause : {parentUnwritable, fileForDataFolder, fileForSubFolder, parentUnwritableAtStart, fileAtStart}) {
    SCOPED_TRACE(cause);
    testing::ResetUserState();
    const rtl::TOnExit writable([&] { testsupport::MakeUnwritable(share, false); });
    std::string said;
    const bool atStart = cause == parentUnwritableAtStart || cause == fileAtStart;
    if (atStart) {
      if (cause == parentUnwritableAtStart) {
        if (!testsupport::MakeUnwritable(share, true)) GTEST_SKIP() << "no way to make a folder unwritable here";
        const int made = ::mkdir((share + "probe").c_str(), 0700) == 0 ? 0 : errno;
        ASSERT_NE(made, 0);
        said = "cannot make " + dataFolder + ": " + why(made);
      } else {
        testsupport::WriteFile(dataFolder, "not a folder");
        said = "cannot make " + dataFolder + ": a file of that name is in the way";
      }
      if (!testsupport::MakeUnwritable(installDir, true)) GTEST_SKIP() << "no way to make a folder unwritable here";
      const int writes = ::faccessat(AT_FDCWD, installDir.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
      ASSERT_NE(writes, 0);
      said += "; the program's folder used instead: cannot write in " + install.Path() + ": " + why(writes);
      TFormMainTestAccess::OverrideInstalledDir(installDir);
    }
    auto form = QuietForm();
    switch (cause) {
      case parentUnwritable: {
        std::filesystem::remove_all(DataDir());
        if (!testsupport::MakeUnwritable(share, true)) GTEST_SKIP() << "no way to make a folder unwritable here";
        const bool made = ::mkdir((share + "probe").c_str(), 0700) == 0;
        ASSERT_FALSE(made);
        said = "cannot make " + dataFolder + ": " + why(errno);
        break;
      }
      case fileForDataFolder:
        std::filesystem::remove_all(DataDir());
        testsupport::WriteFile(dataFolder, "not a folder");
        said = "cannot make " + dataFolder + ": a file of that name is in the way";
        break;
      case fileForSubFolder:
        // A phone whose library is the pictures synced to it: its Photo Database goes into iPhone/.
        std::filesystem::remove_all(Devices.AfcPath("dev1", "PhotoData"));
        std::filesystem::remove_all(DataDir() + "iPhone");
        testsupport::WriteFile(DataDir() + "iPhone", "not a folder");
        said = "cannot make " + DataDir() + "iPhone: a file of that name is in the way";
        break;
      default: break;
    }
    const std::string text = "Device Cannot Be Read: " + said;
    form->LabelDetectiPhoneActionClick(nullptr);  // "Detect Now"
    ASSERT_TRUE(PumpUntil([&] { return DeviceNodeText(*form) == "Anna's iPhone" && !A::Activity(*form).Busy(); }, 60))
        << DeviceNodeText(*form);
    EXPECT_EQ(A::Phone(*form).iDeviceType(), itiPhone);
    EXPECT_EQ(Ctl(*form).LabelMediaErrorMSG->Caption(), text);
    // The view's text wraps inside the view.
    EXPECT_GE(Ctl(*form).LabelMediaErrorMSG->Left(), 0);
    EXPECT_LE(Ctl(*form).LabelMediaErrorMSG->Left() + Ctl(*form).LabelMediaErrorMSG->Width(),
              Ctl(*form).PanelMedia->ClientWidth());
    EXPECT_EQ(Ctl(*form).Notifier->Caption(), CutStatusText(text));
    ASSERT_NE(Ctl(*form).Notifier->Caption(), text) << "each of these is longer than the line";
    EXPECT_TRUE(Ctl(*form).Notifier->ShowHint());
    EXPECT_EQ(Ctl(*form).Notifier->Hint(), text);
    EXPECT_EQ(Ctl(*form).ImagesBox->ControlCount(), 0);
    form->SelectAllClick(nullptr);
    EXPECT_EQ(form->SelectManager_GetCount(), 0) << "nothing to copy";
    if (cause == fileForSubFolder) {
      const std::string log = testsupport::ReadFile(DataDir() + "apcesp.cnt");
      EXPECT_NE(
          log.find("Device Cannot Be Read: cannot make [data folder]/iPhone: a file of that name is in the way\n"),
          std::string::npos)
          << log;
    }
    form.reset();
    if (atStart) {
      testsupport::MakeUnwritable(installDir, false);
      TFormMainTestAccess::OverrideInstalledDir(bin + "/");
    }
  }
}

}  // namespace
}  // namespace lumora
