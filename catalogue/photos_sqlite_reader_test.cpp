/*
 * Builds a synthetic photo database in each of three layouts with a fixture helper, reads it
 * through a device object, and checks the assets, albums, persons and progress reporting that
 * result. The fixture writes the database to a temp path and calls the reader. CheckAssets then
 * compares every listed asset by key and checks each album's photo keys against the asset side.
 * Further tests cover an empty or missing file, the person-to-asset query given id strings
 * carrying SQL fragments, keeping the person list when a re-read finds no faces, and re-entrant
 * calls made from a progress handler.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "catalogue/catalogue_test_support.h"
#include "catalogue/idevice.h"
#include "platform/sqlite/sqlite_db.h"
#include "testing/catalogue/catalogue_fixtures.h"
#include "testing/support/runtime_environment.h"
#include "testing/support/temp_dir.h"

namespace lumora {
namespace {

using testing::ProgressWindow;
using testing::TPhotosLayout;
using testsupport::TempDir;

// Registered during static initialisation, so the runtime folders environment is in place before
// any test in this file runs.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(
    new testsupport::RuntimeFoldersEnvironment(testsupport::RuntimeFolders::kRuntime));

// A set makes the comparison with expected album names ignore list order and duplicate
// memberships.
std::set<std::string> AlbumsOf(const TPhotosSqliteImage& asset) {
  std::set<std::string> names;
  for (const TPhotosAlbumObject* album : asset.AlbumObjectList) names.insert(album->AlbumName);
  return names;
}

// Linear scan by display name that returns the first match or nullptr, so a caller can assert
// presence and then inspect the album.
const TPhotosAlbumObject* FindAlbum(const TiDevice& dev, const std::string& name) {
  for (int i = 0; i < dev.PhotosSqliteAlbumList().Count(); ++i) {
    const TPhotosAlbumObject* album = dev.PhotosSqliteAlbumList().Objects(i);
    if (album->AlbumName == name) return album;
  }
  return nullptr;
}

// Expected state of one asset: its key in the images map, its album names, the trashed and Live
// flags, and the value TakenUnixTime must equal.
struct TAssetCase {
  int32_t key;
  std::set<std::string> albums;
  bool deleted;
  bool live;
  int32_t taken;
};

class PhotosSqliteTest : public ::testing::Test {
 protected:
  // A failed ASSERT here returns from Read only, so the calling test keeps running and its later
  // checks fail instead.
  void Read(TPhotosLayout layout) {
    std::string error;
    ASSERT_TRUE(testing::BuildPhotosSqlite(path_, layout, &error)) << error;
    dev_.ReadPhotosSqlite(path_);
  }
  void CheckAssets(const std::vector<TAssetCase>& cases) {
    // The size check makes each case list exhaustive: an asset that the reader keeps but the list
    // omits fails here, even though the loop below only looks up listed keys.
    EXPECT_EQ(dev_.PhotosSqliteImagesList().size(), cases.size());
    for (const TAssetCase& c : cases) {
      SCOPED_TRACE("asset " + std::to_string(c.key));
      auto it = dev_.PhotosSqliteImagesList().find(c.key);
      // ASSERT leaves CheckAssets on a missing key, because it->second would not be valid past
      // this point.
      ASSERT_NE(it, dev_.PhotosSqliteImagesList().end());
      EXPECT_EQ(AlbumsOf(it->second), c.albums);
      EXPECT_EQ(it->second.IsDeleted, c.deleted);
      EXPECT_EQ(it->second.IsLivePhoto, c.live);
      EXPECT_EQ(it->second.TakenUnixTime, c.taken);
    }
    // Each membership is recorded on both sides.
    for (int i = 0; i < dev_.PhotosSqliteAlbumList().Count(); ++i) {
      auto* album = dev_.PhotosSqliteAlbumList().Objects(i);
      EXPECT_EQ(album->AlbumSourceType, astPhotosSqlite);
      for (int64_t key : album->AlbumPhotos) {
        // at() throws if an album lists a key the images map lacks, and gtest reports that as a
        // failure; InAlbum checks that the asset points back at this same album object.
        EXPECT_TRUE(dev_.PhotosSqliteImagesList().at(static_cast<int32_t>(key)).InAlbum(album)) << album->AlbumName;
      }
    }
  }

  TempDir dir_;
  // path_ is built from dir_, so dir_ must stay declared above it, since members initialise in
  // declaration order.
  std::string path_ = dir_ / "pdsq.qlx";
  TiDevice dev_;
};

// Keys 3, 5, 24 to 26 and 29 are not listed, so together with the size check in CheckAssets the
// reader must leave them out.
TEST_F(PhotosSqliteTest, NewestLayout) {
  ProgressWindow progress;
  Read(TPhotosLayout::psv3);
  EXPECT_EQ(dev_.PhotoSqliteVersion, psv3);
  const std::set<std::string> R = {"Recents"};
  // Builds the expected set for an asset that sits in Recents plus the given albums.
  auto with = [&](std::initializer_list<std::string> extra) {
    std::set<std::string> s = R;
    s.insert(extra.begin(), extra.end());
    return s;
  };
  CheckAssets({
      {1, with({"Trip"}), false, false, 600000000 + 978307200},
      {2, with({"Live Photos"}), false, true, 500000000 + 978307200},  // creation date, half to even
      {4, {"Unknown Album"}, false, false, 0},                         // saved type 0 with a thumbnail
      {6, {"Recently Deleted"}, true, false, 0},                       // trashed, though in Trip
      {7, {"Hidden"}, false, false, 0},                                // hidden, though in Trip, selfie
      {8, R, false, true, 0},                                          // Live Photo of saved type 6
      {9, with({"Slo-mo"}), false, false, 0},
      {10, with({"Time-lapse"}), false, false, 0},
      {11, with({"Screen Recordings"}), false, false, 0},
      {12, with({"Screenshots"}), false, false, 0},
      {13, with({"Burst"}), false, false, 0},
      {14, with({"RAW"}), false, false, 0},
      {15, with({"Portrait"}), false, false, 0},
      {16, with({"Panoramas"}), false, false, 0},
      {17, with({"Selfies", "Favorite", "Shared Stuff"}), false, false, 0},
      {18, {"Library X"}, false, false, 0},
      {19, {"Weird"}, false, false, 0},  // an album of unknown kind is still an album
      {20, {"Unknown Album"}, false, false, 0},
      {21, {"Unknown Album"}, false, false, 0},
      {22, {"Unknown Album"}, false, false, 0},
      {23, {"Unknown Album"}, false, false, 0},
      {27, with({"Screenshots"}), false, false, 0},
      {28, R, false, false, 0},
      {30, with({"Trip"}), false, false, 0},  // only in the -wal
  });
  // Only asset 1 gets its path, thumbnail index and size checked; the other assets are checked
  // only through CheckAssets.
  EXPECT_EQ(dev_.PhotosSqliteImagesList().at(1).ImagePathIniDevice, "DCIM/100APPLE/IMG_0001.HEIC");
  EXPECT_EQ(dev_.PhotosSqliteImagesList().at(1).ThumbIndex, 0);
  EXPECT_EQ(dev_.PhotosSqliteImagesList().at(1).Width, 4032);
  EXPECT_EQ(dev_.PhotosSqliteImagesList().at(1).Height, 3024);

  struct TAlbumCase {
    std::string name;
    TPhotosAlbumType type;
    std::string guid;
  };
  for (const TAlbumCase& c : std::vector<TAlbumCase>{{"Trip", abtUserCreate, "G-101"},
                                                     {"Shared Stuff", abtShared, "G-102"},
                                                     {"Library X", abtLibrary, ""},
                                                     {"All Photos", abtAllPhotos, ""},
                                                     {"My Photo Stream", abtPhotoStream, ""},
                                                     {"Weird", abtUnknown, ""},
                                                     {"Recents", abtCameraRoll, ""},
                                                     {"Unknown Album", abtUnknownAlbum, ""}}) {
    const TPhotosAlbumObject* album = FindAlbum(dev_, c.name);
    ASSERT_TRUE(album) << c.name;
    EXPECT_EQ(album->AlbumType, c.type) << c.name;
    EXPECT_EQ(album->CloudGUID, c.guid) << c.name;
  }
  EXPECT_EQ(dev_.PhotosSqliteAlbumList().IndexOf("101"), 0);
  // Compared as a vector, so the order counts: key 1 must come before key 30.
  EXPECT_EQ(FindAlbum(dev_, "Trip")->AlbumPhotos, (std::vector<int64_t>{1, 30}));
  EXPECT_TRUE(dev_.PhotosSqliteAlbumList().IndexOf(std::string(CONST_NON_DB_ALBUM_PREFIX) + "6") >= 0);
  EXPECT_TRUE(dev_.Photo_Shared_Exist && dev_.Photo_Library_Exist && dev_.Photo_CameraRoll_Exist &&
              dev_.Photo_Albums_Exist && dev_.Photo_Person_Exist);

  // Assets (29 rows) + join rows (8) + 2, and one step each.
  EXPECT_EQ(progress.maxMessages, 1);
  EXPECT_EQ(progress.max, 39);
  EXPECT_EQ(progress.steps, 39);

  // Persons in descending type; names from the person table though the crop table has such a column too.
  ASSERT_TRUE(dev_.PhotosSqlitePersonList());
  struct TPersonCase {
    int32_t key, person;
    std::string name;
    int64_t blobSize;
  };
  // Each case gives the map key, the person id, the expected display name and the resource blob
  // size in bytes.
  const std::vector<TPersonCase> persons = {{1, 1, "Alice", 4}, {2, 2, "Bob Full", 2}, {3, 3, "MD-C", 1}};
  ASSERT_EQ(dev_.PhotosSqlitePersonList()->size(), persons.size());
  for (const TPersonCase& c : persons) {
    const TPhotosPersonRecord& p = dev_.PhotosSqlitePersonList()->at(c.key);
    EXPECT_EQ(p.ZPERSON, c.person);
    EXPECT_EQ(p.GetDisplayName(), c.name);
    ASSERT_TRUE(p.ZRESOURCEDATA);
    EXPECT_EQ(p.ZRESOURCEDATA->Size(), c.blobSize);
  }
  // This layout records the face-to-asset column name; MiddleLayout checks the face-to-person
  // column instead.
  EXPECT_EQ(dev_.PhotosSqlitePerson_ZDF_ZASSETFORFACE_ColumnName, "ZASSETFORFACE");
}

TEST_F(PhotosSqliteTest, MiddleLayout) {
  ProgressWindow progress;
  Read(TPhotosLayout::psv2);
  EXPECT_EQ(dev_.PhotoSqliteVersion, psv2);
  const std::string CR = "Camera Roll";
  // Key 10 is kept with no album at all, which CheckAssets accepts as an empty set, while asset 5
  // sits in Hidden and in other albums at once.
  CheckAssets({
      {1, {CR, "Holidays", "Family Share"}, false, false, 500000000 + 978307200},  // order table adds 202
      {3, {"Live Photos", CR}, false, false, 400000000 + 978307200},               // no Live flag here
      {4, {"Burst", "Panoramas", "Favorite", CR, "Holidays"}, false, false, 0},    // Holidays from order
      {5, {"ScreenShots", CR, "Hidden", "Holidays"}, false, false, 0},             // hidden keeps albums
      {6, {"Recently Deleted"}, true, false, 0},
      {7, {"Synced"}, false, false, 0},
      {10, {}, false, false, 0},
  });
  EXPECT_FALSE(FindAlbum(dev_, "Odd Kind"));  // unknown kinds make no album in this layout
  EXPECT_TRUE(FindAlbum(dev_, "All Photos") && FindAlbum(dev_, "My Photo Stream"));
  EXPECT_TRUE(dev_.Photo_Shared_Exist && dev_.Photo_Library_Exist);
  // Max and steps must match exactly, so each unit of work the reader counts reports exactly one
  // step.
  EXPECT_EQ(progress.max, 11 + 6 + 3);
  EXPECT_EQ(progress.steps, 11 + 6 + 3);
  ASSERT_TRUE(dev_.PhotosSqlitePersonList());
  ASSERT_EQ(dev_.PhotosSqlitePersonList()->size(), 2u);
  EXPECT_EQ(dev_.PhotosSqlitePersonList()->at(1).GetDisplayName(), "Ann");
  EXPECT_EQ(dev_.PhotosSqlitePersonList()->at(2).GetDisplayName(), "Ben Full");
  EXPECT_EQ(dev_.PhotosSqlitePerson_ZDF_ZPERSONFORFACE_ColumnName, "ZPERSON");
}

TEST_F(PhotosSqliteTest, OldestLayout) {
  ProgressWindow progress;
  Read(TPhotosLayout::psv1);
  EXPECT_EQ(dev_.PhotoSqliteVersion, psv1);
  // In this layout every kept asset is in Camera Roll only, and no person data is found.
  CheckAssets({{1, {"Camera Roll"}, false, false, 0},
               {2, {"Camera Roll"}, false, false, 0},
               {5, {"Camera Roll"}, false, false, 0}});
  EXPECT_EQ(dev_.PhotosSqliteImagesList().at(5).ImagePathIniDevice, "DCIM/100APPLE/IMG_0005.MOV");
  EXPECT_EQ(dev_.PhotosSqliteImagesList().at(5).ThumbIndex, 2);
  EXPECT_EQ(progress.max, 3);
  EXPECT_EQ(progress.steps, 3);
  EXPECT_FALSE(dev_.Photo_Person_Exist);
}

TEST_F(PhotosSqliteTest, OtherFilesLeaveAnEmptyCatalogue) {
  // Creates a zero-byte file at path_.
  std::ofstream(path_).close();
  dev_.ReadPhotosSqlite(path_);  // an empty file is an empty database
  EXPECT_TRUE(dev_.PhotosSqliteImagesList().empty());
  EXPECT_TRUE(dev_.Photo_CameraRoll_Exist && dev_.Photo_Albums_Exist);
  // Reading a path that does not exist must leave the images map empty and must not create the
  // file.
  dev_.ReadPhotosSqlite(dir_ / "missing.qlx");
  EXPECT_TRUE(dev_.PhotosSqliteImagesList().empty());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing.qlx"));
}

// Person ids are bound as values. Spaces around the ids are accepted, and strings that carry SQL,
// such as OR 1=1, match nothing instead of matching every asset.
TEST_F(PhotosSqliteTest, AssetsOfPersonsAreBoundNotPasted) {
  Read(TPhotosLayout::psv3);
  struct TCase {
    std::string ids;
    std::vector<int32_t> assets;
  };
  for (const TCase& c : std::vector<TCase>{{"1,2", {1, 2, 17}},  // asset 3 fails the saved-type filter
                                           {" 2 , 1", {1, 2, 17}},
                                           {"4", {1}},
                                           {"9", {}},
                                           {"1) OR (1=1", {}},
                                           {"0 OR 1=1", {}}}) {
    std::map<int32_t, int32_t> ids;
    dev_.ReadPhotosSqlite_AssetForPersons(c.ids, ids);
    std::vector<int32_t> got;
    // Only the values are compared; the keys are append positions, as the last case shows.
    for (auto& [k, v] : ids) got.push_back(v);
    EXPECT_EQ(got, c.assets) << c.ids;
  }
  // Appends after what the caller holds.
  std::map<int32_t, int32_t> ids = {{0, 77}};
  dev_.ReadPhotosSqlite_AssetForPersons("3", ids);
  EXPECT_EQ(ids, (std::map<int32_t, int32_t>{{0, 77}, {1, 4}}));
}

// A person read that finds no faces keeps the old list object, with the same pointer and size,
// while a full Read builds the list again.
TEST_F(PhotosSqliteTest, PersonListReplacedOnlyByASuccessfulRead) {
  Read(TPhotosLayout::psv3);
  ASSERT_EQ(dev_.PhotosSqlitePersonList()->size(), 3u);
  // Deleting every face row through the open database handle makes the next person read come back
  // empty.
  ASSERT_TRUE(dev_.PhotoSqliteDB->Execute("DELETE FROM ZDETECTEDFACE"));
  const auto* before = dev_.PhotosSqlitePersonList();
  dev_.ReadPhotosSqlite_Person();
  EXPECT_EQ(dev_.PhotosSqlitePersonList(), before);
  EXPECT_EQ(dev_.PhotosSqlitePersonList()->size(), 3u);
  Read(TPhotosLayout::psv3);
  EXPECT_EQ(dev_.PhotosSqlitePersonList()->size(), 3u);
}

TEST_F(PhotosSqliteTest, ReadWhilePumpingIsGuarded) {
  ProgressWindow progress;
  std::string error;
  ASSERT_TRUE(testing::BuildPhotosSqlite(path_, TPhotosLayout::psv3, &error)) << error;
  // A handler that asks for a re-read while a read is under way: refused, the first read completes.
  int nested = 0;
  progress.OnStep = [&] {
    // On the sixth step (nested is 5) the handler calls ReadPhotosSqlite again. That nested call
    // is refused, so the outer read still ends with all 24 assets and the reading flag cleared.
    if (nested++ == 5) dev_.ReadPhotosSqlite(path_);
  };
  dev_.ReadPhotosSqlite(path_);
  EXPECT_EQ(dev_.PhotosSqliteImagesList().size(), 24u);
  EXPECT_FALSE(dev_.IsReadingPhotosSqlite());

  // A handler that switches the source mid-read: the catalogue ends up cleared, nothing dangles.
  nested = 0;
  progress.OnStep = [&] {
    // On the thirteenth step the device type changes. The read must then end with the images, the
    // albums and the database handle all released.
    if (nested++ == 12) dev_.SetiDeviceType(itiPhone);
  };
  dev_.ReadPhotosSqlite(path_);
  EXPECT_TRUE(dev_.PhotosSqliteImagesList().empty());
  EXPECT_EQ(dev_.PhotosSqliteAlbumList().Count(), 0);
  EXPECT_FALSE(dev_.PhotoSqliteDB);
  EXPECT_EQ(dev_.iDeviceType(), itiPhone);
  progress.OnStep = nullptr;
  // With the handler cleared, the same file reads in full again, so the aborted read left nothing
  // behind that blocks a later read.
  dev_.ReadPhotosSqlite(path_);
  EXPECT_EQ(dev_.PhotosSqliteImagesList().size(), 24u);
}

}  // namespace
}  // namespace lumora
