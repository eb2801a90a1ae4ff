#pragma once
// The binary property-list format as both readers see it: the trailer, the offset table and one object's
// marker and payload. Every read is checked against the data: an offset, a count or a width that does not
// fit gives a refusal, never a read past the end or an allocation larger than the data.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/byte_helpers.h"

namespace lumora::bplist_format {

// Kind values: the marker with its low four bits cleared, or the whole marker for the one-byte kinds.
constexpr int kNull = 0;
constexpr int kFalse = 8;
constexpr int kTrue = 9;
constexpr int kFill = 15;
constexpr int kInteger = 16;
constexpr int kReal = 32;
constexpr int kDate = 48;
constexpr int kData = 64;
constexpr int kAsciiString = 80;
constexpr int kUtf16String = 96;
constexpr int kUID = 128;
constexpr int kArray = 160;
constexpr int kSet = 192;
constexpr int kDict = 208;

constexpr uint64_t kHeaderSize = 8;
constexpr uint64_t kTrailerSize = 32;
// Deeper nesting than this is taken for a corrupt or hostile document.
constexpr int kMaxDepth = 512;

// Seconds from 1970-01-01 to 2001-01-01, the epoch of property-list dates.
constexpr int64_t kAppleEpochDelta = 978307200;

struct TTrailer {
  uint8_t Unused6[6] = {0, 0, 0, 0, 0, 0};
  uint8_t OffsetSize = 0;
  uint8_t ObjectRefSize = 0;
  uint64_t ObjectCount = 0;
  uint64_t TopObjectIndex = 0;
  uint64_t OffsetTableOffset = 0;
};

// False when the data cannot hold the header and a trailer.
bool ReadTrailer(std::span<const uint8_t> data, TTrailer& trailer);

// True when the offset table lies wholly between the header and the trailer.
bool OffsetTableFits(std::span<const uint8_t> data, const TTrailer& trailer);

enum class TDecodeResult {
  Ok,
  NotDecoded,   // null, fill, set, or a width the readers do not take
  Invalid,      // markers 0x01-0x07 and 0x0A-0x0E
  Unknown,      // markers 0x7n, 0x9n, 0xBn, 0xEn, 0xFn
  OutOfBounds,  // the object does not fit between its offset and the end of the object area
};

struct TDecodedObject {
  int Kind = 0;
  uint8_t Marker = 0;
  TBytes Data;                      // payload bytes as stored; for false and true the marker byte
  uint64_t DataLen = 0;             // payload bytes, or the element count of an array or dictionary
  std::vector<uint64_t> Refs;       // array elements, or dictionary keys
  std::vector<uint64_t> ValueRefs;  // dictionary values
  uint64_t EncodedSize = 0;         // marker, count and payload bytes
};

// Decodes the object at offset, which with its payload must lie inside [kHeaderSize, end). References are
// unsigned big-endian numbers of refSize bytes (1 to 8).
// asDictionary reads any marker as a dictionary's (the older converter's rule).
TDecodeResult DecodeObject(std::span<const uint8_t> data, uint64_t offset, uint64_t end, unsigned refSize,
                           TDecodedObject& object, bool asDictionary = false);

// The budget of payload the decoded objects of one document may take together: objects do not overlap in
// a real document, so a document whose offsets point many times at one large object is refused beyond it.
uint64_t DecodeBudget(const TTrailer& trailer);

// Big-endian helpers for the getters.
double DoubleFromBE(std::span<const uint8_t> bytes);  // 8 bytes
float SingleFromBE(std::span<const uint8_t> bytes);   // 4 bytes
TBytes DoubleToBE(double value);

// UTF-16 big-endian bytes to UTF-8 (unpaired surrogates become U+FFFD; an odd last byte is dropped).
std::string Utf16BEToUtf8(std::span<const uint8_t> bytes);
TBytes Utf8ToUtf16BE(const std::string& text);

// A string's text as property-list XML shows it: "&", "<", ">" and the double quote as entities; the
// apostrophe and every other byte kept.
std::string XmlEscape(std::string_view text);

// Whole seconds since 1970 for a property-list date (seconds since 2001), rounded down or to the nearest
// second with halves to even. False for NaN, infinities and values out of a 64-bit range.
bool AppleDateToUnixFloor(double seconds, int64_t& unixTime);
bool AppleDateToUnixRounded(double seconds, int64_t& unixTime);
// Unix seconds of the years 1 to 9999, the range a date-time can show.
bool UnixTimeInDateRange(int64_t unixTime);

}  // namespace lumora::bplist_format
