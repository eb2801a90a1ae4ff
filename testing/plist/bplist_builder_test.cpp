/*
 * Checks the plist builder against a separate reader. Each fixture tree is written with
 * WriteBPlist, read back through PlistlibCanonical and compared with Canonical of the same tree. A
 * second case checks that forced offset and reference widths land in the trailer and that the
 * document still reads.
 */
#include "testing/plist/bplist_builder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/plist/keyed_archiver.h"
#include "testing/plist/mbdb_builder.h"
#include "testing/plist/plistlib_check.h"
#include "testing/support/temp_dir.h"

namespace lumora::testing {
namespace {

// The fixtures are only worth something when another reader agrees with them.
TEST(BPlistBuilder, PlistlibReadsWhatTheBuilderWrites) {
  // Holds bytes at or above 0x80, so it is written as UTF-16, and it is longer than 14 code units,
  // so its count follows the marker.
  std::string long16 = "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 long enough to need a count";
  // The integers sit at each width boundary: 255 and 256, 70000, 1<<40, -1 in 8 bytes and
  // 0xFFFFFFFF still in 4. The twenty equal integers share one object under the default sharing.
  // The UIDs take 1, 2 and 4 bytes, with markers 80, 81 and 83.
  const std::vector<PValue> trees = {
      PDict({{"int1", PInt(255)},
             {"int2", PInt(256)},
             {"int4", PInt(70000)},
             {"int8", PInt(1LL << 40)},
             {"neg", PInt(-1)},
             {"big4", PInt(0xFFFFFFFFLL)},
             {"t", PBool(true)},
             {"f", PBool(false)},
             {"real", PReal(2.5)},
             {"single", PReal32(0.1f)},
             {"date", PDate(86400.0)},
             {"data", PData({0, 1, 2, 255})},
             {"ascii", PStr("hello")},
             {"utf16", PStr16("abc")},
             {"unicode", PStr(long16)},
             {"longascii", PStr(std::string(300, 'x'))},
             {"array", PArray({PInt(1), PStr("hello"), PArray({})})},
             {"empty", PDict({})}}),
      PArray(std::vector<PValue>(20, PInt(7))),
      MBFileArchive({3, Bytes(44, 0x5A), "Media/PhotoData/Photos.sqlite", 10, 20}),
      PArray({PUID(1), PUID(300), PUID(70000)}),
  };
  const testsupport::TempDir dir("lumora_builder");
  for (size_t i = 0; i < trees.size(); ++i) {
    const std::string file = dir / (std::to_string(i) + ".plist");
    WriteFileBytes(file, WriteBPlist(trees[i]));
    std::string error;
    auto seen = PlistlibCanonical(file, &error);
    ASSERT_TRUE(seen.has_value()) << error;
    EXPECT_EQ(*seen, Canonical(trees[i])) << "tree " << i;
  }
}

TEST(BPlistBuilder, WidthsCanBeForced) {
  // The options in field order are magic, offsetSize 8, refSize 2 and sharing on.
  const Bytes wide = WriteBPlist(PArray({PInt(1)}), {"bplist00", 8, 2, true});
  ASSERT_GE(wide.size(), 32u);
  // The trailer is the last 32 bytes and starts with six zero bytes, so the offset width sits 26
  // bytes from the end and the reference width 25.
  EXPECT_EQ(wide[wide.size() - 26], 8);
  EXPECT_EQ(wide[wide.size() - 25], 2);
  const testsupport::TempDir dir("lumora_builder");
  const std::string file = dir / "wide.plist";
  WriteFileBytes(file, wide);
  auto seen = PlistlibCanonical(file);
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(*seen, "[1]");
}

}  // namespace
}  // namespace lumora::testing
