#pragma once
// AES-256-CBC decryption of one stored file of a backup (zero IV, PKCS#7 padding removed as the
// foundation's AESDecryptCBCFile removes it), in chunks of 1 MiB: backups hold thousands of files of a
// few hundred KiB, for which the per-call cost of 64 KiB chunks is a quarter of the whole. The output is
// written to an rtl::TReplacingFile, so that it takes its name only when it is complete. Large chunks are
// read and decrypted in two halves at once, the second by a helper thread.
#include <cstdint>
#include <span>
#include <string>

#include "platform/rtl/file_io.h"

namespace lumora {

// Decrypts the stored file open as `source` (read by offset from its start) into `out`, which the caller opened and
// commits (so it decides whether the result may replace a file). False for a key that is not 32 bytes, a source that
// cannot be read or is not whole blocks, and when the output cannot be written; `out` must then not be
// committed.
//
// The last block's PKCS#7 padding must be valid: a stored file that decrypts without it is damaged, or was
// decrypted with a key that is not its own, and is refused. expectedSize: the size the manifest records for
// the file, or -1 when it records none; a known size must be what the padding leaves, or the file is refused.
// reason (when given) says why it returned false: the system's reason when the output could not be written
// (a full disk), else what is wrong with the stored file.
bool DecryptStoredFileCbc(std::span<const uint8_t> key, int source, rtl::TReplacingFile& out, int64_t expectedSize = -1,
                          std::string* reason = nullptr);

}  // namespace lumora
