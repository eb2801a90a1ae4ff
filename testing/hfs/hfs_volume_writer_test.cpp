// The writer's volumes as 7-Zip reads them: every folder and file listed with its size, every file extracted
// byte for byte, also when the catalog needs more than one level of nodes.
#include "testing/hfs/hfs_volume_writer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "platform/programs/archive_tool/captured_process.h"
#include "platform/programs/archive_tool/sevenzip_output.h"
#include "platform/rtl/file_io.h"
#include "testing/hfs/ipod_volume.h"
#include "testing/support/temp_dir.h"

namespace lumora::testing {
namespace {

namespace fs = std::filesystem;

struct TEntry {
  bool folder = false;
  std::uint64_t size = 0;
};

// A reader of the catalog written from the format's description, for what 7-Zip does not look at: 7-Zip only
// follows the chain of leaf nodes, while the volume's own readers find a name by descending from the root
// through the index nodes, which works only when every level is in the format's order.
class TCatalogReader {
 public:
  explicit TCatalogReader(const std::vector<uint8_t>& image) : FImage(image) {
    FBlockSize = Be32(1024 + 40);
    FCatalog = static_cast<size_t>(Be32(1024 + 272 + 16)) * FBlockSize;  // one extent in these images
    const size_t h = FCatalog + 14;
    FRoot = Be32(h + 2);
    FFirstLeaf = Be32(h + 10);
    FNodeSize = Be16(h + 18);
  }

  // The data of the record with this key, or nullptr.
  const uint8_t* Find(uint32_t parent, const std::u16string& name) const {
    uint32_t node = FRoot;
    for (int guard = 0; guard < 16; ++guard) {
      const size_t n = NodeAt(node);
      const int8_t kind = static_cast<int8_t>(FImage[n + 8]);
      const uint16_t count = Be16(n + 10);
      if (kind == 0) {
        int chosen = -1;
        for (uint16_t i = 0; i < count; ++i) {
          if (Compare(Record(n, i), parent, name) <= 0) chosen = i;
        }
        if (chosen < 0) return nullptr;
        const size_t r = Record(n, static_cast<uint16_t>(chosen));
        node = Be32(r + 2 + Be16(r));
        continue;
      }
      for (uint16_t i = 0; i < count; ++i) {
        const size_t r = Record(n, i);
        if (Compare(r, parent, name) == 0) return FImage.data() + r + 2 + Be16(r);
      }
      return nullptr;
    }
    return nullptr;
  }

  // True when the keys along the chain of leaves only rise.
  bool LeavesInOrder() const {
    uint32_t lastParent = 0;
    std::u16string lastName;
    bool first = true;
    for (uint32_t node = FFirstLeaf; node != 0; node = Be32(NodeAt(node))) {
      const size_t n = NodeAt(node);
      for (uint16_t i = 0; i < Be16(n + 10); ++i) {
        const size_t r = Record(n, i);
        if (!first && Compare(r, lastParent, lastName) <= 0) return false;
        first = false;
        lastParent = Be32(r + 2);
        lastName = Name(r);
      }
    }
    return !first;
  }

  uint32_t Be32(size_t at) const {
    return static_cast<uint32_t>(FImage[at]) << 24 | static_cast<uint32_t>(FImage[at + 1]) << 16 |
           static_cast<uint32_t>(FImage[at + 2]) << 8 | FImage[at + 3];
  }
  uint32_t Be16(size_t at) const { return static_cast<uint32_t>(FImage[at]) << 8 | FImage[at + 1]; }
  uint32_t BlockSize() const { return FBlockSize; }

 private:
  size_t NodeAt(uint32_t node) const { return FCatalog + static_cast<size_t>(node) * FNodeSize; }
  size_t Record(size_t node, uint16_t i) const { return node + Be16(node + FNodeSize - 2 * (i + 1u)); }
  std::u16string Name(size_t r) const {
    std::u16string name;
    for (uint32_t i = 0; i < Be16(r + 6); ++i) name.push_back(static_cast<char16_t>(Be16(r + 8 + 2 * i)));
    return name;
  }
  // The record's key against (parent, name): parent first, then the names with ASCII letters folded.
  int Compare(size_t r, uint32_t parent, const std::u16string& name) const {
    const uint32_t p = Be32(r + 2);
    if (p != parent) return p < parent ? -1 : 1;
    auto fold = [](std::u16string s) {
      for (char16_t& c : s) c = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
      return s;
    };
    const std::u16string a = fold(Name(r)), b = fold(name);
    return a < b ? -1 : a == b ? 0 : 1;
  }

  const std::vector<uint8_t>& FImage;
  uint32_t FBlockSize = 0, FRoot = 0, FFirstLeaf = 0, FNodeSize = 0;
  size_t FCatalog = 0;
};

// Finds every file by descending the catalog from the root and compares its data fork with the bytes.
void ExpectFilesFoundByName(const std::vector<uint8_t>& image,
                            const std::map<std::string, std::vector<uint8_t>>& files) {
  const TCatalogReader catalog(image);
  EXPECT_TRUE(catalog.LeavesInOrder());
  for (const auto& [path, bytes] : files) {
    uint32_t parent = 2;  // the root folder
    const uint8_t* record = nullptr;
    size_t start = 0;
    for (;;) {
      const size_t slash = path.find('/', start);
      const std::string part = path.substr(start, slash - start);
      record = catalog.Find(parent, std::u16string(part.begin(), part.end()));
      ASSERT_NE(record, nullptr) << "not found: " << part << " of " << path;
      if (slash == std::string::npos) break;
      ASSERT_EQ(record[1], 1) << "not a folder: " << part;
      parent = static_cast<uint32_t>(record[8]) << 24 | record[9] << 16 | record[10] << 8 | record[11];
      start = slash + 1;
    }
    ASSERT_EQ(record[1], 2) << "not a file: " << path;
    const size_t at = static_cast<size_t>(record - image.data());
    const uint64_t size = static_cast<uint64_t>(catalog.Be32(at + 88)) << 32 | catalog.Be32(at + 92);
    const uint32_t firstBlock = catalog.Be32(at + 88 + 16);
    ASSERT_EQ(size, bytes.size()) << path;
    const size_t offset = static_cast<size_t>(firstBlock) * catalog.BlockSize();
    ASSERT_LE(offset + size, image.size()) << path;
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(offset))) << path;
  }
}

class HfsVolumeWriterTest : public ::testing::Test {
 protected:
  // 7-Zip's listing of the image: the HFS level's items by path.
  std::map<std::string, TEntry> List(const fs::path& image, std::vector<std::string>* types) {
    std::map<std::string, TEntry> items;
    archive_tool::TSltListingParser parser([&](const archive_tool::TSltItem& item) {
      EXPECT_FALSE(items.count(item.path)) << "listed twice: " << item.path;
      items[item.path] = {item.folder, item.size};
    });
    std::string errors;
    const auto run = archive_tool::RunCaptured(
        "7zz", {"l", "-slt", "--", image.string()}, 60000, [&](std::string_view b) { parser.Feed(b); },
        [&](std::string_view b) { errors += b; });
    parser.Finish();
    EXPECT_TRUE(run.started) << run.error;
    EXPECT_EQ(run.exitCode, 0) << errors;
    *types = parser.ArchiveTypes();
    return items;
  }

  void Extract(const fs::path& image, const fs::path& out) {
    std::string errors;
    const auto run = archive_tool::RunCaptured(
        "7zz", {"x", "-y", "-o" + out.string(), "--", image.string()}, 60000, [](std::string_view) {},
        [&](std::string_view b) { errors += b; });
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

  const testsupport::TempDir tmp_{"lumora-hfsw"};
  const fs::path dir_ = tmp_.Path();
};

TEST_F(HfsVolumeWriterTest, SevenZipReadsFoldersAndFilesOfEverySize) {
  THfsVolumeWriter w("Test Volume");
  std::map<std::string, std::vector<uint8_t>> files;
  const size_t sizes[] = {0, 1, 4095, 4096, 4097, 2 * 1024 * 1024 + 3};
  for (size_t i = 0; i < std::size(sizes); ++i) {
    files["Deep/er/and/deeper/file" + std::to_string(i) + ".bin"] =
        PseudoRandomBytes(sizes[i], static_cast<uint32_t>(i));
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
  ExpectFilesFoundByName(w.Build(), files);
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
  const std::vector<uint8_t> image = w.Build();
  EXPECT_GE(CatalogDepth(image), 3);
  ExpectFilesFoundByName(image, files);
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
