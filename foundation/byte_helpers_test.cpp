/*
 * Tests the big-endian, hex and SHA-1 helpers, then PBKDF2-HMAC against fixed vectors and against
 * OpenSSL's PKCS5_PBKDF2_HMAC. The PBKDF2 cases run both through the SHA-256 wrapper and through
 * pbkdf2::Derive with each engine. Hooks count their calls to check that every block pumps at
 * rounds 1000, 11000 and so on, and that a false answer stops the derivation and leaves an empty
 * key. The process-wide hook test resets the hook at its end so that later tests get the default
 * again.
 */
#include "foundation/byte_helpers.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <random>
#include <string>

#include "foundation/byte_helpers_pbkdf2.h"

using namespace lumora;

namespace {

// Takes two hex digits per byte and drops a trailing odd digit, so "abc" yields the single byte
// 0xab.
TBytes FromHex(std::string_view hex) {
  TBytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// Copies every character, so a std::string built with the s suffix keeps its embedded NUL bytes.
TBytes Bytes(std::string_view s) { return TBytes(s.begin(), s.end()); }

TEST(BigEndian, PointerAndSpanReads) {
  const TBytes b = FromHex("fffe0102030405060708");
  EXPECT_EQ(BytesToWordBE(b.data()), 0xFFFE);
  // The same two bytes as a signed 16-bit value: 0xFFFE reads as -2.
  EXPECT_EQ(BytesToSmallIntBE(b.data()), -2);
  EXPECT_EQ(BytesToCardinalBE(b.data() + 2), 0x01020304u);
  EXPECT_EQ(BytesToIntegerBE(b.data()), static_cast<int32_t>(0xFFFE0102));
  EXPECT_EQ(BytesToUInt64BE(b.data() + 2), 0x0102030405060708ull);
  EXPECT_EQ(BytesToInt64BE(b.data()), static_cast<int64_t>(0xFFFE010203040506ull));

  uint16_t w = 7;
  EXPECT_TRUE(BytesToWordBE(b, 8, w));
  EXPECT_EQ(w, 0x0708);
  // Ten bytes hold no 2-byte value at offset 9; the failed reads must leave w at its last value,
  // which is checked below.
  EXPECT_FALSE(BytesToWordBE(b, 9, w));
  EXPECT_FALSE(BytesToWordBE(b, SIZE_MAX, w));  // offset + width would wrap
  EXPECT_EQ(w, 0x0708);
  uint64_t q = 0;
  // Offset 3 plus 8 bytes needs 11 of the 10 bytes; offset 2 ends exactly at the buffer's end.
  EXPECT_FALSE(BytesToUInt64BE(b, 3, q));
  EXPECT_TRUE(BytesToUInt64BE(b, 2, q));
  int32_t i32 = 0;
  EXPECT_FALSE(BytesToIntegerBE(std::span<const uint8_t>(), 0, i32));
  EXPECT_TRUE(BytesToUIntBE(b, 2, 3, q));
  EXPECT_EQ(q, 0x010203u);
  // Width 9 is wider than a uint64_t and width 0 reads nothing; both are refused.
  EXPECT_FALSE(BytesToUIntBE(b, 0, 9, q));
  EXPECT_FALSE(BytesToUIntBE(b, 0, 0, q));
}

TEST(BigEndian, TBytesToUIntBE) {
  const TBytes b = FromHex("010203");
  struct Case {
    int64_t size;
    uint64_t want;
  };
  // Sizes past the three bytes held, a size of zero and a negative size all give 0 instead of a
  // partial read.
  for (const Case& c : {Case{1, 1}, Case{2, 0x0102}, Case{3, 66051}, Case{4, 0}, Case{8, 0}, Case{0, 0}, Case{-1, 0}}) {
    EXPECT_EQ(TBytesToUIntBE(b, c.size), c.want) << c.size;
  }
  EXPECT_EQ(TBytesToUIntBE(FromHex("0102030405060708"), 8), 0x0102030405060708ull);
  EXPECT_EQ(TBytesToUIntBE(FromHex("0102030405060708"), 5), 0u);  // not a width
}

TEST(BigEndian, UIntToTBytesBE) {
  struct Case {
    uint64_t value;
    std::string hex;
  };
  // With no size given, the value takes the smallest of 1, 2, 4 or 8 bytes that holds it: 65535
  // fits in 2 bytes, 65536 needs 4 and 2^32 needs 8.
  for (const Case& c : {Case{0, "00"}, Case{255, "ff"}, Case{256, "0100"}, Case{65535, "ffff"}, Case{65536, "00010000"},
                        Case{0xFFFFFFFFull, "ffffffff"}, Case{1ull << 32, "0000000100000000"}}) {
    EXPECT_EQ(UIntToTBytesBE(c.value), FromHex(c.hex)) << c.value;
  }
  // An explicit size keeps only the low bytes; a size of 3 is not one of those widths and gives
  // three zero bytes.
  EXPECT_EQ(UIntToTBytesBE(0x01020304, 2), FromHex("0304"));
  EXPECT_EQ(UIntToTBytesBE(0x01020304, 8), FromHex("0000000001020304"));
  EXPECT_EQ(UIntToTBytesBE(0x01020304, 3), FromHex("000000"));
  EXPECT_TRUE(UIntToTBytesBE(1, 0).empty());
  EXPECT_TRUE(UIntToTBytesBE(1, -4).empty());
  // Only 8, 4 and 2 map to 3, 2 and 1; 1, 16 and 0 all give 0.
  for (int64_t s : {8, 4, 2, 1, 16, 0}) EXPECT_EQ(ByteSizeToLog2(s), s == 8 ? 3 : s == 4 ? 2 : s == 2 ? 1 : 0);
}

TEST(Hex, CaseAndLength) {
  const TBytes b = FromHex("00ab7f");
  EXPECT_EQ(TBytesToHex(b), "00AB7F");
  EXPECT_EQ(TBytesToHex(b, 2), "00AB");
  // A length past the end of the buffer gives an empty string, not a truncated one.
  EXPECT_EQ(TBytesToHex(b, 4), "");
  EXPECT_EQ(BufferToHex(b.data() + 1, 2), "AB7F");
  // SHA-1 of "abc" (FIPS 180 example): lower case as text, upper case through TBytesToHex.
  const std::string sha = Sha1HexOfBytes(Bytes("abc"));
  EXPECT_EQ(sha, "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(TBytesToHex(FromHex(sha)), "A9993E364706816ABA3E25717850C26C9CD0D89D");
  // Empty input still yields the full 40-character digest.
  EXPECT_EQ(Sha1HexOfBytes({}), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(Sha1HexOfBytes(Bytes("12.7.5.9\\Apple Application Support")).size(), 40u);
}

// Reference derivation; it returns bytes, so it checks OpenSSL's success code (1) with EXPECT_EQ,
// because gtest's ASSERT macros need a void function.
TBytes OpenSslPbkdf2(const TBytes& pw, const TBytes& salt, int iterations, const EVP_MD* md = EVP_sha256(),
                     size_t length = 32) {
  TBytes out(length);
  EXPECT_EQ(PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(pw.data()), static_cast<int>(pw.size()), salt.data(),
                              static_cast<int>(salt.size()), iterations, md, static_cast<int>(out.size()), out.data()),
            1);
  return out;
}

TEST(Pbkdf2, KnownVectors) {
  struct Case {
    std::string password, salt;
    uint32_t iterations;
    std::string hex;
  };
  const Case cases[] = {
      {"password", "salt", 1, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
      {"password", "salt", 2, "ae47278a53b4057655595c429dcdabb20d3bd8ece4dcaa1d80193424c1e15c69"},
      {"password", "salt", 4096, "c5e99f135ad1f1ab1a7a8b1647f2e6c444cbc2788dc83cdd2b05aa5405d79f43"},
      // RFC 7914, section 11 (first 32 bytes).
      {"passwd", "salt", 1, "55a1fa4ae808556f7f2768adb58865222bdc39ffaea92a38ec66276b6d81d7a5"},
      {"Password", "NaCl", 80000, "4ddc1f9a8753e5b38e315758593ec76038f07aaabca1c6f932638d0b67bc52f2"},
      // Zero rounds count as one.
      {"password", "salt", 0, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
  };
  for (const Case& c : cases) {
    TBytes key;
    // A hook that always answers true never cancels.
    ASSERT_TRUE(Pbkdf2HmacSha256(c.password, Bytes(c.salt), c.iterations, key, [] { return true; }));
    EXPECT_EQ(key, FromHex(c.hex)) << c.password << " " << c.iterations;
  }
}

// The fixed seed makes the random passwords and salts the same on every run.
TEST(Pbkdf2, MatchesOpenSslAndPumpsMessages) {
  std::mt19937 rng(1234);
  struct Case {
    uint32_t iterations;
    // 999 rounds never reach round 1000, so that case makes no call; 20000 rounds reach rounds
    // 1000 and 11000, which makes 2 calls.
    int pumps;  // rounds 1000, 11000, 21000, ...
  };
  for (const Case& c : {Case{1, 0}, Case{2, 0}, Case{999, 0}, Case{1000, 1}, Case{20000, 2}}) {
    // Passwords of length 0, 5, 64 and 100 fall on both sides of the 64-byte HMAC block.
    for (size_t pwLen : {0, 5, 64, 100}) {
      TBytes pw(pwLen), salt(20);
      for (auto& b : pw) b = static_cast<uint8_t>(rng());
      for (auto& b : salt) b = static_cast<uint8_t>(rng());
      int calls = 0;
      TBytes key;
      ASSERT_TRUE(Pbkdf2HmacSha256(pw, salt, c.iterations, key, [&] {
        ++calls;
        return true;
      }));
      EXPECT_EQ(key, OpenSslPbkdf2(pw, salt, static_cast<int>(c.iterations))) << c.iterations << "/" << pwLen;
      EXPECT_EQ(calls, c.pumps) << c.iterations;
    }
  }
}

// Every derivation through both round loops: the SHA extensions (where this processor has them) and
// OpenSSL's compression functions alone.
constexpr pbkdf2::TEngine kEngines[] = {pbkdf2::TEngine::Fastest, pbkdf2::TEngine::Portable};

TEST(Pbkdf2, PublishedVectorsOfBothDigests) {
  using D = TPbkdf2Digest;
  struct Case {
    D digest;
    std::string password, salt;
    uint32_t iterations;
    std::string hex;
  };
  using namespace std::string_literals;
  const Case cases[] = {
      // RFC 6070.
      {D::Sha1, "password", "salt", 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
      {D::Sha1, "password", "salt", 2, "ea600e44311f192490414fa62d3027f05da0c066"},
      {D::Sha1, "password", "salt", 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
      {D::Sha1, "passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
      {D::Sha1, "pass\0word"s, "sa\0lt"s, 4096, "56fa6aa75548099dcc37d7f03425e0c3"},
      // RFC 7914, section 11: two blocks.
      {D::Sha256, "passwd", "salt", 1,
       "55a1fa4ae808556f7f2768adb58865222bdc39ffaea92a38ec66276b6d81d7a5"
       "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
      {D::Sha256, "Password", "NaCl", 80000,
       "4ddc1f9a8753e5b38e315758593ec76038f07aaabca1c6f932638d0b67bc52f2"
       "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
      // The RFC 6070 inputs with SHA-256.
      {D::Sha256, "passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
       "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"},
      {D::Sha256, "pass\0word"s, "sa\0lt"s, 4096, "89b69d0516f829893c696226650a8687"},
  };
  // Each vector runs through both engines; the key length comes from the expected hex, so the
  // 25-byte SHA-1 case spans two 20-byte blocks and the 16-byte cases stop inside the first block.
  for (pbkdf2::TEngine engine : kEngines) {
    for (const Case& c : cases) {
      const TBytes want = FromHex(c.hex);
      TBytes key;
      ASSERT_TRUE(pbkdf2::Derive(engine, c.digest, Bytes(c.password), Bytes(c.salt), c.iterations, want.size(), key,
                                 [] { return true; }));
      EXPECT_EQ(key, want) << c.password << " " << c.iterations << " engine " << static_cast<int>(engine);
    }
  }
}

// Keys of every length from 1 to 100 bytes (up to four SHA-1 and four SHA-256 blocks), passwords on
// both sides of the 64-byte block (longer ones are hashed first), salts of any length.
TEST(Pbkdf2, RandomInputsMatchOpenSsl) {
  std::mt19937 rng(77);
  // Password and salt lengths are drawn from this list, which straddles the 64-byte block and
  // includes inputs several blocks long.
  const size_t lengths[] = {0, 1, 19, 32, 55, 56, 63, 64, 65, 100, 129, 300};
  for (size_t keyLength = 1; keyLength <= 100; ++keyLength) {
    const TBytes pw = [&] {
      TBytes b(lengths[rng() % std::size(lengths)]);
      for (auto& x : b) x = static_cast<uint8_t>(rng());
      return b;
    }();
    TBytes salt(lengths[rng() % std::size(lengths)]);
    for (auto& x : salt) x = static_cast<uint8_t>(rng());
    // Every tenth key length runs 1000 to 3999 rounds so that the pump at round 1000 is crossed;
    // the rest stay at 1 to 40 rounds to keep the test short.
    const uint32_t iterations = keyLength % 10 == 0 ? 1000 + static_cast<uint32_t>(rng() % 3000) : 1 + rng() % 40;
    for (TPbkdf2Digest digest : {TPbkdf2Digest::Sha1, TPbkdf2Digest::Sha256}) {
      const TBytes want = OpenSslPbkdf2(pw, salt, static_cast<int>(iterations),
                                        digest == TPbkdf2Digest::Sha1 ? EVP_sha1() : EVP_sha256(), keyLength);
      for (pbkdf2::TEngine engine : kEngines) {
        TBytes key;
        ASSERT_TRUE(pbkdf2::Derive(engine, digest, pw, salt, iterations, keyLength, key, [] { return true; }));
        EXPECT_EQ(key, want) << "length " << keyLength << " password " << pw.size() << " salt " << salt.size()
                             << " rounds " << iterations << " engine " << static_cast<int>(engine);
      }
    }
  }
  TBytes key = {1};
  // A zero-length key succeeds and clears a key that already held a byte.
  EXPECT_TRUE(Pbkdf2Hmac(TPbkdf2Digest::Sha1, Bytes("p"), Bytes("s"), 5, 0, key));
  EXPECT_TRUE(key.empty());
}

// Each block pumps at its own rounds 1000, 11000, ...; a hook that answers false in a later block still
// leaves no key.
TEST(Pbkdf2, EveryBlockPumpsAndCanBeCancelled) {
  for (pbkdf2::TEngine engine : kEngines) {
    int calls = 0;
    TBytes key;
    // A 32-byte SHA-1 key is two 20-byte blocks; 11000 rounds each pump at rounds 1000 and 11000,
    // which makes 4 calls.
    ASSERT_TRUE(pbkdf2::Derive(engine, TPbkdf2Digest::Sha1, Bytes("pw"), Bytes("salt"), 11000, 32, key, [&] {
      ++calls;
      return true;
    }));
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(key, OpenSslPbkdf2(Bytes("pw"), Bytes("salt"), 11000, EVP_sha1(), 32));

    calls = 0;
    // A 64-byte SHA-256 key is two blocks of 1000 rounds: the first block's call returns true
    // (calls becomes 1), the second block's returns false, so Derive fails and empties the key
    // left over from the previous derivation.
    EXPECT_FALSE(pbkdf2::Derive(engine, TPbkdf2Digest::Sha256, Bytes("pw"), Bytes("salt"), 1000, 64, key,
                                [&] { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(key.empty());
  }
}

TEST(Pbkdf2, HookCancels) {
  int calls = 0;
  TBytes key = {1, 2, 3};
  // Calls come at rounds 1000, 11000 and 21000; the third one returns false, so the derivation
  // stops far short of a million rounds and clears the key that held {1, 2, 3}.
  EXPECT_FALSE(Pbkdf2HmacSha256("password", Bytes("salt"), 1000000, key, [&] { return ++calls < 3; }));
  EXPECT_EQ(calls, 3);
  EXPECT_TRUE(key.empty());
}

TEST(Pbkdf2, ProcessWideHookIsTheDefault) {
  int calls = 0;
  SetProcessMessagesHook([&] {
    ++calls;
    return true;
  });
  TBytes key;
  // With no hook argument the process-wide hook is used: 11000 rounds of one block give 2 calls.
  EXPECT_TRUE(Pbkdf2HmacSha256("password", Bytes("salt"), 11000, key));
  // Restores the default so that the hook capturing this test's local counter is not called by
  // later code.
  SetProcessMessagesHook({});
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(key, OpenSslPbkdf2(Bytes("password"), Bytes("salt"), 11000));
  // With the default hook the loop delivers window messages and goes on.
  EXPECT_TRUE(Pbkdf2HmacSha256("password", Bytes("salt"), 1000, key));
}

}  // namespace
