// Requests whose device part a hostile device chose (file names with "|", zero bytes, "\", "..", bytes that
// are not UTF-8) and local paths that try to leave the folder Lumora named: the connector writes only inside
// the copy's folder (or the data folder for a byte range), never through a link, and never over a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>

#include "connector/connector_program.h"
#include "connector/connector_protocol.h"
#include "connector/connector_test_support.h"
#include "connector/media_file_requests.h"
#include "platform/mobiledevice/simulated_device.h"
#include "platform/rtl/file_io.h"
#include "platform/rtl/local_name.h"
#include "platform/rtl/text_encoding.h"
#include "testing/support/folder_swapper.h"
#include "testing/support/temp_dir.h"

using namespace ostlink;
using ostlink::testing::TConnectorBench;
namespace fs = std::filesystem;

namespace {

// A user's folders around the copy's folder: save/ (the copy's), data/ (the data folder), a file beside
// save/ and one in outside/, which save/Linked leads to.
struct THostileBench : TConnectorBench {
  THostileBench() {
    fs::create_directories(local + "save");
    fs::create_directories(local + "data");
    fs::create_directories(local + "outside");
    testsupport::WriteFile(local + "victim.desktop", "the user's launcher");
    testsupport::WriteFile(local + "outside/x.conf", "the user's settings");
    fs::create_symlink(local + "outside", local + "save/Linked");
    save = local + "save/";
    Notify("dev1", md::ADNCI_MSG_CONNECTED);
    TakeReports();
    Command(OSTLINK_DATA_FOLDER, local + "data/");
    NameCopyFolder(save);
  }
  // Every entry outside save/ (and data/ unless withData) with its bytes (a link by its target): what must
  // never change.
  std::map<std::string, std::string> Outside(bool withData = true) const {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(local); it != fs::recursive_directory_iterator(); ++it) {
      const std::string path = it->path().string();
      if (path.rfind(save, 0) == 0 && path != save + "Linked") continue;
      if (!withData && path.rfind(local + "data/", 0) == 0) continue;
      if (it->is_symlink())
        entries[path] = "-> " + fs::read_symlink(it->path()).string();
      else if (it->is_regular_file())
        entries[path] = testsupport::ReadFile(path);
      else
        entries[path] = "folder";
    }
    return entries;
  }
  std::string save;
};

TEST(HostileRequests, ADeviceNameCannotMoveTheSplitOrCutTheRequest) {
  THostileBench b;
  b.devices.WriteFile("dev1", "DCIM/100APPLE/IMG_0003.JPG", "picture");
  const auto before = b.Outside();
  // The device's own "|" and a zero byte: once the split came at the device's "|" and the zero cut off
  // Lumora's real local path, so the device named the file that was replaced.
  b.Command(OSTLINK_COPY_MEDIA_FILE, "DCIM/100APPLE/IMG_0003.JPG|" + b.local + "outside/x.conf" + std::string(1, '\0') +
                                         "|" + b.save + "100APPLEIMG_0003.JPG");
  b.Command(OSTLINK_COPY_MEDIA_FILE,
            "DCIM/100APPLE/IMG_0003.JPG|" + b.local + "outside/x.conf|" + b.save + "100APPLEIMG_0003.JPG");
  EXPECT_EQ(b.TakeReports(), "206- 206-");
  EXPECT_EQ(b.Outside(), before);
  EXPECT_TRUE(fs::is_empty(b.local + "data"));

  // Lumora never makes such a request: the device part may hold neither "|" nor a zero byte.
  std::string text;
  EXPECT_FALSE(JoinMediaRequest("IMG_0003.JPG|/x.conf", b.save + "a", &text));
  EXPECT_FALSE(JoinMediaRequest(std::string("IMG\0.JPG", 8), b.save + "a", &text));
  EXPECT_FALSE(JoinMediaRequest("IMG.JPG", b.save + std::string("a\0b", 3), &text));
  ASSERT_TRUE(JoinMediaRequest("DCIM/IMG.JPG", b.save + "a|b", &text));
  std::string device, local;
  ASSERT_TRUE(SplitMediaRequest(text, &device, &local));
  EXPECT_EQ(device, "DCIM/IMG.JPG");
  EXPECT_EQ(local, b.save + "a|b");
}

TEST(HostileRequests, LocalPathsStayInsideTheFolderLumoraNamed) {
  THostileBench b;
  b.devices.WriteFile("dev1", "DCIM/100APPLE/IMG_0001.JPG", "picture");
  const auto before = b.Outside();
  const std::string d = "DCIM/100APPLE/IMG_0001.JPG|";
  // "\" is a plain byte of a name here: this is one file inside save/, not a climb to the victim.
  b.Command(OSTLINK_COPY_MEDIA_FILE, d + b.save + "\\..\\victim.desktop");
  EXPECT_EQ(b.TakeReports(), "207:7 208:7 208:7 206:" + b.save + "\\..\\victim.desktop");
  EXPECT_EQ(b.ReadLocal("save/\\..\\victim.desktop"), "picture");
  for (const std::string& l : {b.save + "../victim.desktop", b.save + "Linked/x.conf", b.save + "Linked/new",
                               b.save + "Missing/IMG.JPG", b.save, b.local + "victim.desktop",
                               std::string("victim.desktop"), b.save + "./IMG.JPG", b.save + "a//IMG.JPG"}) {
    b.Command(OSTLINK_COPY_MEDIA_FILE, d + l);
    EXPECT_EQ(b.TakeReports(), "206-") << l;
  }
  // A byte range goes only into the data folder.
  b.Command(OSTLINK_COPY_BYTE_RANGE, "DCIM/100APPLE/IMG_0001.JPG<0>3|" + b.local + "victim.desktop");
  b.Command(OSTLINK_COPY_BYTE_RANGE, "DCIM/100APPLE/IMG_0001.JPG<0>3|" + b.local + "data/../victim.desktop");
  EXPECT_EQ(b.TakeReports(), "205- 205-");
  b.Command(OSTLINK_COPY_BYTE_RANGE, "DCIM/100APPLE/IMG_0001.JPG<0>3|" + b.local + "data/pdbb.qlx");
  EXPECT_EQ(b.TakeReports(), "205-");
  EXPECT_EQ(b.ReadLocal("data/pdbb.qlx"), "pic");
  // A range longer than any thumbnail record is refused before anything is read or allocated: the local file
  // is left empty, so that no earlier item's bytes are taken for it.
  b.devices.WriteFile("dev1", "big.ithmb", std::string(kMaxRangeBytes + 16, 'r'));
  b.Command(OSTLINK_COPY_BYTE_RANGE,
            "big.ithmb<0>" + std::to_string(kMaxRangeBytes + 1) + "|" + b.local + "data/pdbb.qlx");
  EXPECT_EQ(b.TakeReports(), "205-");
  EXPECT_EQ(b.ReadLocal("data/pdbb.qlx"), "");
  b.Command(OSTLINK_COPY_BYTE_RANGE,
            "big.ithmb<16>" + std::to_string(kMaxRangeBytes) + "|" + b.local + "data/pdbb.qlx");
  EXPECT_EQ(b.TakeReports(), "205-");
  EXPECT_EQ(b.ReadLocal("data/pdbb.qlx").size(), kMaxRangeBytes);
  b.Command(OSTLINK_COPY_BYTE_RANGE, "DCIM/100APPLE/IMG_0001.JPG<0>3|" + b.local + "data/pdbb.qlx");
  b.TakeReports();
  EXPECT_EQ(b.Outside().size(), before.size() + 1);  // data/pdbb.qlx
  auto after = b.Outside();
  after.erase(b.local + "data/pdbb.qlx");
  EXPECT_EQ(after, before);

  // Without a copy folder, with one that is no whole path, or one named without its identity, nothing is
  // written.
  TConnectorBench fresh;
  fresh.devices.WriteFile("dev1", "a", "x");
  fresh.Notify("dev1", md::ADNCI_MSG_CONNECTED);
  fresh.TakeReports();
  fresh.Command(OSTLINK_COPY_MEDIA_FILE, "a|" + fresh.local + "a");
  std::string relative;
  ASSERT_TRUE(JoinCopyFolder("relative/", {1, 2}, &relative));
  EXPECT_EQ(fresh.Command(OSTLINK_COPY_FOLDER, relative), kCopyFolderUnidentified);
  fresh.Command(OSTLINK_COPY_MEDIA_FILE, "a|relative/a");
  EXPECT_EQ(fresh.Command(OSTLINK_COPY_FOLDER, fresh.local), kCopyFolderUnidentified);
  fresh.Command(OSTLINK_COPY_MEDIA_FILE, "a|" + fresh.local + "a");
  EXPECT_EQ(fresh.TakeReports(), "206- 206- 206-");
  EXPECT_FALSE(fresh.LocalExists("a"));
}

TEST(HostileRequests, FallbackRenditionsNeverReplaceAFile) {
  THostileBench b;
  b.devices.WriteFile("dev1", "PhotoData/Metadata/DCIM/100APPLE/IMG_0003.JPG", "rendition");
  testsupport::WriteFile(b.save + "100APPLEIMG_0003.JPG.JPG", "the user's");
  const std::string request = "DCIM/100APPLE/IMG_0003.JPG|" + b.save + "100APPLEIMG_0003.JPG";
  b.Command(OSTLINK_COPY_MEDIA_FILE, request);
  b.Command(OSTLINK_COPY_MEDIA_FILE, request);
  EXPECT_EQ(b.TakeReports(), "207:9 208:9 208:9 206:" + b.save + "100APPLEIMG_0003.JPG(1).JPG" +
                                 " 207:9 208:9 208:9 206:" + b.save + "100APPLEIMG_0003.JPG(2).JPG");
  EXPECT_EQ(b.ReadLocal("save/100APPLEIMG_0003.JPG.JPG"), "the user's");
  EXPECT_EQ(b.ReadLocal("save/100APPLEIMG_0003.JPG(1).JPG"), "rendition");
  EXPECT_EQ(b.ReadLocal("save/100APPLEIMG_0003.JPG(2).JPG"), "rendition");
  // The original itself, under a name taken meanwhile, goes beside it too.
  b.devices.WriteFile("dev1", "DCIM/100APPLE/IMG_0004.JPG", "original");
  testsupport::WriteFile(b.save + "taken.JPG", "the user's");
  b.Command(OSTLINK_COPY_MEDIA_FILE, "DCIM/100APPLE/IMG_0004.JPG|" + b.save + "taken.JPG");
  EXPECT_EQ(b.TakeReports(), "207:8 208:8 208:8 206:" + b.save + "taken(1).JPG");
  EXPECT_EQ(b.ReadLocal("save/taken.JPG"), "the user's");
}

// The adversary of the connector's write: save/Album is swapped for a link to outside/ and back as fast as a
// thread can while requests write into it. Each request either writes its file whole into the real folder
// and reports it, or reports nothing written; nothing ever lands outside. Before, the connector checked the
// path as it read the request and then opened it by the path again: files went through the link. A folder
// of another user (one who could move the file anywhere) is never written into either.
TEST(HostileRequests, AFolderSwappedForALinkOrOfAnotherUserIsNeverWrittenThrough) {
  THostileBench b;
  b.devices.WriteFile("dev1", "DCIM/100APPLE/IMG_0001.JPG", "picture");
  fs::create_directories(b.save + "Album");
  const auto before = b.Outside();
  int written = 0;
  {
    testsupport::TFolderSwapper swapper(b.save + "Album", b.local + "outside");
    for (int i = 0; i < 300; ++i) {
      const std::string target = b.save + "Album/IMG_" + std::to_string(i) + ".JPG";
      b.Command(OSTLINK_COPY_MEDIA_FILE, "DCIM/100APPLE/IMG_0001.JPG|" + target);
      const std::string reports = b.TakeReports();
      if (reports == "206-") continue;
      EXPECT_EQ(reports, "207:7 208:7 208:7 206:" + target);
      ++written;
    }
    EXPECT_GT(swapper.Swaps(), 100u) << "the adversary was at work";
  }
  EXPECT_GT(written, 0);
  EXPECT_EQ(b.Outside(), before);
  const std::vector<std::string> names = testsupport::ListNames(b.save + "Album");
  EXPECT_EQ(names.size(), static_cast<size_t>(written));
  for (const std::string& name : names) EXPECT_EQ(b.ReadLocal("save/Album/" + name), "picture") << name;

  if (::geteuid() != 0) return;  // only root can make a folder of another user
  fs::create_directories(b.save + "Theirs");
  ASSERT_EQ(::chown((b.save + "Theirs").c_str(), 65534, 65534), 0);
  b.Command(OSTLINK_COPY_MEDIA_FILE, "DCIM/100APPLE/IMG_0001.JPG|" + b.save + "Theirs/IMG.JPG");
  EXPECT_EQ(b.TakeReports(), "206-");
  EXPECT_TRUE(fs::is_empty(b.save + "Theirs"));
}

TEST(HostileRequests, DevicePathsAndLocalPathsTravelByteExact) {
  THostileBench b;
  b.devices.WriteFile("dev1", "DCIM/100APPLE/IMG_\xFF.JPG", "named in Latin-1");
  testsupport::WriteFile(b.save + "IMG_\xEF\xBF\xBD.JPG", "the user's");  // U+FFFD
  // A device name that is not UTF-8 reaches the device as it is; once it arrived as U+FFFD and the file
  // could never be copied, and the local name replaced the user's file of that spelling.
  b.Command(OSTLINK_COPY_MEDIA_FILE, "DCIM/100APPLE/IMG_\xFF.JPG|" + b.save + "IMG_\xFF.JPG");
  EXPECT_EQ(b.TakeReports(), "207:16 208:16 208:16 206:" + b.save + "IMG_\xFF.JPG");
  EXPECT_EQ(b.ReadLocal("save/IMG_\xFF.JPG"), "named in Latin-1");
  EXPECT_EQ(b.ReadLocal("save/IMG_\xEF\xBF\xBD.JPG"), "the user's");

  // The request text is whole or refused: no zero inside, its zero at its end, within cbData.
  auto units = [](std::u16string text) {
    std::vector<std::uint8_t> bytes;
    for (char16_t u : text) bytes.insert(bytes.end(), {std::uint8_t(u & 0xFF), std::uint8_t(u >> 8)});
    return bytes;
  };
  const std::u16string good = rtl::BytesToUtf16Escaped("DCIM/100APPLE/IMG_\xFF.JPG|" + b.save + "a.JPG");
  b.RawCommand(OSTLINK_COPY_MEDIA_FILE, units(good));                         // no terminating zero
  b.RawCommand(OSTLINK_COPY_MEDIA_FILE, units(good + u'\0' + u'x' + u'\0'));  // a zero inside
  b.RawCommand(OSTLINK_COPY_MEDIA_FILE, units(u"\xD800" + good + u'\0'));     // a unit no request holds
  auto odd = units(good + u'\0');
  odd.push_back(0);
  b.RawCommand(OSTLINK_COPY_MEDIA_FILE, odd);
  EXPECT_EQ(b.TakeReports(), "206- 206- 206- 206-");
  EXPECT_FALSE(b.LocalExists("save/a.JPG"));
  b.RawCommand(OSTLINK_COPY_MEDIA_FILE, units(good + u'\0'));
  EXPECT_EQ(b.TakeReports(), "207:16 208:16 208:16 206:" + b.save + "a.JPG");
}

// Random bytes as requests, random tails after the copy's folder and random device names made local by the
// one rule: whatever is written lies inside the copy's folder, and nothing outside it changes.
TEST(HostileRequests, RandomRequestsNeverWriteOutsideTheCopyFolder) {
  THostileBench b;
  const std::vector<std::string> deviceFiles = {"DCIM/100APPLE/IMG_0001.JPG", "a",
                                                "PhotoData/Metadata/DCIM/100APPLE/IMG_0002.JPG",
                                                "DCIM/100APPLE/IMG_0002.HEIC.MOV"};
  for (const std::string& f : deviceFiles) b.devices.WriteFile("dev1", f, "x");
  const auto before = b.Outside(false);
  std::mt19937 rng(28);
  auto bytes = [&](std::size_t max) {
    std::string s(rng() % (max + 1), '\0');
    for (char& c : s) c = static_cast<char>(rng() % 256);
    return s;
  };
  const std::vector<std::string> pieces = {"..",      "/",   "\\", std::string(1, '\0'), "Linked", ".", "|", "<0>3",
                                           "IMG.JPG", "../", "//"};
  auto tail = [&] {
    std::string t;
    for (int n = static_cast<int>(rng() % 5); n >= 0; --n)
      t += rng() % 3 == 0 ? bytes(8) : pieces[rng() % pieces.size()];
    return t;
  };
  int written = 0;
  for (int round = 0; round < 3000; ++round) {
    const win::DWORD code = std::vector<win::DWORD>{OSTLINK_COPY_MEDIA_FILE, OSTLINK_COPY_LIVE_COMPANION,
                                                    OSTLINK_COPY_BYTE_RANGE}[rng() % 3];
    const std::string device = rng() % 4 == 0 ? bytes(20) : deviceFiles[rng() % deviceFiles.size()];
    switch (round % 3) {
      case 0: {  // raw bytes as the payload
        std::vector<std::uint8_t> raw(rng() % 200);
        for (auto& c : raw) c = static_cast<std::uint8_t>(rng() % 4 == 0 ? 0 : rng() % 256);
        b.RawCommand(code, raw);
        break;
      }
      case 1:  // the copy's folder or the data folder, then anything
        b.Command(code, device + "|" + (rng() % 2 ? b.save : b.local + "data/") + tail());
        break;
      default: {  // a device name made local by the rule: always one file inside the folder
        const std::string name = rtl::LocalFileName(bytes(300) + tail());
        ASSERT_TRUE(rtl::IsPathInsideFolder(b.save, b.save + name)) << name;
        if (round % 15 == 2) {
          std::string text;
          ASSERT_TRUE(JoinMediaRequest(deviceFiles[0], b.save + name, &text));
          b.Command(OSTLINK_COPY_MEDIA_FILE, text);
          ASSERT_FALSE(b.reports.empty());
          EXPECT_EQ(b.reports.back().bytes.rfind(b.save + name.substr(0, name.rfind('.')), 0), 0u) << name;
        }
        break;
      }
    }
    for (const auto& r : b.reports) {
      if (r.code != OSTLINK_MEDIA_COPIED || !r.hasData) continue;
      ++written;
      ASSERT_TRUE(rtl::IsPathInsideFolder(b.save, r.bytes)) << r.bytes;
      ASSERT_EQ(r.bytes.find('/', b.save.size()), std::string::npos) << r.bytes;
    }
    b.reports.clear();
    if (round % 500 == 499) ASSERT_EQ(b.Outside(false), before) << "round " << round;
  }
  EXPECT_GT(written, 100);
  // Inside save/: plain files only, besides the user's link.
  for (const auto& e : fs::directory_iterator(b.save)) {
    if (e.path().filename() == "Linked") continue;
    EXPECT_TRUE(e.is_regular_file() && !e.is_symlink()) << e.path();
  }
  // The data folder holds at most the range file's name family: nothing else was made there.
  for (const auto& e : fs::recursive_directory_iterator(b.local + "data")) EXPECT_TRUE(e.is_regular_file()) << e.path();
}

}  // namespace
