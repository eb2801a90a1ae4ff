/*
 * Tests the RFC 3394 unwrap and X25519 against published vectors, then the keybag parser and
 * unlock paths. Parser cases are built by hand from records written with Put. Unlock cases use
 * keybags and wrapped file keys produced by the testing generator. The KeyBagParse fixture records
 * message-box text instead of showing it, so the tests can check whether a parse raised a message
 * box.
 */
#include "backups/backup_keybag.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "backups/curve25519.h"
#include "backups/plist_message_box.h"
#include "backups/rfc3394.h"
#include "testing/backup/backup_generator.h"

namespace lumora {
namespace {

namespace t = lumora::testing;

// Decodes pairs of hex digits. A trailing odd digit is ignored.
TBytes Hex(const std::string& hex) {
  TBytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// The view points into the string, so the string must outlive it. That is why the unlock test
// keeps the password in a named local.
std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

TEST(Rfc3394, Section4VectorsAndTampering) {
  struct Case {
    const char* kek;
    const char* key;
    const char* wrapped;
  };
  const Case cases[] = {
      {"000102030405060708090A0B0C0D0E0F", "00112233445566778899AABBCCDDEEFF",
       "1FA68B0A8112B447AEF34BD8FB5A7B829D3E862371D2CFE5"},
      {"000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F", "00112233445566778899AABBCCDDEEFF",
       "64E8C3F9CE0F5BA263E9777905818A2A93C8191E7D6E8AE7"},
      {"000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F",
       "00112233445566778899AABBCCDDEEFF000102030405060708090A0B0C0D0E0F",
       "28C9F404C4B810F4CBCCB35CFB87F8263F5786E2D80ED326CBC7F0E71A99F43BFB988B9B7A02DD21"},
  };
  for (const Case& c : cases) {
    TBytes out;
    ASSERT_TRUE(RFC3394_AESUnwrap(Hex(c.kek), Hex(c.wrapped), out)) << c.wrapped;
    EXPECT_EQ(out, Hex(c.key));
    // Flipping one bit must fail the unwrap's integrity check and leave the output empty.
    TBytes tampered = Hex(c.wrapped);
    tampered[10] ^= 1;
    EXPECT_FALSE(RFC3394_AESUnwrap(Hex(c.kek), tampered, out));
    EXPECT_TRUE(out.empty());
  }
  TBytes out;
  // A 192-bit KEK, short input and input that is not whole blocks are refused.
  EXPECT_FALSE(RFC3394_AESUnwrap(Hex("000102030405060708090A0B0C0D0E0F1011121314151617"),
                                 Hex("96778B25AE6CA435F92B5B97C050AED2468AB8A17AD84E5D"), out));
  // 16 bytes is shorter than the smallest wrapped key, and 25 bytes is not a whole number of
  // 8-byte blocks.
  EXPECT_FALSE(RFC3394_AESUnwrap(Hex(cases[0].kek), Hex("1FA68B0A8112B447AEF34BD8FB5A7B82"), out));
  TBytes odd = Hex(cases[0].wrapped);
  odd.push_back(0);
  EXPECT_FALSE(RFC3394_AESUnwrap(Hex(cases[0].kek), odd, out));
}

TEST(X25519, Rfc7748Vectors) {
  TBytes secret;
  ASSERT_TRUE(X25519SharedSecret(Hex("a54f4c828768a77796d343651b334a1868cc800ff7302462a754596d7106aaec"),
                                 Hex("e6dcad28f1175b21a1e7bb964e9fa36807245db1ba4e327d319666a86bdd3fcc"), secret));
  EXPECT_EQ(secret, Hex("c3d89ff37636754fb20b47e211fff5dc8f71966b81e11e294310588b2e537259"));
  // Each side's private key combined with the other side's public key must give this same shared
  // secret.
  const TBytes shared = Hex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
  ASSERT_TRUE(X25519SharedSecret(Hex("7707424a079a42c75475c4f8a03391df5bd0a774af47a81c34a6d18b90bf13eb"),
                                 Hex("de984d9bffbc3688e13f943d2feb4fe154474fb68a278d97b211313d53a00ac5"), secret));
  EXPECT_EQ(secret, shared);
  ASSERT_TRUE(X25519SharedSecret(Hex("5dafade0eaed6963904de9d7bc9a6208e7f665b912b9747ce6c2049c571ebee6"),
                                 Hex("85246a0b99c34da2b6b585877100b65115e365d9c514649fc1ad2a7dc19a9c0b"), secret));
  EXPECT_EQ(secret, shared);
  // A low-order public key gives an all-zero secret, which OpenSSL refuses.
  EXPECT_FALSE(X25519SharedSecret(Hex("7707424a079a42c75475c4f8a03391df5bd0a774af47a81c34a6d18b90bf13eb"),
                                  TBytes(32, 0), secret));
  // A 31-byte private key is refused.
  EXPECT_FALSE(X25519SharedSecret(TBytes(31, 1), TBytes(32, 9), secret));
}

// Appends one record in keybag format: Put(out, "VERS", Be(4)) adds 12 bytes, which are the tag,
// the length 00 00 00 04 and the value.
void Put(TBytes& out, const std::string& tag, const TBytes& value) {
  out.insert(out.end(), tag.begin(), tag.end());
  const uint32_t n = static_cast<uint32_t>(value.size());
  out.insert(out.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
  out.insert(out.end(), value.begin(), value.end());
}
TBytes Be(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

class KeyBagParse : public ::testing::Test {
 protected:
  void SetUp() override {
    // Captures message-box text so the test can check whether a parse raised one. TearDown removes
    // the hook so it does not reach other tests.
    SetPListMessageBoxHook([this](const std::string& text) { boxes.push_back(text); });
  }
  void TearDown() override { SetPListMessageBoxHook({}); }
  std::vector<std::string> boxes;
};

TEST_F(KeyBagParse, Table) {
  struct Case {
    const char* name;
    TBytes data;
    int classes;
    bool box;
    uint32_t type;
  };
  TBytes header;
  Put(header, "VERS", Be(4));
  TBytes cls3;
  // A passcode-wrapped class 3 record: a UUID, CLAS 3, WRAP 2 and a 40-byte WPKY.
  Put(cls3, "UUID", TBytes(16, 1));
  Put(cls3, "CLAS", Be(3));
  Put(cls3, "WRAP", Be(2));
  Put(cls3, "WPKY", TBytes(40, 2));
  auto with = [&](std::initializer_list<TBytes> parts) {
    TBytes out;
    for (const TBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  TBytes typeOk, typeTangled, typeBad, typeLong, uuid;
  Put(typeOk, "TYPE", Be(1));
  Put(typeTangled, "TYPE", Be(0x40000001));
  Put(typeBad, "TYPE", Be(4));
  Put(typeLong, "TYPE", TBytes{0, 0, 0, 1, 0});
  // Placed before a class record, this UUID becomes the header's Fuuid, so the record's own UUID
  // starts class 3.
  Put(uuid, "UUID", TBytes(16, 9));
  TBytes truncated = with({typeOk, uuid, cls3});
  truncated.resize(truncated.size() - 3);  // WPKY's length runs past the end
  TBytes noClas;
  Put(noClas, "UUID", TBytes(16, 5));
  Put(noClas, "WRAP", Be(2));
  Put(noClas, "WPKY", TBytes(40, 3));
  // Three bytes of a next record cannot hold an 8-byte header, so the parse stops before any class
  // is stored.
  TBytes halfHeader = with({typeOk, uuid});
  halfHeader.insert(halfHeader.end(), {'C', 'L', 'A'});
  // Columns are name, data, expected class count, whether a message box appears, and expected
  // KeyBagType. The 5-byte TYPE still reads 1 from its first four bytes.
  const Case cases[] = {
      {"plain", with({header, typeOk, uuid, cls3}), 1, false, 1},
      {"tangled type accepted", with({typeTangled, uuid, cls3}), 1, false, 1},
      {"type 4 stops", with({typeBad, uuid, cls3}), 0, true, 4},
      {"type of 5 bytes stops", with({typeLong, uuid, cls3}), 0, true, 1},
      {"truncated length keeps the class read so far", truncated, 1, false, 1},
      {"truncated header", halfHeader, 0, false, 1},
      {"class without CLAS", with({typeOk, uuid, noClas, cls3}), 2, false, 1},
  };
  for (const Case& c : cases) {
    boxes.clear();
    TBackupKeyBag bag;
    bag.ReadFromData(c.data.data(), c.data.size());
    EXPECT_EQ(bag.KeyBagStatus, bkbsInit) << c.name;
    EXPECT_EQ(bag.ClassKeyCount(), c.classes) << c.name;
    EXPECT_EQ(!boxes.empty(), c.box) << c.name;
    EXPECT_EQ(bag.KeyBagType, c.type) << c.name;
  }
  // The record without CLAS is kept under an empty class and never answers for a real class.
  TBackupKeyBag bag;
  const TBytes data = with({typeOk, uuid, noClas, cls3});
  bag.ReadFromData(data.data(), data.size());
  ASSERT_NE(bag.ClassKeyRecord(""), nullptr);
  ASSERT_NE(bag.ClassKeyRecord("3"), nullptr);
  // A stored record begins with the UUID line that started it.
  EXPECT_EQ(bag.ClassKeyRecord("3")->front().Tag, "UUID");
  EXPECT_EQ(bag.Fuuid, TBytes(16, 9));
}

struct UnlockCase {
  const char* name;
  bool newScheme;
  bool useV2;
  const char* password;
  bool expected;
};

// Each keybag is generated with the password "secret", one class with both WRAP bits and one
// wrapped only with the device key. The wrong passwords differ by the case of one letter.
TEST(KeyBagUnlock, SchemesAndPasswords) {
  const UnlockCase cases[] = {
      {"older scheme right", false, false, "secret", true},
      {"older scheme wrong", false, false, "Secret", false},
      {"newer scheme right", true, true, "secret", true},
      {"newer scheme wrong", true, true, "secreT", false},
      {"older scheme asked for v2 has no DPIC", false, true, "secret", false},
      {"older method ignores DPIC and DPSL", true, false, "secret", false},
  };
  for (const UnlockCase& c : cases) {
    t::KeybagRecipe recipe;
    recipe.password = "secret";
    recipe.newScheme = c.newScheme;
    recipe.bothBitsClasses = {4};
    recipe.deviceOnlyClasses = {6};
    const t::GeneratedKeybag gen = t::BuildKeybag(recipe);
    TBackupKeyBag bag;
    bag.ReadFromData(gen.bytes.data(), gen.bytes.size());
    const std::string pw = c.password;
    const bool ok =
        c.useV2 ? bag.UnlockWithPasscodeV2(Bytes(pw), [] { return true; }) : bag.UnlockWithPasscode(Bytes(pw));
    EXPECT_EQ(ok, c.expected) << c.name;
    // A failed unwrap returns before the status changes, so it stays at bkbsInit.
    EXPECT_EQ(bag.KeyBagStatus, ok ? bkbsUnlock : bkbsInit) << c.name;
    // Cases that are expected to fail stop here, because the remaining checks need the class keys
    // unwrapped by a successful unlock.
    if (!ok) continue;
    for (const auto& [cls, key] : gen.classKeys) {
      TBytes got;
      ASSERT_TRUE(bag.GetKeyForClass(static_cast<int>(cls), "KEY", got)) << cls;
      EXPECT_EQ(got, key) << cls;
    }
    TBytes none;
    EXPECT_FALSE(bag.GetKeyForClass(6, "KEY", none));  // wrapped with a device key only
  }
}

TEST(KeyBagUnlock, FileKeysSymmetricAndAsymmetric) {
  for (uint32_t vers : {4u, 2u}) {
    t::KeybagRecipe recipe;
    recipe.vers = vers;
    const t::GeneratedKeybag gen = t::BuildKeybag(recipe);
    TBackupKeyBag bag;
    bag.ReadFromData(gen.bytes.data(), gen.bytes.size());
    // No hook is passed, so UnlockWithPasscodeV2 uses the ProcessMessages pump.
    ASSERT_TRUE(bag.UnlockWithPasscodeV2(Bytes(recipe.password)));
    const TBytes fileKey = t::RandomBytes(32);
    TBytes key;
    bag.UnwrapKeyForClass("3", t::WrapFileKey(gen, 3, fileKey), key);
    EXPECT_EQ(key, fileKey);
    // Class 2 is asymmetric only from keybag version 3 on; before, its keys take the 40-byte path.
    const TBytes wrapped2 = t::WrapFileKey(gen, 2, fileKey);
    EXPECT_EQ(wrapped2.size(), vers >= 3 ? 72u : 40u);
    bag.UnwrapKeyForClass("2", wrapped2, key);
    EXPECT_EQ(key, fileKey) << vers;
    if (vers >= 3) {
      // The last 40 bytes alone never pass for an asymmetric class.
      bag.UnwrapKeyForClass("2", std::span<const uint8_t>(wrapped2).subspan(32), key);
      EXPECT_TRUE(key.empty());
    }
    // A key wrapped for another class does not unwrap.
    bag.UnwrapKeyForClass("1", t::WrapFileKey(gen, 3, fileKey), key);
    EXPECT_TRUE(key.empty());
    bag.UnwrapKeyForClass("99", t::WrapFileKey(gen, 3, fileKey), key);
    EXPECT_TRUE(key.empty());
  }
}

TEST(KeyBagUnlock, CancelledDerivationFails) {
  t::KeybagRecipe recipe;
  // With DPIC 200,000 the hook is asked every 10,000 rounds. It answers true twice and false on
  // the third call, which cancels the SHA-256 stage.
  recipe.dpic = 200000;
  const t::GeneratedKeybag gen = t::BuildKeybag(recipe);
  TBackupKeyBag bag;
  bag.ReadFromData(gen.bytes.data(), gen.bytes.size());
  std::atomic<int> calls{0};
  EXPECT_FALSE(bag.UnlockWithPasscodeV2(Bytes(recipe.password), [&] { return ++calls < 3; }));
  EXPECT_EQ(calls.load(), 3);
  EXPECT_EQ(bag.KeyBagStatus, bkbsInit);
  // After a cancelled attempt the keybag still unlocks, because a failed derivation changes
  // nothing in it.
  EXPECT_TRUE(bag.UnlockWithPasscodeV2(Bytes(recipe.password), [] { return true; }));
}

TEST(KeyBagUnlock, ZeroIterationsCountAsOne) {
  t::KeybagRecipe recipe;
  recipe.dpic = 1;
  recipe.iter = 1;
  const t::GeneratedKeybag gen = t::BuildKeybag(recipe);
  // Rewrite DPIC and ITER to 0: the same key as one round.
  TBytes data = gen.bytes;
  for (const char* tag : {"DPIC", "ITER"}) {
    auto it = std::search(data.begin(), data.end(), tag, tag + 4);
    ASSERT_NE(it, data.end());
    // it[11] is the last of the four value bytes after the 4-byte tag and 4-byte length, which
    // turns the count 1 into 0.
    it[11] = 0;
  }
  TBackupKeyBag bag;
  bag.ReadFromData(data.data(), data.size());
  EXPECT_TRUE(bag.UnlockWithPasscodeV2(Bytes(recipe.password), [] { return true; }));
}

}  // namespace
}  // namespace lumora
