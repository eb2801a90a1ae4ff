/*
 * Unwraps a key with OpenSSL's AES key-wrap cipher, picking the 128-bit or 256-bit variant from
 * the KEK's length. Sizes are checked before any cipher context is made. When decryption or the
 * integrity check fails, the output buffer is cleansed, so no partly unwrapped key stays in
 * memory.
 */
#include "backups/rfc3394.h"

#include <openssl/evp.h>

#include <memory>

#include "foundation/debug_log.h"

namespace lumora {

bool RFC3394_AESUnwrap(std::span<const uint8_t> KEK, std::span<const uint8_t> Wrapped, TBytes& Unwrapped) {
  Unwrapped.clear();
  // Fetched once: an implicit fetch on every unwrap costs more than the unwrap of a file key itself.
  static EVP_CIPHER* const kWrap128 = EVP_CIPHER_fetch(nullptr, "AES-128-WRAP", nullptr);
  static EVP_CIPHER* const kWrap256 = EVP_CIPHER_fetch(nullptr, "AES-256-WRAP", nullptr);
  const EVP_CIPHER* cipher = nullptr;
  if (KEK.size() == 16) {
    // When the fetch failed, the built-in cipher object is used instead.
    cipher = kWrap128 ? kWrap128 : EVP_aes_128_wrap();
  } else if (KEK.size() == 32) {
    cipher = kWrap256 ? kWrap256 : EVP_aes_256_wrap();
  } else {
    DebugLog("RFC3394_AESUnwrap Key Size Error", dlError);
    return false;
  }
  if (Wrapped.size() < 24 || Wrapped.size() % 8 != 0) {
    DebugLog("RFC3394_AESUnwrap Data Size Error", dlError);
    return false;
  }
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!ctx) return false;
  TBytes out(Wrapped.size());
  int len1 = 0;
  int len2 = 0;
  // The wrap modes refuse to run unless asked for explicitly.
  EVP_CIPHER_CTX_set_flags(ctx.get(), EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
  const bool ok =
      EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, KEK.data(), nullptr) == 1 &&
      EVP_DecryptUpdate(ctx.get(), out.data(), &len1, Wrapped.data(), static_cast<int>(Wrapped.size())) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), out.data() + len1, &len2) == 1;
  // A good unwrap yields exactly one 8-byte block less than its input: 40 wrapped bytes give a
  // 32-byte key.
  if (!ok || static_cast<size_t>(len1 + len2) != Wrapped.size() - 8) {
    OPENSSL_cleanse(out.data(), out.size());
    DebugLog("RFC3394_AESUnwrap Error: integrity check failed", dlInfo);
    return false;
  }
  out.resize(static_cast<size_t>(len1 + len2));
  Unwrapped = std::move(out);
  return true;
}

}  // namespace lumora
