#include "platform/rtl/local_name.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/rtl/text_encoding.h"

namespace {

using rtl::LocalFileName;

TEST(LocalName, OneRuleForEveryNameASourceGives) {
  const std::string replacement = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"IMG_0001.HEIC", "IMG_0001.HEIC"},
      {"Überblick ✓ 😀.JPG", "Überblick ✓ 😀.JPG"},
      {"a|b;c:d*e?.JPG", "a|b;c:d*e?.JPG"},  // ordinary bytes of a Linux name stay
      {"../../.config/autostart/x.desktop", "_._.._.config_autostart_x.desktop"},
      {"\\..\\victim.desktop", "_.._victim.desktop"},
      {"..", "_."},
      {".", "_"},
      {".bashrc", "_bashrc"},
      {".lumora-1-abcdef", "_lumora-1-abcdef"},  // never one of the file layer's temporary names
      {"", "Untitled"},
      {std::string("IMG\0.JPG|/etc/x", 15), "IMG_.JPG|_etc_x"},
      {"tab\tnew\nline\x7F", "tab_new_line_"},
      {"c1\xC2\x85.JPG", "c1_.JPG"},  // U+0085, a control character of C1
      {"IMG_\xFF.JPG", "IMG_" + replacement + ".JPG"},
      {"\xC0\xAF.JPG", replacement + replacement + ".JPG"},              // an overlong "/" is no "/"
      {"\xED\xA0\x80x", replacement + replacement + replacement + "x"},  // a surrogate
      {"\xE2\x82", replacement + replacement},                           // a cut sequence
      // Code points that make a name look like another: "IMG_<RLO>vom.exe" would show as "IMG_exe.mov".
      {"IMG_\xE2\x80\xAEvom.exe", "IMG__vom.exe"},  // U+202E
      {"a\xE2\x81\xA6"
       "b\xE2\x81\xA7"
       "c\xE2\x81\xA8"
       "d\xE2\x81\xA9.JPG",
       "a_b_c_d_.JPG"},                                           // U+2066..U+2069
      {"IMG\xE2\x80\x8B_0001.JPG", "IMG__0001.JPG"},              // U+200B
      {"line\xE2\x80\xA8two\xE2\x80\xA9.JPG", "line_two_.JPG"},   // U+2028, U+2029
      {"\xE2\x80\x8Fx\xE2\x80\x8E\xEF\xBB\xBF.JPG", "_x__.JPG"},  // U+200F, U+200E, U+FEFF
      {"Holiday \xD8\x9C\xE2\x81\xA0", "Holiday __"},             // U+061C, U+2060
      // Joiners are kept: emoji sequences and scripts need them.
      {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9 \xD9\x85\xE2\x80\x8C\xD9\x86",
       "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9 \xD9\x85\xE2\x80\x8C\xD9\x86"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(LocalFileName(c.in), c.out);
    EXPECT_TRUE(rtl::IsPlainLocalName(c.out));
  }
  EXPECT_FALSE(rtl::IsPlainLocalName("a/b"));
  EXPECT_FALSE(rtl::IsPlainLocalName(".."));
}

TEST(LocalName, LongNamesAreCutAtACharacterBoundaryAndKeepTheirExtension) {
  EXPECT_EQ(rtl::kLocalNameMax, 239u);
  // 300 bytes of ASCII with an extension: the stem is cut, the extension stays.
  const std::string ascii = std::string(296, 'a') + ".JPG";
  EXPECT_EQ(LocalFileName(ascii), std::string(235, 'a') + ".JPG");
  // Two-byte characters: the cut never splits one (235 bytes would end inside one, so 234).
  std::string twoByte;
  for (int i = 0; i < 150; ++i) twoByte += "é";
  const std::string cut = LocalFileName(twoByte + ".JPG");
  EXPECT_EQ(cut, twoByte.substr(0, 234) + ".JPG");
  EXPECT_TRUE(rtl::IsValidUtf8(cut));
  // An extension longer than 16 bytes is no extension: the whole name is cut.
  const std::string longExt = "a." + std::string(298, 'b');
  EXPECT_EQ(LocalFileName(longExt), longExt.substr(0, 239));
  // Exactly the limit stays as it is; one byte more is cut.
  EXPECT_EQ(LocalFileName(std::string(239, 'x')), std::string(239, 'x'));
  EXPECT_EQ(LocalFileName(std::string(240, 'x')), std::string(239, 'x'));
}

// Any bytes at all give one plain name of valid UTF-8 that fits, and the rule is idempotent.
TEST(LocalName, RandomBytesAlwaysGiveOnePlainName) {
  std::mt19937 rng(28);
  for (int round = 0; round < 20000; ++round) {
    std::string in(rng() % 320, '\0');
    for (char& c : in) c = static_cast<char>(rng() % 4 == 0 ? "./\\\0"[rng() % 4] : rng() % 256);
    const std::string out = LocalFileName(in);
    ASSERT_FALSE(out.empty());
    ASSERT_LE(out.size(), rtl::kLocalNameMax);
    ASSERT_EQ(out.find('/'), std::string::npos);
    ASSERT_EQ(out.find('\0'), std::string::npos);
    ASSERT_NE(out.front(), '.');
    ASSERT_TRUE(rtl::IsValidUtf8(out));
    ASSERT_EQ(LocalFileName(out), out);
  }
}

}  // namespace
