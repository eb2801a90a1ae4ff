#pragma once
// The hardware limit of PBKDF2-HMAC-SHA256, the reference of the key-derivation goals: SHA-256
// compressions alternating between two fixed states (as the inner and outer keyed states of an HMAC),
// each one's digest the next one's message, in a plain loop.
#include <cstdint>

namespace lumora::bench {

// count compressions on the processor's SHA extensions (OpenSSL's compression function where it has
// none); the last digest goes to digest so that none of the work can be left out.
void Sha256CompressionChain(uint64_t count, unsigned char digest[32]);

// The same chain through OpenSSL's compression function, one call a compression.
void Sha256TransformChain(uint64_t count, unsigned char digest[32]);

}  // namespace lumora::bench
