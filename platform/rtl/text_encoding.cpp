/*
 * Converts text between UTF-8, UTF-16 and Latin-1, with Utf8SequenceAt as the single decoder
 * behind every UTF-8 reader here. Utf8ToUtf16 turns each broken sequence into U+FFFD.
 * BytesToUtf16Escaped instead maps each undecodable byte to a lone low surrogate, so
 * Utf16EscapedToBytes can restore the exact bytes. The Latin-1 pair maps one unit per byte, and
 * its UTF-8 forms pass through UTF-16. The remaining functions pack UTF-16 as little-endian bytes
 * and percent-encode paths.
 */
#include "platform/rtl/text_encoding.h"

namespace rtl {

// The code point's range picks the byte count. The lead byte carries the length marker and the top
// bits, and each following byte carries 6 bits under 0x80; U+20AC gives E2 82 AC. Nothing here
// checks for surrogates or values past U+10FFFF; the callers in this file pass only non-surrogate
// code points up to U+10FFFF.
void AppendUtf8CodePoint(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

namespace {
constexpr char32_t kReplacement = 0xFFFD;

// From U+10000 up, 0x10000 is subtracted and the remaining 20 bits are split, the top 10 into the
// high unit and the low 10 into the low unit. U+1F600 leaves 0xF600, which gives D83D DE00.
void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}
}  // namespace

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  // The byte count is enough room: a sequence never yields more UTF-16 units than it has bytes,
  // and a broken one yields one unit for at least one byte.
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    std::size_t malformed = 0;
    const std::size_t len = Utf8SequenceAt(s, i, cp, &malformed);
    if (len > 0) {
      AppendUtf16(out, cp);
      i += len;
    } else {
      // One replacement for the whole broken sequence: the byte that broke it starts anew.
      out.push_back(kReplacement);
      // malformed is at least 1, so the loop always moves forward.
      i += malformed;
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    // A high surrogate followed by a low one is joined into one code point. A high surrogate at
    // the end or before anything else, and any low surrogate not taken by a pair, becomes U+FFFD,
    // and the next unit is read afresh.
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        // D83D DE00 gives (0x3D << 10) + 0x200 + 0x10000 = U+1F600.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
        ++i;
      } else {
        cp = kReplacement;
      }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    AppendUtf8CodePoint(out, cp);
  }
  return out;
}

std::u16string BytesToUtf16Escaped(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    // One well-formed sequence at a time; anything else is one escaped byte, and the next byte starts anew.
    char32_t cp = 0;
    const std::size_t len = Utf8SequenceAt(bytes, i, cp);
    if (len > 0) {
      AppendUtf16(out, cp);
      i += len;
    } else {
      // Bytes below 0x80 always decode, so only U+DC80 to U+DCFF appear here, which is exactly the
      // range Utf16EscapedToBytes reads back.
      out.push_back(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[i])));
      ++i;
    }
  }
  return out;
}

bool Utf16EscapedToBytes(std::u16string_view text, std::string* bytes) {
  bytes->clear();
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    // A pair is taken first. After that, only lone units from U+DC80 to U+DCFF count as escaped
    // bytes, and any other lone surrogate ends the call with false, leaving bytes empty.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      AppendUtf8CodePoint(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xDC80 && u <= 0xDCFF) {
      out.push_back(static_cast<char>(u - 0xDC00));
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      return false;
    } else {
      AppendUtf8CodePoint(out, u);
    }
  }
  *bytes = std::move(out);
  return true;
}

std::u16string AnsiToUtf16(std::string_view ansi) {
  // The output can be sized up front because each byte maps to one unit. The cast through unsigned
  // char stops bytes 0x80 and up from sign-extending.
  std::u16string out(ansi.size(), u'\0');
  for (std::size_t i = 0; i < ansi.size(); ++i) out[i] = static_cast<unsigned char>(ansi[i]);
  return out;
}

std::string Utf16ToAnsi(std::u16string_view s) {
  std::string out(s.size(), '\0');
  for (std::size_t i = 0; i < s.size(); ++i) out[i] = s[i] <= 0xFF ? static_cast<char>(s[i]) : '?';
  return out;
}

std::string AnsiToUtf8(std::string_view ansi) { return Utf16ToUtf8(AnsiToUtf16(ansi)); }

std::string Utf8ToAnsi(std::string_view utf8) { return Utf16ToAnsi(Utf8ToUtf16(utf8)); }

// s[i] is read unchecked, so i must be below s.size(). The lead byte's mask chooses the length,
// the starting bits and the smallest code point that length may hold. A stray continuation byte or
// a byte from 0xF8 up fails at the lead, with malformed 1.
std::size_t Utf8SequenceAt(std::string_view s, std::size_t i, char32_t& cp, std::size_t* malformed) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len = 0;
  char32_t min = 0;
  if (malformed) *malformed = 1;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  } else
    return 0;
  for (std::size_t k = 1; k < len; ++k) {
    // A missing or non-continuation byte ends the sequence just before it, so that byte is decoded
    // afresh: for C3 '(' malformed is 1 and '(' survives.
    if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
      if (malformed) *malformed = k;
      return 0;
    }
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  }
  if (malformed) *malformed = len;
  // The range checks come after every byte is read, so a failure here spans the whole sequence. C0
  // 80 decodes to 0, below the minimum 0x80; ED A0 80 decodes to U+D800. Both fail with malformed
  // equal to their length.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Stops at the first rejected sequence; empty text counts as valid.
bool IsValidUtf8(std::string_view s) {
  char32_t cp = 0;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t len = Utf8SequenceAt(s, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// Null data gives empty text whatever byteCount says. Units are read low byte first, and halving
// byteCount leaves out an odd last byte.
std::u16string Utf16LeBytesToString(const void* data, std::size_t byteCount, bool untilZero) {
  std::u16string out;
  if (data == nullptr) return out;
  const auto* p = static_cast<const unsigned char*>(data);
  const std::size_t units = byteCount / 2;
  out.reserve(units);
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t u = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
    if (untilZero && u == 0) break;
    out.push_back(u);
  }
  return out;
}

std::vector<std::uint8_t> StringToUtf16LeBytesZ(std::u16string_view text) {
  // The buffer is one unit longer and zero-filled, so the terminator needs no write of its own.
  // Each unit is stored low byte first.
  std::vector<std::uint8_t> out((text.size() + 1) * 2, 0);
  for (std::size_t i = 0; i < text.size(); ++i) {
    out[2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
    out[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
  }
  return out;
}

std::string PercentEncodedPath(std::string_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (const unsigned char c : path) {
    // Each byte outside this set, including '%' itself and every byte of a multibyte UTF-8
    // character, becomes '%' and two upper-case hex digits for its high and low nibbles, so a
    // space becomes %20.
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace rtl
