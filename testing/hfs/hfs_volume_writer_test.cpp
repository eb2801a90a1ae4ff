// The writer's volumes as 7-Zip reads them: every folder and file listed with its size, every file extracted
// byte for byte, also when the catalog needs more than one level of nodes.
#include "testing/hfs/hfs_volume_writer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>

#include "platform/programs/archive_tool/captured_process.h"
#include "platform/programs/archive_tool/sevenzip_output.h"
#include "platform/rtl/file_io.h"
#include "testing/hfs/ipod_volume.h"

namespace lumora::testing {
namespace {

namespace fs = std::filesystem;

struct TEntry {
  bool folder = false;
  std::uint64_t size = 0;
};

class HfsVolumeWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/lumora-hfsw.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // 7-Zip's listing of the image: the HFS level's items by path.
  std::map<std::string, TEntry> List(const fs::path& image, std::vector<std::string>* types) {
    std::map<std::string, TEntry> items;
    archive_tool::TSltListingParser parser([&](const archive_tool::TSltItem& item) {
      EXPECT_FALSE(items.count(item.path)) << "listed twice: " << item.path;
      items[item.path] = {item.folder, item.size};
    });
    std::string errors;
    const auto run = archive_tool::RunCaptured("7zz", {"l", "-slt", "--", image.string()}, 60000,
                                               [&](std::string_view b) { parser.Feed(b); },
                                               [&](std::string_view b) { errors += b; });
    parser.Finish();
    EXPECT_TRUE(run.started) << run.error;
    EXPECT_EQ(run.exitCode, 0) << errors;
    *types = parser.ArchiveTypes();
    return items;
  }

  void Extract(const fs::path& image, const fs::path& out) {
    std::string errors;
    const auto run = archive_tool::RunCaptured("7zz", {"x", "-y", "-o" + out.string(), "--", image.string()}, 60000,
                                               [](std::string_view) {}, [&](std::string_view b) { errors += b; });
    EXPECT_EQ(run.exitCode, 0) << errors;
  }

  // Every added file listed and extracted as written, every folder listed, nothing else.
  void Check(const THfsVolumeWriter& writer, const std::string& volume,
             const std::map<std::string, std::vector<uint8_t>>& files, const std::vector<std::string>& folders) {
    const fs::path image = dir_ / "volume.img";
    ASSERT_TRUE(writer.Write(image));
    std::vector<std::string> types;
    const std::map<std::string, TEntry> listed = List(image, &types);
    EXPECT_EQ(types, std::vector<std::string>{"HFS"});
    std::map<std::string, TEntry> expected{{volume, {true, 0}}};
    for (const std::string& f : folders) expected[volume + "/" + f] = {true, 0};
    for (const auto& [path, bytes] : files) {
      expected[volume + "/" + path] = {false, bytes.size()};
      for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        expected[volume + "/" + path.substr(0, slash)] = {true, 0};
      }
    }
    EXPECT_EQ(listed.size(), expected.size());
    for (const auto& [path, e] : expected) {
      auto it = listed.find(path);
      ASSERT_NE(it, listed.end()) << "not listed: " << path;
      EXPECT_EQ(it->second.folder, e.folder) << path;
      if (!e.folder) {
        EXPECT_EQ(it->second.size, e.size) << path;
      }
    }
    Extract(image, dir_ / "out");
    for (const auto& [path, bytes] : files) {
      std::vector<uint8_t> got;
      ASSERT_TRUE(rtl::ReadWholeFile(dir_ / "out" / volume / path, got)) << path;
      EXPECT_TRUE(got == bytes) << "bytes differ: " << path;
    }
  }

  // The catalog B-tree's depth, read from the image as the format lays it out.
  static int CatalogDepth(const std::vector<uint8_t>& image) {
    auto be32 = [&](size_t at) {
      return static_cast<uint32_t>(image[at]) << 24 | static_cast<uint32_t>(image[at + 1]) << 16 |
             static_cast<uint32_t>(image[at + 2]) << 8 | image[at + 3];
    };
    const uint32_t blockSize = be32(1024 + 40);
    const uint32_t catalogStart = be32(1024 + 272 + 16);
    const size_t header = static_cast<size_t>(catalogStart) * blockSize + 14;
    return image[header] << 8 | image[header + 1];
  }

  fs::path dir_;
};

TEST_F(HfsVolumeWriterTest, SevenZipReadsFoldersAndFilesOfEverySize) {
  THfsVolumeWriter w("Test Volume");
  std::map<std::string, std::vector<uint8_t>> files;
  const size_t sizes[] = {0, 1, 4095, 4096, 4097, 2 * 1024 * 1024 + 3};
  for (size_t i = 0; i < std::size(sizes); ++i) {
    files["Deep/er/and/deeper/file" + std::to_string(i) + ".bin"] = PseudoRandomBytes(sizes[i], static_cast<uint32_t>(i));
  }
  files["Zeta.txt"] = PseudoRandomBytes(10, 1);
  files["alpha beta.txt"] = PseudoRandomBytes(20, 2);
  files["Mixed/CaSe/Name.JPG"] = PseudoRandomBytes(30, 3);
  for (const auto& [path, bytes] : files) ASSERT_TRUE(w.AddFile(path, bytes));
  ASSERT_TRUE(w.AddFolder("Empty/Nested"));
  // A file cannot hold children, and a name cannot be both.
  EXPECT_FALSE(w.AddFile("Zeta.txt/inside", {}));
  EXPECT_FALSE(w.AddFolder("ZETA.TXT"));
  EXPECT_FALSE(w.AddFile("a//b", {}));
  EXPECT_FALSE(w.AddFile(std::string(256, 'n'), {}));
  Check(w, "Test Volume", files, {"Empty", "Empty/Nested"});
}

TEST_F(HfsVolumeWriterTest, CatalogOfSeveralLevels) {
  THfsVolumeWriter w("Many");
  std::map<std::string, std::vector<uint8_t>> files;
  // Long names fill leaf nodes fast: enough of them need index nodes above index nodes.
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "folder" + std::to_string(i % 7) + "/" + std::string(120, 'f') + std::to_string(i);
    files[name] = PseudoRandomBytes(static_cast<size_t>(i % 50), static_cast<uint32_t>(i));
    ASSERT_TRUE(w.AddFile(name, files[name]));
  }
  EXPECT_GE(CatalogDepth(w.Build()), 3);
  Check(w, "Many", files, {});
}

TEST_F(HfsVolumeWriterTest, IpodVolume) {
  THfsVolumeWriter w("iPod");
  const auto files = FillIpodVolume(w);
  EXPECT_TRUE(files.count("Photos/Photo Database"));
  EXPECT_TRUE(files.count("Photos/Thumbs/F1019_1.ithmb"));
  Check(w, "iPod", files, {"iPod_Control/iTunes"});
}

}  // namespace
}  // namespace lumora::testing
