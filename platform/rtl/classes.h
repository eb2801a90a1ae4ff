#pragma once
// The stream family: an abstract byte stream with 64-bit positions, memory streams and file streams.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/object.h"

namespace rtl {

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream : public TObject {
 public:
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Both return the number of bytes transferred, which is short only at the end of data or on failure.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Returns the new position.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t position) { Seek(position, soBeginning); }
  // The base asks by seeking to the end and back.
  virtual int64_t Size();
  // The base ignores the request; streams that can change their size override it.
  virtual void SetSize(int64_t newSize);

  // Raise EReadError / EWriteError when fewer than count bytes move.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies count bytes from source's current position; count 0 (or less) copies all of source from its
  // start. Returns the number of bytes copied; a short source raises EReadError.
  int64_t CopyFrom(TStream& source, int64_t count);
};

// A stream over one memory block. Descendants decide who owns the block and whether it may be written.
class TCustomMemoryStream : public TStream {
 public:
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return size_; }

  void* Memory() const { return memory_; }
  void SaveToStream(TStream& stream);
  void SaveToFile(const std::string& fileName);

 protected:
  // Points the stream at a block it neither owns nor grows.
  void SetPointer(void* memory, int64_t size);
  int64_t position_ = 0;

 private:
  void* memory_ = nullptr;
  int64_t size_ = 0;
};

// A growable stream in memory. Seeking past the end is allowed; a later write fills the gap with zeros.
class TMemoryStream : public TCustomMemoryStream {
 public:
  ~TMemoryStream() override = default;

  int64_t Write(const void* buffer, int64_t count) override;
  // Keeps the position unless it would lie past the new end; bytes gained are zero.
  void SetSize(int64_t newSize) override;
  void Clear();
  // Replaces the contents with the whole of stream (read from its start).
  void LoadFromStream(TStream& stream);
  void LoadFromFile(const std::string& fileName);

  int64_t Capacity() const { return static_cast<int64_t>(storage_.size()); }
  void SetCapacity(int64_t newCapacity);

 private:
  void Grow(int64_t needed);
  std::vector<uint8_t> storage_;
};

// Open modes; the share flags are accepted and ignored.
constexpr uint16_t fmCreate = 0xFF00;
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;

// Makes `bytes` the whole new content of fileName: written beside it and put in its place only when
// complete, so a failed save leaves the former file as it was. EFCreateError on failure.
void SaveBytesToFile(const std::string& fileName, std::string_view bytes);

// A stream over a file named by a "/" path. fmCreate creates or truncates the file for reading and
// writing (EFCreateError on failure); the open modes need an existing file (EFOpenError).
class TFileStream : public TStream {
 public:
  TFileStream(const std::string& fileName, uint16_t mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  // Returns -1 when the system refuses the position.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  // Truncates or extends the file and leaves the position at newSize; failure raises EStreamError.
  void SetSize(int64_t newSize) override;

  const std::string& FileName() const { return fileName_; }
  int Handle() const { return fd_; }

 private:
  std::string fileName_;
  int fd_ = -1;
};

}  // namespace rtl
