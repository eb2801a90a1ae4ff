#include "mainwindow/target_paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "mainwindow/logic_test_support.h"

namespace lumora {
namespace {

using testing::Exists;
using testing::MakeFolder;
using testing::MakeLink;
using testing::TScratchFolder;
using testing::WriteBytes;

// Seconds since 1970 worked out by hand (days from 1970-01-01 times 86400).
constexpr int32_t k2024_06_10 = 1717977600;         // Mon 10 June 2024 00:00:00
constexpr int32_t k2024_02_29_235959 = 1709251199;  // Thu 29 February 2024 23:59:59

struct TPathCase {
  const char* what;
  bool album, person, date;
  int format;
  const char* albumName;
  const char* personName;
  int32_t taken;
  const char* expected;  // below the save folder
};

TEST(TargetPathsTest, SubFoldersFollowTheBoxesAndCleanTheNames) {
  const TPathCase cases[] = {
      {"album and month", true, false, true, 1, "Rome/Paris: May", "", k2024_06_10, "RomeParis May/2024-06/"},
      {"album and day", true, false, true, 2, "Rome/Paris: May", "", k2024_06_10, "RomeParis May/2024-06-10/"},
      {"album alone", true, false, false, 1, "Trip", "", k2024_06_10, "Trip/"},
      {"album wins over person", true, true, false, 1, "Trip", "Anna", 0, "Trip/"},
      {"person and month", false, true, true, 1, "", "Anna", k2024_06_10, "Anna/2024-06/"},
      {"date alone, last second of a leap day", false, false, true, 2, "", "", k2024_02_29_235959, "2024-02-29/"},
      {"no boxes", false, false, false, 1, "Trip", "Anna", k2024_06_10, ""},
      {"unknown date", false, false, true, 1, "", "", 0, "1970-01/"},
      {"before 1970", false, false, true, 2, "", "", -1, "1969-12-31/"},
      {"dot album", true, false, false, 1, ".", "", 0, "Untitled/"},
      {"dot-dot album", true, false, false, 1, "..", "", 0, "Untitled/"},
      {"dot-dot made of invalid characters", true, false, false, 1, "..\\", "", 0, "Untitled/"},
      {"empty album", true, false, true, 1, "", "", k2024_06_10, "Untitled/2024-06/"},
      {"only invalid characters", true, false, false, 1, "<>:*?", "", 0, "Untitled/"},
      {"slashes cannot climb", true, false, false, 1, "a/../b", "", 0, "a..b/"},
      {"empty person", false, true, false, 1, "", "", 0, "Untitled/"},
      // Names that would show as other names: the right-to-left override and isolates are replaced.
      {"album with an override", true, false, false, 1,
       "Trip \xE2\x80\xAE"
       "fig.exe",
       "", 0, "Trip _fig.exe/"},
      {"person with isolates", false, true, false, 1, "",
       "\xE2\x81\xA6"
       "Anna\xE2\x81\xA9\xE2\x80\x8B",
       0, "_Anna__/"},
  };
  for (const TPathCase& c : cases) {
    TTargetPathOptions options{"/save/", c.album, c.person, c.date, c.format};
    TCopyItem item;
    item.albumName = c.albumName;
    item.personName = c.personName;
    item.takenUnixTime = c.taken;
    EXPECT_EQ(TargetSubFolder(options, item), c.expected) << c.what;
  }
}

TEST(TargetPathsTest, TakenDateIgnoresTheTimeZone) {
  const char* old = getenv("TZ");
  const std::string saved = old ? old : "";
  for (const char* zone : {"UTC", "Pacific/Kiritimati", "Pacific/Pago_Pago"}) {
    setenv("TZ", zone, 1);
    tzset();
    EXPECT_EQ(TakenDateFolderName(k2024_06_10 - 1, 2), "2024-06-09") << zone;
    EXPECT_EQ(TakenDateFolderName(k2024_06_10, 1), "2024-06") << zone;
  }
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(TargetPathsTest, OptionVisibilityBySourceAndTab) {
  struct {
    TiDeviceType kind;
    int tab;               // the tab's DataType
    const char* expected;  // takenDate album person fullResolution convertHeic livePhoto
  } cases[] = {
      {itiPodWindows, 1, "000100"}, {itiPodMAC, 4, "010100"},   {itiPodWindows, 3, "000100"}, {itiPhone, 3, "100011"},
      {itiPad, 4, "010011"},        {itiPodTouch, 6, "001011"}, {itiTunes, 1, "000011"},      {itiTunes, 3, "100011"},
      {itiTunesCache, 5, "000000"}, {itNone, 3, "000000"},
  };
  for (const auto& c : cases) {
    const TCopyOptionVisibility v = CopyOptionVisibility(c.kind, MainTabOf(c.tab));
    const std::string got = {char('0' + v.takenDate),      char('0' + v.album),       char('0' + v.person),
                             char('0' + v.fullResolution), char('0' + v.convertHeic), char('0' + v.livePhoto)};
    EXPECT_EQ(got, c.expected) << c.kind << " tab " << c.tab;
  }
}

TEST(TargetPathsTest, PanelTitleAndFolderPreview) {
  EXPECT_EQ(CopyPanelTitle(0), "No Photo Selected");
  EXPECT_EQ(CopyPanelTitle(1), "1 Photo Selected");
  EXPECT_EQ(CopyPanelTitle(30000), "30000 Photos Selected");

  auto text = [](const std::vector<TFolderPreviewRow>& rows) {
    std::string out;
    for (const TFolderPreviewRow& r : rows) out += std::to_string(r.level) + (r.folderIcon ? "F " : " ") + r.text + ";";
    return out;
  };
  EXPECT_EQ(text(FolderPreviewRows(true, true, true, 1)),
            "0F Folder You Selected;1 Album Name;2 2025-01;2 File Name 1;2 File Name 2;2 File Name ...;");
  EXPECT_EQ(text(FolderPreviewRows(false, true, false, 1)),
            "0F Folder You Selected;1 Person Name;1 File Name 1;1 File Name 2;1 File Name ...;");
  EXPECT_EQ(text(FolderPreviewRows(false, false, true, 2)),
            "0F Folder You Selected;1 2025-01-01;1 File Name 1;1 File Name 2;1 File Name ...;");
  EXPECT_EQ(text(FolderPreviewRows(false, false, false, 1)),
            "0F Folder You Selected;0 File Name 1;0 File Name 2;0 File Name ...;");
}

TEST(TargetPathsTest, LiveMovieIsNamedFromTheFileNameAlone) {
  struct {
    const char* path;
    const char* source;  // LiveMoviePath: the movie to ask the source for
    const char* target;  // LiveMovieTargetPath: the file it is written to
  } cases[] = {
      {"/DCIM/100APPLE/IMG_0001.HEIC", "/DCIM/100APPLE/IMG_0001.MOV", "/DCIM/100APPLE/IMG_0001.MOV"},
      {"/out/IMG_0001(2).heic", "/out/IMG_0001(2).MOV", "/out/IMG_0001(2).MOV"},
      {"/out/IMG.JPG.jpg", "/out/IMG.JPG.MOV", "/out/IMG.JPG.MOV"},
      {"/out/clip.mov", "", ""},  // a movie has no separate movie
      {"/out/noext", "", "/out/noext.MOV"},
      // Folders never take part, whatever they are called: the movie stays beside the picture.
      {"/home/a/Backup 2024.12.01/_01", "", "/home/a/Backup 2024.12.01/_01.MOV"},
      {"/home/a/Backup 2024.12.01/IMG_1.01", "/home/a/Backup 2024.12.01/IMG_1.MOV",
       "/home/a/Backup 2024.12.01/IMG_1.MOV"},
      {"/out/a.HEIC.x/.hidden", "", "/out/a.HEIC.x/.hidden.MOV"},
      {"DCIM/100APPLE/IMG:.01", "DCIM/100APPLE/IMG:.MOV", "DCIM/100APPLE/IMG:.MOV"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LiveMoviePath(c.path), c.source) << c.path;
    EXPECT_EQ(LiveMovieTargetPath(c.path), c.target) << c.path;
  }
  EXPECT_EQ(JpegCopyPath("/out/A.HEIC"), "/out/A.HEIC.jpg");
}

TEST(TargetPathsTest, UniqueNamesNeverOverwriteTheFileOrItsCompanions) {
  TScratchFolder dir;
  const std::string& d = dir.Path();
  // Free: kept.
  EXPECT_EQ(UniqueTargetPath(d + "A.HEIC", tcLiveMovie | tcJpegCopy), d + "A.HEIC");
  // Taken: the first free "(n)".
  WriteBytes(d + "A.HEIC", "x");
  EXPECT_EQ(UniqueTargetPath(d + "A.HEIC", tcNone), d + "A(1).HEIC");
  WriteBytes(d + "A(1).HEIC", "x");
  EXPECT_EQ(UniqueTargetPath(d + "A.HEIC", tcNone), d + "A(2).HEIC");
  // The movie of the free name is taken: the numbering goes on.
  WriteBytes(d + "A(2).MOV", "x");
  EXPECT_EQ(UniqueTargetPath(d + "A.HEIC", tcLiveMovie), d + "A(3).HEIC");
  EXPECT_EQ(UniqueTargetPath(d + "A.HEIC", tcNone), d + "A(2).HEIC");
  // The main name is free but its JPEG copy exists.
  WriteBytes(d + "B.HEIC.jpg", "x");
  EXPECT_EQ(UniqueTargetPath(d + "B.HEIC", tcJpegCopy), d + "B(1).HEIC");
  EXPECT_EQ(UniqueTargetPath(d + "B.HEIC", tcNone), d + "B.HEIC");
  // The movie of the name itself is taken.
  WriteBytes(d + "C.MOV", "x");
  EXPECT_EQ(UniqueTargetPath(d + "C.HEIC", tcLiveMovie), d + "C(1).HEIC");
  // A folder and a dangling link take a name as well.
  MakeFolder(d + "D.JPG");
  EXPECT_EQ(UniqueTargetPath(d + "D.JPG", tcNone), d + "D(1).JPG");
  MakeLink(d + "nowhere", d + "E.JPG");
  EXPECT_EQ(UniqueTargetPath(d + "E.JPG", tcNone), d + "E(1).JPG");
  // No extension.
  WriteBytes(d + "F", "x");
  EXPECT_EQ(UniqueTargetPath(d + "F", tcNone), d + "F(1)");
}

TEST(TargetPathsTest, PrepareMakesTheFoldersAndKeepsTwoSameNamedFiles) {
  TScratchFolder dir;
  TTargetPathOptions options{dir.Path(), true, false, true, 1};
  rtl::TWriteBatch batch;
  ASSERT_TRUE(batch.Begin(dir.Path()));
  TCopyItem item;
  item.albumName = "Rome/Paris: May";
  item.takenUnixTime = k2024_06_10;
  std::string path, error;
  ASSERT_TRUE(PrepareTargetPath(options, item, "IMG_0001.JPG", tcNone, batch, path, error)) << error;
  EXPECT_EQ(path, dir.Path() + "RomeParis May/2024-06/IMG_0001.JPG");
  EXPECT_TRUE(Exists(dir.Path() + "RomeParis May/2024-06"));
  WriteBytes(path, "first");
  // The second IMG_0001 (another DCIM folder of an iPod) lands beside it.
  ASSERT_TRUE(PrepareTargetPath(options, item, "IMG_0001.JPG", tcNone, batch, path, error)) << error;
  EXPECT_EQ(path, dir.Path() + "RomeParis May/2024-06/IMG_0001(1).JPG");

  // A file where the album folder should be: the folder is made beside it by the unique-name rule.
  WriteBytes(dir.Path() + "Blocked", "x");
  item.albumName = "Blocked";
  ASSERT_TRUE(PrepareTargetPath(options, item, "IMG_0001.JPG", tcNone, batch, path, error)) << error;
  EXPECT_EQ(path, dir.Path() + "Blocked(1)/2024-06/IMG_0001.JPG");
  // A folder that cannot be made at all (no copy can run there): a clear failure.
  options.saveDir = dir.Path() + "Blocked/";
  EXPECT_FALSE(batch.Begin(options.saveDir));
  EXPECT_FALSE(PrepareTargetPath(options, item, "IMG_0001.JPG", tcNone, batch, path, error));
  EXPECT_NE(error.find("Blocked"), std::string::npos);
  EXPECT_TRUE(path.empty());

  // No boxes: nothing is made, the file goes to the save folder.
  options = TTargetPathOptions{dir.Path(), false, false, false, 1};
  ASSERT_TRUE(batch.Begin(dir.Path()));
  ASSERT_TRUE(PrepareTargetPath(options, item, "X.JPG", tcNone, batch, path, error));
  EXPECT_EQ(path, dir.Path() + "X.JPG");
  ASSERT_TRUE(PrepareFlatTargetPath(dir.Path(), "Blocked", tcNone, batch, path, error)) << error;
  EXPECT_EQ(path, dir.Path() + "Blocked(2)");
  // A save folder kept without its "/".
  const std::string bare = dir.Path().substr(0, dir.Path().size() - 1);
  ASSERT_TRUE(PrepareFlatTargetPath(bare, "Blocked", tcNone, batch, path, error)) << error;
  EXPECT_EQ(path, dir.Path() + "Blocked(2)");
  options.saveDir = bare;
  options.byAlbum = true;
  item.albumName = "Trip";
  ASSERT_TRUE(PrepareTargetPath(options, item, "X.JPG", tcNone, batch, path, error)) << error;
  EXPECT_EQ(path, dir.Path() + "Trip/X.JPG");
}

// An album or a date folder is made, never followed: a link under its name (here to a folder outside the
// save folder) gives way to the unique-name rule, and nothing is written through it. An album name of 300
// bytes is cut to fit at a character boundary instead of failing every item of the album.
TEST(TargetPathsTest, SubFoldersAreMadeNeverFollowedAndFitAnyName) {
  TScratchFolder dir;
  const std::string save = dir.Path() + "save/";
  MakeFolder(save);
  MakeFolder(dir.Path() + "elsewhere");
  MakeLink(dir.Path() + "elsewhere", save + "Trip");
  MakeLink(dir.Path() + "elsewhere", save + "2024-06");
  TCopyItem item;
  item.albumName = "Trip";
  item.takenUnixTime = k2024_06_10;
  std::string path, error;
  rtl::TWriteBatch batch;
  ASSERT_TRUE(batch.Begin(save));
  ASSERT_TRUE(PrepareTargetPath({save, true, false, false, 1}, item, "A.JPG", tcNone, batch, path, error)) << error;
  EXPECT_EQ(path, save + "Trip(1)/A.JPG");
  ASSERT_TRUE(PrepareTargetPath({save, false, false, true, 1}, item, "A.JPG", tcNone, batch, path, error)) << error;
  EXPECT_EQ(path, save + "2024-06(1)/A.JPG");
  // The same album again: the folder made for it is taken as it is.
  ASSERT_TRUE(PrepareTargetPath({save, true, false, false, 1}, item, "B.JPG", tcNone, batch, path, error)) << error;
  EXPECT_EQ(path, save + "Trip(1)/B.JPG");
  EXPECT_FALSE(Exists(dir.Path() + "elsewhere/A.JPG"));

  std::string longName;
  for (int i = 0; i < 100; ++i) longName += "日";  // 300 bytes
  const std::string folder = CleanFolderName(longName);
  EXPECT_EQ(folder, longName.substr(0, 237));  // 239 bytes would end inside a character
  item.albumName = longName;
  ASSERT_TRUE(PrepareTargetPath({save, true, false, true, 1}, item, "A.JPG", tcNone, batch, path, error)) << error;
  EXPECT_EQ(path, save + folder + "/2024-06/A.JPG");
  EXPECT_TRUE(Exists(save + folder + "/2024-06"));

  // A copy in another folder than the batch's makes nothing.
  EXPECT_FALSE(PrepareTargetPath({dir.Path(), true, false, false, 1}, item, "A.JPG", tcNone, batch, path, error));
  EXPECT_NE(error.find("no copy is under way"), std::string::npos) << error;
}

// On a shared disk (a folder every user may write into) another user may have made the album or date folder
// first: he could move what is written into it anywhere, so the item fails with that reason and nothing is
// made in it. Only root can give a folder to another user here.
TEST(TargetPathsTest, AFolderOfAnotherUserIsNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a folder of another user";
  TScratchFolder dir;
  const std::string save = dir.Path() + "shared/";
  MakeFolder(save + "2024-06");
  ASSERT_EQ(::chmod(save.c_str(), 0777), 0);
  ASSERT_EQ(::chown((save + "2024-06").c_str(), 65534, 65534), 0);
  TCopyItem item;
  item.takenUnixTime = k2024_06_10;
  rtl::TWriteBatch batch;
  ASSERT_TRUE(batch.Begin(save));
  std::string path, error;
  EXPECT_FALSE(PrepareTargetPath({save, false, false, true, 1}, item, "A.JPG", tcNone, batch, path, error));
  EXPECT_EQ(error, "the folder " + save + "2024-06 belongs to another user");
  EXPECT_TRUE(path.empty());
  EXPECT_FALSE(Exists(save + "2024-06(1)"));
}

}  // namespace
}  // namespace lumora
