#include "connector/media_file_requests.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "connector/connector_program.h"
#include "connector/connector_protocol.h"
#include "connector/connector_test_support.h"
#include "platform/mobiledevice/simulated_device.h"
#include "platform/rtl/file_io.h"
#include "testing/support/temp_dir.h"

using namespace ostlink;
using ostlink::testing::TConnectorBench;
namespace fs = std::filesystem;

namespace {

TEST(FallbackChain, SharedAlbumFilesTrySixteenPlacesOthersTwelve) {
  const auto shared = FallbackChain("PhotoData/PhotoCloudSharingData/A/B/IMG_1.JPG", "/o/IMG_1.JPG");
  ASSERT_EQ(shared.size(), 16u);
  const std::string base = "PhotoData/PhotoCloudSharingData/A/B/IMG_1";
  EXPECT_EQ(shared[1].devicePath, base + ".poster.JPG");
  EXPECT_EQ(shared[2].localPath, "/o/IMG_1.JPG.medium.JPG");
  EXPECT_EQ(shared[3].devicePath, "PhotoData/Metadata/" + base + ".JPG");
  EXPECT_EQ(shared[5].devicePath, base + ".poster.JPG");
  EXPECT_EQ(shared[6].localPath, "/o/IMG_1.JPG.medium.JPG");
  EXPECT_EQ(shared[15].devicePath, base + ".JPG.mp4");

  const auto plain = FallbackChain("DCIM/100APPLE/IMG_0001.HEIC", "/o/x.HEIC");
  ASSERT_EQ(plain.size(), 12u);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"DCIM/100APPLE/IMG_0001.HEIC", "/o/x.HEIC"},
      {"PhotoData/Metadata/DCIM/100APPLE/IMG_0001.JPG", "/o/x.HEIC.JPG"},
      {"PhotoData/Metadata/DCIM/100APPLE/IMG_0001.jpg", "/o/x.HEIC.jpg"},
      {"PhotoData/Thumbnails/V2/DCIM/100APPLE/IMG_0001.HEIC/5005.JPG", "/o/x.HEIC.JPG"},
      {"DCIM/100APPLE/IMG_0001.HEIC.JPG", "/o/x.HEIC.JPG"},
      {"DCIM/100APPLE/IMG_0001.HEIC.jpg", "/o/x.HEIC.jpg"},
      {"DCIM/100APPLE/IMG_0001.HEIC.PNG", "/o/x.HEIC.PNG"},
      {"DCIM/100APPLE/IMG_0001.HEIC.png", "/o/x.HEIC.png"},
      {"DCIM/100APPLE/IMG_0001.HEIC.MOV", "/o/x.HEIC.MOV"},
      {"DCIM/100APPLE/IMG_0001.HEIC.mov", "/o/x.HEIC.mov"},
      {"DCIM/100APPLE/IMG_0001.HEIC.MP4", "/o/x.HEIC.MP4"},
      {"DCIM/100APPLE/IMG_0001.HEIC.mp4", "/o/x.HEIC.mp4"},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(plain[i].devicePath, expected[i].first) << i;
    EXPECT_EQ(plain[i].localPath, expected[i].second) << i;
  }

  // No "." at all, and a "." only in a folder name.
  const auto noDot = FallbackChain("PhotoCloudSharingData/A/IMG", "/o/IMG");
  EXPECT_EQ(noDot[1].devicePath, "PhotoCloudSharingData/A/IMG.poster");
  EXPECT_EQ(noDot[2].devicePath, "PhotoCloudSharingData/A/IMG.medium");
  EXPECT_EQ(noDot[7].devicePath, "PhotoData/Thumbnails/V2/PhotoCloudSharingData/A/IMG/5005.JPG");
  const auto folderDot = FallbackChain("DCIM/v1.2/IMG", "/o/IMG");
  EXPECT_EQ(folderDot[1].devicePath, "PhotoData/Metadata/DCIM/v1.JPG");
}

TEST(MediaFileRequest, TheFirstPlaceThatHoldsTheFileIsReported) {
  struct Case {
    const char* device;  // D of the request
    const char* found;   // the one file on the device
    const char* suffix;  // what 206 adds to L; nullptr: empty 206
    std::size_t attempts;
  } cases[] = {
      {"DCIM/100APPLE/IMG_0001.HEIC", "DCIM/100APPLE/IMG_0001.HEIC", "", 1},
      {"DCIM/100APPLE/IMG_0001.HEIC", "PhotoData/Metadata/DCIM/100APPLE/IMG_0001.JPG", ".JPG", 2},
      {"DCIM/100APPLE/IMG_0001.HEIC", "PhotoData/Metadata/DCIM/100APPLE/IMG_0001.jpg", ".jpg", 3},
      {"DCIM/100APPLE/IMG_0001.HEIC", "PhotoData/Thumbnails/V2/DCIM/100APPLE/IMG_0001.HEIC/5005.JPG", ".JPG", 4},
      {"DCIM/100APPLE/IMG_0001.HEIC", "DCIM/100APPLE/IMG_0001.HEIC.png", ".png", 8},
      {"DCIM/100APPLE/IMG_0001.HEIC", "DCIM/100APPLE/IMG_0001.HEIC.mp4", ".mp4", 12},
      {"DCIM/100APPLE/IMG_0001.HEIC", "elsewhere", nullptr, 12},
      {"PhotoData/PhotoCloudSharingData/1/2/IMG_7.JPG", "PhotoData/PhotoCloudSharingData/1/2/IMG_7.medium.JPG",
       ".medium.JPG", 3},
      {"PhotoData/PhotoCloudSharingData/1/2/IMG_7.MOV", "PhotoData/PhotoCloudSharingData/1/2/IMG_7.poster.JPG",
       ".poster.JPG", 6},
      {"PhotoData/PhotoCloudSharingData/1/2/IMG_7.JPG", "elsewhere", nullptr, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.device) + " with " + c.found);
    TConnectorBench b;
    b.devices.WriteFile("dev1", c.found, "the picture");
    std::filesystem::create_directories(b.local + "out");
    b.Notify("dev1", md::ADNCI_MSG_CONNECTED);
    b.TakeReports();
    const std::string target = b.local + "out/target.HEIC";
    b.NameCopyFolder(b.local + "out/");
    b.Command(OSTLINK_COPY_MEDIA_FILE, std::string(c.device) + "|" + target);
    if (c.suffix) {
      EXPECT_EQ(b.TakeReports(), "207:11 208:11 208:11 206:" + target + c.suffix);
      EXPECT_EQ(b.ReadLocal(std::string("out/target.HEIC") + c.suffix), "the picture");
    } else {
      EXPECT_EQ(b.TakeReports(), "206-");
    }
    EXPECT_EQ(md::SimulatedInfoRequests(CurrentAfcConnection()).size(), c.attempts);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(b.local + "out")) ++files;
    EXPECT_EQ(files, c.suffix ? 1u : 0u) << "failed attempts leave nothing behind";
  }
}

TEST(MediaFileRequest, LiveCompanionSendsNoFinalReport) {
  TConnectorBench b;
  b.devices.WriteFile("dev1", "DCIM/100APPLE/IMG_0002.MOV", "movie");
  b.Notify("dev1", md::ADNCI_MSG_CONNECTED);
  b.TakeReports();
  b.NameCopyFolder(b.local);
  b.Command(OSTLINK_COPY_LIVE_COMPANION, "DCIM/100APPLE/IMG_0002.MOV|" + b.local + "IMG_0002.MOV");
  EXPECT_EQ(b.TakeReports(), "207:5 208:5 208:5");
  b.Command(OSTLINK_COPY_LIVE_COMPANION, "DCIM/100APPLE/IMG_0003.MOV|" + b.local + "IMG_0003.MOV");
  EXPECT_EQ(b.TakeReports(), "");
  EXPECT_EQ(b.ReadLocal("IMG_0002.MOV"), "movie");
}

TEST(MediaFileRequest, MalformedAndOverlongRequests) {
  TConnectorBench b;
  b.devices.WriteFile("dev1", "a", "x");
  b.Notify("dev1", md::ADNCI_MSG_CONNECTED);
  b.TakeReports();
  b.NameCopyFolder(b.local);
  b.Command(OSTLINK_COPY_MEDIA_FILE, "a");  // no "|"
  b.CommandWithoutPayload(OSTLINK_COPY_MEDIA_FILE);
  b.Command(OSTLINK_COPY_LIVE_COMPANION, "a");
  b.Command(OSTLINK_COPY_MEDIA_FILE, "a|" + b.local + std::string(kMaxRequestBytes, 'n'));
  EXPECT_EQ(b.TakeReports(), "206- 206- 206-");
  EXPECT_TRUE(md::SimulatedInfoRequests(CurrentAfcConnection()).empty());
}

// How many descriptors of this process hold the folder at path (the bench's connector runs in this process).
int DescriptorsOf(const std::string& path) {
  const fs::path folder = fs::canonical(path);
  int count = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    count += fs::read_symlink(e.path(), error) == folder;
  }
  return count;
}

// The copy's folder is held from its 1012 on, and only the folder Lumora holds: a 1012 whose path leads to
// another folder by then is refused and nothing is written; a folder swapped for a link after its 1012 leads no
// file away from it; a new 1012 or an empty one lets the folder go. Before, the connector opened the folder by
// its path for every request, and the files went where the link led.
TEST(MediaFileRequest, OnlyTheFolderLumoraHoldsIsHeldAndWrittenInto) {
  TConnectorBench b;
  b.devices.WriteFile("dev1", "DCIM/100APPLE/IMG_0001.JPG", "picture");
  b.Notify("dev1", md::ADNCI_MSG_CONNECTED);
  b.TakeReports();
  const std::string save = b.local + "save", other = b.local + "other", moved = b.local + "moved";
  fs::create_directories(save);
  fs::create_directories(other);
  auto copy = [&](const std::string& name) {
    b.Command(OSTLINK_COPY_MEDIA_FILE, "DCIM/100APPLE/IMG_0001.JPG|" + save + "/" + name);
    return b.TakeReports();
  };
  auto swap = [&] {
    fs::rename(save, moved);
    fs::create_directory_symlink(other, save);
  };
  auto swapBack = [&] {
    fs::remove(save);
    fs::rename(moved, save);
  };
  // What Lumora's copy holds and names.
  rtl::TFileHandle lumoras = rtl::OpenFile(save, O_RDONLY | O_DIRECTORY);
  std::string text;
  ASSERT_TRUE(JoinCopyFolder(save + "/", rtl::FolderIdentityOf(lumoras), &text));

  swap();
  EXPECT_EQ(b.Command(OSTLINK_COPY_FOLDER, text), kCopyFolderRefused);
  EXPECT_EQ(copy("a.JPG"), "206-");
  swapBack();
  EXPECT_EQ(b.Command(OSTLINK_COPY_FOLDER, text), kCopyFolderHeld);
  swap();
  EXPECT_EQ(copy("b.JPG"), "207:7 208:7 208:7 206:" + save + "/b.JPG");
  EXPECT_EQ(testsupport::ListNames(moved), std::vector<std::string>{"b.JPG"});
  EXPECT_EQ(DescriptorsOf(moved), 2) << "Lumora's and the connector's";
  // Named again while its path leads elsewhere: refused, and the folder held before is let go.
  EXPECT_EQ(b.Command(OSTLINK_COPY_FOLDER, text), kCopyFolderRefused);
  EXPECT_EQ(DescriptorsOf(moved), 1);
  EXPECT_EQ(copy("c.JPG"), "206-");
  swapBack();
  EXPECT_EQ(b.Command(OSTLINK_COPY_FOLDER, text), kCopyFolderHeld);
  EXPECT_EQ(DescriptorsOf(save), 2);
  // An empty 1012 lets it go: a disk could be unmounted now.
  EXPECT_EQ(b.Command(OSTLINK_COPY_FOLDER, ""), kCopyFolderReleased);
  EXPECT_EQ(DescriptorsOf(save), 1);
  EXPECT_EQ(copy("d.JPG"), "206-");
  EXPECT_TRUE(fs::is_empty(other));
  EXPECT_EQ(testsupport::ListNames(save), std::vector<std::string>{"b.JPG"});

  // Each refusal says why, for Lumora's log: nothing at the path now (the folder removed, or a file in its place)
  // is told apart from another folder there.
  fs::rename(save, moved);
  EXPECT_EQ(b.Command(OSTLINK_COPY_FOLDER, text), win::ResultWithErrno(kCopyFolderNotOpened, ENOENT));
  ASSERT_TRUE(rtl::ReplaceFileAtomically(save, std::string_view("x")));
  EXPECT_EQ(b.Command(OSTLINK_COPY_FOLDER, text), win::ResultWithErrno(kCopyFolderNotOpened, ENOTDIR));
  fs::remove(save);
  fs::create_directory_symlink(other, save);
  EXPECT_EQ(b.Command(OSTLINK_COPY_FOLDER, text), kCopyFolderRefused);
  EXPECT_EQ(copy("e.JPG"), "206-");
  EXPECT_TRUE(fs::is_empty(other));
}

}  // namespace
