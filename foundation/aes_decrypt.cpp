#include "foundation/aes_decrypt.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/buffered_file_stream.h"
#include "foundation/debug_log.h"
#include "platform/rtl/file_io.h"
#include "platform/rtl/object.h"

namespace lumora {

namespace {

constexpr size_t kBlock = 16;
constexpr int64_t kChunk = 64 * 1024;

struct CipherCtxDeleter {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

// A CBC decryptor without padding handling (done here, by our own rule); nullptr on failure.
CipherCtx NewDecryptor(std::span<const uint8_t> key, std::span<const uint8_t> iv) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  const EVP_CIPHER* cipher = key.size() == 16 ? EVP_aes_128_cbc() : EVP_aes_256_cbc();
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, key.data(), iv.data()) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
    return nullptr;
  }
  return ctx;
}

bool DecryptBlocks(EVP_CIPHER_CTX* ctx, const uint8_t* in, uint8_t* out, size_t size) {
  int outLen = 0;
  return EVP_DecryptUpdate(ctx, out, &outLen, in, static_cast<int>(size)) == 1 && static_cast<size_t>(outLen) == size;
}

// The number of plaintext bytes to keep of a last block (of whole length `length`) under the pad rule;
// padByte above 16 keeps everything.
size_t PaddedLength(const uint8_t* plain, size_t length) {
  const uint8_t p = plain[length - 1];
  if (p > kBlock) return length;
  for (size_t i = length - p; i < length; ++i) {
    if (plain[i] != p) return length;
  }
  return length - p;
}

[[noreturn]] void RaiseCreate(const std::string& name, int error) {
  throw rtl::EFCreateError("BCFileStream:Cannot create " + name + "." + std::strerror(error));
}

// Copies sourceFile to destFile unless destFile exists; destFile appears only complete, and a failed copy
// leaves none.
bool CopyNewFile(const std::string& sourceFile, const std::string& destFile) {
  rtl::TFileHandle in = rtl::OpenRegularFileForRead(sourceFile);
  if (!in) return false;
  struct stat st {};
  if (::lstat(destFile.c_str(), &st) == 0) return false;  // no copying for nothing; the commit checks again
  rtl::TReplacingFile out;
  if (!out.Open(destFile)) return false;
  std::vector<uint8_t> buffer(static_cast<size_t>(kChunk));
  for (;;) {
    const ssize_t n = rtl::ReadFull(in.Get(), buffer.data(), buffer.size());
    if (n < 0 || !out.Write(buffer.data(), static_cast<size_t>(n))) return false;
    if (static_cast<size_t>(n) < buffer.size()) break;
  }
  return out.CommitIfAbsent();
}

}  // namespace

bool AESDecryptCBCFile(std::span<const uint8_t> key, std::span<const uint8_t> iv, const std::string& sourceFile,
                       const std::string& destFile, bool removePadding) {
  if (key.empty()) {
    DebugLog("AESDecryptCBC Key Size Error, File  Not Encrypted", dlInfo);
    return CopyNewFile(sourceFile, destFile);
  }
  if (key.size() != 16 && key.size() != 32) {
    DebugLog("AESDecryptCBC Key Size Error 1", dlError);
    return false;
  }
  if (iv.size() < kBlock) {
    DebugLog("AESDecryptCBC IV Size Error 1", dlError);
    return false;
  }

  TReadOnlyCachedFileStream source(sourceFile);
  const int64_t size = source.Size();
  if (size % static_cast<int64_t>(kBlock) != 0) {
    DebugLog("AESDecryptCBCPkcs5Padding ValueBytesSize Size Error 2", dlError);
    return false;
  }
  CipherCtx ctx = NewDecryptor(key, iv.first(kBlock));
  if (!ctx) {
    DebugLog("AESDecryptCBC Cipher Error", dlError);
    return false;
  }

  // The plaintext goes to a temporary file beside destFile (short name, whatever destFile's length) and
  // replaces destFile only when complete; an exception on the way drops it.
  rtl::TReplacingFile out;
  if (!out.Open(destFile)) RaiseCreate(destFile, errno);
  {
    // Whole chunks go straight from the file; the write cache takes one chunk at a time.
    source.DisableReadCache();
    TWriteCachedFileStream dest(out.TemporaryPath(), static_cast<int32_t>(kChunk), out.Fd());
    std::vector<uint8_t> cipher(static_cast<size_t>(kChunk)), plain(static_cast<size_t>(kChunk));
    int64_t remaining = size;
    while (remaining > 0) {
      const int64_t n = std::min(remaining, kChunk);
      if (source.Read(cipher.data(), n) != n) {
        throw rtl::EReadError("BCFileStream:FileRead failed for " + sourceFile + "." +
                              std::strerror(source.LastError() ? source.LastError() : EIO));
      }
      if (!DecryptBlocks(ctx.get(), cipher.data(), plain.data(), static_cast<size_t>(n))) {
        throw rtl::EStreamError("AESDecryptCBC Cipher Error");
      }
      remaining -= n;
      size_t keep = static_cast<size_t>(n);
      if (remaining == 0 && removePadding) {
        uint8_t* last = plain.data() + n - kBlock;
        if (last[kBlock - 1] > kBlock) DebugLog("Remove Padding Unfinish", dlInfo);
        keep = static_cast<size_t>(n) - kBlock + PaddedLength(last, kBlock);
      }
      dest.WriteBuffer(plain.data(), static_cast<int64_t>(keep));
    }
    dest.Close();  // the cache reaches the file here, with its errors
  }
  if (!out.Commit()) RaiseCreate(destFile, errno);
  return true;
}

TBytes AESDecryptCBCBytes(std::span<const uint8_t> key, std::span<const uint8_t> iv, std::span<const uint8_t> data,
                          bool removePadding) {
  TBytes result;
  if (data.empty()) {
    DebugLog("AESDecryptCBCPkcs5Padding ValueBytesSize Size Error 0", dlError);
    return result;
  }
  if (data.size() % kBlock != 0) {
    DebugLog("AESDecryptCBCPkcs5Padding ValueBytesSize Size Error 1", dlError);
    return result;
  }
  if (key.size() != 16 && key.size() != 32) {
    DebugLog("AESDecryptCBC Key Size Error 2:" + std::to_string(key.size()), dlError);
    return result;
  }
  if (iv.size() < kBlock) {
    DebugLog("AESDecryptCBC IV Size Error 2", dlError);
    return result;
  }
  CipherCtx ctx = NewDecryptor(key, iv.first(kBlock));
  result.resize(data.size());
  if (!ctx || !DecryptBlocks(ctx.get(), data.data(), result.data(), data.size())) {
    DebugLog("AESDecryptCBC Cipher Error", dlError);
    return {};
  }
  if (removePadding) {
    DebugLog("Remove Padding Unfinish 1", dlInfo);
    if (result.back() > kBlock) {
      DebugLog("Remove Padding Unfinish 2", dlError);
    } else {
      result.resize(PaddedLength(result.data(), result.size()));
    }
  }
  return result;
}

}  // namespace lumora
