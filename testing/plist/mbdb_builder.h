#pragma once
// Manifest.mbdb files for tests: "mbdb", two version bytes, then one record per domain root, directory,
// file and link, every integer big-endian.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/plist/bplist_builder.h"

namespace lumora::testing {

struct MbdbRecord {
  std::string domain;
  std::string path;
  // The three fields that may carry the empty mark 0xFF 0xFF: nullopt writes the mark.
  std::optional<std::string> linkTarget;
  std::optional<Bytes> dataHash;
  std::optional<Bytes> wrappedKey;
  uint16_t mode = 0x81A4;  // a file; 0x41ED a directory, 0xA1ED a link
  uint32_t unknown2 = 0, unknown3 = 0, userId = 501, groupId = 501;
  uint32_t mtime = 1600000000, atime = 1600000000, ctime = 1600000000;
  uint64_t fileLength = 0;
  uint8_t protectionClass = 0;
  std::vector<std::pair<std::string, Bytes>> properties;
};

MbdbRecord MbdbDomainRoot(const std::string& domain);
MbdbRecord MbdbDir(const std::string& domain, const std::string& path);
MbdbRecord MbdbFile(const std::string& domain, const std::string& path, uint64_t length = 0);
MbdbRecord MbdbLink(const std::string& domain, const std::string& path, const std::string& target);

Bytes MbdbRecordBytes(const MbdbRecord& record);
Bytes BuildMbdb(const std::vector<MbdbRecord>& records, const std::string& magic = "mbdb",
                Bytes version = {0x05, 0x00});

// Writes bytes to a file (raises std::runtime_error when it cannot).
void WriteFileBytes(const std::string& path, const Bytes& bytes);

}  // namespace lumora::testing
