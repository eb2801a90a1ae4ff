/*
 * Parses a HEIF container, held in a file descriptor or a memory buffer, into in-memory tables and
 * answers item queries from them. Initialize runs Parse, which walks the top-level boxes, checks
 * the ftyp brands and copies the first meta box into FMeta. ParseMeta then fills FItems, FIndex,
 * FProperties, FReferences and FReferencesFrom; properties and idat are kept as offsets into
 * FMeta. Item data is read only on request, through ReadAt or from the idat copy. Every query
 * returns UNINITIALIZED until a parse succeeds, and a failed parse leaves the reader closed.
 */
#include "converter/heif_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace heif {

namespace {

// Limits that no real picture comes near; they keep a hostile file from making us allocate or loop much.
constexpr std::uint64_t kMaxMetaSize = 64ull << 20;
// Caps on iloc extents: per item and summed over the whole box. Both are checked before an item's
// extents are stored.
constexpr std::size_t kMaxExtentsPerItem = 4096;
constexpr std::size_t kMaxExtentsTotal = 1u << 20;

constexpr std::uint32_t kFtyp = FourCC("ftyp");
constexpr std::uint32_t kMeta = FourCC("meta");
constexpr std::uint32_t kUuid = FourCC("uuid");

// Reads big-endian fields inside [pos, end) and turns false on the first overrun.
class Cursor {
 public:
  Cursor(const std::uint8_t* begin, const std::uint8_t* end) : FPos(begin), FEnd(end) {}
  std::size_t Remaining() const { return static_cast<std::size_t>(FEnd - FPos); }
  const std::uint8_t* Pos() const { return FPos; }
  bool Ok() const { return FOk; }

  // Reads a number of 0 to 8 bytes, big-endian; for example, bytes 01 02 give 258. Zero bytes
  // return 0 and consume nothing, which is how iloc fields of size 0 are read. An overrun sets a
  // lasting failure flag and jumps to the end, so every later read also returns 0 and one Ok()
  // check covers a whole sequence.
  std::uint64_t Read(int bytes) {
    if (bytes < 0 || static_cast<std::size_t>(bytes) > Remaining()) {
      FOk = false;
      FPos = FEnd;
      return 0;
    }
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | *FPos++;
    return v;
  }
  std::uint8_t U8() { return static_cast<std::uint8_t>(Read(1)); }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Read(2)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Read(4)); }
  std::uint64_t U64() { return Read(8); }
  bool Skip(std::size_t n) {
    if (n > Remaining()) {
      FOk = false;
      FPos = FEnd;
      return false;
    }
    FPos += n;
    return true;
  }
  // A zero-terminated string; a missing terminator is tolerated at the end of the box.
  void SkipString() {
    while (FPos < FEnd && *FPos != 0) ++FPos;
    // Steps over the terminator only when there is one.
    if (FPos < FEnd) ++FPos;
  }

 private:
  const std::uint8_t* FPos;
  const std::uint8_t* FEnd;
  bool FOk = true;
};

struct BoxHeader {
  std::uint32_t type = 0;
  std::uint64_t size = 0;        // whole box
  std::uint64_t headerSize = 0;  // bytes before the payload
};

// Parses the header of a box that starts at `at`, inside a parent that has `available` bytes from there on.
// `header` holds at least min(available, 32) bytes from `at`. Size 0 means "to the parent's end".
bool ParseBoxHeader(const std::uint8_t* header, std::uint64_t available, BoxHeader& box) {
  // Eight bytes is the smallest header: a 32-bit size and the type.
  if (available < 8) return false;
  // At most 32 bytes are looked at, enough for the size, the type, a 64-bit largesize and a uuid
  // extended type.
  Cursor c(header, header + std::min<std::uint64_t>(available, 32));
  std::uint64_t size = c.U32();
  box.type = c.U32();
  box.headerSize = 8;
  // Size 1 means a 64-bit size follows the type, so the header is 16 bytes.
  if (size == 1) {
    size = c.U64();
    box.headerSize = 16;
  } else if (size == 0) {
    size = available;
  }
  // The 16-byte extended type of a uuid box is counted as header, so the payload starts after it;
  // a uuid box with a 32-bit size has headerSize 24.
  if (box.type == kUuid) box.headerSize += 16;
  // A box smaller than its own header, or one that runs past its parent, is refused. A size of 0
  // has already become exactly `available` here.
  if (!c.Ok() || size < box.headerSize || size > available) return false;
  box.size = size;
  return true;
}

// Walks the child boxes of a payload held in memory.
class BoxIterator {
 public:
  BoxIterator(const std::uint8_t* begin, const std::uint8_t* end) : FPos(begin), FEnd(end) {}
  // False at the end, or with Malformed() set when a child overruns the payload.
  bool Next(BoxHeader& box, const std::uint8_t*& payload, std::size_t& payloadSize) {
    if (FPos >= FEnd) return false;
    const auto available = static_cast<std::uint64_t>(FEnd - FPos);
    if (!ParseBoxHeader(FPos, available, box)) {
      FMalformed = true;
      return false;
    }
    payload = FPos + box.headerSize;
    payloadSize = static_cast<std::size_t>(box.size - box.headerSize);
    // Advances by the whole box; since size never exceeds available, FPos never passes FEnd.
    FPos += box.size;
    return true;
  }
  bool Malformed() const { return FMalformed; }

 private:
  const std::uint8_t* FPos;
  const std::uint8_t* FEnd;
  bool FMalformed = false;
};

bool CheckedAdd(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
  // Refuses a sum that would wrap around 64 bits, leaving `out` untouched.
  if (a > std::numeric_limits<std::uint64_t>::max() - b) return false;
  out = a + b;
  return true;
}

// Any one of these brands among the ftyp brands marks the file as an image file.
bool IsImageBrand(std::uint32_t brand) {
  static const std::uint32_t kBrands[] = {FourCC("mif1"), FourCC("msf1"), FourCC("heic"),
                                          FourCC("heix"), FourCC("heim"), FourCC("heis"),
                                          FourCC("hevc"), FourCC("hevx"), FourCC("miaf")};
  return std::find(std::begin(kBrands), std::end(kBrands), brand) != std::end(kBrands);
}

}  // namespace

// Splits a four-character code into its four bytes, most significant first, without filtering
// unprintable values.
std::string FourCCText(std::uint32_t code) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
  return s;
}

Reader::~Reader() { Close(); }

// Resets every member to its pre-Initialize state, so a Reader can be initialized again and every
// query returns UNINITIALIZED. shrink_to_fit releases the meta copy's memory as well.
void Reader::Close() {
  FFile.Reset();
  FMemory = nullptr;
  FFileSize = 0;
  FReady = false;
  FMeta.clear();
  FMeta.shrink_to_fit();
  FHasIdat = false;
  FIdatOffset = FIdatSize = 0;
  FHasPrimary = false;
  FPrimary = 0;
  FItems.clear();
  FProperties.clear();
  FReferences.clear();
  FReferencesFrom.clear();
  FIndex.clear();
  FNotMaster.clear();
}

ErrorCode Reader::Initialize(rtl::TFileHandle file) {
  // Closing first keeps the tables of a previous file from mixing with the new one.
  Close();
  FFile = std::move(file);
  struct stat st {};
  // Only a regular file is accepted, because its fstat size bounds every later read.
  if (!FFile || ::fstat(FFile.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    Close();
    return FILE_OPEN_ERROR;
  }
  FFileSize = static_cast<std::uint64_t>(st.st_size);
  const ErrorCode e = Parse();
  if (e != OK) Close();
  return e;
}

ErrorCode Reader::Initialize(const std::uint8_t* data, std::size_t size) {
  Close();
  FMemory = data;
  // A null buffer gives size 0, so Parse fails with FILE_HEADER_ERROR without touching memory.
  FFileSize = data ? size : 0;
  const ErrorCode e = Parse();
  if (e != OK) Close();
  return e;
}

bool Reader::ReadAt(std::uint64_t offset, void* dst, std::size_t size) const {
  std::uint64_t end = 0;
  // Reads past the measured size are refused; for example, offset 100 and size 50 in a 120-byte
  // file give end 150 > 120, so the read fails.
  if (!CheckedAdd(offset, size, end) || end > FFileSize) return false;
  // A zero-byte read succeeds without touching dst.
  if (size == 0) return true;
  if (FMemory) {
    std::memcpy(dst, FMemory + offset, size);
    return true;
  }
  // A file that shrank since it was measured gives a short read: a failure like any other.
  return rtl::PreadFull(FFile.Get(), dst, size, static_cast<std::int64_t>(offset)) == static_cast<ssize_t>(size);
}

ErrorCode Reader::Parse() {
  // Top level: ftyp first, then the boxes up to the root meta box. A box that runs past the end of the
  // file is refused; when it is the media data after the meta box, the file was cut short, and the item
  // extents (checked against the real size) tell which pictures are still whole.
  std::uint64_t offset = 0;
  // `first` stays true until the ftyp box has been checked; `haveMeta` records that FMeta holds
  // the root meta box.
  bool first = true;
  bool haveMeta = false;
  while (offset < FFileSize) {
    std::uint8_t header[32] = {};
    const std::uint64_t available = FFileSize - offset;
    // Only bytes that exist are read; the rest of the buffer stays zero, and ParseBoxHeader limits
    // itself to `available` anyway.
    const auto headerBytes = static_cast<std::size_t>(std::min<std::uint64_t>(available, sizeof header));
    if (!ReadAt(offset, header, headerBytes)) return FILE_READ_ERROR;
    BoxHeader box;
    if (!ParseBoxHeader(header, available, box)) {
      if (first) return FILE_HEADER_ERROR;
      // Once the meta box is held, a damaged or cut-off box ends the walk instead of failing,
      // since parsing needs nothing more from the top level.
      if (haveMeta) break;
      return MALFORMED_BOX;
    }
    if (first) {
      // The ftyp box must be first, hold at least the major brand and the minor version, and stay
      // within 4096 bytes.
      if (box.type != kFtyp || box.size < box.headerSize + 8 || box.size > 4096) return FILE_HEADER_ERROR;
      std::vector<std::uint8_t> ftyp(static_cast<std::size_t>(box.size - box.headerSize));
      if (!ReadAt(offset + box.headerSize, ftyp.data(), ftyp.size())) return FILE_READ_ERROR;
      bool image = false;
      for (std::size_t i = 0; i + 4 <= ftyp.size(); i += 4) {
        // Offset 0 is the major brand and offset 4 the minor version; the compatible brands
        // follow. Any image brand among them accepts the file.
        if (i == 4) continue;  // minor version
        if (IsImageBrand(Cursor(&ftyp[i], &ftyp[i] + 4).U32())) image = true;
      }
      if (!image) return FILE_HEADER_ERROR;
      first = false;
    } else if (box.type == kMeta && !haveMeta) {
      const std::uint64_t payload = box.size - box.headerSize;
      // Caps the copy of the meta box before allocating it.
      if (payload > kMaxMetaSize) return MALFORMED_BOX;
      FMeta.resize(static_cast<std::size_t>(payload));
      if (!ReadAt(offset + box.headerSize, FMeta.data(), FMeta.size())) return FILE_READ_ERROR;
      haveMeta = true;
    }
    // Size is at least the header size, which is at least 8, so the walk always advances; since
    // size never exceeds available, it ends exactly at FFileSize.
    offset += box.size;
  }
  if (first) return FILE_HEADER_ERROR;
  if (!haveMeta) return NO_META_BOX;
  const ErrorCode e = ParseMeta();
  if (e != OK) return e;
  FReady = true;
  return OK;
}

ErrorCode Reader::ParseMeta() {
  Cursor meta(FMeta.data(), FMeta.data() + FMeta.size());
  // The meta box is a full box, so its children start after four bytes of version and flags.
  meta.U32();  // version and flags
  if (!meta.Ok()) return MALFORMED_BOX;
  const std::uint8_t* const base = FMeta.data();

  const std::uint8_t* iloc = nullptr;
  std::size_t ilocSize = 0;
  bool pict = false;
  // Later duplicates of these boxes are ignored.
  bool seen[6] = {};  // the first of each box counts: hdlr, pitm, iinf, iloc, iref, iprp
  auto& index = FIndex;

  BoxIterator it(meta.Pos(), FMeta.data() + FMeta.size());
  BoxHeader box;
  const std::uint8_t* p = nullptr;
  std::size_t n = 0;
  while (it.Next(box, p, n)) {
    Cursor c(p, p + n);
    if (box.type == FourCC("hdlr") && !seen[0]) {
      seen[0] = true;
      c.U32();  // version, flags
      c.U32();  // pre_defined
      // A pict handler is required below; any other handler makes the file fail with NO_META_BOX.
      pict = c.U32() == FourCC("pict") && c.Ok();
    } else if (box.type == FourCC("pitm") && !seen[1]) {
      seen[1] = true;
      const std::uint8_t version = c.U8();
      c.Read(3);
      // A version 0 pitm holds a 16-bit item id; any other version holds a 32-bit one.
      FPrimary = version == 0 ? c.U16() : c.U32();
      if (!c.Ok()) return MALFORMED_BOX;
      FHasPrimary = true;
    } else if (box.type == FourCC("iinf") && !seen[2]) {
      seen[2] = true;
      const std::uint8_t version = c.U8();
      c.Read(3);
      c.Read(version == 0 ? 2 : 4);  // entry count: the boxes that follow are what counts
      if (!c.Ok()) return MALFORMED_BOX;
      BoxIterator entries(c.Pos(), p + n);
      BoxHeader e;
      const std::uint8_t* ep = nullptr;
      std::size_t en = 0;
      while (entries.Next(e, ep, en)) {
        if (e.type != FourCC("infe")) continue;
        Cursor ec(ep, ep + en);
        const std::uint8_t v = ec.U8();
        const std::uint32_t flags = static_cast<std::uint32_t>(ec.Read(3));
        Item item;
        // Bit 0 of the infe flags marks a hidden item, which IsMaster excludes.
        item.hidden = (flags & 1) != 0;
        // Versions 2 and 3 carry the item type, after a 16-bit or 32-bit id respectively. Versions
        // 0 and 1 read no type field, and versions above 3 are refused once read.
        if (v >= 2) {
          item.id = v == 2 ? ec.U16() : ec.U32();
          ec.U16();  // protection index
          item.type = ec.U32();
        } else {
          item.id = ec.U16();
          ec.U16();
        }
        if (!ec.Ok() || v > 3) return MALFORMED_BOX;
        if (index.count(item.id)) continue;  // the first entry of an id counts
        index.emplace(item.id, FItems.size());
        FItems.push_back(std::move(item));
      }
      if (entries.Malformed()) return MALFORMED_BOX;
    } else if (box.type == FourCC("iloc") && !seen[3]) {
      seen[3] = true;
      iloc = p;
      ilocSize = n;
    } else if (box.type == FourCC("iref") && !seen[4]) {
      seen[4] = true;
      const std::uint8_t version = c.U8();
      c.Read(3);
      if (!c.Ok()) return MALFORMED_BOX;
      const int idBytes = version == 0 ? 2 : 4;
      BoxIterator refs(c.Pos(), p + n);
      BoxHeader r;
      const std::uint8_t* rp = nullptr;
      std::size_t rn = 0;
      while (refs.Next(r, rp, rn)) {
        Cursor rc(rp, rp + rn);
        Reference ref;
        ref.type = r.type;
        ref.from = static_cast<ItemId>(rc.Read(idBytes));
        const std::uint16_t count = rc.U16();
        // The ids are checked against the bytes left before reserving, so a large count cannot
        // allocate beyond what the box holds; 1000 two-byte ids need 2000 bytes.
        if (!rc.Ok() || static_cast<std::size_t>(count) * idBytes > rc.Remaining()) return MALFORMED_BOX;
        ref.to.reserve(count);
        // One Reference per child box: its box type is the reference type, followed by one `from`
        // id and its list of `to` ids.
        for (std::uint16_t i = 0; i < count; ++i) ref.to.push_back(static_cast<ItemId>(rc.Read(idBytes)));
        FReferences.push_back(std::move(ref));
      }
      if (refs.Malformed()) return MALFORMED_BOX;
    } else if (box.type == FourCC("iprp") && !seen[5]) {
      seen[5] = true;
      BoxIterator kids(p, p + n);
      BoxHeader k;
      const std::uint8_t* kp = nullptr;
      std::size_t kn = 0;
      bool haveIpco = false;
      // ipco must be read before the associations refer to it; both orders occur in the wild.
      struct Assoc {
        ItemId id;
        std::vector<std::uint32_t> props;
      };
      std::vector<Assoc> associations;
      while (kids.Next(k, kp, kn)) {
        // Only the first ipco is read. Every ipma is read, and associations from all of them are
        // merged.
        if (k.type == FourCC("ipco") && !haveIpco) {
          haveIpco = true;
          BoxIterator props(kp, kp + kn);
          BoxHeader pr;
          const std::uint8_t* pp = nullptr;
          std::size_t pn = 0;
          while (props.Next(pr, pp, pn)) {
            // A property is stored as its payload's offset in FMeta and its size. Its position
            // among ipco children, counting from 0, is the index items refer to.
            FProperties.push_back({pr.type, static_cast<std::uint64_t>(pp - base), pn});
          }
          if (props.Malformed()) return MALFORMED_BOX;
        } else if (k.type == FourCC("ipma")) {
          Cursor ac(kp, kp + kn);
          const std::uint8_t version = ac.U8();
          const std::uint32_t flags = static_cast<std::uint32_t>(ac.Read(3));
          const std::uint32_t entries = ac.U32();
          if (!ac.Ok()) return MALFORMED_BOX;
          for (std::uint32_t i = 0; i < entries; ++i) {
            Assoc a;
            a.id = version < 1 ? ac.U16() : ac.U32();
            const std::uint8_t count = ac.U8();
            for (std::uint8_t j = 0; j < count; ++j) {
              // Flags bit 0 selects 16-bit entries with a 15-bit index, otherwise 8-bit entries
              // with a 7-bit index; the top bit is masked off. Index 0 means no property, and the
              // others count from 1, so entry 3 becomes FProperties[2].
              const std::uint32_t v = (flags & 1) ? (ac.U16() & 0x7FFFu) : (ac.U8() & 0x7Fu);
              if (v != 0) a.props.push_back(v - 1);
            }
            // A huge entry count stops at the first entry that overruns the box.
            if (!ac.Ok()) return MALFORMED_BOX;
            associations.push_back(std::move(a));
          }
        }
      }
      if (kids.Malformed()) return MALFORMED_BOX;
      // Associations are resolved only after all iprp children are read, so an ipma placed before
      // its ipco still works.
      for (auto& a : associations) {
        for (std::uint32_t prop : a.props) {
          // Associations for an id that iinf does not list are dropped as well.
          if (prop >= FProperties.size()) continue;  // points at nothing: ignored
          auto found = index.find(a.id);
          if (found != index.end()) FItems[found->second].properties.push_back(prop);
        }
      }
    } else if (box.type == FourCC("idat") && !FHasIdat) {
      FHasIdat = true;
      // The idat offset is measured from the start of FMeta, the same base as property offsets, so
      // ReadExtents can copy from FMeta directly.
      FIdatOffset = static_cast<std::uint64_t>(p - base);
      FIdatSize = n;
    }
  }
  if (it.Malformed()) return MALFORMED_BOX;
  if (!pict) return NO_META_BOX;

  // iloc last, so that entries can be matched with the items of iinf whatever the box order.
  if (iloc) {
    Cursor c(iloc, iloc + ilocSize);
    const std::uint8_t version = c.U8();
    c.Read(3);
    const std::uint8_t sizes1 = c.U8();
    const std::uint8_t sizes2 = c.U8();
    // The field sizes are nibbles, in bytes: offset and length in the first byte; base offset and,
    // for versions 1 and 2, the index in the second.
    const int offsetSize = sizes1 >> 4, lengthSize = sizes1 & 15, baseOffsetSize = sizes2 >> 4;
    const int indexSize = (version == 1 || version == 2) ? (sizes2 & 15) : 0;
    // Each field is absent, 4 bytes or 8 bytes; anything else refuses the box.
    auto validSize = [](int s) { return s == 0 || s == 4 || s == 8; };
    if (version > 2 || !validSize(offsetSize) || !validSize(lengthSize) || !validSize(baseOffsetSize) ||
        !validSize(indexSize)) {
      return MALFORMED_BOX;
    }
    const std::uint32_t count = version < 2 ? c.U16() : c.U32();
    if (!c.Ok()) return MALFORMED_BOX;
    std::size_t totalExtents = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      const ItemId id = version < 2 ? c.U16() : c.U32();
      int method = 0;
      // The construction method is the low four bits of a 16-bit field present from version 1 on;
      // version 0 items always use method 0.
      if (version >= 1) method = c.U16() & 15;
      const std::uint16_t dataRef = c.U16();
      const std::uint64_t baseOffset = c.Read(baseOffsetSize);
      const std::uint16_t extentCount = c.U16();
      if (!c.Ok()) return MALFORMED_BOX;
      const std::size_t extentBytes = static_cast<std::size_t>(indexSize + offsetSize + lengthSize);
      // Checked before the extents are read, so a large count cannot run past the box; 12-byte
      // extents with a count of 100 need 1200 bytes left.
      if (extentCount > kMaxExtentsPerItem || extentBytes * extentCount > c.Remaining()) return MALFORMED_BOX;
      totalExtents += extentCount;
      if (totalExtents > kMaxExtentsTotal) return MALFORMED_BOX;
      Item scratch;
      auto found = index.find(id);
      // The first iloc entry for a known item fills that item. A repeat or an unknown id is parsed
      // into scratch and thrown away, which keeps the cursor in step.
      Item& item = (found != index.end() && !FItems[found->second].located) ? FItems[found->second] : scratch;
      item.located = true;
      item.constructionMethod = method;
      item.external = dataRef != 0;
      // Only method 0 (offsets in the file) and method 1 (offsets in idat) can be handed out.
      bool fits = method == 0 || method == 1;
      const std::uint64_t limit = method == 1 ? FIdatSize : FFileSize;
      for (std::uint16_t e = 0; e < extentCount; ++e) {
        c.Read(indexSize);
        const std::uint64_t extentOffset = c.Read(offsetSize);
        std::uint64_t length = c.Read(lengthSize);
        std::uint64_t start = 0, end = 0;
        if (!CheckedAdd(baseOffset, extentOffset, start)) {
          fits = false;
          continue;
        }
        // Length 0 means the whole rest of the file or idat; for example, start 1000 in a
        // 5000-byte file gives length 4000. A start at or past the limit gives 0.
        if (length == 0) length = start < limit ? limit - start : 0;  // "the whole rest"
        if (!CheckedAdd(start, length, end) || end > limit) fits = false;
        item.extents.push_back({start, length});
        // item.size is the sum of the extent lengths, which is the buffer size GetItemData
        // allocates.
        if (!CheckedAdd(item.size, length, item.size)) fits = false;
      }
      if (!c.Ok()) return MALFORMED_BOX;
      if (!fits || item.external || (method == 1 && !FHasIdat)) {
        // Data we cannot hand out: past the file or the idat, in another file, or built from other items.
        item.extents.clear();
        item.size = 0;
        // Method -1 makes GetItemData report ITEM_DATA_UNAVAILABLE for this item.
        item.constructionMethod = -1;
      }
    }
  }
  // The references of an item are looked up often: index them by the item they start from.
  for (std::size_t i = 0; i < FReferences.size(); ++i) FReferencesFrom[FReferences[i].from].push_back(i);
  // Thumbnails and auxiliary images are no pictures of their own, nor are the pieces a derived image is
  // made of. A tone map's first input is its base image, a picture in its own right (usually the primary
  // item); only the gain maps after it are pieces.
  std::unordered_map<ItemId, std::size_t> toneMapInputsSeen;
  for (const auto& ref : FReferences) {
    if (ref.type == FourCC("thmb") || ref.type == FourCC("auxl")) FNotMaster.insert(ref.from);
    if (ref.type != FourCC("dimg")) continue;
    const Item* from = FindItem(ref.from);
    if (!from) continue;
    if (from->type == FourCC("tmap")) {
      // Inputs are counted per tone map across all of its dimg boxes, so only its very first input
      // stays a master candidate.
      std::size_t& seenInputs = toneMapInputsSeen[ref.from];
      for (ItemId to : ref.to) {
        // The post-increment is zero only for the first input, which is skipped; every later input
        // is marked.
        if (seenInputs++ > 0) FNotMaster.insert(to);
      }
    } else {
      FNotMaster.insert(ref.to.begin(), ref.to.end());
    }
  }
  return OK;
}

const Reader::Item* Reader::FindItem(ItemId id) const {
  const auto it = FIndex.find(id);
  return it == FIndex.end() ? nullptr : &FItems[it->second];
}

// Returns the first property of the type, in the order the associations listed it, or null.
const Reader::Property* Reader::FindProperty(const Item& item, std::uint32_t type) const {
  for (std::uint32_t index : item.properties) {
    if (FProperties[index].type == type) return &FProperties[index];
  }
  return nullptr;
}

bool Reader::IsImageType(std::uint32_t type) const {
  static const std::uint32_t kTypes[] = {FourCC("hvc1"), FourCC("grid"), FourCC("iden"), FourCC("iovl"),
                                         FourCC("tmap"), FourCC("jpeg"), FourCC("av01"), FourCC("avc1")};
  return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

bool Reader::IsMaster(const Item& item) const {
  // A tone map is never a master image, even when nothing references it; hidden items and those in
  // FNotMaster are excluded as well.
  return IsImageType(item.type) && item.type != FourCC("tmap") && !item.hidden && FNotMaster.count(item.id) == 0;
}

ErrorCode Reader::GetFileInformation(FileInformation& info) const {
  if (!FReady) return UNINITIALIZED;
  info = FileInformation();
  std::size_t masters = 0;
  for (const auto& item : FItems) {
    info.items.push_back({item.id, item.type, item.size, item.hidden});
    if (IsMaster(item)) ++masters;
    if (item.type == FourCC("grid")) info.metaFeatures |= kMetaHasGridItems;
  }
  if (masters > 0) info.metaFeatures |= kMetaHasMasterImages;
  // Exactly one master image marks a single-image file; more than one marks a collection.
  if (masters == 1) info.features |= kFileHasSingleImage;
  if (masters > 1) info.features |= kFileHasImageCollection;
  return OK;
}

ErrorCode Reader::GetMasterImages(std::vector<ItemId>& ids) const {
  if (!FReady) return UNINITIALIZED;
  ids.clear();
  for (const auto& item : FItems) {
    if (IsMaster(item)) ids.push_back(item.id);
  }
  return OK;
}

ErrorCode Reader::GetItemListByType(std::uint32_t type, std::vector<ItemId>& ids) const {
  if (!FReady) return UNINITIALIZED;
  ids.clear();
  for (const auto& item : FItems) {
    if (item.type == type) ids.push_back(item.id);
  }
  return OK;
}

ErrorCode Reader::GetPrimaryItem(ItemId& id) const {
  if (!FReady) return UNINITIALIZED;
  if (!FHasPrimary || !FindItem(FPrimary)) return INVALID_ITEM_ID;
  id = FPrimary;
  return OK;
}

ErrorCode Reader::GetItemType(ItemId id, std::uint32_t& type) const {
  if (!FReady) return UNINITIALIZED;
  const Item* item = FindItem(id);
  if (!item) return INVALID_ITEM_ID;
  type = item->type;
  return OK;
}

// Lists the items whose references of refType name `id`, each item once, in the order of their
// references.
ErrorCode Reader::GetReferencedToItemListByType(ItemId id, std::uint32_t refType, std::vector<ItemId>& from) const {
  if (!FReady) return UNINITIALIZED;
  from.clear();
  if (!FindItem(id)) return INVALID_ITEM_ID;
  std::unordered_set<ItemId> seen;
  for (const auto& ref : FReferences) {
    if (ref.type != refType || std::find(ref.to.begin(), ref.to.end(), id) == ref.to.end()) continue;
    if (seen.insert(ref.from).second) from.push_back(ref.from);
  }
  return OK;
}

// Concatenates the `to` lists of id's references of refType in file order, keeping duplicates. An
// id with no references gives OK and an empty list.
ErrorCode Reader::GetReferencedFromItemListByType(ItemId id, std::uint32_t refType, std::vector<ItemId>& to) const {
  if (!FReady) return UNINITIALIZED;
  to.clear();
  if (!FindItem(id)) return INVALID_ITEM_ID;
  const auto refs = FReferencesFrom.find(id);
  if (refs == FReferencesFrom.end()) return OK;
  for (std::size_t index : refs->second) {
    const Reference& ref = FReferences[index];
    if (ref.type == refType) to.insert(to.end(), ref.to.begin(), ref.to.end());
  }
  return OK;
}

ErrorCode Reader::GetWidth(ItemId id, std::uint32_t& width) const {
  if (!FReady) return UNINITIALIZED;
  const Item* item = FindItem(id);
  if (!item) return INVALID_ITEM_ID;
  const Property* ispe = FindProperty(*item, FourCC("ispe"));
  if (!ispe) return INVALID_PROPERTY;
  // The ispe payload is four bytes of version and flags, then a 32-bit width and a 32-bit height.
  Cursor c(FMeta.data() + ispe->offset, FMeta.data() + ispe->offset + ispe->size);
  c.U32();
  width = c.U32();
  return c.Ok() ? OK : INVALID_PROPERTY;
}

ErrorCode Reader::GetHeight(ItemId id, std::uint32_t& height) const {
  if (!FReady) return UNINITIALIZED;
  const Item* item = FindItem(id);
  if (!item) return INVALID_ITEM_ID;
  const Property* ispe = FindProperty(*item, FourCC("ispe"));
  if (!ispe) return INVALID_PROPERTY;
  Cursor c(FMeta.data() + ispe->offset, FMeta.data() + ispe->offset + ispe->size);
  c.U32();
  c.U32();
  height = c.U32();
  return c.Ok() ? OK : INVALID_PROPERTY;
}

ErrorCode Reader::GetColourInformation(ItemId id, ColourInformation& colour) const {
  if (!FReady) return UNINITIALIZED;
  const Item* item = FindItem(id);
  if (!item) return INVALID_ITEM_ID;
  for (std::uint32_t index : item->properties) {
    const Property& prop = FProperties[index];
    if (prop.type != FourCC("colr")) continue;
    Cursor c(FMeta.data() + prop.offset, FMeta.data() + prop.offset + prop.size);
    // Only nclx colour boxes are decoded; other colour types are skipped in favour of a later
    // colr.
    if (c.U32() != FourCC("nclx")) continue;
    ColourInformation ci;
    ci.primaries = c.U16();
    ci.transfer = c.U16();
    ci.matrix = c.U16();
    // The full-range flag is the top bit of the byte after the matrix.
    ci.fullRange = (c.U8() & 0x80) != 0;
    if (!c.Ok()) return INVALID_PROPERTY;
    colour = ci;
    return OK;
  }
  return INVALID_PROPERTY;
}

ErrorCode Reader::GetColourProfile(ItemId id, std::vector<std::uint8_t>& profile) const {
  if (!FReady) return UNINITIALIZED;
  const Item* item = FindItem(id);
  if (!item) return INVALID_ITEM_ID;
  for (std::uint32_t index : item->properties) {
    const Property& prop = FProperties[index];
    // A colour box of four bytes or fewer holds no profile bytes and is skipped.
    if (prop.type != FourCC("colr") || prop.size <= 4) continue;
    Cursor c(FMeta.data() + prop.offset, FMeta.data() + prop.offset + prop.size);
    const std::uint32_t type = c.U32();
    if (type != FourCC("prof") && type != FourCC("rICC")) continue;
    // The profile is everything after the four-byte colour type, copied as it is.
    profile.assign(c.Pos(), c.Pos() + c.Remaining());
    return OK;
  }
  return INVALID_PROPERTY;
}

ErrorCode Reader::GetAuxiliaryType(ItemId id, std::string& type) const {
  if (!FReady) return UNINITIALIZED;
  const Item* item = FindItem(id);
  if (!item) return INVALID_ITEM_ID;
  const Property* auxC = FindProperty(*item, FourCC("auxC"));
  // auxC is a full box: the type string follows four bytes of version and flags and runs to the
  // first NUL or to the property's end.
  if (!auxC || auxC->size < 4) return INVALID_PROPERTY;
  const auto* begin = reinterpret_cast<const char*>(FMeta.data() + auxC->offset + 4);
  const auto* end = reinterpret_cast<const char*>(FMeta.data() + auxC->offset + auxC->size);
  type.assign(begin, std::find(begin, end, '\0'));
  return OK;
}

ErrorCode Reader::GetGridItem(ItemId id, GridImageItem& grid) const {
  if (!FReady) return UNINITIALIZED;
  const Item* item = FindItem(id);
  if (!item) return INVALID_ITEM_ID;
  if (item->type != FourCC("grid")) return NOT_A_GRID;
  std::vector<std::uint8_t> data;
  // A grid payload needs 12 bytes at most; anything over 64 is refused with BUFFER_SIZE_TOO_SMALL
  // before being read.
  const ErrorCode e = GetItemData(id, data, 64);
  if (e != OK) return e;
  Cursor c(data.data(), data.data() + data.size());
  const std::uint8_t version = c.U8();
  const std::uint8_t flags = c.U8();
  GridImageItem g;
  // Rows and columns are stored minus one, so a stored 0 means one row.
  g.rows = c.U8() + 1u;
  g.columns = c.U8() + 1u;
  // Flags bit 0 selects 32-bit output sizes instead of 16-bit ones.
  const int fieldBytes = (flags & 1) ? 4 : 2;
  g.outputWidth = static_cast<std::uint32_t>(c.Read(fieldBytes));
  g.outputHeight = static_cast<std::uint32_t>(c.Read(fieldBytes));
  if (!c.Ok() || version != 0) return NOT_A_GRID;
  // The tiles are the grid's dimg inputs, in reference order.
  GetReferencedFromItemListByType(id, FourCC("dimg"), g.tiles);
  grid = std::move(g);
  return OK;
}

ErrorCode Reader::GetOverlayItem(ItemId id, OverlayImageItem& overlay) const {
  if (!FReady) return UNINITIALIZED;
  const Item* item = FindItem(id);
  if (!item) return INVALID_ITEM_ID;
  if (item->type != FourCC("iovl")) return NOT_AN_OVERLAY;
  std::vector<ItemId> inputs;
  GetReferencedFromItemListByType(id, FourCC("dimg"), inputs);
  // Version, flags, the fill colour and two fields of up to four bytes per input (at most 65535 inputs
  // per reference box, and a file may hold several boxes).
  const std::uint64_t maxBytes = 2 + 8 + 8 + std::uint64_t(inputs.size()) * 8;
  std::vector<std::uint8_t> data;
  const ErrorCode e = GetItemData(id, data, maxBytes);
  // An item larger than a valid overlay with these inputs can be is reported as not an overlay.
  if (e == BUFFER_SIZE_TOO_SMALL) return NOT_AN_OVERLAY;
  if (e != OK) return e;
  Cursor c(data.data(), data.data() + data.size());
  const std::uint8_t version = c.U8();
  const std::uint8_t flags = c.U8();
  OverlayImageItem o;
  for (std::uint16_t& value : o.fill) value = c.U16();
  const int fieldBytes = (flags & 1) ? 4 : 2;
  o.outputWidth = static_cast<std::uint32_t>(c.Read(fieldBytes));
  o.outputHeight = static_cast<std::uint32_t>(c.Read(fieldBytes));
  // Offsets are signed: an input may start left of or above the canvas.
  auto offset = [&]() -> std::int32_t {
    const auto raw = static_cast<std::uint32_t>(c.Read(fieldBytes));
    // A 16-bit field is sign-extended, so a raw 0xFFFF gives -1.
    return fieldBytes == 2 ? static_cast<std::int16_t>(raw) : static_cast<std::int32_t>(raw);
  };
  for (ItemId input : inputs) {
    OverlayImageItem::Input in;
    in.id = input;
    in.x = offset();
    in.y = offset();
    o.inputs.push_back(in);
  }
  // All inputs are read before the one Ok() check, and a failed read has returned 0 along the way.
  if (!c.Ok() || version != 0) return NOT_AN_OVERLAY;
  overlay = std::move(o);
  return OK;
}

ErrorCode Reader::ReadExtents(const Item& item, std::uint8_t* dst) const {
  for (const auto& extent : item.extents) {
    if (extent.length == 0) continue;
    if (item.constructionMethod == 1) {
      // Checked against the idat when the location was read.
      std::memcpy(dst, FMeta.data() + FIdatOffset + extent.offset, static_cast<std::size_t>(extent.length));
    } else if (!ReadAt(extent.offset, dst, static_cast<std::size_t>(extent.length))) {
      return FILE_READ_ERROR;
    }
    // The destination advances by each extent, so the extents fill a buffer of item.size bytes
    // back to back.
    dst += extent.length;
  }
  return OK;
}

ErrorCode Reader::GetItemData(ItemId id, std::vector<std::uint8_t>& data, std::uint64_t maxSize) const {
  if (!FReady) return UNINITIALIZED;
  const Item* item = FindItem(id);
  if (!item) return INVALID_ITEM_ID;
  // Refused: items with no iloc entry, items whose location was rejected (method -1), and
  // construction methods other than 0 and 1.
  if (!item->located || item->constructionMethod < 0 || item->constructionMethod > 1) {
    return ITEM_DATA_UNAVAILABLE;
  }
  // Checked before allocation, so maxSize bounds the memory used.
  if (item->size > maxSize) return BUFFER_SIZE_TOO_SMALL;
  data.resize(static_cast<std::size_t>(item->size));
  const ErrorCode e = ReadExtents(*item, data.data());
  // On a failed read the buffer is emptied instead of being left partly filled.
  if (e != OK) data.clear();
  return e;
}

// Builds a start-code stream for an HEVC item. The parameter-set NAL units from hvcC come first,
// then the item's own length-prefixed NAL units, each given a four-byte start code. maxSize bounds
// the combined output.
ErrorCode Reader::GetItemDataWithDecoderParameters(ItemId id, std::vector<std::uint8_t>& data,
                                                   std::uint64_t maxSize) const {
  if (!FReady) return UNINITIALIZED;
  data.clear();
  const Item* item = FindItem(id);
  if (!item) return INVALID_ITEM_ID;
  const Property* hvcC = FindProperty(*item, FourCC("hvcC"));
  if (!hvcC) return INVALID_PROPERTY;

  static const std::uint8_t kStartCode[4] = {0, 0, 0, 1};
  Cursor c(FMeta.data() + hvcC->offset, FMeta.data() + hvcC->offset + hvcC->size);
  // The byte after the first 21 holds the NAL length size minus one in its low two bits. A size of
  // 3 is refused, so lengths are 1, 2 or 4 bytes.
  c.Skip(21);
  const int lengthSize = (c.U8() & 3) + 1;
  const std::uint8_t arrays = c.U8();
  if (!c.Ok() || lengthSize == 3) return INVALID_PROPERTY;
  std::vector<std::uint8_t> out;
  for (std::uint8_t a = 0; a < arrays; ++a) {
    c.U8();  // completeness and NAL type: every kind goes to the decoder
    const std::uint16_t count = c.U16();
    for (std::uint16_t i = 0; i < count; ++i) {
      const std::uint16_t length = c.U16();
      const std::uint8_t* nal = c.Pos();
      if (!c.Skip(length)) return INVALID_PROPERTY;
      // For example, with maxSize 100 and 90 bytes already built, a 7-byte unit needs 90 + 4 + 7 =
      // 101 and fails.
      if (out.size() + 4 + length > maxSize) return BUFFER_SIZE_TOO_SMALL;
      out.insert(out.end(), kStartCode, kStartCode + 4);
      out.insert(out.end(), nal, nal + length);
    }
  }
  if (!c.Ok()) return INVALID_PROPERTY;

  std::vector<std::uint8_t> coded;
  // The same maxSize limits the coded data, though the output check below is what bounds the
  // result.
  ErrorCode e = GetItemData(id, coded, maxSize);
  if (e != OK) return e;
  // Length-prefixed NAL units become start-code-prefixed ones of the same total size when the length
  // field has four bytes, a little more otherwise.
  Cursor nc(coded.data(), coded.data() + coded.size());
  while (nc.Remaining() > 0) {
    const std::uint64_t length = nc.Read(lengthSize);
    const std::uint8_t* nal = nc.Pos();
    // The length is clamped so the conversion to size_t cannot wrap; a unit longer than the bytes
    // left fails as MALFORMED_BITSTREAM.
    if (!nc.Ok() || !nc.Skip(static_cast<std::size_t>(std::min<std::uint64_t>(length, SIZE_MAX)))) {
      return MALFORMED_BITSTREAM;
    }
    // Zero-length units add nothing and are dropped.
    if (length == 0) continue;
    if (out.size() + 4 + length > maxSize) return BUFFER_SIZE_TOO_SMALL;
    out.insert(out.end(), kStartCode, kStartCode + 4);
    out.insert(out.end(), nal, nal + length);
  }
  data = std::move(out);
  return OK;
}

}  // namespace heif
