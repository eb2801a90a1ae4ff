#pragma once
// File streams with their own memory cache and 64-bit positions, for reading and writing large files
// piecewise: many small reads or writes cost one system call per cache fill.
//
// Errors of the system raise rtl::EStreamError (EFOpenError / EFCreateError when opening) with a message
// of the form "BCFileStream:<what failed for the file><system message>"; broken internal rules raise
// EAssertionFailed. Destructors never raise: code that must know whether the last bytes reached the disk
// calls Close (or FlushCache) itself.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/classes.h"
#include "platform/rtl/object.h"

namespace lumora {

class EAssertionFailed : public rtl::Exception {
 public:
  explicit EAssertionFailed(std::string message) : rtl::Exception(std::move(message)) {}
};

// Switches a stream's reads between the cache and direct system reads (for large one-off reads that
// would only evict the cache). Calls nest: reads bypass the cache while disables outnumber enables.
class IDisableStreamReadCache {
 public:
  virtual void DisableReadCache() = 0;
  virtual void EnableReadCache() = 0;

 protected:
  ~IDisableStreamReadCache() = default;
};

constexpr int32_t kDefaultFileCacheSize = 16384;
// No handle given: the stream opens the file itself and closes it when freed. (0 is a valid descriptor.)
constexpr int kNoFileHandle = -1;
// The last error after a cache fill that read nothing (end of file).
constexpr int32_t kErrorHandleEof = 38;

class TBaseCachedFileStream : public rtl::TStream {
 public:
  ~TBaseCachedFileStream() override;

  int64_t Read(void* buffer, int64_t count) override;         // raises: this stream cannot read
  int64_t Write(const void* buffer, int64_t count) override;  // raises: this stream cannot write
  // Moves only the stream's own position; positions past the end are allowed.
  int64_t Seek(int64_t offset, rtl::TSeekOrigin origin) override;
  int64_t Size() override { return GetFileSize(); }
  // Truncates or extends the file to newSize and puts the position there.
  void SetSize(int64_t newSize) override;
  virtual int64_t GetFileSize();
  // Closes an owned handle, raising when the system reports a failure. Further use of the stream fails.
  virtual void Close();

  int32_t CacheSize() const { return FCacheSize; }
  const std::string& FileName() const { return FFileName; }
  int Handle() const { return FHandle; }
  int32_t LastError() const { return FLastError; }

 protected:
  // Cache sizes of 0 or less mean kDefaultFileCacheSize.
  TBaseCachedFileStream(const std::string& fileName, int32_t cacheSize, int handle);
  // Opens FFileName when no handle was given; each class opens the file its own way.
  virtual void CreateHandle() = 0;
  void OpenIfNeeded();
  [[noreturn]] void RaiseSystemError(const char* what, int error) const;
  [[noreturn]] static void RaiseAssertion(const char* text);
  // Reads or writes exactly count bytes at offset unless the file ends or the system fails;
  // the result is the count moved, or -1 with errno set.
  int64_t ReadAt(void* buffer, int64_t count, int64_t offset) const;
  int64_t WriteAt(const void* buffer, int64_t count, int64_t offset) const;

  int FHandle = kNoFileHandle;
  bool FOwnsHandle = false;
  std::vector<uint8_t> FCache;
  int32_t FCacheSize = kDefaultFileCacheSize;
  int64_t FPosition = 0;
  int64_t FCacheStart = 0;
  int64_t FCacheEnd = 0;
  std::string FFileName;
  int32_t FLastError = 0;
};

class TReadOnlyCachedFileStream : public TBaseCachedFileStream, public IDisableStreamReadCache {
 public:
  // Opens an existing file for reading (EFOpenError "Cannot open <name>." when it cannot), or reads
  // through the given handle without closing it. The view is the whole file.
  explicit TReadOnlyCachedFileStream(const std::string& fileName, int32_t cacheSize = 0, int handle = kNoFileHandle);

  // Reads never reach past the view window.
  int64_t Read(void* buffer, int64_t count) override;
  int64_t GetFileSize() override { return FViewLength; }
  // Shows only [viewStart, viewStart + viewLength) of the file: position 0 is viewStart and the size is
  // viewLength. The window must lie inside the file. Position and cache are reset.
  void SetViewWindow(int64_t viewStart, int64_t viewLength);
  int64_t ViewStart() const { return FViewStart; }

  void DisableReadCache() override { ++FDisableStreamReadCacheRefCount; }
  void EnableReadCache() override { --FDisableStreamReadCacheRefCount; }
  // Forgets what the cache holds (the file changed under it).
  void InvalidateCache();

  bool UseAlignedCache() const { return FUseAlignedCache; }
  void SetUseAlignedCache(bool value) { FUseAlignedCache = value; }

 protected:
  void CreateHandle() override;

 private:
  bool FUseAlignedCache = false;
  int64_t FViewStart = 0;
  int64_t FViewLength = 0;
  int32_t FDisableStreamReadCacheRefCount = 0;
};

class TWriteCachedFileStream : public TBaseCachedFileStream, public IDisableStreamReadCache {
 public:
  // Creates the file, replacing an existing one (EFCreateError "Cannot create <name>." when it cannot),
  // or writes through the given handle without closing it.
  explicit TWriteCachedFileStream(const std::string& fileName, int32_t cacheSize = 0, int handle = kNoFileHandle);
  // The same, with the settings of the inner stream that serves reads.
  TWriteCachedFileStream(const std::string& fileName, int32_t cacheSize, int32_t readStreamCacheSize,
                         bool readStreamUseAlignedCache);
  // Writes what the cache still holds, silently; see Close.
  ~TWriteCachedFileStream() override;

  int64_t Write(const void* buffer, int64_t count) override;
  // Reads what was written so far, the cache included.
  int64_t Read(void* buffer, int64_t count) override;
  int64_t GetFileSize() override { return FFileSize; }
  // Writes the cache out first; afterwards the size is newSize.
  void SetSize(int64_t newSize) override;
  // Writes the cache to the file; raises when the system does not take all of it.
  void FlushCache();
  // Flushes and closes an owned handle; raises on failure.
  void Close() override;

  void DisableReadCache() override;
  void EnableReadCache() override;

 protected:
  void CreateHandle() override;

 private:
  void EnsureReadStream();

  int64_t FFileSize = 0;
  std::unique_ptr<TReadOnlyCachedFileStream> FReadStream;
  int32_t FReadStreamCacheSize = 0;
  bool FReadStreamUseAlignedCache = false;
};

}  // namespace lumora
