/*
 * Tests AESDecryptCBCBytes and AESDecryptCBCFile against the NIST CBC vectors, the padding rule,
 * refused input, chunked large files, long destination names and the empty-key copy. Encrypt
 * produces ciphertext with padding off, so each test writes its own pad bytes into the plaintext
 * and decides exactly what the decryptors must strip. The byte and file tests share kIv, kPlain,
 * kNist and kPads. Each AesFileTest works in a fresh temporary folder, and FileCount checks that
 * no temporary file beside a destination survives.
 */
#include "foundation/aes_decrypt.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/rtl/object.h"
#include "testing/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace lumora;

namespace {

// Reads two hex digits at a time, so an odd last digit is dropped: "abc" gives {0xab}.
TBytes FromHex(std::string_view hex) {
  TBytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// Raw AES-CBC with padding off, so the output is as long as plain, which must be whole 16-byte
// blocks.
TBytes Encrypt(const TBytes& key, const TBytes& iv, const TBytes& plain) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, key.size() == 16 ? EVP_aes_128_cbc() : EVP_aes_256_cbc(), nullptr, key.data(), iv.data());
  // Without this, a 32-byte plaintext would gain a block and the tail bytes set by the tests would
  // no longer be the last ones decrypted.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  TBytes out(plain.size());
  int n = 0;
  EXPECT_EQ(EVP_EncryptUpdate(ctx, out.data(), &n, plain.data(), static_cast<int>(plain.size())), 1);
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

const TBytes kIv = FromHex("000102030405060708090a0b0c0d0e0f");
const TBytes kPlain = FromHex(
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");

// NIST SP 800-38A, F.2.2 and F.2.6.
struct NistCase {
  const char* key;
  const char* cipher;
};
// The first key is 16 bytes (AES-128) and the second 32 (AES-256), so both ciphers the decryptors
// pick by key length are checked; both decrypt to kPlain under kIv.
const NistCase kNist[] = {
    {"2b7e151628aed2a6abf7158809cf4f3c",
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
};

class AesFileTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& n) const { return (dir_ / n).string(); }
  static void Write(const std::string& p, const TBytes& d) { testsupport::WriteFile(p, d); }
  static TBytes Read(const std::string& p) { return testsupport::ReadBytes(p); }
  // Only the files the test made: no temporary leftovers.
  size_t FileCount() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {})); }
  // Declared before dir_ so it is built first; dir_ is initialised from its path.
  const testsupport::TempDir tmp_{"lumora-aes"};
  const fs::path dir_ = tmp_.Path();
};

TEST(AesBytes, NistVectors) {
  for (const NistCase& c : kNist) {
    EXPECT_EQ(AESDecryptCBCBytes(FromHex(c.key), kIv, FromHex(c.cipher), false), kPlain) << c.key;
    // Only the first 16 bytes of a longer IV count.
    TBytes longIv = kIv;
    longIv.push_back(0xAA);
    EXPECT_EQ(AESDecryptCBCBytes(FromHex(c.key), longIv, FromHex(c.cipher), false), kPlain);
  }
}

TEST(AesBytes, RefusedInput) {
  const TBytes key16(16, 1), data(32, 2);
  EXPECT_TRUE(AESDecryptCBCBytes(key16, kIv, {}, false).empty());
  EXPECT_TRUE(AESDecryptCBCBytes(key16, kIv, TBytes(31, 0), false).empty());
  EXPECT_TRUE(AESDecryptCBCBytes(TBytes(24, 1), kIv, data, false).empty());
  // An empty key is refused here, while AESDecryptCBCFile takes it as "not encrypted" and copies.
  EXPECT_TRUE(AESDecryptCBCBytes({}, kIv, data, false).empty());
  EXPECT_TRUE(AESDecryptCBCBytes(key16, TBytes(15, 0), data, false).empty());
}

// The last plaintext block's tail and how many bytes each variant keeps of a 32-byte plaintext.
struct PadCase {
  const char* tail;
  size_t keptWithPadding;
};
// Traced on a 32-byte plaintext: for "030303" the last byte is 3 and bytes 29 to 31 are all 3, so
// 32 - 3 = 29 are kept; for "00" nothing is checked and 32 - 0 = 32 are kept.
const PadCase kPads[] = {
    {"10101010101010101010101010101010", 16},  // a whole block of padding
    {"030303", 29},                            // three bytes of padding
    {"01", 31},
    {"030302", 32},  // pad bytes disagree: kept
    {"00", 32},      // pad 0 removes nothing
    {"11", 32},      // above 16: kept
    {"ff", 32},
};

// The fill bytes 0x40 to 0x5f never equal a pad value of 1 to 16, so only the tail decides what is
// stripped.
TBytes PlainWithTail(const char* tail) {
  TBytes plain(32);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(0x40 + i);
  const TBytes t = FromHex(tail);
  std::copy(t.begin(), t.end(), plain.end() - static_cast<ptrdiff_t>(t.size()));
  return plain;
}

// Uses the 256-bit key; the file test below uses the 128-bit one, so the rule is seen under both
// key lengths.
TEST(AesBytes, PaddingRule) {
  const TBytes key = FromHex(kNist[1].key);
  for (const PadCase& c : kPads) {
    const TBytes plain = PlainWithTail(c.tail);
    const TBytes cipher = Encrypt(key, kIv, plain);
    EXPECT_EQ(AESDecryptCBCBytes(key, kIv, cipher, false), plain) << c.tail;
    EXPECT_EQ(AESDecryptCBCBytes(key, kIv, cipher, true), TBytes(plain.begin(), plain.begin() + c.keptWithPadding))
        << c.tail;
  }
}

TEST_F(AesFileTest, NistVectorsAndPaddingRule) {
  for (const NistCase& c : kNist) {
    Write(Path("src"), FromHex(c.cipher));
    ASSERT_TRUE(AESDecryptCBCFile(FromHex(c.key), kIv, Path("src"), Path("dst"), false));
    EXPECT_EQ(Read(Path("dst")), kPlain);
  }
  const TBytes key = FromHex(kNist[0].key);
  for (const PadCase& c : kPads) {
    const TBytes plain = PlainWithTail(c.tail);
    Write(Path("src"), Encrypt(key, kIv, plain));
    ASSERT_TRUE(AESDecryptCBCFile(key, kIv, Path("src"), Path("dst"), true));
    EXPECT_EQ(Read(Path("dst")), TBytes(plain.begin(), plain.begin() + c.keptWithPadding)) << c.tail;
    ASSERT_TRUE(AESDecryptCBCFile(key, kIv, Path("src"), Path("dst"), false));
    EXPECT_EQ(Read(Path("dst")), plain);
  }
  // Only src and dst: every run replaced dst and left no temporary file.
  EXPECT_EQ(FileCount(), 2u);
}

TEST_F(AesFileTest, LargeFileAcrossChunks) {
  std::mt19937 rng(5);
  const TBytes key = FromHex(kNist[1].key);
  // One whole 64 KiB chunk, a chunk plus one block, and three chunks plus three blocks; in the
  // last two the padding lies in a short final read of 16 or 48 bytes.
  for (size_t size : {size_t{65536}, size_t{65536 + 16}, size_t{3 * 65536 + 48}}) {
    TBytes plain(size);
    for (auto& b : plain) b = static_cast<uint8_t>(rng());
    // Five bytes of 5 make a valid pad, so exactly five bytes are removed whatever random byte
    // comes before them.
    std::fill(plain.end() - 5, plain.end(), 5);
    Write(Path("src"), Encrypt(key, kIv, plain));
    ASSERT_TRUE(AESDecryptCBCFile(key, kIv, Path("src"), Path("dst"), true));
    EXPECT_EQ(Read(Path("dst")), TBytes(plain.begin(), plain.end() - 5)) << size;
  }
}

TEST_F(AesFileTest, RefusalsLeaveNoPartialDestination) {
  const TBytes key(16, 7);
  // 33 bytes is not a multiple of 16, so the call fails before any output is opened.
  Write(Path("src"), TBytes(33, 1));
  // A size that is not whole blocks: no destination appears, and an old one stays as it was.
  EXPECT_FALSE(AESDecryptCBCFile(key, kIv, Path("src"), Path("dst"), true));
  EXPECT_FALSE(fs::exists(Path("dst")));
  Write(Path("dst"), TBytes{9, 9});
  EXPECT_FALSE(AESDecryptCBCFile(key, kIv, Path("src"), Path("dst"), true));
  EXPECT_EQ(Read(Path("dst")), (TBytes{9, 9}));

  Write(Path("src"), TBytes(32, 1));
  EXPECT_FALSE(AESDecryptCBCFile(TBytes(24, 1), kIv, Path("src"), Path("new"), true));
  EXPECT_FALSE(AESDecryptCBCFile(key, TBytes(8, 0), Path("src"), Path("new"), true));
  EXPECT_FALSE(fs::exists(Path("new")));
  // Failing to open or create is thrown, not returned: the source stream raises EFOpenError and a
  // missing folder leads to EFCreateError.
  EXPECT_THROW(AESDecryptCBCFile(key, kIv, Path("missing"), Path("new"), true), rtl::EFOpenError);
  EXPECT_THROW(AESDecryptCBCFile(key, kIv, Path("src"), Path("no/folder/new"), true), rtl::EFCreateError);
  EXPECT_FALSE(fs::exists(Path("new")));

  // An empty source gives an empty destination.
  Write(Path("empty"), {});
  // Size 0 passes the whole-block check and the loop never runs, so an empty file is committed.
  EXPECT_TRUE(AESDecryptCBCFile(key, kIv, Path("empty"), Path("out"), true));
  EXPECT_TRUE(fs::exists(Path("out")));
  EXPECT_EQ(fs::file_size(Path("out")), 0u);
  EXPECT_EQ(FileCount(), 4u);  // src, dst, empty, out
}

// The longest names a Linux file system takes: the temporary name beside them must not grow with them.
TEST_F(AesFileTest, DestinationNamesUpTo255Bytes) {
  const TBytes key = FromHex(kNist[0].key);
  Write(Path("src"), FromHex(kNist[0].cipher));
  // Up to 255 bytes, the longest name Linux takes; each pass replaces an existing decrypted file
  // and makes a new copy with the empty key.
  for (size_t len : {size_t{242}, size_t{250}, size_t{255}}) {
    SCOPED_TRACE(len);
    const std::string decrypted = Path(std::string(len, 'd'));
    Write(decrypted, TBytes{1});  // replaced
    ASSERT_TRUE(AESDecryptCBCFile(key, kIv, Path("src"), decrypted, false));
    EXPECT_EQ(Read(decrypted), kPlain);
    const std::string copied = Path(std::string(len, 'c'));
    ASSERT_TRUE(AESDecryptCBCFile({}, {}, Path("src"), copied, false));
    EXPECT_EQ(Read(copied), FromHex(kNist[0].cipher));
    fs::remove(decrypted);
    fs::remove(copied);
  }
  // Only src remains after each pass removed its two files.
  EXPECT_EQ(FileCount(), 1u);
}

TEST_F(AesFileTest, EmptyKeyCopiesWithoutReplacing) {
  const TBytes data = {1, 2, 3, 4, 5};
  Write(Path("src"), data);
  EXPECT_TRUE(AESDecryptCBCFile({}, {}, Path("src"), Path("copy"), true));
  EXPECT_EQ(Read(Path("copy")), data);
  Write(Path("other"), TBytes{7});
  // With the empty key an existing destination makes the copy fail and stay untouched.
  EXPECT_FALSE(AESDecryptCBCFile({}, {}, Path("src"), Path("other"), true));
  EXPECT_EQ(Read(Path("other")), TBytes{7});
  // A missing source under the empty key returns false instead of throwing as the keyed path does.
  EXPECT_FALSE(AESDecryptCBCFile({}, {}, Path("missing"), Path("x"), true));
  EXPECT_FALSE(fs::exists(Path("x")));
}

}  // namespace
