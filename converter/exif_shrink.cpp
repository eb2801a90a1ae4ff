#include "converter/exif_shrink.h"

#include <algorithm>
#include <cstring>

namespace zentrix {

namespace {

// The tags that lead to IFDs of their own (Exif 2.32, 4.6.3), the maker note's, and IFD1's thumbnail.
constexpr std::uint16_t kExifIfdPointer = 0x8769;
constexpr std::uint16_t kGpsIfdPointer = 0x8825;
constexpr std::uint16_t kInteropIfdPointer = 0xA005;
constexpr std::uint16_t kMakerNote = 0x927C;
constexpr std::uint16_t kThumbnailOffset = 0x0201;
constexpr std::uint16_t kThumbnailLength = 0x0202;
constexpr std::uint16_t kTypeLong = 4;
constexpr std::uint16_t kTypeIfd = 13;
// IFD0, Exif, GPS and interoperability make four; a few more allow for the odd writer.
constexpr std::size_t kMaxIfds = 16;

struct Range {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};

// Bytes of one value of a TIFF field type (TIFF 6.0 section 2, Exif 2.32 4.6.2); 0 for a type unknown,
// whose value field is then taken as it stands.
std::uint64_t TypeBytes(std::uint16_t type) {
  switch (type) {
    case 1:
    case 2:
    case 6:
    case 7: return 1;
    case 3:
    case 8: return 2;
    case 4:
    case 9:
    case 11:
    case 13: return 4;
    case 5:
    case 10:
    case 12: return 8;
    default: return 0;
  }
}

struct Entry {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint64_t bytes = 0;  // of its value
  std::uint32_t field = 0;  // the value or its offset
  bool outOfLine = false;   // the value lies at `field`
  bool pointer = false;     // `field` is the offset of an IFD that is kept
};

struct Ifd {
  std::uint64_t at = 0;
  std::vector<Entry> entries;
  std::uint64_t End() const { return at + 2 + 12 * std::uint64_t(entries.size()) + 4; }
  bool exif = false;  // the Exif IFD, where the maker note lives
};

class Block {
 public:
  Block(const std::uint8_t* data, std::size_t size) : FData(data), FSize(size) {}

  // Reads the header and every IFD that is kept; false when they are malformed.
  bool Parse(std::string& failure) {
    if (FSize < 8 || !((FData[0] == 'I' && FData[1] == 'I') || (FData[0] == 'M' && FData[1] == 'M'))) {
      failure = "no TIFF header";
      return false;
    }
    FLittle = FData[0] == 'I';
    if (U16(2) != 42) {
      failure = "no TIFF header";
      return false;
    }
    struct Pending {
      std::uint64_t at;
      bool exif;
    };
    std::vector<Pending> pending = {{U32(4), false}};
    while (!pending.empty()) {
      const Pending next = pending.back();
      pending.pop_back();
      if (FIfds.size() == kMaxIfds) {
        failure = "too many IFDs";
        return false;
      }
      Ifd ifd;
      ifd.at = next.at;
      ifd.exif = next.exif;
      if (!ReadIfd(ifd, true)) {
        failure = "an IFD lies outside the block";
        return false;
      }
      for (Entry& e : ifd.entries) {
        const bool ifdType = (e.type == kTypeLong || e.type == kTypeIfd) && e.bytes == 4;
        if (ifdType && (e.tag == kExifIfdPointer || e.tag == kGpsIfdPointer || e.tag == kInteropIfdPointer)) {
          e.pointer = true;
          pending.push_back({e.field, e.tag == kExifIfdPointer});
        }
      }
      FIfds.push_back(std::move(ifd));
    }
    // Tables apart from each other and from the header, values apart from both: rewriting one never changes
    // another, and no IFD is reached twice.
    std::vector<Range> tables = {{0, 8}};
    for (const Ifd& ifd : FIfds) tables.push_back({ifd.at, ifd.End()});
    std::sort(tables.begin(), tables.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
    for (std::size_t i = 1; i < tables.size(); ++i) {
      if (tables[i].begin < tables[i - 1].end) {
        failure = "IFDs overlap";
        return false;
      }
    }
    for (const Ifd& ifd : FIfds) {
      for (const Entry& e : ifd.entries) {
        if (!e.outOfLine) continue;
        const Range value = {e.field, e.field + e.bytes};
        for (const Range& t : tables) {
          if (value.begin < t.end && t.begin < value.end) {
            failure = "a value overlaps an IFD";
            return false;
          }
        }
      }
    }
    ReadThumbnail();
    return true;
  }

  // The block without IFD1, and without the maker note unless keepMakerNote; empty when it does not fit.
  std::vector<std::uint8_t> Without(bool keepMakerNote, std::size_t maxBytes) const {
    std::vector<Range> kept = {{0, 8}};
    std::vector<Range> dropped = FThumbnail;
    Range makerNote;
    bool haveMakerNote = false;
    for (const Ifd& ifd : FIfds) {
      kept.push_back({ifd.at, ifd.End()});
      for (const Entry& e : ifd.entries) {
        if (!e.outOfLine) continue;
        const Range value = {e.field, e.field + e.bytes};
        if (IsMakerNote(ifd, e)) {
          makerNote = value;
          haveMakerNote = true;
          if (!keepMakerNote) {
            dropped.push_back(value);
            continue;
          }
        }
        kept.push_back(value);
      }
    }
    kept = Merged(std::move(kept));
    std::vector<Range> blank = Subtract(Merged(std::move(dropped)), kept);

    // What is cut out: the blanks that do not lie before a maker note kept in place, and what follows the
    // last byte in use. Each cut is of an even number of bytes; an odd one leaves a byte blank.
    std::vector<Range> cuts;
    for (const Range& r : blank) {
      if (keepMakerNote && haveMakerNote && r.begin < makerNote.end) continue;
      cuts.push_back(r);
    }
    const std::uint64_t used = kept.back().end;
    if (used < FSize) {
      cuts.erase(std::remove_if(cuts.begin(), cuts.end(), [used](const Range& c) { return c.begin >= used; }),
                 cuts.end());
      cuts.push_back({used, FSize});
    }
    std::uint64_t removed = 0;
    for (Range& c : cuts) {
      if (c.end != FSize && (c.end - c.begin) % 2 != 0) --c.end;
      removed += c.end - c.begin;
    }
    if (FSize - removed > maxBytes) return {};

    std::vector<std::uint8_t> out(FData, FData + FSize);
    for (const Range& r : blank) std::memset(out.data() + r.begin, 0, r.end - r.begin);
    auto moved = [&cuts](std::uint64_t offset) {
      std::uint64_t shift = 0;
      for (const Range& c : cuts) {
        if (c.end <= offset) shift += c.end - c.begin;
      }
      return static_cast<std::uint32_t>(offset - shift);
    };
    Put32(out, 4, moved(U32(4)));
    for (const Ifd& ifd : FIfds) {
      // The table written anew in its place: the entries kept, their offsets moved, no next IFD (IFD1 is
      // gone, and an IFD after a sub-IFD is none of Exif's), blank where an entry was left out.
      const std::uint64_t end = ifd.End();
      std::uint64_t at = ifd.at + 2;
      std::uint16_t count = 0;
      for (std::size_t i = 0; i < ifd.entries.size(); ++i) {
        const Entry& e = ifd.entries[i];
        if (!keepMakerNote && IsMakerNote(ifd, e)) continue;
        std::memcpy(out.data() + at, FData + ifd.at + 2 + 12 * i, 12);
        if (e.outOfLine || e.pointer) Put32(out, at + 8, moved(e.field));
        at += 12;
        ++count;
      }
      Put16(out, ifd.at, count);
      std::memset(out.data() + at, 0, end - at);
    }
    std::vector<std::uint8_t> shrunk;
    shrunk.reserve(FSize - removed);
    std::uint64_t from = 0;
    for (const Range& c : cuts) {
      shrunk.insert(shrunk.end(), out.begin() + static_cast<std::ptrdiff_t>(from),
                    out.begin() + static_cast<std::ptrdiff_t>(c.begin));
      from = c.end;
    }
    shrunk.insert(shrunk.end(), out.begin() + static_cast<std::ptrdiff_t>(from), out.end());
    return shrunk;
  }

  bool HasThumbnail() const { return FHasIfd1; }
  bool HasMakerNote() const {
    for (const Ifd& ifd : FIfds) {
      for (const Entry& e : ifd.entries) {
        if (e.outOfLine && IsMakerNote(ifd, e)) return true;
      }
    }
    return false;
  }

 private:
  static bool IsMakerNote(const Ifd& ifd, const Entry& e) { return ifd.exif && e.tag == kMakerNote; }

  std::uint16_t U16(std::uint64_t at) const {
    const std::uint8_t* p = FData + at;
    return FLittle ? std::uint16_t(p[0] | (p[1] << 8)) : std::uint16_t((p[0] << 8) | p[1]);
  }
  std::uint32_t U32(std::uint64_t at) const {
    const std::uint8_t* p = FData + at;
    return FLittle ? std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
                         (std::uint32_t(p[3]) << 24)
                   : (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
                         std::uint32_t(p[3]);
  }
  void Put16(std::vector<std::uint8_t>& out, std::uint64_t at, std::uint16_t v) const {
    out[at] = static_cast<std::uint8_t>(FLittle ? v : v >> 8);
    out[at + 1] = static_cast<std::uint8_t>(FLittle ? v >> 8 : v);
  }
  void Put32(std::vector<std::uint8_t>& out, std::uint64_t at, std::uint32_t v) const {
    for (int i = 0; i < 4; ++i) {
      const int shift = FLittle ? 8 * i : 24 - 8 * i;
      out[at + i] = static_cast<std::uint8_t>(v >> shift);
    }
  }

  // The table at ifd.at and its entries. With strict, a value outside the block (or in its header) makes
  // the IFD malformed; without, such an entry is left out of what the IFD holds.
  bool ReadIfd(Ifd& ifd, bool strict) const {
    if (ifd.at < 8 || ifd.at + 2 > FSize) return false;
    const std::uint16_t count = U16(ifd.at);
    if (ifd.at + 2 + 12 * std::uint64_t(count) + 4 > FSize) return false;
    for (std::uint16_t i = 0; i < count; ++i) {
      const std::uint64_t at = ifd.at + 2 + 12 * std::uint64_t(i);
      Entry e;
      e.tag = U16(at);
      e.type = U16(at + 2);
      e.bytes = TypeBytes(e.type) * U32(at + 4);
      e.field = U32(at + 8);
      e.outOfLine = e.bytes > 4;
      if (e.outOfLine && (e.field < 8 || e.field + e.bytes > FSize)) {
        if (strict) return false;
        e.outOfLine = false;
      }
      ifd.entries.push_back(e);
    }
    return true;
  }

  // IFD1, which the last IFD0 entry's next pointer names, with its values and the JPEG thumbnail it
  // points at: the bytes to drop. A malformed IFD1 drops what of it can be found.
  void ReadThumbnail() {
    const std::uint64_t at = U32(FIfds.front().End() - 4);
    if (at == 0) return;
    FHasIfd1 = true;
    Ifd ifd1;
    ifd1.at = at;
    if (!ReadIfd(ifd1, false)) return;
    FThumbnail.push_back({ifd1.at, ifd1.End()});
    std::uint64_t offset = 0, length = 0;
    for (const Entry& e : ifd1.entries) {
      if (e.outOfLine) FThumbnail.push_back({e.field, e.field + e.bytes});
      if (e.tag == kThumbnailOffset && e.type == kTypeLong && e.bytes == 4) offset = e.field;
      if (e.tag == kThumbnailLength && e.type == kTypeLong && e.bytes == 4) length = e.field;
    }
    if (offset >= 8 && length > 0 && offset + length <= FSize) FThumbnail.push_back({offset, offset + length});
  }

  static std::vector<Range> Merged(std::vector<Range> ranges) {
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
    std::vector<Range> out;
    for (const Range& r : ranges) {
      if (r.begin >= r.end) continue;
      if (!out.empty() && r.begin <= out.back().end) {
        out.back().end = std::max(out.back().end, r.end);
      } else {
        out.push_back(r);
      }
    }
    return out;
  }

  // The parts of `ranges` outside `keep` (both merged).
  static std::vector<Range> Subtract(const std::vector<Range>& ranges, const std::vector<Range>& keep) {
    std::vector<Range> out;
    for (Range r : ranges) {
      for (const Range& k : keep) {
        if (k.end <= r.begin || k.begin >= r.end) continue;
        if (k.begin > r.begin) out.push_back({r.begin, k.begin});
        r.begin = std::min(r.end, k.end);
      }
      if (r.begin < r.end) out.push_back(r);
    }
    return out;
  }

  const std::uint8_t* FData;
  std::uint64_t FSize;
  bool FLittle = false;
  std::vector<Ifd> FIfds;  // IFD0 first
  bool FHasIfd1 = false;
  std::vector<Range> FThumbnail;
};

}  // namespace

TExifShrink ShrinkExif(const std::uint8_t* tiff, std::size_t size, std::size_t maxBytes) {
  TExifShrink result;
  if (size <= maxBytes) {
    result.tiff.assign(tiff, tiff + size);
    return result;
  }
  Block block(tiff, size);
  if (!block.Parse(result.failure)) {
    result.failure = "malformed (" + result.failure + ")";
    return result;
  }
  result.droppedThumbnail = block.HasThumbnail();
  result.tiff = block.Without(true, maxBytes);
  if (!result.tiff.empty()) return result;
  result.droppedMakerNote = block.HasMakerNote();
  result.tiff = block.Without(false, maxBytes);
  if (result.tiff.empty()) {
    result.failure = "too large even without its thumbnail and maker note";
    result.droppedThumbnail = result.droppedMakerNote = false;
  }
  return result;
}

}  // namespace zentrix
