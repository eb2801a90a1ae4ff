// An Exif block fitted into one JPEG segment: what it keeps (read back by libexif, a reader of its own),
// what it drops in which order, and blocks made hostile in each place the shrinking reads.
#include "converter/exif_shrink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "converter/exif_test_support.h"
#include "testing/heif/exif_block.h"

namespace {

using heiffix::TCameraExif;
using zentrix::ShrinkExif;
using zentrix::TExifShrink;
using namespace zentrix::testing;

// 65533 - 6 = 65527, the same bound exif_shrink.h gives; every shrunk block below is measured
// against it.
constexpr std::size_t kLimit = 65533 - 6;  // the TIFF bytes one APP1 segment holds after "Exif\0\0"

// Puts the six-byte marker before the TIFF block, so libexif reads it as an APP1 segment's
// payload; the result is six bytes longer than tiff.
std::vector<std::uint8_t> App1Payload(const std::vector<std::uint8_t>& tiff) {
  static const std::uint8_t kHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
  std::vector<std::uint8_t> payload(sizeof kHeader + tiff.size());
  std::copy(std::begin(kHeader), std::end(kHeader), payload.begin());
  std::copy(tiff.begin(), tiff.end(), payload.begin() + sizeof kHeader);
  return payload;
}

// The offset of needle's first occurrence, or npos; an empty needle gives 0. Comparing offsets in
// input and output shows whether bytes moved.
std::size_t Find(const std::vector<std::uint8_t>& haystack, const std::vector<std::uint8_t>& needle) {
  const auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
  return it == haystack.end() ? std::string::npos : static_cast<std::size_t>(it - haystack.begin());
}

TEST(ShrinkExif, DropsTheThumbnailThenTheMakerNote) {
  struct Case {
    const char* what;
    TCameraExif exif;
    bool droppedThumbnail, droppedMakerNote;
  };
  // With 60000 + 90000, dropping the thumbnail leaves about 60000, under 65527, so the maker note
  // stays. A 70000 maker note alone passes the limit, so both go. With the thumbnail first,
  // keeping the maker note only blanks the thumbnail before it, so 30000 + 50000 still does not
  // fit and the maker note goes too.
  const Case cases[] = {
      {"150 KB, the thumbnail last (a phone's)", TCameraExif{.makerNoteBytes = 60000, .thumbnailBytes = 90000}, true,
       false},
      {"the same in Intel byte order",
       TCameraExif{.littleEndian = true, .makerNoteBytes = 60000, .thumbnailBytes = 90000}, true, false},
      {"odd sizes", TCameraExif{.makerNoteBytes = 30001, .thumbnailBytes = 50001}, true, false},
      {"a maker note too large on its own", TCameraExif{.makerNoteBytes = 70000, .thumbnailBytes = 40000}, true, true},
      {"no thumbnail, a large maker note", TCameraExif{.littleEndian = true, .makerNoteBytes = 70000}, false, true},
      // A maker note stays where it was or goes: the thumbnail before it cannot be cut out under it.
      {"the thumbnail before the maker note",
       TCameraExif{.makerNoteBytes = 30000, .thumbnailBytes = 50000, .thumbnailFirst = true}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::uint8_t> tiff = heiffix::MakeCameraExif(c.exif);
    // A block already within kLimit is returned unchanged, so each case must start over the limit
    // to exercise the shrinking.
    ASSERT_GT(tiff.size(), kLimit);
    const TExifShrink shrunk = ShrinkExif(tiff.data(), tiff.size(), kLimit);
    ASSERT_FALSE(shrunk.tiff.empty()) << shrunk.failure;
    EXPECT_LE(shrunk.tiff.size(), kLimit);
    EXPECT_EQ(shrunk.droppedThumbnail, c.droppedThumbnail);
    EXPECT_EQ(shrunk.droppedMakerNote, c.droppedMakerNote);
    // Inner cuts are trimmed to even lengths so offsets keep their parity; the test also expects
    // the whole block to come out even.
    EXPECT_EQ(shrunk.tiff.size() % 2, 0u);
    const TExifFacts facts = ReadExifWithLibexif(App1Payload(shrunk.tiff));
    EXPECT_EQ(facts.corrupt, 0);
    ExpectWhenWhereAndWhichWayUp(facts);
    const std::vector<std::uint8_t> makerNote = heiffix::ExifMakerNoteBytes(c.exif.makerNoteBytes);
    // A maker note is expected back only when the case had one and it was not dropped.
    EXPECT_EQ(facts.hasMakerNote, !c.droppedMakerNote && c.exif.makerNoteBytes > 0);
    if (facts.hasMakerNote) {
      // Byte for byte, and where it was: its own offsets may count from the block's start.
      EXPECT_EQ(facts.makerNote, makerNote);
      // The same offset in input and output: the maker note was not moved by any cut before it.
      EXPECT_EQ(Find(shrunk.tiff, makerNote), Find(tiff, makerNote));
    }
    // Its own output is a block it reads again.
    EXPECT_EQ(ShrinkExif(shrunk.tiff.data(), shrunk.tiff.size(), 8).failure.rfind("malformed", 0), std::string::npos);
  }
}

// 2000 + 8000 bytes fit, so the block comes back byte for byte with both flags false. A 70000-byte
// user comment is neither thumbnail nor maker note, so both drops still leave it over the limit;
// ShrinkExif then clears the flags and reports "too large".
TEST(ShrinkExif, BlockThatFitsIsLeftAsItIsAndOneThatNeverFitsIsRefused) {
  TCameraExif small;
  small.makerNoteBytes = 2000;
  small.thumbnailBytes = 8000;
  const std::vector<std::uint8_t> tiff = heiffix::MakeCameraExif(small);
  const TExifShrink same = ShrinkExif(tiff.data(), tiff.size(), kLimit);
  EXPECT_EQ(same.tiff, tiff);
  EXPECT_FALSE(same.droppedThumbnail || same.droppedMakerNote);

  TCameraExif large = small;
  large.userCommentBytes = 70000;  // belongs to the picture, and alone passes the limit
  const std::vector<std::uint8_t> big = heiffix::MakeCameraExif(large);
  const TExifShrink refused = ShrinkExif(big.data(), big.size(), kLimit);
  EXPECT_TRUE(refused.tiff.empty());
  EXPECT_NE(refused.failure.find("too large"), std::string::npos) << refused.failure;
}

// Offsets and fields of the generated block, to spoil it in one place.
class Spoiler {
 public:
  // The byte order is taken from the first header byte as ShrinkExif does: 'I' is little-endian,
  // anything else big-endian.
  explicit Spoiler(std::vector<std::uint8_t>& b) : FBlock(b), FLittle(b[0] == 'I') {}
  // Reads `bytes` bytes, most significant first. For little-endian it starts from the last byte,
  // so bytes 2A 00 at offset 2 give Get(2, 2) = 42.
  std::uint32_t Get(std::size_t at, int bytes) const {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      const std::uint32_t byte = FBlock[at + (FLittle ? bytes - 1 - i : i)];
      v = (v << 8) | byte;
    }
    return v;
  }
  // Writes the low byte at the lowest address for little-endian and at the highest for big-endian;
  // bits above `bytes` are lost.
  void Set(std::size_t at, int bytes, std::uint32_t v) {
    for (int i = 0; i < bytes; ++i) FBlock[at + (FLittle ? i : bytes - 1 - i)] = std::uint8_t(v >> (8 * i));
  }
  std::size_t Ifd0() const { return Get(4, 4); }
  // The entry of a tag in the IFD at `ifd`.
  std::size_t Entry(std::size_t ifd, std::uint16_t tag) const {
    const std::uint32_t count = Get(ifd, 2);
    for (std::uint32_t i = 0; i < count; ++i) {
      if (Get(ifd + 2 + 12 * i, 2) == tag) return ifd + 2 + 12 * i;
    }
    ADD_FAILURE() << "no tag " << tag;
    return ifd + 2;
  }
  // The offset of the four-byte next-IFD pointer after the entries; in IFD0 it names IFD1.
  std::size_t Next(std::size_t ifd) const { return ifd + 2 + 12 * Get(ifd, 2); }
  // Reads the value field, at entry + 8, of IFD0's Exif pointer entry, which holds the Exif IFD's
  // offset.
  std::size_t ExifIfd() const { return Get(Entry(Ifd0(), 0x8769) + 8, 4); }
  std::size_t GpsIfd() const { return Get(Entry(Ifd0(), 0x8825) + 8, 4); }
  std::size_t Size() const { return FBlock.size(); }

 private:
  std::vector<std::uint8_t>& FBlock;
  bool FLittle;
};

// Each case spoils one place of a freshly made block. With fits false the whole block must be
// refused as malformed; with fits true the shrunk block must keep date, orientation and latitude
// and lose its thumbnail.
TEST(ShrinkExif, HostileBlocks) {
  TCameraExif camera;
  camera.makerNoteBytes = 30000;
  camera.thumbnailBytes = 50000;
  using Spoil = std::function<void(Spoiler&, std::vector<std::uint8_t>&)>;
  struct Case {
    const char* what;
    Spoil spoil;
    bool fits;  // else left out as malformed
  };
  const Case cases[] = {
      {"unknown byte order", [](Spoiler&, std::vector<std::uint8_t>& b) { b[0] = b[1] = 'X'; }, false},
      {"no 42", [](Spoiler& s, std::vector<std::uint8_t>&) { s.Set(2, 2, 43); }, false},
      {"IFD0 past the end", [](Spoiler& s, std::vector<std::uint8_t>&) { s.Set(4, 4, std::uint32_t(s.Size())); }, false},
      {"IFD0 at the very end", [](Spoiler& s, std::vector<std::uint8_t>&) { s.Set(4, 4, std::uint32_t(s.Size() - 1)); },
       false},
      {"IFD0 in the header", [](Spoiler& s, std::vector<std::uint8_t>&) { s.Set(4, 4, 2); }, false},
      {"IFD0 offset 0xFFFFFFFF", [](Spoiler& s, std::vector<std::uint8_t>&) { s.Set(4, 4, 0xFFFFFFFFu); }, false},
      {"IFD0's count past the end", [](Spoiler& s, std::vector<std::uint8_t>&) { s.Set(s.Ifd0(), 2, 0xFFFF); }, false},
      {"Exif pointer back to IFD0",
       [](Spoiler& s, std::vector<std::uint8_t>&) { s.Set(s.Entry(s.Ifd0(), 0x8769) + 8, 4, std::uint32_t(s.Ifd0())); },
       false},
      {"GPS pointer to the Exif IFD",
       [](Spoiler& s, std::vector<std::uint8_t>&) {
         // The Exif IFD is then reached twice; its two table ranges coincide, and Parse's overlap
         // check refuses the block.
         s.Set(s.Entry(s.Ifd0(), 0x8825) + 8, 4, std::uint32_t(s.ExifIfd()));
       },
       false},
      {"the Exif IFD points at itself",
       [](Spoiler& s, std::vector<std::uint8_t>&) {
         // An existing entry becomes a second Exif pointer (type long, count 1) aimed at its own
         // IFD. Parse queues that IFD again on every read until kMaxIfds stops it with "too many
         // IFDs".
         const std::size_t e = s.Entry(s.ExifIfd(), 0x829A);
         const std::uint32_t self = std::uint32_t(s.ExifIfd());
         s.Set(e, 2, 0x8769);
         s.Set(e + 2, 2, 4);
         s.Set(e + 4, 4, 1);
         s.Set(e + 8, 4, self);
       },
       false},
      {"a pointer into the middle of an IFD",
       [](Spoiler& s, std::vector<std::uint8_t>&) {
         // The GPS table would begin two bytes into the Exif IFD's table, so the sorted table
         // ranges overlap.
         s.Set(s.Entry(s.Ifd0(), 0x8825) + 8, 4, std::uint32_t(s.ExifIfd() + 2));
       },
       false},
      {"a value past the end",
       [](Spoiler& s, std::vector<std::uint8_t>&) {
         // Strict ReadIfd refuses any out-of-line value ending past FSize.
         s.Set(s.Entry(s.ExifIfd(), 0x9003) + 8, 4, std::uint32_t(s.Size() - 4));
       },
       false},
      {"a value count that overflows",
       [](Spoiler& s, std::vector<std::uint8_t>&) { s.Set(s.Entry(s.GpsIfd(), 0x0002) + 4, 4, 0xFFFFFFFFu); }, false},
      {"a value over an IFD",
       [](Spoiler& s, std::vector<std::uint8_t>&) {
         // A value lying on an IFD's table would be changed when that table is rewritten, so Parse
         // refuses it.
         s.Set(s.Entry(s.Ifd0(), 0x010F) + 8, 4, std::uint32_t(s.ExifIfd()));
       },
       false},
      {"a value over the header",
       [](Spoiler& s, std::vector<std::uint8_t>&) { s.Set(s.Entry(s.Ifd0(), 0x010F) + 8, 4, 0); }, false},
      {"a maker note past the end",
       [](Spoiler& s, std::vector<std::uint8_t>&) {
         // A count of Size() values ends past the block for any known type of at least one byte.
         s.Set(s.Entry(s.ExifIfd(), 0x927C) + 4, 4, std::uint32_t(s.Size()));
       },
       false},
      // IFD1 is dropped whatever it holds: what of it cannot be found lies after the last byte in use.
      {"IFD1 past the end",
       [](Spoiler& s, std::vector<std::uint8_t>&) { s.Set(s.Next(s.Ifd0()), 4, std::uint32_t(s.Size() + 100)); }, true},
      {"IFD1 is IFD0", [](Spoiler& s, std::vector<std::uint8_t>&) { s.Set(s.Next(s.Ifd0()), 4, std::uint32_t(s.Ifd0())); },
       true},
      {"IFD1 is the Exif IFD",
       [](Spoiler& s, std::vector<std::uint8_t>&) { s.Set(s.Next(s.Ifd0()), 4, std::uint32_t(s.ExifIfd())); }, true},
      {"the thumbnail past the end",
       [](Spoiler& s, std::vector<std::uint8_t>&) {
         // Offset plus length passes FSize, so ReadThumbnail skips the thumbnail range; its bytes
         // go only if they lie after the last byte in use.
         const std::size_t ifd1 = s.Get(s.Next(s.Ifd0()), 4);
         s.Set(s.Entry(ifd1, 0x0201) + 8, 4, 0xFFFFFF00u);
       },
       true},
      {"the thumbnail over IFD0",
       [](Spoiler& s, std::vector<std::uint8_t>&) {
         // The thumbnail range is dropped, but Subtract takes the kept IFD0 table out of it, so
         // IFD0 survives.
         const std::size_t ifd1 = s.Get(s.Next(s.Ifd0()), 4);
         s.Set(s.Entry(ifd1, 0x0201) + 8, 4, std::uint32_t(s.Ifd0()));
       },
       true},
      {"the thumbnail cut short", [](Spoiler&, std::vector<std::uint8_t>& b) { b.resize(b.size() - 20000); }, true},
      {"a field of an unknown type", [](Spoiler& s, std::vector<std::uint8_t>&) { s.Set(s.Entry(s.Ifd0(), 0x0110) + 2, 2, 99); },
       true},
      {"a sub-IFD with a next IFD",
       [](Spoiler& s, std::vector<std::uint8_t>&) { s.Set(s.Next(s.GpsIfd()), 4, std::uint32_t(s.Ifd0())); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> block = heiffix::MakeCameraExif(camera);
    Spoiler spoiler(block);
    c.spoil(spoiler, block);
    const TExifShrink shrunk = ShrinkExif(block.data(), block.size(), kLimit);
    if (!c.fits) {
      EXPECT_TRUE(shrunk.tiff.empty());
      // rfind with position 0 matches only at the start: the failure must begin with "malformed".
      EXPECT_EQ(shrunk.failure.rfind("malformed", 0), 0u) << shrunk.failure;
      continue;
    }
    ASSERT_FALSE(shrunk.tiff.empty()) << shrunk.failure;
    EXPECT_LE(shrunk.tiff.size(), kLimit);
    // A limit of 8 is below any real block, so the output is parsed rather than returned
    // unchanged; "too large" is expected, and only a "malformed" failure would mean it did not
    // parse.
    EXPECT_EQ(ShrinkExif(shrunk.tiff.data(), shrunk.tiff.size(), 8).failure.rfind("malformed", 0), std::string::npos);
    const TExifFacts facts = ReadExifWithLibexif(App1Payload(shrunk.tiff));
    EXPECT_EQ(facts.dateTimeOriginal, "2023:05:17 10:42:07");
    EXPECT_EQ(facts.orientation, 6);
    // The latitude lives in the GPS IFD, so this checks that its pointer was rewritten correctly.
    EXPECT_EQ(facts.latitude, std::vector<std::uint32_t>(heiffix::kExifLatitude, heiffix::kExifLatitude + 6));
    // libexif finds no thumbnail: IFD1's pointer was zeroed when IFD0 was rewritten.
    EXPECT_EQ(facts.thumbnailBytes, 0u);
  }
  // Shorter than a header, with a limit smaller still.
  const std::uint8_t tiny[] = {'M', 'M', 0, 42, 0};
  // Five bytes exceed the limit of 2, so Parse runs and fails on a block shorter than the
  // eight-byte header.
  EXPECT_EQ(ShrinkExif(tiny, sizeof tiny, 2).failure.rfind("malformed", 0), 0u);
  // Size 0 is within a limit of 0, so ShrinkExif returns an empty copy without parsing and with no
  // failure.
  EXPECT_TRUE(ShrinkExif(tiny, 0, 0).tiff.empty());
}

}  // namespace
