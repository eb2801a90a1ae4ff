#pragma once
// File keys of asymmetric protection classes: an X25519 agreement between the class's private key and
// the ephemeral public key stored with the file, hashed into a key-encryption key, then RFC 3394.
#include <span>

#include "foundation/byte_helpers.h"

namespace lumora {

// The raw X25519 shared secret (RFC 7748) of a 32-byte private key and a 32-byte public key; false when
// either is not 32 bytes or OpenSSL refuses (an all-zero result, for a low-order public key, included).
bool X25519SharedSecret(std::span<const uint8_t> privateKey, std::span<const uint8_t> publicKey, TBytes& secret);

// KEK = SHA-256(00 00 00 01 || shared secret || ephemeral public key || class public key), then the key
// unwrap of Wrapped with it. False (Unwrapped empty) on any failure.
bool UnwrapKeyCurve25519(std::span<const uint8_t> ClassPublicKey, std::span<const uint8_t> ClassPrivateKey,
                         std::span<const uint8_t> EphemeralPublicKey, TBytes& Unwrapped,
                         std::span<const uint8_t> Wrapped);

}  // namespace lumora
