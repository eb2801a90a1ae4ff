#pragma once
// AES-256-CBC decryption (zero IV) of one stored file of a backup and of its Manifest.db, in chunks of 1 MiB: backups
// hold thousands of files of a few hundred KiB, for which the per-call cost of 64 KiB chunks is a quarter of the whole.
// The output is written to an rtl::TReplacingFile, so that it takes its name only when it is complete. Large chunks are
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

// Decrypts an encrypted backup's Manifest.db (open as `source`) into `out`, as the stored-file call does. A
// device encrypts the SQLite file as it stands, whole pages and no padding, so its last block ends in whatever
// the database holds there: whether the key was right is told by the plain text being a database (see
// ManifestDbPlainLength), never by padding. Nothing is removed from a whole database; the pad some writers add
// beyond its pages is. False, with the reason, for a key that is not 32 bytes, a source that cannot be read,
// plain text that is no whole database (another key, a damaged or cut file), and a failed write.
bool DecryptManifestDbCbc(std::span<const uint8_t> key, int source, rtl::TReplacingFile& out,
                          std::string* reason = nullptr);

// How many bytes of a decrypted Manifest.db of `size` bytes are its database: `size` when the plain text is
// whole pages of the page size its header gives (and, when the header's page count is valid, at least that
// many pages), else `size` less a PKCS#7 pad that the last block ends in and after whose removal it is. -1,
// with the reason, when neither holds: no SQLite header (another key, or damaged), a page size no database
// has, fewer bytes than the header's pages (a cut file), or an end that is neither pages nor a pad.
// head: the first bytes of the plain text (at least the 100 of the header); lastBlock: its last 16 bytes.
int64_t ManifestDbPlainLength(std::span<const uint8_t> head, std::span<const uint8_t> lastBlock, uint64_t size,
                              std::string* reason = nullptr);

}  // namespace lumora
