#include "converter/heif_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "testing/heif/heif_builder.h"

namespace {

using heif::FourCC;
using heif::ItemId;
using heif::Reader;
using Bytes = std::vector<std::uint8_t>;

heiffix::HevcStream Colour8() {
  heiffix::HevcStream s;
  std::string error;
  EXPECT_TRUE(heiffix::LoadAnnexB(std::string(LUMORA_HEIF_FIXTURE_DIR) + "/colour8.hevc", s, &error)) << error;
  return s;
}

// Offset of the size field of the first box of this type (searched as bytes; good enough for our files).
std::size_t FindBox(const Bytes& file, const char* type) {
  for (std::size_t i = 4; i + 4 <= file.size(); ++i) {
    if (std::memcmp(&file[i], type, 4) == 0) return i - 4;
  }
  ADD_FAILURE() << "no box " << type;
  return 0;
}

std::uint32_t Get32(const Bytes& b, std::size_t at) {
  return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) | b[at + 3];
}
void Put32(Bytes& b, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (24 - 8 * i));
}

// A 2 x 2 grid (descriptor in idat) with an Exif item; tiles 1-4, grid 5, Exif 6.
Bytes GridFile(int ilocVersion = 1, bool idat = true) {
  heiffix::THeifBuilder b(Colour8());
  b.SetIlocVersion(ilocVersion);
  b.PutGridInIdat(idat);
  std::vector<std::uint32_t> tiles;
  for (int i = 0; i < 4; ++i) tiles.push_back(b.AddImage(i, true));
  const std::uint32_t grid = b.AddGrid(2, 2, 120, 100, tiles);
  b.SetPrimary(grid);
  b.AddExif(heiffix::MakeExifItem(6), grid);
  return b.Build();
}

TEST(HeifReader, ReadsTheStructureOfAGridFile) {
  for (int version : {0, 1, 2}) {
    SCOPED_TRACE(version);
    const Bytes file = GridFile(version, version > 0);
    Reader r;
    ASSERT_EQ(r.Initialize(file.data(), file.size()), heif::OK);
    heif::FileInformation info;
    ASSERT_EQ(r.GetFileInformation(info), heif::OK);
    EXPECT_EQ(info.features, heif::kFileHasSingleImage);
    EXPECT_TRUE(info.metaFeatures & heif::kMetaHasMasterImages);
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
    ASSERT_EQ(r.GetReferencedToItemListByType(5, FourCC("cdsc"), ids), heif::OK);
    EXPECT_EQ(ids, std::vector<ItemId>{6});
    std::uint32_t type = 0, w = 0, h = 0;
    ASSERT_EQ(r.GetItemType(6, type), heif::OK);
    EXPECT_EQ(type, FourCC("Exif"));
    ASSERT_EQ(r.GetWidth(2, w), heif::OK);
    ASSERT_EQ(r.GetHeight(2, h), heif::OK);
    EXPECT_EQ(w, 64u);
    EXPECT_EQ(h, 64u);
    Bytes exif;
    ASSERT_EQ(r.GetItemData(6, exif, 1 << 20), heif::OK);
    EXPECT_EQ(exif, heiffix::MakeExifItem(6));
    EXPECT_EQ(r.GetItemData(6, exif, exif.size() - 1), heif::BUFFER_SIZE_TOO_SMALL);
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
  ASSERT_EQ(r.GetItemDataWithDecoderParameters(3, data, 1 << 20), heif::OK);
  Bytes expected;
  auto add = [&](const Bytes& nal) {
    expected.insert(expected.end(), {0, 0, 0, 1});
    expected.insert(expected.end(), nal.begin(), nal.end());
  };
  for (const auto& ps : stream.parameterSets) add(ps);
  for (const auto& nal : stream.pictures[2]) add(nal);
  EXPECT_EQ(data, expected);
  EXPECT_EQ(r.GetItemDataWithDecoderParameters(3, data, expected.size() - 1), heif::BUFFER_SIZE_TOO_SMALL);
  EXPECT_EQ(r.GetItemDataWithDecoderParameters(5, data, 1 << 20), heif::INVALID_PROPERTY);  // the grid
}

TEST(HeifReader, RefusesDataItCannotHandOut) {
  auto stream = Colour8();
  {
    heiffix::THeifBuilder b(stream);
    const std::uint32_t a = b.AddImage(0), c = b.AddImage(1);
    b.SetConstructionMethod(c, 2);
    b.CutItemData(a, 5);
    const Bytes file = b.Build();
    Reader r;
    ASSERT_EQ(r.Initialize(file.data(), file.size()), heif::OK);
    Bytes data;
    EXPECT_EQ(r.GetItemData(c, data, 1 << 20), heif::ITEM_DATA_UNAVAILABLE);
    EXPECT_EQ(r.GetItemDataWithDecoderParameters(a, data, 1 << 20), heif::MALFORMED_BITSTREAM);
    EXPECT_TRUE(data.empty());
  }
  {
    // An extent that runs past the end of the file.
    Bytes file = GridFile(1, true);
    file.resize(file.size() - 10);
    Reader r;
    ASSERT_EQ(r.Initialize(file.data(), file.size()), heif::OK);
    heif::FileInformation info;
    ASSERT_EQ(r.GetFileInformation(info), heif::OK);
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
  Put32(header, 12, metaSize + 8);
  large.erase(large.begin() + meta, large.begin() + meta + 8);
  large.insert(large.begin() + meta, header.begin(), header.end());

  Bytes toEnd = good;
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
  variant("meta past the end", heif::MALFORMED_BOX, [&](Bytes& b) { Put32(b, meta, b.size()); });
  variant("box smaller than its header", heif::MALFORMED_BOX, [&](Bytes& b) { Put32(b, meta, 4); });
  variant("child past its parent", heif::MALFORMED_BOX, [&](Bytes& b) {
    const std::size_t iinf = FindBox(b, "iinf");
    Put32(b, iinf, Get32(b, iinf) + 4096);
  });
  variant("no ftyp first", heif::FILE_HEADER_ERROR, [&](Bytes& b) { std::memcpy(&b[4], "free", 4); });
  variant("no image brand", heif::FILE_HEADER_ERROR, [&](Bytes& b) {
    std::memcpy(&b[8], "isom", 4);
    std::memcpy(&b[16], "isom", 4);
    std::memcpy(&b[20], "isom", 4);
  });
  variant("handler not pict", heif::NO_META_BOX, [&](Bytes& b) { std::memcpy(&b[FindBox(b, "hdlr") + 16], "vide", 4); });
  variant("no meta", heif::NO_META_BOX, [&](Bytes& b) { std::memcpy(&b[meta + 4], "free", 4); });
  variant("iloc version 3", heif::MALFORMED_BOX, [&](Bytes& b) { b[FindBox(b, "iloc") + 8] = 3; });
  variant("empty file", heif::FILE_HEADER_ERROR, [&](Bytes& b) { b.clear(); });
  for (const auto& c : cases) {
    Reader r;
    EXPECT_EQ(r.Initialize(c.file.data(), c.file.size()), c.expected) << c.name;
  }
  Reader r;
  ASSERT_EQ(r.Initialize(large.data(), large.size()), heif::OK);
  heif::GridImageItem grid;
  EXPECT_EQ(r.GetGridItem(5, grid), heif::OK);
  EXPECT_EQ(grid.outputWidth, 120u);
  ASSERT_EQ(r.Initialize(toEnd.data(), toEnd.size()), heif::OK);
  Bytes data;
  EXPECT_EQ(r.GetItemDataWithDecoderParameters(4, data, 1 << 20), heif::OK);
}

// 64-bit offsets that wrap around, and "length 0" extents, stay inside the file.
TEST(HeifReader, ExtentArithmetic) {
  Bytes file = GridFile(1, true);
  const std::size_t iloc = FindBox(file, "iloc");
  // iloc v1: header 12, sizes 2, count 2; first entry: id 2, method 2, dref 2, extent count 2, offset 4,
  // length 4.
  const std::size_t firstOffset = iloc + 12 + 2 + 2 + 2 + 2 + 2 + 2;
  const std::uint32_t tile1 = Get32(file, firstOffset);
  Bytes wrap = file;
  Put32(wrap, firstOffset, 0xFFFFFFF0u);
  Bytes whole = file;
  Put32(whole, firstOffset + 4, 0);  // length 0: to the end of the file
  Reader r;
  ASSERT_EQ(r.Initialize(wrap.data(), wrap.size()), heif::OK);
  Bytes data;
  EXPECT_EQ(r.GetItemData(1, data, 1 << 20), heif::ITEM_DATA_UNAVAILABLE);
  ASSERT_EQ(r.Initialize(whole.data(), whole.size()), heif::OK);
  ASSERT_EQ(r.GetItemData(1, data, 1 << 20), heif::OK);
  EXPECT_EQ(data.size(), whole.size() - tile1);
}

// Any prefix and any single damaged byte of a valid file is read without a fault (the sanitizer build
// checks every access), and whatever comes out stays inside the file.
TEST(HeifReader, SurvivesTruncationAndDamage) {
  const Bytes good = GridFile(2, true);
  auto exercise = [](const Bytes& file) {
    Reader r;
    if (r.Initialize(file.data(), file.size()) != heif::OK) return;
    heif::FileInformation info;
    r.GetFileInformation(info);
    std::vector<ItemId> ids;
    r.GetMasterImages(ids);
    for (const auto& item : info.items) {
      Bytes data;
      if (r.GetItemDataWithDecoderParameters(item.id, data, 1 << 20) == heif::OK) {
        EXPECT_LE(data.size(), file.size() + 4096);
      }
      r.GetItemData(item.id, data, 1 << 20);
      heif::GridImageItem grid;
      r.GetGridItem(item.id, grid);
      std::uint32_t w = 0;
      r.GetWidth(item.id, w);
      heif::ColourInformation colour;
      r.GetColourInformation(item.id, colour);
    }
  };
  for (std::size_t n = 0; n <= good.size(); ++n) exercise(Bytes(good.begin(), good.begin() + n));
  const std::size_t metaEnd = FindBox(good, "mdat");
  for (std::size_t i = 0; i < metaEnd; ++i) {
    for (std::uint8_t v : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
      Bytes bad = good;
      bad[i] = v;
      exercise(bad);
    }
  }
}

TEST(HeifReader, ReadsFiles) {
  const Bytes file = GridFile();
  char tmpl[] = "/tmp/lumora-heifreader.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string path = std::string(tmpl) + "/x.heic";
  ASSERT_TRUE(heiffix::WriteFileBytes(path, file));
  Reader r;
  ASSERT_EQ(r.Initialize(path), heif::OK);
  Bytes a, b;
  ASSERT_EQ(r.GetItemDataWithDecoderParameters(2, a, 1 << 20), heif::OK);
  Reader m;
  ASSERT_EQ(m.Initialize(file.data(), file.size()), heif::OK);
  ASSERT_EQ(m.GetItemDataWithDecoderParameters(2, b, 1 << 20), heif::OK);
  EXPECT_EQ(a, b);
  EXPECT_EQ(r.Initialize(std::string(tmpl) + "/missing.heic"), heif::FILE_OPEN_ERROR);
  EXPECT_EQ(r.Initialize(std::string(tmpl)), heif::FILE_OPEN_ERROR);  // a folder
  heif::FileInformation info;
  EXPECT_EQ(r.GetFileInformation(info), heif::UNINITIALIZED);
  std::remove(path.c_str());
  rmdir(tmpl);
}

}  // namespace
