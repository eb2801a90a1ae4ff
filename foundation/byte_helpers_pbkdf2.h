#pragma once
// Inside PBKDF2-HMAC: a round is an HMAC of one digest, which costs exactly two compressions, one from
// the state after (key ^ ipad) and one from the state after (key ^ opad). Both states are computed once;
// the round loops work on them with the digest kept as words (numbers), never as bytes.
//
// For the derivation itself and for tests that hold each loop against OpenSSL.
#include <cstddef>
#include <cstdint>
#include <span>

#include "foundation/byte_helpers.h"

namespace lumora::pbkdf2 {

// Digest words in big-endian order read as numbers: 8 for SHA-256, 5 for SHA-1 (the rest unused).
struct TKeyedStates {
  uint32_t inner[8];
  uint32_t outer[8];
};

// count more rounds of one block: u = HMAC(u); acc ^= u.
using TRounds = void (*)(const TKeyedStates& states, uint32_t* u, uint32_t* acc, uint32_t count);

// SHA-256 rounds on the processor's SHA extensions; null when it has none (or is not x86).
TRounds Sha256ExtensionRounds();

// Fastest: the SHA extensions where the processor has them. Portable: OpenSSL's compression functions
// only (on x86 these use the same extensions through a function call a compression).
enum class TEngine { Fastest, Portable };

bool Derive(TEngine engine, TPbkdf2Digest digest, std::span<const uint8_t> password, std::span<const uint8_t> salt,
            uint32_t iterations, size_t keyLength, TBytes& key, const TProcessMessagesHook& hook);

}  // namespace lumora::pbkdf2
