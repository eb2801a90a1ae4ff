/*
 * Builds test backup folders on disk from a BackupRecipe: each file's payload stored under its
 * fileID, a manifest kept either as a SQLite database (optionally in WAL mode, with damaged pages,
 * or encrypted) or as an mbdb record list, and plist files beside them. When the recipe asks for
 * encryption, BuildKeybag first makes class keys wrapped under a key derived from the password.
 * Each file then gets a random key that encrypts it with AES-256-CBC and is wrapped under its
 * class key by WrapFileKey, and the manifest is encrypted under its own random key, wrapped the
 * same way. GenerateBackup makes one pass over recipe.files, collecting manifest rows or mbdb
 * records and writing payloads, and writes the manifest and plists after that pass; the keybag and
 * manifest key are made before the pass because file keys are wrapped inside it. Every failure
 * throws std::runtime_error through Fail.
 */
#include "testing/backup/backup_generator.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>

#include "testing/plist/keyed_archiver.h"
#include "testing/plist/mbdb_builder.h"

namespace lumora::testing {

namespace fs = std::filesystem;

namespace {

// Every failure becomes a runtime_error with the same prefix, so callers catch one exception type
// from any step.
void Fail(const std::string& what) { throw std::runtime_error("backup generator: " + what); }

// Tag-length-value record: the tag's bytes as given (four characters everywhere in this file),
// then the value's length from BigEndian in 4 bytes, then the value itself.
void PutRecord(Bytes& out, const std::string& tag, const Bytes& value) {
  out.insert(out.end(), tag.begin(), tag.end());
  const Bytes len = BigEndian(value.size(), 4);
  out.insert(out.end(), len.begin(), len.end());
  out.insert(out.end(), value.begin(), value.end());
}

Bytes Be32(uint32_t v) { return BigEndian(v, 4); }

// Lowest byte first: 0x01020304 gives 04 03 02 01. Used for the class number that starts a key
// blob.
Bytes Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// PBKDF2-HMAC with the given digest, always producing 32 bytes; an iteration count of 0 is passed
// to the library as 1.
Bytes Pbkdf2(const Bytes& password, const Bytes& salt, uint32_t iterations, const EVP_MD* md) {
  Bytes key(32);
  if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()), static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), static_cast<int>(iterations ? iterations : 1), md, 32,
                        key.data()) != 1)
    Fail("PKCS5_PBKDF2_HMAC");
  return key;
}

// AES key wrap under a 32-byte key-encrypting key; the plaintext must be a whole number of 8-byte
// blocks.
Bytes AesWrap(const Bytes& kek, const Bytes& plain) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  // OpenSSL refuses wrap-mode ciphers in an EVP context unless this flag is set.
  EVP_CIPHER_CTX_set_flags(ctx.get(), EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
  Bytes out(plain.size() + 16);
  int l1 = 0, l2 = 0;
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_wrap(), nullptr, kek.data(), nullptr) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out.data(), &l1, plain.data(), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out.data() + l1, &l2) != 1)
    Fail("EVP_aes_256_wrap");
  // The wrap adds 8 bytes, so a 32-byte key becomes 40 bytes, the same length as the random WPKY
  // that BuildKeybag writes for device-only classes.
  out.resize(static_cast<size_t>(l1 + l2));
  return out;
}

// One deleter type for both key and key-context pointers; the overload is chosen by the pointer's
// type.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};

// The 32-byte X25519 public key of a 32-byte private key; a private key of another length leaves
// key null and throws.
Bytes X25519Public(const Bytes& priv) {
  std::unique_ptr<EVP_PKEY, PkeyFree> key(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, priv.data(), priv.size()));
  Bytes pub(32);
  size_t len = 32;
  if (!key || EVP_PKEY_get_raw_public_key(key.get(), pub.data(), &len) != 1) Fail("X25519 public key");
  return pub;
}

// X25519 key agreement: the 32-byte shared secret of our private key and the peer's public key.
Bytes X25519Shared(const Bytes& priv, const Bytes& pub) {
  std::unique_ptr<EVP_PKEY, PkeyFree> own(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, priv.data(), priv.size()));
  std::unique_ptr<EVP_PKEY, PkeyFree> peer(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, pub.data(), pub.size()));
  std::unique_ptr<EVP_PKEY_CTX, PkeyFree> ctx(EVP_PKEY_CTX_new(own.get(), nullptr));
  Bytes out(32);
  size_t len = 32;
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1 ||
      EVP_PKEY_derive(ctx.get(), out.data(), &len) != 1)
    Fail("X25519 derive");
  return out;
}

Bytes Sha256(const Bytes& data) {
  Bytes out(32);
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha256(), nullptr) != 1) Fail("SHA-256");
  return out;
}

// Parent folders are created first so a payload under "ab/<fileID>" can be written; an existing
// file is truncated, and the stream is checked both after opening and after writing.
void WriteAll(const std::string& path, const Bytes& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) Fail("cannot write " + path);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!f) Fail("cannot write " + path);
}

// Only &, < and > are replaced, which is all that element text needs; values here go only inside
// key and string elements.
std::string XmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// An XML property list with fixed build and tool version strings and the recipe's device fields;
// the UDID fills both the target and the unique identifier.
std::string InfoPlistXml(const BackupRecipe& s) {
  std::string x =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n";
  auto str = [&](const std::string& k, const std::string& v) {
    x += "\t<key>" + XmlEscape(k) + "</key>\n\t<string>" + XmlEscape(v) + "</string>\n";
  };
  str("Build Version", "19E258");
  str("Device Name", s.deviceName);
  str("Display Name", s.displayName);
  // The date goes in without escaping, so lastBackupDate must already be plist date text.
  x += "\t<key>Last Backup Date</key>\n\t<date>" + s.lastBackupDate + "</date>\n";
  str("Product Type", s.productType);
  str("Product Version", s.productVersion);
  str("Target Identifier", s.udid);
  str("Target Type", "Device");
  str("Unique Identifier", s.udid);
  str("iTunes Version", "12.12.3.5");
  x += "</dict>\n</plist>\n";
  return x;
}

// Parent folders of a path, outermost first ("a/b/c" gives "a", "a/b").
std::vector<std::string> Parents(const std::string& path) {
  std::vector<std::string> out;
  // Each '/' ends one prefix, so the last component is never included, a path without '/' gives
  // none, and a leading '/' gives "" first.
  for (size_t p = path.find('/'); p != std::string::npos; p = path.find('/', p + 1)) out.push_back(path.substr(0, p));
  return out;
}

// One row of the manifest's Files table, in column order. Flags as GenerateBackup uses them: 1 a
// file whose payload is written, 2 a directory, 4 an mbdb link.
struct Row {
  std::string fileID;
  std::string domain;
  std::string relativePath;
  int flags;
  Bytes blob;
};

// The metadata blob of a file; with keyDataByReference its "NS.data" names a data object by UID, as an
// archiver may write it.
Bytes FileBlob(const MBFileBlob& blob, bool keyDataByReference) {
  // Without a key, or without by-reference storage, the blob is the plain MBFileBlob encoding.
  if (!keyDataByReference || blob.encryptionKey.empty()) return MBFileBlobBytes(blob);
  // $objects: 1 the MBFile, 2 its path, 3 the key object, 4 NSMutableData, 5 MBFile, 6 the key bytes.
  return WriteBPlist(
      KeyedArchive({PDict({{"$class", PUID(5)},
                           {"RelativePath", PUID(2)},
                           {"Size", PInt(blob.size)},
                           {"LastModified", PInt(blob.lastModified)},
                           {"ProtectionClass", PInt(blob.protectionClass)},
                           {"EncryptionKey", PUID(3)}}),
                    PStr(blob.relativePath), PDict({{"$class", PUID(4)}, {"NS.data", PUID(6)}}),
                    PDict({{"$classname", PStr("NSMutableData")},
                           {"$classes", PArray({PStr("NSMutableData"), PStr("NSData"), PStr("NSObject")})}}),
                    PDict({{"$classname", PStr("MBFile")}, {"$classes", PArray({PStr("MBFile"), PStr("NSObject")})}}),
                    PData(blob.encryptionKey)},
                   1));
}

// With uniqueFileIDs, fileID is the primary key, so the INSERT OR REPLACE below lets a later row
// with the same fileID replace an earlier one; without it, duplicates stay as separate rows.
// Properties is created but left empty.
void CreateManifestTables(sqlite3* db, bool uniqueFileIDs) {
  auto exec = [&](const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sqlite3_errmsg(db));
  };
  exec(uniqueFileIDs
           ? "CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, flags INTEGER, file BLOB);"
           : "CREATE TABLE Files (fileID TEXT, domain TEXT, relativePath TEXT, flags INTEGER, file BLOB);");
  exec(
      "CREATE INDEX FilesDomainIdx ON Files(domain);"
      "CREATE INDEX FilesRelativePathIdx ON Files(relativePath);"
      "CREATE INDEX FilesFlagsIdx ON Files(flags);"
      "CREATE TABLE Properties (key TEXT PRIMARY KEY, value BLOB);");
}

// Rows [first, end) in one transaction.
void InsertManifestRows(sqlite3* db, const std::vector<Row>& rows, size_t first, size_t end) {
  // All rows share one transaction, so they are committed together, not one commit per row.
  if (sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sqlite3_errmsg(db));
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO Files VALUES (?,?,?,?,?)", -1, &st, nullptr) != SQLITE_OK)
    Fail(sqlite3_errmsg(db));
  for (size_t i = first; i < end; ++i) {
    const Row& r = rows[i];
    // SQLITE_TRANSIENT makes SQLite copy each value at bind time, so the row's strings need not
    // outlive the step.
    sqlite3_bind_text(st, 1, r.fileID.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, r.domain.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, r.relativePath.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 4, r.flags);
    sqlite3_bind_blob(st, 5, r.blob.data(), static_cast<int>(r.blob.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(st) != SQLITE_DONE) Fail(sqlite3_errmsg(db));
    // Resetting lets the one prepared statement run again for the next row; the next row's binds
    // overwrite these values.
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  if (sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sqlite3_errmsg(db));
}

// The database is made in memory and its bytes written as a file: SQLite names its files by paths of at most 512
// bytes, and a backup may lie deeper than that. An in-memory database keeps no journal, so WAL mode is set as
// SQLite sets it in the file: bytes 18 and 19 of the header (its write and read versions) 2.
Bytes ManifestDbBytes(const std::vector<Row>& rows, bool uniqueFileIDs, bool walMode) {
  sqlite3* db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) Fail("sqlite open");
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> guard(db, sqlite3_close);
  CreateManifestTables(db, uniqueFileIDs);
  InsertManifestRows(db, rows, 0, rows.size());
  sqlite3_int64 size = 0;
  // With flags 0, sqlite3_serialize returns a fresh copy that must be freed with sqlite3_free.
  // Image is declared after guard, so it is freed before the connection closes.
  std::unique_ptr<unsigned char, decltype(&sqlite3_free)> image(sqlite3_serialize(db, "main", &size, 0), sqlite3_free);
  if (!image) Fail("sqlite serialize");
  Bytes bytes(image.get(), image.get() + size);
  // A real database header is 100 bytes long, so the size check only skips an empty serialization.
  if (walMode && bytes.size() > 19) bytes[18] = bytes[19] = 2;
  return bytes;
}

// A WAL-mode database whose last rowsInWal rows are only in its -wal: built in a short folder of its own by SQLite
// itself, checkpointed but for those rows, and both files taken while the writer still holds them (its closing
// would fold the -wal into the file).
void ManifestDbWithWal(const std::vector<Row>& rows, bool uniqueFileIDs, size_t rowsInWal, Bytes& main, Bytes& wal) {
  // mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable buffer
  // ending in those six characters.
  std::string work = (fs::temp_directory_path() / "lumora-manifest-wal-XXXXXX").string();
  if (::mkdtemp(work.data()) == nullptr) Fail("cannot make a work folder");
  // Declared before the connection's guard, so the connection is closed before the folder is
  // removed, on return and on a throw alike.
  struct TRemove {
    std::string folder;
    ~TRemove() {
      std::error_code ec;
      fs::remove_all(folder, ec);
    }
  } remove{work};
  const std::string file = work + "/Manifest.db";
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) Fail("sqlite open " + file);
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> guard(db, sqlite3_close);
  // With automatic checkpoints off, SQLite never folds the -wal back by itself, so only the
  // explicit checkpoint below moves rows into the main file.
  if (sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;", nullptr, nullptr, nullptr) != SQLITE_OK)
    Fail(sqlite3_errmsg(db));
  // rowsInWal larger than the row count is clamped: with 10 rows and rowsInWal 3, rows 0 to 6 go
  // to the main file and 7 to 9 stay in the -wal; with rowsInWal 15, split is 0 and every row
  // stays in the -wal.
  const size_t split = rows.size() - std::min(rowsInWal, rows.size());
  CreateManifestTables(db, uniqueFileIDs);
  InsertManifestRows(db, rows, 0, split);
  // The TRUNCATE checkpoint copies everything written so far, schema included, into the main file
  // and empties the -wal, so the -wal afterwards holds only the rows from split on.
  if (sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) != SQLITE_OK)
    Fail(sqlite3_errmsg(db));
  InsertManifestRows(db, rows, split, rows.size());
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  // Both files are read while the connection is still open, before its close could checkpoint
  // them.
  main = read(file);
  wal = read(file + "-wal");
}

// AES-256-CBC with a zero IV and no padding, either way: the input must be whole blocks.
Bytes CbcUnpadded(const Bytes& key, const Bytes& in, bool encrypt) {
  // A 4096-byte input passes; a 4100-byte input throws before any cipher work.
  if (in.size() % 16 != 0) Fail("unpadded AES-256-CBC of " + std::to_string(in.size()) + " bytes");
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  const uint8_t iv[16] = {};
  // With padding off, the output is exactly as long as the input; the 16 spare bytes are cut off
  // by the resize.
  Bytes out(in.size() + 16);
  int l1 = 0, l2 = 0;
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv, encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
      EVP_CipherUpdate(ctx.get(), out.data(), &l1, in.data(), static_cast<int>(in.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), out.data() + l1, &l2) != 1)
    Fail("unpadded AES-256-CBC");
  out.resize(static_cast<size_t>(l1 + l2));
  return out;
}

}  // namespace

Bytes RandomBytes(size_t count) {
  Bytes out(count);
  if (count && RAND_bytes(out.data(), static_cast<int>(count)) != 1) Fail("RAND_bytes");
  return out;
}

// The digest as 40 lowercase hex characters, high nibble first.
std::string Sha1Hex(const Bytes& data) {
  unsigned char md[20];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha1(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

std::string Sha1Hex(const std::string& text) { return Sha1Hex(Bytes(text.begin(), text.end())); }

// Hashes the domain, a '-', and the path; the result is the 40 lowercase hex characters that
// GenerateBackup's payload-name check accepts.
std::string FileIDOf(const std::string& domain, const std::string& relativePath) {
  return Sha1Hex(domain + "-" + relativePath);
}

// The library's default PKCS#7 padding with a zero IV: the output grows to the next multiple of
// 16, and always by at least one byte, so 100 bytes become 112 and 4096 become 4112.
Bytes EncryptCbc(const Bytes& key, const Bytes& plain) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  const uint8_t iv[16] = {};
  Bytes out(plain.size() + 16);
  int l1 = 0, l2 = 0;
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out.data(), &l1, plain.data(), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out.data() + l1, &l2) != 1)
    Fail("AES-256-CBC");
  out.resize(static_cast<size_t>(l1 + l2));
  return out;
}

// The inverse of EncryptCbc; a final block whose padding does not check out, as with a wrong key,
// throws.
Bytes DecryptCbc(const Bytes& key, const Bytes& cipher) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  const uint8_t iv[16] = {};
  Bytes out(cipher.size() + 16);
  int l1 = 0, l2 = 0;
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv) != 1 ||
      EVP_DecryptUpdate(ctx.get(), out.data(), &l1, cipher.data(), static_cast<int>(cipher.size())) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), out.data() + l1, &l2) != 1)
    Fail("AES-256-CBC decrypt");
  out.resize(static_cast<size_t>(l1 + l2));
  return out;
}

Bytes EncryptCbcUnpadded(const Bytes& key, const Bytes& plain) { return CbcUnpadded(key, plain, true); }

Bytes DecryptCbcUnpadded(const Bytes& key, const Bytes& cipher) { return CbcUnpadded(key, cipher, false); }

// Deterministic bytes: the same seed and size always give the same bytes, so tests can compute
// expected contents again instead of storing them. Each 8-byte step advances a counter by a fixed
// amount and mixes it with xor-shifts and multiplications.
Bytes GeneratedContent(uint32_t seed, uint64_t size) {
  Bytes out(size);
  uint64_t x = 0x9E3779B97F4A7C15ull * (seed + 1);
  for (uint64_t i = 0; i < size; i += 8) {
    x += 0x9E3779B97F4A7C15ull;
    uint64_t z = x;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // Bytes are written least significant first, and the last chunk is cut to the size: size 10
    // gives one full chunk and the first 2 bytes of a second.
    for (int b = 0; b < 8 && i + b < size; ++b) out[i + b] = static_cast<uint8_t>(z >> (8 * b));
  }
  return out;
}

// Under the new scheme, PBKDF2-SHA256 with dpsl and dpic rounds runs first, and its 32 bytes
// become the password for PBKDF2-SHA1 with salt and iter; the old scheme does only the second
// step. The result wraps the class keys.
Bytes DerivePasswordKeyRef(const KeybagRecipe& recipe, const Bytes& dpsl, const Bytes& salt) {
  Bytes password(recipe.password.begin(), recipe.password.end());
  if (recipe.newScheme) password = Pbkdf2(password, dpsl, recipe.dpic, EVP_sha256());
  return Pbkdf2(password, salt, recipe.iter, EVP_sha1());
}

GeneratedKeybag BuildKeybag(const KeybagRecipe& recipe) {
  GeneratedKeybag kb;
  kb.vers = recipe.vers;
  kb.asymmetricClass = recipe.asymmetricClass;
  // dpsl is made even when the scheme does not use it, which keeps the derivation call the same
  // for both schemes.
  const Bytes salt = RandomBytes(20);
  const Bytes dpsl = RandomBytes(20);
  const Bytes passwordKey = DerivePasswordKeyRef(recipe, dpsl, salt);
  Bytes& out = kb.bytes;
  PutRecord(out, "VERS", Be32(recipe.vers));
  PutRecord(out, "TYPE", Be32(recipe.type));
  PutRecord(out, "UUID", RandomBytes(16));
  PutRecord(out, "HMCK", RandomBytes(40));
  PutRecord(out, "WRAP", Be32(0));
  PutRecord(out, "SALT", salt);
  PutRecord(out, "ITER", Be32(recipe.iter));
  // These records are written only under the new scheme; they carry what the first derivation step
  // needs.
  if (recipe.newScheme) {
    PutRecord(out, "DPWT", Be32(1));
    PutRecord(out, "DPIC", Be32(recipe.dpic));
    PutRecord(out, "DPSL", dpsl);
  }
  auto contains = [](const std::vector<uint32_t>& v, uint32_t c) {
    return std::find(v.begin(), v.end(), c) != v.end();
  };
  // Each class gets its own random 32-byte key and its own record group, written in the order of
  // recipe.classes.
  for (uint32_t cls : recipe.classes) {
    const bool deviceOnly = contains(recipe.deviceOnlyClasses, cls);
    const bool asym = cls == recipe.asymmetricClass;
    const Bytes key = RandomBytes(32);
    PutRecord(out, "UUID", RandomBytes(16));
    PutRecord(out, "CLAS", Be32(cls));
    // 1 for device-only classes, 3 for classes in bothBitsClasses, 2 otherwise; a class in both
    // lists gets 1.
    PutRecord(out, "WRAP", Be32(deviceOnly ? 1 : contains(recipe.bothBitsClasses, cls) ? 3 : 2));
    PutRecord(out, "KTYP", Be32(asym ? 1 : 0));
    // Device-only classes get 40 random bytes in place of a wrapped key, and their key is not kept
    // in classKeys, so WrapFileKey throws for them.
    if (deviceOnly) {
      PutRecord(out, "WPKY", RandomBytes(40));
    } else {
      PutRecord(out, "WPKY", AesWrap(passwordKey, key));
      kb.classKeys[cls] = key;
    }
    // The asymmetric class's key serves as an X25519 private key; its public key is written as
    // PBKY and kept for WrapFileKey.
    if (asym) {
      const Bytes pub = X25519Public(key);
      PutRecord(out, "PBKY", pub);
      kb.publicKeys[cls] = pub;
    }
  }
  return kb;
}

Bytes WrapFileKey(const GeneratedKeybag& keybag, uint32_t protectionClass, const Bytes& fileKey) {
  auto it = keybag.classKeys.find(protectionClass);
  if (it == keybag.classKeys.end()) Fail("no key for class " + std::to_string(protectionClass));
  // Symmetric classes, and every class in keybags below version 3, get a plain wrap under the
  // class key: 40 bytes for a 32-byte file key.
  if (protectionClass != keybag.asymmetricClass || keybag.vers < 3) return AesWrap(it->second, fileKey);
  const Bytes ephemeral = RandomBytes(32);
  const Bytes ephemeralPublic = X25519Public(ephemeral);
  // This entry exists: a classKeys entry for the asymmetric class means BuildKeybag treated it as
  // not device-only and stored its public key as well.
  const Bytes& classPublic = keybag.publicKeys.at(protectionClass);
  // The hashed material is the bytes 0,0,0,1, the shared secret, the ephemeral public key, then
  // the class public key; its SHA-256 is the wrapping key.
  Bytes material = {0, 0, 0, 1};
  const Bytes shared = X25519Shared(ephemeral, classPublic);
  material.insert(material.end(), shared.begin(), shared.end());
  material.insert(material.end(), ephemeralPublic.begin(), ephemeralPublic.end());
  material.insert(material.end(), classPublic.begin(), classPublic.end());
  // Result: the 32-byte ephemeral public key followed by the 40-byte wrap, 72 bytes in all.
  Bytes out = ephemeralPublic;
  const Bytes wrapped = AesWrap(Sha256(material), fileKey);
  out.insert(out.end(), wrapped.begin(), wrapped.end());
  return out;
}

// First comes a database-like file that starts with the SQLite header string and its zero byte,
// followed by 4000 generated bytes; then a 3000-byte thumbnail; then count photos. Seeds 100+i
// never collide with 7 or 8.
std::vector<BackupFile> CameraRollFiles(int count, uint64_t photoSize) {
  std::vector<BackupFile> files;
  BackupFile sqlite;
  sqlite.relativePath = "Media/PhotoData/Photos.sqlite";
  const std::string magic = "SQLite format 3";
  sqlite.content.assign(magic.begin(), magic.end());
  sqlite.content.push_back(0);
  const Bytes rest = GeneratedContent(7, 4000);
  sqlite.content.insert(sqlite.content.end(), rest.begin(), rest.end());
  files.push_back(sqlite);
  BackupFile thumbs;
  thumbs.relativePath = "Media/PhotoData/Thumbnails/4531.ithmb";
  thumbs.size = 3000;
  thumbs.seed = 8;
  files.push_back(thumbs);
  for (int i = 0; i < count; ++i) {
    BackupFile photo;
    char name[64];
    // 1000 photos per folder: i=0 gives 100APPLE/IMG_0001.JPG, and i=1000 gives
    // 101APPLE/IMG_1001.JPG.
    std::snprintf(name, sizeof(name), "Media/DCIM/%03dAPPLE/IMG_%04d.JPG", 100 + i / 1000, i + 1);
    photo.relativePath = name;
    photo.size = photoSize;
    photo.seed = 100 + static_cast<uint32_t>(i);
    files.push_back(photo);
  }
  return files;
}

GeneratedBackup GenerateBackup(const std::string& folderIn, const BackupRecipe& recipe) {
  GeneratedBackup g;
  g.folder = folderIn;
  // A trailing slash is ensured so every later path is built by plain concatenation.
  if (g.folder.empty() || g.folder.back() != '/') g.folder += '/';
  fs::create_directories(g.folder);
  // Made before any file is handled, because keyBlob wraps file keys with this keybag.
  if (recipe.encrypted) {
    g.keybag = BuildKeybag(recipe.keybag);
    g.manifestKey = RandomBytes(32);
  }
  // The class as 4 little-endian bytes, then the wrapped key: 44 bytes for a symmetric class, 76
  // for the asymmetric one.
  auto keyBlob = [&](uint32_t cls, const Bytes& fileKey) {
    Bytes blob = Le32(cls);
    const Bytes wrapped = WrapFileKey(g.keybag, cls, fileKey);
    blob.insert(blob.end(), wrapped.begin(), wrapped.end());
    return blob;
  };

  std::vector<Row> rows;
  std::vector<MbdbRecord> records;
  // Deduplicates (domain, path), so a directory shared by many files gets one row or record.
  std::set<std::pair<std::string, std::string>> dirs;
  auto addDir = [&](const std::string& domain, const std::string& path) {
    if (!dirs.insert({domain, path}).second) return;
    if (recipe.mbdb) {
      // An empty path stands for the domain's root.
      records.push_back(path.empty() ? MbdbDomainRoot(domain) : MbdbDir(domain, path));
    } else {
      MBFileBlob blob;
      blob.protectionClass = 0;
      blob.relativePath = path;
      rows.push_back({FileIDOf(domain, path), domain, path, 2, MBFileBlobBytes(blob)});
    }
  };
  for (size_t i = 0; i < recipe.files.size(); ++i) {
    const BackupFile& f = recipe.files[i];
    // The domain root first, then each parent outermost first, all ahead of the file's own row, so
    // parents precede children in insertion order.
    if (recipe.addParentDirs) {
      addDir(f.domain, "");
      for (const std::string& p : Parents(f.relativePath)) addDir(f.domain, p);
    }
    // Directories never get payloads or keys, and they skip the progress call at the end of the
    // loop.
    if (f.flags == 2) {
      if (!f.fileID.empty() && !recipe.mbdb) {
        // A directory row under a chosen fileID (hostile manifests).
        MBFileBlob blob;
        blob.protectionClass = 0;
        blob.relativePath = f.relativePath;
        rows.push_back({f.fileID, f.domain, f.relativePath, 2, MBFileBlobBytes(blob)});
        // Pushed without checking dirs, so this row can duplicate one already added; marking it
        // afterwards makes later addDir calls for the same path do nothing.
        dirs.insert({f.domain, f.relativePath});
      } else {
        addDir(f.domain, f.relativePath);
      }
      continue;
    }
    const std::string fileID = f.fileID.empty() ? FileIDOf(f.domain, f.relativePath) : f.fileID;
    // Explicit content wins; otherwise size 0 means empty content, and any other size is generated
    // from seed.
    Bytes content = !f.content.empty() || f.size == 0 ? f.content : GeneratedContent(f.seed, f.size);
    Bytes blobKey;
    Bytes stored = content;
    // Only files are encrypted, each with its own random key, which is recorded by fileID so tests
    // can decrypt the payload; with overrideKeyBlob the recipe's own blob is stored instead of the
    // wrapped key.
    if (recipe.encrypted && f.flags == 1) {
      const Bytes fileKey = RandomBytes(32);
      g.fileKeys[fileID] = fileKey;
      stored = EncryptCbc(fileKey, content);
      blobKey = f.overrideKeyBlob ? f.keyBlob : keyBlob(f.protectionClass, fileKey);
    }
    if (f.flags == 1) {
      // Only a 40-character lowercase hex fileID names a payload, so a chosen fileID with '/' or
      // ".." never becomes a path, and such a file gets a manifest row but no payload. mbdb
      // backups are flat; database backups use a folder named after the first two characters,
      // "ab12…" under "ab/".
      const bool safeName = fileID.size() == 40 && fileID.find_first_not_of("0123456789abcdef") == std::string::npos;
      if (safeName) WriteAll(g.folder + (recipe.mbdb ? fileID : fileID.substr(0, 2) + "/" + fileID), stored);
    }
    // A negative recordedSize means the real content size; any other value records a size that
    // differs from the content. Either way it is the plaintext size, not the stored ciphertext
    // size.
    const uint64_t recordedSize = f.recordedSize >= 0 ? static_cast<uint64_t>(f.recordedSize) : content.size();
    if (recipe.mbdb) {
      // Flags 4 becomes a link whose target is the fixed text "target"; every other flag becomes a
      // file record of recordedSize.
      MbdbRecord r = f.flags == 4 ? MbdbLink(f.domain, f.relativePath, "target")
                                  : MbdbFile(f.domain, f.relativePath, recordedSize);
      if (recipe.encrypted && f.flags == 1) {
        r.wrappedKey = blobKey;
        r.protectionClass = static_cast<uint8_t>(f.protectionClass);
      }
      records.push_back(r);
    } else {
      MBFileBlob blob;
      blob.protectionClass = recipe.encrypted ? f.protectionClass : 0;
      blob.encryptionKey = blobKey;
      blob.relativePath = f.relativePath;
      blob.size = static_cast<int64_t>(recordedSize);
      rows.push_back({fileID, f.domain, f.relativePath, f.flags, FileBlob(blob, f.keyDataByReference)});
    }
    // Called with the entry's index after each non-directory entry.
    if (recipe.progress) recipe.progress(i);
  }

  if (recipe.mbdb) {
    WriteAll(g.folder + "Manifest.mbdb", BuildMbdb(records));
  } else {
    Bytes plain, wal;
    if (recipe.manifestRowsInWal > 0) {
      // Throws after payloads have already been written to the folder.
      if (recipe.encrypted || recipe.damagedManifestDbPages || !recipe.walManifestDb)
        Fail("rows in Manifest.db-wal are made for a plain, sound manifest in WAL mode only");
      ManifestDbWithWal(rows, recipe.uniqueFileIDs, recipe.manifestRowsInWal, plain, wal);
      WriteAll(g.folder + "Manifest.db-wal", wal);
    } else {
      plain = ManifestDbBytes(rows, recipe.uniqueFileIDs, recipe.walManifestDb);
    }
    if (recipe.damagedManifestDbPages) {
      // The page size is the header's big-endian 16 bits at offset 16 (1 standing for 65536).
      size_t page = size_t{plain[16]} << 8 | plain[17];
      if (page == 1) page = 65536;
      // A one-page database has nothing after its first page to damage.
      if (plain.size() <= page) throw std::runtime_error("Manifest.db has no page after its first to damage");
      const Bytes noise = GeneratedContent(0x6d616e, plain.size() - page);
      std::copy(noise.begin(), noise.end(), plain.begin() + static_cast<ptrdiff_t>(page));
    }
    // The padded form grows to the next multiple of 16; the unpadded form needs the database size
    // to be a multiple of 16, which holds because SQLite page sizes are powers of two from 512 up.
    WriteAll(g.folder + "Manifest.db", !recipe.encrypted         ? plain
                                       : recipe.paddedManifestDb ? EncryptCbc(g.manifestKey, plain)
                                                                 : EncryptCbcUnpadded(g.manifestKey, plain));
  }

  if (recipe.writeInfo) {
    const std::string xml = InfoPlistXml(recipe);
    WriteAll(g.folder + "Info.plist", Bytes(xml.begin(), xml.end()));
  }
  // Entries are written to a binary property list in the order they are added here.
  if (recipe.writeManifestPlist) {
    std::vector<std::pair<std::string, PValue>> entries;
    if (recipe.encrypted) entries.emplace_back("BackupKeyBag", PData(g.keybag.bytes));
    entries.emplace_back("Date", PDate(recipe.manifestDate));
    entries.emplace_back("IsEncrypted", PBool(recipe.encrypted));
    entries.emplace_back("Lockdown", PDict({{"DeviceName", PStr(recipe.deviceName)},
                                            {"ProductType", PStr(recipe.productType)},
                                            {"ProductVersion", PStr(recipe.productVersion)},
                                            {"UniqueDeviceID", PStr(recipe.udid)}}));
    if (recipe.encrypted) {
      // With manifestKeyWithClass, a 4-byte little-endian class comes first (44 bytes in all),
      // otherwise only the 40-byte wrap. at() throws std::out_of_range when manifestKeyClass has
      // no kept key, as with a device-only class.
      Bytes mk = recipe.manifestKeyWithClass ? Le32(recipe.manifestKeyClass) : Bytes();
      const Bytes wrapped = AesWrap(g.keybag.classKeys.at(recipe.manifestKeyClass), g.manifestKey);
      mk.insert(mk.end(), wrapped.begin(), wrapped.end());
      entries.emplace_back("ManifestKey", PData(mk));
    }
    entries.emplace_back("SystemDomainsVersion", PStr("24.0"));
    entries.emplace_back("Version", PStr("10.0"));
    WriteAll(g.folder + "Manifest.plist", WriteBPlist(PDict(entries)));
  }
  // Status.plist is written only when statusVersion is non-empty.
  if (!recipe.statusVersion.empty()) {
    WriteAll(g.folder + "Status.plist", WriteBPlist(PDict({{"BackupState", PStr("new")},
                                                           {"Date", PDate(recipe.statusDate)},
                                                           {"IsFullBackup", PBool(false)},
                                                           {"SnapshotState", PStr("finished")},
                                                           {"UUID", PStr("6A1B2C3D")},
                                                           {"Version", PStr(recipe.statusVersion)}})));
  }
  return g;
}

}  // namespace lumora::testing
