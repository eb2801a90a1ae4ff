/*
 * Tests the reader of a binary photo database and the helpers that work on its result, each case
 * running against a TiDevice. The fixture writes bytes built by the catalogue fixtures into a
 * temporary file and reads them back. It then looks images up by decimal id and albums by
 * position. Cases cover album and image records under two header lengths, cache-style file names,
 * album children that are not album items, truncated or overwritten files, and records whose
 * children overlap. They also cover the choice of an entry per read mode and how entry names
 * resolve to files under a device or cache folder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "catalogue/catalogue_test_support.h"
#include "catalogue/idevice.h"
#include "testing/catalogue/catalogue_fixtures.h"
#include "testing/support/temp_dir.h"

namespace lumora {
namespace {

using testing::TPdbAlbum;
using testing::TPdbEntry;
using testing::TPdbImage;
using testsupport::TempDir;

// Every entry gets format 1019, which the reader hands back as correlationID, and its kind comes
// back as imageMode.
TPdbEntry Thumb(uint32_t size, uint16_t w, uint16_t h, std::vector<std::string> names, int kind = 2) {
  TPdbEntry e;
  e.kind = kind;
  e.format = 1019;
  e.size = size;
  e.width = w;
  e.height = h;
  e.fileNames = std::move(names);
  return e;
}

// Image 100 has a thumbnail and a full-size file. Image 200 has a kind-1 entry and an entry naming
// two files. The id 4000000000 is above INT32_MAX and checks that ids are read unsigned.
std::vector<TPdbImage> SampleImages() {
  TPdbImage a{100, {Thumb(1000, 40, 30, {":Thumbs:F1019_1.ithmb"}), Thumb(9000, 0, 0, {":Full:IMG_1.JPG"}, 5)}};
  a.entries[0].offset = 4096;
  a.entries[0].widthPadding = 2;
  a.entries[0].heightPadding = 1;
  TPdbImage b{200,
              {Thumb(500, 20, 20, {":Thumbs:F1.ithmb"}, 1),  // kind 1: skipped
               Thumb(700, 64, 64, {":Thumbs:first.ithmb", ":Thumbs:second.ithmb"})}};
  // The second entry of image 200 is built with foreignChild set, and the test below still expects
  // it to be read.
  b.entries[1].foreignChild = true;
  TPdbImage c{4000000000u, {Thumb(10, 10, 10, {":Thumbs:pic.JPG"})}};
  return {a, b, c};
}

class PhotoDatabaseTest : public ::testing::TestWithParam<uint32_t> {
 protected:
  // Each call overwrites the same file, and this helper does not reset dev_ between reads.
  bool Read(const std::vector<uint8_t>& bytes, TThumbFileType type = ttiDevice) {
    testing::WriteFile(path_, bytes);
    return dev_.ReadPhotodatabase(path_, type);
  }
  // Images are keyed by the decimal text of their id, so 4000000000 is looked up as "4000000000".
  const TPhotoDatabaseImage* Image(uint64_t id) { return dev_.PhotoDatabaseImagesList().Find(std::to_string(id)); }
  const TPhotosAlbumObject* Album(int n) { return dev_.PhotoDatabaseAlbumList().Objects(n); }

  // dir_ must stay declared before path_, which is built from it, because members initialize in
  // declaration order.
  TempDir dir_;
  std::string path_ = dir_ / "Photo Database";
  TiDevice dev_;
};

// Longer record headers of newer files are skipped by their header length.
TEST_P(PhotoDatabaseTest, ReadsAlbumsAndImages) {
  testing::TPdbOptions options;
  // The parameter adds that many bytes to each record header, and the expectations below must hold
  // for both 0 and 20.
  options.extraHeader = GetParam();
  // "Holiday €" holds non-ASCII bytes that must come back unchanged, and "Empty" has no items.
  ASSERT_TRUE(Read(testing::BuildPhotoDatabase({{"Holiday €", {100, 200}}, {"Empty", {}}}, SampleImages(), options)));

  ASSERT_EQ(dev_.PhotoDatabaseAlbumList().Count(), 2);
  // The album list's keys are the album positions as text, so the second album is "1".
  EXPECT_EQ(dev_.PhotoDatabaseAlbumList().Strings(1), "1");
  EXPECT_EQ(Album(0)->AlbumName, "Holiday €");
  EXPECT_EQ(Album(0)->AlbumPhotos, (std::vector<int64_t>{100, 200}));
  EXPECT_EQ(Album(0)->AlbumType, abtLibrary);
  EXPECT_EQ(Album(0)->AlbumSourceType, astPhotoDatabase);
  EXPECT_EQ(Album(1)->AlbumName, "Empty");  // an album without items is still listed
  EXPECT_TRUE(dev_.Photo_Albums_Exist);

  ASSERT_EQ(dev_.PhotoDatabaseImagesList().Count(), 3);
  const TPhotoDatabaseImage* a = Image(100);
  ASSERT_TRUE(a);
  ASSERT_EQ(a->ThumbImages.size(), 2u);
  const RPhotoDatabaseThumbImage& t = a->ThumbImages[0];
  // Colons in the stored name become backslashes, so ":Thumbs:F1019_1.ithmb" reads as
  // "\Thumbs\F1019_1.ithmb".
  EXPECT_EQ(t.filePath, "\\Thumbs\\F1019_1.ithmb");
  EXPECT_FALSE(t.isFullResolution);
  EXPECT_EQ(t.offset, 4096u);
  EXPECT_EQ(t.imageFilesize, 1000u);
  EXPECT_EQ(t.imageWidth, 40);
  EXPECT_EQ(t.imageHeigth, 30);
  EXPECT_EQ(t.imageWidthPadding, 2);
  EXPECT_EQ(t.imageHeightPadding, 1);
  EXPECT_EQ(t.correlationID, 1019u);
  EXPECT_EQ(t.imageMode, 2);
  EXPECT_TRUE(a->ThumbImages[1].isFullResolution);
  EXPECT_EQ(a->ThumbImages[1].imageMode, 5);
  // Only a position past the file start is checked, since the exact value depends on the built
  // layout.
  EXPECT_GT(a->PosInPhotoDatabase, 0u);

  const TPhotoDatabaseImage* b = Image(200);
  ASSERT_TRUE(b);
  ASSERT_EQ(b->ThumbImages.size(), 1u);  // the kind 1 container is skipped, the image goes on
  EXPECT_EQ(b->ThumbImages[0].filePath, "\\Thumbs\\second.ithmb");  // the last name wins

  const TPhotoDatabaseImage* c = Image(4000000000u);  // ids are unsigned
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->ThumbImages[0].isFullResolution);  // ".JPG" counts as full resolution
}

INSTANTIATE_TEST_SUITE_P(HeaderLengths, PhotoDatabaseTest, ::testing::Values(0u, 20u));

TEST_F(PhotoDatabaseTest, CacheFileNames) {
  TPdbImage image{1, {Thumb(10, 10, 10, {"C::Pictures:a.jpg"}, 5), Thumb(10, 10, 10, {":Thumbs:F1.ithmb"})}};
  ASSERT_TRUE(Read(testing::BuildPhotoDatabase({}, {image}), ttiTunesCache));
  // In cache mode "C::Pictures:a.jpg" becomes "C:\Pictures\a.jpg": the doubled colon turns into
  // the drive colon plus a backslash, and each other colon becomes a backslash.
  EXPECT_EQ(Image(1)->ThumbImages[0].filePath, "C:\\Pictures\\a.jpg");
  EXPECT_EQ(Image(1)->ThumbImages[1].filePath, "\\Thumbs\\F1.ithmb");
}

TEST_F(PhotoDatabaseTest, AlbumChildrenMustBeAlbumItems) {
  testing::TPdbOptions options;
  // With this option album A's child is not an album item, so A reads with no photos while B keeps
  // 200.
  options.foreignAlbumItem = true;
  ASSERT_TRUE(Read(testing::BuildPhotoDatabase({{"A", {100}}, {"B", {200}}}, SampleImages(), options)));
  EXPECT_TRUE(Album(0)->AlbumPhotos.empty());
  EXPECT_EQ(Album(1)->AlbumPhotos, (std::vector<int64_t>{200}));
}

TEST_F(PhotoDatabaseTest, DamagedFilesFailWithoutHarm) {
  EXPECT_FALSE(dev_.ReadPhotodatabase(dir_ / "missing", ttiDevice));
  const std::vector<uint8_t> good = testing::BuildPhotoDatabase({{"A", {100, 200}}}, SampleImages());
  // Every truncation, and a count or length field set to huge values, ends the read with False; what
  // was read before stays.
  // (The last holder, the file list, is never walked: cutting into it loses nothing.)
  const std::string holder = "mhsd";
  // This is the byte count from the last "mhsd" holder to the file end. Cuts are made only before
  // that holder, because cutting inside it loses nothing and the read would still succeed.
  const size_t fileListHolder =
      good.size() -
      static_cast<size_t>(std::find_end(good.begin(), good.end(), holder.begin(), holder.end()) - good.begin());
  // Lengths are 0, 7, 14 and so on, up to the last holder's start, and each truncated copy must
  // make the read return false.
  for (size_t n = 0; n + fileListHolder < good.size(); n += 7) {
    EXPECT_FALSE(Read(std::vector<uint8_t>(good.begin(), good.begin() + n))) << n << " of " << good.size();
  }
  // Each aligned 4-byte word after the first is set to 0xFFFFFFFF and then to 0, making counts and
  // lengths huge or zero. The result is not checked; the read only has to return.
  for (size_t at = 4; at + 4 <= good.size(); at += 4) {
    std::vector<uint8_t> bad = good;
    bad[at] = bad[at + 1] = bad[at + 2] = bad[at + 3] = 0xFF;
    Read(bad);
    bad[at] = bad[at + 1] = bad[at + 2] = bad[at + 3] = 0;
    Read(bad);
  }
  // Reaching this point without a crash or hang is what passes.
  SUCCEED();
}

// Records whose children reach outside them (here: all sharing one chain) are refused, so the work stays in
// proportion to the file: the read ends False with what was read before.
TEST_F(PhotoDatabaseTest, ChildrenOutsideTheirRecordAreRefused) {
  // There are two files: 300 image records with no albums, then 300 album records with no images.
  for (auto [images, albums] : {std::pair<uint32_t, uint32_t>{300, 0}, {0, 300}}) {
    SCOPED_TRACE(std::to_string(images) + " images, " + std::to_string(albums) + " albums");
    const std::vector<uint8_t> file = testing::BuildPhotoDatabaseWithSharedChildren(images, albums, 300);
    EXPECT_FALSE(Read(file));
    size_t entries = 0;
    for (int i = 0; i < dev_.PhotoDatabaseImagesList().Count(); ++i)
      entries += dev_.PhotoDatabaseImagesList().Objects(i)->ThumbImages.size();
    for (int i = 0; i < dev_.PhotoDatabaseAlbumList().Count(); ++i) entries += Album(i)->AlbumPhotos.size();
    // What is kept must stay bounded by the file: at most one entry or album item per 12 bytes,
    // and at most one image or album record in all.
    EXPECT_LE(entries, file.size() / 12);
    EXPECT_LE(dev_.PhotoDatabaseImagesList().Count() + dev_.PhotoDatabaseAlbumList().Count(), 1);
  }
}

TEST_F(PhotoDatabaseTest, PictureChoice) {
  // A device of its own is used, because the choice works only on the entries handed in.
  TiDevice dev;
  TPhotoDatabaseImage image;
  auto entry = [](uint64_t size, uint16_t w, uint16_t h, bool full, const char* path) {
    RPhotoDatabaseThumbImage e;
    e.imageFilesize = size;
    e.imageWidth = w;
    e.imageHeigth = h;
    e.isFullResolution = full;
    e.filePath = path;
    return e;
  };
  struct TCase {
    std::vector<RPhotoDatabaseThumbImage> entries;
    TReadITHMBModeOption mode;
    int expected;
    std::string fullPath;
  };
  // The trailing numbers are width times height and a distance. In the case below, riDisplay picks
  // thumbNear, the entry with the smallest distance.
  const auto thumbSmall = entry(100, 60, 60, false, "s");    // 3600, distance 1024
  const auto thumbLarge = entry(900, 140, 140, false, "l");  // distance 15 ...
  const auto thumbNear = entry(200, 70, 66, false, "n");     // 4620, distance 4
  const auto full = entry(5000, 0, 0, true, "f");
  const auto fullSized = entry(5000, 800, 600, true, "F");
  const auto empty = entry(50, 0, 0, false, "e");
  // riFullResolutionOrMaxSizeThumb takes the sized full entry with its path, or else the largest
  // thumbnail with no path. riMaxSizeThumb takes the largest thumbnail and passes over the
  // zero-size entry. riDisplay picks a full entry here only when it is the sole one.
  // riThumbImageIndex with index -1 and an empty list each give 0.
  const std::vector<TCase> cases = {
      {{thumbSmall, fullSized}, riFullResolutionOrMaxSizeThumb, 1, "F"},
      {{thumbSmall, fullSized}, riMaxSizeThumb, 0, ""},
      {{thumbSmall, fullSized}, riDisplay, 0, ""},
      {{fullSized}, riDisplay, 0, ""},  // the only entry, though full resolution
      {{thumbSmall, thumbLarge}, riFullResolutionOrMaxSizeThumb, 1, ""},
      {{thumbSmall, thumbLarge, thumbNear}, riDisplay, 2, ""},
      {{thumbLarge, empty, thumbSmall}, riMaxSizeThumb, 0, ""},
      {{empty, full}, riMaxSizeThumb, 0, ""},
      {{thumbSmall, thumbLarge}, riThumbImageIndex, 0, ""},
      {{}, riDisplay, 0, ""},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    image.ThumbImages = cases[i].entries;
    // A fresh string is used per case, so each case starts from an empty path.
    std::string path;
    EXPECT_EQ(dev.GetThumbImageIndexFromPhotoDatabase(&image, {cases[i].mode, -1}, path), cases[i].expected) << i;
    EXPECT_EQ(path, cases[i].fullPath) << i;
  }
}

TEST_F(PhotoDatabaseTest, FilesStayInsideTheSource) {
  namespace fs = std::filesystem;
  fs::create_directories(dir_ / "drive/Photos/Thumbs");
  fs::create_directories(dir_ / "cache");
  testing::WriteFile(dir_ / "drive/Photos/Thumbs/F1019_1.ithmb", {1});
  testing::WriteFile(dir_ / "cache/a.jpg", {1});
  testing::WriteFile(dir_ / "secret", {1});
  TiDevice dev;
  std::string full;
  // For an iPod on Windows, names resolve below the drive root's Photos folder.
  dev.SetiDeviceType(itiPodWindows);
  dev.iPodDriveWindows = dir_ / "drive/";
  EXPECT_TRUE(dev.ResolvePhotoDatabaseFile("\\Thumbs\\F1019_1.ithmb", full));
  EXPECT_EQ(full, dir_ / "drive/Photos/Thumbs/F1019_1.ithmb");
  EXPECT_TRUE(dev.ResolvePhotoDatabaseFile("\\thumbs\\f1019_1.ITHMB", full));  // letter case ignored
  EXPECT_EQ(full, dir_ / "drive/Photos/Thumbs/F1019_1.ithmb");
  // Names that climb out with ".." or carry their own drive letter are refused.
  EXPECT_FALSE(dev.ResolvePhotoDatabaseFile("\\..\\..\\secret", full));
  EXPECT_FALSE(dev.ResolvePhotoDatabaseFile("C:\\secret", full));
  dev.SetiDeviceType(itiTunesCache);
  dev.iPodPathiTunesCache = dir_ / "cache/";
  // For the cache, only the final name of a full Windows path is kept and looked up in the cache
  // folder.
  EXPECT_TRUE(dev.ResolvePhotoDatabaseFile("C:\\Users\\x\\Pictures\\a.jpg", full));  // reduced to its name
  EXPECT_EQ(full, dir_ / "cache/a.jpg");
  EXPECT_FALSE(dev.ResolvePhotoDatabaseFile("..\\secret", full));
  // Links are followed only while they stay inside the source's folder.
  fs::create_directories(dir_ / "outside");
  testing::WriteFile(dir_ / "outside/passwd", {1});
  // F03 links a folder outside, linked.jpg links a file outside, and F02 links F01 inside the
  // cache.
  fs::create_directory_symlink(dir_ / "outside", dir_ / "cache/F03");
  fs::create_symlink(dir_ / "outside/passwd", dir_ / "cache/linked.jpg");
  fs::create_directories(dir_ / "cache/F01");
  testing::WriteFile(dir_ / "cache/F01/b.jpg", {1});
  fs::create_directory_symlink(dir_ / "cache/F01", dir_ / "cache/F02");
  EXPECT_FALSE(dev.ResolvePhotoDatabaseFile("\\F03\\passwd", full)) << full;
  EXPECT_FALSE(dev.ResolvePhotoDatabaseFile("\\f03\\PASSWD", full)) << full;
  EXPECT_FALSE(dev.ResolvePhotoDatabaseFile("linked.jpg", full)) << full;
  EXPECT_TRUE(dev.ResolvePhotoDatabaseFile("\\F02\\b.jpg", full));
  // The root is set before its link exists; the link is made on the next line, before the call
  // that uses it.
  dev.iPodPathiTunesCache = dir_ / "cache-link/";
  fs::create_directory_symlink(dir_ / "cache", dir_ / "cache-link");
  EXPECT_TRUE(dev.ResolvePhotoDatabaseFile("a.jpg", full)) << "the root itself may be a link";
  dev.SetiDeviceType(itiTunes);
  // Under plain itiTunes the same name that resolved in the cache is refused.
  EXPECT_FALSE(dev.ResolvePhotoDatabaseFile("a.jpg", full));
}

}  // namespace
}  // namespace lumora
