#pragma once
// Synthetic iTunes backup folders for tests and benchmarks: Info.plist, Manifest.plist, Status.plist,
// Manifest.db (or Manifest.mbdb) and the hashed store, plain or encrypted.
//
// Every piece of cryptography here goes through OpenSSL's high-level calls (PKCS5_PBKDF2_HMAC, the
// AES-256 key-wrap cipher, AES-256-CBC with PKCS#7, X25519 EVP_PKEY) and never through the program's own
// code, so a mistake shared by the reader and the writer cannot pass unnoticed.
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
// AES-256-CBC, zero IV, PKCS#7 padding.
Bytes EncryptCbc(const Bytes& key, const Bytes& plain);
Bytes DecryptCbc(const Bytes& key, const Bytes& cipher);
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
