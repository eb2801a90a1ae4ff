#pragma once
// Synthetic iTunes backup folders for tests and benchmarks: Info.plist, Manifest.plist, Status.plist,
// Manifest.db (or Manifest.mbdb) and the hashed store, plain or encrypted.
//
// Every piece of cryptography here goes through OpenSSL's high-level calls (PKCS5_PBKDF2_HMAC, the
// AES-256 key-wrap cipher, AES-256-CBC, X25519 EVP_PKEY) and never through the program's own code, so a
// mistake shared by the reader and the writer cannot pass unnoticed.
//
// How a device and iTunes write a backup, as followed here. Sources: public backup readers and decryptors
// (the iphone_backup_decrypt and mvt projects, iphone-dataprotection's keybag and backup readers), the
// published schema of a device's Manifest.db, and Apple's iOS Security Guide / Platform Security Guide.
// - The folder: Info.plist (an XML property list), Manifest.plist and Status.plist (binary ones, see
//   testing/plist/bplist_builder.h), Manifest.db (iOS 10 and later) or Manifest.mbdb (earlier, see
//   testing/plist/mbdb_builder.h), and every file stored under the SHA-1 of "domain-relativePath" in
//   lower-case hexadecimal: in the sub-folder of its first two digits beside Manifest.db, flat beside
//   Manifest.mbdb.
// - Info.plist: "Build Version", "Device Name", "Display Name", "Last Backup Date" (a date), "Product Type",
//   "Product Version", "Target Identifier" and "Unique Identifier" (the UDID), "Target Type" "Device",
//   "iTunes Version"; Apple's XML form (declaration, DOCTYPE, tab indents).
// - Manifest.plist: "BackupKeyBag" (data), "Date" (a date), "IsEncrypted" (a boolean), "Lockdown" (a
//   dictionary with "DeviceName", "ProductType", "ProductVersion", "UniqueDeviceID"), "ManifestKey" (data),
//   "SystemDomainsVersion" and "Version" (strings). Status.plist: "BackupState", "Date", "IsFullBackup",
//   "SnapshotState", "UUID", "Version".
// - Manifest.db: the table Files (fileID TEXT PRIMARY KEY, domain, relativePath, flags INTEGER: 1 file,
//   2 folder, 4 link; file BLOB: the entry's MBFile, see testing/plist/keyed_archiver.h) with the indexes
//   FilesDomainIdx, FilesRelativePathIdx and FilesFlagsIdx, and the table Properties (key, value); a folder
//   row for every folder and each domain's root (relativePath empty).
// - The keybag: records of a 4-letter tag, a 4-byte big-endian length and the value. First VERS, TYPE (1:
//   a backup keybag), UUID, HMCK, WRAP, SALT (20 bytes), ITER and, since iOS 10.2, DPWT, DPIC and DPSL
//   (20 bytes); then per class UUID, CLAS, WRAP (2: wrapped with the password key), KTYP, WPKY (the class
//   key wrapped by RFC 3394, 40 bytes) and, for the asymmetric class (KTYP 1, Curve25519), PBKY. The
//   password key is PBKDF2-HMAC-SHA1 over SALT and ITER, 32 bytes, of the password or, since iOS 10.2, of
//   PBKDF2-HMAC-SHA256 over DPSL and DPIC. Devices ask for 10,000,000 (DPIC) and 10,000 (ITER) rounds; the
//   generator's recipes ask for few, so that tests open at once.
// - Encryption: each stored file has a random AES-256 key, wrapped with its protection class's key (40
//   bytes; for the asymmetric class a 32-byte ephemeral Curve25519 public key, then the key wrapped with
//   the SHA-256 of 00 00 00 01, the shared secret, the ephemeral and the class public key); its key blob is
//   the class (4 bytes, little-endian) and the wrapped key. A stored file is AES-256-CBC with a zero IV and
//   PKCS#7 padding (a whole block of 16 when its size is a multiple of 16); the size its manifest records is
//   the plain size. Manifest.db is AES-256-CBC with a zero IV under the key of Manifest.plist's ManifestKey
//   (the class, 4 bytes little-endian, and the wrapped key) with no padding: the SQLite file as it stands,
//   whole pages, its stored size its plain size. Manifest.plist, Info.plist, Status.plist and Manifest.mbdb
//   are not encrypted.
// - Manifest.db is in WAL mode: bytes 18 and 19 of its header (the file format's write and read versions, SQLite's
//   "Database File Format" page) are 2, as in the Manifest.db of public device backups (the iOS backup sample in
//   mvt's test artifacts). A finished backup has no -wal beside it, or an empty one; a writer leaves the rows of
//   its last transactions in Manifest.db-wal until its checkpoint (SQLite's WAL format: a 32-byte header, then a
//   frame of a 24-byte header and a page per page written).
// - Not as a device writes it: CameraRollFiles' Photos.sqlite is a stand-in (an SQLite header and filler
//   bytes) that tests only copy; testing/scenario writes real libraries. A recipe's damagedManifestDbPages
//   stands for damage the backup met on a disk: every page of Manifest.db after its first (the header and
//   the schema) overwritten with noise before the file is encrypted, so that the header and the schema read
//   as sound and SQLite refuses the tables when they are queried.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testing/plist/bplist_builder.h"

namespace lumora::testing {

struct KeybagRecipe {
  std::string password = "password";
  bool newScheme = true;  // DPSL/DPIC (PBKDF2-SHA256) before SALT/ITER (PBKDF2-SHA1)
  uint32_t dpic = 10;
  uint32_t iter = 10;
  uint32_t vers = 4;
  uint32_t type = 1;  // a backup keybag
  // Classes wrapped with the password key (WRAP 2); the asymmetric one (KTYP 1, X25519) among them.
  std::vector<uint32_t> classes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  uint32_t asymmetricClass = 2;  // 0: none
  // Classes whose WRAP is 3 (both bits) and classes wrapped only with a device key (WRAP 1).
  std::vector<uint32_t> bothBitsClasses = {};
  std::vector<uint32_t> deviceOnlyClasses = {};
};

struct GeneratedKeybag {
  Bytes bytes;                          // the keybag as Manifest.plist stores it
  std::map<uint32_t, Bytes> classKeys;  // the plain class keys (private keys of asymmetric classes)
  std::map<uint32_t, Bytes> publicKeys;
  uint32_t vers = 0;
  uint32_t asymmetricClass = 0;
};

GeneratedKeybag BuildKeybag(const KeybagRecipe& recipe);
// The password key either scheme derives (for checking the derivation on its own).
Bytes DerivePasswordKeyRef(const KeybagRecipe& recipe, const Bytes& dpsl, const Bytes& salt);

// A file key wrapped for its class: 40 bytes, or for the asymmetric class an ephemeral public key and the
// 40 wrapped bytes (72).
Bytes WrapFileKey(const GeneratedKeybag& keybag, uint32_t protectionClass, const Bytes& fileKey);
// AES-256-CBC, zero IV, PKCS#7 padding (a whole block of 16 when plain is whole blocks): a stored file.
Bytes EncryptCbc(const Bytes& key, const Bytes& plain);
// AES-256-CBC, zero IV, no padding: plain must be whole blocks, and the result is as long (Manifest.db).
Bytes EncryptCbcUnpadded(const Bytes& key, const Bytes& plain);
Bytes DecryptCbc(const Bytes& key, const Bytes& cipher);
Bytes DecryptCbcUnpadded(const Bytes& key, const Bytes& cipher);
Bytes RandomBytes(size_t count);
std::string Sha1Hex(const Bytes& data);
std::string Sha1Hex(const std::string& text);
// The stored name of a file: SHA-1 of domain + "-" + path, lower-case hexadecimal.
std::string FileIDOf(const std::string& domain, const std::string& relativePath);

struct BackupFile {
  std::string domain = "CameraRollDomain";
  std::string relativePath;
  Bytes content;
  // When content is empty and size is not 0, the content is made from the seed (see GeneratedContent).
  uint64_t size = 0;
  uint32_t seed = 0;
  uint32_t protectionClass = 3;
  int flags = 1;  // 1 file, 2 directory, 4 link; other values are written as they stand
  // Overrides for hostile rows: a fileID other than the path's digest.
  std::string fileID;
  // For encrypted backups: the key blob as stored, instead of a real one (tests of odd sizes).
  bool overrideKeyBlob = false;
  Bytes keyBlob;
  // The size the manifest records; -1: the content's own size.
  int64_t recordedSize = -1;
  // The key blob's "NS.data" stored as an object of its own that the entry names by UID.
  bool keyDataByReference = false;
};

// Deterministic content of a generated file.
Bytes GeneratedContent(uint32_t seed, uint64_t size);

struct BackupRecipe {
  std::string udid = "00008030001A2B3C4D5E6F70";
  std::string deviceName = "Test iPhone";
  std::string displayName = "Test iPhone";
  std::string productType = "iPhone12,1";
  std::string productVersion = "15.4.1";
  std::string lastBackupDate = "2021-03-04T05:06:07Z";
  double manifestDate = 636520000;  // seconds since 2001-01-01
  double statusDate = 636530000;
  std::string statusVersion = "3.3";  // empty: no Status.plist
  bool writeInfo = true;
  bool writeManifestPlist = true;
  bool encrypted = false;
  KeybagRecipe keybag;
  uint32_t manifestKeyClass = 3;
  // ManifestKey starts with its class (4 bytes, little-endian); false writes the 40 wrapped bytes alone.
  bool manifestKeyWithClass = true;
  // Manifest.db encrypted with PKCS#7 padding (a whole block more), as some writers other than the device
  // do; false: as the device writes it, the database's pages and nothing more.
  bool paddedManifestDb = false;
  // Manifest.db's pages after its first made noise before it is encrypted (see the header's comment).
  bool damagedManifestDbPages = false;
  // Manifest.db in WAL mode (header bytes 18 and 19 are 2), as devices write it; false: rollback mode (1 and 1).
  bool walManifestDb = true;
  // The last rows of Files (the last files of `files`, and their folders) only in Manifest.db-wal, as a writer
  // leaves them until its checkpoint; 0: no -wal. Plain, sound manifests in WAL mode only.
  int manifestRowsInWal = 0;
  bool mbdb = false;  // Manifest.mbdb and a flat store instead of Manifest.db
  std::vector<BackupFile> files;
  bool addParentDirs = true;  // directory rows for every parent folder and the domain roots
  // Manifest.db keeps fileID as its primary key; false allows rows that share one (hostile manifests).
  bool uniqueFileIDs = true;
  // Called after each file was written, with its index (benchmarks use it to drop content early).
  std::function<void(size_t)> progress;
};

struct GeneratedBackup {
  std::string folder;  // ends with "/"
  GeneratedKeybag keybag;
  Bytes manifestKey;
  std::map<std::string, Bytes> fileKeys;  // fileID -> plain file key (encrypted backups)
};

// Writes the backup into folder (created when missing). Raises std::runtime_error when it cannot.
GeneratedBackup GenerateBackup(const std::string& folder, const BackupRecipe& recipe);

// The camera roll of a small phone: Photos.sqlite, the 4531 thumbnail file and count photos.
std::vector<BackupFile> CameraRollFiles(int count, uint64_t photoSize);

}  // namespace lumora::testing
