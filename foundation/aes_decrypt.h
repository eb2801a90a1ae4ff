#pragma once
// AES-CBC decryption (128- or 256-bit key) of backup files and key material, with optional removal of
// PKCS#5 padding. A pad that does not check out is left in place: a wrong key gives garbage, not an error.
// On no path of the program (lumora_foundation_offpath): backups decrypt their files in large chunks with
// backups/stored_file_decrypt.h.
#include <span>
#include <string>

#include "foundation/byte_helpers.h"

namespace lumora {

// Decrypts sourceFile into destFile, 64 KiB at a time. An empty key means the file is not encrypted: it
// is copied, which fails when destFile exists. False for a key of another length, an IV under 16 bytes or
// a source whose size is not a multiple of 16. destFile appears only complete: it is written under a
// temporary name beside it and renamed over it at the end, so a failure leaves any former destFile as it
// was. Errors of reading and writing raise rtl::EStreamError (as the cached streams do).
bool AESDecryptCBCFile(std::span<const uint8_t> key, std::span<const uint8_t> iv, const std::string& sourceFile,
                       const std::string& destFile, bool removePadding);

// The plaintext of data; empty for empty data, data that is not whole blocks, a key that is not 16 or 32
// bytes long or an IV under 16 bytes. Only the first 16 bytes of the IV are used.
TBytes AESDecryptCBCBytes(std::span<const uint8_t> key, std::span<const uint8_t> iv, std::span<const uint8_t> data,
                          bool removePadding);

}  // namespace lumora
