/*
 * Builds keyed-archiver trees as PValues. KeyedArchive puts "$null" at index 0 of "$objects", so
 * the caller's objects get UIDs from 1 in the order given. MBFileArchive relies on that to link
 * its five objects by fixed UIDs, and MBFileBlobBytes writes the result with default options.
 */
#include "testing/plist/keyed_archiver.h"

namespace lumora::testing {

PValue KeyedArchive(std::vector<PValue> objects, uint64_t rootUID) {
  std::vector<PValue> all{PStr("$null")};
  // The object at position i of the argument is reachable as UID i + 1.
  for (PValue& object : objects) all.push_back(std::move(object));
  return PDict({{"$version", PInt(100000)},
                {"$archiver", PStr("NSKeyedArchiver")},
                {"$top", PDict({{"root", PUID(rootUID)}})},
                {"$objects", PArray(std::move(all))}});
}

PValue MBFileArchive(const MBFileBlob& blob) {
  // $objects: 1 the MBFile, 2 its path, 3 the key data, 4 the NSMutableData class, 5 the MBFile class.
  std::vector<std::pair<std::string, PValue>> file{
      {"$class", PUID(5)},
      {"RelativePath", PUID(2)},
      {"Size", PInt(blob.size)},
      {"LastModified", PInt(blob.lastModified)},
      {"Birth", PInt(blob.lastModified)},
      {"LastStatusChange", PInt(blob.lastModified)},
      {"Mode", PInt(0x81A4)},
      {"UserID", PInt(501)},
      {"GroupID", PInt(501)},
      {"InodeNumber", PInt(123456)},
      {"Flags", PInt(0)},
      {"ProtectionClass", PInt(blob.protectionClass)},
  };
  // When the key is empty only this reference is left out; the NSMutableData object at UID 3 is
  // still in "$objects".
  if (!blob.encryptionKey.empty()) file.emplace_back("EncryptionKey", PUID(3));
  return KeyedArchive(
      {PDict(std::move(file)), PStr(blob.relativePath),
       PDict({{"$class", PUID(4)}, {"NS.data", PData(blob.encryptionKey)}}),
       PDict({{"$classname", PStr("NSMutableData")},
              {"$classes", PArray({PStr("NSMutableData"), PStr("NSData"), PStr("NSObject")})}}),
       PDict({{"$classname", PStr("MBFile")}, {"$classes", PArray({PStr("MBFile"), PStr("NSObject")})}})},
      1);
}

// The default options share equal scalars, so the three equal time integers and repeated strings
// such as "$class" each become one object.
Bytes MBFileBlobBytes(const MBFileBlob& blob) { return WriteBPlist(MBFileArchive(blob)); }

}  // namespace lumora::testing
