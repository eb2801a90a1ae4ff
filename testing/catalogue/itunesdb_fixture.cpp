/*
 * Builds iTunesDB byte images for tests from nested records. Each record is a 4-byte tag followed
 * by little-endian 32-bit lengths and fields, and zero padding up to its header length.
 * StringChild, Record and List make the pieces, and Database wraps holders in the outer "mhbd"
 * record. BuildITunesDB nests tracks with their string children and playlists with their items
 * into two holders. BuildITunesDBWithSharedChildren writes short records by hand, with header
 * lengths computed from known offsets, so that several records reach one shared tail.
 * CompressITunesDB keeps the outer header and replaces the rest with one zlib stream.
 */
#include "testing/catalogue/itunesdb_fixture.h"

#include <zlib.h>

namespace lumora::testing {

namespace {

// Accumulates bytes in `b`. Pad resizes `b` to an absolute length, not by an amount, so it also
// truncates when `b` is already longer.
struct TOut {
  std::vector<uint8_t> b;
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
  }
  void Tag(const char* t) { b.insert(b.end(), t, t + 4); }
  void Pad(size_t to) { b.resize(to, 0); }
  void Add(const std::vector<uint8_t>& o) { b.insert(b.end(), o.begin(), o.end()); }
};

// Produces a 24-byte header, a total length of 40 plus two bytes per character, the type at offset
// 12, the byte length at offset 28 and the text from offset 40. Each ASCII character is followed
// by a zero byte. For example, "Alb" gives a total of 46 and a byte length of 6.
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

// Tag, header length, total length (header + body), the fields, zeros up to the header length, the body.
std::vector<uint8_t> Record(const char* tag, uint32_t header, const std::vector<uint32_t>& fields,
                            const std::vector<uint8_t>& body) {
  // Fields start at offset 12. They must fit within `header` bytes, because the Pad that follows
  // cuts anything beyond it.
  TOut o;
  o.Tag(tag);
  o.U32(header);
  o.U32(header + static_cast<uint32_t>(body.size()));
  for (uint32_t f : fields) o.U32(f);
  o.Pad(header);
  o.Add(body);
  return o.b;
}

// A list ("mhlt", "mhlp") of the given records.
std::vector<uint8_t> List(const char* tag, uint32_t count, const std::vector<uint8_t>& records) {
  TOut o;
  o.Tag(tag);
  // Unlike Record, the second value is the item count, not a total length.
  o.U32(92);
  o.U32(count);
  o.Pad(92);
  o.Add(records);
  return o.b;
}

// The header is 104 bytes, with the total length at offset 8 and the holder count at offset 20.
// The holders are concatenated after it.
std::vector<uint8_t> Database(const std::vector<std::vector<uint8_t>>& holders) {
  std::vector<uint8_t> body;
  for (const auto& h : holders) body.insert(body.end(), h.begin(), h.end());
  TOut mhbd;
  mhbd.Tag("mhbd");
  mhbd.U32(104);
  mhbd.U32(104 + static_cast<uint32_t>(body.size()));
  mhbd.Pad(20);
  mhbd.U32(static_cast<uint32_t>(holders.size()));
  mhbd.Pad(104);
  mhbd.Add(body);
  return mhbd.b;
}

}  // namespace

std::vector<uint8_t> BuildITunesDB(const std::vector<TITunesTrack>& tracks,
                                   const std::vector<TITunesPlaylist>& playlists) {
  std::vector<uint8_t> trackRecords;
  for (const TITunesTrack& t : tracks) {
    std::vector<uint8_t> kids;
    for (const auto& [type, text] : t.strings) {
      const auto k = StringChild(type, text);
      kids.insert(kids.end(), k.begin(), k.end());
    }
    // Each track record has a 0x9C header with the string count and the id as fields, and its
    // string children form its body.
    const auto mhit = Record("mhit", 0x9C, {static_cast<uint32_t>(t.strings.size()), t.id}, kids);
    trackRecords.insert(trackRecords.end(), mhit.begin(), mhit.end());
  }
  std::vector<uint8_t> listRecords;
  for (const TITunesPlaylist& p : playlists) {
    // A playlist body is its name as a type-1 string child, then one 76-byte "mhip" record per
    // item, with the item id as the fourth field at offset 24.
    std::vector<uint8_t> body = StringChild(1, p.name);
    for (uint32_t id : p.items) {
      const auto mhip = Record("mhip", 76, {0, 0, 0, id}, {});
      body.insert(body.end(), mhip.begin(), mhip.end());
    }
    const auto mhyp = Record("mhyp", 108, {1, static_cast<uint32_t>(p.items.size()), p.master}, body);
    listRecords.insert(listRecords.end(), mhyp.begin(), mhyp.end());
  }
  // Holder type 1 carries the track list and type 2 the playlist list, in that order.
  return Database({Record("mhsd", 96, {1}, List("mhlt", static_cast<uint32_t>(tracks.size()), trackRecords)),
                   Record("mhsd", 96, {2}, List("mhlp", static_cast<uint32_t>(playlists.size()), listRecords))});
}

std::vector<uint8_t> BuildSampleITunesDB() {
  auto track = [](uint32_t id, const char* title, const char* artist, const char* type) {
    // Every sample track gets six string children, so its string-count field is 6.
    return TITunesTrack{id, {{1, title}, {3, "Alb"}, {4, artist}, {5, "Rock"}, {6, type}, {2, ":iPod_Control:x.mp3"}}};
  };
  return BuildITunesDB({track(11, "One", "Art", "MPEG audio file"), track(12, "Two", "Other", "AAC audio file")},
                       {{"Library", 1, {11, 12}}, {"Road Trip", 0, {12}}});
}

std::vector<uint8_t> CompressITunesDB(const std::vector<uint8_t>& db) {
  // Reads the outer header length little-endian from bytes 4 to 7 (104 for the files built here).
  // `db` needs at least that many bytes.
  const uint32_t header = db[4] | db[5] << 8 | db[6] << 16 | uint32_t{db[7]} << 24;
  uLongf size = compressBound(db.size() - header);
  std::vector<uint8_t> packed(size);
  compress(packed.data(), &size, db.data() + header, db.size() - header);
  std::vector<uint8_t> out(db.begin(), db.begin() + header);
  // Only the first `size` bytes are kept, because compress() shrinks `size` to the stream's real
  // length.
  out.insert(out.end(), packed.begin(), packed.begin() + static_cast<long>(size));
  return out;
}

std::vector<uint8_t> BuildITunesDBWithSharedChildren(uint32_t tracks, uint32_t playlists, uint32_t children) {
  // Offsets inside the file are known in advance: the header is 104 bytes, each holder 96, each list 92.
  constexpr uint32_t kShort = 24;  // every track and playlist record
  std::vector<uint8_t> chain;
  for (uint32_t c = 0; c < children; ++c) {
    const auto k = StringChild(1, "Shared");
    chain.insert(chain.end(), k.begin(), k.end());
  }
  std::vector<uint8_t> trackRecords;
  // 104 + 96 + 92 = 292 is the offset of the first track record.
  const uint32_t firstTrack = 104 + 96 + 92;
  const uint32_t trackChain = firstTrack + kShort * tracks;
  for (uint32_t t = 0; t < tracks; ++t) {
    TOut o;
    o.Tag("mhit");
    // This is the distance from this record to the chain after all the track records. With 3
    // tracks the chain starts at 292 + 72 = 364, so tracks 0, 1 and 2 get 72, 48 and 24.
    o.U32(trackChain - (firstTrack + kShort * t));
    o.U32(kShort);
    o.U32(children);
    o.U32(t + 1);
    // Tag plus four values is 20 bytes, so this pads to the 24-byte short record. The playlist
    // records below are 24 bytes without padding.
    o.Pad(kShort);
    trackRecords.insert(trackRecords.end(), o.b.begin(), o.b.end());
  }
  trackRecords.insert(trackRecords.end(), chain.begin(), chain.end());
  const auto holder1 = Record("mhsd", 96, {1}, List("mhlt", tracks, trackRecords));

  std::vector<uint8_t> shared = StringChild(1, "Shared");
  for (uint32_t c = 0; c < children; ++c) {
    const auto mhip = Record("mhip", 76, {0, 0, 0, c + 1}, {});
    shared.insert(shared.end(), mhip.begin(), mhip.end());
  }
  std::vector<uint8_t> listRecords;
  // The first playlist follows the header, the whole track holder, the second holder header and
  // the list header.
  const uint32_t firstList = static_cast<uint32_t>(104 + holder1.size()) + 96 + 92;
  const uint32_t listChain = firstList + kShort * playlists;
  for (uint32_t p = 0; p < playlists; ++p) {
    TOut o;
    o.Tag("mhyp");
    o.U32(listChain - (firstList + kShort * p));
    o.U32(kShort);
    o.U32(1);
    o.U32(children);
    o.U32(0);
    listRecords.insert(listRecords.end(), o.b.begin(), o.b.end());
  }
  listRecords.insert(listRecords.end(), shared.begin(), shared.end());
  return Database({holder1, Record("mhsd", 96, {2}, List("mhlp", playlists, listRecords))});
}

}  // namespace lumora::testing
