/*
 * Produces the bytes of each scenario asset on demand: HEIC as a cached base grid file plus a
 * tagged "free" box, JPEG as a cached encoded picture with a tagged comment segment and trailing
 * filler, and movies assembled box by box with TBoxWriter. The costly parts (the HEIC bases,
 * encoded JPEGs, movie frames and the filler block) are built once and kept in function-local
 * statics, with one mutex guarding the caches. Padding to an asset's wanted size always comes from
 * slices of the same 1 MiB pseudo-random block, starting at an offset derived from a seed, so it
 * is repeatable and needs no new random numbers per call.
 */
#include "testing/scenario/media_files.h"

#include <map>
#include <mutex>
#include <stdexcept>
#include <tuple>

#include "catalogue/bitmap_rgb.h"
#include "testing/catalogue/catalogue_fixtures.h"
#include "testing/heif/heif_builder.h"

namespace lumora::scenario {

namespace {

using Bytes = std::vector<uint8_t>;

// Guards the three caches below; HeicBase holds it through its whole build, while PictureJpeg
// releases it during encoding.
std::mutex gCacheLock;

// Filler that looks like compressed data: 1 MiB of xorshift output, read from an offset of the asset's.
const Bytes& FillerBlock() {
  // Built once on first use, even with concurrent callers, by the language's rule for
  // function-local statics; each xorshift step yields 8 bytes stored least significant first.
  static const Bytes block = [] {
    Bytes b(1 << 20);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (size_t i = 0; i < b.size(); i += 8) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      for (size_t k = 0; k < 8; ++k) b[i + k] = static_cast<uint8_t>(x >> (8 * k));
    }
    return b;
  }();
  return block;
}

void AppendFiller(Bytes& out, uint64_t count, uint32_t seed) {
  const Bytes& block = FillerBlock();
  // The starting offset is the seed times 7919 modulo 1 MiB, so seed 1 starts at 7919; copying
  // runs to the block's end, then wraps to offset 0 as often as needed: 2 MiB from seed 1 is
  // 1040657 bytes, a whole block, then 7919 bytes.
  size_t at = (static_cast<size_t>(seed) * 7919u) % block.size();
  out.reserve(out.size() + count);
  while (count > 0) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, block.size() - at));
    out.insert(out.end(), block.begin() + static_cast<std::ptrdiff_t>(at),
               block.begin() + static_cast<std::ptrdiff_t>(at + n));
    count -= n;
    at = 0;
  }
}

// Big-endian, the order used for box sizes and every other integer these files write.
void Put32(Bytes& b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A top-level "free" box holding the tag and filler up to `size` bytes of the whole file.
void AppendFreeBox(Bytes& file, const std::string& tag, uint64_t size, uint32_t seed) {
  // The box is at least its 8-byte header plus the tag, and grows to end exactly at the wanted
  // size only when that leaves more room; a 1000-byte file, a 30-byte tag and size 5000 give a
  // 4000-byte box with 3962 bytes of filler, size 0 a 38-byte box with none.
  uint64_t boxSize = 8 + tag.size();
  if (size > file.size() + boxSize) boxSize = size - file.size();
  // The size field written here is 32 bits, so a box beyond that range is refused with an
  // exception.
  if (boxSize > 0xFFFFFFFFull) throw std::runtime_error("file too large for one padding box");
  Put32(file, static_cast<uint32_t>(boxSize));
  file.insert(file.end(), {'f', 'r', 'e', 'e'});
  file.insert(file.end(), tag.begin(), tag.end());
  AppendFiller(file, boxSize - 8 - tag.size(), seed);
}

// Throws with the path and the loader's message when the stream cannot be loaded.
heiffix::HevcStream LoadStream(const std::string& path) {
  heiffix::HevcStream stream;
  std::string error;
  if (!heiffix::LoadAnnexB(path, stream, &error)) throw std::runtime_error("tile stream " + path + ": " + error);
  return stream;
}

// The picture every HEIC of that size shows.
const Bytes& HeicBase(bool phoneSize) {
  // The lock is held through the whole build so two threads never build the same base; each size
  // is built once and the returned reference stays valid for the program's life.
  std::lock_guard lock(gCacheLock);
  static Bytes small, phone;
  Bytes& base = phoneSize ? phone : small;
  if (!base.empty()) return base;
  if (!phoneSize) {
    const auto stream = LoadStream(std::string(LUMORA_HEIF_FIXTURE_DIR) + "/photo8.hevc");
    // The small base is the fixture stream laid out by MakeGridFile as a 384 x 256 grid with
    // colour information and an Exif item.
    base = heiffix::MakeGridFile(stream, 2, 3, 384, 256, heiffix::Nclx(), heiffix::MakeExifItem(6));
    return base;
  }
  // 8 x 6 tiles of 512, cut to 4032 x 3024; the four tiles of the stream keep their 2 x 2 order.
  heiffix::THeifBuilder b(LoadStream(std::string(LUMORA_SCENARIO_DATA_DIR) + "/phone8.hevc"));
  b.SetColour(heiffix::Nclx());
  std::vector<uint32_t> tiles;
  for (uint32_t row = 0; row < 6; ++row)
    for (uint32_t column = 0; column < 8; ++column) tiles.push_back(b.AddImage((row % 2) * 2 + column % 2, true));
  // 48 tiles of 512 cover 4096 x 3072, and the grid's output size crops that to 4032 x 3024.
  const uint32_t grid = b.AddGrid(6, 8, 4032, 3024, tiles);
  b.SetPrimary(grid);
  b.AddExif(heiffix::MakeExifItem(6), grid);
  base = b.Build();
  return base;
}

// The tag names the asset's id, so two assets with the same picture still differ as files.
std::string Tag(const TAsset& asset, const char* what) {
  return "lumora scenario asset " + std::to_string(asset.id) + " " + what;
}

Bytes JpegFile(const TAsset& asset) {
  // The encoded picture depends only on the size and the id modulo 4, so assets of one size share
  // four cached encodings and differ only in the inserted comment and filler.
  const Bytes& base = PictureJpeg(asset.width, asset.height, asset.id % 4);
  const std::string tag = Tag(asset, "picture");
  // A comment with the tag after SOI and the first application segment (JFIF), then the rest.
  size_t at = 2;
  // The comment goes right after SOI (2 bytes), or, when an APPn segment follows it, after that
  // segment: its 16-bit length counts its own two length bytes, so a 16-byte JFIF segment gives 4
  // + 16 = 20.
  if (base.size() > 6 && base[2] == 0xFF && (base[3] & 0xF0) == 0xE0) at = 4 + (size_t{base[4]} << 8 | base[5]);
  Bytes out(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(at));
  const size_t length = 2 + tag.size();
  // A COM marker whose length likewise counts its two length bytes plus the tag.
  out.insert(out.end(), {0xFF, 0xFE, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
  out.insert(out.end(), tag.begin(), tag.end());
  out.insert(out.end(), base.begin() + static_cast<std::ptrdiff_t>(at), base.end());
  // Phones put more pictures after the first one's end; readers stop at its end.
  if (asset.size > out.size()) AppendFiller(out, asset.size - out.size(), static_cast<uint32_t>(asset.id));
  return out;
}

// The frames of every movie: four pictures shown in turn.
const std::vector<Bytes>& MovieFrames(int width, int height) {
  // References into a std::map stay valid as other sizes are added, so the returned frames can be
  // read after the lock is released.
  static std::map<std::pair<int, int>, std::vector<Bytes>> cache;
  std::lock_guard lock(gCacheLock);
  auto& frames = cache[{width, height}];
  if (frames.empty())
    for (int i = 0; i < 4; ++i) frames.push_back(EncodeJpeg(testing::MakeScenePicture(width, height, 40 + i), 80));
  return frames;
}

// Builds ISO base-media boxes into b: Begin writes a zero size placeholder and the type and
// returns the box's offset, End patches the big-endian size to cover everything written since;
// inner boxes must be ended before the boxes around them.
class TBoxWriter {
 public:
  Bytes b;
  size_t Begin(const char* type) {
    const size_t at = b.size();
    U32(0);
    Tag(type);
    return at;
  }
  void End(size_t at) {
    const uint32_t size = static_cast<uint32_t>(b.size() - at);
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(size >> (8 * (3 - i)));
  }
  void U8(uint8_t v) { b.push_back(v); }
  void U16(uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
  }
  void U32(uint32_t v) { Put32(b, v); }
  void Tag(const char* t) { b.insert(b.end(), t, t + 4); }
  void Zeros(size_t n) { b.insert(b.end(), n, 0); }
  // The identity transform: 1.0 in 16.16 fixed point on the diagonal, with 1.0 in 2.30 fixed point
  // as the last entry.
  void Matrix() {
    for (uint32_t v : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u}) U32(v);
  }
};

}  // namespace

// Looked up under the lock, encoded outside it so other callers are not held up, then inserted
// under it again; if another thread stored the same key meanwhile, emplace keeps that entry and
// returns it, dropping this encoding.
const std::vector<uint8_t>& PictureJpeg(int width, int height, int seed) {
  static std::map<std::tuple<int, int, int>, Bytes> cache;
  {
    std::lock_guard lock(gCacheLock);
    auto it = cache.find({width, height, seed});
    if (it != cache.end()) return it->second;
  }
  Bytes jpeg = EncodeJpeg(testing::MakeScenePicture(width, height, seed), 90);
  // A result shorter than 4 bytes is treated as a failed encoding.
  if (jpeg.size() < 4) throw std::runtime_error("JPEG encoding failed");
  std::lock_guard lock(gCacheLock);
  return cache.emplace(std::make_tuple(width, height, seed), std::move(jpeg)).first->second;
}

std::vector<uint8_t> MakeMovie(int width, int height, int frames, bool mp4, const std::string& tag, uint64_t size) {
  const std::vector<Bytes>& pictures = MovieFrames(width, height);
  constexpr uint32_t kTimescale = 600, kFrameTicks = 60;  // 10 frames a second
  // Each frame lasts 60 ticks of a 600-per-second clock; the 20 frames of a video make 1200 ticks,
  // 2 seconds, and a Live Photo's 15 frames 1.5 seconds.
  const uint32_t duration = static_cast<uint32_t>(frames) * kFrameTicks;
  // 2024-06-10 in the format's clock (seconds since 1904).
  constexpr uint32_t kCreated = 3801024000u;
  TBoxWriter w;
  size_t box = w.Begin("ftyp");
  // An MPEG-4 brand for mp4, the QuickTime brand otherwise; each lists the major brand, a minor
  // version and the compatible brands.
  if (mp4) {
    w.Tag("isom");
    w.U32(0x200);
    w.Tag("isom");
    w.Tag("mp41");
  } else {
    w.Tag("qt  ");
    w.U32(0);
    w.Tag("qt  ");
  }
  w.End(box);
  box = w.Begin("mdat");
  // Offset of the first frame, just after the mdat header; the single chunk in stco points here,
  // the frames follow back to back, and their sizes go into stsz.
  const uint32_t firstFrame = static_cast<uint32_t>(w.b.size());
  std::vector<uint32_t> sizes;
  for (int i = 0; i < frames; ++i) {
    // Frames cycle through the four pictures, so frame 5 repeats frame 1.
    const Bytes& p = pictures[static_cast<size_t>(i) % pictures.size()];
    w.b.insert(w.b.end(), p.begin(), p.end());
    sizes.push_back(static_cast<uint32_t>(p.size()));
  }
  w.End(box);

  const size_t moov = w.Begin("moov");
  box = w.Begin("mvhd");
  w.U32(0);
  w.U32(kCreated);
  w.U32(kCreated);
  w.U32(kTimescale);
  w.U32(duration);
  w.U32(0x00010000);  // rate 1.0
  w.U16(0x0100);      // volume 1.0
  w.Zeros(10);
  w.Matrix();
  w.Zeros(24);  // preview, poster, selection and current times
  // The only track has id 1.
  w.U32(2);     // next track id
  w.End(box);
  const size_t trak = w.Begin("trak");
  box = w.Begin("tkhd");
  w.U32(0x00000003);  // enabled, in the movie
  w.U32(kCreated);
  w.U32(kCreated);
  w.U32(1);
  w.U32(0);
  w.U32(duration);
  w.Zeros(8);
  w.U16(0);  // layer
  w.U16(0);  // alternate group
  w.U16(0);  // volume
  w.U16(0);
  w.Matrix();
  w.U32(static_cast<uint32_t>(width) << 16);
  w.U32(static_cast<uint32_t>(height) << 16);
  w.End(box);
  const size_t mdia = w.Begin("mdia");
  box = w.Begin("mdhd");
  w.U32(0);
  w.U32(kCreated);
  w.U32(kCreated);
  w.U32(kTimescale);
  w.U32(duration);
  w.U16(0x55C4);  // "und"
  w.U16(0);
  w.End(box);
  box = w.Begin("hdlr");
  w.U32(0);
  // QuickTime's handler box names the component type (mhlr) in this field; MPEG-4 writes zero
  // there.
  if (mp4)
    w.U32(0);
  else
    w.Tag("mhlr");
  w.Tag("vide");
  w.Zeros(12);
  const std::string handler = "VideoHandler";
  w.b.insert(w.b.end(), handler.begin(), handler.end());
  w.U8(0);
  w.End(box);
  const size_t minf = w.Begin("minf");
  box = w.Begin("vmhd");
  w.U32(0x00000001);
  w.Zeros(8);
  w.End(box);
  const size_t dinf = w.Begin("dinf");
  const size_t dref = w.Begin("dref");
  w.U32(0);
  w.U32(1);
  box = w.Begin("url ");
  w.U32(0x00000001);  // the data is in this file
  w.End(box);
  w.End(dref);
  w.End(dinf);
  const size_t stbl = w.Begin("stbl");
  const size_t stsd = w.Begin("stsd");
  w.U32(0);
  w.U32(1);
  // A Motion-JPEG sample description, the only one in stsd.
  box = w.Begin("jpeg");
  w.Zeros(6);
  w.U16(1);    // data reference index
  w.U16(0);    // version
  w.U16(0);    // revision
  w.U32(0);    // vendor
  w.U32(0);    // temporal quality
  w.U32(512);  // spatial quality
  w.U16(static_cast<uint16_t>(width));
  w.U16(static_cast<uint16_t>(height));
  w.U32(0x00480000);  // 72 dpi
  w.U32(0x00480000);
  w.U32(0);
  w.U16(1);  // frames per sample
  const std::string compressor = "Photo - JPEG";
  // The compressor name is a length byte plus the name, padded with zeros to 32 bytes in all.
  w.U8(static_cast<uint8_t>(compressor.size()));
  w.b.insert(w.b.end(), compressor.begin(), compressor.end());
  w.Zeros(31 - compressor.size());
  w.U16(24);      // depth
  w.U16(0xFFFF);  // no colour table
  w.End(box);
  w.End(stsd);
  // One run of `frames` samples, each 60 ticks long.
  box = w.Begin("stts");
  w.U32(0);
  w.U32(1);
  w.U32(static_cast<uint32_t>(frames));
  w.U32(kFrameTicks);
  w.End(box);
  // One chunk that holds all frames and uses sample description 1.
  box = w.Begin("stsc");
  w.U32(0);
  w.U32(1);
  w.U32(1);
  w.U32(static_cast<uint32_t>(frames));
  w.U32(1);
  w.End(box);
  box = w.Begin("stsz");
  w.U32(0);
  w.U32(0);
  w.U32(static_cast<uint32_t>(frames));
  for (uint32_t s : sizes) w.U32(s);
  w.End(box);
  box = w.Begin("stco");
  w.U32(0);
  w.U32(1);
  w.U32(firstFrame);
  w.End(box);
  w.End(stbl);
  w.End(minf);
  w.End(mdia);
  w.End(trak);
  w.End(moov);
  // The filler's seed is a base-31 hash of the tag, so movies with different tags are padded with
  // different slices.
  uint32_t seed = 0;
  for (char c : tag) seed = seed * 31 + static_cast<uint8_t>(c);
  // The free box after moov carries the tag and, when size exceeds the movie, padding up to
  // exactly size.
  AppendFreeBox(w.b, tag, size, seed);
  return w.b;
}

std::vector<uint8_t> AssetFileBytes(const TScenario& scenario, const TAsset& asset) {
  switch (asset.type) {
    case TAssetType::heic: {
      // Copies the cached base, then appends a free box tagged with the asset's id and padded to
      // the asset's size.
      Bytes out = HeicBase(scenario.phoneSize);
      AppendFreeBox(out, Tag(asset, "picture"), asset.size, static_cast<uint32_t>(asset.id));
      return out;
    }
    case TAssetType::jpeg: return JpegFile(asset);
    case TAssetType::video:
      // Videos get 20 frames at their own size; the file's extension decides between QuickTime and
      // MPEG-4 branding.
      return MakeMovie(asset.width, asset.height, 20, asset.IsMp4(), Tag(asset, "movie"), asset.size);
  }
  // Reached only for a type outside the switch, giving an empty file.
  return {};
}

std::vector<uint8_t> MovieFileBytes(const TAsset& asset) {
  if (!asset.livePhoto) return {};
  // Live Photo movies are always 320 x 240, 15 frames and QuickTime, with nothing after the movie
  // but the tag's free box.
  return MakeMovie(320, 240, 15, false, Tag(asset, "live movie"));
}

}  // namespace lumora::scenario
