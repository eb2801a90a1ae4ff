/*
 * Converts bytes to and from standard base64 text with the '+' and '/' alphabet.
 * EncodeBase64Buffer emits four characters for every three input bytes and pads the last group
 * with '='. DecodeBase64ToBytes skips every character outside the alphabet, so padding and
 * whitespace are simply passed over.
 */
#pragma once
// A stand-in for the base64 codec until it lands on this branch.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/sys_utils.h"

namespace lumora {

inline std::string EncodeBase64Buffer(const void* data, int64_t size, bool /*lineBreaks*/, int /*indent*/) {
  static const char* const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto* p = static_cast<const uint8_t*>(data);
  std::string out;
  // A final group of one byte yields two characters and "==", and a group of two bytes yields
  // three characters and "=". A size of 0 gives an empty string without reading data.
  for (int64_t i = 0; i < size; i += 3) {
    uint32_t n = uint32_t{p[i]} << 16;
    if (i + 1 < size) n |= uint32_t{p[i + 1]} << 8;
    if (i + 2 < size) n |= p[i + 2];
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += i + 1 < size ? alphabet[(n >> 6) & 63] : '=';
    out += i + 2 < size ? alphabet[n & 63] : '=';
  }
  return out;
}

inline rtl::TBytes DecodeBase64ToBytes(std::string_view text) {
  rtl::TBytes out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = -1;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    // Any other character, '=' included, is dropped without an error.
    if (v < 0) continue;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    // Two characters carry 12 bits: one byte goes out and 4 bits stay. After each step bits is
    // below 8, so bits shifted out of the top of acc are never read, and a remainder under 8 bits
    // at the end is discarded.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(acc >> bits));
    }
  }
  return out;
}

}  // namespace lumora
