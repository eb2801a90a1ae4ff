/*
 * Converts between byte arrays and integers or text. One big-endian reader serves every integer
 * conversion, the span forms check bounds with Fits before they read, and one hex encoder produces
 * both the upper-case text and the lower-case SHA-1 digest. Bad sizes are traced to the debug
 * output and answered with 0 or an empty result instead of an exception.
 */
#include "foundation/byte_helpers.h"

#include <openssl/evp.h>

#include <array>

#include "foundation/debug_log.h"

namespace lumora {

namespace {

// Folds bytes in most-significant first: {0x12, 0x34} gives 0x1234. width is not checked here;
// every caller keeps it at 8 or below, so no byte is shifted out.
uint64_t ReadBE(const uint8_t* p, size_t width) {
  uint64_t v = 0;
  for (size_t i = 0; i < width; ++i) v = (v << 8) | p[i];
  return v;
}

// Written as a subtraction so that offset + width cannot overflow, and offset is compared first so
// that size − offset cannot wrap. With 10 bytes, offset 8 and width 4: 4 > 2 gives false.
bool Fits(std::span<const uint8_t> data, size_t offset, size_t width) {
  return offset <= data.size() && width <= data.size() - offset;
}

// High nibble first: 0xA7 becomes "A7"; count 0 gives an empty string.
std::string Hex(const uint8_t* p, size_t count, const char* digits) {
  std::string out(count * 2, '0');
  for (size_t i = 0; i < count; ++i) {
    out[2 * i] = digits[p[i] >> 4];
    out[2 * i + 1] = digits[p[i] & 0x0F];
  }
  return out;
}

constexpr const char* kUpper = "0123456789ABCDEF";
constexpr const char* kLower = "0123456789abcdef";

}  // namespace

uint16_t BytesToWordBE(const uint8_t* p) { return static_cast<uint16_t>(ReadBE(p, 2)); }
// The signed forms reinterpret the unsigned value: 0xFFFE gives −2.
int16_t BytesToSmallIntBE(const uint8_t* p) { return static_cast<int16_t>(BytesToWordBE(p)); }
uint32_t BytesToCardinalBE(const uint8_t* p) { return static_cast<uint32_t>(ReadBE(p, 4)); }
int32_t BytesToIntegerBE(const uint8_t* p) { return static_cast<int32_t>(BytesToCardinalBE(p)); }
uint64_t BytesToUInt64BE(const uint8_t* p) { return ReadBE(p, 8); }
int64_t BytesToInt64BE(const uint8_t* p) { return static_cast<int64_t>(BytesToUInt64BE(p)); }

bool BytesToUIntBE(std::span<const uint8_t> data, size_t offset, size_t width, uint64_t& value) {
  // Width 0 or above 8 is refused just as a short span is; value is left untouched on false.
  if (width < 1 || width > 8 || !Fits(data, offset, width)) return false;
  value = ReadBE(data.data() + offset, width);
  return true;
}

bool BytesToWordBE(std::span<const uint8_t> data, size_t offset, uint16_t& value) {
  if (!Fits(data, offset, 2)) return false;
  value = BytesToWordBE(data.data() + offset);
  return true;
}
bool BytesToSmallIntBE(std::span<const uint8_t> data, size_t offset, int16_t& value) {
  if (!Fits(data, offset, 2)) return false;
  value = BytesToSmallIntBE(data.data() + offset);
  return true;
}
bool BytesToCardinalBE(std::span<const uint8_t> data, size_t offset, uint32_t& value) {
  if (!Fits(data, offset, 4)) return false;
  value = BytesToCardinalBE(data.data() + offset);
  return true;
}
bool BytesToIntegerBE(std::span<const uint8_t> data, size_t offset, int32_t& value) {
  if (!Fits(data, offset, 4)) return false;
  value = BytesToIntegerBE(data.data() + offset);
  return true;
}
bool BytesToUInt64BE(std::span<const uint8_t> data, size_t offset, uint64_t& value) {
  if (!Fits(data, offset, 8)) return false;
  value = BytesToUInt64BE(data.data() + offset);
  return true;
}
bool BytesToInt64BE(std::span<const uint8_t> data, size_t offset, int64_t& value) {
  if (!Fits(data, offset, 8)) return false;
  value = BytesToInt64BE(data.data() + offset);
  return true;
}

uint64_t TBytesToUIntBE(std::span<const uint8_t> bytes, int64_t size) {
  // A short array returns 0 before the size switch, so it is never traced, even for an unsupported
  // size; sizes of 0 or less skip this check and are traced by the default case. Example: size 3
  // over {1, 2, 3} gives 0x010203.
  if (size > 0 && bytes.size() < static_cast<uint64_t>(size)) return 0;
  switch (size) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 8: return ReadBE(bytes.data(), static_cast<size_t>(size));
    default: DebugLog("TBytesToUIntBE 1 Size Error", dlError); return 0;
  }
}

TBytes UIntToTBytesBE(uint64_t value) {
  // The thresholds give 1, 2, 4 or 8 bytes and never 3: 0xFF takes 1 byte, 0x100 takes 2, 0x10000
  // takes 4 and 0x100000000 takes 8.
  if (value < 0x100) return UIntToTBytesBE(value, 1);
  if (value < 0x10000) return UIntToTBytesBE(value, 2);
  if ((value >> 32) == 0) return UIntToTBytesBE(value, 4);
  return UIntToTBytesBE(value, 8);
}

TBytes UIntToTBytesBE(uint64_t value, int64_t size) {
  // A negative size gives an empty vector; size 3 gives three zero bytes after the trace.
  TBytes out(size > 0 ? static_cast<size_t>(size) : 0, 0);
  if (size != 1 && size != 2 && size != 4 && size != 8) {
    DebugLog("UIntToTBytesBE 2 Size test", dlError);
    return out;
  }
  // Fills from the last byte backwards, shifting out 8 bits each step: 0x1234 in 4 bytes gives 00
  // 00 12 34, and bytes above the size are dropped, so 0x123456 in 2 bytes gives 34 56.
  for (int64_t i = size - 1; i >= 0; --i) {
    out[static_cast<size_t>(i)] = static_cast<uint8_t>(value);
    value >>= 8;
  }
  return out;
}

int ByteSizeToLog2(int64_t size) {
  switch (size) {
    case 8: return 3;
    case 4: return 2;
    case 2: return 1;
    default: return 0;
  }
}

std::string TBytesToHex(std::span<const uint8_t> bytes, size_t count) {
  if (bytes.size() < count) {
    OutputDebugString("TBytesToHex");
    return {};
  }
  return Hex(bytes.data(), count, kUpper);
}

std::string TBytesToHex(std::span<const uint8_t> bytes) { return Hex(bytes.data(), bytes.size(), kUpper); }

std::string BufferToHex(const void* buffer, size_t count) {
  return Hex(static_cast<const uint8_t*>(buffer), count, kUpper);
}

std::string Sha1HexOfBytes(std::span<const uint8_t> bytes) {
  std::array<uint8_t, EVP_MAX_MD_SIZE> digest{};
  unsigned int len = 0;
  // A failed digest and a length other than SHA-1's 20 bytes are both traced and give an empty
  // string; only this text is lower-case.
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &len, EVP_sha1(), nullptr) != 1 || len != 20) {
    DebugLog("Sha1HexOfBytes Digest Error", dlError);
    return {};
  }
  return Hex(digest.data(), len, kLower);
}

}  // namespace lumora
