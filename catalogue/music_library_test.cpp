#include <gtest/gtest.h>
#include <sqlite3.h>
#include <zlib.h>

#include <filesystem>

#include "catalogue/catalogue_test_util.h"
#include "catalogue/idevice.h"
#include "foundation/mime.h"
#include "testing/catalogue/catalogue_fixtures.h"

namespace lumora {
namespace {

using testutil::TempDir;

// ---- A small iTunesDB: header, a track holder and a playlist holder ----

struct TOut {
  std::vector<uint8_t> b;
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
  }
  void Tag(const char* t) { b.insert(b.end(), t, t + 4); }
  void Pad(size_t to) { b.resize(to, 0); }
  void Add(const std::vector<uint8_t>& o) { b.insert(b.end(), o.begin(), o.end()); }
};

std::vector<uint8_t> StringChild(uint32_t type, const std::string& ascii) {
  TOut o;
  o.Tag("mhod");
  o.U32(24);
  o.U32(static_cast<uint32_t>(40 + ascii.size() * 2));
  o.U32(type);
  o.Pad(28);
  o.U32(static_cast<uint32_t>(ascii.size() * 2));
  o.Pad(40);
  for (char c : ascii) {
    o.b.push_back(static_cast<uint8_t>(c));
    o.b.push_back(0);
  }
  return o.b;
}

std::vector<uint8_t> Record(const char* tag, uint32_t header, std::vector<uint32_t> fields,
                            const std::vector<uint8_t>& body) {
  TOut o;
  o.Tag(tag);
  o.U32(header);
  o.U32(header + static_cast<uint32_t>(body.size()));
  for (uint32_t f : fields) o.U32(f);
  o.Pad(header);
  o.Add(body);
  return o.b;
}

std::vector<uint8_t> BuildITunesDB() {
  struct TTrack {
    uint32_t id;
    const char *title, *album, *artist, *genre, *type;
  };
  std::vector<uint8_t> tracks;
  const std::vector<TTrack> list = {{11, "One", "Alb", "Art", "Rock", "MPEG audio file"},
                                    {12, "Two", "Alb", "Other", "Rock", "AAC audio file"}};
  for (const TTrack& t : list) {
    std::vector<uint8_t> kids;
    for (auto [type, text] : std::vector<std::pair<uint32_t, const char*>>{{1, t.title},
                                                                           {3, t.album},
                                                                           {4, t.artist},
                                                                           {5, t.genre},
                                                                           {6, t.type},
                                                                           {2, ":iPod_Control:x.mp3"}}) {
      auto k = StringChild(type, text);
      kids.insert(kids.end(), k.begin(), k.end());
    }
    auto mhit = Record("mhit", 0x9C, {6, t.id}, kids);
    tracks.insert(tracks.end(), mhit.begin(), mhit.end());
  }
  TOut mhlt;
  mhlt.Tag("mhlt");
  mhlt.U32(92);
  mhlt.U32(static_cast<uint32_t>(list.size()));
  mhlt.Pad(92);
  mhlt.Add(tracks);
  auto holder1 = Record("mhsd", 96, {1}, mhlt.b);

  auto playlist = [](const char* name, uint32_t master, std::vector<uint32_t> ids) {
    std::vector<uint8_t> body = StringChild(1, name);
    for (uint32_t id : ids) {
      auto mhip = Record("mhip", 76, {0, 0, 0, id}, {});
      body.insert(body.end(), mhip.begin(), mhip.end());
    }
    return Record("mhyp", 108, {1, static_cast<uint32_t>(ids.size()), master}, body);
  };
  TOut mhlp;
  mhlp.Tag("mhlp");
  mhlp.U32(92);
  mhlp.U32(2);
  mhlp.Pad(92);
  mhlp.Add(playlist("Library", 1, {11, 12}));
  mhlp.Add(playlist("Road Trip", 0, {12}));
  auto holder2 = Record("mhsd", 96, {2}, mhlp.b);

  std::vector<uint8_t> body = holder1;
  body.insert(body.end(), holder2.begin(), holder2.end());
  TOut mhbd;
  mhbd.Tag("mhbd");
  mhbd.U32(104);
  mhbd.U32(104 + static_cast<uint32_t>(body.size()));
  mhbd.Pad(20);
  mhbd.U32(2);  // list holders
  mhbd.Pad(104);
  mhbd.Add(body);
  return mhbd.b;
}

std::vector<uint8_t> Compress(const std::vector<uint8_t>& db) {
  const uint32_t header = 104;
  uLongf size = compressBound(db.size());
  std::vector<uint8_t> packed(size);
  compress(packed.data(), &size, db.data() + header, db.size() - header);
  std::vector<uint8_t> out(db.begin(), db.begin() + header);
  out.insert(out.end(), packed.begin(), packed.begin() + static_cast<long>(size));
  return out;
}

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
  EXPECT_EQ(dev.PlaylistDictionary.at("road trip").Songs, (std::vector<uint64_t>{12}));
  EXPECT_EQ(dev.PlaylistDictionary.at("road trip").Name, "Road Trip");
}

TEST(MusicLibrary, ITunesDBPlainAndCompressed) {
  TempDir dir;
  std::filesystem::create_directories(dir / "drive/iPod_Control/iTunes");
  const std::vector<uint8_t> db = BuildITunesDB();
  testing::WriteFile(dir / "drive/iPod_Control/iTunes/iTunesDB", db);
  TiDevice dev;
  dev.iTunesDBVersion = itdbviTunesDB;
  dev.ReadiTunesDBiPodWindows(dir / "drive/");
  CheckMusic(dev);

  dev.ClearMusic();
  EXPECT_TRUE(dev.Songs.empty());
  testing::WriteFile(dir / "icdb.qlx", Compress(db));
  dev.iTunesDBVersion = itdbviTunesCDB;
  dev.ReadiTunesDBiPodMac(dir.Path());
  CheckMusic(dev);

  // Damaged files keep what was read and do not crash.
  for (size_t n = 0; n < db.size(); n += 13) {
    testing::WriteFile(dir / "idb.qlx", std::vector<uint8_t>(db.begin(), db.begin() + static_cast<long>(n)));
    TiDevice damaged;
    damaged.iTunesDBVersion = itdbviTunesDB;
    damaged.ReadiTunesDBiPodMac(dir.Path());
  }
  std::vector<uint8_t> bomb = Compress(db);
  bomb.resize(bomb.size() - 5);
  testing::WriteFile(dir / "icdb.qlx", bomb);
  TiDevice truncated;
  truncated.iTunesDBVersion = itdbviTunesCDB;
  truncated.ReadiTunesDBiPodMac(dir.Path());
  EXPECT_LE(truncated.Songs.size(), 2u);
}

TEST(MusicLibrary, MediaLibraryDatabase) {
  TempDir dir;
  TCommonController::GetInstance()->SetString("DataDir", dir.Path() + "/");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "iml.qlx").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(
                db,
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
  EXPECT_EQ(song.filename, "iTunes_Control/Music/F01/a.m4a");
  EXPECT_EQ(song.artist, "Miles");
  EXPECT_EQ(song.album, "Blue");
  EXPECT_EQ(song.Genre, "Jazz");
  EXPECT_EQ(song.Filetype, TMimeChecker::GetMimeChecker()->GetMIMEFromExt("m4a"));
  EXPECT_FALSE(song.Filetype.empty());
  EXPECT_EQ(dev.MediaLibraryItemDictionary.at(100).track_number, 4);
  EXPECT_EQ(dev.MediaLibraryAlbumDictionary.at(1).album_year, 1999);
  EXPECT_EQ(dev.PurchasesDictionary.at("1").Songs, (std::vector<uint64_t>{101}));
  ASSERT_EQ(dev.MediaLibraryContainerDictionary.size(), 1u);
  EXPECT_EQ(dev.MediaLibraryContainerDictionary.at(50).item_pids, (std::vector<int64_t>{100}));
  TCommonController::GetInstance()->SetString("DataDir", "");
}

}  // namespace
}  // namespace lumora
