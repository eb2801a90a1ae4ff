#include "connector/device_file_transfer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "connector/connector_protocol.h"
#include "connector/connector_reports.h"
#include "platform/win/messages.h"

namespace connector {

namespace {

int CreateLocalFile(const std::string& path) {
  int fd;
  do {
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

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
                    const std::string& localPath) {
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
    SendReport(kRepFileSize, value);
  }
  md::AFCKeyValueClose(info);

  md::AFCFileRef ref = 0;
  if (md::AFCFileRefOpen(connection, devicePath, md::kAfcModeReadOnly, &ref) != 0) return false;
  const int fd = CreateLocalFile(localPath);
  if (fd < 0) {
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
    if (got > kCopyChunkSize || !WriteAll(fd, buffer.data(), got)) break;
    count += got;
    SendReport(kRepBytesCopied, std::to_string(count));
    if (got == 0) {
      complete = true;
      break;
    }
  }
  if (close(fd) != 0) complete = false;
  md::AFCFileRefClose(connection, ref);
  if (!complete || count == 0) {
    // A partial file must not pass for the device's file.
    unlink(localPath.c_str());
    return false;
  }
  return true;
}

void CopyFileRange(const md::AFCConnectionRef& connection, const std::string& devicePath,
                   const std::string& localPath, std::uint64_t offset, std::uint64_t length) {
  md::AFCFileRef ref = 0;
  if (md::AFCFileRefOpen(connection, devicePath, md::kAfcModeReadOnly, &ref) != 0) {
    // The local file of an earlier request would otherwise be taken for this range.
    unlink(localPath.c_str());
    return;
  }
  const int fd = CreateLocalFile(localPath);
  const std::uint64_t size = GetDeviceFileSize(connection, devicePath);
  const bool inFile = offset <= size && length <= size - offset && length <= UINT32_MAX;
  if (fd >= 0 && inFile &&
      md::AFCFileRefSeek(connection, ref, static_cast<std::int64_t>(offset), md::kAfcSeekSet) == 0) {
    std::vector<char> buffer(static_cast<std::size_t>(length));
    auto got = static_cast<std::uint32_t>(length);
    if (md::AFCFileRefRead(connection, ref, buffer.data(), &got) == 0 && got <= length &&
        !WriteAll(fd, buffer.data(), got)) {
      if (ftruncate(fd, 0) != 0) {
        // Nothing more can be done about the local file; Lumora's decode of it will fail.
      }
    }
  }
  if (fd >= 0) close(fd);
  md::AFCFileRefClose(connection, ref);
}

}  // namespace connector
