/*
 * Tests the shared helpers by checking their results against tables of inputs and expected
 * outputs. TempDirTest gives each test its own temporary folder, and on teardown it frees the
 * controller singleton and resets the GUI hooks, so the XML cache and dialog or cursor hooks do
 * not carry over between tests. ZoneTest sets TZ to POSIX rule strings and restores the caller's
 * TZ afterwards. Box is a control with a fixed rectangle that the placement and mouse-over tests
 * position and measure.
 */
#include "foundation/common_functions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/common_controller.h"
#include "platform/rtl/format_settings.h"
#include "platform/win/process.h"
#include "testing/support/temp_dir.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// One input and its expected result for a helper that takes and returns a single string.
struct PathCase {
  std::string in, out;
};

// Uses EXPECT_EQ rather than ASSERT, so every row is checked and each failure names its input.
void CheckTable(std::string (*f)(const std::string&), const std::vector<PathCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(f(c.in), c.out) << "input: " << c.in;
}

// The tables pin the edge rules of the slash helpers. A trailing '/' gives an empty file name, and
// ExtractUnixFileDir of "/x/y/" only cuts off that final slash.
TEST(PathTest, SlashPaths) {
  CheckTable(ExtractUrlFileName, {{"/DCIM/100APPLE/IMG_1.HEIC", "IMG_1.HEIC"},
                                  {"https://x.org/a/b.msi", "b.msi"},
                                  {"mailto:x", "x"},
                                  {"plain", "plain"},
                                  {"/dir/", ""}});
  // "a//b" keeps "a//" because the last '/' follows another '/'. "/x" keeps "/" because that slash
  // is the first character.
  CheckTable(ExtractUnixFileDir, {{"/x/y", "/x"}, {"/x", "/"}, {"x", ""}, {"a//b", "a//"}, {"/x/y/", "/x/y"}});
  CheckTable(RemoveTrailingSlash, {{"/a/", "/a"}, {"/a//", "/a/"}, {"/a", "/a"}, {"", ""}});
  // "/x" stays whole because, once no trailing slash is left to drop, its only '/' is the first
  // character. "/" drops to an empty text.
  CheckTable(ExtractUnixLastName, {{"/x/y/", "y"}, {"/x", "/x"}, {"x", "x"}, {"/x/y", "y"}, {"/", ""}});
  CheckTable(ExtractUnixParentDir, {{"/x/y/", "/x"}, {"/x/y", "/x"}, {"/x", ""}, {"x", ""}, {"a/b/c", "a/b"}});
  CheckTable(RemoveTrailingBackslash, {{"/out/", "/out"}, {"/out", "/out"}});
  // ExtractLastFolderName behaves like ExtractUnixLastName here: a name whose only slash leads it
  // comes back whole.
  CheckTable(ExtractLastFolderName, {{"/home/u/Backup/", "Backup"}, {"/Backup", "/Backup"}, {"rel", "rel"}});
  CheckTable(GetActualPath, {{"/Mixed/Case", "/Mixed/Case"}});
}

// "./." loses its '/' and becomes "..", which is then emptied. So characters are removed before
// the dot-name test. "..." and "..a" are not dot names and stay, and UTF-8 bytes above 0x7F
// survive as they are not control characters.
TEST(FileNameTest, InvalidCharactersAndDotNamesAreRemoved) {
  CheckTable(DeleteInvalidCharInFileName, {{"a:b", "ab"},
                                           {";=+<>/\"[]\\'*?|:", ""},
                                           {"My Album (2019)", "My Album (2019)"},
                                           {"tab\there\x01\x7f", "tabhere"},
                                           {"..", ""},
                                           {".", ""},
                                           {"./.", ""},
                                           {"...", "..."},
                                           {"..a", "..a"},
                                           {"caf\xC3\xA9", "caf\xC3\xA9"}});
}

// TearDown frees the singleton controller and resets GuiHooks. Tests here may fill the controller
// or install hooks, and leaving them would change later tests.
class TempDirTest : public ::testing::Test {
 protected:
  void TearDown() override {
    TCommonController::FreeInstance();
    GuiHooks() = TGuiHooks{};
  }
  // Writes a one-byte file, enough for the existence tests.
  void Touch(const std::string& name) { tmp.Write(name, "x"); }
  // tmp is declared before dir, so dir is initialised from an already created folder. Reordering
  // these members would break that.
  const testsupport::TempDir tmp{"lumora_cf"};
  const std::string dir = tmp.Path();
};

// The first call finds no file and adds no suffix. A trailing '/' on Dir does not double the
// separator. A folder named ab(2).jpg is ignored, so "(2)" is still chosen. A dangling link counts
// as taken.
TEST_F(TempDirTest, UniqueFileNames) {
  EXPECT_EQ(GetUniqueFileName(dir, "a:b", ".jpg"), dir + "/ab.jpg");
  Touch("ab.jpg");
  EXPECT_EQ(GetUniqueFileName(dir + "/", "a:b", ".jpg"), dir + "/ab(1).jpg");
  Touch("ab(1).jpg");
  fs::create_directory(dir + "/ab(2).jpg");  // folders do not count
  EXPECT_EQ(GetUniqueFileName(dir, "ab", ".jpg"), dir + "/ab(2).jpg");
  fs::create_symlink(dir + "/nowhere", dir + "/dangling.jpg");  // a link counts even when it leads nowhere
  EXPECT_EQ(GetUniqueFileName(dir, "dangling", ".jpg"), dir + "/dangling(1).jpg");
  // Names that would leave the folder or name it become a blank.
  EXPECT_EQ(GetUniqueFileName(dir, "..", ""), dir + "/ ");
  // The slashes are removed, leaving "....etcpasswd". That is not a dot name, so it stays inside
  // dir as one file name.
  EXPECT_EQ(GetUniqueFileName(dir, "../../etc/passwd", ""), dir + "/....etcpasswd");
  EXPECT_EQ(GetUniqueFileName(dir, "", ".mov"), dir + "/ .mov");
}

// Even a missing folder gets "(1)". Unlike GetUniqueFileName, any entry counts here: the file b(2)
// pushes the result to b(3).
TEST_F(TempDirTest, UniqueFolderNames) {
  EXPECT_EQ(GetUniqueFolderName(dir + "/missing/"), dir + "/missing(1)/");
  fs::create_directory(dir + "/b");
  fs::create_directory(dir + "/b(1)");
  Touch("b(2)");
  EXPECT_EQ(GetUniqueFolderName(dir + "/b"), dir + "/b(3)/");
}

// Each row gives the expected PathExists, DirectoryExistsEx with FollowLink and DirectoryExistsEx
// without it. link_gone exists as an entry. Followed, its missing target is no folder. Unfollowed,
// the target cannot be opened, so the result is true. The 5000-character name is too long and
// yields false.
TEST_F(TempDirTest, PathAndDirectoryTests) {
  fs::create_directory(dir + "/d");
  Touch("f");
  fs::create_directory_symlink(dir + "/d", dir + "/link_d");
  fs::create_symlink(dir + "/f", dir + "/link_f");
  fs::create_symlink(dir + "/gone", dir + "/link_gone");
  struct Case {
    std::string path;
    bool exists, dirFollow, dirNoFollow;
  };
  const std::vector<Case> cases = {
      {dir + "/d", true, true, true},          {dir + "/f", true, false, false},
      {dir + "/missing", false, false, false}, {dir + "/f/below", false, false, false},  // a file on the way
      {dir + "/link_d", true, true, true},     {dir + "/link_f", true, false, false},
      {dir + "/link_gone", true, false, true}, {dir + "/" + std::string(5000, 'n'), false, false, false},
  };
  for (const auto& c : cases) {
    // The trace is cut to 120 characters so the long path does not flood the failure output.
    SCOPED_TRACE(c.path.substr(0, 120));
    EXPECT_EQ(PathExists(c.path), c.exists);
    EXPECT_EQ(DirectoryExistsEx(c.path, true), c.dirFollow);
    EXPECT_EQ(DirectoryExistsEx(c.path, false), c.dirNoFollow);
  }
  EXPECT_FALSE(PathExists(""));
}

// Copies sleep under a name no other program should have, so only this process matches. The name
// passed to KillProcessByName carries ".exe" although the copy has no extension, and it still
// matches. The loop polls at most 200 times, 10 ms apart, until the process is seen running.
TEST_F(TempDirTest, KillProcessByNameEndsOnlyMatchingPrograms) {
  EXPECT_FALSE(KillProcessByName("lumora_no_such_program.exe"));
  const std::string probe = dir + "/lumora_kill_probe";
  fs::copy_file("/bin/sleep", probe);
  fs::permissions(probe, fs::perms::owner_all);
  const pid_t pid = win::StartProcess(probe, {"30"}, dir, win::SW_HIDE);
  ASSERT_GT(pid, 0);
  for (int i = 0; i < 200 && !win::IsProcessRunning("lumora_kill_probe"); ++i) usleep(10000);
  EXPECT_TRUE(KillProcessByName("lumora_kill_probe.exe"));
  EXPECT_TRUE(win::WaitForProcess(pid, 5000));
}

// The outputs start at 9 so the sum of 0 proves they are zeroed even when the file has no version.
TEST_F(TempDirTest, FileVersionOfAForeignFileIsNone) {
  Touch("f");
  unsigned major = 9, minor = 9, release = 9, build = 9;
  EXPECT_FALSE(GetFileVersionNumbers(dir + "/f", major, minor, release, build));
  EXPECT_EQ(major + minor + release + build, 0u);
}

// With no SelectFolder hook the dialog counts as cancelled. The hook's "/media//photos" comes back
// with the doubled slash collapsed and one '/' appended. "/x/" is not given a second slash.
TEST_F(TempDirTest, SelectFolderDialogEndsWithOneSlash) {
  EXPECT_EQ(SelectFolderDialog(nullptr, dir, ""), "");  // no dialog: cancelled
  std::string seenInitial, seenTitle;
  GuiHooks().SelectFolder = [&](IControl*, const std::string& initial, const std::string& title) {
    seenInitial = initial;
    seenTitle = title;
    return std::string("/media//photos");
  };
  EXPECT_EQ(SelectFolderDialog(nullptr, dir, "Pick"), "/media/photos/");
  EXPECT_EQ(seenInitial, dir);
  EXPECT_EQ(seenTitle, "Pick");
  GuiHooks().SelectFolder = [](IControl*, const std::string&, const std::string&) { return std::string("/x/"); };
  EXPECT_EQ(SelectFolderDialog(nullptr, "", ""), "/x/");
}

// Rows trace the flags. With 4 alone, "A.JPG" is unchanged because its only match differs in case
// and 8 is absent. Flag 2 acts like 0 and replaces the first exact match. "aaa" with "aa" gives
// "ba" because matching resumes after a replacement. An empty Old, or one longer than Text, leaves
// Text unchanged.
TEST(TextTest, ReplaceStringEx) {
  struct Case {
    std::string text, old, repl;
    int flags;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"IMG.JPG.jpg", ".jpg", ".MOV", 4, "IMG.JPG.MOV"},
      {"A.JPG", ".jpg", ".MOV", 4, "A.JPG"},
      {"A.JPG", ".jpg", ".MOV", 4 + 8, "A.MOV"},
      {".JPG.jpg.jpg", ".jpg", "", 0, ".JPG.jpg"},  // first exact one, the other case passed over
      {".JPG.jpg.jpg", ".jpg", "", 2, ".JPG.jpg"},
      {"a.b.c", ".", "", 2, "ab.c"},
      {"aXaxa", "x", "-", 1, "aXa-a"},
      {"aXaxa", "x", "-", 1 + 8, "a-a-a"},
      {"aaa", "aa", "b", 1, "ba"},  // occurrences do not overlap
      {"text", "", "z", 1, "text"},
      {"short", "longer text", "z", 1, "short"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReplaceStringEx(c.text, c.old, c.repl, c.flags), c.out) << c.text << " flags " << c.flags;
  }
  EXPECT_EQ(IfThenStr(true, "a", "b"), "a");
  EXPECT_EQ(IfThenStr(false, "a", "b"), "b");
}

TEST(TextTest, FormatByteSize) {
  struct Case {
    int64_t size;
    bool blank;
    std::string out;
  };
  const std::vector<Case> cases = {
      {500, false, "0.5KB"},      {1500, false, "1.5KB"},
      {2000000, false, "2MB"},    {3500000000, false, "3.5GB"},
      {999, false, "0.999KB"},    {1000, false, "1KB"},
      {1234567, true, "1.23 MB"}, {0, false, "0KB"},
      {999999, false, "1000KB"},  {5000000000000, false, "5000GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatByteSize(1000, "#.##", c.blank, c.size), c.out) << c.size;
  // A comma decimal separator must appear both in the general format (0,5KB) and in Format's
  // output (1,5KB).
  rtl::TFormatSettings comma = rtl::InvariantFormatSettings();
  comma.DecimalSeparator = ',';
  rtl::SetFormatSettings(comma);
  EXPECT_EQ(FormatByteSize(1000, "#.##", false, 1500), "1,5KB");
  EXPECT_EQ(FormatByteSize(1000, "#.##", false, 500), "0,5KB");
  // Restores the invariant settings, since the format settings are process-wide and later tests
  // format numbers and dates.
  rtl::SetFormatSettings(rtl::InvariantFormatSettings());
}

// Runs each test in a zone given by POSIX rules, so no zone database is needed.
class ZoneTest : public ::testing::Test {
 protected:
  // Records whether TZ was set at all, so TearDown can tell an unset TZ from an empty one.
  void SetUp() override {
    const char* tz = getenv("TZ");
    hadTz = tz != nullptr;
    if (hadTz) oldTz = tz;
  }
  void TearDown() override {
    if (hadTz) {
      setenv("TZ", oldTz.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // tzset makes the C library reread TZ. Without it the restored zone would not take effect.
    tzset();
  }
  static void Zone(const char* rules) {
    setenv("TZ", rules, 1);
    tzset();
  }
  static std::string Show(rtl::TDateTime t) { return rtl::FormatDateTime("yyyy-mm-dd hh:nn:ss", t); }
  static rtl::TDateTime At(int y, int mo, int d, int h, int mi, int s = 0) {
    return rtl::EncodeDateTime(y, mo, d, h, mi, s, 0);
  }
  bool hadTz = false;
  std::string oldTz;
};

// POSIX TZ rule strings, so the results depend only on these rules and not on the host's zone
// files.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr const char* kSydney = "AEST-10AEDT,M10.1.0,M4.1.0/3";

// In Berlin rules, 12:00 UTC in July shows 14:00, or 13:00 with IgnoreDaylight, which uses the
// standard offset. In spring 00:59:59 UTC becomes 01:59:59 and one second later 03:00, skipping an
// hour. In autumn the local 02:00 hour occurs twice. Dates before day 0 still convert, and year
// 3001 comes back unchanged.
TEST_F(ZoneTest, UtcToLocalFollowsDaylightSaving) {
  struct Case {
    const char* zone;
    rtl::TDateTime utc;
    bool ignoreDaylight;
    std::string local;
  };
  const std::vector<Case> cases = {
      {kBerlin, At(2023, 7, 1, 12, 0), false, "2023-07-01 14:00:00"},
      {kBerlin, At(2023, 7, 1, 12, 0), true, "2023-07-01 13:00:00"},
      {kBerlin, At(2023, 1, 15, 12, 0), false, "2023-01-15 13:00:00"},
      {kBerlin, At(2023, 1, 15, 12, 0), true, "2023-01-15 13:00:00"},
      // Around the spring and autumn changes (01:00 UTC both).
      {kBerlin, At(2023, 3, 26, 0, 59, 59), false, "2023-03-26 01:59:59"},
      {kBerlin, At(2023, 3, 26, 1, 0, 0), false, "2023-03-26 03:00:00"},
      {kBerlin, At(2023, 10, 29, 0, 59, 59), false, "2023-10-29 02:59:59"},
      {kBerlin, At(2023, 10, 29, 1, 0, 0), false, "2023-10-29 02:00:00"},
      // Southern hemisphere: January is summer.
      {kSydney, At(2024, 1, 10, 0, 0), false, "2024-01-10 11:00:00"},
      {kSydney, At(2024, 1, 10, 0, 0), true, "2024-01-10 10:00:00"},
      {kSydney, At(2024, 7, 10, 0, 0), false, "2024-07-10 10:00:00"},
      {"UTC0", At(1850, 5, 5, 5, 5), false, "1850-05-05 05:05:00"},
      {"EST5", At(1899, 12, 29, 6, 0), false, "1899-12-29 01:00:00"},  // before day 0
      {kBerlin, At(3001, 7, 1, 12, 0), false, "3001-07-01 12:00:00"},  // years above 3000 stay
  };
  for (const auto& c : cases) {
    Zone(c.zone);
    EXPECT_EQ(Show(UtcToLocalTime(c.ignoreDaylight, c.utc)), c.local) << c.zone << " " << Show(c.utc);
  }
}

// NaN and values of plus or minus a billion days cannot be converted and are returned as given.
TEST_F(ZoneTest, UnconvertibleDatesComeBackUnchanged) {
  Zone(kBerlin);
  EXPECT_TRUE(std::isnan(UtcToLocalTime(false, std::nan(""))));
  EXPECT_EQ(UtcToLocalTime(false, 1e9), 1e9);
  EXPECT_EQ(UtcToLocalTime(false, -1e9), -1e9);
  EXPECT_EQ(LocalToUtcTime(1e9), 1e9);
}

// LocalToUtcTime must undo UtcToLocalTime, including in the hours next to a change.
TEST_F(ZoneTest, LocalToUtcIsTheInverseAcrossChanges) {
  Zone(kBerlin);
  EXPECT_EQ(Show(LocalToUtcTime(At(2023, 7, 1, 14, 0))), "2023-07-01 12:00:00");
  EXPECT_EQ(Show(LocalToUtcTime(At(2023, 1, 15, 13, 0))), "2023-01-15 12:00:00");
  // Just after the spring change the local 03:30 is 01:30 UTC (one step from the UTC side gives 00:30).
  EXPECT_EQ(Show(LocalToUtcTime(At(2023, 3, 26, 3, 30))), "2023-03-26 01:30:00");
  // Every hour of the year's change days comes back where it started (the repeated autumn hour aside).
  for (int day : {26 /* March */, 29 /* October */}) {
    // The day number alone picks the month: 26 is the March change and 29 the October one.
    const int month = day == 26 ? 3 : 10;
    // 96 steps of 15 minutes cover both whole days.
    for (int minute = 0; minute < 24 * 60; minute += 15) {
      const rtl::TDateTime utc = rtl::IncSecond(At(2023, month, day, 0, 0), int64_t{minute} * 60);
      const rtl::TDateTime local = UtcToLocalTime(false, utc);
      // A local time in the repeated 02 hour maps to two UTC times, so it cannot come back
      // uniquely and is skipped.
      if (month == 10 && Show(local).substr(11, 2) == "02") continue;
      EXPECT_EQ(Show(LocalToUtcTime(local)), Show(utc));
    }
  }
}

TEST_F(ZoneTest, FormatUtcDateTimeShowsSummerTime) {
  Zone(kBerlin);
  const rtl::TDateTime utc = At(2023, 8, 3, 18, 45);
  // 18:45 UTC in August is 20:45 summer time. "ampm" switches h to the 12-hour clock with PM.
  // IsLocal leaves the value unconverted.
  EXPECT_EQ(FormatUtcDateTime("mmm d, yyyy h:nn", false, utc), "Aug 3, 2023 20:45");
  EXPECT_EQ(FormatUtcDateTime("mmm d, yyyy h:nn ampm", false, utc), "Aug 3, 2023 8:45 PM");
  EXPECT_EQ(FormatUtcDateTime("mmm d, yyyy h:nn", true, utc), "Aug 3, 2023 18:45");
}

// A control with a fixed size, always visible, whose Repaint does nothing. Only Left and Top
// change, and Parent lets the tests build nesting.
class Box : public IControl {
 public:
  Box(int l, int t, int w, int h, IControl* parent = nullptr) : l_(l), t_(t), w_(w), h_(h), parent_(parent) {}
  int Left() const override { return l_; }
  int Top() const override { return t_; }
  int Width() const override { return w_; }
  int Height() const override { return h_; }
  void SetLeft(int v) override { l_ = v; }
  void SetTop(int v) override { t_ = v; }
  IControl* Parent() const override { return parent_; }
  bool Visible() const override { return true; }
  void Repaint() override {}

 private:
  int l_, t_, w_, h_;
  IControl* parent_;
};

// Traces with a 201x100 parent: centred width 50 gives (201-50) div 2 = 75, and offsets 3 and -4
// give 78 and 31. Right with offset -2 gives 201-20-2 = 179, and bottom with -3 gives 100-10-3 =
// 87. A child wider than the parent centres to a negative Left, which is clamped to 0.
TEST(PlacementTest, InParent) {
  Box parent(0, 0, 201, 100);
  struct Case {
    int horz, vert, hOff, vOff;
    int w, h;
    int left, top;
  };
  const std::vector<Case> cases = {
      {1, 1, 0, 0, 50, 30, 75, 35},  // (201-50) div 2 = 75
      {1, 1, 3, -4, 50, 30, 78, 31},   {2, 4, 7, 9, 10, 10, 7, 9},
      {3, 5, -2, -3, 20, 10, 179, 87}, {1, 0, 0, 0, 300, 10, 0, 13},  // wider than its parent: Left 0; Top unchanged
      {0, 0, 0, 0, 10, 10, 0, 0},                                     // start at -5,-5: clamped even when unchanged
      {9, 9, 0, 0, 10, 10, 0, 0},                                     // unknown kinds: traced, clamped only
      {2, 4, -5, -5, 10, 10, 0, 0},
  };
  for (const auto& c : cases) {
    // Children start at -5,-5 to show clamping. The centred-only row starts at 0,13 to show that
    // Top is left untouched.
    Box child(c.horz == 1 && c.vert == 0 ? 0 : -5, c.horz == 1 && c.vert == 0 ? 13 : -5, c.w, c.h, &parent);
    SetControlInParentControl(&child, c.horz, c.vert, c.hOff, c.vOff);
    EXPECT_EQ(child.Left(), c.left) << c.horz << "/" << c.vert;
    EXPECT_EQ(child.Top(), c.top) << c.horz << "/" << c.vert;
  }
}

// The anchor sits at 100,50 and is 40x25. Right of it with offset 5 gives 100+40+5 = 145, and
// below with 3 gives 50+25+3 = 78. Left-aligned and top-aligned add the offsets, giving 104 and
// 56. Right-aligned gives 140-30+4 = 114.
TEST(PlacementTest, AtControlRoundsHalvesToEven) {
  Box parent(0, 0, 400, 300);
  Box anchor(100, 50, 40, 25, &parent);
  struct Case {
    int horz, vert, hOff, vOff, w, h;
    int left, top;
  };
  const std::vector<Case> cases = {
      {1, 1, 0, 0, 35, 20, 102, 52},  // (40-35)/2 = 2.5 -> 2; (25-20)/2 = 2.5 -> 2
      {1, 1, 0, 0, 37, 22, 102, 52},  // 1.5 -> 2 both
      {1, 1, 0, 0, 45, 30, 98, 48},   // -2.5 -> -2
      {2, 4, 5, 3, 30, 10, 65, 43},  {3, 5, 5, 3, 30, 10, 145, 78},    {6, 7, 4, 6, 30, 10, 104, 56},
      {8, 7, 4, 0, 30, 10, 114, 50}, {2, 4, 200, 200, 30, 10, 0, 240},  // left of it runs off: 0
  };
  for (const auto& c : cases) {
    Box box(1, 1, c.w, c.h, &parent);
    SetControlAtControl(&box, c.horz, &anchor, c.vert, &anchor, c.hOff, c.vOff);
    EXPECT_EQ(box.Left(), c.left) << c.horz << "/" << c.vert << " " << c.w;
    EXPECT_EQ(box.Top(), c.top) << c.horz << "/" << c.vert << " " << c.h;
  }
  // Without the other control the parent kinds apply; others change nothing.
  Box box(1, 1, 100, 100, &parent);
  // With no anchor, kinds 3 and 5 use the parent: 400-100 = 300 and 300-100 = 200.
  SetControlAtControl(&box, 3, nullptr, 5, nullptr, 0, 0);
  EXPECT_EQ(box.Left(), 300);
  EXPECT_EQ(box.Top(), 200);
  // Kinds 6 and 7 have no meaning relative to the parent, so the box stays where it was.
  SetControlAtControl(&box, 6, nullptr, 7, nullptr, 0, 0);
  EXPECT_EQ(box.Left(), 300);
  EXPECT_EQ(box.Top(), 200);
}

// The button's screen rectangle is the sum of the offsets of all its parents: 100+10+5 = 115 and
// 200+20+6 = 226, with width 50 and height 20. The right and bottom edges 165 and 246 count as
// inside, 166 and 247 do not. With no GetCursorPos hook the result is false.
TEST(PlacementTest, MouseOverAddsEveryParent) {
  Box form(100, 200, 800, 600);
  Box panel(10, 20, 300, 300, &form);
  Box button(5, 6, 50, 20, &panel);           // screen rectangle 115,226 .. 165,246
  EXPECT_FALSE(IsMouseOverControl(&button));  // no cursor known
  int cx = 0, cy = 0;
  GuiHooks().GetCursorPos = [&](int& x, int& y) {
    x = cx;
    y = cy;
    return true;
  };
  const std::vector<std::tuple<int, int, bool>> cases = {
      {115, 226, true},  {165, 246, true},  {140, 230, true},  {114, 230, false},
      {166, 230, false}, {140, 225, false}, {140, 247, false},
  };
  for (const auto& [x, y, inside] : cases) {
    cx = x;
    cy = y;
    EXPECT_EQ(IsMouseOverControl(&button), inside) << x << "," << y;
  }
  // This test has no fixture, so it resets the hooks itself.
  GuiHooks() = TGuiHooks{};
}

// Counted adds one to the counter when destroyed. High 1 frees indexes 0 and 1 and nulls their
// slots. The second call with High 10, past the end, frees only the remaining object, so the count
// reaches 3 with no double free.
TEST(ObjectsTest, FreeObjectArrayFreesUpToHigh) {
  int freed = 0;
  struct Counted : rtl::TObject {
    explicit Counted(int& n) : n_(n) {}
    ~Counted() override { ++n_; }
    int& n_;
  };
  std::vector<rtl::TObject*> objects = {new Counted(freed), new Counted(freed), new Counted(freed)};
  FreeObjectArray(objects, 1);
  EXPECT_EQ(freed, 2);
  EXPECT_EQ(objects[0], nullptr);
  EXPECT_NE(objects[2], nullptr);
  FreeObjectArray(objects, 10);
  EXPECT_EQ(freed, 3);
}

// An empty text fails and leaves Xml null. The first load stores the document in the controller
// under the key. A second load returns the same object, reloaded with the new text. Unclosed tags,
// or a declaration with no element, return false.
TEST(XmlTest, LoadXmlVerySimpleReusesTheCachedDocument) {
  TXmlVerySimple* xml = nullptr;
  EXPECT_FALSE(LoadXmlVerySimple("XML_A", "", xml));
  EXPECT_EQ(xml, nullptr);
  ASSERT_TRUE(LoadXmlVerySimple("XML_A", "<plist><dict><key>a</key></dict></plist>", xml));
  ASSERT_NE(xml, nullptr);
  EXPECT_STREQ(xml->Document.document_element().name(), "plist");
  EXPECT_EQ(TCommonController::GetInstance()->GetObject("XML_A", nullptr), xml);
  TXmlVerySimple* again = nullptr;
  ASSERT_TRUE(LoadXmlVerySimple("XML_A", "<other/>", again));
  EXPECT_EQ(again, xml);
  EXPECT_STREQ(xml->Document.document_element().name(), "other");
  EXPECT_FALSE(LoadXmlVerySimple("XML_A", "<open><unclosed>", again));
  EXPECT_FALSE(LoadXmlVerySimple("XML_A", "<?xml version=\"1.0\"?>", again));
  // Frees the controller and with it the cached document, since a plain TEST has no TearDown.
  TCommonController::FreeInstance();
}

}  // namespace
}  // namespace lumora
