#include "platform/rtl/text_encoding.h"

#include <gtest/gtest.h>

namespace rtl {
namespace {

TEST(TextEncoding, Latin1RoundTripKeepsAll256Bytes) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::u16string wide = AnsiToUtf16(all);
  ASSERT_EQ(wide.size(), 256u);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(wide[static_cast<std::size_t>(b)], b);
  EXPECT_EQ(Utf16ToAnsi(wide), all);
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
  EXPECT_TRUE(IsValidUtf8(AnsiToUtf8(all)));
  EXPECT_EQ(Utf16ToAnsi(u"\u20AC"), "?");
}

TEST(TextEncoding, SurrogatePairsRoundTrip) {
  const std::string utf8 = "a\xF0\x9F\x98\x80\xE2\x82\xAC";  // a, U+1F600, U+20AC
  const std::u16string utf16 = u"a\xD83D\xDE00\x20AC";
  EXPECT_EQ(Utf8ToUtf16(utf8), utf16);
  EXPECT_EQ(Utf16ToUtf8(utf16), utf8);
}

TEST(TextEncoding, MalformedInputBecomesReplacement) {
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"\xC3", u"\xFFFD"},              // cut two-byte sequence
      {"\xC3(", u"\xFFFD("},            // continuation missing: the next byte survives
      {"a\xE2\x82", u"a\xFFFD"},        // cut three-byte sequence
      {"\xC0\x80", u"\xFFFD"},          // overlong
      {"\xED\xA0\x80", u"\xFFFD"},      // encoded surrogate
      {"\xF4\x90\x80\x80", u"\xFFFD"},  // above U+10FFFF
      {"\xFF"
       "b",
       u"\xFFFD"
       "b"},                // invalid lead byte
      {"\x80", u"\xFFFD"},  // stray continuation
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << testing::PrintToString(c.in);
    EXPECT_FALSE(IsValidUtf8(c.in)) << testing::PrintToString(c.in);
  }
  EXPECT_EQ(Utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(Utf16ToUtf8(u"\xDC00"), "\xEF\xBF\xBD");
  EXPECT_EQ(Utf16ToUtf8(u"x\xD83D"), "x\xEF\xBF\xBD");
}

TEST(TextEncoding, EscapedUtf16KeepsEveryByte) {
  // Names of another encoding and cut sequences keep their bytes; well-formed text is plain UTF-16.
  EXPECT_EQ(BytesToUtf16Escaped("IMG_\xFF.JPG"), u"IMG_\xDCFF.JPG");
  EXPECT_EQ(BytesToUtf16Escaped("a\xE2\x82(\xC3\xA9"), u"a\xDCE2\xDC82(\x00E9");
  EXPECT_EQ(BytesToUtf16Escaped("\xF0\x9F\x98\x80"), u"\xD83D\xDE00");
  std::string back;
  for (const std::string in : {std::string("IMG_\xFF.JPG"), std::string("\xED\xA0\x80\xC0\xAF"),
                               std::string("Überblick \xF4\x90\x80\x80 \x80\x80")}) {
    ASSERT_TRUE(Utf16EscapedToBytes(BytesToUtf16Escaped(in), &back)) << testing::PrintToString(in);
    EXPECT_EQ(back, in);
  }
  // Every byte string of two bytes goes there and back.
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) {
      const std::string in{static_cast<char>(a), static_cast<char>(b)};
      ASSERT_TRUE(Utf16EscapedToBytes(BytesToUtf16Escaped(in), &back));
      ASSERT_EQ(back, in);
    }
  // A lone surrogate that no escaping gives is refused, not guessed.
  EXPECT_FALSE(
      Utf16EscapedToBytes(u"a\xD800"
                          u"b",
                          &back));
  EXPECT_EQ(back, "");
  EXPECT_FALSE(Utf16EscapedToBytes(u"\xDC7F", &back));
  EXPECT_FALSE(Utf16EscapedToBytes(u"\xDE00", &back));
}

TEST(TextEncoding, Utf16LeBytes) {
  const std::vector<uint8_t> bytes = StringToUtf16LeBytesZ(u"A\x00E9\x20AC");
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x41, 0, 0xE9, 0, 0xAC, 0x20, 0, 0}));
  EXPECT_EQ(Utf16LeBytesToString(bytes.data(), bytes.size()), u"A\x00E9\x20AC");
  const uint8_t withZero[] = {0x41, 0, 0, 0, 0x42, 0, 0x43};  // zero inside, odd trailing byte
  EXPECT_EQ(Utf16LeBytesToString(withZero, sizeof withZero, true), u"A");
  EXPECT_EQ(Utf16LeBytesToString(withZero, sizeof withZero, false), std::u16string(u"A\0B", 3));
  EXPECT_EQ(Utf16LeBytesToString(nullptr, 4), u"");
}

}  // namespace
}  // namespace rtl
