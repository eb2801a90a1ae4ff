#include "backups/stored_file_decrypt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "foundation/debug_log.h"

namespace lumora {

namespace {

constexpr size_t kChunk = 1 << 20;

bool ReadFull(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t r = ::read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool WriteFull(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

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

bool DecryptStoredFileCbc(std::span<const uint8_t> key, const std::string& source, const std::string& dest) {
  if (key.size() != 32) return false;
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size % 16 != 0) {
    ::close(in);
    return false;
  }
  std::string tmp = dest + ".lumora-XXXXXX";
  const int out = ::mkstemp(tmp.data());
  if (out < 0) {
    ::close(in);
    return false;
  }
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  static const uint8_t kZeroIV[16] = {};
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), kZeroIV) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1;
  const size_t size = static_cast<size_t>(st.st_size);
  std::vector<uint8_t> cipher(std::min(size, kChunk)), plain(std::min(size, kChunk));
  for (size_t remaining = size; ok && remaining > 0;) {
    const size_t n = std::min(remaining, kChunk);
    int len = 0;
    ok = ReadFull(in, cipher.data(), n) &&
         EVP_DecryptUpdate(ctx.get(), plain.data(), &len, cipher.data(), static_cast<int>(n)) == 1 &&
         static_cast<size_t>(len) == n;
    if (!ok) break;
    remaining -= n;
    const size_t keep = remaining == 0 ? n - 16 + KeptOfLastBlock(plain.data() + n - 16) : n;
    ok = WriteFull(out, plain.data(), keep);
  }
  ::close(in);
  // The copy gets the permissions a new file of the user gets.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(out, 0666 & ~mask);
  if (::close(out) != 0) ok = false;
  if (ok && ::rename(tmp.c_str(), dest.c_str()) != 0) ok = false;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

}  // namespace lumora
