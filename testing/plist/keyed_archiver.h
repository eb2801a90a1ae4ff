#pragma once
// Keyed-archiver documents as Apple's archiver writes them: "$archiver", "$version", "$top" with a root
// UID, and "$objects" whose element 0 is "$null" and whose objects refer to each other by UID.
#include <cstdint>
#include <string>

#include "testing/plist/bplist_builder.h"

namespace lumora::testing {

// The metadata blob of one file in Manifest.db: an MBFile whose "EncryptionKey" is an NSMutableData.
// As a device writes it (sources: the public backup readers iphone_backup_decrypt, which takes the key from
// "EncryptionKey" -> "NS.data" after its first 4 bytes and the class from "ProtectionClass", and mvt, which
// reads the MBFile's times, mode and size): "$top"'s root names the MBFile, whose "RelativePath" names a
// string object and "EncryptionKey" (only in encrypted backups) an NSMutableData whose "NS.data" holds the
// class (4 bytes, little-endian) and the wrapped key; "Size" is the plain size, "LastModified", "Birth" and
// "LastStatusChange" are Unix seconds, "Mode", "UserID", "GroupID" (501), "InodeNumber", "Flags" and
// "ProtectionClass" integers.
struct MBFileBlob {
  int64_t protectionClass = 3;
  Bytes encryptionKey;  // empty: no "EncryptionKey" entry
  std::string relativePath = "Media/DCIM/100APPLE/IMG_0001.JPG";
  int64_t size = 1234;
  int64_t lastModified = 1600000000;
};

PValue MBFileArchive(const MBFileBlob& blob);
Bytes MBFileBlobBytes(const MBFileBlob& blob);

// A generic archive: the given objects after "$null" and the root UID.
PValue KeyedArchive(std::vector<PValue> objects, uint64_t rootUID);

}  // namespace lumora::testing
