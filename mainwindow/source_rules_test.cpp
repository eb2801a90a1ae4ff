/*
 * Checks the pure rules of the source tree and the backup panel through their public functions
 * only, with each case's expected value shown beside it. The extension, camera-copy, password and
 * backup-check tests are plain tables. The date tests pin the local zone with TZone, because the
 * list text is converted to local time while the information text is not. The rename and
 * full-resolution tests build real folders, files and symbolic links in a scratch folder, so they
 * also check that links, other roots and names already taken are honoured on disk.
 */
#include "mainwindow/source_rules.h"
#include "foundation/shared_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include "mainwindow/logic_test_support.h"

namespace lumora {
namespace {

using testing::Exists;
using testing::JpegBytes;
using testing::MakeFolder;
using testing::MakeLink;
using testing::TScratchFolder;
using testing::WriteBytes;

// Sets TZ for one test and puts the old value back.
class TZone {
 public:
  // Any zone name that the C library accepts works here; the change holds until the object is
  // destroyed, so the scope of each TZone is the part of a test that runs in that zone.
  explicit TZone(const char* zone) {
    // The value is copied into old_ at once, since the string that getenv returns may change once
    // setenv runs.
    const char* old = getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", zone, 1);
    // tzset makes the library read TZ again; without it, the local-time conversions could keep the
    // zone they used before.
    tzset();
  }
  ~TZone() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    // The zone is read again here too, so a later test does not run in this test's zone.
    tzset();
  }

 private:
  // When TZ was not set before, the destructor unsets it instead of setting it to an empty value.
  bool had_ = false;
  std::string old_;
};

TEST(SourceRulesTest, TypesComeFromTheExtensionAlone) {
  struct {
    const char* path;
    const char* ext;
    TTileFileKind kind;
    bool heic;
  } cases[] = {
      {"/x/IMG.JPG", ".JPG", tfkPicture, false},    {"/x/IMG.jpeg", ".jpeg", tfkPicture, false},
      {"/x/a.Gif", ".Gif", tfkPicture, false},      {"/x/a.PNG", ".PNG", tfkPicture, false},
      {"/X.DIR/clip.Mp4", ".Mp4", tfkMovie, false}, {"/Photos/A.MOV", ".MOV", tfkNone, false},
      {"/A.JPG/noext", "", tfkNone, false},  // the folder's dot is not the file's extension
      {"/x/a.HEIC", ".HEIC", tfkNone, true},        {"/x/a.heif", ".heif", tfkNone, true},
      {"/x/a.heic.jpg", ".jpg", tfkPicture, false}, {"noext", "", tfkNone, false},
  };
  // Each case checks the raw extension, the tile kind and the HEIC test on the same path, so all
  // three follow the same last-name rule.
  for (const auto& c : cases) {
    EXPECT_EQ(FileExtOf(c.path), c.ext) << c.path;
    EXPECT_EQ(TileFileKind(c.path), c.kind) << c.path;
    EXPECT_EQ(IsHeicOrHeif(c.path), c.heic) << c.path;
  }
  // Only the extension is lower-cased, so "/DCIM" and the file name keep their capitals.
  EXPECT_EQ(LowerFileExtOf("/DCIM/IMG_0001.HEIC"), ".heic");
}

TEST(SourceRulesTest, CameraRollCopyNames) {
  EXPECT_TRUE(IsThmCopy("100APPLESLASHIMG_0001.THM"));
  EXPECT_TRUE(IsThmCopy("100APPLESLASHIMG_0001.thm"));
  EXPECT_FALSE(IsThmCopy("100APPLESLASHIMG_0001.JPG"));
  EXPECT_EQ(ThmCopyRenamed("100APPLESLASHIMG_0001.THM"), "100APPLESLASHIMG_0001.JPG");
  // Every ".thm" is replaced, not only the last one, which turns "a.thm.thm" into "a.JPG.JPG".
  EXPECT_EQ(ThmCopyRenamed("a.thm.thm"), "a.JPG.JPG");
  EXPECT_EQ(CameraCopyDevicePath("100APPLESLASHIMG_0001.JPG"), "DCIM/100APPLE/IMG_0001");
  // "SLASH" matches in any letter case ("sLash" here), while the folder's own letters stay as
  // written, so "100apple" keeps its lower case.
  EXPECT_EQ(CameraCopyDevicePath("100applesLashIMG_0002.jpg"), "DCIM/100apple/IMG_0002");
  EXPECT_EQ(CameraCopyDevicePath("101APPLESLASHIMG_0003.THM"), "DCIM/101APPLE/IMG_0003");
}

TEST(SourceRulesTest, BackupDateTexts) {
  constexpr int64_t kJune10_1505 = 1718031900;  // 2024-06-10 15:05:00 UTC
  constexpr int64_t kJan15_1505 = 1705331100;   // 2024-01-15 15:05:00 UTC
  constexpr int64_t kJune10_0030 = 1717979400;  // 2024-06-10 00:30:00 UTC
  {
    TZone zone("UTC");
    EXPECT_EQ(BackupListDateText(kJune10_1505, false), "Jun 10, 2024 3:05 PM");
    EXPECT_EQ(BackupListDateText(kJune10_1505, true), "Jun 10, 2024 15:05");
    EXPECT_EQ(BackupListDateText(0, false), "");
  }
  {
    // June falls in summer time (UTC+2) and January in winter time (UTC+1), so 15:05 UTC shows as
    // 5:05 PM and as 16:05.
    TZone zone("Europe/Berlin");  // two hours ahead in summer, one in winter
    EXPECT_EQ(BackupListDateText(kJune10_1505, false), "Jun 10, 2024 5:05 PM");
    EXPECT_EQ(BackupListDateText(kJan15_1505, true), "Jan 15, 2024 16:05");
    // The information panel shows the time as UTC, whatever the zone.
    EXPECT_EQ(BackupInfoDateText(kJune10_1505, false), "GMT Jun 10, 2024 3:05 PM");
    // At 00:30 UTC the 12-hour form gives "12:30 AM", and the 24-hour form below gives "0:30"
    // because "h" has no leading zero.
    EXPECT_EQ(BackupInfoDateText(kJune10_0030, false), "GMT Jun 10, 2024 12:30 AM");
    EXPECT_EQ(BackupInfoDateText(kJune10_0030, true), "GMT Jun 10, 2024 0:30");
    // Any time of 0 or below counts as no time, and the prefix still stays.
    EXPECT_EQ(BackupInfoDateText(-5, true), "GMT ");
  }
  // One hour after the backup is 0 whole days, so the text says Today.
  EXPECT_EQ(BackupAgeText(kJune10_1505, kJune10_1505 + 3600), "Backed up Today");
  EXPECT_EQ(BackupAgeText(kJune10_1505, kJune10_1505 + 86400), "Backed up 1 day before");
  // Five days and ten seconds still make 5 whole days; the part of a day is dropped.
  EXPECT_EQ(BackupAgeText(kJune10_1505, kJune10_1505 + 5 * 86400 + 10), "Backed up 5 days before");
  EXPECT_EQ(BackupAgeText(0, kJune10_1505), "");

  // This round trip checks that the shared setting holds each value it is given. BackupDateFormat
  // takes its flag as an argument and does not read the setting.
  settings::SetTimeFormat24(true);
  EXPECT_TRUE(settings::TimeFormat24());
  settings::SetTimeFormat24(false);
  EXPECT_FALSE(settings::TimeFormat24());
  EXPECT_EQ(BackupDateFormat(false), "mmm d, yyyy h:nn ampm");
  EXPECT_EQ(BackupDateFormat(true), "mmm d, yyyy h:nn");
}

TEST(SourceRulesTest, ShortBackupPath) {
  const std::string p38(38, 'a');
  EXPECT_EQ(ShortBackupPathText(p38), p38);
  // 39 characters are one too many, so the text is cut after character 38 and gets "..." appended.
  EXPECT_EQ(ShortBackupPathText(p38 + "b"), p38 + "...");
  const std::string p37(37, 'a');
  // The "é" is two bytes but one character, so 37 + 1 + "x" makes 39 characters; the cut falls
  // after the "é" and never between its two bytes.
  EXPECT_EQ(ShortBackupPathText(p37 + "\xC3\xA9"
                                      "x"),
            p37 +
                "\xC3\xA9"
                "...");  // "é" is one character
  // 38 characters in 39 bytes: the limit counts characters, so nothing is cut.
  EXPECT_EQ(ShortBackupPathText(p37 + "\xC3\xA9"), p37 + "\xC3\xA9");
}

TEST(SourceRulesTest, IncompleteAndDamagedBackups) {
  EXPECT_FALSE(BackupIncomplete("new", "finished"));
  EXPECT_TRUE(BackupIncomplete("old", "finished"));
  EXPECT_TRUE(BackupIncomplete("new", "uploading"));

  const std::string udid = "00008030-001A2B3C4D5E6F70";
  struct {
    const char* what;
    bool incomplete, snapshot;
    std::string udid, path;
    bool warn;
  } cases[] = {
      {"complete, no snapshot", false, false, udid, "/b/" + udid, false},
      {"snapshot folder in a UDID folder", false, true, udid, "/b/" + udid, true},
      {"incomplete UDID folder", true, false, udid, "/b/" + udid + "/", true},
      {"renamed folder", true, true, udid, "/b/" + udid + ".2025-3-1", false},
      {"folder named otherwise", true, false, udid, "/b/mine", false},
      {"no UDID, plain name", true, false, "", "/b/abc", true},
      {"no UDID, a dot above the folder only", true, false, "", "/home/j.doe/Backup/abc", true},
      {"no UDID, renamed", true, false, "", "/home/j.doe/Backup/abc.2025-3-1", false},
  };
  // The table shows that the warning needs both a damage sign and an unrenamed folder name; a dot
  // in a folder above ("j.doe") is not taken as a rename.
  for (const auto& c : cases)
    EXPECT_EQ(BackupDamagedWarning(c.incomplete, c.snapshot, c.udid, c.path), c.warn) << c.what;
}

TEST(SourceRulesTest, PasswordTryOrder) {
  using V = std::vector<std::string>;
  EXPECT_EQ(PasswordCandidates("secret"), V{"secret"});
  EXPECT_EQ(PasswordCandidates("secret "), (V{"secret ", "secret"}));
  EXPECT_EQ(PasswordCandidates(" a\t"), (V{" a\t", "a"}));
  // Trimming blanks leaves an empty text, so no second candidate is offered.
  EXPECT_EQ(PasswordCandidates("   "), V{"   "});
  EXPECT_EQ(PasswordCandidates(""), V{""});
}

TEST(SourceRulesTest, RenameDamagedBackupStaysInItsRootAndNeverReplaces) {
  TScratchFolder dir;
  const std::string root = dir.Path() + "Backup";
  const std::string udid = "00008030-001A2B3C4D5E6F70";
  const rtl::TDateTime march1 = rtl::EncodeDate(2025, 3, 1);
  MakeFolder(root + "/" + udid);
  WriteBytes(root + "/" + udid + "/Info.plist", "x");

  // Trailing slashes on the folder and on the root are both accepted, and newPath comes back
  // without one.
  TRenameBackupResult r = RenameCorruptBackupFolder(root + "/" + udid + "/", {root + "/"}, march1);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.newPath, root + "/" + udid + ".2025-3-1");
  EXPECT_TRUE(Exists(r.newPath + "/Info.plist"));
  EXPECT_FALSE(Exists(root + "/" + udid));

  // A second damaged backup of the same device on the same day.
  MakeFolder(root + "/" + udid);
  // A root that does not hold the folder is skipped. Today's name is already taken, so the first
  // free "(1)" form is used.
  r = RenameCorruptBackupFolder(root + "/" + udid, {"/elsewhere", root}, march1);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.newPath, root + "/" + udid + ".2025-3-1(1)");

  // A file already bearing the dated name is not replaced either.
  MakeFolder(root + "/other");
  WriteBytes(root + "/other.2025-3-1", "keep");
  // A plain file already holds the dated name; the rename takes "(1)" and the file's bytes stay
  // untouched.
  r = RenameCorruptBackupFolder(root + "/other", {root}, march1);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.newPath, root + "/other.2025-3-1(1)");
  EXPECT_EQ(testing::ReadBytes(root + "/other.2025-3-1"), "keep");

  // Refused: outside the roots, deeper inside a root, a link, a missing folder.
  MakeFolder(dir.Path() + "outside/x");
  MakeFolder(root + "/deep/y");
  MakeLink(dir.Path() + "outside/x", root + "/link");
  for (const std::string& folder :
       {dir.Path() + "outside/x", root + "/deep/y", root + "/link", root + "/missing", std::string()}) {
    // An empty path is refused as well, and each refusal must give a reason for the log.
    r = RenameCorruptBackupFolder(folder, {root}, march1);
    EXPECT_FALSE(r.ok) << folder;
    EXPECT_FALSE(r.error.empty()) << folder;
  }
  // After the refusals every folder and link is still in place, so a failed rename moves nothing.
  EXPECT_TRUE(Exists(dir.Path() + "outside/x"));
  EXPECT_TRUE(Exists(root + "/deep/y"));
  EXPECT_TRUE(Exists(root + "/link"));
}

TEST(SourceRulesTest, FullResolutionFilesStayInsideTheSourceRoot) {
  TScratchFolder dir;
  const std::string drive = dir.Path() + "drive/";
  WriteBytes(drive + "Photos/Full Resolution/2008/IMG_1.JPG", JpegBytes());
  WriteBytes(drive + "Photos/Full Resolution/2008/notes.txt", "not a picture");
  WriteBytes(dir.Path() + "private/secret.jpg", JpegBytes());
  // This link points outside the drive, so resolving it must fail even though its target is a real
  // picture.
  MakeLink(dir.Path() + "private/secret.jpg", drive + "Photos/Full Resolution/escape.jpg");
  MakeLink(drive + "Photos/Full Resolution/2008/IMG_1.JPG", drive + "Photos/Full Resolution/inside.jpg");

  TiDevice ipod;
  ipod.SetiDeviceType(itiPodWindows);
  ipod.iPodDriveWindows = drive;
  std::string file;
  struct {
    const char* stored;
    bool ok;
  } cases[] = {
      {"\\Full Resolution\\2008\\IMG_1.JPG", true},
      {"\\full resolution\\2008\\img_1.jpg", true},  // letter case ignored
      {"\\Full Resolution\\inside.jpg", true},       // a link that stays inside
      {"\\Full Resolution\\escape.jpg", false},      // a link that leaves the drive
      {"\\..\\..\\private\\secret.jpg", false},
      {"C:\\private\\secret.jpg", false},
      {"\\Full Resolution\\2008\\notes.txt", false},  // not a picture
      {"\\Full Resolution\\2008", false},             // a folder
      {"\\Full Resolution\\2008\\missing.jpg", false},
  };
  // file is reused across the cases: every failure must leave it empty, and every success must
  // give the real on-disk name, including the one reached through inside.jpg or typed in lower
  // case.
  for (const auto& c : cases) {
    EXPECT_EQ(ResolveFullResolutionFile(ipod, c.stored, file), c.ok) << c.stored;
    if (c.ok) {
      EXPECT_EQ(file, drive + "Photos/Full Resolution/2008/IMG_1.JPG") << c.stored;
    } else {
      EXPECT_TRUE(file.empty()) << c.stored;
    }
  }

  // A Mac-formatted iPod's extracted copy.
  TiDevice mac;
  mac.SetiDeviceType(itiPodMAC);
  mac.iPodPathMac = drive;
  // The stored path of a Mac iPod has no leading backslash, and it resolves below the extracted
  // copy's "Photos" folder.
  EXPECT_TRUE(ResolveFullResolutionFile(mac, "Full Resolution\\2008\\IMG_1.JPG", file));

  // A photo cache: relative to its folder, or a drive path of another computer by its file name there.
  const std::string cache = dir.Path() + "cache/";
  WriteBytes(cache + "F00/IMG_2.JPG", JpegBytes());
  WriteBytes(cache + "IMG_3.JPG", JpegBytes());
  TiDevice photoCache;
  photoCache.SetiDeviceType(itiTunesCache);
  photoCache.iPodPathiTunesCache = cache;
  EXPECT_TRUE(ResolveFullResolutionFile(photoCache, "F00\\IMG_2.JPG", file));
  EXPECT_EQ(file, cache + "F00/IMG_2.JPG");
  // No such path exists inside the cache, so the file name alone is looked up in the cache folder;
  // IMG_4 below has no such file there.
  EXPECT_TRUE(ResolveFullResolutionFile(photoCache, "C:\\Users\\me\\Pictures\\IMG_3.JPG", file));
  EXPECT_EQ(file, cache + "IMG_3.JPG");
  EXPECT_FALSE(ResolveFullResolutionFile(photoCache, "C:\\Users\\me\\Pictures\\IMG_4.JPG", file));
  EXPECT_FALSE(ResolveFullResolutionFile(photoCache, "..\\private\\secret.jpg", file));

  // Connected devices have no such files on this computer.
  TiDevice phone;
  phone.SetiDeviceType(itiPhone);
  // A connected phone has no local root, so nothing resolves for it.
  EXPECT_FALSE(ResolveFullResolutionFile(phone, "\\Full Resolution\\2008\\IMG_1.JPG", file));
}

}  // namespace
}  // namespace lumora
