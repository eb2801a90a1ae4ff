/*
 * Checks the three readers against hand-written listings and progress text. Each case is fed
 * whole, one byte at a time and in small pieces, so state carried across Feed calls must give the
 * same answer. The parameterized cases pair a text with its expected HFS, iPod and byte results,
 * or its percentage and end flag. The plain tests cover the items and levels handed over, the
 * line-length bound and the kept error lines.
 */
#include "platform/programs/archive_tool/sevenzip_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace archive_tool {
namespace {

// The shape of 7-Zip's technical listing, written out by hand from its documented layout.
const char* const kPreamble =
    "\n7-Zip (z) 22.01 (x64) : Copyright (c) 1999-2022 Igor Pavlov : 2022-07-15\n"
    " 64-bit locale=C.UTF-8 Threads:8\n\nScanning the drive for archives:\n1 file, 3842048 bytes (3752 KiB)\n\n"
    "Listing archive: /dev/sdb\n\n";

// Wraps items in a one-level listing of Type HFS, followed by the empty line and "----------", so
// the items land in the item list.
std::string Hfs(const std::string& items) {
  return std::string(kPreamble) +
         "--\nPath = /dev/sdb\nType = HFS\nPhysical Size = 3842048\nMethod = HFS+\nCluster Size = 4096\n\n"
         "----------\n" +
         items;
}

// Builds one item ended by an empty line. Keys the parser does not use, such as "Packed Size",
// show that they are skipped.
std::string Item(const std::string& path, bool folder, const std::string& size) {
  return "Path = " + path + "\nFolder = " + (folder ? "+" : "-") + "\nSize = " + size +
         "\nPacked Size = \nModified = 2020-01-01 00:00:00\nMode = -rw-r--r--\n\n";
}

// The volume's name "iPod" comes first in every path. The two files make 693 + 565920 bytes.
const std::string kIpodItems = Item("iPod", true, "") + Item("iPod/iPod_Control", true, "") +
                               Item("iPod/Photos", true, "") + Item("iPod/Photos/Photo Database", false, "693") +
                               Item("iPod/Photos/Thumbs/F1019_1.ithmb", false, "565920");

struct TListingCase {
  const char* name;
  std::string text;
  bool hfs;
  bool ipod;
  std::uint64_t bytes;
};
// Names the case in gtest's output instead of printing its whole text.
void PrintTo(const TListingCase& c, std::ostream* os) { *os << c.name; }

class ListingTest : public ::testing::TestWithParam<TListingCase> {};

TEST_P(ListingTest, TellsIpodsFromOtherVolumes) {
  const TListingCase& c = GetParam();
  // Fed whole and byte by byte, the answer is the same.
  for (size_t piece : {c.text.size() + 1, size_t{1}, size_t{7}}) {
    TIpodListingCheck check;
    for (size_t i = 0; i < c.text.size(); i += piece) check.Feed(std::string_view(c.text).substr(i, piece));
    check.Finish();
    EXPECT_EQ(check.IsHfs(), c.hfs) << c.name << " piece " << piece;
    EXPECT_EQ(check.IsIpod(), c.ipod) << c.name << " piece " << piece;
    EXPECT_EQ(check.FileBytes(), c.bytes) << c.name << " piece " << piece;
  }
}

// An MBR level whose parent item ("----") has its own "Path = 0.img", then an HFS level opened
// from it. That path must not become an item, and HFS is the innermost type.
const std::string kMbrIpod =
    std::string(kPreamble) +
    "--\nPath = /dev/sdb\nType = MBR\nPhysical Size = 8388608\n----\nPath = 0.img\nSize = 3842048\n"
    "--\nPath = 0.img\nType = HFS\nPhysical Size = 3842048\n\n----------\n" +
    kIpodItems;

// File bytes count whatever the volume, so the FAT drive still gives 693 + 565920. A folder named
// Photo Database adds nothing, and neither do "12x" or a 23-digit size. "----------" in the
// preamble opens no item list, and a new Path without the empty line ends the previous item.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListingTest,
    ::testing::Values(
        TListingCase{"ipod", Hfs(kIpodItems), true, true, 693 + 565920},
        TListingCase{"ipod without the volume's name",
                     Hfs(Item("iPod_Control", true, "") + Item("Photos/Photo Database", false, "10")), true, true, 10},
        TListingCase{"names in another case",
                     Hfs(Item("V/IPOD_CONTROL", true, "") + Item("V/photos/photo database", false, "1")), true, true,
                     1},
        TListingCase{"CRLF and no empty line before the next item",
                     "--\r\nType = HFS\r\n----------\r\nPath = v/iPod_Control\r\nFolder = +\r\nPath = v/Photos/Photo "
                     "Database\r\nSize = 5\r\n",
                     true, true, 5},
        TListingCase{"no iPod_Control", Hfs(Item("iPod/Photos/Photo Database", false, "693")), true, false, 693},
        TListingCase{"iPod_Control is a file",
                     Hfs(Item("v/iPod_Control", false, "1") + Item("v/Photos/Photo Database", false, "2")), true, false,
                     3},
        TListingCase{"Photo Database is a folder",
                     Hfs(Item("v/iPod_Control", true, "") + Item("v/Photos/Photo Database", true, "")), true, false, 0},
        TListingCase{"Photo Database not at the root",
                     Hfs(Item("v/iPod_Control", true, "") + Item("v/x/Photos/Photo Database", false, "2")), true, false,
                     2},
        TListingCase{"a FAT drive with the same files",
                     std::string(kPreamble) + "--\nPath = /dev/sdb\nType = FAT\n\n----------\n" + kIpodItems, false,
                     false, 693 + 565920},
        TListingCase{"an HFS+ partition inside a partition map", kMbrIpod, true, true, 693 + 565920},
        TListingCase{"a partition map that was not opened further",
                     std::string(kPreamble) + "--\nPath = /dev/sdb\nType = APM\n\n----------\n" +
                         Item("disk.hfs", false, "3842048"),
                     false, false, 3842048},
        TListingCase{"not an archive", std::string(kPreamble) + "\nErrors: 1\n", false, false, 0},
        TListingCase{"empty", "", false, false, 0},
        TListingCase{"items before any archive block are not items", "Path = v/iPod_Control\nFolder = +\n----------\n",
                     false, false, 0},
        TListingCase{"a size that is no number",
                     Hfs(Item("v/a", false, "12x") + Item("v/b", false, "99999999999999999999999")), true, false, 0},
        TListingCase{"sizes saturate", Hfs(Item("v/a", false, "18446744073709551615") + Item("v/b", false, "2")), true,
                     false, UINT64_MAX}),
    [](const auto& info) {
      // Turns the case name into a test name gtest accepts, each character that is not a letter or
      // digit becoming '_'.
      std::string n;
      for (char c : std::string(info.param.name)) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return n;
    });

// The MBR listing gives both levels in order and only the five items after "----------".
TEST(SltListingParser, GivesEveryItemAndEveryLevel) {
  std::vector<TSltItem> items;
  TSltListingParser parser([&](const TSltItem& item) { items.push_back(item); });
  parser.Feed(kMbrIpod);
  parser.Finish();
  ASSERT_EQ(parser.ArchiveTypes(), (std::vector<std::string>{"MBR", "HFS"}));
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].path, "iPod");
  EXPECT_TRUE(items[0].folder);
  // Folders carry "Size = " with no digits, so hasSize stays false.
  EXPECT_FALSE(items[0].hasSize);
  EXPECT_EQ(items[3].path, "iPod/Photos/Photo Database");
  EXPECT_FALSE(items[3].folder);
  EXPECT_TRUE(items[3].hasSize);
  EXPECT_EQ(items[3].size, 693u);
}

TEST(SltListingParser, KeepsLongLinesBounded) {
  std::vector<TSltItem> items;
  TSltListingParser parser([&](const TSltItem& item) { items.push_back(item); });
  parser.Feed(Hfs("Path = " + std::string(100000, 'a') + "\nSize = 3\n\n"));
  parser.Finish();
  ASSERT_EQ(items.size(), 1u);
  // The splitter cuts the 100007-byte line to kMaxLine (16384) bytes, and the 7 bytes of "Path = "
  // leave 16377 for the path. The next line is still read as the size.
  EXPECT_EQ(items[0].path.size(), TLineSplitter::kMaxLine - 7);
  EXPECT_EQ(items[0].size, 3u);
}

struct TProgressCase {
  const char* name;
  std::string text;
  int percent;
  bool ok;
};
void PrintTo(const TProgressCase& c, std::ostream* os) { *os << c.name; }

class ProgressTest : public ::testing::TestWithParam<TProgressCase> {};

TEST_P(ProgressTest, ReadsPercentAndEnd) {
  const TProgressCase& c = GetParam();
  // Pieces of 1 and 3 split the backspace runs and separate the '%' from its digits.
  for (size_t piece : {c.text.size() + 1, size_t{1}, size_t{3}}) {
    TProgressParser p;
    for (size_t i = 0; i < c.text.size(); i += piece) p.Feed(std::string_view(c.text).substr(i, piece));
    p.Finish();
    EXPECT_EQ(p.Percent(), c.percent) << c.name << " piece " << piece;
    EXPECT_EQ(p.EverythingOk(), c.ok) << c.name << " piece " << piece;
  }
}

// Backspaces erase the previous status as 7-Zip does on a pipe.
const std::string kErase = "\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b";

// "no files" is Ok without any percentage, so -1. "not percentages" covers a key before the
// number, four digits, a letter after '%', a lone '%' and a space before '%'. The last two cases
// show that the end line must be the whole segment.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressTest,
    ::testing::Values(
        TProgressCase{"finished",
                      "Extracting archive: /dev/sdb\n--\nPath = /dev/sdb\nType = HFS\n\n  0%" + kErase +
                          " 45% 2 - iPod/Photos/Thumbs/F1019_1.ithmb" + kErase + "100% 3 - iPod/Photos/x" + kErase +
                          "Everything is Ok\n\nFolders: 5\nFiles: 3\nSize:       10698607\n",
                      100, true},
        TProgressCase{"no files", "\nNo files to process\nEverything is Ok\n\nFiles: 0\nSize:       0\n", -1, true},
        TProgressCase{"failed",
                      "  0%" + kErase + " 70% 2 - a" + kErase + "\nSub items Errors: 3\n\nArchives with Errors: 1\n",
                      70, false},
        TProgressCase{"never goes back", " 80% 1 - a" + kErase + " 20% 1 - b" + kErase, 80, false},
        TProgressCase{"carriage returns", " 10%\r 30% 4 - c\r", 30, false},
        TProgressCase{"not percentages", "Size = 50%\n1000% x\n 5%x\n%\n12 %\nPath = 99% off\n", -1, false},
        TProgressCase{"a name that says the end", " 5% 1 - Everything is Ok\n", 5, false},
        TProgressCase{"the end line among others", "Everything is Ok, or not\n", -1, false}),
    [](const auto& info) {
      std::string n;
      for (char c : std::string(info.param.name)) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return n;
    });

TEST(ErrorLines, KeepsTheFirstLinesCleaned) {
  TErrorLines e;
  // The literal is split after "\x01" so that the escape stays one byte instead of taking in the
  // letters that follow.
  e.Feed(
      "\n\nERROR: Data Error : iPod/Photos/Photo\x01"
      "Database\n  \nERROR: b\nERROR: c\nERROR: d\nERROR: e\n");
  e.Feed(std::string(500, 'x'));
  e.Finish();
  // The blank lines and the line of spaces take no place, so the first four ERROR lines fill all
  // of them, and "e" and the x's are dropped.
  ASSERT_EQ(e.Lines().size(), TErrorLines::kMaxLines);
  EXPECT_EQ(e.Lines()[0], "ERROR: Data Error : iPod/Photos/Photo?Database");
  EXPECT_EQ(e.Text(), "ERROR: Data Error : iPod/Photos/Photo?Database; ERROR: b; ERROR: c; ERROR: d");

  TErrorLines longLine;
  longLine.Feed(std::string(500, 'y'));
  longLine.Finish();
  ASSERT_EQ(longLine.Lines().size(), 1u);
  // A line without LF still arrives through Finish, cut from 500 to kMaxLineLength (200) bytes.
  EXPECT_EQ(longLine.Lines()[0].size(), TErrorLines::kMaxLineLength);
}

}  // namespace
}  // namespace archive_tool
