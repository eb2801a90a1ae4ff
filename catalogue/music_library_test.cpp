/*
 * Tests how TiDevice reads music catalogues from files it builds in a temporary directory. The
 * same sample iTunesDB is read plain from a Windows-style drive folder and compressed from a
 * Mac-style folder, and both reads must pass CheckMusic. Prefixes of the database and a cut
 * compressed copy must be read without crashing. A small SQLite media library in the data
 * directory checks how items, base locations, purchases and hidden containers are combined.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "catalogue/catalogue_test_support.h"
#include "catalogue/idevice.h"
#include "foundation/mime.h"
#include "foundation/shared_settings.h"
#include "testing/catalogue/catalogue_fixtures.h"
#include "testing/catalogue/itunesdb_fixture.h"
#include "testing/support/temp_dir.h"

namespace lumora {
namespace {

using testsupport::TempDir;

// Shared by the plain and compressed reads, so both paths must build the same dictionaries from
// one sample.
void CheckMusic(const TiDevice& dev) {
  ASSERT_EQ(dev.Songs.size(), 2u);
  TSong song;
  ASSERT_TRUE(dev.getSongByID(12, song));
  EXPECT_EQ(song.title, "Two");
  EXPECT_EQ(song.artist, "Other");
  EXPECT_EQ(song.filename, ":iPod_Control:x.mp3");
  EXPECT_FALSE(dev.getSongByID(13, song));
  EXPECT_EQ(dev.AlbumDictionary.at("alb").Songs, (std::vector<uint64_t>{11, 12}));
  EXPECT_EQ(dev.ArtistDictionary.at("art").Songs, (std::vector<uint64_t>{11}));
  EXPECT_EQ(dev.FileTypeDictionary.size(), 2u);
  ASSERT_EQ(dev.PlaylistDictionary.size(), 1u);  // the master playlist is skipped
  // The dictionary key is the lower-cased name, while Name keeps the stored spelling.
  EXPECT_EQ(dev.PlaylistDictionary.at("road trip").Songs, (std::vector<uint64_t>{12}));
  EXPECT_EQ(dev.PlaylistDictionary.at("road trip").Name, "Road Trip");
}

TEST(MusicLibrary, ITunesDBPlainAndCompressed) {
  TempDir dir;
  std::filesystem::create_directories(dir / "drive/iPod_Control/iTunes");
  const std::vector<uint8_t> db = testing::BuildSampleITunesDB();
  testing::WriteFile(dir / "drive/iPod_Control/iTunes/iTunesDB", db);
  TiDevice dev;
  dev.iTunesDBVersion = itdbviTunesDB;
  // The plain database is looked for under iPod_Control/iTunes of this drive path.
  dev.ReadiTunesDBiPodWindows(dir / "drive/");
  CheckMusic(dev);

  // Clearing between reads means the second CheckMusic passes only if the compressed read alone
  // filled the device.
  dev.ClearMusic();
  EXPECT_TRUE(dev.Songs.empty());
  testing::WriteFile(dir / "icdb.qlx", testing::CompressITunesDB(db));
  dev.iTunesDBVersion = itdbviTunesCDB;
  // The Mac read takes its file from the folder itself: icdb.qlx for the compressed version here,
  // idb.qlx for the plain one below.
  dev.ReadiTunesDBiPodMac(dir.Path());
  CheckMusic(dev);

  // Damaged files keep what was read and do not crash.
  for (size_t n = 0; n < db.size(); n += 13) {
    // Prefixes of 0, 13, 26, … bytes cut the database at many points. Each read only has to
    // return; what it kept is not checked.
    testing::WriteFile(dir / "idb.qlx", std::vector<uint8_t>(db.begin(), db.begin() + static_cast<long>(n)));
    TiDevice damaged;
    damaged.iTunesDBVersion = itdbviTunesDB;
    damaged.ReadiTunesDBiPodMac(dir.Path());
  }
  std::vector<uint8_t> bomb = testing::CompressITunesDB(db);
  // Dropping the last five bytes cuts the compressed stream. Songs decoded before the cut may
  // stay, but never more than the two the database holds.
  bomb.resize(bomb.size() - 5);
  testing::WriteFile(dir / "icdb.qlx", bomb);
  TiDevice truncated;
  truncated.iTunesDBVersion = itdbviTunesCDB;
  truncated.ReadiTunesDBiPodMac(dir.Path());
  EXPECT_LE(truncated.Songs.size(), 2u);
}

// Tracks and playlists whose children reach outside them (here: all sharing one chain) are refused: the
// read stops there instead of walking the chain once per record.
TEST(MusicLibrary, ChildrenOutsideTheirRecordAreRefused) {
  TempDir dir;
  // Each record kind is tried alone: 200 tracks with no playlists, then 200 playlists with no
  // tracks.
  for (auto [tracks, playlists] : {std::pair<uint32_t, uint32_t>{200, 0}, {0, 200}}) {
    SCOPED_TRACE(std::to_string(tracks) + " tracks, " + std::to_string(playlists) + " playlists");
    testing::WriteFile(dir / "idb.qlx", testing::BuildITunesDBWithSharedChildren(tracks, playlists, 200));
    TiDevice dev;
    dev.iTunesDBVersion = itdbviTunesDB;
    dev.ReadiTunesDBiPodMac(dir.Path());
    EXPECT_TRUE(dev.Songs.empty());
    EXPECT_TRUE(dev.PlaylistDictionary.empty());
  }
}

TEST(MusicLibrary, MediaLibraryDatabase) {
  TempDir dir;
  // The iPhone reader opens iml.qlx under the data directory. The directory is pointed at this
  // folder and reset at the end so later tests do not see it.
  settings::SetDataDir(dir.Path() + "/");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "iml.qlx").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE album(album_pid, album, album_year);"
                         "INSERT INTO album VALUES(1, 'Blue', 1999);"
                         "CREATE TABLE genre(genre_id, genre); INSERT INTO genre VALUES(3, 'Jazz');"
                         "CREATE TABLE base_location(base_location_id, path);"
                         "INSERT INTO base_location VALUES(7, 'iTunes_Control/Music'), (8, 'purchases');"
                         "CREATE TABLE container(container_pid, name, is_hidden);"
                         "INSERT INTO container VALUES(50, 'Mix', 0), (51, 'Hidden', 1);"
                         "CREATE TABLE container_item(container_pid, item_pid);"
                         "INSERT INTO container_item VALUES(50, 100), (51, 101);"
                         "CREATE TABLE item(item_pid, item_artist_pid, album_pid, genre_id, base_location_id,"
                         " track_number); INSERT INTO item VALUES(100, 9, 1, 3, 7, 4), (101, 9, 1, 3, 8, 5),"
                         " (102, 9, 1, 3, 0, 6), (103, 9, 1, 3, 99, 7);"
                         "CREATE TABLE item_artist(item_artist_pid, item_artist); INSERT INTO item_artist VALUES(9, "
                         "'Miles');"
                         "CREATE TABLE item_extra(item_pid, title, location, media_kind);"
                         "INSERT INTO item_extra VALUES(100, 'So What', 'F01/a.m4a', 1), (101, 'Freddie', 'b.mp3', 1),"
                         " (102, 'Skipped', 'c.mp3', 1), (103, 'No Base', 'd.mp3', 1);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  TiDevice dev;
  dev.ReadiTunesDBiPhone();
  ASSERT_EQ(dev.Songs.size(), 2u);
  const TSong& song = dev.Songs.at(100);
  // The file name joins the base location's path and the item's location with a slash.
  EXPECT_EQ(song.filename, "iTunes_Control/Music/F01/a.m4a");
  EXPECT_EQ(song.artist, "Miles");
  EXPECT_EQ(song.album, "Blue");
  EXPECT_EQ(song.Genre, "Jazz");
  EXPECT_EQ(song.Filetype, TMimeChecker::GetMimeChecker()->GetMIMEFromExt("m4a"));
  // Guards against the equality above passing only because both sides are empty.
  EXPECT_FALSE(song.Filetype.empty());
  EXPECT_EQ(dev.MediaLibraryItemDictionary.at(100).track_number, 4);
  EXPECT_EQ(dev.MediaLibraryAlbumDictionary.at(1).album_year, 1999);
  // Item 101 lies under the 'purchases' base location and is listed here.
  EXPECT_EQ(dev.PurchasesDictionary.at("1").Songs, (std::vector<uint64_t>{101}));
  // Container 51 is hidden, so only container 50 is kept.
  ASSERT_EQ(dev.MediaLibraryContainerDictionary.size(), 1u);
  EXPECT_EQ(dev.MediaLibraryContainerDictionary.at(50).item_pids, (std::vector<int64_t>{100}));
  settings::SetDataDir("");
}

}  // namespace
}  // namespace lumora
