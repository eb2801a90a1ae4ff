#include "connector/device_file_transfer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "connector/connector_protocol.h"
#include "connector/connector_reports.h"
#include "platform/rtl/file_io.h"
#include "platform/win/messages.h"

namespace ostlink {

bool ParseDecimalText(const std::string& text, std::uint64_t* value) {
  if (text.empty()) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (v > (UINT64_MAX - digit) / 10) return false;
    v = v * 10 + digit;
  }
  *value = v;
  return true;
}

std::uint64_t GetDeviceFileSize(const md::AFCConnectionRef& connection, const std::string& devicePath) {
  md::AFCDictionaryRef info;
  if (md::AFCFileInfoOpen(connection, devicePath, &info) != 0) return 0;
  std::uint64_t size = 0;
  const char* key = nullptr;
  const char* value = nullptr;
  while (md::AFCKeyValueRead(info, &key, &value) == 0 && key != nullptr && value != nullptr) {
    if (std::strcmp(key, "st_size") == 0) {
      if (!ParseDecimalText(value, &size)) size = 0;
      break;
    }
  }
  md::AFCKeyValueClose(info);
  return size;
}

bool CopyDeviceFile(const md::AFCConnectionRef& connection, const std::string& devicePath,
                    const std::string& localPath, TLocalWrite write, std::string* written) {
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
  // The copy takes the local name only when it is whole: a failed copy leaves an older file as it was.
  rtl::TReplacingFile local;
  if (!local.Open(localPath)) {
    md::AFCFileRefClose(connection, ref);
    return false;
  }

  std::vector<char> buffer(kCopyChunkSize);
  std::uint64_t count = 0;
  bool complete = false;
  for (;;) {
    // Lumora's threads may send further commands while a long copy runs: they are handled here.
    win::ProcessPendingMessages();
    std::uint32_t got = kCopyChunkSize;
    if (md::AFCFileRefRead(connection, ref, buffer.data(), &got) != 0) break;
    if (got > kCopyChunkSize || !local.Write(buffer.data(), got)) break;
    // The disk starts on each chunk at once, so the final sync has little left to wait for.
    if (got > 0) sync_file_range(local.Fd(), static_cast<off64_t>(count), got, SYNC_FILE_RANGE_WRITE);
    count += got;
    SendReport(OSTLINK_BYTES_COPIED, std::to_string(count));
    if (got == 0) {
      complete = true;
      break;
    }
  }
  md::AFCFileRefClose(connection, ref);
  if (!complete || count == 0) return false;
  std::string committed = localPath;
  const bool ok = write == TLocalWrite::lwReplace ? local.Commit() : local.CommitUnderFreeName(&committed);
  if (ok && written) *written = committed;
  return ok;
}

void CopyFileRange(const md::AFCConnectionRef& connection, const std::string& devicePath,
                   const std::string& localPath, std::uint64_t offset, std::uint64_t length) {
  md::AFCFileRef ref = 0;
  if (md::AFCFileRefOpen(connection, devicePath, md::kAfcModeReadOnly, &ref) != 0) {
    // The local file of an earlier request would otherwise be taken for this range.
    unlink(localPath.c_str());
    return;
  }
  rtl::TReplacingFile local;
  if (local.Open(localPath)) {
    const std::uint64_t size = GetDeviceFileSize(connection, devicePath);
    const bool inFile = offset <= size && length <= size - offset && length <= UINT32_MAX;
    if (inFile &&
        md::AFCFileRefSeek(connection, ref, static_cast<std::int64_t>(offset), md::kAfcSeekSet) == 0) {
      std::vector<char> buffer(static_cast<std::size_t>(length));
      auto got = static_cast<std::uint32_t>(length);
      if (md::AFCFileRefRead(connection, ref, buffer.data(), &got) == 0 && got <= length &&
          !local.Write(buffer.data(), got)) {
        // What was written is no record: the file is left empty, so Lumora's decode of it fails.
        local.Abandon();
        rtl::ReplaceFileAtomically(localPath, std::string_view());
      }
    }
    // An unreadable range leaves an empty file.
    if (local.IsOpen()) local.Commit();
  }
  md::AFCFileRefClose(connection, ref);
}

}  // namespace ostlink
