// libFuzzer target: how much of a decrypted Manifest.db is its database, judged from arbitrary plain text
// (the whole input) by its SQLite header and its last block.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "backups/stored_file_decrypt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> plain(data, size);
  const std::span<const uint8_t> head = plain.first(size < 112 ? size : 112);
  const std::span<const uint8_t> last = size >= 16 ? plain.last(16) : plain;
  std::string reason;
  const int64_t kept = lumora::ManifestDbPlainLength(head, last, size, &reason);
  // A database is never longer than its file, and loses at most one block of padding; a refusal says why.
  if (kept >= 0 && (static_cast<uint64_t>(kept) > size || size - static_cast<uint64_t>(kept) > 16)) __builtin_trap();
  if (kept < 0 && reason.empty()) __builtin_trap();
  return 0;
}
