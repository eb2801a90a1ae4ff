#pragma once
// Byte arrays for the property-list, manifest and keybag readers: big-endian integers, hexadecimal text,
// SHA-1 as text and PBKDF2 with HMAC-SHA256 or HMAC-SHA1.
//
// The pointer forms trust the caller to have the bytes; every reader of outside data (files, devices,
// backups) uses the span forms, which check the bounds and answer false instead of reading past the end.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/process_messages.h"

namespace lumora {

using TBytes = std::vector<uint8_t>;

uint16_t BytesToWordBE(const uint8_t* p);
int16_t BytesToSmallIntBE(const uint8_t* p);
uint32_t BytesToCardinalBE(const uint8_t* p);
int32_t BytesToIntegerBE(const uint8_t* p);
uint64_t BytesToUInt64BE(const uint8_t* p);
int64_t BytesToInt64BE(const uint8_t* p);

// Bounds-checked: false (value untouched) when data holds fewer than offset + width bytes.
bool BytesToWordBE(std::span<const uint8_t> data, size_t offset, uint16_t& value);
bool BytesToSmallIntBE(std::span<const uint8_t> data, size_t offset, int16_t& value);
bool BytesToCardinalBE(std::span<const uint8_t> data, size_t offset, uint32_t& value);
bool BytesToIntegerBE(std::span<const uint8_t> data, size_t offset, int32_t& value);
bool BytesToUInt64BE(std::span<const uint8_t> data, size_t offset, uint64_t& value);
bool BytesToInt64BE(std::span<const uint8_t> data, size_t offset, int64_t& value);
// Any width from 1 to 8 bytes, big-endian, unsigned.
bool BytesToUIntBE(std::span<const uint8_t> data, size_t offset, size_t width, uint64_t& value);

// The first size bytes read big-endian, for size 1, 2, 3, 4 or 8; 0 for a shorter array (silently) or any
// other size (traced).
uint64_t TBytesToUIntBE(std::span<const uint8_t> bytes, int64_t size);
// The shortest of 1, 2, 4 or 8 bytes that holds value.
TBytes UIntToTBytesBE(uint64_t value);
// size bytes (1, 2, 4 or 8) holding the low bytes of value; other sizes give size zero bytes (traced).
TBytes UIntToTBytesBE(uint64_t value, int64_t size);
// 8 gives 3, 4 gives 2, 2 gives 1, anything else 0.
int ByteSizeToLog2(int64_t size);

// Upper-case hexadecimal, two digits a byte.
std::string TBytesToHex(std::span<const uint8_t> bytes, size_t count);  // empty when bytes is shorter
std::string TBytesToHex(std::span<const uint8_t> bytes);
std::string BufferToHex(const void* buffer, size_t count);
// The SHA-1 digest as 40 lower-case hexadecimal digits.
std::string Sha1HexOfBytes(std::span<const uint8_t> bytes);

// PBKDF2 (RFC 8018) with HMAC-SHA256, one 32-byte block into key; iterations 0 counts as 1. Every 10000
// rounds (at rounds 1000, 11000, ...) it processes pending messages through the hook (the process-wide
// one when empty); a hook that answers false cancels: key is emptied and the result is false.
bool Pbkdf2HmacSha256(std::span<const uint8_t> password, std::span<const uint8_t> salt, uint32_t iterations,
                      TBytes& key, const TProcessMessagesHook& hook = {});
bool Pbkdf2HmacSha256(std::string_view password, std::span<const uint8_t> salt, uint32_t iterations, TBytes& key,
                      const TProcessMessagesHook& hook = {});

enum class TPbkdf2Digest { Sha1, Sha256 };

// PBKDF2 with HMAC over the given digest, keyLength bytes (several blocks when longer than one digest;
// 0 gives an empty key). Iterations 0 counts as 1; each block pumps and cancels as Pbkdf2HmacSha256 does.
bool Pbkdf2Hmac(TPbkdf2Digest digest, std::span<const uint8_t> password, std::span<const uint8_t> salt,
                uint32_t iterations, size_t keyLength, TBytes& key, const TProcessMessagesHook& hook = {});

}  // namespace lumora
