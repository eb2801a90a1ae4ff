/*
 * Unwraps a wrapped key with X25519 through OpenSSL's EVP interface. The shared secret of the
 * class private key and the ephemeral public key is hashed with SHA-256, behind a four-byte
 * counter of 1 and ahead of the ephemeral and class public keys, into a 32-byte key-encryption
 * key. That key then drives the RFC 3394 AES unwrap. The private key copy, the shared secret and
 * the key-encryption key are wiped once used, and OpenSSL errors go to the debug log.
 */
#include "backups/curve25519.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <array>
#include <memory>

#include "backups/rfc3394.h"
#include "foundation/debug_log.h"

namespace lumora {

namespace {

// The deleter for the unique_ptr owners, with one overload per OpenSSL type.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};

// Drains OpenSSL's error queue so that each queued error is logged once.
void TraceOpenSslErrors() {
  while (unsigned long code = ERR_get_error()) {
    char text[256];
    ERR_error_string_n(code, text, sizeof(text));
    DebugLog(std::string("X25519 OpenSSL error: ") + text, dlError);
  }
}

}  // namespace

bool X25519SharedSecret(std::span<const uint8_t> privateKey, std::span<const uint8_t> publicKey, TBytes& secret) {
  secret.clear();
  if (privateKey.size() != 32 || publicKey.size() != 32) return false;
  // Errors queued by earlier calls are dropped here, so those logged afterwards come from this
  // call.
  ERR_clear_error();
  std::array<uint8_t, 32> priv;
  std::copy(privateKey.begin(), privateKey.end(), priv.begin());
  // Clamped as X25519 asks; OpenSSL clamps too, so this only matters for keys shown elsewhere.
  priv[0] &= 0xF8;
  priv[31] = static_cast<uint8_t>((priv[31] & 0x7F) | 0x40);
  std::unique_ptr<EVP_PKEY, PkeyFree> own(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, priv.data(), priv.size()));
  // The clamped copy is wiped as soon as the key object exists, before any early return.
  OPENSSL_cleanse(priv.data(), priv.size());
  std::unique_ptr<EVP_PKEY, PkeyFree> peer(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, publicKey.data(), publicKey.size()));
  if (!own || !peer) {
    TraceOpenSslErrors();
    return false;
  }
  std::unique_ptr<EVP_PKEY_CTX, PkeyFree> ctx(EVP_PKEY_CTX_new(own.get(), nullptr));
  size_t len = 32;
  TBytes out(32);
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1 ||
      EVP_PKEY_derive(ctx.get(), out.data(), &len) != 1 || len != 32) {
    TraceOpenSslErrors();
    OPENSSL_cleanse(out.data(), out.size());
    return false;
  }
  secret = std::move(out);
  return true;
}

bool UnwrapKeyCurve25519(std::span<const uint8_t> ClassPublicKey, std::span<const uint8_t> ClassPrivateKey,
                         std::span<const uint8_t> EphemeralPublicKey, TBytes& Unwrapped,
                         std::span<const uint8_t> Wrapped) {
  Unwrapped.clear();
  // The class public key's size is not checked; it only feeds the hash.
  if (EphemeralPublicKey.size() != 32) return false;
  TBytes shared;
  if (!X25519SharedSecret(ClassPrivateKey, EphemeralPublicKey, shared)) return false;
  std::array<uint8_t, 32> kek{};
  unsigned int kekLen = 0;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // The counter is 1 as a 32-bit big-endian number, hashed first.
  static const uint8_t kCounter[4] = {0, 0, 0, 1};
  const bool ok = md && EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) == 1 &&
                  EVP_DigestUpdate(md.get(), kCounter, 4) == 1 &&
                  EVP_DigestUpdate(md.get(), shared.data(), shared.size()) == 1 &&
                  EVP_DigestUpdate(md.get(), EphemeralPublicKey.data(), EphemeralPublicKey.size()) == 1 &&
                  EVP_DigestUpdate(md.get(), ClassPublicKey.data(), ClassPublicKey.size()) == 1 &&
                  EVP_DigestFinal_ex(md.get(), kek.data(), &kekLen) == 1 && kekLen == 32;
  // The shared secret is wiped whether or not hashing succeeded.
  OPENSSL_cleanse(shared.data(), shared.size());
  if (!ok) return false;
  // Unwrapped receives the unwrap's output; the key-encryption key is wiped before the result is
  // returned.
  const bool result = RFC3394_AESUnwrap(kek, Wrapped, Unwrapped);
  OPENSSL_cleanse(kek.data(), kek.size());
  return result;
}

}  // namespace lumora
