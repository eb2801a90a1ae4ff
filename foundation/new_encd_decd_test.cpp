/*
 * Checks the runtime's base64 codec as the foundation re-exports it: known vectors, the
 * 76-character line layout, byte-for-byte agreement with OpenSSL's encoder over seeded random
 * data, a decoder that passes over bytes outside the alphabet, the wrappers and the cached decode,
 * and the bounds of TPointerStream. OpenSslBase64 rebuilds the expected line breaks around
 * EVP_EncodeBlock, so every encoder mode is compared against one reference, and each expected text
 * is decoded back to the input.
 */
#include "foundation/new_encd_decd.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>

#include "foundation/common_controller.h"

using namespace lumora;

namespace {

// Copies all Size() bytes from the start of the memory block, whatever the stream's current
// position.
std::string MemoryText(rtl::TMemoryStream& s) {
  return std::string(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

// OpenSSL's one-shot encoder, with the line breaks our encoder writes: CR LF (and a blank with indent)
// after every 76 characters, including after the last full line.
std::string OpenSslBase64(const std::string& data, bool lineBreaks, bool indent) {
  // EVP_EncodeBlock writes four characters per started group of three bytes plus a terminating
  // NUL: 5 bytes need 4*((5+2)/3)+1 = 9 places, and n comes back as 8.
  std::string flat(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(flat.data()),
                                reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  flat.resize(static_cast<size_t>(n));
  if (!lineBreaks) return flat;
  std::string out;
  for (size_t i = 0; i < flat.size(); i += 76) {
    out += flat.substr(i, 76);
    // A break follows each full 76-character chunk, the last one too, but not a shorter tail: 76
    // characters end in a break, 72 do not.
    if (i + 76 <= flat.size()) out += indent ? "\r\n " : "\r\n";
  }
  return out;
}

TEST(Base64, Rfc4648Vectors) {
  const std::pair<std::string, std::string> vectors[] = {{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="},
                                                         {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(EncodeBase64String(plain, false), encoded);
    EXPECT_EQ(EncodeBase64String(plain, true), encoded);
    EXPECT_EQ(DecodeBase64String(encoded), plain);
  }
}

TEST(Base64, LineBreaksEvery76) {
  const std::string b57(57, 'x');
  const std::string line = EncodeBase64String(b57, true);
  EXPECT_EQ(line.size(), 78u);
  EXPECT_EQ(line.substr(76), "\r\n");
  EXPECT_EQ(EncodeBase64Buffer(b57.data(), 57, true, true).substr(76), "\r\n ");
  EXPECT_EQ(EncodeBase64Buffer(b57.data(), 55, true, true).substr(76),
            "\r\n ");  // a padded last group counts too
  // 54 bytes make 18 groups, 72 characters, short of a line, so no break is written.
  EXPECT_EQ(EncodeBase64Buffer(b57.data(), 54, true, true).find('\r'), std::string::npos);
}

TEST(Base64, MatchesOpenSslOnRandomData) {
  // A fixed seed keeps the random lengths and bytes the same on every run, so a failure can be
  // repeated.
  std::mt19937 rng(99);
  // Lengths around the 510-byte read chunk and the 57-byte line, and random ones.
  std::vector<size_t> lengths = {0, 1, 2, 3, 56, 57, 58, 113, 114, 509, 510, 511, 1020, 1021, 1140, 3000};
  for (int i = 0; i < 40; ++i) lengths.push_back(rng() % 5000);
  for (size_t len : lengths) {
    std::string data(len, '\0');
    for (auto& c : data) c = static_cast<char>(rng());
    // Mode 0 is unbroken text, 1 adds CR LF breaks, 2 adds the indenting blank; decoding the
    // reference text also checks that the decoder passes over those breaks.
    for (int mode = 0; mode < 3; ++mode) {
      const bool breaks = mode > 0, indent = mode == 2;
      const std::string want = OpenSslBase64(data, breaks, indent);
      ASSERT_EQ(EncodeBase64Buffer(data.data(), static_cast<int64_t>(len), breaks, indent), want) << len;
      EXPECT_EQ(DecodeBase64ToBytes(want), TBytes(data.begin(), data.end())) << len;
    }
    // The stream form starts at the input's position.
    rtl::TMemoryStream in, out;
    in.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    // Only the second half is encoded: for 1 byte, position 0 leaves the whole byte, and for 0
    // bytes both sides are empty.
    in.SetPosition(len / 2);
    EncodeBase64Stream(in, out, true, false);
    EXPECT_EQ(MemoryText(out), OpenSslBase64(data.substr(len / 2), true, false));
  }
}

TEST(Base64, DecoderSkipsForeignBytes) {
  const std::string data = "The quick brown fox jumps over the lazy dog, twice over, and again.";
  const std::string plain = EncodeBase64String(data, false);
  const std::string noisy[] = {
      EncodeBase64String(data, true),
      "\xEF\xBB\xBF" + plain,  // byte-order mark
      "  " + plain.substr(0, 10) + "\r\n\t" + plain.substr(10) + "\n\n",
      "*" + plain.substr(0, 3) + "\x80\xFF" + plain.substr(3) + "!",
  };
  for (const std::string& n : noisy) EXPECT_EQ(DecodeBase64String(n), data);
  // Unpadded tails: two characters give one byte, three give two, one gives nothing.
  EXPECT_EQ(DecodeBase64String("Zg"), "f");
  EXPECT_EQ(DecodeBase64String("Zm8"), "fo");
  EXPECT_EQ(DecodeBase64String("Zm9vY"), "foo");
  // Padding in the middle does not end decoding: the groups after it are decoded too.
  EXPECT_EQ(DecodeBase64String("Zg==Zm8="), "ffo");
  // No character of the alphabet, so nothing decodes.
  EXPECT_EQ(DecodeBase64String("!!!"), "");
}

TEST(Base64, WrappersAndCachedDecode) {
  EXPECT_EQ(DecodeBase64ToMemoryStream(""), nullptr);
  auto s = DecodeBase64ToMemoryStream("Zm9vYmFy");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(MemoryText(*s), "foobar");
  // The returned stream is left positioned at its end, after the six decoded bytes.
  EXPECT_EQ(s->Position(), 6);

  rtl::TMemoryStream out;
  out.WriteBuffer("keep", 4);
  EXPECT_FALSE(DecodeBase64Cached("", out));
  EXPECT_EQ(MemoryText(out), "keep");
  // Each successful call appends at the output's current position, here the end after "keep".
  EXPECT_TRUE(DecodeBase64Cached("Zm9v", out));
  EXPECT_TRUE(DecodeBase64Cached(std::string("YmFy"), out));
  EXPECT_EQ(MemoryText(out), "keepfoobar");
  out.Clear();

  // One input stream serves every call, kept by the controller.
  auto* cached = TCommonController::GetInstance()->GetObject("CACHE_BASE64DECODE_MEM");
  // The controller holds the object after the earlier calls, and a further decode keeps that same
  // object.
  EXPECT_NE(cached, nullptr);
  EXPECT_TRUE(DecodeBase64Cached("QQ==", out));
  EXPECT_EQ(TCommonController::GetInstance()->GetObject("CACHE_BASE64DECODE_MEM"), cached);

  // Decoding into a stream that refuses the bytes reports failure.
  char small[2];
  TPointerStream tiny(small, sizeof small);
  EXPECT_FALSE(DecodeBase64Cached("Zm9vYmFy", tiny));
}

TEST(PointerStream, WritesOnlyInsideItsBlock) {
  char block[8] = "abcdefg";
  TPointerStream s(block, 8);
  EXPECT_EQ(s.Write("XY", 2), 2);
  EXPECT_EQ(std::string(block, 4), "XYcd");
  EXPECT_EQ(s.Write("Z", 0), 0);
  // A negative position accepts nothing.
  s.SetPosition(-1);
  EXPECT_EQ(s.Write("Z", 1), 0);
  s.SetPosition(7);
  // A write that would cross the block's end throws; the position is still 7 afterwards, as the
  // next one-byte write lands in the last byte.
  EXPECT_THROW(s.Write("12", 2), rtl::EStreamError);
  EXPECT_EQ(s.Write("1", 1), 1);
  EXPECT_EQ(block[7], '1');
  s.SetPosition(0);
  char got[3] = {};
  EXPECT_EQ(s.Read(got, 3), 3);
  EXPECT_EQ(std::string(got, 3), "XYc");
  // A default-constructed stream has no block: size 0, and a write throws.
  TPointerStream empty;
  EXPECT_EQ(empty.Size(), 0);
  EXPECT_THROW(empty.Write("a", 1), rtl::EStreamError);
}

}  // namespace
