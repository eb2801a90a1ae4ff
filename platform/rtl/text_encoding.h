#pragma once
// Conversions between the program's UTF-8 text, the UTF-16LE of window messages and the
// 8-bit "ANSI" code page, which is Latin-1 here so that widening and narrowing keep every byte.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rtl {

// Appends one code point in UTF-8.
void AppendUtf8CodePoint(std::string& out, char32_t cp);

// UTF-8 to UTF-16. Malformed sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
// UTF-16 to UTF-8. Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

// UTF-8 text to UTF-16 that keeps every byte, for texts that may hold bytes of another encoding (names a
// device chose): well-formed sequences become their code points, each byte of a malformed one the lone
// surrogate U+DC00 + byte (U+DC80 to U+DCFF), which no well-formed UTF-8 text gives.
std::u16string BytesToUtf16Escaped(std::string_view bytes);
// The reverse, byte-exact. False (and `bytes` empty) for a text that BytesToUtf16Escaped cannot have made:
// a lone surrogate outside U+DC80 to U+DCFF.
bool Utf16EscapedToBytes(std::u16string_view text, std::string* bytes);

// A path as it stands in a URI (a file: URI, SQLite's URI names): every byte percent-encoded (upper-case hex)
// but the unreserved characters (letters and digits of ASCII, "-", ".", "_", "~") and "/".
std::string PercentEncodedPath(std::string_view path);

// Latin-1 widening: every byte becomes the UTF-16 unit of the same value.
std::u16string AnsiToUtf16(std::string_view ansi);
// Latin-1 narrowing: units up to 0xFF keep their value, others become '?'.
std::string Utf16ToAnsi(std::u16string_view utf16);

// Latin-1 to UTF-8 and back; characters above U+00FF become '?', malformed UTF-8 bytes U+FFFD then '?'.
std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view utf8);

// Well-formed UTF-8: no overlong forms, surrogates, code points above U+10FFFF or cut sequences.
bool IsValidUtf8(std::string_view text);
// The length (1 to 4) of the well-formed UTF-8 sequence at text[i], its code point in cp; 0 when the bytes
// there are malformed in any of the ways above. malformed, when given, is then how many bytes the broken
// sequence spans: its lead and the continuation bytes before the break (all of them for an overlong form, a
// surrogate or a code point too large).
std::size_t Utf8SequenceAt(std::string_view text, std::size_t i, char32_t& cp, std::size_t* malformed = nullptr);

// UTF-16LE bytes (as they travel in a message payload) to UTF-16 units and back.
// An odd trailing byte is dropped; reading stops at the first zero unit when untilZero is set.
std::u16string Utf16LeBytesToString(const void* data, std::size_t byteCount, bool untilZero = true);
// The units followed by a terminating zero, as little-endian bytes.
std::vector<std::uint8_t> StringToUtf16LeBytesZ(std::u16string_view text);

}  // namespace rtl
