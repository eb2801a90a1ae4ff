#include "bench/sha256_limit.h"

#include <cpuid.h>
#include <immintrin.h>
#include <openssl/sha.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// SHA256_Transform is deprecated in OpenSSL 3 but is the only way to OpenSSL's bare compression function.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace lumora::bench {

namespace {

// The two starting states: after a block of 0x36 bytes and after a block of 0x5c bytes.
void StartStates(SHA256_CTX states[2]) {
  unsigned char block[64];
  for (int i = 0; i < 2; ++i) {
    std::memset(block, i == 0 ? 0x36 : 0x5c, sizeof block);
    SHA256_Init(&states[i]);
    SHA256_Update(&states[i], block, sizeof block);
  }
}

bool HasShaExtensions() {
  unsigned a, b, c, d;
  return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_SSE4_1) && __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_SHA);
}

alignas(16) const uint32_t kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// The message words are the previous digest's eight words and the fixed padding of a 32-byte message
// after one block; the instructions want the state as ABEF and CDGH.
__attribute__((target("sha,sse4.1"))) void ShaExtensionChain(const SHA256_CTX states[2], uint64_t count,
                                                             unsigned char digest[32]) {
  __m128i abef[2], cdgh[2];
  for (int i = 0; i < 2; ++i) {
    const __m128i cdab = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(states[i].h)), 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(states[i].h + 4)), 0x1B);
    abef[i] = _mm_alignr_epi8(cdab, efgh, 8);
    cdgh[i] = _mm_blend_epi16(efgh, cdab, 0xF0);
  }
  __m128i w0 = _mm_setzero_si128(), w1 = _mm_setzero_si128();
  for (uint64_t n = 0; n < count; ++n) {
    __m128i s0 = abef[n & 1], s1 = cdgh[n & 1];
    __m128i m[4] = {w0, w1, _mm_set_epi32(0, 0, 0, static_cast<int>(0x80000000u)), _mm_set_epi32(768, 0, 0, 0)};
#pragma GCC unroll 16
    for (int g = 0; g < 16; ++g) {
      __m128i wk = _mm_add_epi32(m[g & 3], _mm_load_si128(reinterpret_cast<const __m128i*>(kK + 4 * g)));
      s1 = _mm_sha256rnds2_epu32(s1, s0, wk);
      if (g >= 3 && g <= 14) {
        m[(g + 1) & 3] =
            _mm_sha256msg2_epu32(_mm_add_epi32(m[(g + 1) & 3], _mm_alignr_epi8(m[g & 3], m[(g + 3) & 3], 4)), m[g & 3]);
      }
      s0 = _mm_sha256rnds2_epu32(s0, s1, _mm_shuffle_epi32(wk, 0x0E));
      if (g >= 1 && g <= 12) m[(g + 3) & 3] = _mm_sha256msg1_epu32(m[(g + 3) & 3], m[g & 3]);
    }
    s0 = _mm_add_epi32(s0, abef[n & 1]);
    s1 = _mm_add_epi32(s1, cdgh[n & 1]);
    const __m128i feba = _mm_shuffle_epi32(s0, 0x1B), dchg = _mm_shuffle_epi32(s1, 0xB1);
    w0 = _mm_blend_epi16(feba, dchg, 0xF0);
    w1 = _mm_alignr_epi8(dchg, feba, 8);
  }
  // Words to big-endian bytes.
  const __m128i swap = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(digest), _mm_shuffle_epi8(w0, swap));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(digest + 16), _mm_shuffle_epi8(w1, swap));
}

}  // namespace

void Sha256TransformChain(uint64_t count, unsigned char digest[32]) {
  SHA256_CTX states[2];
  StartStates(states);
  // A 32-byte message after one block: the digest (zeros at first), 0x80, zeros, its length in bits (768).
  unsigned char block[64] = {};
  block[32] = 0x80;
  block[62] = 0x03;
  SHA256_CTX c = states[0];
  for (uint64_t i = 0; i < count; ++i) {
    std::memcpy(c.h, states[i & 1].h, sizeof c.h);
    SHA256_Transform(&c, block);
    for (int w = 0; w < 8; ++w) {
      block[4 * w] = static_cast<unsigned char>(c.h[w] >> 24);
      block[4 * w + 1] = static_cast<unsigned char>(c.h[w] >> 16);
      block[4 * w + 2] = static_cast<unsigned char>(c.h[w] >> 8);
      block[4 * w + 3] = static_cast<unsigned char>(c.h[w]);
    }
  }
  std::memcpy(digest, block, 32);
}

void Sha256CompressionChain(uint64_t count, unsigned char digest[32]) {
  static const bool kExtensions = HasShaExtensions();
  if (!kExtensions) return Sha256TransformChain(count, digest);
  SHA256_CTX states[2];
  StartStates(states);
  // A reference that computed something else would measure nothing: the first use checks it against
  // OpenSSL's compression function.
  static const bool kChecked = [&] {
    unsigned char ours[32], openssl[32];
    ShaExtensionChain(states, 1001, ours);
    Sha256TransformChain(1001, openssl);
    return std::memcmp(ours, openssl, 32) == 0;
  }();
  if (!kChecked) {
    std::fprintf(stderr, "the SHA extensions' chain differs from OpenSSL's\n");
    std::abort();
  }
  ShaExtensionChain(states, count, digest);
}

}  // namespace lumora::bench
