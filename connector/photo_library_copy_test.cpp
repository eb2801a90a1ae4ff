/*
 * Runs the photo library command against a simulated device through TConnectorBench and checks
 * both the report text and the files left in the local data folder. Each test fills the device
 * with WriteFile, sets the data folder, announces the device with Notify, and discards the
 * resulting reports with TakeReports. It then calls FileList, which sends the command and returns
 * the last report. Without a data folder set beforehand, the command copies nothing and reports a
 * bare "filelist".
 */
#include "connector/photo_library_copy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "connector/connector_program.h"
#include "connector/connector_protocol.h"
#include "connector/connector_test_support.h"
#include "platform/mobiledevice/simulated_device.h"

using namespace ostlink;
using ostlink::testing::TConnectorBench;

namespace {

// The reports of a 202 without the progress reports.
std::string FileList(TConnectorBench& b) {
  // All reports before the last must be file size or bytes-copied reports. The loop's i + 1 < size
  // keeps the final list out of that check.
  b.CommandWithoutPayload(OSTLINK_READ_PHOTO_LIBRARY);
  EXPECT_FALSE(b.reports.empty());
  if (b.reports.empty()) return "<none>";
  const auto last = b.reports.back();
  EXPECT_EQ(last.code, OSTLINK_FILE_LIST);
  for (std::size_t i = 0; i + 1 < b.reports.size(); ++i)
    EXPECT_TRUE(b.reports[i].code == OSTLINK_FILE_SIZE || b.reports[i].code == OSTLINK_BYTES_COPIED);
  // Clearing lets a later FileList in the same test see only its own reports.
  b.reports.clear();
  return last.text;
}

void PrepareDataFolder(TConnectorBench& b) {
  // Both subfolders are created first because the scans write files directly into camera/ and
  // iPhone/Thumbs/.
  std::filesystem::create_directories(b.local + "camera");
  std::filesystem::create_directories(b.local + "iPhone/Thumbs");
  b.Command(OSTLINK_DATA_FOLDER, b.local);
}

TEST(PhotoLibraryCopy, EveryKindOfFileWithItsToken) {
  TConnectorBench b;
  auto put = [&](const char* path, const char* bytes) { b.devices.WriteFile("dev1", path, bytes); };
  put("PhotoData/Photos.sqlite", "library");
  put("PhotoData/Photos.sqlite-shm", "shared memory");  // no -wal on the device
  put("PhotoData/Thumbnails/158x158.ithmb", "158");
  put("PhotoData/Thumbnails/120x120.ithmb", "120");
  put("PhotoData/Thumbnails/4132.ithmb", "4132");
  put("PhotoData/Thumbnails/4031.ithmb", "4031");
  put("Photos/Photo Database", "photo database");
  put("Photos/Thumbs/F3008_1.ithmb", "thumbs");
  // "ithmb" sits at index 0 here, so this file must not be copied.
  put("Photos/Thumbs/ithmbF1", "starts with the text");
  put("Photos/Thumbs/notes.txt", "other");
  put("DCIM/100APPLE/IMG_0001.THM", "thm 1");
  put("DCIM/100APPLE/IMG_0001.JPG", "picture 1");
  put("DCIM/100APPLE/.MISC/IMG_0002.THM", "thm 2 in misc");
  // "THM" at index 0, so it is skipped.
  put("DCIM/100APPLE/THMFIRST", "THM at the start");
  // The top-level .MISC folder is never scanned.
  put("DCIM/.MISC/IMG_0009.THM", "top-level misc is skipped");
  put("DCIM/100APPLE/IMG_0004.MOV", "movie 4");
  put("PhotoData/100APPLE/IMG_0004.THM", "thm 4: its movie exists");
  // IMG_0005 has no JPG, PNG or MOV under DCIM/100APPLE, so it is not copied. In the next line,
  // APPLE at the start of the folder name fails the folder check.
  put("PhotoData/100APPLE/IMG_0005.THM", "thm 5: nothing under DCIM");
  put("PhotoData/APPLE100/IMG_0006.THM", "APPLE at the start of the folder");
  PrepareDataFolder(b);
  // Stale files are placed first. Afterwards -wal must be gone because the device has none, while
  // -shm must hold the device's bytes.
  std::ofstream(b.local + "pdsq.qlx-wal") << "stale log";
  std::ofstream(b.local + "pdsq.qlx-shm") << "stale shm";
  b.Notify("dev1", md::ADNCI_MSG_CONNECTED);
  b.TakeReports();

  // Tokens in order: 1 for the database; 8 because 158x158 is tried before 120x120; 10 because
  // 4132 is tried before 4031; then 3, 5 and 7. The Thumbs copy adds none.
  EXPECT_EQ(FileList(b), "filelist1#8#10#3#5#7#");
  EXPECT_EQ(b.ReadLocal("pdsq.qlx"), "library");
  EXPECT_FALSE(b.LocalExists("pdsq.qlx-wal")) << "an old log must not be applied to the new copy";
  EXPECT_EQ(b.ReadLocal("pdsq.qlx-shm"), "shared memory");
  EXPECT_EQ(b.ReadLocal("pdst.qlx"), "158");
  EXPECT_EQ(b.ReadLocal("adcq.qlx"), "4132");
  EXPECT_FALSE(b.LocalExists("pdcq.qlx"));
  EXPECT_EQ(b.ReadLocal("iPhone/Photo Database"), "photo database");
  EXPECT_EQ(b.ReadLocal("iPhone/Thumbs/F3008_1.ithmb"), "thumbs");
  EXPECT_FALSE(b.LocalExists("iPhone/Thumbs/ithmbF1"));
  EXPECT_FALSE(b.LocalExists("iPhone/Thumbs/notes.txt"));

  std::set<std::string> camera;
  for (const auto& e : std::filesystem::directory_iterator(b.local + "camera")) camera.insert(e.path().filename());
  // 0001 comes straight from DCIM, 0002 from .MISC under its outer folder's name, and 0004 from
  // PhotoData. THMFIRST, 0005 and the top-level .MISC file are absent.
  EXPECT_EQ(camera, (std::set<std::string>{"100APPLESLASHIMG_0001.THM", "100APPLESLASHIMG_0002.THM",
                                           "100APPLESLASHIMG_0004.THM"}));
  EXPECT_EQ(b.ReadLocal("camera/100APPLESLASHIMG_0002.THM"), "thm 2 in misc");
  EXPECT_EQ(b.ReadLocal("camera/100APPLESLASHIMG_0004.THM"), "thm 4: its movie exists");
}

// Each case removes the earlier files of a chain to show that the next one present is taken.
TEST(PhotoLibraryCopy, FirstPresentThumbnailFileWins) {
  struct Case {
    std::vector<const char*> files;
    const char* list;
    const char* local;
  } cases[] = {
      {{"120x120.ithmb", "240x240.ithmb"}, "filelist2#", "pdst.qlx"},
      {{"240x240.ithmb"}, "filelist11#", "pdst.qlx"},
      {{"4031.ithmb", "4531.ithmb"}, "filelist9#", "pdcq.qlx"},
      {{"4531.ithmb"}, "filelist12#", "pscq.qlx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    TConnectorBench b;
    // Each file's content is its own name, so the check against c.files[0] shows which source was
    // copied.
    for (const char* f : c.files) b.devices.WriteFile("dev1", std::string("PhotoData/Thumbnails/") + f, f);
    PrepareDataFolder(b);
    b.Notify("dev1", md::ADNCI_MSG_CONNECTED);
    b.TakeReports();
    EXPECT_EQ(FileList(b), c.list);
    EXPECT_EQ(b.ReadLocal(c.local), c.files[0]);
  }
}

TEST(PhotoLibraryCopy, WithoutPhotoDatabaseThumbsAreNotRead) {
  TConnectorBench b;
  b.devices.WriteFile("dev1", "Photos/Thumbs/F3008_1.ithmb", "thumbs");
  b.devices.WriteFile("dev1", "PhotoData/Photos.sqlite", "library");
  PrepareDataFolder(b);
  b.Notify("dev1", md::ADNCI_MSG_CONNECTED);
  b.TakeReports();
  EXPECT_EQ(FileList(b), "filelist1#");
  // No recorded request on the connection may name /Photos/Thumbs/. This shows the listing itself
  // is skipped, not just its results.
  for (const auto& path : md::SimulatedInfoRequests(CurrentAfcConnection()))
    EXPECT_EQ(path.find("/Photos/Thumbs/"), std::string::npos) << path;
  EXPECT_FALSE(b.LocalExists("iPhone/Thumbs/F3008_1.ithmb"));
}

// Names come from the device: one that is no single local file name ("..", ".", "/" inside, empty) is
// refused, so nothing lands outside the data folder however the name was built.
TEST(PhotoLibraryCopy, DeviceNamesStayInsideTheDataFolder) {
  TConnectorBench b;
  // extra_names adds these entries to the listings of the given device folders, each one a name
  // that would leave its folder or is no single file name.
  b.devices.AddDevice("dev1", R"({"extra_names": {
      "/Photos/Thumbs": ["../../../x.ithmb", "/../../../y.ithmb", "sub/z.ithmb", "", ".", ".."],
      "/PhotoData": ["/../../APPLE"],
      "/DCIM": ["../../../DCIM/100APPLE"],
      "/DCIM/100APPLE": ["../../../../w.THM", "a/b.THM"]}})");
  auto put = [&](const char* path, const char* bytes) { b.devices.WriteFile("dev1", path, bytes); };
  put("Photos/Photo Database", "photo database");
  put("Photos/Thumbs/F1.ithmb", "thumbs");
  // These files sit where the injected names would resolve, so any escaped copy would appear in
  // the tree walked below.
  put("x.ithmb", "escaped");
  put("y.ithmb", "escaped");
  put("APPLE/IMG_1.THM", "escaped");
  put("APPLE/IMG_1.JPG", "picture");
  put("PhotoData/notes", "");
  put("w.THM", "escaped");
  put("DCIM/100APPLE/IMG_2.THM", "thm 2");
  const std::string data = b.local + "data/";
  std::filesystem::create_directories(data + "camera");
  std::filesystem::create_directories(data + "iPhone/Thumbs");
  b.Command(OSTLINK_DATA_FOLDER, data);
  b.Notify("dev1", md::ADNCI_MSG_CONNECTED);
  b.TakeReports();

  // 3 for the Photo Database and 5 for the one valid DCIM THM. There is no 7 because the only
  // PhotoData folder name fails the rule, and no 1 because there is no Photos.sqlite.
  EXPECT_EQ(FileList(b), "filelist3#5#");
  std::set<std::string> top;
  // The walk covers the whole local root, not just data/, so a file written outside data/ would
  // show up.
  for (const auto& e : std::filesystem::recursive_directory_iterator(b.local))
    top.insert(std::filesystem::relative(e.path(), b.local).string());
  EXPECT_EQ(top, (std::set<std::string>{"data", "data/camera", "data/iPhone", "data/iPhone/Photo Database",
                                        "data/iPhone/Thumbs", "data/iPhone/Thumbs/F1.ithmb",
                                        "data/camera/100APPLESLASHIMG_2.THM"}));
}

TEST(PhotoLibraryCopy, LocalNameRule) {
  // "a|b" passes, so the rule does not reject every punctuation character, and names joined with
  // "SLASH" pass.
  for (const char* good : {"IMG_0001.THM", "F1.ithmb", "a|b", "100APPLESLASHIMG_1.THM"})
    EXPECT_TRUE(IsConfinedLocalName(good)) << good;
  // Besides path separators and dot names, a backslash and a byte that is never valid UTF-8 are
  // refused.
  for (const char* bad : {"", ".", "..", "/", "a/b", "/x", "x/", "../x", "..ithmb", "a\\b", "IMG_\xFF.THM"})
    EXPECT_FALSE(IsConfinedLocalName(bad)) << bad;
  // The explicit length keeps the embedded NUL, which a C string literal would end at.
  EXPECT_FALSE(IsConfinedLocalName(std::string("a\0b", 3)));
}

TEST(PhotoLibraryCopy, NothingToCopyAndNoDataFolder) {
  TConnectorBench b;
  // Before any 1011 and before any device: a bare list, nothing written.
  EXPECT_EQ(FileList(b), "filelist");
  b.devices.WriteFile("dev1", "PhotoData/Photos.sqlite", "library");
  b.Notify("dev1", md::ADNCI_MSG_CONNECTED);
  b.TakeReports();
  EXPECT_EQ(FileList(b), "filelist");
  // Even with a connected device, nothing is requested from it while no folder is set.
  EXPECT_TRUE(md::SimulatedInfoRequests(CurrentAfcConnection()).empty()) << "nothing is read without a folder";

  // A device with nothing on it.
  TConnectorBench empty;
  PrepareDataFolder(empty);
  empty.Notify("dev1", md::ADNCI_MSG_CONNECTED);
  empty.TakeReports();
  EXPECT_EQ(FileList(empty), "filelist");
}

}  // namespace
