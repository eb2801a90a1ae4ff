/*
 * Tests the device catalogue model: the fallback order of a person's display name, a photo asset's
 * album membership, and which calls clear which parts of a device's photo state. The fixture
 * builds a photo database of the psv3 layout in a temporary directory and loads it into a device.
 * It checks that images and persons were read. The lifecycle tests contrast clearing the photo
 * library, setting the device kind and clearing photo settings, each resetting a different set of
 * lists and flags.
 */
#include "catalogue/idevice.h"

#include <gtest/gtest.h>

#include "catalogue/catalogue_test_support.h"
#include "testing/catalogue/catalogue_fixtures.h"
#include "testing/support/temp_dir.h"

namespace lumora {
namespace {

TEST(TiDeviceModel, PersonDisplayNameFallsBack) {
  struct TCase {
    const char* display;
    const char* full;
    const char* mdid;
    const char* expected;
  };
  // Each case drops one more source, tracing the order: display name, then full name, then the
  // MDID field, and an empty result when all three are empty.
  for (const TCase& c : std::vector<TCase>{
           {"Disp", "Full", "MD", "Disp"}, {"", "Full", "MD", "Full"}, {"", "", "MD", "MD"}, {"", "", "", ""}}) {
    TPhotosPersonRecord p;
    p.Init();
    p.ZDISPLAYNAME = c.display;
    p.ZFULLNAME = c.full;
    p.ZMDID = c.mdid;
    EXPECT_EQ(p.GetDisplayName(), c.expected);
    p.UnInit();
  }
}

TEST(TiDeviceModel, AssetRecordAlbums) {
  TPhotosSqliteImage asset;
  asset.Init();
  TPhotosAlbumObject a, b;
  asset.AddToAlbum(&a);
  EXPECT_TRUE(asset.InAlbum(&a));
  // b is built just like a, so the false result shows that membership goes by the object itself,
  // not by its contents.
  EXPECT_FALSE(asset.InAlbum(&b));
  asset.AddToAlbum(&b);
  EXPECT_EQ(asset.AlbumObjectList, (std::vector<const TPhotosAlbumObject*>{&a, &b}));  // running number = index
  asset.UnInit();
  EXPECT_TRUE(asset.AlbumObjectList.empty());
}

class TiDeviceLifeCycle : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(testing::BuildPhotosSqlite(dir_ / "pdsq.qlx", testing::TPhotosLayout::psv3, &error)) << error;
    dev_.ReadPhotosSqlite(dir_ / "pdsq.qlx");
    ASSERT_FALSE(dev_.PhotosSqliteImagesList().empty());
    ASSERT_TRUE(dev_.Photo_Person_Exist);
    // Both copied flags are set on purpose, so each test can show whether its clearing call resets
    // them or leaves them alone.
    dev_.F_PhotossqliteCopied = dev_.F_iOS15_4531ithmbCopied = true;
  }
  testsupport::TempDir dir_;
  TiDevice dev_;
};

TEST_F(TiDeviceLifeCycle, CreatedEmpty) {
  TiDevice fresh;
  EXPECT_EQ(fresh.iDeviceType(), itNone);
  EXPECT_EQ(fresh.iTunesDBVersion, itdbvMediaLibrary);
  EXPECT_FALSE(fresh.PhotosSqlitePersonList());
  EXPECT_FALSE(fresh.PhotoSqliteDB);
  EXPECT_TRUE(fresh.RecordingsList().Sorted());
}

TEST_F(TiDeviceLifeCycle, ClearingThePhotoLibraryKeepsPersons) {
  dev_.ClearPhotosSqlite();
  EXPECT_TRUE(dev_.PhotosSqliteImagesList().empty());
  EXPECT_EQ(dev_.PhotosSqliteAlbumList().Count(), 0);
  EXPECT_FALSE(dev_.PhotoSqliteDB);
  EXPECT_FALSE(dev_.Photo_CameraRoll_Exist || dev_.Photo_Albums_Exist || dev_.Photo_Shared_Exist ||
               dev_.Photo_Library_Exist);
  EXPECT_TRUE(dev_.Photo_Person_Exist);
  ASSERT_TRUE(dev_.PhotosSqlitePersonList());
  // The three persons come from the database built in SetUp.
  EXPECT_EQ(dev_.PhotosSqlitePersonList()->size(), 3u);
  EXPECT_TRUE(dev_.F_PhotossqliteCopied);
}

TEST_F(TiDeviceLifeCycle, SettingTheKindClearsEvenWhenUnchanged) {
  dev_.SetiDeviceType(itNone);  // the kind it already has
  EXPECT_TRUE(dev_.PhotosSqliteImagesList().empty());
  EXPECT_FALSE(dev_.Photo_Person_Exist);
  EXPECT_TRUE(dev_.PhotosSqlitePersonList());  // the dictionary itself stays
  EXPECT_TRUE(dev_.F_PhotossqliteCopied);      // file-copied flags stay
  // Only this call resets the file-copied flags that survived the two clears above.
  dev_.ClearPhotoSettings();
  EXPECT_FALSE(dev_.F_PhotossqliteCopied || dev_.F_iOS15_4531ithmbCopied);
}

}  // namespace
}  // namespace lumora
