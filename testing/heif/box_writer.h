#pragma once
// Big-endian writing for the fixture generators, with ISO base media boxes whose sizes are filled in when
// they end (the HEIF builder) and plain fields (the ICC profile writer).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace heiffix {

class BoxWriter {
 public:
  std::vector<std::uint8_t> bytes;
  void U8(std::uint32_t v) { bytes.push_back(static_cast<std::uint8_t>(v)); }
  void U16(std::uint32_t v) {
    U8(v >> 8);
    U8(v);
  }
  void U32(std::uint64_t v) {
    U16(static_cast<std::uint32_t>(v >> 16));
    U16(static_cast<std::uint32_t>(v & 0xFFFF));
  }
  void Type(const std::string& t) { bytes.insert(bytes.end(), t.begin(), t.begin() + 4); }
  void Bytes(const std::vector<std::uint8_t>& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
  void Str(const std::string& s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    U8(0);
  }
  std::size_t Begin(const std::string& type) {
    const std::size_t at = bytes.size();
    U32(0);
    Type(type);
    return at;
  }
  std::size_t BeginFull(const std::string& type, int version, std::uint32_t flags) {
    const std::size_t at = Begin(type);
    U8(static_cast<std::uint32_t>(version));
    U8(flags >> 16);
    U16(flags & 0xFFFF);
    return at;
  }
  void End(std::size_t at) {
    const std::uint64_t size = bytes.size() - at;
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
  }
};

}  // namespace heiffix
