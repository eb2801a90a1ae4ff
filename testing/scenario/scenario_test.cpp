// The scenario generator against the code that reads what it writes: the catalogue reads each library and
// photo database, Zentrix converts its HEIC pictures, the backups open (with their password), the real
// Ostlink serves the simulated device, and lumora-make-fixture writes a manifest that matches its files.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "backups/backup_info.h"
#include "catalogue/idevice.h"
#include "connector/connector_client.h"
#include "converter/converter.h"
#include "converter/converter_protocol.h"
#include "platform/mobiledevice/simulated_device.h"
#include "platform/programs/program_copy_test_support.h"
#include "platform/rtl/file_io.h"
#include "platform/win/process.h"
#include "testing/heif/image_io.h"
#include "testing/scenario/library_files.h"
#include "testing/scenario/manifest.h"
#include "testing/scenario/media_files.h"
#include "testing/scenario/sources.h"
#include "testing/support/runtime_environment.h"
#include "testing/support/temp_dir.h"

namespace lumora::scenario {
namespace {

namespace fs = std::filesystem;
using testing::TPhotosLayout;

// Windows and settings of this test process (and of the Ostlink it starts) stay apart from other tests'.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(
    new testsupport::RuntimeFoldersEnvironment(testsupport::RuntimeFolders::kBoth, "lumora-scen-rt"));

// A temporary folder with this suite's own name prefix; tests build paths in it with `dir / name`.
class TTempDir : public testsupport::TempDir {
 public:
  TTempDir() : testsupport::TempDir("lumora-scen") {}
};

// The file's whole content. The read's success is not checked, and callers only compare the result
// with the expected bytes.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  rtl::ReadWholeFile(path, bytes);
  return bytes;
}

// The names that indexes into the scenario's persons (persons true) or albums (persons false) pick
// out, gathered as a set so they compare with the catalogue's sets. Each index must be in range,
// because operator[] does not check it.
std::set<std::string> Titles(const TScenario& s, const std::vector<int>& indexes, bool persons) {
  std::set<std::string> out;
  for (int i : indexes) out.insert(persons ? s.persons[i].name : s.albums[i].title);
  return out;
}

// Titles of one image's albums, keeping only user-created ones, so album kinds other than the
// scenario's own do not enter the comparison.
std::set<std::string> UserAlbumsOf(const TPhotosSqliteImage& image) {
  std::set<std::string> out;
  for (const TPhotosAlbumObject* a : image.AlbumObjectList)
    if (a->AlbumType == abtUserCreate) out.insert(a->AlbumName);
  return out;
}

TEST(Scenario, TheStandardLibraryHasEveryCase) {
  const TScenario s = MakeScenario();
  ASSERT_EQ(s.assets.size(), 7u);
  std::map<std::string, int> names;
  int live = 0, heic = 0, videos = 0;
  for (const TAsset& a : s.assets) {
    ++names[a.fileName];
    live += a.livePhoto;
    heic += a.type == TAssetType::heic;
    videos += a.type == TAssetType::video;
  }
  EXPECT_EQ(names["IMG_0001.HEIC"], 2) << "the same name in 100APPLE and 101APPLE";
  EXPECT_EQ(live, 1);
  // Three HEIC: ids 1, 2 (the Live Photo) and 7. The two videos are 4 (MOV) and 5 (MP4).
  EXPECT_EQ(heic, 3);
  EXPECT_EQ(videos, 2);
  EXPECT_EQ(s.assets[1].MoviePath(), "DCIM/100APPLE/IMG_0002.MOV");
  // Only "DCIM" and the slashes go; the å and the ✓ pass through unchanged.
  EXPECT_EQ(DeviceCopyName(s.assets[5].DevicePath()), "100APPLEFika på café ✓.JPG");
  EXPECT_EQ(UtcText(s.assets[0].taken), "2024-06-10 09:15:00");
  // Generated assets keep names unique within their folders, and sizes add up to the total asked for.
  TScenarioOptions o;
  o.standard = false;
  o.assets = 2500;
  // 50 << 20 is 52,428,800 bytes, spread over 2,500 files.
  o.totalBytes = 50 << 20;
  const TScenario big = MakeScenario(o);
  std::set<std::string> paths;
  uint64_t total = 0;
  for (const TAsset& a : big.assets) {
    paths.insert(a.DevicePath());
    total += a.size;
  }
  EXPECT_EQ(paths.size(), big.assets.size());
  // The tolerance is one byte per generated asset.
  EXPECT_NEAR(static_cast<double>(total), 50.0 * (1 << 20), 2500.0);
  EXPECT_EQ(big.assets.back().folder, "102APPLE");
}

// Photos.sqlite of every layout, read by the catalogue from the simulated device (the newest layout with
// its last asset in the -wal).
TEST(Scenario, TheCatalogueReadsTheLibraryOfEachLayout) {
  // The 23 generated assets come after the seven standard ones, making 30. The 2 generated albums
  // and persons join the 3 standard albums and the 2 standard persons.
  TScenarioOptions o;
  o.assets = 23;
  o.albums = 2;
  o.persons = 2;
  const TScenario s = MakeScenario(o);
  for (TPhotosLayout layout : {TPhotosLayout::psv3, TPhotosLayout::psv2, TPhotosLayout::psv1}) {
    SCOPED_TRACE("layout " + std::to_string(static_cast<int>(layout) + 1));
    md::TSimulatedDeviceFolder devices;
    TDeviceOptions d;
    d.layout = layout;
    // Only the library is needed here, so no media files and no thumbnail files are written.
    d.media = false;
    d.thumbnails = {};
    WriteSimulatedDevice(devices, s, d);
    // The -wal must exist, and the size check below must count whatever lies in it.
    EXPECT_EQ(fs::exists(devices.AfcPath(d.udid, "PhotoData/Photos.sqlite-wal")), true);
    TiDevice dev;
    dev.ReadPhotosSqlite(devices.AfcPath(d.udid, "PhotoData/Photos.sqlite"));
    ASSERT_EQ(dev.PhotosSqliteImagesList().size(), s.assets.size());
    for (const TAsset& a : s.assets) {
      SCOPED_TRACE(a.DevicePath());
      // Looks the image up by the library's key, the asset's id, not by its position.
      const TPhotosSqliteImage& image = dev.PhotosSqliteImagesList().at(a.id);
      EXPECT_EQ(image.ImagePathIniDevice, a.DevicePath());
      EXPECT_EQ(image.ThumbIndex, a.thumbIndex);
      EXPECT_EQ(image.Width, a.width);
      // The oldest layout is checked only for path, thumbnail index and width; its taken time,
      // Live Photo flag and albums are left unchecked.
      if (layout == TPhotosLayout::psv1) continue;
      EXPECT_EQ(image.TakenUnixTime, a.taken);
      // Only the newest layout marks Live Photos, so the flag is expected false in the older
      // layouts, even for asset 2.
      EXPECT_EQ(image.IsLivePhoto, layout == TPhotosLayout::psv3 && a.livePhoto);
      EXPECT_EQ(UserAlbumsOf(image), Titles(s, a.albums, false));
    }
    // The oldest layout also skips the album and person checks.
    if (layout == TPhotosLayout::psv1) continue;
    int userAlbums = 0;
    for (int i = 0; i < dev.PhotosSqliteAlbumList().Count(); ++i)
      userAlbums += dev.PhotosSqliteAlbumList().Objects(i)->AlbumType == abtUserCreate;
    EXPECT_EQ(userAlbums, static_cast<int>(s.albums.size()));
    ASSERT_NE(dev.PhotosSqlitePersonList(), nullptr);
    std::set<std::string> persons;
    for (const auto& [key, person] : *dev.PhotosSqlitePersonList()) persons.insert(person.GetDisplayName());
    // Four persons: the standard Alice and Björn, then the two generated persons.
    EXPECT_EQ(persons, Titles(s, {0, 1, 2, 3}, true));
    // The persons' assets are looked up in the newest layout's tables only.
    for (size_t p = 0; p < s.persons.size() && layout == TPhotosLayout::psv3; ++p) {
      std::map<int32_t, int32_t> found;
      // The person is passed as its Z_PK in text. Only the values of found, the asset ids, are
      // compared; its keys play no part.
      dev.ReadPhotosSqlite_AssetForPersons(std::to_string(s.persons[p].id), found);
      std::set<int32_t> got, expected;
      for (const auto& [n, id] : found) got.insert(id);
      for (const TAsset& a : s.assets)
        if (std::count(a.persons.begin(), a.persons.end(), static_cast<int>(p))) expected.insert(a.id);
      EXPECT_EQ(got, expected) << s.persons[p].name;
    }
  }
}

// The older photo databases: the device's synced picture, the iPod's pictures with their thumbnails and
// full-resolution files, and the photo cache's.
TEST(Scenario, TheCatalogueReadsThePhotoDatabases) {
  const TScenario s = MakeScenario();
  TTempDir dir;
  md::TSimulatedDeviceFolder devices;
  TDeviceOptions d;
  // Default options also write the older photo database, since scenario.synced holds the one
  // picture; only media files are left out.
  d.media = false;
  WriteSimulatedDevice(devices, s, d);
  {
    TiDevice dev;
    ASSERT_TRUE(dev.ReadPhotodatabase(devices.AfcPath(d.udid, "Photos/Photo Database"), ttiDevice));
    // The one picture synced from iTunes (id 100), in its single album "From iTunes".
    EXPECT_EQ(dev.PhotoDatabaseImagesList().Count(), 1);
    ASSERT_EQ(dev.PhotoDatabaseAlbumList().Count(), 1);
    EXPECT_EQ(dev.PhotoDatabaseAlbumList().Objects(0)->AlbumName, "From iTunes");
  }
  WriteWindowsIpod(dir / "ipod", s);
  WritePhotoCache(dir / "cache", s);
  // Each source's database file, with the device type and the thumbnail naming used to read it.
  struct Case {
    TiDeviceType type;
    std::string database;
    TThumbFileType naming;
  } cases[] = {{itiPodWindows, dir / "ipod/Photos/Photo Database", ttiDevice},
               {itiTunesCache, dir / "cache/Photo Database", ttiTunesCache}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.database);
    TiDevice dev;
    dev.SetiDeviceType(c.type);
    dev.iPodDriveWindows = dir / "ipod/";
    dev.iPodPathiTunesCache = dir / "cache/";
    ASSERT_TRUE(dev.ReadPhotodatabase(c.database, c.naming));
    ASSERT_EQ(dev.PhotoDatabaseImagesList().Count(), static_cast<int>(s.ipod.size()));
    ASSERT_EQ(dev.PhotoDatabaseAlbumList().Count(), 1);
    // All of the iPod's pictures lie in the one album, "Holiday".
    EXPECT_EQ(dev.PhotoDatabaseAlbumList().Objects(0)->AlbumPhotos.size(), s.ipod.size());
    for (const TSyncedPicture& p : s.ipod) {
      SCOPED_TRACE(p.id);
      // The tile picture: the smallest thumbnail (130 x 88, 5-6-5 pixels), decoded by the catalogue.
      rtl::TMemoryStream stream;
      std::string fullPath;
      ASSERT_TRUE(dev.ReadImageFromITHMB(p.id, {riDisplay, -1}, stBitmap, stream, fullPath));
      TBitmapRGB shown;
      ASSERT_TRUE(LoadBitmapFromBmp(static_cast<const uint8_t*>(stream.Memory()), stream.Size(), shown));
      // Up to 4 per channel may differ, because 5-6-5 pixels keep only 5 or 6 bits per channel and
      // cannot match the source exactly.
      EXPECT_LE(testing::MaxChannelDifference(shown, testing::MakeScenePicture(130, 88, p.seed)), 4);
      // The full-resolution file of an iPod picture, where it has one.
      const bool full = dev.ReadImageFromITHMB(p.id, {riFullResolutionOrMaxSizeThumb, -1}, stJpeg, stream, fullPath);
      std::string file;
      // The path is resolved to a file only when the read succeeded.
      const bool onDisk = full && dev.ResolvePhotoDatabaseFile(fullPath, file);
      // Only iPod pictures with fullResolution set (ids 100 and 101) have a file; the photo cache
      // has none.
      EXPECT_EQ(onDisk, c.type == itiPodWindows && p.fullResolution);
      if (onDisk) {
        // The file must equal PictureJpeg's bytes for the same size and seed, i.e. it was stored
        // unchanged.
        EXPECT_EQ(ReadBytes(file), PictureJpeg(p.width, p.height, p.seed));
      }
    }
  }
}

TEST(Scenario, ZentrixConvertsTheGeneratedHeicPictures) {
  TTempDir dir;
  // Both picture sizes, 384 x 256 and 4032 x 3024, so a phone-size picture is converted as well.
  for (bool phoneSize : {false, true}) {
    SCOPED_TRACE(phoneSize ? "phone size" : "small");
    TScenarioOptions o;
    o.standard = false;
    o.assets = 1;
    o.kinds = TAssetKinds::heic;
    o.phoneSize = phoneSize;
    const TScenario s = MakeScenario(o);
    const std::string heic = dir / s.assets[0].fileName, jpeg = heic + ".jpg";
    ASSERT_TRUE(testing::WriteFile(heic, AssetFileBytes(s, s.assets[0])));
    fs::remove(jpeg);  // a JPEG copy never replaces a file: the earlier round's goes first
    ASSERT_TRUE(zentrix::ConvertFile(zentrix::ZENTRIX_HEIC_TO_JPEG, heic, jpeg));
    heiffix::TestImage image;
    ASSERT_TRUE(heiffix::ReadJpeg(jpeg, image));
    EXPECT_EQ(image.width, static_cast<uint32_t>(s.assets[0].width));
    EXPECT_EQ(image.height, static_cast<uint32_t>(s.assets[0].height));
    // Not a blank picture: the middle row changes along its length.
    std::set<int> reds;
    // The step is width / 16, which gives 16 samples: for a width of 384, the step is 24 and x
    // runs 0, 24, ..., 360. More than four distinct red values are required among them.
    for (uint32_t x = 0; x < image.width; x += image.width / 16) reds.insert(image.At(x, image.height / 2)[0]);
    EXPECT_GT(reds.size(), 4u);
  }
}

TEST(Scenario, TheBackupsOpenAndHoldTheCameraRoll) {
  const TScenario s = MakeScenario();
  // WriteITunesBackup encrypts the backup when the password is not empty, so the first round is
  // plain and the second encrypted.
  for (const std::string password : {"", "sesame ✓"}) {
    SCOPED_TRACE(password.empty() ? "plain" : "encrypted");
    TTempDir dir;
    TDeviceOptions d;
    WriteITunesBackup(dir / d.udid, s, d, password);
    TBackupInfo info;
    info.SetBackupPath(dir / d.udid);
    ASSERT_TRUE(info.ReadManifestplist());
    if (!password.empty()) {
      // A wrong password, a prefix of the right one, must be refused before the right one is
      // accepted.
      EXPECT_FALSE(info.SetPassword("sesame"));
      ASSERT_TRUE(info.SetPassword(password));
    }
    ASSERT_TRUE(info.ReadManifestForPhoto());
    const std::string data = dir / "data/";
    fs::create_directories(data);
    bool library = false, t4031 = false, t4132 = false, t4531 = false;
    // The flags report which files were extracted. Only the library and the 4531 thumbnail file
    // are required here.
    ASSERT_TRUE(info.ExtractFilePhotoConfigs(data, library, t4031, t4132, t4531));
    EXPECT_TRUE(library);
    EXPECT_TRUE(t4531);
    // Fixed-size records of 14,428 bytes per asset: the seven assets give 100,996 bytes.
    EXPECT_EQ(fs::file_size(data + "pscq.qlx"), s.assets.size() * 14428);
    TiDevice dev;
    // The backup holds the library checkpointed with no -wal, so this file alone must list every
    // asset.
    dev.ReadPhotosSqlite(data + "pdsi.qlx");
    EXPECT_EQ(dev.PhotosSqliteImagesList().size(), s.assets.size());
    for (const TAsset& a : s.assets) {
      SCOPED_TRACE(a.DevicePath());
      // A file of the user's copy is never replaced: the earlier asset's copy goes first.
      fs::remove(data + "copy");
      fs::remove(data + "movie");
      // A backup stores the camera roll's device paths under CameraRollDomain/Media/.
      ASSERT_TRUE(info.ExtractFileForPhoto("CameraRollDomain/Media/" + a.DevicePath(), data + "copy",
                                           testsupport::CopyBatchFor(data + "copy")));
      EXPECT_EQ(ReadBytes(data + "copy"), AssetFileBytes(s, a));
      // Only a Live Photo has a movie to extract.
      if (!a.livePhoto) continue;
      ASSERT_TRUE(info.ExtractFileForPhoto("CameraRollDomain/Media/" + a.MoviePath(), data + "movie",
                                           testsupport::CopyBatchFor(data + "movie")));
      EXPECT_EQ(ReadBytes(data + "movie"), MovieFileBytes(a));
    }
  }
}

// Lumora's main window as far as Ostlink can tell: it records the reports.
class THost {
 public:
  // One WM_COPYDATA report: its dwData code, and its payload decoded once as text and once as
  // bytes.
  struct TReport {
    win::DWORD code;
    std::string text, bytes;
  };

  // Registers a window under the class and title that Ostlink's constants name, so that its
  // reports are recorded here.
  THost() {
    win::WNDCLASS wc;
    wc.lpszClassName = ostlink::kHostWindowClass;
    // The procedure captures this, so the object must outlive the window; the destructor destroys
    // the window first.
    wc.lpfnWndProc = [this](win::HWND h, win::UINT msg, win::WPARAM w, win::LPARAM l) -> win::LRESULT {
      // Every other message gets the default handling.
      if (msg != win::WM_COPYDATA) return win::DefWindowProc(h, msg, w, l);
      const auto* cds = reinterpret_cast<const win::COPYDATASTRUCT*>(l);
      // Texts come as Unicode; paths as their UTF-8 bytes widened one by one.
      reports.push_back(
          {static_cast<win::DWORD>(cds->dwData), ostlink::DecodeReportText(*cds), ostlink::DecodeReportBytes(*cds)});
      return 0;
    };
    win::RegisterClass(wc);
    FWindow = win::CreateWindow(ostlink::kHostWindowClass, ostlink::kHostWindowTitle);
  }
  ~THost() {
    win::DestroyWindow(FWindow);
    // The window is destroyed before its class is unregistered.
    win::UnregisterClass(ostlink::kHostWindowClass);
  }
  // Handles reports until done() holds; false when the time ran out.
  bool PumpUntil(const std::function<bool()>& done, int seconds = 60) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      win::ProcessPendingMessages();
      // done() is tested after each batch of handled messages, so a report that has just been
      // handled counts before the deadline is checked.
      if (done()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      // Waits at most 20 ms for the message queue's descriptor to become readable rather than
      // spinning.
      pollfd pfd{win::MessageQueueFd(), POLLIN, 0};
      poll(&pfd, 1, 20);
    }
  }
  // The first report of that code, or null.
  const TReport* Find(win::DWORD code) const {
    // Reports are searched in arrival order; only Request clears the list.
    for (const TReport& r : reports)
      if (r.code == code) return &r;
    return nullptr;
  }
  const TReport* WaitFor(win::DWORD code) {
    // After PumpUntil's default 60 seconds without that report, Find returns null.
    PumpUntil([&] { return Find(code) != nullptr; });
    return Find(code);
  }
  // A request from a worker thread, as Lumora sends it, while this thread handles the reports; the
  // request's final report (null when it has none or none came).
  const TReport* Request(win::HWND connector, win::DWORD code, const std::string* text, win::DWORD last) {
    // Earlier reports are dropped, so Find sees only what this request brings.
    reports.clear();
    // sent is atomic because the worker sets it while this thread reads it in the pump.
    std::atomic<bool> sent{false};
    std::thread worker([&] {
      if (text)
        ostlink::TOstlinkClient::Send(connector, code, *text);
      else
        ostlink::TOstlinkClient::SendWithoutPayload(connector, code);
      sent = true;
    });
    // With last 0, the pump waits only for the send to return; otherwise it also waits for that
    // report.
    EXPECT_TRUE(PumpUntil([&] { return sent && (last == 0 || Find(last) != nullptr); }));
    // The worker must be joined before returning, since it refers to code, text and sent in this
    // frame.
    worker.join();
    return last ? Find(last) : nullptr;
  }
  std::vector<TReport> reports;

 private:
  win::HWND FWindow = 0;
};

TEST(Scenario, OstlinkReportsTheSimulatedDeviceAndCopiesItsLibrary) {
  const TScenario s = MakeScenario();
  md::TSimulatedDeviceFolder devices;
  const TDeviceOptions d;
  WriteSimulatedDevice(devices, s, d);
  TTempDir dir;
  const std::string data = dir / "data/", save = dir / "Sparade bilder/";
  for (const std::string& f : {data + "camera", data + "iPhone/Thumbs", save}) fs::create_directories(f);

  THost host;
  helper::testing::TProgramCopy program(ostlink::kConnectorProgram);
  ostlink::TOstlinkClient client(program.Path(), program.Folder(), {100, 100, false});
  // The simulated devices folder is set in the environment only around GetWindow, so it is there
  // just for that call.
  setenv(md::kSimulatedDevicesVariable, devices.Root().c_str(), 1);
  const win::HWND window = client.GetWindow();
  unsetenv(md::kSimulatedDevicesVariable);
  ASSERT_NE(window, 0u);
  const auto* arrived = host.WaitFor(ostlink::OSTLINK_DEVICE_ARRIVED);
  ASSERT_TRUE(arrived);
  // The fields are joined by -#*##*#-: udid, product type, version and name, all from the default
  // device options.
  EXPECT_EQ(arrived->text, d.udid + "-#*##*#-iPhone14,2-#*##*#-17.1-#*##*#-Anna’s iPhone");
  ASSERT_TRUE(client.Send(ostlink::OSTLINK_DATA_FOLDER, data));

  const auto* list = host.Request(window, ostlink::OSTLINK_READ_PHOTO_LIBRARY, nullptr, ostlink::OSTLINK_FILE_LIST);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->text, "filelist1#12#3#");
  const std::string afc = devices.AfcPath(d.udid) + "/";
  // Each file copied into the data folder under its local name must match the device's file byte
  // for byte, the -wal included.
  for (const auto& [local, device] :
       std::map<std::string, std::string>{{"pdsq.qlx", "PhotoData/Photos.sqlite"},
                                          {"pdsq.qlx-wal", "PhotoData/Photos.sqlite-wal"},
                                          {"pscq.qlx", "PhotoData/Thumbnails/4531.ithmb"},
                                          {"iPhone/Photo Database", "Photos/Photo Database"},
                                          {"iPhone/Thumbs/F3039_1.ithmb", "Photos/Thumbs/F3039_1.ithmb"}}) {
    EXPECT_EQ(ReadBytes(data + local), ReadBytes(afc + device)) << local;
  }
  TiDevice dev;
  dev.ReadPhotosSqlite(data + "pdsq.qlx");
  EXPECT_EQ(dev.PhotosSqliteImagesList().size(), s.assets.size()) << "the asset in the -wal as well";

  // Every asset, a Live Photo's movie first, to the names the manifest gives, in the folder named for the copy.
  rtl::TWriteBatch batch;
  std::string folder;
  // The batch's folder identity is joined to the save folder, and Ostlink is told the result
  // before any copy.
  EXPECT_TRUE(batch.Begin(save) && ostlink::JoinCopyFolder(save, batch.FolderIdentity(), &folder));
  ASSERT_TRUE(client.Send(ostlink::OSTLINK_COPY_FOLDER, folder));
  for (const TAsset& a : s.assets) {
    SCOPED_TRACE(a.DevicePath());
    // The movie's request asks for no final report (last 0), so the check that follows relies on
    // the send having returned.
    if (a.livePhoto) {
      // Requests take the form "source|target", e.g. "DCIM/100APPLE/IMG_0002.MOV|" followed by the
      // save folder and "100APPLEIMG_0002.MOV".
      const std::string movie = a.MoviePath() + "|" + save + DeviceCopyName(a.MoviePath());
      host.Request(window, ostlink::OSTLINK_COPY_LIVE_COMPANION, &movie, 0);
      EXPECT_EQ(ReadBytes(save + DeviceCopyName(a.MoviePath())), MovieFileBytes(a));
    }
    const std::string target = save + DeviceCopyName(a.DevicePath());
    const std::string request = a.DevicePath() + "|" + target;
    const auto* copied =
        host.Request(window, ostlink::OSTLINK_COPY_MEDIA_FILE, &request, ostlink::OSTLINK_MEDIA_COPIED);
    ASSERT_TRUE(copied);
    // The bytes payload carries the target path, so asset 6's non-ASCII name must come back whole.
    EXPECT_EQ(copied->bytes, target);
    EXPECT_EQ(ReadBytes(target), AssetFileBytes(s, a));
  }
  // The synced picture's first thumbnail record, fetched by its range.
  const std::vector<uint8_t> ithmb = ReadBytes(afc + "Photos/Thumbs/F3039_1.ithmb");
  // The range starts at 0 and takes the file's size, so here it covers the whole file, which holds
  // the one synced picture's records.
  const std::string range = "/Photos/Thumbs/F3039_1.ithmb<0>" + std::to_string(ithmb.size()) + "|" + data + "pdbb.qlx";
  ASSERT_TRUE(host.Request(window, ostlink::OSTLINK_COPY_BYTE_RANGE, &range, ostlink::OSTLINK_RANGE_COPIED));
  EXPECT_EQ(ReadBytes(data + "pdbb.qlx"), ithmb);
  client.Stop();
}

// The program: everything written, the manifest matching the files, and a folder in use refused.
TEST(Scenario, MakeFixtureWritesEverySourceAndItsManifest) {
  TTempDir dir;
  const std::string out = dir / "sample";
  // Runs the program hidden and waits up to 120 s. The result is -1 when the program did not start
  // or did not finish in time, else its exit code.
  auto run = [](const std::vector<std::string>& args) {
    std::string error;
    const pid_t pid = win::StartProcess(LUMORA_MAKE_FIXTURE, args, "", win::SW_HIDE, &error);
    int code = -1;
    if (pid <= 0 || !win::WaitForProcess(pid, 120000, &code)) return -1;
    return code;
  };
  // Every source at once, with the password "secret" for the encrypted backup.
  ASSERT_EQ(run({"--encrypted-backup", "secret", "--device", "--backup", "--windows-ipod", "--photo-cache",
                 "--mac-ipod", out}),
            0);
  std::string text;
  ASSERT_TRUE(rtl::ReadWholeFile(out + "/manifest.json", text));
  const nlohmann::json m = nlohmann::json::parse(text);
  // The manifest of a default run must describe the standard scenario, which is rebuilt here for
  // the counts.
  const TScenario s = MakeScenario();
  ASSERT_EQ(m["assets"].size(), s.assets.size());
  // The device's files lie under <path>/<udid>/afc/.
  const std::string afc = m["sources"]["simulatedDevice"]["path"].get<std::string>() + "/" +
                          m["sources"]["simulatedDevice"]["udid"].get<std::string>() + "/afc/";
  for (const nlohmann::json& a : m["assets"]) {
    SCOPED_TRACE(a["devicePath"].get<std::string>());
    const std::vector<uint8_t> file = ReadBytes(afc + a["devicePath"].get<std::string>());
    EXPECT_EQ(file.size(), a["size"].get<size_t>());
    if (a["livePhoto"].get<bool>()) {
      EXPECT_EQ(fs::file_size(afc + a["movieDevicePath"].get<std::string>()), a["movieSize"].get<size_t>());
    }
  }
  // The three standard albums.
  EXPECT_EQ(m["albums"].size(), 3u);
  // Alice, the first person, is on assets 1, 2 and 7.
  EXPECT_EQ(m["persons"][0]["assets"], nlohmann::json::parse("[1, 2, 7]"));
  for (const char* source : {"backup", "encryptedBackup", "windowsIpod", "photoCache", "macIpodImage"})
    EXPECT_TRUE(fs::exists(m["sources"][source]["path"].get<std::string>())) << source;
  EXPECT_FALSE(text.find("secret") != std::string::npos) << "the password stays out of the manifest";
  for (const nlohmann::json& p : m["ipodPictures"])
    if (p.contains("fullResolutionPath")) {
      // Full-resolution paths are relative to the Windows iPod folder, "ipod" in the output.
      EXPECT_TRUE(fs::exists(out + "/ipod/" + p["fullResolutionPath"].get<std::string>()));
    }

  // A second run into the now-filled folder must fail.
  EXPECT_NE(run({"--device", out}), 0) << "a folder that is not empty";
  EXPECT_NE(run({"--assets", "x", dir / "other"}), 0);
  // A non-numeric asset count must fail before the output folder is made.
  EXPECT_FALSE(fs::exists(dir / "other"));
}

}  // namespace
}  // namespace lumora::scenario
