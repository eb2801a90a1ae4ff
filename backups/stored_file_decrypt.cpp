#include "backups/stored_file_decrypt.h"

#include <sys/stat.h>
#include <sys/uio.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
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

// Decrypts the first `length` bytes (whole blocks) of the stored file into `out`. keepOfLast (when given) sees
// the plain text of the last chunk before it is written and tells how many of its bytes to keep, or refuses
// the file (false, with the reason set).
bool DecryptChunks(
    std::span<const uint8_t> key, int source, size_t length, rtl::TReplacingFile& out,
    const std::function<bool(const uint8_t* chunk, size_t n, size_t& keep, std::string& why)>& keepOfLast,
    std::string* reason) {
  TCipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  bool ok = ctx != nullptr;
  // One buffer for every file of the thread, decrypted in place: a pair of zeroed buffers made for each of
  // thousands of files cost a tenth of the extraction, and one buffer stays in the processor's cache.
  static thread_local const std::unique_ptr<uint8_t[]> buffer(new uint8_t[kChunk]);
  uint8_t* const data = buffer.get();
  THalfHelper* const helper = length >= kSplitFrom ? THalfHelper::Claim() : nullptr;
  const rtl::TOnExit release([helper] {
    if (helper) helper->Release();
  });
  for (size_t offset = 0; ok && offset < length;) {
    const size_t n = std::min(length - offset, kChunk);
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
    std::string why;
    if (offset == length && keepOfLast && !keepOfLast(data, n, keep, why)) return Refuse(reason, why);
    if (!out.Write(data, keep)) return Refuse(reason, std::string("cannot write the copy: ") + strerror(errno));
  }
  return true;
}

// The plain text of the blocks [offset, offset + size) of the stored file (offset and size whole blocks).
bool DecryptBlocksAt(std::span<const uint8_t> key, int source, int64_t offset, uint8_t* data, size_t size) {
  TCipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  return ctx && DecryptPart(ctx.get(), key.data(), source, offset, data, size);
}

uint32_t BigEndian32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

// The header of an SQLite database file: its first 16 bytes, its page size at 16 (big-endian, 1 for 65536), the
// change counter at 24, the size in pages at 28 and the version that size is valid for at 92.
constexpr size_t kSqliteHeader = 100;
constexpr char kSqliteMagic[] = "SQLite format 3";  // with its terminating zero: 16 bytes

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
  return DecryptChunks(
      key, source, size, out,
      [&](const uint8_t* chunk, size_t n, size_t& keep, std::string& why) {
        const size_t padding = PaddingOfLastBlock(chunk + n - 16);
        if (padding == 0) {
          why = "the stored file does not decrypt with its key (damaged, or another file's key)";
          return false;
        }
        if (expectedSize >= 0 && static_cast<uint64_t>(expectedSize) != size - padding) {
          why = "the stored file decrypts to " + std::to_string(size - padding) + " bytes where the manifest records " +
                std::to_string(expectedSize);
          return false;
        }
        keep = n - padding;
        return true;
      },
      reason);
}

int64_t ManifestDbPlainLength(std::span<const uint8_t> head, std::span<const uint8_t> lastBlock, uint64_t size,
                              std::string* reason) {
  auto refuse = [&](const std::string& why) {
    if (reason) *reason = why;
    return int64_t{-1};
  };
  if (size < 512 || head.size() < kSqliteHeader || lastBlock.size() != 16)
    return refuse("Manifest.db holds " + std::to_string(size) + " bytes, too few for a database (damaged)");
  if (std::memcmp(head.data(), kSqliteMagic, sizeof kSqliteMagic) != 0)
    return refuse(
        "Manifest.db does not decrypt to a database with the key its ManifestKey names (damaged, or "
        "another backup's key)");
  const uint32_t field = static_cast<uint32_t>(head[16]) << 8 | head[17];
  const uint64_t page = field == 1 ? 65536 : field;
  if (page < 512 || page > 65536 || (page & (page - 1)) != 0)
    return refuse("Manifest.db's header gives a page size of " + std::to_string(field) +
                  ", which no database has "
                  "(damaged)");
  // The header's page count counts only when the change counter says it was written with the last change;
  // otherwise, as for the database engine, the file's size is the database's.
  const uint64_t pages = BigEndian32(head.data() + 28);
  const bool counted = pages != 0 && BigEndian32(head.data() + 24) == BigEndian32(head.data() + 92);
  const uint64_t database = counted ? pages * page : 0;
  auto whole = [&](uint64_t length) { return length > 0 && length % page == 0 && length >= database; };
  if (whole(size)) return static_cast<int64_t>(size);
  const size_t padding = PaddingOfLastBlock(lastBlock.data());
  if (padding != 0 && whole(size - padding)) return static_cast<int64_t>(size - padding);
  if (size < database)
    return refuse("Manifest.db holds " + std::to_string(size) + " bytes of its " + std::to_string(database) +
                  "-byte database (cut short)");
  return refuse("Manifest.db holds " + std::to_string(size) + " bytes, which are neither whole " +
                std::to_string(page) + "-byte pages of its database nor those pages padded (damaged)");
}

bool DecryptManifestDbCbc(std::span<const uint8_t> key, int source, rtl::TReplacingFile& out, std::string* reason) {
  if (key.size() != 32 || !out.IsOpen()) return Refuse(reason, "no key or no output for Manifest.db");
  struct stat st;
  if (::fstat(source, &st) != 0) return Refuse(reason, std::string("cannot read Manifest.db: ") + strerror(errno));
  if (st.st_size % 16 != 0) return Refuse(reason, "Manifest.db is not whole blocks (damaged)");
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // The header's blocks and the last block are decrypted first: they alone say how much of the file is the
  // database, before anything is written.
  uint8_t head[112] = {}, last[16] = {};
  if (size >= sizeof head && size >= 512) {
    if (!DecryptBlocksAt(key, source, 0, head, sizeof head) ||
        !DecryptBlocksAt(key, source, static_cast<int64_t>(size) - 16, last, sizeof last))
      return Refuse(reason, std::string("cannot read or decrypt Manifest.db: ") + strerror(errno));
  }
  std::string why;
  const int64_t keep = ManifestDbPlainLength(head, last, size, &why);
  OPENSSL_cleanse(head, sizeof head);
  OPENSSL_cleanse(last, sizeof last);
  if (keep < 0) return Refuse(reason, why);
  return DecryptChunks(key, source, static_cast<size_t>(keep), out, {}, reason);
}

}  // namespace lumora
