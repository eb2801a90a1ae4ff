/*
 * Tests the HEIF reader, and the picture choice and alpha detection built on it, over files that a
 * test builder makes from one HEVC stream loaded from disk. Most tests check a well-formed file
 * first, then copies of it with single fields rewritten. Those fields are found by searching for
 * box types and patched at fixed header offsets. Each Reader is initialized before any query. The
 * fault-tolerance test calls every query on every prefix of a file and on many one-byte changes to
 * it, and checks only that any data it returns stays within size bounds.
 */
#include "converter/heif_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "converter/heif_picture.h"
#include "platform/rtl/file_io.h"
#include "testing/heif/heif_builder.h"
#include "testing/heif/icc_profile.h"
#include "testing/support/temp_dir.h"

namespace {

using heif::FourCC;
using heif::ItemId;
using heif::Reader;
using Bytes = std::vector<std::uint8_t>;

// EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning void; a
// failed load is recorded and the stream is returned as it stands.
heiffix::HevcStream Colour8() {
  heiffix::HevcStream s;
  std::string error;
  EXPECT_TRUE(heiffix::LoadAnnexB(std::string(LUMORA_HEIF_FIXTURE_DIR) + "/colour8.hevc", s, &error)) << error;
  return s;
}

// Offset of the size field of the first box of this type (searched as bytes; good enough for our files).
std::size_t FindBox(const Bytes& file, const char* type) {
  // The search starts at 4 so that i - 4 cannot underflow: the match is the type field, and the
  // size field sits 4 bytes before it. The first match wins, even one inside a payload.
  for (std::size_t i = 4; i + 4 <= file.size(); ++i) {
    if (std::memcmp(&file[i], type, 4) == 0) return i - 4;
  }
  // Returning 0 points later edits at the file's first box, so the test goes on but fails on what
  // it checks.
  ADD_FAILURE() << "no box " << type;
  return 0;
}

std::uint32_t Get32(const Bytes& b, std::size_t at) {
  // Big-endian read with no bounds check: at + 3 must lie inside b.
  return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) | b[at + 3];
}
void Put32(Bytes& b, std::size_t at, std::uint64_t v) {
  // Writes the low 32 bits of v big-endian and drops any higher bits; 0x12345678 becomes 12 34 56
  // 78.
  for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (24 - 8 * i));
}

// A 2 x 2 grid (descriptor in idat) with an Exif item; tiles 1-4, grid 5, Exif 6.
Bytes GridFile(int ilocVersion = 1, bool idat = true) {
  heiffix::THeifBuilder b(Colour8());
  b.SetIlocVersion(ilocVersion);
  b.PutGridInIdat(idat);
  std::vector<std::uint32_t> tiles;
  // Tile i is coded from picture i of the stream, so tile item 3 holds picture 2.
  for (int i = 0; i < 4; ++i) tiles.push_back(b.AddImage(i, true));
  const std::uint32_t grid = b.AddGrid(2, 2, 120, 100, tiles);
  b.SetPrimary(grid);
  b.AddExif(heiffix::MakeExifItem(6), grid);
  return b.Build();
}

TEST(HeifReader, ReadsTheStructureOfAGridFile) {
  // iloc version 0 has no construction method field, so the grid descriptor can only go in idat
  // (method 1) from version 1 on.
  for (int version : {0, 1, 2}) {
    SCOPED_TRACE(version);
    const Bytes file = GridFile(version, version > 0);
    Reader r;
    ASSERT_EQ(r.Initialize(file.data(), file.size()), heif::OK);
    heif::FileInformation info;
    ASSERT_EQ(r.GetFileInformation(info), heif::OK);
    // Exactly the single-image flag: a collection flag here would also fail.
    EXPECT_EQ(info.features, heif::kFileHasSingleImage);
    EXPECT_TRUE(info.metaFeatures & heif::kMetaHasMasterImages);
    // Four tiles, the grid and the Exif item, in item information box order.
    ASSERT_EQ(info.items.size(), 6u);
    std::vector<ItemId> ids;
    ASSERT_EQ(r.GetMasterImages(ids), heif::OK);
    EXPECT_EQ(ids, std::vector<ItemId>{5});  // hidden tiles that a grid uses are no master images
    ItemId primary = 0;
    ASSERT_EQ(r.GetPrimaryItem(primary), heif::OK);
    EXPECT_EQ(primary, 5u);
    heif::GridImageItem grid;
    ASSERT_EQ(r.GetGridItem(5, grid), heif::OK);
    EXPECT_EQ(grid.rows, 2u);
    EXPECT_EQ(grid.columns, 2u);
    EXPECT_EQ(grid.outputWidth, 120u);
    EXPECT_EQ(grid.outputHeight, 100u);
    EXPECT_EQ(grid.tiles, (std::vector<ItemId>{1, 2, 3, 4}));
    EXPECT_EQ(r.GetGridItem(1, grid), heif::NOT_A_GRID);
    // The Exif item points at the grid with cdsc, so asking which items point at 5 finds 6.
    ASSERT_EQ(r.GetReferencedToItemListByType(5, FourCC("cdsc"), ids), heif::OK);
    EXPECT_EQ(ids, std::vector<ItemId>{6});
    std::uint32_t type = 0, w = 0, h = 0;
    ASSERT_EQ(r.GetItemType(6, type), heif::OK);
    EXPECT_EQ(type, FourCC("Exif"));
    ASSERT_EQ(r.GetWidth(2, w), heif::OK);
    ASSERT_EQ(r.GetHeight(2, h), heif::OK);
    // Four 64 x 64 tiles cover 128 x 128, more than the grid's 120 x 100 output.
    EXPECT_EQ(w, 64u);
    EXPECT_EQ(h, 64u);
    Bytes exif;
    ASSERT_EQ(r.GetItemData(6, exif, 1 << 20), heif::OK);
    EXPECT_EQ(exif, heiffix::MakeExifItem(6));
    // A cap one byte below the item's size is refused outright; nothing is truncated.
    EXPECT_EQ(r.GetItemData(6, exif, exif.size() - 1), heif::BUFFER_SIZE_TOO_SMALL);
    // No item 77 exists in a six-item file.
    EXPECT_EQ(r.GetItemData(77, exif, 100), heif::INVALID_ITEM_ID);
  }
}

// The coded data as an Annex B stream: VPS, SPS, PPS from hvcC, then the picture's NAL units.
TEST(HeifReader, ItemDataWithDecoderParameters) {
  const auto stream = Colour8();
  const Bytes file = GridFile();
  Reader r;
  ASSERT_EQ(r.Initialize(file.data(), file.size()), heif::OK);
  Bytes data;
  // Item 3 is the third tile, coded from picture 2, which is why the expected NAL units come from
  // pictures[2].
  ASSERT_EQ(r.GetItemDataWithDecoderParameters(3, data, 1 << 20), heif::OK);
  Bytes expected;
  auto add = [&](const Bytes& nal) {
    // Every parameter set and NAL unit gets the same four-byte start code.
    expected.insert(expected.end(), {0, 0, 0, 1});
    expected.insert(expected.end(), nal.begin(), nal.end());
  };
  for (const auto& ps : stream.parameterSets) add(ps);
  for (const auto& nal : stream.pictures[2]) add(nal);
  EXPECT_EQ(data, expected);
  // The cap covers the whole output, parameter sets and start codes included, not just the item's
  // own bytes.
  EXPECT_EQ(r.GetItemDataWithDecoderParameters(3, data, expected.size() - 1), heif::BUFFER_SIZE_TOO_SMALL);
  // A grid has no hvcC property to take parameter sets from.
  EXPECT_EQ(r.GetItemDataWithDecoderParameters(5, data, 1 << 20), heif::INVALID_PROPERTY);  // the grid
}

TEST(HeifReader, RefusesDataItCannotHandOut) {
  auto stream = Colour8();
  {
    heiffix::THeifBuilder b(stream);
    const std::uint32_t a = b.AddImage(0), c = b.AddImage(1);
    // Method 2 builds data from other items, which the reader refuses to resolve.
    b.SetConstructionMethod(c, 2);
    b.CutItemData(a, 5);
    const Bytes file = b.Build();
    Reader r;
    ASSERT_EQ(r.Initialize(file.data(), file.size()), heif::OK);
    Bytes data;
    EXPECT_EQ(r.GetItemData(c, data, 1 << 20), heif::ITEM_DATA_UNAVAILABLE);
    // CutItemData on a leaves a NAL unit length that overruns the item's data, and the failed call
    // leaves the output empty.
    EXPECT_EQ(r.GetItemDataWithDecoderParameters(a, data, 1 << 20), heif::MALFORMED_BITSTREAM);
    EXPECT_TRUE(data.empty());
  }
  {
    // An extent that runs past the end of the file.
    Bytes file = GridFile(1, true);
    // Cutting 10 bytes from the end damages only the item stored last in mdat.
    file.resize(file.size() - 10);
    Reader r;
    ASSERT_EQ(r.Initialize(file.data(), file.size()), heif::OK);
    heif::FileInformation info;
    ASSERT_EQ(r.GetFileInformation(info), heif::OK);
    // items[5] is item 6. Its extent now runs past the file, so its size is reported as 0, while
    // the tiles before it keep theirs.
    EXPECT_EQ(info.items[5].size, 0u);  // the Exif item, last in mdat
    EXPECT_GT(info.items[0].size, 0u);
    Bytes data;
    EXPECT_EQ(r.GetItemData(6, data, 1 << 20), heif::ITEM_DATA_UNAVAILABLE);
    EXPECT_EQ(r.GetItemData(1, data, 1 << 20), heif::OK);
  }
}

// Box headers: 64-bit large sizes and size 0 ("to the end") are read; sizes that overrun are refused.
TEST(HeifReader, BoxSizes) {
  const Bytes good = GridFile(1, true);
  const std::size_t meta = FindBox(good, "meta");
  const std::size_t mdat = FindBox(good, "mdat");

  Bytes large = good;  // meta with a 64-bit size; the grid descriptor lives in idat, so offsets do not matter
  const std::uint32_t metaSize = Get32(good, meta);
  Bytes header = {0, 0, 0, 1, 'm', 'e', 't', 'a', 0, 0, 0, 0, 0, 0, 0, 0};
  // A 64-bit header is size field 1, the type, then 8 size bytes. The box grows by 8, so a
  // 500-byte meta would get 508 in the low word. Every file offset behind meta also moves by 8.
  Put32(header, 12, metaSize + 8);
  large.erase(large.begin() + meta, large.begin() + meta + 8);
  large.insert(large.begin() + meta, header.begin(), header.end());

  Bytes toEnd = good;
  // Size 0 on mdat makes it run to the end of the file.
  Put32(toEnd, mdat, 0);

  struct Case {
    const char* name;
    Bytes file;
    heif::ErrorCode expected;
  };
  std::vector<Case> cases = {{"large size", large, heif::OK}, {"size 0", toEnd, heif::OK}};
  auto variant = [&](const char* name, heif::ErrorCode e, auto change) {
    Bytes b = good;
    change(b);
    cases.push_back({name, b, e});
  };
  // A size equal to the whole file, starting at meta's offset, runs past the end.
  variant("meta past the end", heif::MALFORMED_BOX, [&](Bytes& b) { Put32(b, meta, b.size()); });
  // 4 is smaller than the 8-byte header, so the box cannot even hold itself.
  variant("box smaller than its header", heif::MALFORMED_BOX, [&](Bytes& b) { Put32(b, meta, 4); });
  variant("child past its parent", heif::MALFORMED_BOX, [&](Bytes& b) {
    const std::size_t iinf = FindBox(b, "iinf");
    // The 4096 extra bytes push iinf past the end of its parent meta.
    Put32(b, iinf, Get32(b, iinf) + 4096);
  });
  variant("no ftyp first", heif::FILE_HEADER_ERROR, [&](Bytes& b) { std::memcpy(&b[4], "free", 4); });
  variant("no image brand", heif::FILE_HEADER_ERROR, [&](Bytes& b) {
    // Overwrites the major brand at 8 and the two brand slots at 16 and 20, stepping over the
    // minor version at 12.
    std::memcpy(&b[8], "isom", 4);
    std::memcpy(&b[16], "isom", 4);
    std::memcpy(&b[20], "isom", 4);
  });
  variant("handler not pict", heif::NO_META_BOX,
          [&](Bytes& b) { std::memcpy(&b[FindBox(b, "hdlr") + 16], "vide", 4); });
  variant("no meta", heif::NO_META_BOX, [&](Bytes& b) { std::memcpy(&b[meta + 4], "free", 4); });
  // The version byte follows the 8-byte box header.
  variant("iloc version 3", heif::MALFORMED_BOX, [&](Bytes& b) { b[FindBox(b, "iloc") + 8] = 3; });
  variant("empty file", heif::FILE_HEADER_ERROR, [&](Bytes& b) { b.clear(); });
  for (const auto& c : cases) {
    Reader r;
    EXPECT_EQ(r.Initialize(c.file.data(), c.file.size()), c.expected) << c.name;
  }
  // The same Reader is initialized twice; the second call reads the second file in place of the
  // first.
  Reader r;
  ASSERT_EQ(r.Initialize(large.data(), large.size()), heif::OK);
  heif::GridImageItem grid;
  EXPECT_EQ(r.GetGridItem(5, grid), heif::OK);
  EXPECT_EQ(grid.outputWidth, 120u);
  ASSERT_EQ(r.Initialize(toEnd.data(), toEnd.size()), heif::OK);
  Bytes data;
  // Item 4's data is in the mdat whose size is 0, so reading it checks that "to the end" reaches
  // the last byte.
  EXPECT_EQ(r.GetItemDataWithDecoderParameters(4, data, 1 << 20), heif::OK);
}

// 64-bit offsets that wrap around, and "length 0" extents, stay inside the file.
TEST(HeifReader, ExtentArithmetic) {
  Bytes file = GridFile(1, true);
  const std::size_t iloc = FindBox(file, "iloc");
  // iloc v1: header 12, sizes 2, count 2; first entry: id 2, method 2, dref 2, extent count 2, offset 4,
  // length 4.
  const std::size_t firstOffset = iloc + 12 + 2 + 2 + 2 + 2 + 2 + 2;
  // Builds on the builder writing 4-byte offsets and lengths with no base offset, first entry tile
  // 1.
  const std::uint32_t tile1 = Get32(file, firstOffset);
  Bytes wrap = file;
  // An offset near the top of 32 bits, far past this file, must be refused rather than read.
  Put32(wrap, firstOffset, 0xFFFFFFF0u);
  Bytes whole = file;
  Put32(whole, firstOffset + 4, 0);  // length 0: to the end of the file
  Reader r;
  ASSERT_EQ(r.Initialize(wrap.data(), wrap.size()), heif::OK);
  Bytes data;
  EXPECT_EQ(r.GetItemData(1, data, 1 << 20), heif::ITEM_DATA_UNAVAILABLE);
  ASSERT_EQ(r.Initialize(whole.data(), whole.size()), heif::OK);
  ASSERT_EQ(r.GetItemData(1, data, 1 << 20), heif::OK);
  // Length 0 runs from the offset to the file's end: in a 3000-byte file with the tile at 400,
  // 2600 bytes.
  EXPECT_EQ(data.size(), whole.size() - tile1);
}

// Any prefix and any single damaged byte of a valid file is read without a fault (the sanitizer build
// checks every access), and whatever comes out stays inside the file.
TEST(HeifReader, SurvivesTruncationAndDamage) {
  const Bytes good = GridFile(2, true);
  auto exercise = [](const Bytes& file) {
    Reader r;
    // Only files that pass Initialize are queried; results are ignored except where sizes are
    // checked.
    if (r.Initialize(file.data(), file.size()) != heif::OK) return;
    heif::FileInformation info;
    r.GetFileInformation(info);
    std::vector<ItemId> ids;
    r.GetMasterImages(ids);
    for (const auto& item : info.items) {
      Bytes data;
      if (r.GetItemDataWithDecoderParameters(item.id, data, 1 << 20) == heif::OK) {
        // Loose bound: start codes add 4 bytes per NAL unit on top of the bytes the file holds.
        EXPECT_LE(data.size(), file.size() + 4096);
      }
      r.GetItemData(item.id, data, 1 << 20);
      heif::GridImageItem grid;
      r.GetGridItem(item.id, grid);
      std::uint32_t w = 0;
      r.GetWidth(item.id, w);
      heif::ColourInformation colour;
      r.GetColourInformation(item.id, colour);
      if (r.GetColourProfile(item.id, data) == heif::OK) EXPECT_LE(data.size(), file.size());
    }
  };
  // n starts at 0, so the empty file is among the prefixes.
  for (std::size_t n = 0; n <= good.size(); ++n) exercise(Bytes(good.begin(), good.begin() + n));
  // mdat's offset ends the damaged range, so only ftyp and meta, the parsed structure, are changed
  // byte by byte.
  const std::size_t metaEnd = FindBox(good, "mdat");
  for (std::size_t i = 0; i < metaEnd; ++i) {
    // Zero, one, both sides of the sign bit, and all ones, five files per position.
    for (std::uint8_t v : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
      Bytes bad = good;
      bad[i] = v;
      exercise(bad);
    }
  }
}

// An ICC profile in a colr property of type "prof" or "rICC", beside an nclx one: each query finds its
// own, the profile's bytes as they were written; an item without one has none.
TEST(HeifReader, ColourProfile) {
  const Bytes profile = heiffix::MakeDisplayP3Profile();
  for (const char* type : {"prof", "rICC"}) {
    SCOPED_TRACE(type);
    heiffix::THeifBuilder b(Colour8());
    // The nclx colour sits beside the profile, so each query must pick its own colr property.
    b.SetColour({9, 16, 9, false});
    b.SetColourProfile(profile, type, true);
    const ItemId tile = b.AddImage(0, true);
    const ItemId grid = b.AddGrid(1, 1, 64, 64, {tile});
    b.SetPrimary(grid);
    const Bytes file = b.Build();
    Reader r;
    ASSERT_EQ(r.Initialize(file.data(), file.size()), heif::OK);
    Bytes read;
    ASSERT_EQ(r.GetColourProfile(tile, read), heif::OK);
    EXPECT_EQ(read, profile);
    heif::ColourInformation colour;
    ASSERT_EQ(r.GetColourInformation(tile, colour), heif::OK);
    EXPECT_EQ(colour.primaries, 9);
    // The grid carries no profile, so the tile's profile is not found through it.
    EXPECT_EQ(r.GetColourProfile(grid, read), heif::INVALID_PROPERTY);
    // grid + 100 names no item: a missing item gives INVALID_ITEM_ID rather than INVALID_PROPERTY.
    EXPECT_EQ(r.GetColourProfile(grid + 100, read), heif::INVALID_ITEM_ID);
  }
}

// What counts as a picture of the file: thumbnails, auxiliary images and the pieces of a derived image do
// not; a tone map's base does (it is the primary of a phone picture), the tone map itself does not.
TEST(HeifReader, MasterImages) {
  const auto stream = Colour8();
  // Expected masters 1 and 5. Base 1 counts for its tone map; gain map 2 is the tone map's piece
  // and tile 4 the grid's, though neither is hidden; tone map 3 never counts.
  heiffix::THeifBuilder visible(stream);  // 1 base, 2 gain map, 3 tone map, 4 visible tile, 5 grid
  const std::uint32_t base = visible.AddImage(0), gain = visible.AddImage(1);
  visible.AddToneMap(base, gain, 64, 64);
  visible.AddGrid(1, 1, 64, 64, {visible.AddImage(2)});
  struct Case {
    const char* name;
    Bytes file;
    std::vector<ItemId> masters;
  };
  const Case cases[] = {
      {"tone map over the primary grid", heiffix::MakeToneMapFile(stream, false), {5}},
      {"tone map primary", heiffix::MakeToneMapFile(stream, true), {5}},
      {"thumbnail and alpha grids", heiffix::MakeThumbnailFile(stream), {5}},
      {"overlay", heiffix::MakeOverlayFile(stream), {8}},
      {"visible gain map and tile", visible.Build(), {1, 5}},
  };
  for (const Case& c : cases) {
    Reader r;
    ASSERT_EQ(r.Initialize(c.file.data(), c.file.size()), heif::OK) << c.name;
    std::vector<ItemId> ids;
    ASSERT_EQ(r.GetMasterImages(ids), heif::OK);
    EXPECT_EQ(ids, c.masters) << c.name;
  }
}

TEST(HeifReader, OverlayItem) {
  const auto stream = Colour8();
  const Bytes file = heiffix::MakeOverlayFile(stream, 0x1234);
  Reader r;
  ASSERT_EQ(r.Initialize(file.data(), file.size()), heif::OK);
  heif::OverlayImageItem o;
  ASSERT_EQ(r.GetOverlayItem(8, o), heif::OK);
  EXPECT_EQ(std::vector<std::uint16_t>(o.fill, o.fill + 4),
            (std::vector<std::uint16_t>{0x2000, 0x6000, 0xA000, 0x1234}));
  EXPECT_EQ(o.outputWidth, 200u);
  EXPECT_EQ(o.outputHeight, 150u);
  ASSERT_EQ(o.inputs.size(), 3u);
  // Input 1 starts at (-16, -16), partly off the canvas, which offsets allow.
  const std::int32_t expected[3][3] = {{1, -16, -16}, {6, 40, 30}, {7, 170, 120}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(o.inputs[i].id, ItemId(expected[i][0]));
    EXPECT_EQ(o.inputs[i].x, expected[i][1]);
    EXPECT_EQ(o.inputs[i].y, expected[i][2]);
  }
  EXPECT_EQ(r.GetOverlayItem(6, o), heif::NOT_AN_OVERLAY);  // the grid

  // 32-bit fields; and an input the descriptor has no offsets for.
  heiffix::THeifBuilder b(stream);
  const std::uint32_t image = b.AddImage(0);
  // 70000 and -40000 do not fit in 16 bits, so this descriptor needs its 32-bit fields.
  const std::uint32_t wide = b.AddOverlay({0, 0, 0, 0xFFFF}, 70000, 10, {{image, -40000, 5}});
  const std::uint32_t short_ = b.AddOverlay({0, 0, 0, 0xFFFF}, 64, 64, {{image, 0, 0}});
  // The extra dimg reference gives short_ an input beyond the single offset pair its descriptor
  // holds.
  b.AddReference("dimg", short_, {image});
  const Bytes other = b.Build();
  ASSERT_EQ(r.Initialize(other.data(), other.size()), heif::OK);
  ASSERT_EQ(r.GetOverlayItem(wide, o), heif::OK);
  EXPECT_EQ(o.outputWidth, 70000u);
  ASSERT_EQ(o.inputs.size(), 1u);
  EXPECT_EQ(o.inputs[0].x, -40000);
  EXPECT_EQ(o.inputs[0].y, 5);
  EXPECT_EQ(r.GetOverlayItem(short_, o), heif::NOT_AN_OVERLAY);
}

// The picture each request code draws, in every layout.
TEST(HeifPicture, ChoosesThePrimaryPicture) {
  using heif::TPictureKind;
  const auto stream = Colour8();
  const auto build = [&](auto make) {
    heiffix::THeifBuilder b(stream);
    make(b);
    return b.Build();
  };
  struct Case {
    const char* name;
    Bytes file;
    TPictureKind kind;  // of ChoosePicture (601, 603)
    ItemId item;
    TPictureKind singleKind;  // of ChooseSingleImage (602)
    ItemId singleItem;
  };
  const TPictureKind grid = TPictureKind::pkGrid, coded = TPictureKind::pkCoded, none = TPictureKind::pkNone,
                     overlay = TPictureKind::pkOverlay;
  const Case cases[] = {
      {"grid", heiffix::MakeGridFile(stream, 2, 2, 128, 128, {}), grid, 5, grid, 5},
      {"tone map over the primary grid", heiffix::MakeToneMapFile(stream, false), grid, 5, grid, 5},
      {"tone map primary", heiffix::MakeToneMapFile(stream, true), grid, 5, grid, 5},
      {"thumbnail and alpha grids first", heiffix::MakeThumbnailFile(stream), coded, 5, coded, 5},
      {"overlay", heiffix::MakeOverlayFile(stream), overlay, 8, overlay, 8},
      {"second of two images", build([](auto& b) {
         b.AddImage(0);
         // Two masters: ChoosePicture takes the primary, 2, while ChooseSingleImage finds no
         // single image.
         b.SetPrimary(b.AddImage(1));
       }),
       coded, 2, none, 0},
      {"no primary: the first master grid", build([](auto& b) {
         b.AddImage(0);
         // Items 1 coded, 2 hidden, 3 a grid that is item 1's thumbnail, 4 hidden, 5 grid. Masters
         // 1 and 5; the grid wins though item 1 comes first.
         b.AddThumbnail(b.AddGrid(1, 1, 32, 32, {b.AddImage(1, true)}), 1);
         b.AddGrid(1, 1, 64, 64, {b.AddImage(2, true)});
       }),
       grid, 5, none, 0},
      {"primary is a thumbnail", build([](auto& b) {
         const std::uint32_t picture = b.AddImage(0);
         const std::uint32_t thumbnail = b.AddImage(1);
         b.AddThumbnail(thumbnail, picture);
         // A thumbnail as primary is passed over for the picture it shows, item 1.
         b.SetPrimary(thumbnail);
       }),
       coded, 1, coded, 1},
      {"primary names no item", build([](auto& b) { b.SetPrimary(b.AddImage(0) + 10); }), coded, 1, coded, 1},
      {"tone maps in a circle", build([](auto& b) {
         // Tone map 1 has base 2 and tone map 2 has base 1, both with gain map 3: a loop with no
         // picture to settle on, so both choices give none.
         b.SetPrimary(b.AddToneMap(2, 3, 64, 64));
         b.AddToneMap(1, 3, 64, 64);
         b.AddImage(0, true);
       }),
       none, 0, none, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reader r;
    ASSERT_EQ(r.Initialize(c.file.data(), c.file.size()), heif::OK);
    const heif::TPicture p = heif::ChoosePicture(r);
    EXPECT_EQ(p.kind, c.kind);
    EXPECT_EQ(p.item, c.item);
    const heif::TPicture s = heif::ChooseSingleImage(r);
    EXPECT_EQ(s.kind, c.singleKind);
    EXPECT_EQ(s.item, c.singleItem);
  }
}

// An alpha plane is an auxiliary image of an alpha type; a gain map or a depth map is none.
TEST(HeifPicture, AlphaPlanes) {
  const auto stream = Colour8();
  const auto withAuxiliary = [&](const std::string& type) {
    heiffix::THeifBuilder b(stream);
    const std::uint32_t picture = b.AddImage(0);
    b.SetPrimary(picture);
    // Item 1 is the picture; item 2 is its auxiliary image of the given type.
    b.AddAuxiliary(b.AddImage(1, true), picture, type);
    return b.Build();
  };
  const struct {
    const char* name;
    Bytes file;
    ItemId item;
    bool alpha;
  } cases[] = {
      {"coded picture with an alpha grid", heiffix::MakeThumbnailFile(stream), 5, true},
      {"grid with a gain map", heiffix::MakeToneMapFile(stream, false), 5, false},
      {"plain grid", heiffix::MakeGridFile(stream, 2, 2, 128, 128, {}), 5, false},
      {"MPEG-B alpha", withAuxiliary("urn:mpeg:mpegB:cicp:systems:auxiliary:alpha"), 1, true},
      {"depth map", withAuxiliary("urn:mpeg:hevc:2015:auxid:2"), 1, false},
      {"the alpha plane itself", withAuxiliary("urn:mpeg:hevc:2015:auxid:1"), 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reader r;
    ASSERT_EQ(r.Initialize(c.file.data(), c.file.size()), heif::OK);
    // A picture's own alpha counts; the alpha plane item itself has none.
    EXPECT_EQ(heif::HasAlphaPlane(r, c.item), c.alpha);
  }
  const Bytes file = withAuxiliary("urn:mpeg:hevc:2015:auxid:1");
  Reader r;
  ASSERT_EQ(r.Initialize(file.data(), file.size()), heif::OK);
  std::string type;
  ASSERT_EQ(r.GetAuxiliaryType(2, type), heif::OK);
  EXPECT_EQ(type, "urn:mpeg:hevc:2015:auxid:1");
  // Item 1 has no auxC property; item 9 does not exist.
  EXPECT_EQ(r.GetAuxiliaryType(1, type), heif::INVALID_PROPERTY);
  EXPECT_EQ(r.GetAuxiliaryType(9, type), heif::INVALID_ITEM_ID);
}

TEST(HeifReader, ReadsFiles) {
  const Bytes file = GridFile();
  const testsupport::TempDir tmp("lumora-heifreader");
  const std::string path = tmp / "x.heic";
  ASSERT_TRUE(heiffix::WriteFileBytes(path, file));
  Reader r;
  ASSERT_EQ(r.Initialize(rtl::OpenRegularFileForRead(path)), heif::OK);
  Bytes a, b;
  ASSERT_EQ(r.GetItemDataWithDecoderParameters(2, a, 1 << 20), heif::OK);
  Reader m;
  ASSERT_EQ(m.Initialize(file.data(), file.size()), heif::OK);
  ASSERT_EQ(m.GetItemDataWithDecoderParameters(2, b, 1 << 20), heif::OK);
  // Reading through a file handle and from memory must give identical streams.
  EXPECT_EQ(a, b);
  EXPECT_EQ(r.Initialize(rtl::OpenRegularFileForRead(tmp / "missing.heic")), heif::FILE_OPEN_ERROR);
  // A directory handle is not a regular file, so it fails like a missing file.
  EXPECT_EQ(r.Initialize(rtl::OpenFile(tmp.Path(), O_RDONLY | O_DIRECTORY)), heif::FILE_OPEN_ERROR);  // a folder
  heif::FileInformation info;
  // The failed Initialize leaves the reader uninitialized, though the one before succeeded.
  EXPECT_EQ(r.GetFileInformation(info), heif::UNINITIALIZED);
}

}  // namespace
