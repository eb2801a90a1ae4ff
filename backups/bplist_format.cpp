/*
 * Reads the raw layout of a binary property list: the trailer at the end of the data, the bounds
 * of the offset table, and single objects decoded from their marker byte into bytes or reference
 * lists. Every object read is checked against the end the caller passes, which BPListRead sets to
 * the start of the offset table. A failure comes back as a TDecodeResult that tells an
 * out-of-range object apart from a kind left undecoded, invalid or unknown. DecodeBudget gives the
 * caller a cap on total decoded bytes. The other helpers convert big-endian floats, UTF-16 text
 * and Apple dates, and escape text for XML.
 */
#include "backups/bplist_format.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "platform/rtl/rounding.h"
#include "platform/rtl/text_encoding.h"

namespace lumora::bplist_format {

bool ReadTrailer(std::span<const uint8_t> data, TTrailer& trailer) {
  // The trailer holds six unused bytes, then the offset width and the reference width, then the
  // object count, the top object index and the offset-table offset as 8-byte big-endian numbers.
  // None of these values is checked here; OffsetTableFits and BPListRead check them.
  if (data.size() < kHeaderSize + kTrailerSize) return false;
  const size_t at = data.size() - kTrailerSize;
  std::memcpy(trailer.Unused6, data.data() + at, 6);
  trailer.OffsetSize = data[at + 6];
  trailer.ObjectRefSize = data[at + 7];
  trailer.ObjectCount = BytesToUInt64BE(data.data() + at + 8);
  trailer.TopObjectIndex = BytesToUInt64BE(data.data() + at + 16);
  trailer.OffsetTableOffset = BytesToUInt64BE(data.data() + at + 24);
  return true;
}

bool OffsetTableFits(std::span<const uint8_t> data, const TTrailer& trailer) {
  // A zero offset width is refused before it can divide.
  if (data.size() < kHeaderSize + kTrailerSize || trailer.OffsetSize == 0) return false;
  const uint64_t tableEnd = data.size() - kTrailerSize;
  if (trailer.OffsetTableOffset < kHeaderSize || trailer.OffsetTableOffset > tableEnd) return false;
  // Dividing the room, instead of multiplying count by width, avoids overflow. With 68 bytes
  // between the table start and the trailer and a width of 2, 34 objects fit and 35 are refused.
  return trailer.ObjectCount <= (tableEnd - trailer.OffsetTableOffset) / trailer.OffsetSize;
}

// The budget is four times the bytes before the table, plus 64.
uint64_t DecodeBudget(const TTrailer& trailer) { return trailer.OffsetTableOffset * 4 + 64; }

namespace {

// The count of a data, string, array or dictionary object and where its payload starts.
TDecodeResult ReadCount(std::span<const uint8_t> data, uint64_t offset, uint64_t end, uint64_t& count,
                        uint64_t& payload) {
  // A nibble below 15 is the count itself. A nibble of 15 means the count follows as an integer
  // object whose low nibble m gives a width of 2^m bytes: for 0x5F 0x10 0x20 the count is 32 and
  // the payload starts three bytes in.
  const unsigned low = data[offset] & 0x0F;
  if (low < 15) {
    count = low;
    payload = offset + 1;
    return TDecodeResult::Ok;
  }
  if (offset + 2 > end) return TDecodeResult::OutOfBounds;
  const unsigned m = data[offset + 1] & 0x0F;
  // Only widths 1, 2, 4 and 8 are read; a larger nibble leaves the object undecoded.
  if (m > 3) return TDecodeResult::NotDecoded;
  const unsigned width = 1u << m;
  if (offset + 2 + width > end) return TDecodeResult::OutOfBounds;
  BytesToUIntBE(data, offset + 2, width, count);
  payload = offset + 2 + width;
  return TDecodeResult::Ok;
}

TDecodeResult TakeBytes(std::span<const uint8_t> data, uint64_t offset, uint64_t payload, uint64_t count, uint64_t end,
                        TDecodedObject& object) {
  // Comparing count with the room left avoids overflow in payload + count.
  if (payload > end || count > end - payload) return TDecodeResult::OutOfBounds;
  object.Data.assign(data.begin() + payload, data.begin() + payload + count);
  // EncodedSize runs from the marker to the end of the payload; BPListRead charges it against its
  // budget.
  object.EncodedSize = payload + count - offset;
  return TDecodeResult::Ok;
}

TDecodeResult TakeRefs(std::span<const uint8_t> data, uint64_t payload, uint64_t count, unsigned refSize, uint64_t end,
                       std::vector<uint64_t>& refs) {
  // Division keeps count * refSize from overflowing.
  if (payload > end || count > (end - payload) / refSize) return TDecodeResult::OutOfBounds;
  refs.resize(count);
  for (uint64_t i = 0; i < count; ++i) BytesToUIntBE(data, payload + i * refSize, refSize, refs[i]);
  return TDecodeResult::Ok;
}

}  // namespace

TDecodeResult DecodeObject(std::span<const uint8_t> data, uint64_t offset, uint64_t end, unsigned refSize,
                           TDecodedObject& object, bool asDictionary) {
  // The object is reset first so that no data from a previous call survives a failure.
  object = TDecodedObject();
  // end is clamped to data, so a larger end from the caller cannot lead past the buffer.
  if (end > data.size()) end = data.size();
  if (offset < kHeaderSize || offset >= end) return TDecodeResult::OutOfBounds;
  if (refSize < 1 || refSize > 8) return TDecodeResult::NotDecoded;
  const uint8_t marker = data[offset];
  // asDictionary reads the object as a dictionary whatever its marker says.
  const unsigned high = asDictionary ? 0xD : marker >> 4;
  const unsigned low = marker & 0x0F;
  object.Marker = marker;
  // Kind is the high nibble shifted up; for example, marker 0x5A gives 0x50.
  object.Kind = static_cast<int>(high << 4);
  uint64_t count = 0;
  uint64_t payload = 0;
  TDecodeResult result;
  switch (high) {
    case 0x0:
      // False and true keep the whole marker as their kind and data, null 0x00 and fill 0x0F are
      // left undecoded, and any other marker in this row is invalid.
      if (marker == 0x08 || marker == 0x09) {
        object.Kind = marker;
        object.Data = {marker};
        object.DataLen = 1;
        object.EncodedSize = 1;
        return TDecodeResult::Ok;
      }
      if (marker == 0x00 || marker == 0x0F) return TDecodeResult::NotDecoded;
      return TDecodeResult::Invalid;
    case 0x1:  // integer
      // Integers are 1, 2, 4 or 8 bytes wide.
      if (low > 3) return TDecodeResult::NotDecoded;
      object.DataLen = 1u << low;
      return TakeBytes(data, offset, offset + 1, object.DataLen, end, object);
    case 0x8:  // UID: the nibble is the byte count less one, as Apple's writer sets it
      if (low > 7) return TDecodeResult::NotDecoded;
      object.DataLen = low + 1u;
      return TakeBytes(data, offset, offset + 1, object.DataLen, end, object);
    case 0x2:  // real: the bytes are kept whatever their width
      // The width 1 << low can reach 32768 bytes; TakeBytes still bounds it by end.
      object.DataLen = uint64_t{1} << low;
      return TakeBytes(data, offset, offset + 1, object.DataLen, end, object);
    case 0x3:  // date
      if (low != 3) return TDecodeResult::NotDecoded;
      object.DataLen = 8;
      return TakeBytes(data, offset, offset + 1, 8, end, object);
    case 0x4:
    case 0x5:
    case 0x6:
      result = ReadCount(data, offset, end, count, payload);
      if (result != TDecodeResult::Ok) return result;
      if (high == 0x6) {
        // The count is in UTF-16 units and is checked against half the room before doubling, so
        // the product cannot overflow.
        if (count > (end - std::min(end, payload)) / 2) return TDecodeResult::OutOfBounds;
        count *= 2;
      }
      object.DataLen = count;
      return TakeBytes(data, offset, payload, count, end, object);
    case 0xA:
      result = ReadCount(data, offset, end, count, payload);
      if (result != TDecodeResult::Ok) return result;
      result = TakeRefs(data, payload, count, refSize, end, object.Refs);
      if (result != TDecodeResult::Ok) return result;
      object.DataLen = count;
      object.EncodedSize = payload + count * refSize - offset;
      return TDecodeResult::Ok;
    // Sets are left undecoded, and markers with high nibble 0x7, 0x9, 0xB, 0xE or 0xF fall through
    // to Unknown.
    case 0xC: return TDecodeResult::NotDecoded;
    case 0xD:
      result = ReadCount(data, offset, end, count, payload);
      if (result != TDecodeResult::Ok) return result;
      // This one check covers both reference lists, so the TakeRefs calls below cannot fail and
      // their results are ignored. For refSize 2 and 20 bytes of room, at most 5 key-value pairs
      // are accepted.
      if (count > (end - std::min(end, payload)) / refSize / 2) return TDecodeResult::OutOfBounds;
      TakeRefs(data, payload, count, refSize, end, object.Refs);
      // Value references start right after all the key references.
      TakeRefs(data, payload + count * refSize, count, refSize, end, object.ValueRefs);
      object.DataLen = count;
      object.EncodedSize = payload + 2 * count * refSize - offset;
      return TDecodeResult::Ok;
    default: return TDecodeResult::Unknown;
  }
}

double DoubleFromBE(std::span<const uint8_t> bytes) {
  uint64_t bits = 0;
  BytesToUIntBE(bytes, 0, 8, bits);
  return std::bit_cast<double>(bits);
}

float SingleFromBE(std::span<const uint8_t> bytes) {
  uint64_t bits = 0;
  BytesToUIntBE(bytes, 0, 4, bits);
  return std::bit_cast<float>(static_cast<uint32_t>(bits));
}

TBytes DoubleToBE(double value) { return UIntToTBytesBE(std::bit_cast<uint64_t>(value), 8); }

std::string Utf16BEToUtf8(std::span<const uint8_t> bytes) {
  // An odd trailing byte is dropped: 00 41 00 gives one unit, "A".
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
  }
  return rtl::Utf16ToUtf8(units);
}

TBytes Utf8ToUtf16BE(const std::string& text) {
  const std::u16string units = rtl::Utf8ToUtf16(text);
  TBytes bytes;
  bytes.reserve(units.size() * 2);
  for (char16_t unit : units) {
    // Each unit is written high byte first.
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
  }
  return bytes;
}

namespace {

// Far beyond any date a calendar can show, and far from the ends of the 64-bit range.
constexpr double kDateLimit = 4.0e15;

}  // namespace

std::string XmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      // Only these four characters are escaped; an apostrophe passes through unchanged.
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

bool AppleDateToUnixFloor(double seconds, int64_t& unixTime) {
  // Refusing NaN, infinities and magnitudes above kDateLimit keeps both the cast to int64 and the
  // addition of kAppleEpochDelta in range.
  if (!std::isfinite(seconds) || std::fabs(seconds) > kDateLimit) return false;
  unixTime = static_cast<int64_t>(std::floor(seconds)) + kAppleEpochDelta;
  return true;
}

bool AppleDateToUnixRounded(double seconds, int64_t& unixTime) {
  if (!std::isfinite(seconds) || std::fabs(seconds) > kDateLimit) return false;
  // The checks are the same as in the floor variant; only the way fractions are taken differs,
  // here through rtl::RoundHalfEven.
  unixTime = rtl::RoundHalfEven(seconds) + kAppleEpochDelta;
  return true;
}

// The bounds are the first second of year 1 and the last second of year 9999, matching what
// GetDate accepts.
bool UnixTimeInDateRange(int64_t unixTime) { return unixTime >= -62135596800LL && unixTime <= 253402300799LL; }

}  // namespace lumora::bplist_format
