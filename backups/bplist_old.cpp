/*
 * Converts a binary property list file into indented XML text. The trailer is read and checked
 * with the shared format helpers. TConverter then walks down from the top object, decoding each
 * object at its offset. It appends one line per scalar, or an open and a close tag around an
 * array's or dictionary's children. The whole text is built in memory and written only when the
 * walk succeeds; any failure removes the output file. onPath_ marks the containers on the current
 * path, so a container that holds itself is refused, while one shared by two parents is written
 * twice.
 */
#include "backups/bplist_old.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <vector>

#include "backups/bplist_format.h"
#include "foundation/byte_helpers.h"
#include "foundation/new_encd_decd.h"
#include "platform/rtl/file_io.h"

namespace lumora {

namespace bf = bplist_format;

// Reads only the first six bytes. A file that cannot be opened or holds fewer than six bytes gives
// false, and the comparison is case-sensitive.
bool IsBinaryPlist(const std::string& fileName) {
  rtl::TFileHandle file = rtl::OpenRegularFileForRead(fileName);
  char magic[6];
  return file && rtl::ReadFull(file.Get(), magic, 6) == 6 && std::string(magic, 6) == "bplist";
}

namespace {

// A real as sign, whole part, point and the digits of its binary fraction.
std::string RealText(double value) {
  // Non-finite values are written as 0. Negative zero keeps its sign and becomes "-0.0".
  if (!std::isfinite(value)) return "0";
  std::string out = std::signbit(value) ? "-" : "";
  value = std::fabs(value);
  const double whole = std::floor(value);
  char buffer[400];
  // The floored value has no fraction, so %.0f writes every digit of the whole part; even the
  // largest double's 309 digits fit the 400-byte buffer.
  std::snprintf(buffer, sizeof buffer, "%.0f", whole);
  out += buffer;
  out += '.';
  double fraction = value - whole;
  std::string digits;
  // At most 17 decimal digits are taken, each the floor of the fraction times ten, stopping once
  // the fraction is exactly zero. Example 0.25: 2.5 gives digit 2 and leaves 0.5, 5.0 gives digit
  // 5 and leaves 0, so the text is "0.25".
  for (int i = 0; i < 17 && fraction > 0; ++i) {
    fraction *= 10;
    const double digit = std::floor(fraction);
    digits += static_cast<char>('0' + static_cast<int>(digit));
    fraction -= digit;
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  // Trailing zeros are trimmed first, and an empty digit string becomes "0", so 3.0 gives "3.0".
  return out + (digits.empty() ? "0" : digits);
}

// Keeps references to the caller's data and trailer, which must outlive it, and appends everything
// to the public text.
class TConverter {
 public:
  TConverter(const std::vector<uint8_t>& data, const bf::TTrailer& trailer) : data_(data), trailer_(trailer) {
    // One path flag per object index, so any index below ObjectCount can be marked.
    onPath_.assign(trailer.ObjectCount, 0);
  }
  std::string text;

  // Writes object index at the indent; false when it cannot be converted.
  bool Write(uint64_t index, const std::string& indent, int depth, bool asKey = false) {
    // Depth counts container levels, starting at 0 for the top object. An index outside the object
    // count, or nesting past kMaxDepth, fails the whole conversion.
    if (index >= trailer_.ObjectCount || depth > bf::kMaxDepth) return false;
    uint64_t offset = 0;
    // An object's entry sits at OffsetTableOffset + index × OffsetSize, read big-endian; with
    // 2-byte offsets, index 3 reads table bytes 6 and 7.
    BytesToUIntBE(data_, trailer_.OffsetTableOffset + index * trailer_.OffsetSize, trailer_.OffsetSize, offset);
    // The offset must come after the 8-byte header and before the offset table, which also keeps
    // the marker read below inside the data.
    if (offset < bf::kHeaderSize || offset >= trailer_.OffsetTableOffset) return false;
    const uint8_t marker = data_[offset];
    // Null and fill write nothing and still count as success.
    if (marker == 0x00 || marker == 0x0F) return true;
    // Booleans need no decoding. Used as a key they give an empty key element, since no key text
    // is passed.
    if (marker == 0x08 || marker == 0x09) return Line(indent, marker == 0x09 ? "<true/>" : "<false/>", asKey);
    bf::TDecodedObject object;
    // These are decoded by their own kind: 0x33 is the 8-byte date, and the high nibbles are
    // integer, real, data, ASCII string, UTF-16 string, UID and array.
    if (marker == 0x33 || (marker >> 4) == 0x1 || (marker >> 4) == 0x2 || (marker >> 4) == 0x4 ||
        (marker >> 4) == 0x5 || (marker >> 4) == 0x6 || (marker >> 4) == 0x8 || (marker >> 4) == 0xA) {
      if (bf::DecodeObject(data_, offset, trailer_.OffsetTableOffset, trailer_.ObjectRefSize, object) !=
          bf::TDecodeResult::Ok) {
        return false;
      }
    } else {
      // Any other marker is taken for a dictionary.
      if (bf::DecodeObject(data_, offset, trailer_.OffsetTableOffset, trailer_.ObjectRefSize, object, true) !=
          bf::TDecodeResult::Ok) {
        return false;
      }
    }
    const std::vector<uint8_t>& b = object.Data;
    switch (object.Kind) {
      case bf::kInteger: {
        uint64_t value = 0;
        BytesToUIntBE(b, 0, b.size(), value);
        // Only the low 32 bits are shown, read as signed. Both a stored -1 and 0xFFFFFFFF
        // therefore print -1.
        return Line(indent, Tag("integer", std::to_string(static_cast<int32_t>(static_cast<uint32_t>(value)))), asKey,
                    std::to_string(static_cast<int32_t>(static_cast<uint32_t>(value))));
      }
      case bf::kReal: {
        // Only an 8-byte real is converted; a 4-byte real is shown as 0.
        const std::string value = b.size() == 8 ? RealText(bf::DoubleFromBE(b)) : "0";
        return Line(indent, Tag("real", value), asKey, value);
      }
      case bf::kDate: {
        int64_t unixTime = 0;
        // The date is rounded to the nearest Unix second, halves to even, so 1.0 second after 2001
        // gives 978307201. NaN or an out-of-range date fails the conversion.
        if (!bf::AppleDateToUnixRounded(bf::DoubleFromBE(b), unixTime)) return false;
        return Line(indent, Tag("date", std::to_string(unixTime)), asKey, std::to_string(unixTime));
      }
      case bf::kData: {
        // An empty data object fails the whole conversion rather than giving an empty element.
        if (b.empty()) return false;
        const std::string value = EncodeBase64Buffer(b.data(), static_cast<int64_t>(b.size()), true, false);
        return Line(indent, Tag("data", value), asKey, value);
      }
      case bf::kAsciiString: {
        const std::string value = bf::XmlEscape(std::string(b.begin(), b.end()));
        return Line(indent, Tag("string", value), asKey, value);
      }
      case bf::kUtf16String: {
        const std::string value = bf::Utf16BEToUtf8(b);
        return Line(indent, Tag("string", value), asKey, value);
      }
      // A UID's value is not shown, only an empty element.
      case bf::kUID: return Line(indent, "<uid></uid>", asKey, "");
      case bf::kArray: {
        // A container can never be a key. Each child is written four spaces deeper, and the first
        // failing child aborts the whole walk.
        if (asKey || !Enter(index)) return false;
        text += indent + "    <array>\n";
        for (uint64_t ref : object.Refs) {
          if (!Write(ref, indent + "    ", depth + 1)) return false;
        }
        text += indent + "    </array>\n";
        return Leave(index);
      }
      default: {  // dictionary
        if (asKey || !Enter(index)) return false;
        // The dictionary tag uses the bare indent, while the array tag adds four spaces. At the
        // top, <dict> starts its line, its keys and values get eight spaces, and an array among
        // them has <array> at eight and its elements at twelve.
        text += indent + "<dict>\n";
        for (size_t i = 0; i < object.Refs.size(); ++i) {
          // Each key is written as a key element, followed by its value from the same position in
          // ValueRefs.
          if (!Write(object.Refs[i], indent + "    ", depth + 1, true)) return false;
          if (!Write(object.ValueRefs[i], indent + "    ", depth + 1)) return false;
        }
        text += indent + "</dict>\n";
        return Leave(index);
      }
    }
  }

 private:
  static std::string Tag(const std::string& name, const std::string& value) {
    return "<" + name + ">" + value + "</" + name + ">";
  }
  bool Line(const std::string& indent, const std::string& element, bool asKey, const std::string& keyText = "") {
    // Every element line gets four spaces past the indent. For a key, the element is replaced by a
    // key element holding keyText, the value's text form.
    text += indent + "    " + (asKey ? Tag("key", keyText) : element) + "\n";
    return true;
  }
  // Enter and Leave bracket a container's children. The flag is cleared afterwards, so only an
  // index already on the current path is refused. The output cap grows with the input: a 1000-byte
  // file may reach 1000 × 64 + 65536 = 129536 characters before a further container is refused.
  bool Enter(uint64_t index) {
    if (onPath_[index]) return false;  // a container that holds itself
    onPath_[index] = 1;
    if (text.size() > data_.size() * 64 + 65536) return false;  // shared containers beyond reason
    return true;
  }
  bool Leave(uint64_t index) {
    onPath_[index] = 0;
    return true;
  }

  const std::vector<uint8_t>& data_;
  const bf::TTrailer& trailer_;
  std::vector<uint8_t> onPath_;
};

}  // namespace

bool ConvertBinaryPlistToXml(const std::string& inputFile, const std::string& outputFile) {
  std::error_code error;
  if (!std::filesystem::exists(inputFile, error)) {
    std::cout << "File " << inputFile << " not found!" << std::endl;
    return false;
  }
  if (!IsBinaryPlist(inputFile)) {
    std::cout << "File " << inputFile << " is not a binary plist!" << std::endl;
    return false;
  }
  std::vector<uint8_t> data;
  if (!rtl::ReadWholeFile(inputFile, data)) return false;
  bf::TTrailer trailer;
  bool converted = false;
  // The closing plist tag is appended only after the walk succeeds.
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n";
  // Offset and reference widths must be 1 to 8 bytes, and the offset table must fit, before any
  // lookup; otherwise converted stays false.
  if (bf::ReadTrailer(data, trailer) && trailer.OffsetSize >= 1 && trailer.OffsetSize <= 8 &&
      trailer.ObjectRefSize >= 1 && trailer.ObjectRefSize <= 8 && bf::OffsetTableFits(data, trailer)) {
    TConverter converter(data, trailer);
    converted = converter.Write(trailer.TopObjectIndex, "", 0);
    text += converter.text;
  }
  // A failed conversion deletes any earlier output file, so no stale result remains.
  if (!converted) {
    std::filesystem::remove(outputFile, error);
    return false;
  }
  text += "</plist>\n";
  // A failed write also removes whatever output may be left.
  if (!rtl::ReplaceFileAtomically(outputFile, text)) {
    std::filesystem::remove(outputFile, error);
    return false;
  }
  return true;
}

}  // namespace lumora
