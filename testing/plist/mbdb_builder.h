#pragma once
// Manifest.mbdb files for tests: "mbdb", two version bytes, then one record per domain root, directory,
// file and link, every integer big-endian.
//
// As iTunes writes it for iOS 5 to 9 (sources: the public Manifest.mbdb parsers of the Stack Overflow
// thread "How to parse the Manifest.mbdb file in an iOS 4.0 iTunes Backup" and of the pyiosbackup project,
// and iphone-dataprotection's backup reader for the key field): the version bytes 05 00; per record the
// domain, the path, the link target, the data hash and the encryption key as strings (a 2-byte length and
// the bytes; FF FF for an empty one), the mode (2 bytes: 0x8000 a file, 0x4000 a folder, 0xA000 a link,
// with the permission bits: 0x81A4, 0x41ED, 0xA1ED), the inode number (8 bytes, here unknown2 and
// unknown3), the user and group ids (501, the "mobile" user), the modification, access and change times
// (Unix seconds), the length (8 bytes, the plain size), the protection class (1 byte), the number of
// properties (1 byte) and the properties as name and value strings. An encrypted backup's key field is the
// class (4 bytes, little-endian) and the file key wrapped with the class key. Devices write a SHA-1 of the
// file as the data hash of some files and the empty mark for others; the 20 bytes MbdbFile puts there are
// a stand-in that nothing reads.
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
