// Music catalogue: songs, albums, artists, playlists and podcasts of a device's or iPod's music database
// (binary iTunesDB, its compressed form iTunesCDB, or MediaLibrary.sqlitedb). Nothing in the program reads
// it: these members of TiDevice are built into lumora_catalogue_offpath, a library no program links.
#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "catalogue/idevice.h"
#include "catalogue/source_path.h"
#include "foundation/mime.h"
#include "platform/rtl/file_io.h"
#include "platform/rtl/sys_utils.h"
#include "platform/rtl/text_encoding.h"
#include "platform/sqlite/sqlite_db.h"

namespace lumora {

namespace {

// Music databases are small; anything larger is no database of ours.
constexpr int64_t kMaxMusicDatabase = int64_t{1} << 30;

// Empty exception thrown by TMusicImage for any read or length outside the bytes. ReadiTunesDBFile
// catches it and logs the file as damaged.
struct EMusicFormat {};

// The bytes [start, end) of one record.
struct TSpan {
  int64_t start = 0;
  // Exclusive end. Through Next it never passes the end of the bytes.
  int64_t end = 0;
};

// Owns the whole database image and reads it little-endian. Every read passes through Check, so a
// malformed offset throws EMusicFormat instead of reading outside the vector.
class TMusicImage {
 public:
  explicit TMusicImage(std::vector<uint8_t> bytes) : FBytes(std::move(bytes)) {}
  int64_t Size() const { return static_cast<int64_t>(FBytes.size()); }
  uint32_t U32(int64_t pos) const {
    Check(pos, 4);
    const uint8_t* p = FBytes.data() + pos;
    // The top byte is widened to uint32_t before shifting by 24, so it is not shifted into the
    // sign bit of int. Bytes 10 00 00 00 give 16.
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24;
  }
  // The low word comes first. Each half is bounds-checked on its own.
  uint64_t U64(int64_t pos) const { return U32(pos) | uint64_t{U32(pos + 4)} << 32; }
  std::string Tag(int64_t pos) const {
    Check(pos, 4);
    return std::string(reinterpret_cast<const char*>(FBytes.data() + pos), 4);
  }
  std::string Utf16(int64_t pos, int64_t bytes) const {
    Check(pos, bytes);
    // The bytes are taken as UTF-16LE and returned as UTF-8.
    return rtl::Utf16ToUtf8(rtl::Utf16LeBytesToString(FBytes.data() + pos, static_cast<size_t>(bytes), false));
  }
  std::string Bytes(int64_t pos, int64_t count) const {
    Check(pos, count);
    return std::string(reinterpret_cast<const char*>(FBytes.data() + pos), static_cast<size_t>(count));
  }
  // The start of the record after one of that total length; records never overlap or go backwards.
  int64_t Next(int64_t start, int64_t total) const {
    // A record needs at least 12 bytes (tag and two lengths), which also ensures each step moves
    // forward. Writing the test as total > Size() - start avoids overflow in start + total. For
    // example, with Size 100 and start 90, a total of 12 exceeds 10 and throws.
    if (total < 12 || total > Size() - start) throw EMusicFormat{};
    return start + total;
  }
  // The bytes of a record with its total length at offset 8, inside the file.
  TSpan Span(int64_t start) const { return {start, Next(start, U32(start + 8))}; }
  // A child lies inside its parent, after the parent's tag and lengths: children shared by several records
  // would make the walk grow with the square of the file.
  TSpan Child(const TSpan& parent, int64_t start) const {
    // The child must start after the parent's 12-byte head and leave room for its own 12. For a
    // parent at [100, 200), the start must lie in 112..188.
    if (start < parent.start + 12 || start > parent.end - 12) throw EMusicFormat{};
    const TSpan child = Span(start);
    // A child whose own length runs past its parent is rejected even when it still fits in the
    // file.
    if (child.end > parent.end) throw EMusicFormat{};
    return child;
  }
  // UTF-16 text of `bytes` bytes at offset 40 of a string child, inside it.
  std::string ChildText(const TSpan& child, int64_t bytes) const {
    // The text begins 40 bytes into the child. A 60-byte child allows at most 20 bytes, which is
    // 10 UTF-16 units.
    if (bytes < 0 || bytes > child.end - child.start - 40) throw EMusicFormat{};
    return Utf16(child.start + 40, bytes);
  }
  uint32_t Count(uint32_t n) const {
    // Each counted record takes at least 12 bytes, so a count above Size / 12 cannot be real. A
    // 1200-byte image allows at most 100, and this caps every loop driven by a count read from the
    // file.
    if (n > Size() / 12) throw EMusicFormat{};
    return n;
  }

 private:
  void Check(int64_t pos, int64_t count) const {
    // Compares with Size() - pos instead of computing pos + count, so huge values cannot overflow.
    if (pos < 0 || count < 0 || pos > Size() || count > Size() - pos) throw EMusicFormat{};
  }
  std::vector<uint8_t> FBytes;
};

// Waits until the file opens (iTunes may still be writing it), four tries 500 ms apart.
bool ReadMusicDatabase(const std::string& path, std::vector<uint8_t>& bytes) {
  // No wait before the first try. Later tries wait 500 ms each, about 1.5 s in all.
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (rtl::ReadWholeFile(path, bytes, static_cast<size_t>(kMaxMusicDatabase))) return true;
    // When errno reports a file that is too large or is a directory, stops at once, since waiting
    // cannot change that.
    if (errno == EFBIG || errno == EISDIR) return false;
  }
  return false;
}

// Dictionary keys are lower-cased so that names differing only in case share one entry.
std::string Lower(const std::string& s) { return rtl::AnsiLowerCase(s); }

void AddTo(std::map<std::string, TSongIDs>& dict, const std::string& key, const std::string& name, uint64_t id) {
  TSongIDs& entry = dict[key];
  // operator[] creates an empty entry for a new key. Only such a fresh entry is initialised, so
  // the first display name seen for a key is kept and later songs only add their IDs.
  if (entry.Key.empty() && entry.Songs.empty()) entry.Init(key, name, 0);
  entry.AddSongID(id);
}

}  // namespace

// Copies the stored song. Song is left untouched when the ID is absent.
bool TiDevice::getSongByID(uint64_t ID, TSong& Song) const {
  auto it = Songs.find(ID);
  if (it == Songs.end()) return false;
  Song = it->second;
  return true;
}

void TiDevice::DecompressStream(rtl::TStream& inpStream, rtl::TStream& outStream) {
  // Inflates everything from the current position to the end of the input. Empty or exhausted
  // input returns without touching outStream.
  const int64_t remaining = inpStream.Size() - inpStream.Position();
  if (remaining <= 0) return;
  std::vector<uint8_t> input(static_cast<size_t>(remaining));
  inpStream.ReadBuffer(input.data(), remaining);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw rtl::EReadError("zlib: cannot start");
  z.next_in = input.data();
  z.avail_in = static_cast<uInt>(input.size());
  std::vector<uint8_t> chunk(65536);
  int rc = Z_OK;
  int64_t total = 0;
  // Inflates in 64 KiB chunks until the zlib stream reports its end.
  while (rc != Z_STREAM_END) {
    z.next_out = chunk.data();
    z.avail_out = static_cast<uInt>(chunk.size());
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      // The zlib state is released before every throw, so no path leaves it allocated.
      inflateEnd(&z);
      throw rtl::EReadError("zlib: damaged data");
    }
    const int64_t produced = static_cast<int64_t>(chunk.size() - z.avail_out);
    total += produced;
    // The limit is checked before the chunk is written, so outStream never holds more than
    // kMaxMusicDatabase bytes.
    if (total > kMaxMusicDatabase) {
      inflateEnd(&z);
      throw rtl::EReadError("zlib: too large");
    }
    outStream.WriteBuffer(chunk.data(), produced);
    // outStream keeps what was inflated so far, and the caller parses that.
    if (rc == Z_OK && produced == 0 && z.avail_in == 0) break;  // truncated input
  }
  inflateEnd(&z);
  // Rewinds so a reader of outStream starts at the first inflated byte.
  outStream.SetPosition(0);
}

// Picks the file in the catalogue data folder by iTunesDBVersion: the SQLite library, the
// compressed database, or otherwise the plain one.
void TiDevice::ReadiTunesDBiPhone() {
  const std::string dir = CatalogueDataDir();
  if (iTunesDBVersion == itdbvMediaLibrary)
    ReadMediaLibrary(dir + "iml.qlx");
  else if (iTunesDBVersion == itdbviTunesCDB)
    ReadiTunesDBFile(dir + "icdb.qlx", true);
  else
    ReadiTunesDBFile(dir + "idb.qlx", false);
}

void TiDevice::ReadiTunesDBiPodWindows(const std::string& AiPodDriveWindows) {
  const bool compressed = iTunesDBVersion == itdbviTunesCDB;
  const std::string path =
      ResolveUnderRoot(AiPodDriveWindows, {"iPod_Control", "iTunes", compressed ? "iTunesCDB" : "iTunesDB"});
  // An empty result means the file was not found under the drive root, and nothing is read.
  if (!path.empty()) ReadiTunesDBFile(path, compressed);
}

void TiDevice::ReadiTunesDBiPodMac(const std::string& iTunesDBDir) {
  const bool compressed = iTunesDBVersion == itdbviTunesCDB;
  std::string dir = iTunesDBDir;
  // An empty directory stays empty, so the bare file name is used.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  ReadiTunesDBFile(dir + (compressed ? "icdb.qlx" : "idb.qlx"), compressed);
}

void TiDevice::ReadiTunesDBFile(const std::string& path, bool compressed) {
  struct stat st {};
  // A missing file is not an error: nothing is read and nothing is logged.
  if (::stat(path.c_str(), &st) != 0) return;
  std::vector<uint8_t> bytes;
  if (!ReadMusicDatabase(path, bytes)) {
    // Only a failed read of the plain database is logged.
    if (!compressed) DebugLog("ReadiTunesDBiPodWindowsMac_b30 Error", dlError);
    return;
  }
  try {
    if (compressed) {
      // The header stays as it is; the rest is one zlib stream.
      if (bytes.size() < 8) return;
      // Little-endian header length at offset 4. The header is kept as it is and everything after
      // it is one zlib stream.
      const uint32_t header = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | uint32_t{bytes[7]} << 24;
      if (header > bytes.size()) return;
      rtl::TMemoryStream in, out;
      in.WriteBuffer(bytes.data() + header, static_cast<int64_t>(bytes.size() - header));
      in.SetPosition(0);
      DecompressStream(in, out);
      // The inflated bytes are appended to the untouched header, so the image has the same layout
      // as an uncompressed file and the same walk below reads both. For example, a 244-byte header
      // in a 10000-byte file leaves 9756 bytes to inflate.
      bytes.resize(header);
      const auto* data = static_cast<const uint8_t*>(out.Memory());
      bytes.insert(bytes.end(), data, data + out.Size());
    }
    const TMusicImage db(std::move(bytes));
    // The header length at offset 4 is where the first holder starts, and offset 20 gives the
    // holder count.
    const int64_t header = db.U32(4);
    const uint32_t holders = db.Count(db.U32(20));
    int64_t pos = header;
    for (uint32_t k = 0; k < holders; ++k) {
      const int64_t start = pos;
      const uint32_t type = db.U32(start + 12);
      // Each holder keeps its type at +12, its total length at +8 and its header length at +4.
      // Types 1 to 19 are remembered with their start and header length, and a later holder of the
      // same type replaces an earlier one.
      if (type >= 1 && type <= 19) {
        AmhsdListSongs[type] = {static_cast<int32_t>(db.U32(start + 8)), static_cast<int32_t>(db.U32(start + 4)),
                                static_cast<int32_t>(start)};
      }
      // Next is applied only between holders, so the final holder's own length is not checked
      // here.
      if (k + 1 < holders) pos = db.Next(start, db.U32(start + 8));
    }

    // Tracks.
    if (AmhsdListSongs[1].start > 0) {
      const int64_t list = AmhsdListSongs[1].start + static_cast<uint32_t>(AmhsdListSongs[1].headerLength);
      const uint32_t tracks = db.Count(db.U32(list + 8));
      int64_t trackPos = list + db.U32(list + 4);
      for (uint32_t t = 0; t < tracks; ++t) {
        // Each track gives its child count at +12 and its song ID at +16. Its children start after
        // its header length at +4.
        const TSpan track = db.Span(trackPos);
        const uint32_t children = db.Count(db.U32(track.start + 12));
        TSong song;
        song.Init(db.U32(track.start + 16));
        int64_t childPos = track.start + db.U32(track.start + 4);
        for (uint32_t c = 0; c < children; ++c) {
          const int64_t total = db.U32(childPos + 8);
          // A child longer than 1024 bytes ends the reading of this track's children. The fields
          // read so far are kept and the song is still stored.
          if (total > 1024) break;
          const TSpan child = db.Child(track, childPos);
          const uint32_t type = db.U32(child.start + 12);
          std::string text;
          // String types keep their byte length at +28 and UTF-16 text from +40. Types 15 and 16
          // keep raw bytes after a 24-byte head.
          if ((type >= 1 && type <= 14) || type == 18) {
            text = db.ChildText(child, db.U32(child.start + 28));
          } else if (type == 15 || type == 16) {
            if (total >= 24) text = db.Bytes(child.start + 24, total - 24);
          }
          // Only these types are stored. Other child types are read and then dropped.
          switch (type) {
            case 1: song.title = text; break;
            case 2: song.filename = text; break;
            case 3: song.album = text; break;
            case 4: song.artist = text; break;
            case 5: song.Genre = text; break;
            case 6: song.Filetype = text; break;
            case 7: song.EQSetting = text; break;
            case 8: song.Comment = text; break;
            case 12: song.Composer = text; break;
            case 13: song.Grouping = text; break;
            default: break;
          }
          childPos = child.end;
        }
        // A later track with the same ID replaces the earlier one in Songs.
        Songs[song.SongID] = song;
        // For example, "Abbey Road" and "ABBEY ROAD" share the key "abbey road", and the entry
        // keeps the first spelling as its name.
        AddTo(AlbumDictionary, Lower(song.album), song.album, song.SongID);
        AddTo(ArtistDictionary, Lower(song.artist), song.artist, song.SongID);
        AddTo(FileTypeDictionary, Lower(song.Filetype), song.Filetype, song.SongID);
        // Podcast entries are only looked up here, never created. In this function the podcast
        // lists are read after the tracks, so only entries already present in PodcastsDictionary
        // receive IDs.
        if (rtl::SameText(song.Genre, "podcast")) {
          auto it = PodcastsDictionary.find(Lower(song.album));
          if (it != PodcastsDictionary.end()) it->second.AddSongID(song.SongID);
        }
        trackPos = track.end;
      }
    }

    // Playlists (and podcast lists).
    auto readLists = [&](const TMhsdEntry& holder, std::map<std::string, TSongIDs>& dict, uint32_t nameType) {
      // A start of 0 or less marks a holder type that was not seen.
      if (holder.start <= 0) return;
      const int64_t list = holder.start + static_cast<uint32_t>(holder.headerLength);
      const uint32_t count = db.Count(db.U32(list + 8));
      int64_t listPos = list + db.U32(list + 4);
      for (uint32_t n = 0; n < count; ++n) {
        const TSpan pl = db.Span(listPos);
        // A playlist gives its string-child count at +12, its item count at +16, and a master flag
        // of 1 at +20.
        const uint32_t strings = db.Count(db.U32(pl.start + 12));
        const uint32_t items = db.Count(db.U32(pl.start + 16));
        const bool master = db.U32(pl.start + 20) == 1;
        std::string name;
        int64_t childPos = pl.start + db.U32(pl.start + 4);
        // String children come first and items follow in the same run of children. The last string
        // of nameType sets the name: 1 for playlists, 200 for podcast lists.
        for (uint32_t c = 0; c < strings; ++c) {
          const TSpan child = db.Child(pl, childPos);
          if (db.U32(child.start + 12) == nameType) name = db.ChildText(child, db.U32(child.start + 28));
          childPos = child.end;
        }
        std::vector<uint64_t> ids;
        for (uint32_t i = 0; i < items; ++i) {
          const TSpan item = db.Child(pl, childPos);
          // The song ID of an item is the 32-bit value at +24.
          ids.push_back(db.U32(item.start + 24));
          childPos = item.end;
        }
        // The master list is not added to the dictionary.
        if (!master) {
          TSongIDs& entry = dict[Lower(name)];
          entry.Init(Lower(name), name, static_cast<int>(ids.size()));
          for (uint64_t id : ids) entry.AddSongID(id);
        }
        listPos = pl.end;
      }
    };
    // The plain file always reads its playlists from holder 2. A compressed file uses holder 2
    // when present, otherwise holder 3 for playlists and holder 4 for podcast lists.
    if (!compressed || AmhsdListSongs[2].start > 0) {
      if (compressed) DebugLog("ReadPodcasts(AmhsdListSongs[3], itunesdb)");
      readLists(AmhsdListSongs[2], PlaylistDictionary, 1);
    } else {
      readLists(AmhsdListSongs[3], PlaylistDictionary, 1);
      readLists(AmhsdListSongs[4], PodcastsDictionary, 200);
    }
  } catch (const EMusicFormat&) {
    // A bounds failure ends the whole walk. Songs and dictionary entries added before it stay in
    // place.
    DebugLog(path + ":error: damaged file", dlError);
  } catch (const std::exception& e) {
    // Zlib failures from DecompressStream and other standard exceptions are logged with their
    // message.
    DebugLog(path + ":error: " + e.what(), dlError);
  }
}

// Tables are read in a fixed order. Containers come before their items, and item_extra comes last
// because it joins each item with the artist, album, composer, genre and base-location rows read
// before it.
void TiDevice::ReadMediaLibrary(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return;
  try {
    TSQLiteDatabase db;
    if (!db.Open(path, TSQLiteDatabase::omReadOnly)) return;
    // A missing table or a failed prepare skips that table. Otherwise fn is called once per row.
    auto walk = [&](const char* table, auto fn) {
      if (!db.TableExists(table)) return;
      auto q = db.Prepare(std::string("Select * from ") + table);
      if (!q) return;
      while (q->Step()) fn(*q);
    };
    auto I = [](TSQLiteQuery& q, const char* name) { return q.FieldAsInt64(name, 0); };
    auto S = [](TSQLiteQuery& q, const char* name) { return q.FieldAsString(name); };

    walk("album", [&](TSQLiteQuery& q) {
      TMediaLibraryAlbum a;
      a.album_pid = I(q, "album_pid");
      a.album = S(q, "album");
      a.sort_album = S(q, "sort_album");
      a.album_artist_pid = I(q, "album_artist_pid");
      a.representative_item_pid = I(q, "representative_item_pid");
      a.grouping_key = I(q, "grouping_key");
      a.cloud_status = I(q, "cloud_status");
      a.user_rating = I(q, "user_rating");
      a.liked_state = I(q, "liked_state");
      a.all_compilations = I(q, "all_compilations");
      a.feed_url = S(q, "feed_url");
      a.season_number = I(q, "season_number");
      a.album_year = I(q, "album_year");
      a.keep_local = I(q, "keep_local");
      a.keep_local_status = I(q, "keep_local_status");
      a.app_data = I(q, "app_data");
      a.contains_classical_work = I(q, "contains_classical_work");
      a.date_played_local = I(q, "date_played_local");
      a.user_rating_is_derived = I(q, "user_rating_is_derived");
      a.sync_id = I(q, "sync_id");
      // Keyed by pid, so a repeated pid keeps the last row.
      MediaLibraryAlbumDictionary[a.album_pid] = a;
    });
    walk("composer", [&](TSQLiteQuery& q) {
      TMediaLibraryComposer c;
      c.composer_pid = I(q, "composer_pid");
      c.composer = S(q, "composer");
      c.sort_composer = S(q, "sort_composer");
      c.grouping_key = I(q, "grouping_key");
      c.cloud_status = I(q, "cloud_status");
      c.representative_item_pid = I(q, "representative_item_pid");
      c.keep_local = I(q, "keep_local");
      c.keep_local_status = I(q, "keep_local_status");
      c.sync_id = I(q, "sync_id");
      MediaLibraryComposerDictionary[c.composer_pid] = c;
    });
    walk("genre", [&](TSQLiteQuery& q) {
      TMediaLibraryGenre g;
      g.genre_id = I(q, "genre_id");
      g.genre = S(q, "genre");
      g.grouping_key = I(q, "grouping_key");
      g.cloud_status = I(q, "cloud_status");
      g.representative_item_pid = I(q, "representative_item_pid");
      g.keep_local = I(q, "keep_local");
      g.keep_local_status = I(q, "keep_local_status");
      g.sync_id = I(q, "sync_id");
      MediaLibraryGenreDictionary[g.genre_id] = g;
    });
    walk("base_location",
         [&](TSQLiteQuery& q) { FBaseLocationList.Add(rtl::IntToStr(I(q, "base_location_id")) + "=" + S(q, "path")); });
    walk("container", [&](TSQLiteQuery& q) {
      // Hidden containers are skipped, so their container_item rows find no container and are
      // dropped too.
      if (I(q, "is_hidden") > 0) return;
      TMediaLibraryContainer c;
      c.Init(I(q, "container_pid"));
      c.name = S(q, "name");
      c.filepath = S(q, "filepath");
      MediaLibraryContainerDictionary[c.container_pid] = c;
      // Here playlists are keyed by the decimal container pid, not by a lower-cased name as in the
      // iTunesDB walk.
      TSongIDs& entry = PlaylistDictionary[rtl::IntToStr(c.container_pid)];
      entry.Init(rtl::IntToStr(c.container_pid), c.name, 0);
    });
    walk("container_item", [&](TSQLiteQuery& q) {
      auto it = MediaLibraryContainerDictionary.find(I(q, "container_pid"));
      if (it == MediaLibraryContainerDictionary.end()) return;
      it->second.AddItemPID(I(q, "item_pid"));
      PlaylistDictionary[rtl::IntToStr(it->first)].AddSongID(static_cast<uint64_t>(I(q, "item_pid")));
    });
    walk("item", [&](TSQLiteQuery& q) {
      // Items without a base location are never stored, so item_extra skips them as well.
      if (I(q, "base_location_id") <= 0) return;
      TMediaLibraryItem item;
      item.Init(I(q, "item_pid"));
      // fields[i] is filled from the column names[i]. The static_assert checks only that the
      // counts match, so both lists must keep the same order.
      int64_t* fields[] = {&item.item_artist_pid,
                           &item.album_pid,
                           &item.album_artist_pid,
                           &item.genre_id,
                           &item.composer_pid,
                           &item.episode_sort_id,
                           &item.base_location_id,
                           &item.remote_location_id,
                           &item.media_type,
                           &item.title_order,
                           &item.title_order_section,
                           &item.item_artist_order,
                           &item.item_artist_order_section,
                           &item.series_name_order,
                           &item.series_name_order_section,
                           &item.album_order,
                           &item.album_order_section,
                           &item.album_artist_order,
                           &item.album_artist_order_section,
                           &item.composer_order,
                           &item.composer_order_section,
                           &item.genre_order,
                           &item.genre_order_section,
                           &item.disc_number,
                           &item.track_number,
                           &item.exclude_from_shuffle,
                           &item.keep_local,
                           &item.keep_local_status,
                           &item.in_my_library,
                           &item.is_compilation,
                           &item.date_added,
                           &item.show_composer,
                           &item.is_music_show,
                           &item.date_downloaded,
                           &item.download_source_container_pid};
      const char* names[] = {"item_artist_pid",
                             "album_pid",
                             "album_artist_pid",
                             "genre_id",
                             "composer_pid",
                             "episode_sort_id",
                             "base_location_id",
                             "remote_location_id",
                             "media_type",
                             "title_order",
                             "title_order_section",
                             "item_artist_order",
                             "item_artist_order_section",
                             "series_name_order",
                             "series_name_order_section",
                             "album_order",
                             "album_order_section",
                             "album_artist_order",
                             "album_artist_order_section",
                             "composer_order",
                             "composer_order_section",
                             "genre_order",
                             "genre_order_section",
                             "disc_number",
                             "track_number",
                             "exclude_from_shuffle",
                             "keep_local",
                             "keep_local_status",
                             "in_my_library",
                             "is_compilation",
                             "date_added",
                             "show_composer",
                             "is_music_show",
                             "date_downloaded",
                             "download_source_container_pid"};
      static_assert(std::size(fields) == std::size(names));
      for (size_t i = 0; i < std::size(fields); ++i) *fields[i] = I(q, names[i]);
      MediaLibraryItemDictionary[item.item_pid] = item;
    });
    walk("item_artist", [&](TSQLiteQuery& q) {
      TMediaLibraryItemArtist a;
      a.item_artist_pid = I(q, "item_artist_pid");
      a.item_artist = S(q, "item_artist");
      a.series_name = S(q, "series_name");
      MediaLibraryItemArtistDictionary[a.item_artist_pid] = a;
    });
    walk("item_extra", [&](TSQLiteQuery& q) {
      auto item = MediaLibraryItemDictionary.find(I(q, "item_pid"));
      // Only items that were stored with a base location become songs.
      if (item == MediaLibraryItemDictionary.end() || item->second.base_location_id <= 0) return;
      const int index = FBaseLocationList.IndexOfName(rtl::IntToStr(item->second.base_location_id));
      if (index < 0) {
        DebugLog("Not Found Base Location");
        return;
      }
      const std::string location = S(q, "location");
      if (location.empty()) {
        DebugLog("Not Found Location");
        return;
      }
      const std::string base = FBaseLocationList.ValueFromIndex(index);
      TSong song;
      song.Init(static_cast<uint64_t>(item->first));
      // For example, base "Purchases" and location "a.m4a" give "Purchases/a.m4a".
      song.filename = base + "/" + location;
      song.title = S(q, "title");
      const TMediaLibraryItem& it = item->second;
      auto artist = MediaLibraryItemArtistDictionary.find(it.item_artist_pid);
      if (artist != MediaLibraryItemArtistDictionary.end()) song.artist = artist->second.item_artist;
      // Keyed by the decimal pid. When no artist row matches, the entry is still added with an
      // empty name.
      AddTo(ArtistDictionary, rtl::IntToStr(it.item_artist_pid), song.artist, song.SongID);
      auto album = MediaLibraryAlbumDictionary.find(it.album_pid);
      if (album != MediaLibraryAlbumDictionary.end()) song.album = album->second.album;
      AddTo(AlbumDictionary, rtl::IntToStr(it.album_pid), song.album, song.SongID);
      auto composer = MediaLibraryComposerDictionary.find(it.composer_pid);
      if (composer != MediaLibraryComposerDictionary.end()) song.Composer = composer->second.composer;
      auto genre = MediaLibraryGenreDictionary.find(it.genre_id);
      if (genre != MediaLibraryGenreDictionary.end()) song.Genre = genre->second.genre;
      song.Comment = S(q, "comment");
      const size_t dot = location.find_last_of('.');
      // The text after the last dot, lower-cased: "Song.M4A" gives "m4a", and no dot gives "".
      const std::string ext = dot == std::string::npos ? "" : Lower(location.substr(dot + 1));
      song.Filetype = TMimeChecker::GetMimeChecker()->GetMIMEFromExt(ext);
      // Keyed by extension, with the MIME type as the display name.
      AddTo(FileTypeDictionary, ext, song.Filetype, song.SongID);
      switch (I(q, "media_kind")) {
        case 1:
          // Kind 1 counts as a purchase only when the base path is "purchases", compared without
          // case. Kinds 2 and 64 always count.
          if (rtl::SameText(base, "purchases"))
            AddTo(PurchasesDictionary, rtl::IntToStr(it.album_pid), song.album, song.SongID);
          break;
        case 2:
        case 64: AddTo(PurchasesDictionary, rtl::IntToStr(it.album_pid), song.album, song.SongID); break;
        case 4: AddTo(PodcastsDictionary, rtl::IntToStr(it.album_pid), song.album, song.SongID); break;
        // Unknown kinds are logged, and the song is still stored below.
        default: DebugLog("FieldIndex_media_kind"); break;
      }
      Songs[song.SongID] = song;
    });
  } catch (const std::exception& e) {
    // Tables read before the failure stay in their dictionaries.
    DebugLog(path + ":error: " + e.what(), dlError);
  }
}

}  // namespace lumora
