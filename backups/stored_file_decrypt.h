#pragma once
// AES-256-CBC decryption of one stored file of a backup (zero IV, PKCS#7 padding removed as the
// foundation's AESDecryptCBCFile removes it), in chunks of 1 MiB: backups hold thousands of files of a
// few hundred KiB, for which the per-call cost of 64 KiB chunks is a quarter of the whole. The output is
// written under a temporary name beside it and renamed over it only when complete.
#include <span>
#include <string>

namespace lumora {

// False for a key that is not 32 bytes, a source that cannot be read or is not whole blocks, and when
// the output cannot be written; nothing is left at dest then.
bool DecryptStoredFileCbc(std::span<const uint8_t> key, const std::string& source, const std::string& dest);

}  // namespace lumora
