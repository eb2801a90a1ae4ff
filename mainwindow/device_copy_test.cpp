// The copy from a connected device across processes: the form reads a simulated device through the real
// connector (a renamed copy), the user picks options and a folder, and every selected item comes over one at
// a time; HEIC pictures get their JPEG copies from the real converter. What the folder must hold is worked
// out from the scenario generator's own description of the device, never from the code under test. Then the
// faults: the connector killed, the device removed, the converter missing, and the user's stop.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTimer>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>
#include <utility>

#include <gtest/gtest.h>
#include <QImage>

#include "backups/itunes_backups_manager.h"
#include "connector/connector_protocol.h"
#include "converter/converter_protocol.h"
#include "foundation/gui/gui_pump.h"
#include "foundation/process_messages.h"
#include "mainwindow/device_test_support.h"
#include "mainwindow/helper_limits.h"
#include "mainwindow/main_window_messages.h"
#include "mainwindow/product.h"
#include "mainwindow/responsiveness_test_support.h"
#include "mainwindow/status_text.h"
#include "platform/mobiledevice/simulated_device.h"
#include "platform/mobiledevice/simulated_device_test_support.h"
#include "platform/programs/program_copy_test_support.h"
#include "platform/rtl/file_io.h"
#include "platform/sqlite/sqlite_db.h"
#include "platform/win/process.h"
#include "platform/win/shell.h"
#include "testing/scenario/sources.h"
#include "testing/support/folder_swapper.h"
#include "testing/support/scoped_env.h"
#include "testing/support/temp_dir.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using namespace ostlink;
using testing::DeviceNodeText;
using testing::PumpUntil;
using A = TFormMainTestAccess;

using testsupport::FilesBelow;
using testsupport::ReadFile;
using testsupport::WriteFile;

std::vector<std::string> Names(const std::map<std::string, std::string>& files) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) names.push_back(name);
  return names;
}

// A JPEG file that decodes to a picture.
bool IsDecodableJpeg(const std::string& bytes) {
  QImage picture;
  return bytes.size() > 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
         static_cast<unsigned char>(bytes[1]) == 0xD8 &&
         picture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()), "JPG") &&
         !picture.isNull();
}

using TCopyDialogs = testing::TAnsweringDialogs;

struct TCopyChoice {
  bool takenDate = false;
  bool album = false;  // shown on the Albums tab only
  int dateFormat = 1;  // 1 "yyyy-mm", 2 "yyyy-mm-dd"
  bool livePhoto = true;
  bool convertHeic = true;
};

class DeviceCopy : public ::testing::Test {
 protected:
  DeviceCopy() = default;
  explicit DeviceCopy(const scenario::TScenarioOptions& library) : Library(scenario::MakeScenario(library)) {}
  void SetUp() override {
    testing::ResetUserState();
    testing::WriteSetting(kSettingRunningVersion, kProductVersion);
    scenario::TDeviceOptions phone;
    phone.udid = "dev1";
    phone.name = "Anna's iPhone";
    scenario::WriteSimulatedDevice(Devices, Library, phone);
    Simulated.emplace(md::kSimulatedDevicesVariable, Devices.Root());
    TFormMainTestAccess::OverrideHelperPrograms({Connector.Path(), Converter.Path()});
    win::SetShellHook([this](win::TShellVerb verb, const std::string& target) {
      Shown.push_back({verb, target});
      return true;
    });
    TiTunesBackupsManager::DeviceSupportProbe = [] { return true; };
  }
  void TearDown() override {
    win::SetShellHook(nullptr);
    TFormMainTestAccess::OverrideHelperPrograms({});
    TiTunesBackupsManager::DeviceSupportProbe = nullptr;
    Simulated.reset();
  }

  // The form as it starts with the device connected: read, its camera roll shown.
  std::unique_ptr<TFormMain> ReadDevice() {
    auto form = testing::MakeMainForm();
    // The device's node shows its name before its library has been read and shown.
    EXPECT_TRUE(PumpUntil(
        [&] {
          return DeviceNodeText(*form) == "Anna's iPhone" && !A::Activity(*form).Busy() &&
                 Ctl(*form).ImagesBox->ControlCount() > 0;
        },
        60))
        << DeviceNodeText(*form);
    return form;
  }

  void ShowTab(TFormMain& form, int dataType) {
    const int i = testing::TabOfView(form, dataType);
    ASSERT_NE(i, 0) << "no tab " << dataType;
    Ctl(form).MainTab->SetCheckIndexWithoutNotification(i);
    form.MainTabChange(nullptr, i);
    ASSERT_TRUE(PumpUntil([&] { return !A::Activity(form).Busy(); }, 30));
  }

  // "Save" on everything shown, the options as chosen, "OK", the folder picked; returns when the copy has
  // started (the caller waits for its end).
  void StartCopy(TFormMain& form, const std::string& folder, const TCopyChoice& choice, int answer = vcl::IDYES) {
    Dialogs = new TCopyDialogs(answer, folder);
    Previous = vcl::SetDialogService(std::unique_ptr<vcl::IDialogService>(Dialogs));
    form.SelectAllClick(nullptr);
    ASSERT_GT(form.SelectManager_GetCount(), 0)
        << A::Activity(form).Busy() << " " << Ctl(form).MainTab->Visible() << " " << Ctl(form).ImagesBox->ControlCount()
        << " " << Ctl(form).Notifier->Caption();
    form.ButtonCopyClick(nullptr);
    ASSERT_TRUE(Ctl(form).PanelCopy->Visible());
    Ctl(form).CheckBoxSaveSubFolderTakenDate->SetSelect(choice.takenDate);
    Ctl(form).CheckBoxSaveSubFolderAlbum->SetSelect(choice.album);
    Ctl(form).iPhoneStyleCheckBoxShowDateFormat->SetCheckIndexWithoutNotification(choice.dateFormat);
    Ctl(form).CheckBoxSaveCopyLivephoto->SetSelect(choice.livePhoto);
    Ctl(form).CheckBoxSaveConvertHEIC->SetSelect(choice.convertHeic);
    Ctl(form).ButtonCopyOK->Click();
  }
  bool WaitForEnd(TFormMain& form, int seconds = 60) {
    const bool idle = PumpUntil([&] { return !A::Activity(form).Busy(); }, seconds);
    vcl::SetDialogService(std::move(Previous));
    Dialogs = nullptr;
    return idle;
  }

  // What a copy of the camera roll with these options must leave, by path from the folder: each asset's
  // file as on the device, a Live Photo's movie beside it, a HEIC's JPEG copy ("" for a picture to decode).
  std::map<std::string, std::string> ExpectedCameraRoll(const TCopyChoice& choice) const {
    std::map<std::string, std::string> files;
    for (const scenario::TAsset& asset : Library.assets) {
      std::string folder;
      if (choice.takenDate) folder = scenario::UtcText(asset.taken).substr(0, choice.dateFormat == 1 ? 7 : 10) + "/";
      const std::string name = folder + scenario::DeviceCopyName(asset.DevicePath());
      files[name] = ReadFile(Devices.AfcPath("dev1", asset.DevicePath()));
      if (choice.livePhoto && asset.livePhoto) {
        const std::string movie = name.substr(0, name.rfind('.')) + ".MOV";
        files[movie] = ReadFile(Devices.AfcPath("dev1", asset.MoviePath()));
      }
      if (choice.convertHeic && asset.type == scenario::TAssetType::heic) files[name + ".jpg"] = "";
    }
    return files;
  }
  // The folder holds exactly the expected files, each with its bytes (JPEG copies decodable).
  static void ExpectFolder(const std::string& folder, const std::map<std::string, std::string>& expected) {
    const std::map<std::string, std::string> got = FilesBelow(folder);
    ASSERT_EQ(Names(got), Names(expected));
    for (const auto& [name, bytes] : expected) {
      if (bytes.empty())
        EXPECT_TRUE(IsDecodableJpeg(got.at(name))) << name;
      else
        EXPECT_TRUE(got.at(name) == bytes) << name << " differs from the device's file";
    }
  }

  const scenario::TScenario Library = scenario::MakeScenario();
  md::TSimulatedDeviceFolder Devices;
  helper::testing::TProgramCopy Connector{kConnectorProgram};
  helper::testing::TProgramCopy Converter{zentrix::kZentrixProgramName};
  std::optional<testsupport::ScopedEnv> Simulated;
  testsupport::TempDir Out{"lumora-devcopy"};
  std::vector<std::pair<win::TShellVerb, std::string>> Shown;
  TCopyDialogs* Dialogs = nullptr;
  std::unique_ptr<vcl::IDialogService> Previous;
};

// Each option combination copies the whole camera roll; the copies follow one another in one window, so a
// later copy also shows that nothing of an earlier one's pacing is left over.
TEST_F(DeviceCopy, CameraRollArrivesWholeWithEachOptionCombination) {
  auto form = ReadDevice();
  const std::vector<TCopyChoice> choices = {
      {false, false, 1, true, true},    // the panel's defaults
      {true, false, 1, true, false},    // by month, no JPEG copies
      {true, false, 2, false, true},    // by day, no movies
      {false, false, 1, false, false},  // the files alone
  };
  int n = 0;
  for (const TCopyChoice& choice : choices) {
    SCOPED_TRACE("choice " + std::to_string(n));
    const std::string folder = Out.Path() + "/copy" + std::to_string(n++) + "/";
    fs::create_directories(folder);
    Shown.clear();
    // Without JPEG copies the converter is never started.
    testing::TMessageRecorder recorder(*form);
    bool converterRan = false;
    recorder.OnMessage = [&](const testing::TRecordedMessage& m) {
      if (m.msg == win::WM_COPYDATA && m.code == OSTLINK_MEDIA_COPIED)
        converterRan = converterRan || win::IsProcessRunning(Converter.Name());
    };
    StartCopy(*form, folder, choice);
    ASSERT_TRUE(WaitForEnd(*form)) << "no hang";
    EXPECT_EQ(converterRan, choice.convertHeic);
    EXPECT_FALSE(win::IsProcessRunning(Converter.Name())) << "ended with the copy";
    ExpectFolder(folder, ExpectedCameraRoll(choice));
    EXPECT_EQ(Ctl(*form).Notifier->Caption(), "Copy Finished");
    EXPECT_FALSE(Ctl(*form).Notifier->ShowProgress());
    EXPECT_FALSE(A::Activity(*form).Busy());
    // Every item was answered by its reply: no request's end woke the window besides (the library read's
    // own end may still come in as the copy starts).
    const int firstReport = recorder.IndexOf(win::WM_COPYDATA, OSTLINK_FILE_SIZE);
    ASSERT_GE(firstReport, 0);
    for (size_t k = static_cast<size_t>(firstReport); k < recorder.Messages.size(); ++k)
      EXPECT_NE(recorder.Messages[k].msg, WM_MAIN_MESSAGETHREADEND) << k;
    // The file manager shows the folder chosen, with the last file written selected in it, or the day or
    // month folder it went into.
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_EQ(Shown[0].first, win::TShellVerb::svSelectFile);
    ASSERT_EQ(Shown[0].second.rfind(folder, 0), 0u) << Shown[0].second;
    EXPECT_EQ(Shown[0].second.find('/', folder.size()), std::string::npos) << Shown[0].second;
    if (choice.takenDate)
      EXPECT_TRUE(fs::is_directory(Shown[0].second)) << Shown[0].second;
    else
      EXPECT_TRUE(fs::is_regular_file(Shown[0].second)) << Shown[0].second;
  }
}

// A file already in the folder under an item's name stays as it was: the item, its movie and its JPEG copy
// take the next free name together.
TEST_F(DeviceCopy, ExistingFilesAreNeverReplaced) {
  auto form = ReadDevice();
  const std::string folder = Out.Path() + "/";
  WriteFile(folder + "100APPLEIMG_0002.HEIC", "mine");
  WriteFile(folder + "101APPLEIMG_0001.HEIC.jpg", "mine too");
  StartCopy(*form, folder, {});
  ASSERT_TRUE(WaitForEnd(*form));
  std::map<std::string, std::string> expected;
  for (const auto& [original, bytes] : ExpectedCameraRoll({})) {
    std::string name = original;
    if (name.rfind("100APPLEIMG_0002.", 0) == 0) name.replace(0, 16, "100APPLEIMG_0002(1)");
    if (name.rfind("101APPLEIMG_0001.", 0) == 0) name.replace(0, 16, "101APPLEIMG_0001(1)");
    expected[name] = bytes;
  }
  expected["100APPLEIMG_0002.HEIC"] = "mine";
  expected["101APPLEIMG_0001.HEIC.jpg"] = "mine too";
  ExpectFolder(folder, expected);
  EXPECT_EQ(Ctl(*form).Notifier->Caption(), "Copy Finished");
}

// The Albums tab: shown whole, it holds the picture synced from a computer, which the device keeps only as
// thumbnail records: its largest record is fetched as a byte range and decoded into the folder itself, without
// sub-folders. With the library's albums chosen instead, each item goes into its album's folder ("Rome/Paris:
// May" becomes "RomeParis May").
TEST_F(DeviceCopy, AlbumsTabDecodesTheSyncedPictureAndSortsByAlbum) {
  auto form = ReadDevice();
  ShowTab(*form, 4);
  TCopyChoice choice;
  choice.album = true;
  // Each album's photos in the album's folder, whose name drops the characters a file name cannot hold.
  auto expectAlbumFolders = [&](const std::map<std::string, std::string>& got) {
    for (const scenario::TAsset& asset : Library.assets) {
      for (const int album : asset.albums) {
        std::string title;
        for (const char c : Library.albums[static_cast<size_t>(album)].title)
          if (std::string(";=+<>/\"[]\\'*?|:").find(c) == std::string::npos) title += c;
        const std::string name = title + "/" + scenario::DeviceCopyName(asset.DevicePath());
        ASSERT_TRUE(got.count(name)) << name << " not in " << ::testing::PrintToString(Names(got));
        EXPECT_TRUE(got.at(name) == ReadFile(Devices.AfcPath("dev1", asset.DevicePath()))) << name;
      }
    }
    EXPECT_TRUE(got.count("RomeParis May/100APPLEFika på café ✓.JPG"));
  };
  ASSERT_EQ(Library.synced.size(), 1u);
  const std::string synced = std::to_string(Library.synced[0].id) + ".jpg";
  {
    // Every album is ticked: the camera's albums and the synced one are copied together.
    testing::TMessageRecorder recorder(*form);
    const std::string folder = Out.Path() + "/all/";
    fs::create_directories(folder);
    StartCopy(*form, folder, choice);
    ASSERT_TRUE(WaitForEnd(*form));
    EXPECT_EQ(Ctl(*form).Notifier->Caption(), "Copy Finished");
    const std::map<std::string, std::string> got = FilesBelow(folder);
    ASSERT_TRUE(got.count(synced)) << ::testing::PrintToString(Names(got));
    EXPECT_TRUE(IsDecodableJpeg(got.at(synced)));
    expectAlbumFolders(got);
    EXPECT_TRUE(recorder.Has(win::WM_COPYDATA, OSTLINK_RANGE_COPIED));
  }

  // Only the camera's albums ticked: the synced picture stays behind.
  Ctl(*form).GridAlbum->SelectRowsClear();
  form->GridAlbumSelectRowsClear(Ctl(*form).GridAlbum);
  for (int row = 1; row < Ctl(*form).GridAlbum->RowCount(); ++row)
    for (const scenario::TAlbum& album : Library.albums)
      if (Ctl(*form).GridAlbum->Cells(1, row) == album.title) Ctl(*form).GridAlbum->SelectRow(row, true, false);
  form->GridAlbumSelectRows(Ctl(*form).GridAlbum);
  ASSERT_TRUE(PumpUntil([&] { return !A::Activity(*form).Busy(); }, 30));
  const std::string folder = Out.Path() + "/albums/";
  fs::create_directories(folder);
  StartCopy(*form, folder, choice);
  ASSERT_TRUE(WaitForEnd(*form));
  EXPECT_EQ(Ctl(*form).Notifier->Caption(), "Copy Finished");
  const std::map<std::string, std::string> got = FilesBelow(folder);
  EXPECT_FALSE(got.count(synced));
  expectAlbumFolders(got);
}

// A library a hostile device altered, its names changed with sqlite: a name holding "|" and a zero byte that
// once made the connector replace a file outside the folder, "\..\" that once climbed out of it, a name that
// is not UTF-8 beside a user's file of its U+FFFD spelling, and a missing original whose rendition lies
// beside a user's file of the rendition's name. Nothing outside the folder changes, nothing in it is
// replaced, the rendition is counted as a preview and the item no request can carry as failed.
TEST_F(DeviceCopy, HostileLibraryNamesStayInsideTheFolderAndReplaceNothing) {
  const std::string root = Out.Path() + "/";
  const std::string folder = root + "Pictures/save/";
  fs::create_directories(folder);
  WriteFile(root + "Pictures/victim.desktop", "the user's launcher");
  WriteFile(root + "x.conf", "the user's settings");
  const std::string fffd = "\xEF\xBF\xBD";
  WriteFile(folder + "100APPLEIMG_0003.JPG.JPG", "the user's picture");
  WriteFile(folder + "100APPLEIMG_" + fffd + ".JPG", "the user's other picture");
  {
    TSQLiteDatabase db;
    ASSERT_TRUE(db.Open(Devices.AfcPath("dev1", "PhotoData/Photos.sqlite"), TSQLiteDatabase::omReadWrite));
    auto rename = [&](int id, const std::string& directory, const std::string& file) {
      auto q = db.Prepare("UPDATE ZASSET SET ZDIRECTORY = ?, ZFILENAME = ? WHERE Z_PK = ?");
      ASSERT_TRUE(q && q->BindText(1, directory) && q->BindText(2, file) && q->BindInt64(3, id));
      q->Step();
    };
    rename(4, "DCIM/100APPLE", "IMG_0001.HEIC|" + root + "x.conf" + std::string(1, '\0'));
    rename(5, "DCIM", "\\..\\victim.desktop");
    rename(6, "DCIM/100APPLE", "IMG_\xFF.JPG");
  }
  Devices.WriteFile("dev1", "DCIM/\\..\\victim.desktop", "a device file");
  Devices.WriteFile("dev1", "DCIM/100APPLE/IMG_\xFF.JPG", "named in Latin-1");
  const std::string rendition = ReadFile(Devices.AfcPath("dev1", "DCIM/100APPLE/IMG_0003.JPG"));
  Devices.WriteFile("dev1", "PhotoData/Metadata/DCIM/100APPLE/IMG_0003.JPG", rendition);
  fs::remove(Devices.AfcPath("dev1", "DCIM/100APPLE/IMG_0003.JPG"));

  auto form = ReadDevice();
  StartCopy(*form, folder, {false, false, 1, false, false});
  ASSERT_TRUE(WaitForEnd(*form));
  EXPECT_EQ(Ctl(*form).Notifier->Caption(), "Copy Finished: 5 copied, 1 as previews, 1 failed (see log)");
  EXPECT_EQ(ReadFile(root + "Pictures/victim.desktop"), "the user's launcher");
  EXPECT_EQ(ReadFile(root + "x.conf"), "the user's settings");
  EXPECT_EQ(FilesBelow(root).size(), FilesBelow(folder).size() + 2) << "a file outside the folder";
  std::map<std::string, std::string> expected;
  for (int id : {1, 2, 7}) {
    const scenario::TAsset& asset = Library.assets[static_cast<size_t>(id - 1)];
    expected[scenario::DeviceCopyName(asset.DevicePath())] = ReadFile(Devices.AfcPath("dev1", asset.DevicePath()));
  }
  expected["100APPLEIMG_0003.JPG.JPG"] = "the user's picture";
  expected["100APPLEIMG_0003.JPG(1).JPG"] = rendition;
  expected["_.._victim.desktop"] = "a device file";
  expected["100APPLEIMG_" + fffd + ".JPG"] = "the user's other picture";
  expected["100APPLEIMG_" + fffd + "(1).JPG"] = "named in Latin-1";
  ExpectFolder(folder, expected);
}

// ---- Faults: each ends with the window idle, the count of what failed, and no file that is not whole.

// The temporary files (rtl's names) anywhere below a folder, of at least minSize bytes.
std::vector<std::string> TemporariesBelow(const std::string& folder, std::uintmax_t minSize = 0) {
  std::vector<std::string> found;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sizeError;
    if (rtl::IsReplacingTemporaryName(it->path().filename().string()) &&
        fs::file_size(it->path(), sizeError) >= minSize && !sizeError)
      found.push_back(it->path().string());
  }
  return found;
}

// Every file in the folder is one the copy was to write, whole.
void ExpectOnlyWholeFiles(const std::string& folder, const std::map<std::string, std::string>& expected) {
  for (const auto& [name, bytes] : FilesBelow(folder)) {
    ASSERT_TRUE(expected.count(name)) << "unexpected file " << name;
    if (expected.at(name).empty())
      EXPECT_TRUE(IsDecodableJpeg(bytes)) << name;
    else
      EXPECT_TRUE(bytes == expected.at(name)) << name << " is not whole";
  }
}

// What a copy of the whole camera roll asks for, as the race checks see it: each item's bytes on the device
// (with a JPEG copy for a HEIC picture), and the Live Photos' movies.
std::vector<testing::TRacedItem> RacedItems(const scenario::TScenario& library, md::TSimulatedDeviceFolder& devices,
                                            std::vector<std::string>& movies) {
  std::vector<testing::TRacedItem> items;
  for (const scenario::TAsset& asset : library.assets) {
    items.push_back({ReadFile(devices.AfcPath("dev1", asset.DevicePath())), asset.type == scenario::TAssetType::heic});
    if (asset.livePhoto) movies.push_back(ReadFile(devices.AfcPath("dev1", asset.MoviePath())));
  }
  return items;
}

// The adversary of the copy's gate against a copy by month from a connected device: a thread swaps the month's
// folder for a link to a folder outside and back as fast as it can while the copy runs. The connector and the
// converter write the files, each entering the file's folder from the copy's folder it was told, never by the
// path again. Nothing is written or left outside; every item, and every JPEG copy of one, is whole inside the
// chosen folder or counts as failed with its reason. Before, the connector and the converter wrote by the paths
// they were given, and files and temporaries went through the link.
TEST_F(DeviceCopy, ACopyByMonthWritesNothingThroughItsFolderSwappedForALink) {
  // Before, about one run in three of this copy went wrong: ten make a pass of the old code unlikely.
  constexpr int kRuns = 10;
  auto form = ReadDevice();
  const std::string month = scenario::UtcText(Library.assets[0].taken).substr(0, 7);
  std::vector<std::string> movies;
  const std::vector<testing::TRacedItem> items = RacedItems(Library, Devices, movies);
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const std::string folder = Out.Path() + "/race" + std::to_string(run) + "/";
    const std::string outside = Out.Path() + "/outside" + std::to_string(run);
    fs::create_directories(folder);
    fs::create_directories(outside);
    {
      testsupport::TFolderSwapper swapper(folder + month, outside);
      StartCopy(*form, folder, {true, false, 1, true, true});
      ASSERT_TRUE(WaitForEnd(*form)) << "no hang";
      EXPECT_GT(swapper.Swaps(), 100u) << "the adversary was at work";
    }
    EXPECT_EQ(testsupport::ListNames(outside), std::vector<std::string>()) << "written outside the chosen folder";
    EXPECT_EQ(testing::CheckRacedCopy(folder, items, movies, A::CopyTally(*form)), "");
  }
}

// A shared disk's folder, where every user may write (0777): another user made the month's folder first, and
// swaps it for a link to a folder outside and back while the copy runs. He could move what is written into his
// folder anywhere, so nothing is written into it: its items go into a folder of the user's own beside it when
// the link held the name, else fail with that reason. Nothing lands outside. Only root can give a folder to
// another user here.
TEST_F(DeviceCopy, AFolderAnotherUserMadeInASharedFolderIsNeverWrittenInto) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a folder of another user";
  constexpr int kRuns = 3;
  auto form = ReadDevice();
  const std::string month = scenario::UtcText(Library.assets[0].taken).substr(0, 7);
  std::vector<std::string> movies;
  const std::vector<testing::TRacedItem> items = RacedItems(Library, Devices, movies);
  int refused = 0;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const std::string folder = Out.Path() + "/shared" + std::to_string(run) + "/";
    const std::string theirs = folder + month;
    const std::string outside = Out.Path() + "/theirs-outside" + std::to_string(run);
    fs::create_directories(theirs);
    fs::create_directories(outside);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(theirs.c_str(), 0777), 0);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    {
      testsupport::TFolderSwapper swapper(theirs, outside);
      StartCopy(*form, folder, {true, false, 1, true, true});
      ASSERT_TRUE(WaitForEnd(*form)) << "no hang";
    }
    EXPECT_EQ(testsupport::ListNames(outside), std::vector<std::string>()) << "written outside the chosen folder";
    EXPECT_EQ(testsupport::ListNames(theirs), std::vector<std::string>()) << "written into another user's folder";
    EXPECT_EQ(testing::CheckRacedCopy(folder, items, movies, A::CopyTally(*form)), "");
    for (const TCopyFailure& failure : A::CopyTally(*form).Failures())
      refused += failure.reason.find("the folder " + theirs + " belongs to another user") != std::string::npos;
  }
  EXPECT_GT(refused, 0) << "no item met the other user's folder";
}

// Swaps the chosen folder for a link to `to` (the folder itself moved aside to `aside`; with no `to`, nothing
// takes its place) at the copy's first pass of the pump once its batch holds the folder: before any request of
// the copy goes out, every run.
class TChosenFolderSwap {
 public:
  TChosenFolderSwap(TFormMain& form, const std::string& folder, const std::string& aside, const std::string& to) {
    SetProcessMessagesHook([this, &form, folder, aside, to] {
      if (!Swapped && A::CopyBatch(form).Running()) {
        fs::rename(folder, aside);
        if (!to.empty()) fs::create_directory_symlink(to, folder);
        Swapped = true;
      }
      win::ProcessPendingMessages();
      return true;
    });
  }
  ~TChosenFolderSwap() { SetProcessMessagesHook({}); }
  bool Swapped = false;
};

// The chosen folder stands in a folder every user may write into (a shared disk's, 0777, no sticky bit), and
// another user swaps it for a link of his to a folder of his. Nothing is ever written into his folder. Swapped
// before the copy begins (while the folder dialog is open, or between two copies, as the folder last chosen is
// offered again), the folder is refused before anything is asked of the connector: the link is one another user
// could have put there. Every item counts as failed for that one reason, said once with the link it met in the
// error log and over the status line. Before, the copy took the folder the link led to, and every file went into
// his folder with "Copy Finished". Swapped once the copy holds it, before the copy's first request, the folder
// is refused by the connector, which is told it with the identity of the one the copy holds: every item counts
// as failed with that reason, in the tally and the error log, and the status line does not say they were
// copied. Swapped at the first item's reply, the connector goes on writing into the folder it holds, while the
// converter, told the folder and its identity for each picture, refuses it: each HEIC picture counts as failed
// for its JPEG copy, with that reason. Before, both opened the folder by its path for every request, and the
// items went into his folder, readable by him.
TEST_F(DeviceCopy, TheChosenFolderSwappedForAnotherUsersFolderIsNeverWrittenThrough) {
  auto form = ReadDevice();
  enum TSwapAt { swBeforeTheCopy, swBeforeTheFirstRequest, swAtTheFirstReply };
  for (const TSwapAt at : {swBeforeTheCopy, swBeforeTheFirstRequest, swAtTheFirstReply}) {
    SCOPED_TRACE(at == swBeforeTheCopy           ? "swapped before the copy began"
                 : at == swBeforeTheFirstRequest ? "swapped before the first request"
                                                 : "swapped at the first reply");
    const bool atFirstReply = at == swAtTheFirstReply;
    const std::string n = std::to_string(static_cast<int>(at));
    const std::string shared = Out.Path() + "/shared" + n;
    const std::string folder = shared + "/Pictures", moved = shared + "/Pictures moved";
    const std::string theirs = Out.Path() + "/theirs" + n;
    fs::create_directories(folder);
    fs::create_directories(theirs);
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    if (::geteuid() == 0) {  // only root can give it away
      ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    }
    bool swapped = false;
    if (at == swBeforeTheCopy) {
      fs::rename(folder, moved);
      fs::create_directory_symlink(theirs, folder);
      if (::geteuid() == 0) {
        ASSERT_EQ(::lchown(folder.c_str(), 65534, 65534), 0);
      }
      StartCopy(*form, folder + "/", {});
      ASSERT_TRUE(WaitForEnd(*form)) << "no hang";
      EXPECT_EQ(testsupport::ListNames(theirs), std::vector<std::string>()) << "written into the other user's folder";
      EXPECT_EQ(testsupport::ListNames(moved), std::vector<std::string>());
      const TCopyTally& tally = A::CopyTally(*form);
      EXPECT_EQ(tally.CopiedCount(), 0);
      EXPECT_EQ(tally.FailedCount(), static_cast<int64_t>(Library.assets.size()));
      ASSERT_EQ(tally.Failures().size(), 1u) << "said once, not once an item";
      EXPECT_EQ(tally.Failures()[0].reason, kFolderRefused);
      const std::string why = std::string(rtl::kChosenFolderRefused) + "a link ";
      EXPECT_EQ(Ctl(*form).Notifier->Caption().rfind(std::string("Copy Failed: ") + rtl::kChosenFolderRefused, 0), 0u)
          << Ctl(*form).Notifier->Caption();
      EXPECT_EQ(Ctl(*form).Notifier->Hint().rfind("Copy Failed: " + why, 0), 0u) << Ctl(*form).Notifier->Hint();
      EXPECT_NE(Ctl(*form).Notifier->Hint().find(std::string("\nThe first: ") + kFolderRefused + "\n"),
                std::string::npos)
          << Ctl(*form).Notifier->Hint();
      std::string log;
      ASSERT_TRUE(rtl::ReadWholeFile(A::DataDir(*form) + "apcesp.cnt", log));
      EXPECT_NE(log.find(std::string(kFolderRefused) + " (" + why), std::string::npos) << log;
      EXPECT_NE(log.find("/Pictures)"), std::string::npos) << "the link it met: " << log;
      continue;
    }
    {
      std::optional<TChosenFolderSwap> beforeRequests;
      testing::TMessageRecorder recorder(*form);
      if (atFirstReply) {
        recorder.OnMessage = [&](const testing::TRecordedMessage& m) {
          if (swapped || m.msg != win::WM_COPYDATA || m.code != OSTLINK_MEDIA_COPIED) return;
          fs::rename(folder, moved);
          fs::create_directory_symlink(theirs, folder);
          swapped = true;
        };
      } else {
        beforeRequests.emplace(*form, folder, moved, theirs);
      }
      StartCopy(*form, folder + "/", {});
      ASSERT_TRUE(WaitForEnd(*form)) << "no hang";
      swapped = swapped || (beforeRequests && beforeRequests->Swapped);
    }
    ASSERT_TRUE(swapped);
    EXPECT_EQ(testsupport::ListNames(theirs), std::vector<std::string>()) << "written into the other user's folder";
    const TCopyTally& tally = A::CopyTally(*form);
    ASSERT_FALSE(tally.Failures().empty());
    std::string log;
    ASSERT_TRUE(rtl::ReadWholeFile(A::DataDir(*form) + "apcesp.cnt", log));
    if (!atFirstReply) {
      EXPECT_EQ(testsupport::ListNames(moved), std::vector<std::string>());
      EXPECT_EQ(tally.CopiedCount(), 0);
      EXPECT_EQ(tally.FailedCount(), static_cast<int64_t>(Library.assets.size()));
      for (const TCopyFailure& failure : tally.Failures()) EXPECT_EQ(failure.reason, kConnectorRefusedFolder);
      EXPECT_EQ(Ctl(*form).Notifier->Caption().rfind("Copy Failed: 0 copied, ", 0), 0u)
          << Ctl(*form).Notifier->Caption();
      EXPECT_NE(log.find(kConnectorRefusedFolder), std::string::npos) << log;
      continue;
    }
    // Every item whole in the folder the copy holds; a JPEG copy only where Lumora copied one itself.
    std::map<std::string, std::string> files = FilesBelow(moved);
    int refused = 0;
    for (const auto& [name, bytes] : ExpectedCameraRoll({})) {
      if (bytes.empty()) {  // a HEIC picture's JPEG copy
        if (files.count(name))
          EXPECT_TRUE(IsDecodableJpeg(files.at(name))) << "a JPEG under a HEIC name, copied by Lumora: " << name;
        else
          ++refused;
        files.erase(name);
        continue;
      }
      ASSERT_TRUE(files.count(name)) << name;
      EXPECT_TRUE(files.at(name) == bytes) << name;
      files.erase(name);
    }
    EXPECT_TRUE(files.empty()) << files.begin()->first;
    EXPECT_GT(refused, 0) << "no JPEG copy was asked of the converter";
    EXPECT_EQ(tally.FailedCount(), refused);
    for (const TCopyFailure& failure : tally.Failures())
      EXPECT_EQ(failure.reason, std::string(kNoJpegCopy) + kConverterRefusedFolder) << failure.path;
    EXPECT_EQ(Ctl(*form).Notifier->Caption().rfind("Copy Finished: ", 0), 0u) << Ctl(*form).Notifier->Caption();
    EXPECT_NE(log.find(kConverterRefusedFolder), std::string::npos) << log;
  }
}

// The connector that does not take the chosen folder says why, and each item's reason in the tally and the error
// log says it: a folder moved away from under the copy (nothing at its path now) cannot be opened, which is not
// "another folder". Before, every refusal of the connector was logged as a folder whose path leads to another
// folder now.
TEST_F(DeviceCopy, TheConnectorsReasonForRefusingTheFolderReachesTheLog) {
  auto form = ReadDevice();
  const std::string folder = Out.Path() + "/Pictures", moved = Out.Path() + "/Pictures moved";
  fs::create_directories(folder);
  {
    TChosenFolderSwap removed(*form, folder, moved, "");
    StartCopy(*form, folder + "/", {});
    ASSERT_TRUE(WaitForEnd(*form)) << "no hang";
    ASSERT_TRUE(removed.Swapped);
  }
  EXPECT_EQ(testsupport::ListNames(moved), std::vector<std::string>());
  const std::string reason = "the connector refused the chosen folder: it cannot be opened (No such file or directory)";
  const TCopyTally& tally = A::CopyTally(*form);
  EXPECT_EQ(tally.FailedCount(), static_cast<int64_t>(Library.assets.size()));
  for (const TCopyFailure& failure : tally.Failures()) EXPECT_EQ(failure.reason, reason) << failure.path;
  std::string log;
  ASSERT_TRUE(rtl::ReadWholeFile(A::DataDir(*form) + "apcesp.cnt", log));
  EXPECT_NE(log.find(reason), std::string::npos) << log;
  EXPECT_EQ(log.find("another folder now"), std::string::npos) << log;
}

// The descriptors of a process that hold the folder at path.
int DescriptorsOf(pid_t pid, const std::string& path) {
  const fs::path folder = fs::canonical(path);
  int count = 0;
  std::error_code error;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code unreadable;
    count += fs::read_symlink(e.path(), unreadable) == folder;
  }
  return count;
}

// The connector holds the chosen folder only while the copy runs: at its end it lets it go, so that a disk can
// be unmounted. A folder made anew under the same path (the disk mounted again) is another folder, named
// again by the next copy, which writes into it.
TEST_F(DeviceCopy, TheConnectorLetsTheFolderGoAtTheCopysEnd) {
  auto form = ReadDevice();
  const std::string folder = Out.Path() + "/disk";
  const TCopyChoice filesAlone{false, false, 1, false, false};
  fs::create_directories(folder);
  StartCopy(*form, folder + "/", filesAlone);
  ASSERT_TRUE(WaitForEnd(*form));
  EXPECT_EQ(Ctl(*form).Notifier->Caption(), "Copy Finished");
  const pid_t connector = Connector.RunningPid();
  ASSERT_GT(connector, 0) << "the connector runs on after the copy";
  EXPECT_TRUE(PumpUntil([&] { return DescriptorsOf(connector, folder) == 0; }, 30)) << "the folder is let go";

  fs::remove_all(folder);
  fs::create_directories(folder);
  StartCopy(*form, folder + "/", filesAlone);
  ASSERT_TRUE(WaitForEnd(*form));
  EXPECT_EQ(Ctl(*form).Notifier->Caption(), "Copy Finished");
  EXPECT_EQ(FilesBelow(folder).size(), Library.assets.size());
}

TEST_F(DeviceCopy, ConnectorKilledInTheMiddleFailsItsItemsAndEnds) {
  auto form = ReadDevice();
  testing::TMessageRecorder recorder(*form);
  int sizes = 0;
  recorder.OnMessage = [&](const testing::TRecordedMessage& m) {
    if (m.msg == win::WM_COPYDATA && m.code == OSTLINK_FILE_SIZE && ++sizes == 3)
      win::KillProcessByName(Connector.Name());
  };
  const std::string folder = Out.Path() + "/";
  StartCopy(*form, folder, {});
  ASSERT_TRUE(WaitForEnd(*form, 90)) << "no hang";
  EXPECT_NE(Ctl(*form).Notifier->Caption().find(" failed"), std::string::npos) << Ctl(*form).Notifier->Caption();
  // The items after it went to the connector started again, which knows the device the window holds.
  EXPECT_NE(Ctl(*form).Notifier->Caption().find(" copied"), std::string::npos);
  EXPECT_EQ(A::Phone(*form).iDeviceType(), itiPhone);
  EXPECT_FALSE(Ctl(*form).PanelDetectiDevicesNote->Visible()) << Ctl(*form).LabelDetectiDevicesNote->Caption();
  ExpectOnlyWholeFiles(folder, ExpectedCameraRoll({}));
}

// The main window (a process of its own) and the connector both killed while a file comes over: after the
// next start the folder holds whole files only, and none of the temporaries they left.
TEST_F(DeviceCopy, BothProgramsKilledInTheMiddleLeaveWholeFilesAndNoTemporaryAfterTheNextStart) {
  // One large file, so that a file is surely under way when the programs are killed.
  Devices.WriteLargeFile("dev1", Library.assets.back().DevicePath(), 64ull << 20);
  const std::string folder = Out.Path() + "/";
  const std::string child = (fs::read_symlink("/proc/self/exe").parent_path() / "device_copy_crash_child").string();
  const pid_t lumora = win::StartProcess(child, {folder, Connector.Path(), Converter.Path()}, "", win::SW_HIDE);
  ASSERT_GT(lumora, 0);
  bool cutOff = false;
  pid_t connector = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!cutOff && std::chrono::steady_clock::now() < deadline) {
    if (connector == 0) connector = Connector.RunningPid();
    // The large file well under way: it has most of its chunks still to come. The connector is stopped
    // at once, so that it cannot finish the file before it is killed.
    cutOff = connector != 0 && !TemporariesBelow(folder, 2ull << 20).empty();
    if (cutOff) kill(connector, SIGSTOP);
    if (!cutOff && win::WaitForProcess(lumora, 0)) break;  // it ended on its own: nothing was cut off
    if (!cutOff) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // The window first: alive, it would clean up after the connector's death itself.
  win::TerminateProcess(lumora);
  int status = 0;
  ASSERT_TRUE(win::WaitForProcess(lumora, 10000, &status));
  win::KillProcessByName(Connector.Name());
  ASSERT_TRUE(PumpUntil([&] { return !win::IsProcessRunning(Connector.Name()); }, 10));
  ASSERT_TRUE(cutOff) << "no file was under way (the window ended with " << status << ")";
  ASSERT_FALSE(TemporariesBelow(folder).empty()) << "the programs left nothing to clean";

  // The next start (in this process, as the same user) clears what the cut-off copy left.
  auto form = ReadDevice();
  EXPECT_EQ(TemporariesBelow(folder), std::vector<std::string>());
  TCopyChoice choice;
  choice.convertHeic = false;
  ExpectOnlyWholeFiles(folder, ExpectedCameraRoll(choice));
  EXPECT_FALSE(FilesBelow(folder).empty());
}

TEST_F(DeviceCopy, DeviceRemovedInTheMiddleEndsTheCopy) {
  auto form = ReadDevice();
  testing::TMessageRecorder recorder(*form);
  int sizes = 0;
  recorder.OnMessage = [&](const testing::TRecordedMessage& m) {
    if (m.msg == win::WM_COPYDATA && m.code == OSTLINK_FILE_SIZE && ++sizes == 2) Devices.Control("remove dev1");
  };
  const std::string folder = Out.Path() + "/";
  StartCopy(*form, folder, {});
  ASSERT_TRUE(WaitForEnd(*form, 60)) << "no hang";
  ASSERT_TRUE(PumpUntil([&] { return A::Phone(*form).iDeviceType() == itNone; }, 30));
  EXPECT_EQ(Ctl(*form).Notifier->Caption().rfind("Copy Terminated", 0), 0u) << Ctl(*form).Notifier->Caption();
  EXPECT_FALSE(A::Activity(*form).Busy());
  // The request under way when the device went may still be finishing its file, and the one handed to the
  // connector just before the copy ended may be starting its own: each is whole or gone once the folder has
  // held no temporary for a while.
  auto quietSince = std::chrono::steady_clock::now();
  EXPECT_TRUE(PumpUntil(
      [&] {
        const auto now = std::chrono::steady_clock::now();
        if (!TemporariesBelow(folder).empty()) quietSince = now;
        return now - quietSince > std::chrono::milliseconds(500);
      },
      20));
  ExpectOnlyWholeFiles(folder, ExpectedCameraRoll({}));
}

TEST_F(DeviceCopy, MissingConverterLeavesThePicturesAndCountsTheirJpegCopies) {
  TFormMainTestAccess::OverrideHelperPrograms({Connector.Path(), Out.Path() + "/no-such-converter"});
  auto form = ReadDevice();
  const std::string folder = Out.Path() + "/copy/";
  fs::create_directories(folder);
  StartCopy(*form, folder, {});
  ASSERT_TRUE(WaitForEnd(*form));
  TCopyChoice noJpeg;
  noJpeg.convertHeic = false;
  ExpectFolder(folder, ExpectedCameraRoll(noJpeg));
  size_t heic = 0;
  for (const scenario::TAsset& asset : Library.assets) heic += asset.type == scenario::TAssetType::heic;
  // Each HEIC picture counts once, as failed: it is there, its JPEG copy is not. The first failure's reason,
  // too long for the status line, is over it; the line says where every reason is.
  EXPECT_EQ(Ctl(*form).Notifier->Caption(), "Copy Finished: " + std::to_string(Library.assets.size() - heic) +
                                                " copied, " + std::to_string(heic) + " failed (see log)");
  EXPECT_NE(Ctl(*form).Notifier->Hint().find(std::string(kNoJpegCopy) + "the converter could not be started"),
            std::string::npos);
}

// A connector that starts but never shows its window (here a program in its place that ends at once): the
// first item waits for it, every later one is counted failed at once instead of waiting for it again.
TEST_F(DeviceCopy, ConnectorThatCannotStartFailsEveryItemWithOneWait) {
  auto form = ReadDevice();
  win::KillProcessByName(Connector.Name());
  ASSERT_TRUE(PumpUntil([&] { return !win::IsProcessRunning(Connector.Name()); }, 10));
  const std::string starts = Out.Path() + "/starts";
  fs::remove(Connector.Path());
  WriteFile(Connector.Path(), "#!/bin/sh\necho started >> '" + starts + "'\n");
  fs::permissions(Connector.Path(), fs::perms::owner_all);
  const std::string folder = Out.Path() + "/copy/";
  fs::create_directories(folder);
  StartCopy(*form, folder, {});
  ASSERT_TRUE(WaitForEnd(*form, 60)) << "no hang";
  EXPECT_EQ(Ctl(*form).Notifier->Caption().rfind(
                "Copy Failed: 0 copied, " + std::to_string(Library.assets.size()) + " failed (see log)", 0),
            0u)
      << Ctl(*form).Notifier->Caption();
  EXPECT_EQ(ReadFile(starts), "started\n");
  EXPECT_TRUE(FilesBelow(folder).empty());
}

// The bar shows the whole copy, as a backup copy's does: when an item's reply comes, its file's bytes have filled
// that item's share and no more. Before, the bar showed the file's bytes alone and was full at every item.
TEST_F(DeviceCopy, TheBarShowsTheWholeCopy) {
  auto form = ReadDevice();
  testing::TMessageRecorder recorder(*form);
  std::vector<int> atReply;  // the bar's percent as each item's reply arrives
  recorder.OnMessage = [&](const testing::TRecordedMessage& m) {
    if (m.msg == win::WM_COPYDATA && m.code == OSTLINK_MEDIA_COPIED) atReply.push_back(Ctl(*form).Notifier->Percent());
  };
  const std::string folder = Out.Path() + "/bar/";
  fs::create_directories(folder);
  StartCopy(*form, folder, {false, false, 1, false, false});
  ASSERT_TRUE(WaitForEnd(*form));
  const int items = static_cast<int>(Library.assets.size());
  ASSERT_GE(items, 3);
  ASSERT_EQ(static_cast<int>(atReply.size()), items);
  for (int n = 1; n <= items; ++n) {
    const int whole = n * 100 / items;
    EXPECT_GE(atReply[static_cast<size_t>(n - 1)], whole - 1) << "item " << n;
    EXPECT_LE(atReply[static_cast<size_t>(n - 1)], whole + 1) << "item " << n;
  }
}

// "Stop" after the first item: Yes ends the copy at once, with its counts; No lets it go on to the end.
TEST_F(DeviceCopy, StopAnsweredYesEndsTheCopyAndNoGoesOn) {
  auto form = ReadDevice();
  for (const int answer : {vcl::IDNO, vcl::IDYES}) {
    SCOPED_TRACE(answer == vcl::IDYES ? "Yes" : "No");
    testing::TMessageRecorder recorder(*form);
    bool asked = false;
    recorder.OnMessage = [&](const testing::TRecordedMessage& m) {
      if (m.msg == win::WM_COPYDATA && m.code == OSTLINK_MEDIA_COPIED && !asked) {
        asked = true;
        // A click once the first item's reply has been handled.
        QTimer::singleShot(0, [&] { form->StopCopyPhotoClick(nullptr); });
      }
    };
    const std::string folder = Out.Path() + (answer == vcl::IDYES ? "/yes/" : "/no/");
    fs::create_directories(folder);
    StartCopy(*form, folder, {false, false, 1, false, false}, answer);
    TCopyDialogs* dialogs = Dialogs;
    ASSERT_TRUE(PumpUntil([&] { return !A::Activity(*form).Busy(); }, 60));
    EXPECT_EQ(dialogs->Texts, std::vector<std::string>{"Stop copy file?"});
    WaitForEnd(*form);
    const std::map<std::string, std::string> all = ExpectedCameraRoll({false, false, 1, false, false});
    if (answer == vcl::IDYES) {
      EXPECT_EQ(Ctl(*form).Notifier->Caption(),
                "Copy Terminated: 1 copied, 0 failed, " + std::to_string(Library.assets.size() - 1) + " not copied");
      const std::string first = scenario::DeviceCopyName(Library.assets[0].DevicePath());
      ExpectFolder(folder, {{first, all.at(first)}});
    } else {
      EXPECT_EQ(Ctl(*form).Notifier->Caption(), "Copy Finished");
      ExpectFolder(folder, all);
    }
  }
  // The stopped copy's last thread ends after it: the next copy paces its own items from the start.
  const std::string folder = Out.Path() + "/after/";
  fs::create_directories(folder);
  StartCopy(*form, folder, {false, false, 1, false, false});
  ASSERT_TRUE(WaitForEnd(*form)) << "no stall";
  EXPECT_EQ(Ctl(*form).Notifier->Caption(), "Copy Finished");
  ExpectFolder(folder, ExpectedCameraRoll({false, false, 1, false, false}));
}

// The same phone holding pictures as phones take them: each conversion takes a moment.
class PhoneSizeDeviceCopy : public DeviceCopy {
 protected:
  PhoneSizeDeviceCopy() : DeviceCopy(PhoneSize()) {}
  static scenario::TScenarioOptions PhoneSize() {
    scenario::TScenarioOptions options;
    options.phoneSize = true;
    return options;
  }
};

// Stop answered Yes while the converter makes a picture's JPEG copy: the picture counts by what the folder holds
// when the copy ends, as in a backup copy (CopyTest's test of this name). Copied, when the converter finished its
// JPEG copy while "Stop copy file?" was open; failed with the reason, when it was still at work (held stopped)
// and was ended with the copy. Before, the picture counted as copied either way.
TEST_F(PhoneSizeDeviceCopy, AStoppedCopyCountsThePictureUnderConversionByItsJpegCopy) {
  auto form = ReadDevice();
  const TCopyChoice choice{false, false, 1, false, true};  // the pictures and their JPEG copies, in one folder
  const std::map<std::string, std::string> expected = ExpectedCameraRoll(choice);
  // "Stop copy file?" answered Yes once Before has run.
  struct TStopDialogs : testing::TAnsweringDialogs {
    TStopDialogs() : TAnsweringDialogs(vcl::IDYES) {}
    int MessageBox(vcl::TWinControl* owner, const std::string& text, const std::string& caption,
                   unsigned flags) override {
      if (Before) std::exchange(Before, {})();
      return TAnsweringDialogs::MessageBox(owner, text, caption, flags);
    }
    std::function<void()> Before;
  };
  for (const bool finishes : {true, false}) {
    SCOPED_TRACE(finishes ? "the converter finishes while the question is open" : "the converter is still at work");
    const std::string folder = Out.Path() + (finishes ? "/finished/" : "/at-work/");
    fs::create_directories(folder);
    StartCopy(*form, folder, choice);
    auto owned = std::make_unique<TStopDialogs>();
    TStopDialogs* dialogs = owned.get();
    auto previous = vcl::SetDialogService(std::move(owned));
    pid_t held = 0;
    SetProcessMessagesHook([&] {
      // Its own temporary file in the folder: the converter is writing a JPEG copy now.
      const pid_t pid = held ? 0 : Converter.RunningPid();
      if (pid > 0 && testing::WritesIn(folder, pid)) {
        held = pid;
        ::kill(pid, SIGSTOP);
        if (finishes) {
          dialogs->Before = [&folder, pid] {
            ::kill(pid, SIGCONT);
            EXPECT_TRUE(testing::WaitFor([&] { return !testing::WritesIn(folder, pid); }, 30000)) << "no JPEG copy was finished";
          };
        }
        form->StopCopyPhotoClick(nullptr);
        dialogs->Before = {};
      }
      return ProcessGuiMessages();
    });
    const bool ended = PumpUntil([&] { return !A::Activity(*form).Busy(); }, 120);
    InstallGuiProcessMessagesHook();
    const std::vector<std::string> asked = dialogs->Texts;
    vcl::SetDialogService(std::move(previous));
    WaitForEnd(*form);
    ASSERT_TRUE(ended) << "no hang";
    ASSERT_NE(held, 0) << "the converter was never caught at work";
    EXPECT_EQ(asked, std::vector<std::string>{"Stop copy file?"});

    // What each photo left in the folder, from the device's files alone.
    const std::map<std::string, std::string> got = FilesBelow(folder);
    for (const auto& [name, bytes] : got) EXPECT_TRUE(expected.count(name)) << "not a file of the copy: " << name;
    int64_t whole = 0, partial = 0, absent = 0;
    for (const auto& [name, bytes] : expected) {
      if (bytes.empty()) continue;  // a JPEG copy: counted with its picture
      if (!got.count(name)) {
        ++absent;
        continue;
      }
      EXPECT_TRUE(got.at(name) == bytes) << name;
      const bool jpegCopy = !expected.count(name + ".jpg") || got.count(name + ".jpg");
      if (got.count(name + ".jpg")) {
        EXPECT_TRUE(IsDecodableJpeg(got.at(name + ".jpg"))) << name;
      }
      (jpegCopy ? whole : partial) += 1;
    }
    ASSERT_GE(absent, 1) << "the stop left photos not copied";
    EXPECT_EQ(partial, finishes ? 0 : 1);
    testing::ExpectCutOffConversionCounted(*form, got, whole, absent, finishes);
    EXPECT_TRUE(testing::WaitFor([&] { return ::kill(held, 0) != 0; }, 5000)) << "the converter was kept";
  }
}

// ---- Stop always stops, and no wait on a helper is without a limit

// A connector stopped (SIGSTOP) in the middle of an item stands in for a device whose reads never return.
class StalledConnector : public DeviceCopy {
 protected:
  void TearDown() override {
    SetHelperTimeLimits(THelperTimeLimits{});
    DeviceCopy::TearDown();
  }
  // Stops the connector at the report of the second item's file size (while it copies that file).
  void StallAtTheSecondItem(testing::TMessageRecorder& recorder) {
    recorder.OnMessage = [this](const testing::TRecordedMessage& m) {
      if (m.msg == win::WM_COPYDATA && m.code == OSTLINK_FILE_SIZE && ++Sizes == 2) {
        Stalled = Connector.RunningPid();
        if (Stalled > 0) ::kill(Stalled, SIGSTOP);
      }
    };
  }
  int Sizes = 0;
  pid_t Stalled = 0;
  const TCopyChoice Plain{false, false, 1, false, false};  // one file an item, no converter
};

// "Stop" -> "Yes" ends the copy at once, whatever the connector does; the stalled connector is ended, and the
// next copy starts it again. Before, the window waited for a reply that never came and stayed busy.
TEST_F(StalledConnector, StopEndsTheCopyAtOnce) {
  auto form = ReadDevice();
  testing::TMessageRecorder recorder(*form);
  StallAtTheSecondItem(recorder);
  const std::string folder = Out.Path() + "/stalled/";
  fs::create_directories(folder);
  StartCopy(*form, folder, Plain, vcl::IDYES);
  ASSERT_TRUE(PumpUntil([&] { return Stalled != 0; }, 60));
  testing::WaitFor([] { return false; }, 300);
  ASSERT_TRUE(A::Activity(*form).Holds(TActivity::acCopying)) << "the copy waits for the stalled connector";
  const auto asked = std::chrono::steady_clock::now();
  form->StopCopyPhotoClick(nullptr);
  EXPECT_FALSE(A::Activity(*form).Busy());
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
  EXPECT_EQ(Ctl(*form).Notifier->Caption(),
            "Copy Terminated: 1 copied, 0 failed, " + std::to_string(Library.assets.size() - 1) + " not copied");
  EXPECT_TRUE(PumpUntil([&] { return !win::IsProcessRunning(Connector.Name()); }, 10)) << "the stalled one is ended";
  WaitForEnd(*form);
  EXPECT_TRUE(TemporariesBelow(folder).empty());
  ExpectOnlyWholeFiles(folder, ExpectedCameraRoll(Plain));

  const std::string again = Out.Path() + "/again/";
  fs::create_directories(again);
  recorder.OnMessage = nullptr;
  StartCopy(*form, again, Plain);
  ASSERT_TRUE(WaitForEnd(*form)) << "no hang";
  EXPECT_EQ(Ctl(*form).Notifier->Caption(), "Copy Finished");
  ExpectFolder(again, ExpectedCameraRoll(Plain));
}

// Without a stop, the stalled request misses its time limit: the item counts as failed with the reason, the
// connector is ended and started again, and the copy goes on to its end.
TEST_F(StalledConnector, ARequestPastItsLimitFailsItsItemAndTheCopyGoesOn) {
  THelperTimeLimits limits;
  limits.SignOfLifeMs = 1500;
  SetHelperTimeLimits(limits);
  auto form = ReadDevice();
  testing::TMessageRecorder recorder(*form);
  StallAtTheSecondItem(recorder);
  const std::string folder = Out.Path() + "/limit/";
  fs::create_directories(folder);
  StartCopy(*form, folder, Plain);
  ASSERT_TRUE(WaitForEnd(*form, 60)) << "no hang";
  ASSERT_NE(Stalled, 0);
  EXPECT_EQ(Ctl(*form).Notifier->Caption(),
            "Copy Finished: " + std::to_string(Library.assets.size() - 1) + " copied, 1 failed (see log)");
  EXPECT_NE(Ctl(*form).Notifier->Hint().find("\nThe first: no answer from the connector"), std::string::npos)
      << Ctl(*form).Notifier->Hint();
  EXPECT_FALSE(win::IsProcessRunning(Connector.Name()) && ::kill(Stalled, 0) == 0) << "the stalled one is ended";
  EXPECT_TRUE(TemporariesBelow(folder).empty());
  ExpectOnlyWholeFiles(folder, ExpectedCameraRoll(Plain));
  EXPECT_EQ(FilesBelow(folder).size(), Library.assets.size() - 1);
}

// "Stop" between two items while the connector has stalled (stopped as it reported the first item, before it
// answered that request): the window answers a click meanwhile, Yes ends the copy within a second and the
// stalled connector with it, and the next copy starts a connector of its own and fails nothing. Before, the
// stalled connector was kept, and the next copy found it and waited for its whole limit, failing an item.
TEST_F(StalledConnector, StopBetweenTwoItemsEndsTheStalledConnector) {
  auto form = ReadDevice();
  testing::TMessageRecorder recorder(*form);
  testing::TClickProbe probe;
  std::chrono::steady_clock::duration stopTook{};
  recorder.OnMessage = [&](const testing::TRecordedMessage& m) {
    if (m.msg != win::WM_COPYDATA || m.code != OSTLINK_MEDIA_COPIED || Stalled != 0) return;
    Stalled = Connector.RunningPid();
    if (Stalled > 0) ::kill(Stalled, SIGSTOP);
    probe.PostAfter(std::chrono::milliseconds(50));
    // A click once the first item's reply has been handled, before the next item goes out.
    QTimer::singleShot(0, [&] {
      const auto t0 = std::chrono::steady_clock::now();
      form->StopCopyPhotoClick(nullptr);
      stopTook = std::chrono::steady_clock::now() - t0;
    });
  };
  const std::string folder = Out.Path() + "/between/";
  fs::create_directories(folder);
  StartCopy(*form, folder, Plain, vcl::IDYES);
  ASSERT_TRUE(PumpUntil([&] { return !A::Activity(*form).Busy(); }, 60));
  ASSERT_GT(Stalled, 0);
  EXPECT_LT(stopTook, std::chrono::seconds(1));
  EXPECT_EQ(Ctl(*form).Notifier->Caption(), "Copy Terminated: 1 copied, 0 failed, 6 not copied");
  ASSERT_TRUE(PumpUntil([&] { return probe.HandledAfterMs() >= 0; }, 5));
  EXPECT_LT(probe.HandledAfterMs(), 1000) << "the window did not answer a click";
  EXPECT_TRUE(PumpUntil([&] { return ::kill(Stalled, 0) != 0; }, 2)) << "the stalled connector was kept";
  WaitForEnd(*form);

  const std::string again = Out.Path() + "/after-between/";
  fs::create_directories(again);
  recorder.OnMessage = nullptr;
  StartCopy(*form, again, Plain);
  ASSERT_TRUE(WaitForEnd(*form, 20)) << "the next copy waited on the stalled connector";
  EXPECT_EQ(Ctl(*form).Notifier->Caption(), "Copy Finished");
  ExpectFolder(again, ExpectedCameraRoll(Plain));
}

// While "Stop copy file?" is open the copy hands out no further item; "No" lets it go on to its end. Before, the
// copy went on under the question.
TEST_F(DeviceCopy, TheCopyPausesWhileTheStopQuestionIsOpen) {
  auto form = ReadDevice();
  testing::TMessageRecorder recorder(*form);
  int sizes = 0, duringQuestion = -1;
  bool scheduled = false;
  recorder.OnMessage = [&](const testing::TRecordedMessage& m) {
    if (m.msg != win::WM_COPYDATA) return;
    if (m.code == OSTLINK_FILE_SIZE) ++sizes;
    if (m.code == OSTLINK_MEDIA_COPIED && !scheduled) {
      scheduled = true;
      // Asked once the first item's reply has been handled, as a click would come.
      QTimer::singleShot(0, [&] { form->StopCopyPhotoClick(nullptr); });
    }
  };
  // A person who takes a moment to answer: the window goes on answering messages meanwhile.
  struct TSlowNo : testing::TAnsweringDialogs {
    TSlowNo(int& sizes, int& during) : TAnsweringDialogs(vcl::IDNO), Sizes(sizes), During(during) {}
    int MessageBox(vcl::TWinControl* owner, const std::string& text, const std::string& caption,
                   unsigned flags) override {
      const int before = Sizes;
      testing::WaitFor([] { return false; }, 700);
      During = Sizes - before;
      return TAnsweringDialogs::MessageBox(owner, text, caption, flags);
    }
    int& Sizes;
    int& During;
  };
  const TCopyChoice plain{false, false, 1, false, false};
  const std::string folder = Out.Path() + "/paused/";
  fs::create_directories(folder);
  StartCopy(*form, folder, plain);
  auto previous = vcl::SetDialogService(std::make_unique<TSlowNo>(sizes, duringQuestion));
  ASSERT_TRUE(PumpUntil([&] { return !A::Activity(*form).Busy(); }, 60)) << "no hang";
  vcl::SetDialogService(std::move(previous));
  WaitForEnd(*form);
  // An item handed out just before the question may still start its file; no further one does.
  EXPECT_LE(duringQuestion, 1) << "items handed out while the question was open";
  EXPECT_EQ(Ctl(*form).Notifier->Caption(), "Copy Finished");
  ExpectFolder(folder, ExpectedCameraRoll(plain));
}

// Closing the window in the middle of the device's read or of a copy from it ends the work (a copy after the
// user's "Yes") and leaves no helper running: the connector and the converter go with the window. Before, the
// close was refused while the window was busy.
TEST_F(DeviceCopy, ClosingInTheMiddleOfAReadOrACopyLeavesNoHelper) {
  auto helpersGone = [this] {
    return !win::IsProcessRunning(Connector.Name()) && !win::IsProcessRunning(Converter.Name());
  };
  {
    SCOPED_TRACE("the read");
    // Closed at the library's first file: a read of the small library may be over before a look at the
    // window's state would find it under way.
    auto form = TFormMain::Create();
    testing::TMessageRecorder recorder(*form);
    bool reading = false;
    recorder.OnMessage = [&](const testing::TRecordedMessage& m) {
      if (m.msg == win::WM_COPYDATA && m.code == OSTLINK_FILE_SIZE && !reading)
        reading = A::Activity(*form).Holds(TActivity::acReadingDevice);
    };
    ASSERT_TRUE(PumpUntil([&] { return reading; }, 60));
    form->Close();
    EXPECT_TRUE(A::Closed(*form));
    EXPECT_TRUE(PumpUntil([&] { return !A::Activity(*form).Busy(); }, 10));
    EXPECT_TRUE(PumpUntil(helpersGone, 10));
  }
  SCOPED_TRACE("the copy");
  auto form = ReadDevice();
  testing::TMessageRecorder recorder(*form);
  int sizes = 0;
  bool closed = false;
  recorder.OnMessage = [&](const testing::TRecordedMessage& m) {
    if (m.msg == win::WM_COPYDATA && m.code == OSTLINK_FILE_SIZE && ++sizes == 3 && !closed) {
      closed = true;
      QTimer::singleShot(0, [&] { form->Close(); });
    }
  };
  const std::string folder = Out.Path() + "/closed/";
  fs::create_directories(folder);
  StartCopy(*form, folder, {}, vcl::IDYES);
  TCopyDialogs* dialogs = Dialogs;
  ASSERT_TRUE(PumpUntil([&] { return A::Closed(*form); }, 60));
  EXPECT_EQ(dialogs->Texts, std::vector<std::string>{"Stop copy file and close the window?"});
  EXPECT_FALSE(A::Activity(*form).Busy());
  EXPECT_EQ(Ctl(*form).Notifier->Caption().rfind("Copy Terminated", 0), 0u) << Ctl(*form).Notifier->Caption();
  WaitForEnd(*form);
  EXPECT_TRUE(PumpUntil(helpersGone, 10));
  EXPECT_TRUE(TemporariesBelow(folder).empty());
  ExpectOnlyWholeFiles(folder, ExpectedCameraRoll({}));
}

}  // namespace
}  // namespace lumora
