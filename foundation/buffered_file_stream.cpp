/*
 * Implements file streams that buffer through one in-memory block. The base class owns or borrows
 * a descriptor, performs positioned pread and pwrite transfers, and turns errno values into typed
 * stream exceptions. The read-only stream serves reads from a block refilled at the position,
 * aligned to the block size when asked, within a view window of the file. The write stream gathers
 * writes in its block and writes it out on flush. For reads it flushes, then lazily creates a
 * read-only stream on its own descriptor, and invalidates that stream's block after every write so
 * stale bytes are not served.
 */
#include "foundation/buffered_file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/rtl/file_io.h"

namespace lumora {

namespace {

// The largest single system transfer; longer ones are split.
constexpr int64_t kMaxTransfer = int64_t{1} << 30;

// Strips spaces, tabs, CR and LF from both ends; an all-blank string gives "".
std::string Trimmed(std::string s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

}  // namespace

// ---- TBaseCachedFileStream ----

TBaseCachedFileStream::TBaseCachedFileStream(const std::string& fileName, int32_t cacheSize, int handle)
    : FHandle(handle), FCacheSize(cacheSize > 0 ? cacheSize : kDefaultFileCacheSize), FFileName(fileName) {
  // The block is allocated once at full size; cache offsets index into it.
  FCache.resize(static_cast<size_t>(FCacheSize));
}

TBaseCachedFileStream::~TBaseCachedFileStream() {
  // Only an owned descriptor is closed; one handed in stays open for its owner.
  if (FOwnsHandle && FHandle >= 0) ::close(FHandle);
}

void TBaseCachedFileStream::OpenIfNeeded() {
  // A descriptor passed to the constructor is used as it is and stays unowned.
  if (FHandle != kNoFileHandle) return;
  CreateHandle();
  FOwnsHandle = true;
}

// The first "%s" in `what` becomes the file name, and the trimmed text is followed directly by
// strerror's text. For example, "Cannot open %s." for a.txt with ENOENT gives "BCFileStream:Cannot
// open a.txt.No such file or directory". The template's prefix picks the exception type.
void TBaseCachedFileStream::RaiseSystemError(const char* what, int error) const {
  std::string formatted = what;
  const auto at = formatted.find("%s");
  if (at != std::string::npos) formatted.replace(at, 2, FFileName);
  const std::string message = "BCFileStream:" + Trimmed(formatted) + std::strerror(error);
  if (std::strncmp(what, "Cannot open", 11) == 0) throw rtl::EFOpenError(message);
  if (std::strncmp(what, "Cannot create", 13) == 0) throw rtl::EFCreateError(message);
  throw rtl::EStreamError(message);
}

void TBaseCachedFileStream::RaiseAssertion(const char* text) { throw EAssertionFailed(text); }

int64_t TBaseCachedFileStream::ReadAt(void* buffer, int64_t count, int64_t offset) const {
  // A non-positive count returns 0 without touching the descriptor.
  if (count <= 0) return 0;
  return rtl::PreadFull(FHandle, buffer, static_cast<size_t>(count), offset);
}

int64_t TBaseCachedFileStream::WriteAt(const void* buffer, int64_t count, int64_t offset) const {
  int64_t done = 0;
  // pwrite may write less than asked, so the loop resumes at the first unwritten byte with calls
  // capped at 1 GiB. EINTR retries, and a zero write stops early. The result is the bytes written,
  // or -1 on error.
  while (done < count) {
    const ssize_t n = ::pwrite(FHandle, static_cast<const uint8_t*>(buffer) + done,
                               static_cast<size_t>(std::min(count - done, kMaxTransfer)), offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

// The base class refuses plain reads and writes; the subclasses override them.
int64_t TBaseCachedFileStream::Read(void*, int64_t) { RaiseAssertion("Cannot read from this stream"); }

int64_t TBaseCachedFileStream::Write(const void*, int64_t) { RaiseAssertion("Cannot write to this stream"); }

// Only FPosition moves, with no bounds check; soEnd asks fstat for the current size.
int64_t TBaseCachedFileStream::Seek(int64_t offset, rtl::TSeekOrigin origin) {
  switch (origin) {
    case rtl::soBeginning: FPosition = offset; break;
    case rtl::soCurrent: FPosition += offset; break;
    case rtl::soEnd: FPosition = GetFileSize() + offset; break;
  }
  return FPosition;
}

void TBaseCachedFileStream::SetSize(int64_t newSize) {
  // A negative size is reported as EINVAL without calling ftruncate.
  if (newSize < 0 || ::ftruncate(FHandle, newSize) != 0) {
    RaiseSystemError("SetEndOfFile for %s.", newSize < 0 ? EINVAL : errno);
  }
  FPosition = newSize;
}

int64_t TBaseCachedFileStream::GetFileSize() {
  struct stat st {};
  if (::fstat(FHandle, &st) != 0) RaiseSystemError("GetFileSizeEx failed for %s.", errno);
  return st.st_size;
}

void TBaseCachedFileStream::Close() {
  // A borrowed handle or none is simply forgotten.
  if (!FOwnsHandle || FHandle < 0) {
    FHandle = kNoFileHandle;
    FOwnsHandle = false;
    return;
  }
  const int fd = FHandle;
  // The handle is cleared before close, so a throw still leaves the stream closed and never closes
  // it twice.
  FHandle = kNoFileHandle;
  FOwnsHandle = false;
  if (::close(fd) != 0 && errno != EINTR) RaiseSystemError("CloseHandle failed for %s.", errno);
}

// ---- TReadOnlyCachedFileStream ----

TReadOnlyCachedFileStream::TReadOnlyCachedFileStream(const std::string& fileName, int32_t cacheSize, int handle)
    : TBaseCachedFileStream(fileName, cacheSize, handle) {
  OpenIfNeeded();
  FViewStart = 0;
  // Without a window set, the view is the whole file at its size now.
  FViewLength = TBaseCachedFileStream::GetFileSize();
}

void TReadOnlyCachedFileStream::CreateHandle() {
  // Only a regular file is a file to read here: a folder would open and then fail every read, a pipe would
  // block. Both are refused as a missing file is.
  FHandle = rtl::OpenRegularFileForRead(FFileName).Release();
  if (FHandle < 0) {
    FHandle = kNoFileHandle;
    RaiseSystemError("Cannot open %s.", errno);
  }
}

void TReadOnlyCachedFileStream::SetViewWindow(int64_t viewStart, int64_t viewLength) {
  const int64_t fileSize = TBaseCachedFileStream::GetFileSize();
  // The window must satisfy 0 <= start <= size and start + length <= size, written as length <=
  // size - start so it cannot overflow. With size 100, (90, 10) passes and (90, 11) is refused.
  if (viewStart < 0 || viewLength < 0 || viewStart > fileSize || viewLength > fileSize - viewStart) {
    RaiseAssertion("Invalid view window");
  }
  FViewStart = viewStart;
  FViewLength = viewLength;
  // Positions are relative to the window start, so the position resets and the block, keyed to old
  // offsets, is dropped.
  FPosition = 0;
  InvalidateCache();
}

void TReadOnlyCachedFileStream::InvalidateCache() {
  // An empty range makes the next read refill.
  FCacheStart = 0;
  FCacheEnd = 0;
}

int64_t TReadOnlyCachedFileStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // At or past the view's end, or before its start, the read gives 0 and records EOF.
  if (FPosition < 0 || FPosition >= FViewLength) {
    FLastError = kErrorHandleEof;
    return 0;
  }
  // While the read cache is disabled, reads go straight to the file at the view offset, capped at
  // what is left of the view.
  if (FDisableStreamReadCacheRefCount > 0) {
    const int64_t want = std::min(count, FViewLength - FPosition);
    int64_t got = ReadAt(buffer, want, FViewStart + FPosition);
    if (got < 0) {
      FLastError = errno;
      got = 0;
    } else {
      FLastError = 0;
    }
    FPosition += got;
    return got;
  }

  uint8_t* out = static_cast<uint8_t*>(buffer);
  int64_t copied = 0;
  while (copied < count) {
    if (FPosition < FCacheStart || FPosition >= FCacheEnd) {
      if (FPosition >= FViewLength) {
        FLastError = kErrorHandleEof;
        break;
      }
      int64_t start = FPosition;
      // With alignment, the block starts at a multiple of the cache size. With size 4096 and
      // position 5000, the fill starts at 4096 and reads min(4096, viewLength - 4096) bytes.
      if (FUseAlignedCache) start -= start % FCacheSize;
      const int64_t want = std::min<int64_t>(FCacheSize, FViewLength - start);
      const int64_t got = ReadAt(FCache.data(), want, FViewStart + start);
      if (got < 0) {
        FLastError = errno;
        InvalidateCache();
        break;
      }
      FCacheStart = start;
      // The end follows the bytes actually read, so a short read covers only those.
      FCacheEnd = start + got;
      if (got == 0) {
        FLastError = kErrorHandleEof;
        break;
      }
      FLastError = 0;
      // The file may have shrunk below the view: what the fill did not reach is not there.
      if (FPosition >= FCacheEnd) {
        FLastError = kErrorHandleEof;
        break;
      }
    }
    // Copies as much as the block holds from the position; the loop refills for the rest.
    const int64_t n = std::min(count - copied, FCacheEnd - FPosition);
    std::memcpy(out + copied, FCache.data() + (FPosition - FCacheStart), static_cast<size_t>(n));
    copied += n;
    FPosition += n;
  }
  // It can return fewer bytes than asked, and FLastError tells why.
  return copied;
}

// ---- TWriteCachedFileStream ----

TWriteCachedFileStream::TWriteCachedFileStream(const std::string& fileName, int32_t cacheSize, int handle)
    : TBaseCachedFileStream(fileName, cacheSize, handle) {
  OpenIfNeeded();
}

// This form also sets the block size and alignment of the read stream made later for reads.
TWriteCachedFileStream::TWriteCachedFileStream(const std::string& fileName, int32_t cacheSize,
                                               int32_t readStreamCacheSize, bool readStreamUseAlignedCache)
    : TBaseCachedFileStream(fileName, cacheSize, kNoFileHandle),
      FReadStreamCacheSize(readStreamCacheSize),
      FReadStreamUseAlignedCache(readStreamUseAlignedCache) {
  OpenIfNeeded();
}

TWriteCachedFileStream::~TWriteCachedFileStream() {
  try {
    FlushCache();
  } catch (...) {
    // Destruction cannot report; Close and FlushCache do.
  }
  // The read stream is released only after the final flush.
  FReadStream.reset();
}

void TWriteCachedFileStream::CreateHandle() {
  // O_TRUNC discards any existing content of the file.
  FHandle = rtl::OpenFile(FFileName, O_RDWR | O_CREAT | O_TRUNC).Release();
  if (FHandle < 0) {
    FHandle = kNoFileHandle;
    RaiseSystemError("Cannot create %s.", errno);
  }
}

void TWriteCachedFileStream::FlushCache() {
  // The block holds file bytes FCacheStart..FCacheEnd and goes back at that offset. A short write
  // with no errno is reported as ENOSPC.
  if (FCacheEnd > FCacheStart) {
    const int64_t count = FCacheEnd - FCacheStart;
    const int64_t written = WriteAt(FCache.data(), count, FCacheStart);
    if (written != count) RaiseSystemError("FileWrite failed for %s.", written < 0 ? errno : ENOSPC);
    // The read stream's block may hold the old bytes of that range.
    if (FReadStream) FReadStream->InvalidateCache();
  }
  // The block restarts empty at the current position.
  FCacheStart = FCacheEnd = FPosition;
}

int64_t TWriteCachedFileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  if (FPosition < 0) RaiseSystemError("FileWrite failed for %s.", EINVAL);
  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  int64_t remaining = count;
  while (remaining > 0) {
    // With a 4096 block, nothing cached and 10000 bytes, 8192 go straight to the file and the
    // remaining 1808 are copied into the block.
    if (FCacheEnd == FCacheStart && remaining >= FCacheSize) {
      // Whole cache loads with nothing cached go straight to the file: the same system writes,
      // without the copy.
      const int64_t n = remaining - remaining % FCacheSize;
      const int64_t written = WriteAt(in, n, FPosition);
      if (written != n) RaiseSystemError("FileWrite failed for %s.", written < 0 ? errno : ENOSPC);
      if (FReadStream) FReadStream->InvalidateCache();
      in += n;
      remaining -= n;
      FPosition += n;
      FCacheStart = FCacheEnd = FPosition;
      continue;
    }
    // A flush happens when the position lies before the block, beyond its end (a gap), or where
    // the full block ends. Writing at FCacheEnd within capacity appends, and inside the block it
    // overwrites.
    if (FPosition < FCacheStart || FPosition > FCacheEnd || FPosition == FCacheStart + FCacheSize) {
      FlushCache();
      if (FCacheStart != FPosition) RaiseAssertion("Assertion failure");
    }
    const int64_t offset = FPosition - FCacheStart;
    const int64_t n = std::min(remaining, FCacheSize - offset);
    std::memcpy(FCache.data() + offset, in, static_cast<size_t>(n));
    in += n;
    remaining -= n;
    FPosition += n;
    // The end grows only when the write passes it; overwriting inside leaves it.
    FCacheEnd = std::max(FCacheEnd, FPosition);
  }
  // The highest position written so far; Read uses it as the window length.
  FFileSize = std::max(FFileSize, FPosition);
  // The full count is always returned, because failures throw.
  return count;
}

void TWriteCachedFileStream::EnsureReadStream() {
  if (FReadStream) return;
  // The read stream receives this stream's descriptor, so no file is reopened and it does not
  // close it.
  FReadStream = std::make_unique<TReadOnlyCachedFileStream>(FFileName, FReadStreamCacheSize, FHandle);
  FReadStream->SetUseAlignedCache(FReadStreamUseAlignedCache);
}

int64_t TWriteCachedFileStream::Read(void* buffer, int64_t count) {
  FlushCache();
  EnsureReadStream();
  // Its window must begin at 0 so that positions match this stream's.
  if (FReadStream->ViewStart() != 0) RaiseAssertion("Assertion failure");
  // Resetting the window to [0, FFileSize) also clears its block.
  if (FReadStream->GetFileSize() != FFileSize) FReadStream->SetViewWindow(0, FFileSize);
  FReadStream->Seek(FPosition, rtl::soBeginning);
  const int64_t got = FReadStream->Read(buffer, count);
  FLastError = FReadStream->LastError();
  // This stream's position advances by the bytes the read stream delivered.
  FPosition += got;
  return got;
}

void TWriteCachedFileStream::SetSize(int64_t newSize) {
  FlushCache();
  TBaseCachedFileStream::SetSize(newSize);
  FFileSize = newSize;
  // The base SetSize moved FPosition to newSize; the empty block restarts there.
  FCacheStart = FCacheEnd = FPosition;
  if (FReadStream) FReadStream->InvalidateCache();
}

void TWriteCachedFileStream::Close() {
  // The flush comes before closing so buffered bytes reach the file, and the read stream goes
  // first because it uses this descriptor.
  if (FHandle == kNoFileHandle) return;
  FlushCache();
  FReadStream.reset();
  TBaseCachedFileStream::Close();
}

void TWriteCachedFileStream::DisableReadCache() {
  // The read stream is created first so the disable applies to it.
  EnsureReadStream();
  FReadStream->DisableReadCache();
}

void TWriteCachedFileStream::EnableReadCache() {
  // Enabling requires a read stream made by an earlier disable or read.
  if (!FReadStream) RaiseAssertion("Assertion failure");
  FReadStream->EnableReadCache();
}

}  // namespace lumora
