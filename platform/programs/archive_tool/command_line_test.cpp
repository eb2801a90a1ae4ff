/*
 * Checks argument parsing case by case, the archiver argument lists, the drive map text format,
 * disk and partition numbering in a block folder built under a temporary directory, and the report
 * payload encoding. The parser cases run as one parameterised test. Each case holds the expected
 * result and, for a success, the command, drive number, folder and filters it should yield.
 */
#include "platform/programs/archive_tool/command_line.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/programs/archive_tool/archive_tool_protocol.h"
#include "platform/programs/archive_tool/drive_map.h"
#include "testing/support/temp_dir.h"

namespace archive_tool {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// One parser case; the fields after ok are compared only when ok is true.
struct TCommandCase {
  const char* name;
  Args args;
  bool ok;
  char command;
  int drive;
  std::string folder;
  Args filters;
};
// Makes gtest show the case name in messages instead of the struct's raw bytes.
void PrintTo(const TCommandCase& c, std::ostream* os) { *os << c.name; }

class CommandLineTest : public ::testing::TestWithParam<TCommandCase> {};

TEST_P(CommandLineTest, Parses) {
  const TCommandCase& c = GetParam();
  TToolCommand command;
  std::string error;
  // The parser's reason is printed whenever the result differs from the expected one.
  ASSERT_EQ(ParseToolCommandLine(c.args, &command, &error), c.ok) << c.name << ": " << error;
  if (!c.ok) {
    // A rejection must always come with a reason.
    EXPECT_FALSE(error.empty());
    return;
  }
  EXPECT_EQ(command.command, c.command);
  EXPECT_EQ(command.driveNumber, c.drive);
  EXPECT_EQ(command.outputFolder, c.folder);
  EXPECT_EQ(command.filters, c.filters);
}

// Parsed as drive 2 by the cases below, with or without surrounding quotes.
const std::string kDrive2 = "\\\\.\\PhysicalDrive2";

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(
        TCommandCase{"list", {"l", kDrive2}, true, 'l', 2, "", {}},
        TCommandCase{
            "list with quotes as a Windows command line has them", {"l", "\"" + kDrive2 + "\""}, true, 'l', 2, "", {}},
        TCommandCase{"extract as the main window starts it",
                     {"x", kDrive2, "-r", "-y", "-bd", "-o/home/u/.local/share/Vorlan Lumora/mac/", "*/Photos/*"},
                     true,
                     'x',
                     2,
                     "/home/u/.local/share/Vorlan Lumora/mac/",
                     {"*/Photos/*"}},
        TCommandCase{"extract with quoted values",
                     {"e", "\"" + kDrive2 + "\"", "-bd", "-o\"/d/mac/\"", "\"*/Photos/*\"", "-r"},
                     true,
                     'e',
                     2,
                     "/d/mac/",
                     {"*/Photos/*"}},
        TCommandCase{"drive prefix in another case", {"l", "\\\\.\\physicaldrive25"}, true, 'l', 25, "", {}},
        TCommandCase{
            "a filter after the end of switches", {"x", kDrive2, "-o/d", "--", "-odd"}, true, 'x', 2, "/d", {"-odd"}},
        TCommandCase{"no drive", {"l"}, false, 0, 0, "", {}},
        TCommandCase{"not a drive", {"l", "/dev/sda"}, false, 0, 0, "", {}},
        TCommandCase{"drive number with a sign", {"l", "\\\\.\\PhysicalDrive+1"}, false, 0, 0, "", {}},
        TCommandCase{"drive number too large", {"l", "\\\\.\\PhysicalDrive256"}, false, 0, 0, "", {}},
        TCommandCase{"unknown command", {"d", kDrive2}, false, 0, 0, "", {}},
        TCommandCase{"list with a filter", {"l", kDrive2, "*"}, false, 0, 0, "", {}},
        TCommandCase{"extract without a folder", {"x", kDrive2, "*/Photos/*"}, false, 0, 0, "", {}},
        TCommandCase{"empty folder", {"x", kDrive2, "-o", "*"}, false, 0, 0, "", {}},
        TCommandCase{"unknown switch", {"x", kDrive2, "-o/d", "-p"}, false, 0, 0, "", {}},
        TCommandCase{"a list file as filter", {"x", kDrive2, "-o/d", "@/etc/passwd"}, false, 0, 0, "", {}}),
    [](const auto& info) {
      // Test names are made by turning every character that is not a letter or digit into _, so
      // "no drive" becomes no_drive.
      std::string n;
      for (char c : std::string(info.param.name)) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return n;
    });

TEST(SevenZipArguments, EndSwitchesBeforeOutsideNames) {
  // A volume starting with - still comes after "--", so it cannot be read as a switch; -r appears
  // only with a filter.
  EXPECT_EQ(SevenZipListArguments("-volume", {}), (Args{"l", "-slt", "-tHFS", "--", "-volume"}));
  EXPECT_EQ(SevenZipListArguments("/dev/sdb", {"*/Photos/*"}),
            (Args{"l", "-slt", "-tHFS", "-r", "--", "/dev/sdb", "*/Photos/*"}));
  TToolCommand c;
  c.command = 'x';
  c.outputFolder = "/d/mac/";
  c.filters = {"*/Photos/*"};
  EXPECT_EQ(SevenZipExtractArguments(c, "/dev/sdb2"),
            (Args{"x", "-tHFS", "-bsp1", "-bso1", "-bse2", "-y", "-r", "-o/d/mac/", "--", "/dev/sdb2", "*/Photos/*"}));
}

TEST(DriveMap, ParsesDrivesAndTimeLimit) {
  TDriveMap map;
  std::string bad;
  // The text mixes a comment, a CRLF line, a blank line, a path containing a space, two lines for
  // drive 2, and a time limit.
  ASSERT_TRUE(ParseDriveMap("# test drives\n0 /tmp/a b.img\r\n\n2 /tmp/disk\n2 /tmp/part 1\nprobe-timeout-ms 250\n",
                            &map, &bad));
  // Only drives 0 and 2 are present, and drive 2 collects its paths in file order.
  EXPECT_EQ(map.drives.size(), 2u);
  EXPECT_EQ(map.drives[0], (Args{"/tmp/a b.img"}));
  EXPECT_EQ(map.drives[2], (Args{"/tmp/disk", "/tmp/part 1"}));
  EXPECT_EQ(map.probeTimeoutMs, 250);

  // Rejected: a head that is not a number, a drive with no path or with only a space, a sign, a
  // drive above 255, and a time limit with a missing or non-decimal value.
  for (const char* wrong :
       {"x /a\n", "1\n", "1 \n", "-1 /a\n", "256 /a\n", "probe-timeout-ms\n", "probe-timeout-ms x\n"}) {
    TDriveMap m;
    EXPECT_FALSE(ParseDriveMap(wrong, &m, &bad)) << wrong;
  }
}

TEST(DriveMap, NumbersWholeDisksAndTheirPartitions) {
  const testsupport::TempDir dir("lumora-sysblock");
  const fs::path root = dir.Path();
  auto partition = [&](const std::string& disk, const std::string& part, const std::string& number) {
    fs::create_directories(root / disk / part);
    std::ofstream(root / disk / part / "partition") << number << "\n";
  };
  // Loop, ram and zram entries are skipped. That leaves nvme0n1, sda, sdb and sr0 in name order,
  // so sdb is drive 2.
  for (const char* d : {"sdb", "loop0", "nvme0n1", "sda", "ram0", "zram0", "sr0", "loop12"}) {
    fs::create_directories(root / d / "queue");
  }
  // Partitions sort by number, so sdb10 comes after sdb2; the queue folder has no partition file
  // and is not counted.
  partition("sdb", "sdb10", "10");
  partition("sdb", "sdb2", "2");
  partition("sdb", "sdb1", "1");

  EXPECT_EQ(WholeDisks(root), (Args{"nvme0n1", "sda", "sdb", "sr0"}));
  EXPECT_EQ(DriveCandidates(root, 0), (Args{"/dev/nvme0n1"}));
  EXPECT_EQ(DriveCandidates(root, 2), (Args{"/dev/sdb", "/dev/sdb1", "/dev/sdb2", "/dev/sdb10"}));
  // Drive 4 is past the four disks found, and a missing folder yields nothing.
  EXPECT_TRUE(DriveCandidates(root, 4).empty());
  EXPECT_TRUE(DriveCandidates(root / "missing", 0).empty());
}

TEST(ReportPayload, RoundTripsTextAndNumbers) {
  std::vector<std::uint8_t> bytes = EncodeReportText(kDrive2);
  // Two bytes per character plus a two-byte zero terminator.
  ASSERT_EQ(bytes.size(), (kDrive2.size() + 1) * 2);
  EXPECT_EQ(bytes[bytes.size() - 1], 0);
  EXPECT_EQ(bytes[bytes.size() - 2], 0);
  win::COPYDATASTRUCT cds;
  cds.cbData = static_cast<win::DWORD>(bytes.size());
  cds.lpData = bytes.data();
  EXPECT_EQ(DecodeReportText(cds), kDrive2);

  // Plain decimal values up to UINT64_MAX decode. One above it, a sign, a leading space, empty
  // text and exponent notation are rejected.
  struct {
    const char* text;
    bool ok;
    std::uint64_t value;
  } numbers[] = {{"0", true, 0},
                 {"10698607", true, 10698607},
                 {"18446744073709551615", true, UINT64_MAX},
                 {"18446744073709551616", false, 0},
                 {"-1", false, 0},
                 {" 1", false, 0},
                 {"", false, 0},
                 {"1e3", false, 0}};
  for (const auto& n : numbers) {
    bytes = EncodeReportText(n.text);
    cds.cbData = static_cast<win::DWORD>(bytes.size());
    cds.lpData = bytes.data();
    // v starts nonzero, so the "0" case shows that a successful decode stores its value.
    std::uint64_t v = 7;
    EXPECT_EQ(DecodeReportNumber(cds, &v), n.ok) << n.text;
    if (n.ok) {
      EXPECT_EQ(v, n.value) << n.text;
    }
  }
  // Per these cases, lower-case "error:" marks an extraction error, while upper case and the
  // success text do not.
  EXPECT_FALSE(IsExtractError(kExtractSucceeded));
  EXPECT_TRUE(IsExtractError("error: 7-Zip ended with code 2"));
  EXPECT_FALSE(IsExtractError("ERROR: upper case is not the mark"));
}

}  // namespace
}  // namespace archive_tool
