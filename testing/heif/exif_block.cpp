/*
 * Builds a camera-style Exif TIFF block in two passes over a list of pieces. First, each IFD is
 * filled with fields whose values are already encoded in the block's byte order. A layout pass
 * then gives each piece, in the chosen order, its offset from the TIFF header. A write pass emits
 * each IFD's table, resolving pointer fields to those offsets, placing values of more than four
 * bytes after the table and keeping shorter values inline. Bytes supplies the order-aware integer
 * writing both passes use.
 */
#include "testing/heif/exif_block.h"

namespace heiffix {

namespace {

// TIFF field types (TIFF 6.0, section 2).
constexpr std::uint16_t kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kUndefined = 7;

// Appends 16- and 32-bit integers in the byte order chosen at construction; out is public so
// callers can seed it, as with the "II"/"MM" mark, or take it whole.
class Bytes {
 public:
  explicit Bytes(bool little) : FLittle(little) {}
  std::vector<std::uint8_t> out;
  void U16(std::uint32_t v) {
    if (FLittle) {
      out.push_back(std::uint8_t(v));
      out.push_back(std::uint8_t(v >> 8));
    } else {
      out.push_back(std::uint8_t(v >> 8));
      out.push_back(std::uint8_t(v));
    }
  }
  // A 32-bit value is written as two 16-bit halves whose order flips with the byte order, so
  // 0x00010002 becomes 02 00 01 00 little-endian and 00 01 00 02 big-endian.
  void U32(std::uint32_t v) {
    if (FLittle) {
      U16(v & 0xFFFF);
      U16(v >> 16);
    } else {
      U16(v >> 16);
      U16(v & 0xFFFF);
    }
  }

 private:
  bool FLittle;
};

// One IFD entry before layout: count is in units of the field type, while the byte size of value
// decides between inline and out-of-line storage.
struct Field {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  std::vector<std::uint8_t> value;  // in the block's byte order; for a pointer, filled in at layout
  int pointsTo = -1;                // the index of the piece whose offset is the value
};

// A piece of the block: an IFD (its table, then its values) or raw bytes (a thumbnail).
struct Piece {
  std::vector<Field> fields;
  std::vector<std::uint8_t> raw;
  bool isIfd = true;
  int next = -1;  // the IFD after this one (IFD0 -> IFD1)
  // Offset of the piece from the first byte of the TIFF header, set by the layout pass before
  // anything is written.
  std::uint32_t at = 0;
  // Must match exactly what the write pass emits: 2 bytes of entry count, 12 per entry, 4 for the
  // next-IFD offset, plus each value longer than four bytes padded to even length. An IFD of three
  // fields, one of them 19 bytes, takes 2 + 36 + 4 + 20 = 62 bytes.
  std::size_t Size() const {
    if (!isIfd) return raw.size() + raw.size() % 2;
    std::size_t size = 2 + 12 * fields.size() + 4;
    for (const Field& f : fields) {
      if (f.value.size() > 4) size += f.value.size() + f.value.size() % 2;
    }
    return size;
  }
};

}  // namespace

// The first eight bytes are fixed and the rest follow from the index, so a given size always
// yields the same bytes; the resize also cuts the signature when size is below eight.
std::vector<std::uint8_t> ExifMakerNoteBytes(std::size_t size) {
  // A maker note of a maker no reader knows: a signature, then the maker's own data.
  std::vector<std::uint8_t> note = {'L', 'U', 'M', 'O', 'R', 'A', 0, 1};
  for (std::size_t i = note.size(); i < size; ++i) note.push_back(std::uint8_t((i * 37 + 11) & 0xFF));
  note.resize(size);
  return note;
}

std::vector<std::uint8_t> ExifThumbnailBytes(std::size_t size) {
  // Shaped as a JPEG (start and end of image); nothing here decodes it.
  std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xDB};
  // Fills to two bytes short of size so the end marker lands last; the 0x7F mask keeps every
  // filler byte below 0xFF. For size 10: four start bytes, four filler bytes, then FF D9.
  for (std::size_t i = jpeg.size(); i + 2 < size; ++i) jpeg.push_back(std::uint8_t((i * 13 + 5) & 0x7F));
  jpeg.push_back(0xFF);
  jpeg.push_back(0xD9);
  jpeg.resize(size);
  return jpeg;
}

std::vector<std::uint8_t> MakeCameraExif(const TCameraExif& exif) {
  const bool little = exif.littleEndian;
  // A SHORT field of count 1 is given a trailing 0 so its encoded value is exactly four bytes and
  // stays inline.
  auto shorts = [little](std::initializer_list<std::uint32_t> values) {
    Bytes b(little);
    for (std::uint32_t v : values) b.U16(v);
    return b.out;
  };
  auto longs = [little](std::initializer_list<std::uint32_t> values) {
    Bytes b(little);
    for (std::uint32_t v : values) b.U32(v);
    return b.out;
  };
  auto ascii = [](const std::string& s) {
    std::vector<std::uint8_t> v(s.begin(), s.end());
    v.push_back(0);
    return v;
  };
  auto field = [](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::vector<std::uint8_t> value) {
    Field f;
    f.tag = tag;
    f.type = type;
    f.count = count;
    f.value = std::move(value);
    return f;
  };
  // The count includes the terminating NUL, so "LT-1 Pro" has count 9 and, being longer than four
  // bytes, goes after the table.
  auto text = [&](std::uint16_t tag, const std::string& s) {
    return field(tag, kAscii, static_cast<std::uint32_t>(s.size() + 1), ascii(s));
  };
  // Four zero bytes keep the field inline-sized until the write pass puts the target piece's
  // offset in their place.
  auto pointer = [](std::uint16_t tag, int to) {
    Field f;
    f.tag = tag;
    f.type = kLong;
    f.count = 1;
    f.value.assign(4, 0);
    f.pointsTo = to;
    return f;
  };

  // Pieces by index: 0 IFD0, 1 Exif IFD, 2 GPS IFD, 3 IFD1, 4 the thumbnail.
  std::vector<Piece> pieces(5);
  // The last two entries point at pieces 1 and 2, whose offsets are only known after layout.
  pieces[0].fields = {text(0x010F, "Lumora Test Camera"),
                      text(0x0110, "LT-1 Pro"),
                      field(0x0112, kShort, 1, shorts({exif.orientation, 0})),
                      field(0x011A, kRational, 1, longs({72, 1})),
                      field(0x011B, kRational, 1, longs({72, 1})),
                      field(0x0128, kShort, 1, shorts({2, 0})),
                      text(0x0132, exif.dateTimeOriginal),
                      pointer(0x8769, 1),
                      pointer(0x8825, 2)};
  pieces[1].fields = {field(0x829A, kRational, 1, longs({1, 120})), field(0x9000, kUndefined, 4, {'0', '2', '3', '2'}),
                      text(0x9003, exif.dateTimeOriginal)};
  // Optional entries are appended after the fixed ones, so the table's tags stay in ascending
  // order.
  if (exif.makerNoteBytes > 0) {
    pieces[1].fields.push_back(field(0x927C, kUndefined, static_cast<std::uint32_t>(exif.makerNoteBytes),
                                     ExifMakerNoteBytes(exif.makerNoteBytes)));
  }
  if (exif.userCommentBytes > 0) {
    // An eight-byte character-code header, then 'c' up to the requested size; a size below eight
    // truncates the header.
    std::vector<std::uint8_t> comment = {'A', 'S', 'C', 'I', 'I', 0, 0, 0};
    comment.resize(exif.userCommentBytes, 'c');
    pieces[1].fields.push_back(
        field(0x9286, kUndefined, static_cast<std::uint32_t>(comment.size()), std::move(comment)));
  }
  // The ASCII fields of count 2 carry two padding zeros to fill the four-byte slot, while each
  // three-RATIONAL value is 24 bytes and goes after the table.
  pieces[2].fields = {field(0x0000, kByte, 4, {2, 3, 0, 0}), field(0x0001, kAscii, 2, {'N', 0, 0, 0}),
                      field(0x0002, kRational, 3,
                            longs({kExifLatitude[0], kExifLatitude[1], kExifLatitude[2], kExifLatitude[3],
                                   kExifLatitude[4], kExifLatitude[5]})),
                      field(0x0003, kAscii, 2, {'E', 0, 0, 0}),
                      field(0x0004, kRational, 3,
                            longs({kExifLongitude[0], kExifLongitude[1], kExifLongitude[2], kExifLongitude[3],
                                   kExifLongitude[4], kExifLongitude[5]}))};
  std::vector<int> order = {0, 1, 2};
  // Without a thumbnail, pieces 3 and 4 are left out of the order, so they take no space and
  // IFD0's next offset stays 0.
  if (exif.thumbnailBytes > 0) {
    pieces[0].next = 3;
    pieces[3].fields = {field(0x0103, kShort, 1, shorts({6, 0})),
                        field(0x011A, kRational, 1, longs({72, 1})),
                        field(0x011B, kRational, 1, longs({72, 1})),
                        field(0x0128, kShort, 1, shorts({2, 0})),
                        pointer(0x0201, 4),
                        field(0x0202, kLong, 1, longs({static_cast<std::uint32_t>(exif.thumbnailBytes)}))};
    pieces[4].isIfd = false;
    pieces[4].raw = ExifThumbnailBytes(exif.thumbnailBytes);
    // Only the order differs between the two layouts; pointers are resolved from the layout either
    // way.
    if (exif.thumbnailFirst) {
      order = {0, 3, 4, 1, 2};
    } else {
      order = {0, 1, 2, 3, 4};
    }
  }

  // Layout starts after the eight-byte header (byte order mark, 42, IFD0 offset).
  std::uint32_t at = 8;
  for (int i : order) {
    pieces[i].at = at;
    at += static_cast<std::uint32_t>(pieces[i].Size());
  }
  Bytes out(little);
  out.out = little ? std::vector<std::uint8_t>{'I', 'I'} : std::vector<std::uint8_t>{'M', 'M'};
  out.U16(42);
  // Piece 0 starts every order, so IFD0 is always at 8.
  out.U32(8);
  for (int i : order) {
    const Piece& p = pieces[i];
    if (!p.isIfd) {
      out.out.insert(out.out.end(), p.raw.begin(), p.raw.end());
      if (p.raw.size() % 2) out.out.push_back(0);
      continue;
    }
    // Out-of-line values begin right after this IFD's table and next-IFD offset, exactly where
    // Size() counted them.
    std::uint32_t valueAt = p.at + 2 + 12 * static_cast<std::uint32_t>(p.fields.size()) + 4;
    std::vector<std::uint8_t> values;
    out.U16(static_cast<std::uint32_t>(p.fields.size()));
    for (const Field& f : p.fields) {
      out.U16(f.tag);
      out.U16(f.type);
      out.U32(f.count);
      if (f.pointsTo >= 0) {
        out.U32(pieces[f.pointsTo].at);
      } else if (f.value.size() > 4) {
        out.U32(valueAt + static_cast<std::uint32_t>(values.size()));
        values.insert(values.end(), f.value.begin(), f.value.end());
        if (f.value.size() % 2) values.push_back(0);
      } else {
        // Shorter values are zero-padded to fill the four-byte slot.
        std::vector<std::uint8_t> inline4 = f.value;
        inline4.resize(4, 0);
        out.out.insert(out.out.end(), inline4.begin(), inline4.end());
      }
    }
    // 0 ends the IFD chain.
    out.U32(p.next >= 0 ? pieces[p.next].at : 0);
    out.out.insert(out.out.end(), values.begin(), values.end());
  }
  return out.out;
}

// The leading big-endian 6 is the offset from the end of that field to the TIFF block, skipping
// the six-byte "Exif\0\0" header.
std::vector<std::uint8_t> ExifItemOf(const std::vector<std::uint8_t>& tiff) {
  std::vector<std::uint8_t> item = {0, 0, 0, 6, 'E', 'x', 'i', 'f', 0, 0};
  item.insert(item.end(), tiff.begin(), tiff.end());
  return item;
}

}  // namespace heiffix
