// PBKDF2-HMAC-SHA256 rounds on the x86 SHA extensions. The state never leaves the registers between the
// two compressions of a round: the digest of one compression is, word for word, the first half of the
// next one's message, and the second half (padding and length) is the same in every round.
#include "foundation/byte_helpers_pbkdf2.h"

#if defined(__x86_64__)

#include <cpuid.h>
#include <immintrin.h>

#include <utility>

#define LUMORA_SHA_TARGET __attribute__((target("sha,sse4.1")))
#define LUMORA_SHA_INLINE LUMORA_SHA_TARGET inline __attribute__((always_inline))

namespace lumora::pbkdf2 {

namespace {

alignas(16) constexpr uint32_t kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// The instructions keep the eight working words as ABEF and CDGH; messages and digests are A..D, E..H
// (word 0 in the lowest lane).
struct TState {
  __m128i abef, cdgh;
};

LUMORA_SHA_INLINE TState FromWords(__m128i dcba, __m128i hgfe) {
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  return {_mm_alignr_epi8(cdab, efgh, 8), _mm_blend_epi16(efgh, cdab, 0xF0)};
}

LUMORA_SHA_INLINE void ToWords(TState s, __m128i& dcba, __m128i& hgfe) {
  const __m128i feba = _mm_shuffle_epi32(s.abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(s.cdgh, 0xB1);
  dcba = _mm_blend_epi16(feba, dchg, 0xF0);
  hgfe = _mm_alignr_epi8(dchg, feba, 8);
}

// Rounds 4g .. 4g+3, scheduling the message words four groups ahead.
template <int G>
LUMORA_SHA_INLINE void Group(TState& s, __m128i (&m)[4]) {
  __m128i& cur = m[G % 4];
  __m128i wk = _mm_add_epi32(cur, _mm_load_si128(reinterpret_cast<const __m128i*>(kK + 4 * G)));
  s.cdgh = _mm_sha256rnds2_epu32(s.cdgh, s.abef, wk);
  if constexpr (G >= 3 && G <= 14) {
    __m128i& next = m[(G + 1) % 4];
    next = _mm_add_epi32(next, _mm_alignr_epi8(cur, m[(G + 3) % 4], 4));
    next = _mm_sha256msg2_epu32(next, cur);
  }
  wk = _mm_shuffle_epi32(wk, 0x0E);
  s.abef = _mm_sha256rnds2_epu32(s.abef, s.cdgh, wk);
  if constexpr (G >= 1 && G <= 12) {
    __m128i& prev = m[(G + 3) % 4];
    prev = _mm_sha256msg1_epu32(prev, cur);
  }
}

template <int... G>
LUMORA_SHA_INLINE void Groups(TState& s, __m128i (&m)[4], std::integer_sequence<int, G...>) {
  (Group<G>(s, m), ...);
}

// One compression from start over the message w0..w3, w4..w7 followed by the fixed second half; the
// digest comes back as words.
LUMORA_SHA_INLINE void Compress(const TState& start, __m128i w03, __m128i w47, __m128i w8b, __m128i wcf, __m128i& d03,
                                __m128i& d47) {
  TState s = start;
  __m128i m[4] = {w03, w47, w8b, wcf};
  Groups(s, m, std::make_integer_sequence<int, 16>());
  s.abef = _mm_add_epi32(s.abef, start.abef);
  s.cdgh = _mm_add_epi32(s.cdgh, start.cdgh);
  ToWords(s, d03, d47);
}

LUMORA_SHA_TARGET void Sha256Rounds(const TKeyedStates& states, uint32_t* u, uint32_t* acc, uint32_t count) {
  auto load = [](const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  const TState inner = FromWords(load(states.inner), load(states.inner + 4));
  const TState outer = FromWords(load(states.outer), load(states.outer + 4));
  // After the 32 bytes of the digest: the 0x80 byte, zeros and the length in bits of key block + digest.
  const __m128i pad8b = _mm_set_epi32(0, 0, 0, static_cast<int>(0x80000000u));
  const __m128i padcf = _mm_set_epi32((64 + 32) * 8, 0, 0, 0);
  __m128i u03 = load(u), u47 = load(u + 4);
  __m128i a03 = load(acc), a47 = load(acc + 4);
  for (uint32_t i = 0; i < count; ++i) {
    __m128i t03, t47;
    Compress(inner, u03, u47, pad8b, padcf, t03, t47);
    Compress(outer, t03, t47, pad8b, padcf, u03, u47);
    a03 = _mm_xor_si128(a03, u03);
    a47 = _mm_xor_si128(a47, u47);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(u), u03);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(u + 4), u47);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(acc), a03);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(acc + 4), a47);
}

bool HasShaExtensions() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool sse41 = (c & bit_SSE4_1) != 0 && (c & bit_SSSE3) != 0;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return sse41 && (b & bit_SHA) != 0;
}

}  // namespace

TRounds Sha256ExtensionRounds() {
  static const bool kHas = HasShaExtensions();
  return kHas ? &Sha256Rounds : nullptr;
}

}  // namespace lumora::pbkdf2

#else

namespace lumora::pbkdf2 {
TRounds Sha256ExtensionRounds() { return nullptr; }
}  // namespace lumora::pbkdf2

#endif
