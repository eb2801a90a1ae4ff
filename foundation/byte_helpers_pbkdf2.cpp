/*
 * Computes PBKDF2 with HMAC-SHA1 or HMAC-SHA256. It keys the two digest states once, then runs
 * each later iteration as two single-block compressions restarted from those states instead of
 * full HMAC calls. KeyStates builds the states and FirstRound gives U1 for a block number. A
 * rounds function runs the remaining iterations and XORs each result into an accumulator; it is
 * PortableRounds, or for SHA-256 one from Sha256ExtensionRounds when that returns one. DeriveWith
 * cuts the iterations into runs that end at the message-processing points, joins the blocks into
 * the key and wipes its intermediates; Derive chooses the rounds function.
 */
#include "foundation/byte_helpers_pbkdf2.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>

#include "foundation/debug_log.h"

namespace lumora::pbkdf2 {

namespace {

// OpenSSL reaches its compression functions only through the low-level digest calls, deprecated in
// OpenSSL 3 but present; they are used in this section alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

struct TSha256 {
  using Ctx = SHA256_CTX;
  // 8 chaining words for SHA-256 and 5 for SHA-1, giving 32- and 20-byte digests.
  static constexpr size_t kWords = 8;
  static const EVP_MD* Md() { return EVP_sha256(); }
  static bool Init(Ctx& c) { return SHA256_Init(&c) == 1; }
  static bool Update(Ctx& c, const void* p, size_t n) { return SHA256_Update(&c, p, n) == 1; }
  static bool Final(Ctx& c, uint8_t* digest) { return SHA256_Final(digest, &c) == 1; }
  static void Transform(Ctx& c, const uint8_t* block) { SHA256_Transform(&c, block); }
  // Reading and setting the chaining words directly lets a saved keyed state be reloaded before
  // each Transform without hashing the key block again.
  static void GetWords(const Ctx& c, uint32_t* w) { std::copy(c.h, c.h + 8, w); }
  static void SetWords(Ctx& c, const uint32_t* w) { std::copy(w, w + 8, c.h); }
};

struct TSha1 {
  using Ctx = SHA_CTX;
  static constexpr size_t kWords = 5;
  static const EVP_MD* Md() { return EVP_sha1(); }
  static bool Init(Ctx& c) { return SHA1_Init(&c) == 1; }
  static bool Update(Ctx& c, const void* p, size_t n) { return SHA1_Update(&c, p, n) == 1; }
  static bool Final(Ctx& c, uint8_t* digest) { return SHA1_Final(digest, &c) == 1; }
  static void Transform(Ctx& c, const uint8_t* block) { SHA1_Transform(&c, block); }
  static void GetWords(const Ctx& c, uint32_t* w) { w[0] = c.h0, w[1] = c.h1, w[2] = c.h2, w[3] = c.h3, w[4] = c.h4; }
  static void SetWords(Ctx& c, const uint32_t* w) { c.h0 = w[0], c.h1 = w[1], c.h2 = w[2], c.h3 = w[3], c.h4 = w[4]; }
};

#pragma GCC diagnostic pop

// SHA-1 and SHA-256 both compress 64-byte blocks, which is also the HMAC key block size.
constexpr size_t kBlockSize = 64;  // of both digests

// Big-endian, as both digests output their words: 0x01020304 becomes 01 02 03 04. LoadWords undoes
// it.
void StoreWords(const uint32_t* w, size_t count, uint8_t* out) {
  for (size_t i = 0; i < count; ++i) {
    out[4 * i] = static_cast<uint8_t>(w[i] >> 24);
    out[4 * i + 1] = static_cast<uint8_t>(w[i] >> 16);
    out[4 * i + 2] = static_cast<uint8_t>(w[i] >> 8);
    out[4 * i + 3] = static_cast<uint8_t>(w[i]);
  }
}

void LoadWords(const uint8_t* in, size_t count, uint32_t* w) {
  for (size_t i = 0; i < count; ++i)
    w[i] = uint32_t{in[4 * i]} << 24 | uint32_t{in[4 * i + 1]} << 16 | uint32_t{in[4 * i + 2]} << 8 | in[4 * i + 3];
}

// The digest states after the key block xor ipad and xor opad; a key longer than a block is hashed first.
template <class H>
bool KeyStates(std::span<const uint8_t> password, typename H::Ctx& inner, typename H::Ctx& outer) {
  uint8_t block[kBlockSize] = {};
  bool ok = true;
  // A key over 64 bytes is replaced by its 20- or 32-byte digest with the rest of the block zero;
  // a shorter key is zero-padded, and an empty one leaves all zeros.
  if (password.size() > kBlockSize) {
    unsigned int len = 0;
    ok = EVP_Digest(password.data(), password.size(), block, &len, H::Md(), nullptr) == 1;
  } else if (!password.empty()) {
    std::memcpy(block, password.data(), password.size());
  }
  for (auto& b : block) b ^= 0x36;
  // Each context takes in exactly one full block, so its chaining words are the keyed state and
  // nothing stays buffered.
  ok = ok && H::Init(inner) && H::Update(inner, block, kBlockSize);
  // XOR with 0x36 ^ 0x5c turns the ipad block into the opad block in place, since k ^ 0x36 ^ 0x36
  // ^ 0x5c = k ^ 0x5c.
  for (auto& b : block) b ^= 0x36 ^ 0x5c;
  ok = ok && H::Init(outer) && H::Update(outer, block, kBlockSize);
  OPENSSL_cleanse(block, sizeof block);
  return ok;
}

// U1 of block number index: HMAC(password, salt followed by index, big-endian).
template <class H>
bool FirstRound(const typename H::Ctx& inner, const typename H::Ctx& outer, std::span<const uint8_t> salt,
                uint32_t index, uint32_t* u) {
  uint8_t digest[H::kWords * 4];
  const uint8_t number[4] = {static_cast<uint8_t>(index >> 24), static_cast<uint8_t>(index >> 16),
                             static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(index)};
  // Works on copies, so inner and outer stay reusable for every block number.
  typename H::Ctx c = inner;
  bool ok = (salt.empty() || H::Update(c, salt.data(), salt.size())) && H::Update(c, number, sizeof number) &&
            H::Final(c, digest);
  c = outer;
  // The outer hash reads the inner result from digest and then overwrites it with its own.
  ok = ok && H::Update(c, digest, sizeof digest) && H::Final(c, digest);
  if (ok) LoadWords(digest, H::kWords, u);
  OPENSSL_cleanse(digest, sizeof digest);
  OPENSSL_cleanse(&c, sizeof c);
  return ok;
}

// One OpenSSL compression at a time: the digest goes back into the message block as bytes.
template <class H>
void PortableRounds(const TKeyedStates& states, uint32_t* u, uint32_t* acc, uint32_t count) {
  constexpr size_t kDigest = H::kWords * 4;
  uint8_t block[kBlockSize] = {};
  // Fixed SHA padding for a message of one key block plus one digest: 0x80 right after the digest,
  // then zeros, then the length in bits. (64 + 32) × 8 = 768 for SHA-256 and (64 + 20) × 8 = 672
  // for SHA-1, both fit in the last two bytes, and only the first kDigest bytes change each round.
  block[kDigest] = 0x80;
  const uint32_t bits = (kBlockSize + kDigest) * 8;
  block[kBlockSize - 2] = static_cast<uint8_t>(bits >> 8);
  block[kBlockSize - 1] = static_cast<uint8_t>(bits);
  typename H::Ctx c{};
  // Each round computes the next U as HMAC of the previous one: an inner compression over U from
  // the inner state, an outer compression over that result from the outer state, then XOR into
  // acc.
  for (uint32_t i = 0; i < count; ++i) {
    StoreWords(u, H::kWords, block);
    H::SetWords(c, states.inner);
    H::Transform(c, block);
    H::GetWords(c, u);
    StoreWords(u, H::kWords, block);
    H::SetWords(c, states.outer);
    H::Transform(c, block);
    H::GetWords(c, u);
    for (size_t w = 0; w < H::kWords; ++w) acc[w] ^= u[w];
  }
  OPENSSL_cleanse(block, sizeof block);
  OPENSSL_cleanse(&c, sizeof c);
}

template <class H>
bool DeriveWith(TRounds rounds, std::span<const uint8_t> password, std::span<const uint8_t> salt, uint32_t iterations,
                size_t keyLength, TBytes& key, const TProcessMessagesHook& hook) {
  constexpr size_t kDigest = H::kWords * 4;
  key.clear();
  // Cleared first, so a refusal, failure or cancel leaves the key empty.
  if (iterations == 0) iterations = 1;
  // RFC 8018 numbers the blocks with 32 bits.
  if (keyLength / kDigest >= 0xFFFFFFFFu) return false;
  typename H::Ctx inner{}, outer{};
  TKeyedStates states{};
  bool ok = KeyStates<H>(password, inner, outer);
  H::GetWords(inner, states.inner);
  H::GetWords(outer, states.outer);
  TBytes out(keyLength);
  uint32_t u[8] = {}, acc[8] = {};
  uint8_t accBytes[kDigest];
  bool cancelled = false;
  // done advances one digest at a time and index numbers the blocks from 1: a 50-byte SHA-1 key
  // uses blocks 1 to 3, and the last block gives only 10 bytes.
  for (size_t done = 0, index = 1; ok && done < keyLength; done += kDigest, ++index) {
    ok = FirstRound<H>(inner, outer, salt, static_cast<uint32_t>(index), u);
    // acc starts as U1, the first term of the XOR.
    std::copy(u, u + 8, acc);
    // Messages are processed after rounds 1000, 11000, 21000, ... of each block; the rounds between
    // two such points run in one call.
    for (uint64_t round = 2; ok && round <= iterations;) {
      // The next processing point at or after round: round 2 gives 1000, 1001 gives 11000 and
      // 11001 gives 21000. With 1000 iterations one run covers rounds 2..1000 (999 rounds) and
      // then processes messages; with 500 iterations a single run ends at 500 with no processing.
      // Rounds restart for each block, so every block processes messages on its own.
      const uint64_t pumpAt = round + (11000 - round % 10000) % 10000;
      const uint64_t last = std::min<uint64_t>(iterations, pumpAt);
      rounds(states, u, acc, static_cast<uint32_t>(last - round + 1));
      if (last == pumpAt && !ProcessMessages(hook)) {
        cancelled = true;
        ok = false;
      }
      // round is 64-bit, so the sums above cannot overflow even when iterations is near 2^32.
      round = last + 1;
    }
    StoreWords(acc, H::kWords, accBytes);
    std::copy(accBytes, accBytes + std::min(kDigest, keyLength - done), out.begin() + static_cast<ptrdiff_t>(done));
  }
  // A cancel is not traced; any other failure is.
  if (ok)
    key.swap(out);
  else if (!cancelled)
    DebugLog("Pbkdf2Hmac Digest Error", dlError);
  // On success the swap has left out holding the emptied former key; after a failure it holds
  // partly derived bytes, which are wiped here.
  if (!out.empty()) OPENSSL_cleanse(out.data(), out.size());
  OPENSSL_cleanse(u, sizeof u);
  OPENSSL_cleanse(acc, sizeof acc);
  OPENSSL_cleanse(accBytes, sizeof accBytes);
  OPENSSL_cleanse(&states, sizeof states);
  OPENSSL_cleanse(&inner, sizeof inner);
  OPENSSL_cleanse(&outer, sizeof outer);
  return ok;
}

}  // namespace

bool Derive(TEngine engine, TPbkdf2Digest digest, std::span<const uint8_t> password, std::span<const uint8_t> salt,
            uint32_t iterations, size_t keyLength, TBytes& key, const TProcessMessagesHook& hook) {
  if (digest == TPbkdf2Digest::Sha1)
    return DeriveWith<TSha1>(&PortableRounds<TSha1>, password, salt, iterations, keyLength, key, hook);
  // SHA-256 uses the rounds from Sha256ExtensionRounds only for the Fastest engine and only when
  // that call returns a non-null function; otherwise it runs PortableRounds.
  TRounds rounds = engine == TEngine::Fastest ? Sha256ExtensionRounds() : nullptr;
  if (!rounds) rounds = &PortableRounds<TSha256>;
  return DeriveWith<TSha256>(rounds, password, salt, iterations, keyLength, key, hook);
}

}  // namespace lumora::pbkdf2

namespace lumora {

bool Pbkdf2Hmac(TPbkdf2Digest digest, std::span<const uint8_t> password, std::span<const uint8_t> salt,
                uint32_t iterations, size_t keyLength, TBytes& key, const TProcessMessagesHook& hook) {
  return pbkdf2::Derive(pbkdf2::TEngine::Fastest, digest, password, salt, iterations, keyLength, key, hook);
}

bool Pbkdf2HmacSha256(std::span<const uint8_t> password, std::span<const uint8_t> salt, uint32_t iterations,
                      TBytes& key, const TProcessMessagesHook& hook) {
  // 32 bytes is exactly one SHA-256 digest, so only block number 1 is computed.
  return Pbkdf2Hmac(TPbkdf2Digest::Sha256, password, salt, iterations, 32, key, hook);
}

bool Pbkdf2HmacSha256(std::string_view password, std::span<const uint8_t> salt, uint32_t iterations, TBytes& key,
                      const TProcessMessagesHook& hook) {
  // The characters are taken as raw bytes, with no terminator and no conversion of the text.
  return Pbkdf2HmacSha256(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(password.data()), password.size()),
                          salt, iterations, key, hook);
}

}  // namespace lumora
