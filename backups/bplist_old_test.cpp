/*
 * Runs the older converter end to end on temporary files. A dictionary holding each scalar kind
 * and a nested array must come out as the exact indented text. An empty data object, a
 * self-holding array, a missing input and a non-binary input must each give false.
 */
#include "backups/bplist_old.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/plist/bplist_builder.h"
#include "testing/plist/mbdb_builder.h"
#include "testing/support/temp_dir.h"

namespace lumora {
namespace {

using namespace testing;

TEST(BPlistOld, IndentedXmlFile) {
  const testsupport::TempDir dir("lumora_old");
  const std::string in = dir / "in.plist", out = dir / "out.xml";
  WriteFileBytes(in, WriteBPlist(PDict({{"n", PInt(-1)},
                                        {"s", PStr("a&b")},
                                        {"r", PReal(0.25)},
                                        {"d", PDate(1.0)},
                                        {"l", PArray({PBool(true), PUID(3)})}})));
  ASSERT_TRUE(ConvertBinaryPlistToXml(in, out));
  const std::string text = testsupport::ReadFile(out);
  // Lines under the top dictionary get eight spaces and array elements twelve. The ampersand is
  // escaped, 0.25 prints as 0.25, and a date of 1.0 prints as 978307201.
  EXPECT_EQ(text,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<dict>\n"
            "        <key>n</key>\n        <integer>-1</integer>\n"
            "        <key>s</key>\n        <string>a&amp;b</string>\n"
            "        <key>r</key>\n        <real>0.25</real>\n"
            "        <key>d</key>\n        <date>978307201</date>\n"
            "        <key>l</key>\n        <array>\n            <true/>\n            <uid></uid>\n"
            "        </array>\n</dict>\n</plist>\n");
  EXPECT_TRUE(IsBinaryPlist(in));
  EXPECT_FALSE(IsBinaryPlist(out));

  // An empty data object, a loop and a missing input give no output file.
  WriteFileBytes(in, WriteBPlist(PArray({PData({})})));
  EXPECT_FALSE(ConvertBinaryPlistToXml(in, out));
  // The failed conversion also removes the output left by the first conversion.
  EXPECT_FALSE(std::filesystem::exists(out));
  RawBPlist raw;
  // Object 0 is an array whose only element is object 0 itself.
  raw.Add(ArrayObject({0}, 1));
  WriteFileBytes(in, raw.Build({}));
  EXPECT_FALSE(ConvertBinaryPlistToXml(in, out));
  EXPECT_FALSE(ConvertBinaryPlistToXml(dir / "none", out));
  // The earlier XML output does not begin with "bplist", so it is refused as input.
  EXPECT_FALSE(ConvertBinaryPlistToXml(out, dir / "x"));
}

}  // namespace
}  // namespace lumora
