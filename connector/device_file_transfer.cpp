#include "connector/device_file_transfer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "connector/connector_protocol.h"
#include "connector/connector_reports.h"
#include "platform/rtl/decimal.h"
#include "platform/rtl/file_io.h"
#include "platform/win/messages.h"

namespace ostlink {

namespace {

// The chunk buffer of a copy, kept for the next one: a fresh 1 MiB buffer zeroed for every file cost more
// than reading a small one. A command that runs inside a copy (between its chunks) takes a buffer of its own.
class TChunkBuffer {
 public:
  TChunkBuffer() : FLevel(Depth()++) {
    static thread_local std::vector<std::unique_ptr<char[]>> buffers;
    if (buffers.size() <= FLevel) buffers.resize(FLevel + 1);
    if (!buffers[FLevel]) buffers[FLevel].reset(new char[kCopyChunkSize]);
    FData = buffers[FLevel].get();
  }
  ~TChunkBuffer() { --Depth(); }
  TChunkBuffer(const TChunkBuffer&) = delete;
  TChunkBuffer& operator=(const TChunkBuffer&) = delete;
  char* Data() const { return FData; }

 private:
  static std::size_t& Depth() {
    static thread_local std::size_t depth = 0;
    return depth;
  }
  std::size_t FLevel;
  char* FData;
};

}  // namespace

std::uint64_t GetDeviceFileSize(const md::AFCConnectionRef& connection, const std::string& devicePath) {
  md::AFCDictionaryRef info;
  if (md::AFCFileInfoOpen(connection, devicePath, &info) != 0) return 0;
  std::uint64_t size = 0;
  const char* key = nullptr;
  const char* value = nullptr;
  while (md::AFCKeyValueRead(info, &key, &value) == 0 && key != nullptr && value != nullptr) {
    if (std::strcmp(key, "st_size") == 0) {
      if (!rtl::ParseDecimal(value, &size)) size = 0;
      break;
    }
  }
  md::AFCKeyValueClose(info);
  return size;
}

namespace {

// How a finished local file takes its name: a scratch copy in the data folder replaces the one before it; a
// file of the user's copy never replaces anything.
enum class TLocalWrite { lwReplace, lwNewFile };

// The copy of both: openLocal() opens the local writer once the device file is known to be there.
bool CopyToLocal(const md::AFCConnectionRef& connection, const std::string& devicePath, TLocalWrite write,
                 const std::function<bool(rtl::TReplacingFile&)>& openLocal, std::string* written) {
  md::AFCDictionaryRef info;
  if (md::AFCFileInfoOpen(connection, devicePath, &info) != 0) return false;
  const char* key = nullptr;
  const char* value = nullptr;
  while (md::AFCKeyValueRead(info, &key, &value) == 0 && key != nullptr && value != nullptr) {
    if (std::strstr(key, "size") == nullptr) continue;
    if (std::strcmp(value, "0") == 0) {
      md::AFCKeyValueClose(info);
      return false;
    }
    SendReport(OSTLINK_FILE_SIZE, value);
  }
  md::AFCKeyValueClose(info);

  md::AFCFileRef ref = 0;
  if (md::AFCFileRefOpen(connection, devicePath, md::kAfcModeReadOnly, &ref) != 0) return false;
  // The copy takes the local name only when it is whole: a failed copy leaves an older file as it was. No
  // file is synced here: a scratch copy needs none, and a file of the user's copy is made durable with all
  // the others by the copy's batch in Lumora, once, before the copy is reported done.
  rtl::TReplacingFile local;
  if (!openLocal(local)) {
    md::AFCFileRefClose(connection, ref);
    return false;
  }

  TChunkBuffer buffer;
  std::uint64_t count = 0;
  bool complete = false;
  for (;;) {
    std::uint32_t got = kCopyChunkSize;
    if (md::AFCFileRefRead(connection, ref, buffer.Data(), &got) != 0) break;
    if (got > kCopyChunkSize || !local.Write(buffer.Data(), got)) break;
    count += got;
    // Lumora's threads may send further commands while a long copy runs: they are handled here, between
    // chunks, once the window has answered the last report (which it handled while this chunk was read).
    // Before the first chunk the wait for the size report's answer handles them.
    if (count > got) {
      AwaitReport();
      win::ProcessPendingMessages();
    }
    SendReport(OSTLINK_BYTES_COPIED, std::to_string(count));
    if (got == 0) {
      complete = true;
      break;
    }
  }
  md::AFCFileRefClose(connection, ref);
  if (!complete || count == 0) return false;
  return write == TLocalWrite::lwReplace ? local.Commit() : local.CommitUnderFreeName(written);
}

}  // namespace

bool CopyDeviceFile(const md::AFCConnectionRef& connection, const std::string& devicePath,
                    const std::string& localPath) {
  return CopyToLocal(
      connection, devicePath, TLocalWrite::lwReplace,
      [&](rtl::TReplacingFile& local) {
        // copy-writes: a scratch copy of the data folder
        return local.Open(localPath, rtl::TFileAccess::faShared, rtl::TFileDurability::fdTransient);
      },
      nullptr);
}

bool CopyDeviceFileToNew(const md::AFCConnectionRef& connection, const std::string& devicePath,
                         const rtl::TFileHandle& folder, const std::string& localPath, std::string* written) {
  std::string committed;
  const bool ok = CopyToLocal(
      connection, devicePath, TLocalWrite::lwNewFile,
      [&](rtl::TReplacingFile& local) {
        // The writer keeps a descriptor of its own: the folder's stays for the next attempt.
        rtl::TFileHandle own(::fcntl(folder.Get(), F_DUPFD_CLOEXEC, 0));
        return own &&
               local.OpenIn(std::move(own), localPath, rtl::TFileAccess::faShared, rtl::TFileDurability::fdBatch);
      },
      &committed);
  if (ok && written) *written = committed;
  return ok;
}

void CopyFileRange(const md::AFCConnectionRef& connection, const std::string& devicePath, const std::string& localPath,
                   std::uint64_t offset, std::uint64_t length) {
  md::AFCFileRef ref = 0;
  if (md::AFCFileRefOpen(connection, devicePath, md::kAfcModeReadOnly, &ref) != 0) {
    // The local file of an earlier request would otherwise be taken for this range.
    // copy-writes: a scratch copy of the data folder
    unlink(localPath.c_str());
    return;
  }
  // The range goes to a scratch file of the data folder: not synced.
  rtl::TReplacingFile local;
  const auto transient = rtl::TFileDurability::fdTransient;
  // copy-writes: a scratch copy of the data folder
  if (local.Open(localPath, rtl::TFileAccess::faShared, transient)) {
    const std::uint64_t size = GetDeviceFileSize(connection, devicePath);
    const bool inFile = offset <= size && length <= size - offset && length <= UINT32_MAX;
    if (inFile && md::AFCFileRefSeek(connection, ref, static_cast<std::int64_t>(offset), md::kAfcSeekSet) == 0) {
      std::vector<char> buffer(static_cast<std::size_t>(length));
      auto got = static_cast<std::uint32_t>(length);
      if (md::AFCFileRefRead(connection, ref, buffer.data(), &got) == 0 && got <= length &&
          !local.Write(buffer.data(), got)) {
        // What was written is no record: the file is left empty, so Lumora's decode of it fails.
        local.Abandon();
        // copy-writes: a scratch copy of the data folder
        rtl::ReplaceFileAtomically(localPath, std::string_view(), rtl::TFileAccess::faShared, transient);
      }
    }
    // An unreadable range leaves an empty file.
    if (local.IsOpen()) local.Commit();
  }
  md::AFCFileRefClose(connection, ref);
}

}  // namespace ostlink
