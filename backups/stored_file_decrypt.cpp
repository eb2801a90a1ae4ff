#include "backups/stored_file_decrypt.h"

#include <sys/stat.h>
#include <sys/uio.h>

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "foundation/debug_log.h"
#include "platform/rtl/on_exit.h"

namespace lumora {

namespace {

constexpr size_t kChunk = 1 << 20;
// Below this a chunk is decrypted by one thread: handing half of it over costs more than it saves.
constexpr size_t kSplitFrom = 128 << 10;

using TCipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const EVP_CIPHER* Aes256Cbc() {
  // Fetched once: the implicit fetch behind EVP_aes_256_cbc() costs a provider lookup for every file.
  static EVP_CIPHER* const kFetched = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
  return kFetched ? kFetched : EVP_aes_256_cbc();
}

// Decrypts `size` bytes in place, in CBC from `iv`, without padding.
bool DecryptSpan(EVP_CIPHER_CTX* ctx, const uint8_t* key, const uint8_t* iv, uint8_t* data, size_t size) {
  int len = 0;
  return EVP_DecryptInit_ex(ctx, Aes256Cbc(), nullptr, key, iv) == 1 && EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
         EVP_DecryptUpdate(ctx, data, &len, data, static_cast<int>(size)) == 1 && static_cast<size_t>(len) == size;
}

// Reads the `size` bytes at `offset` of the stored file into `data` and decrypts them. A part's IV is the
// ciphertext block before it (zero at the start of the file), read with it: parts need nothing from each
// other, so they can be read and decrypted at once by two threads.
bool DecryptPart(EVP_CIPHER_CTX* ctx, const uint8_t* key, int fd, int64_t offset, uint8_t* data, size_t size) {
  uint8_t iv[16] = {};
  if (offset == 0) {
    if (rtl::PreadFull(fd, data, size, 0) != static_cast<ssize_t>(size)) return false;
  } else {
    iovec parts[2] = {{iv, sizeof iv}, {data, size}};
    ssize_t got;
    do {
      got = ::preadv(fd, parts, 2, offset - 16);
    } while (got < 0 && errno == EINTR);
    // A short read (a signal, a file system that reads in pieces) is finished part by part.
    if (got != static_cast<ssize_t>(sizeof iv + size) &&
        (rtl::PreadFull(fd, iv, sizeof iv, offset - 16) != static_cast<ssize_t>(sizeof iv) ||
         rtl::PreadFull(fd, data, size, offset) != static_cast<ssize_t>(size)))
      return false;
  }
  return DecryptSpan(ctx, key, iv, data, size);
}

// A second thread that reads and decrypts the back half of a large chunk while the caller does the front
// half: reading and decrypting a backup's large files takes about half the time. The caller wakes the helper before it
// hands the half over, and takes back a half the helper has not begun, so that it only ever waits for
// work under way (the read of a file it would otherwise make itself). One caller at a time; another does
// its chunks alone.
class THalfHelper {
 public:
  // The helper, claimed for one file; nullptr when another caller has it or it could not start.
  static THalfHelper* Claim() {
    static THalfHelper* const helper = [] {
      // Never destroyed: the thread outlives every caller and sleeps at exit.
      auto* h = new THalfHelper;
      try {
        std::thread([h] { h->Run(); }).detach();
      } catch (const std::system_error&) {
        return static_cast<THalfHelper*>(nullptr);
      }
      return h;
    }();
    bool free = false;
    return helper && helper->FClaimed.compare_exchange_strong(free, true, std::memory_order_acquire) ? helper : nullptr;
  }
  void Release() { FClaimed.store(false, std::memory_order_release); }

  // Hands over the back half; the caller does the front half meanwhile, then calls Join.
  void Post(const uint8_t* key, int fd, int64_t offset, uint8_t* data, size_t size) {
    FKey = key;
    FFd = fd;
    FOffset = offset;
    FData = data;
    FSize = size;
    FState.store(kPosted, std::memory_order_release);
    FWake.fetch_add(1, std::memory_order_release);
    FWake.notify_one();
  }

  // The back half's result: done here when the helper has not taken it.
  bool Join(EVP_CIPHER_CTX* own) {
    int state = kPosted;
    if (FState.compare_exchange_strong(state, kIdle, std::memory_order_acquire))
      return DecryptPart(own, FKey, FFd, FOffset, FData, FSize);
    while ((state = FState.load(std::memory_order_acquire)) == kTaken) Pause();
    FState.store(kIdle, std::memory_order_relaxed);
    return state == kDone;
  }

 private:
  enum : int { kIdle, kPosted, kTaken, kDone, kFailed };
  // How long a helper that finished looks for the next half before it sleeps: the next chunk of a file,
  // or the next file of a copy, comes well within it.
  static constexpr std::chrono::microseconds kLookFor{500};

  static void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }

  void Run() {
    TCipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    unsigned seen = FWake.load(std::memory_order_acquire);
    for (;;) {
      FWake.wait(seen, std::memory_order_acquire);
      auto until = std::chrono::steady_clock::now() + kLookFor;
      for (int spins = 1;; ++spins) {
        seen = FWake.load(std::memory_order_acquire);
        int state = kPosted;
        if (FState.compare_exchange_strong(state, kTaken, std::memory_order_acquire)) {
          const bool ok = ctx && DecryptPart(ctx.get(), FKey, FFd, FOffset, FData, FSize);
          if (ctx) EVP_CIPHER_CTX_reset(ctx.get());  // no key schedule left behind
          FState.store(ok ? kDone : kFailed, std::memory_order_release);
          until = std::chrono::steady_clock::now() + kLookFor;
        } else if (spins % 64 == 0 && std::chrono::steady_clock::now() >= until) {
          break;
        }
        Pause();
      }
    }
  }

  std::atomic<bool> FClaimed{false};
  std::atomic<unsigned> FWake{0};
  std::atomic<int> FState{kIdle};
  const uint8_t* FKey = nullptr;
  int FFd = -1;
  int64_t FOffset = 0;
  uint8_t* FData = nullptr;
  size_t FSize = 0;
};

// The padding of the last block: its length p (1 to 16, the last p bytes all equal to it), or 0 when the
// block ends in no valid padding (a damaged file, or one decrypted with a key that is not its own).
size_t PaddingOfLastBlock(const uint8_t* last) {
  const uint8_t p = last[15];
  if (p == 0 || p > 16) return 0;
  for (int i = 16 - p; i < 16; ++i)
    if (last[i] != p) return 0;
  return p;
}

bool Refuse(std::string* reason, const std::string& why) {
  DebugLog("Decrypt Error: " + why, dlError);
  if (reason) *reason = why;
  return false;
}

}  // namespace

bool DecryptStoredFileCbc(std::span<const uint8_t> key, int source, rtl::TReplacingFile& out, int64_t expectedSize,
                          std::string* reason) {
  if (key.size() != 32 || !out.IsOpen()) return Refuse(reason, "no key or no output for the stored file");
  struct stat st;
  if (::fstat(source, &st) != 0) return Refuse(reason, std::string("cannot read the stored file: ") + strerror(errno));
  if (st.st_size % 16 != 0) return Refuse(reason, "the stored file is not whole blocks (damaged)");
  const size_t size = static_cast<size_t>(st.st_size);
  // The recorded size and the padding must tell the same end: a file cut or padded at a guess, or one that
  // decrypts to garbage under a key that is not its own, would pass for a good one.
  if (expectedSize >= 0 &&
      (static_cast<uint64_t>(expectedSize) > size || (size > 0 && size - static_cast<uint64_t>(expectedSize) > 16))) {
    return Refuse(reason, "the stored file holds " + std::to_string(size) + " bytes, which cannot be the " +
                              std::to_string(expectedSize) + " the manifest records");
  }
  if (expectedSize < 0 && size == 0) return Refuse(reason, "the stored file is empty (damaged)");
  TCipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  bool ok = ctx != nullptr;
  // One buffer for every file of the thread, decrypted in place: a pair of zeroed buffers made for each of
  // thousands of files cost a tenth of the extraction, and one buffer stays in the processor's cache.
  static thread_local const std::unique_ptr<uint8_t[]> buffer(new uint8_t[kChunk]);
  uint8_t* const data = buffer.get();
  THalfHelper* const helper = size >= kSplitFrom ? THalfHelper::Claim() : nullptr;
  const rtl::TOnExit release([helper] {
    if (helper) helper->Release();
  });
  for (size_t offset = 0; ok && offset < size;) {
    const size_t n = std::min(size - offset, kChunk);
    if (helper && n >= kSplitFrom) {
      const size_t front = n / 2 / 16 * 16;
      helper->Post(key.data(), source, static_cast<int64_t>(offset + front), data + front, n - front);
      ok = DecryptPart(ctx.get(), key.data(), source, static_cast<int64_t>(offset), data, front);
      ok = helper->Join(ctx.get()) && ok;
    } else {
      ok = DecryptPart(ctx.get(), key.data(), source, static_cast<int64_t>(offset), data, n);
    }
    if (!ok) return Refuse(reason, std::string("cannot read or decrypt the stored file: ") + strerror(errno));
    offset += n;
    size_t keep = n;
    if (offset == size) {
      const size_t padding = PaddingOfLastBlock(data + n - 16);
      if (padding == 0)
        return Refuse(reason, "the stored file does not decrypt with its key (damaged, or another file's key)");
      if (expectedSize >= 0 && static_cast<uint64_t>(expectedSize) != size - padding) {
        return Refuse(reason, "the stored file decrypts to " + std::to_string(size - padding) +
                                  " bytes where the manifest records " + std::to_string(expectedSize));
      }
      keep = n - padding;
    }
    if (!out.Write(data, keep)) return Refuse(reason, std::string("cannot write the copy: ") + strerror(errno));
  }
  return true;
}

}  // namespace lumora
