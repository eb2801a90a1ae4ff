/*
 * Implements the stream family on top of POSIX calls. TStream builds its exact-count reads and
 * writes, its size query and its copying from three virtual methods: Read, Write and Seek.
 * TCustomMemoryStream reads from and seeks within a block it is pointed at with SetPointer.
 * TMemoryStream keeps that block in its own vector, and after every resize it points the base at
 * the vector again, carrying over the logical size. TFileStream maps the open modes to open flags,
 * turns errno into exceptions that name the path, and splits large writes into pieces.
 */
#include "platform/rtl/classes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/rtl/file_io.h"

namespace rtl {

namespace {
// Largest single system transfer; larger requests are split.
constexpr int64_t kMaxTransfer = int64_t{1} << 30;

std::string SystemMessage(int error) { return std::strerror(error); }
}  // namespace

// ---- TStream ----

int64_t TStream::Size() {
  // The current position has to be read before seeking to the end, because seeking there is the
  // only way the base learns the size; the stream is then put back where it was.
  const int64_t position = Seek(0, soCurrent);
  const int64_t size = Seek(0, soEnd);
  Seek(position, soBeginning);
  return size;
}

void TStream::SetSize(int64_t) {}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count < 0 || Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count < 0 || Write(buffer, count) != count) throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  // For a count of zero or less the source is rewound and copied in full, whatever its position
  // was.
  if (count <= 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  constexpr int64_t kBufferSize = 1 << 20;
  // The buffer is at most 1 MiB, so a copy of 3 MiB + 1 byte runs in four chunks.
  std::vector<uint8_t> buffer(static_cast<std::size_t>(std::min(count, kBufferSize)));
  const int64_t total = count;
  while (count > 0) {
    const int64_t chunk = std::min(count, kBufferSize);
    source.ReadBuffer(buffer.data(), chunk);
    WriteBuffer(buffer.data(), chunk);
    count -= chunk;
  }
  return total;
}

// ---- TCustomMemoryStream ----

void TCustomMemoryStream::SetPointer(void* memory, int64_t size) {
  memory_ = memory;
  size_ = size;
}

int64_t TCustomMemoryStream::Read(void* buffer, int64_t count) {
  // Seek never checks bounds, so a negative position or one at or past the end reads nothing.
  if (position_ < 0 || count <= 0 || position_ >= size_) return 0;
  const int64_t n = std::min(count, size_ - position_);
  std::memcpy(buffer, static_cast<const uint8_t*>(memory_) + position_, static_cast<std::size_t>(n));
  position_ += n;
  return n;
}

int64_t TCustomMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case soBeginning: position_ = offset; break;
    case soCurrent: position_ += offset; break;
    case soEnd: position_ = size_ + offset; break;
  }
  return position_;
}

void TCustomMemoryStream::SaveToStream(TStream& stream) {
  // An empty stream writes nothing, so a null block is never passed on.
  if (size_ > 0) stream.WriteBuffer(memory_, size_);
}

void TCustomMemoryStream::SaveToFile(const std::string& fileName) {
  SaveBytesToFile(fileName, std::string_view(static_cast<const char*>(memory_), static_cast<size_t>(size_)));
}

void SaveBytesToFile(const std::string& fileName, std::string_view bytes) {
  if (!ReplaceFileAtomically(fileName, bytes)) {
    throw EFCreateError("Cannot create file \"" + fileName + "\". " + SystemMessage(errno));
  }
}

// ---- TMemoryStream ----

void TMemoryStream::SetCapacity(int64_t newCapacity) {
  if (newCapacity < 0) newCapacity = 0;
  // A capacity smaller than the size also cuts the size. A capacity of zero frees the vector and
  // leaves Memory() null.
  const int64_t size = std::min(Size(), newCapacity);
  storage_.resize(static_cast<std::size_t>(newCapacity));
  if (newCapacity == 0) storage_.shrink_to_fit();
  SetPointer(storage_.empty() ? nullptr : storage_.data(), size);
}

void TMemoryStream::Grow(int64_t needed) {
  const int64_t capacity = Capacity();
  if (needed <= capacity) return;
  // Whole 8 KiB blocks, and at least a quarter more than before so that appending stays linear.
  constexpr int64_t kBlock = 0x2000;
  int64_t target = std::max(needed, capacity + capacity / 4);
  // Example: a capacity of 8192 that needs 8193 grows to max(8193, 10240) = 10240, which rounds up
  // to 16384.
  target = (target + kBlock - 1) & ~(kBlock - 1);
  const int64_t size = Size();
  storage_.resize(static_cast<std::size_t>(target));
  // Resizing can move the vector, so the base is pointed at the new data with the size unchanged.
  SetPointer(storage_.data(), size);
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (position_ < 0 || count <= 0) return 0;
  const int64_t end = position_ + count;
  const int64_t size = Size();
  if (end > size) {
    Grow(end);
    // Bytes between the old end and a position sought past it read as zeros.
    if (position_ > size) std::memset(storage_.data() + size, 0, static_cast<std::size_t>(position_ - size));
    SetPointer(storage_.data(), end);
  }
  std::memcpy(storage_.data() + position_, buffer, static_cast<std::size_t>(count));
  position_ = end;
  return count;
}

void TMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0) newSize = 0;
  const int64_t oldSize = Size();
  if (newSize > Capacity()) Grow(newSize);
  if (newSize > oldSize) {
    // Bytes kept in the capacity from an earlier, larger size would show through otherwise.
    std::memset(storage_.data() + oldSize, 0, static_cast<std::size_t>(newSize - oldSize));
  }
  SetPointer(storage_.empty() ? nullptr : storage_.data(), newSize);
  if (position_ > newSize) position_ = newSize;
}

void TMemoryStream::Clear() {
  SetCapacity(0);
  position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& stream) {
  stream.SetPosition(0);
  const int64_t count = stream.Size();
  // SetSize makes room first, so the read goes straight into the block. A short source raises
  // EReadError.
  SetSize(count);
  if (count > 0) stream.ReadBuffer(Memory(), count);
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

// ---- TFileStream ----

TFileStream::TFileStream(const std::string& fileName, uint16_t mode) : fileName_(fileName) {
  // fmCreate fills all of the high byte, so a share flag such as fmShareExclusive (0x0010) can be
  // combined with it and still not hide it.
  if ((mode & fmCreate) == fmCreate) {
    fd_ = OpenFile(fileName, O_RDWR | O_CREAT | O_TRUNC).Release();
    if (fd_ < 0) {
      throw EFCreateError("Cannot create file \"" + fileName + "\". " + SystemMessage(errno));
    }
    return;
  }
  int flags = O_RDONLY;
  // Only the low two bits choose the access; the share bits are ignored.
  if ((mode & 3) == fmOpenWrite) flags = O_WRONLY;
  if ((mode & 3) == fmOpenReadWrite) flags = O_RDWR;
  fd_ = OpenFile(fileName, flags).Release();
  if (fd_ >= 0) {
    struct stat st {};
    // Opening a folder read-only succeeds, so fstat rejects it and errno is set to EISDIR for the
    // message.
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd_);
      fd_ = -1;
      errno = EISDIR;
    }
  }
  if (fd_ < 0) throw EFOpenError("Cannot open file \"" + fileName + "\". " + SystemMessage(errno));
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const ssize_t n = ReadFull(fd_, buffer, static_cast<std::size_t>(count));
  // A failed read counts as zero bytes, so ReadBuffer reports it as a short read.
  return n < 0 ? 0 : n;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  int64_t done = 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  while (done < count) {
    const ssize_t n = ::write(fd_, in + done, static_cast<std::size_t>(std::min(count - done, kMaxTransfer)));
    // An interrupted write is retried. Any other failure ends the loop with a short count, which
    // WriteBuffer turns into EWriteError.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  return static_cast<int64_t>(::lseek(fd_, static_cast<off_t>(offset), whence));
}

int64_t TFileStream::Size() {
  struct stat st {};
  // Falls back to seeking when fstat fails.
  if (::fstat(fd_, &st) != 0) return TStream::Size();
  return static_cast<int64_t>(st.st_size);
}

void TFileStream::SetSize(int64_t newSize) {
  // Seeking first leaves the position at newSize even when the file is extended.
  Seek(newSize, soBeginning);
  if (newSize < 0 || ::ftruncate(fd_, static_cast<off_t>(newSize)) != 0) {
    throw EStreamError("Cannot set the size of \"" + fileName_ + "\". " + SystemMessage(errno));
  }
}

}  // namespace rtl
