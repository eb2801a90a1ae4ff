/*
 * Builds Manifest.mbdb byte images for tests. Small factory helpers fill an MbdbRecord with the
 * mode and fields each kind of entry needs. MbdbRecordBytes serialises one record in big-endian
 * order, field by field. BuildMbdb puts the magic and version bytes in front of the records, in
 * the order they are given. WriteFileBytes stores the result on disk.
 */
#include "testing/plist/mbdb_builder.h"

#include <fstream>
#include <stdexcept>

namespace lumora::testing {

// A domain root is the directory record with an empty path, and MbdbDir reuses it so both get the
// same mode.
MbdbRecord MbdbDomainRoot(const std::string& domain) {
  MbdbRecord r;
  r.domain = domain;
  r.mode = 0x41ED;
  return r;
}

MbdbRecord MbdbDir(const std::string& domain, const std::string& path) {
  MbdbRecord r = MbdbDomainRoot(domain);
  r.path = path;
  return r;
}

// Keeps the default file mode and sets a 20-byte hash, so this record's hash field is written with
// length 20 rather than the empty mark.
MbdbRecord MbdbFile(const std::string& domain, const std::string& path, uint64_t length) {
  MbdbRecord r;
  r.domain = domain;
  r.path = path;
  r.fileLength = length;
  r.dataHash = Bytes(20, 0xAB);
  return r;
}

MbdbRecord MbdbLink(const std::string& domain, const std::string& path, const std::string& target) {
  MbdbRecord r;
  r.domain = domain;
  r.path = path;
  r.mode = 0xA1ED;
  r.linkTarget = target;
  return r;
}

namespace {

void Put(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// Writes a 2-byte big-endian byte count, then the raw bytes with no terminator. An empty string
// therefore writes 00 00, which differs from the FF FF empty mark.
void PutString(Bytes& out, const std::string& text) {
  Put(out, BigEndian(text.size(), 2));
  out.insert(out.end(), text.begin(), text.end());
}

void PutBytes(Bytes& out, const Bytes& bytes) {
  Put(out, BigEndian(bytes.size(), 2));
  Put(out, bytes);
}

}  // namespace

// The Put calls follow the on-disk field order, and reordering any of them shifts every later
// field. For example, domain "D" with path "" starts 00 01 44 00 00.
Bytes MbdbRecordBytes(const MbdbRecord& r) {
  Bytes out;
  PutString(out, r.domain);
  PutString(out, r.path);
  if (r.linkTarget)
    PutString(out, *r.linkTarget);
  else
    Put(out, {0xFF, 0xFF});
  if (r.dataHash)
    PutBytes(out, *r.dataHash);
  else
    Put(out, {0xFF, 0xFF});
  if (r.wrappedKey)
    PutBytes(out, *r.wrappedKey);
  else
    Put(out, {0xFF, 0xFF});
  Put(out, BigEndian(r.mode, 2));
  // After the 2-byte mode, the seven 4-byte fields go out in the order of this list.
  for (uint32_t v : {r.unknown2, r.unknown3, r.userId, r.groupId, r.mtime, r.atime, r.ctime}) {
    Put(out, BigEndian(v, 4));
  }
  Put(out, BigEndian(r.fileLength, 8));
  out.push_back(r.protectionClass);
  // The count is one byte, and the cast keeps only the low 8 bits of the size.
  out.push_back(static_cast<uint8_t>(r.properties.size()));
  for (const auto& [name, value] : r.properties) {
    PutString(out, name);
    PutBytes(out, value);
  }
  return out;
}

// Taking magic and version as arguments allows a file with another header to be built. Records
// follow back to back, with no count or separator.
Bytes BuildMbdb(const std::vector<MbdbRecord>& records, const std::string& magic, Bytes version) {
  Bytes out(magic.begin(), magic.end());
  Put(out, version);
  for (const MbdbRecord& r : records) Put(out, MbdbRecordBytes(r));
  return out;
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  // trunc replaces an existing file. The second check catches a write that fails after the open
  // succeeded.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) throw std::runtime_error("cannot write " + path);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace lumora::testing
