#pragma once
// AES key unwrap of RFC 3394 with its default integrity value A6A6A6A6A6A6A6A6, through OpenSSL.
#include <span>

#include "foundation/byte_helpers.h"

namespace lumora {

// KEK of 16 or 32 bytes; wrapped must hold at least 24 bytes and a whole number of 8-byte blocks.
// False (unwrapped empty) for any other input and when the integrity check fails, as a wrong key does.
bool RFC3394_AESUnwrap(std::span<const uint8_t> KEK, std::span<const uint8_t> Wrapped, TBytes& Unwrapped);

}  // namespace lumora
