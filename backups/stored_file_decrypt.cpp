#include "backups/stored_file_decrypt.h"

#include <sys/stat.h>

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "foundation/debug_log.h"

namespace lumora {

namespace {

constexpr size_t kChunk = 1 << 20;

// The bytes of the last block that stay: p (the last byte) is taken off when it is 1 to 16 and the last
// p bytes all equal it; any other pad is left in place.
size_t KeptOfLastBlock(const uint8_t* last) {
  const uint8_t p = last[15];
  if (p == 0 || p > 16) {
    if (p > 16) DebugLog("Remove Padding Unfinish", dlInfo);
    return 16;
  }
  for (int i = 16 - p; i < 16; ++i)
    if (last[i] != p) return 16;
  return 16u - p;
}

}  // namespace

bool DecryptStoredFileCbc(std::span<const uint8_t> key, int source, rtl::TReplacingFile& out, int64_t expectedSize) {
  if (key.size() != 32 || !out.IsOpen()) return false;
  struct stat st;
  if (::fstat(source, &st) != 0 || st.st_size % 16 != 0) return false;
  const size_t size = static_cast<size_t>(st.st_size);
  // A recorded size decides where the file ends; one the stored blocks cannot hold means a damaged file
  // or a wrong size, and a decrypted file cut or padded at a guess would pass for a good one.
  if (expectedSize >= 0 &&
      (static_cast<uint64_t>(expectedSize) > size || size - static_cast<uint64_t>(expectedSize) > 16)) {
    DebugLog("Decrypt Error: recorded size " + std::to_string(expectedSize) + " does not fit the stored file", dlError);
    return false;
  }
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  static const uint8_t kZeroIV[16] = {};
  // Fetched once: the implicit fetch behind EVP_aes_256_cbc() costs a provider lookup for every file.
  static EVP_CIPHER* const kFetched = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
  const EVP_CIPHER* const cipher = kFetched ? kFetched : EVP_aes_256_cbc();
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, key.data(), kZeroIV) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1;
  // One buffer for every file of the thread, decrypted in place: a pair of zeroed buffers made for each of
  // thousands of files cost a tenth of the extraction, and one buffer stays in the processor's cache.
  static thread_local const std::unique_ptr<uint8_t[]> buffer(new uint8_t[kChunk]);
  uint8_t* const data = buffer.get();
  uint64_t written = 0;
  for (size_t remaining = size; ok && remaining > 0;) {
    const size_t n = std::min(remaining, kChunk);
    int len = 0;
    ok = rtl::ReadFull(source, data, n) == static_cast<ssize_t>(n) &&
         EVP_DecryptUpdate(ctx.get(), data, &len, data, static_cast<int>(n)) == 1 && static_cast<size_t>(len) == n;
    if (!ok) break;
    remaining -= n;
    size_t keep = n;
    if (expectedSize >= 0) {
      keep = static_cast<size_t>(std::min<uint64_t>(n, static_cast<uint64_t>(expectedSize) - written));
    } else if (remaining == 0) {
      keep = n - 16 + KeptOfLastBlock(data + n - 16);
    }
    ok = out.Write(data, keep);
    written += keep;
  }
  return ok;
}

}  // namespace lumora
