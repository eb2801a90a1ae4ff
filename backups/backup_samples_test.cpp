// Real-world samples from $LUMORA_SAMPLES (skipped when unset):
//   manifest-db/<name>.db + <name>.json: counts the photo reader finds in an already decrypted manifest;
//   keybag/<name>.json: a keybag, its password, and optionally a manifest that its key decrypts;
//   backups/<name>/ + backups/<name>.json: a whole backup read, unlocked and extracted.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "backups/backup_info.h"
#include "backups/backup_info_files.h"
#include "foundation/new_encd_decd.h"
#include "testing/support/temp_dir.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// Returns an empty path when LUMORA_SAMPLES is unset; the tests skip on an empty path or a missing
// folder.
fs::path SamplesDir(const char* sub) {
  const char* root = std::getenv("LUMORA_SAMPLES");
  return root ? fs::path(root) / sub : fs::path();
}

// Throws from parse on an unreadable or malformed file. The test loops catch the exception for
// each sample.
nlohmann::json ReadJson(const fs::path& p) {
  std::ifstream f(p);
  return nlohmann::json::parse(f);
}

// Returns the lower-case hexadecimal SHA-1 of the whole file, compared with the descriptions' sha1
// fields. A file that cannot be opened hashes as empty data.
std::string Sha1OfFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  unsigned char md[20];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha1(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  // Each byte becomes two digits, high nibble first.
  for (unsigned i = 0; i < len; ++i) out += std::string{hex[md[i] >> 4], hex[md[i] & 15]};
  return out;
}

// Each sample is checked on its own: a failing one is reported and the others still run.
void CheckManifestDb(const fs::path& db_file) {
  // The description sits beside the database, with the same name and a .json extension.
  const nlohmann::json j = ReadJson(fs::path(db_file).replace_extension(".json"));
  TBackupInfo info;
  TBackupDB db;
  db.BackupInfo = &info;
  // A real manifest may hold rows only in its -wal: they are read from a private copy, as Lumora reads them.
  db.CopyFolderTemplate = backup_files::ManifestCopyFolderTemplate();
  // An ASSERT here returns from this sample's check only, so the loop goes on to the next sample.
  ASSERT_TRUE(db.ReadManifestDBFiles_ForPhoto(db_file.string(), besDecrypted));
  // Counts atoms carrying a per-file encryption key, for comparison with files_with_keys.
  int withKeys = 0;
  for (const auto& [id, atom] : db.FAtomsList)
    if (!atom.EncryptionKeyBase64.empty()) ++withKeys;
  EXPECT_EQ(db.FFilesCount, j.at("camera_roll_files").get<int>());
  // The description gives a single directory count that includes the domain roots.
  EXPECT_EQ(db.FDirsCount + db.FDomainsCount, j.at("camera_roll_dirs").get<int>());
  EXPECT_EQ(info.ExistPhotoSqlite, j.at("photos_sqlite").get<bool>());
  EXPECT_EQ(withKeys, j.at("files_with_keys").get<int>());
}

// Keybags with the newer scheme's attributes go through the V2 unlock, whose pump always answers
// true, so that unlock is never cancelled.
bool Unlock(TBackupKeyBag& bag, const std::string& pw) {
  const std::span<const uint8_t> pass(reinterpret_cast<const uint8_t*>(pw.data()), pw.size());
  return bag.HasNewSchemeAttributes() ? bag.UnlockWithPasscodeV2(pass, [] { return true; })
                                      : bag.UnlockWithPasscode(pass);
}

void CheckKeybag(const fs::path& dir, const fs::path& json) {
  const nlohmann::json j = ReadJson(json);
  TBackupKeyBag bag;
  bag.ReadFromBase64(j.at("keybag").get<std::string>());
  const std::string pw = j.at("password").get<std::string>();
  const bool ok = Unlock(bag, pw);
  EXPECT_EQ(ok, j.at("unlock").get<bool>());
  // Stops after the unlock check when the unlock fails or when no manifest comes with the keybag.
  if (!ok || !j.contains("manifest")) return;
  TBackupInfo info;
  // The manifest is decrypted through a TBackupInfo holding the manifest key and its own unlocked
  // copy of the keybag.
  info.FManifestKeyBase64String = j.at("manifest_key").get<std::string>();
  info.BackupKeyBag().ReadFromBase64(j.at("keybag").get<std::string>());
  ASSERT_TRUE(Unlock(info.BackupKeyBag(), pw));
  const testsupport::TempDir work("lumora-sample-manifest");
  const fs::path out = work / "Manifest.db";
  // The decrypted manifest goes to a temporary folder and is compared by SHA-1 with manifest_sha1.
  ASSERT_TRUE(info.DecryptManifestDB((dir / j.at("manifest").get<std::string>()).string(), out.string()));
  EXPECT_EQ(Sha1OfFile(out), j.at("manifest_sha1").get<std::string>());
}

void CheckBackup(const fs::path& json) {
  const nlohmann::json j = ReadJson(json);
  TBackupInfo info;
  // The backup folder is the description's path without its .json extension.
  info.SetBackupPath(fs::path(json).replace_extension("").string());
  // Only the manifest plist must read; the Info and Status readings are not checked.
  info.ReadInfoplist();
  ASSERT_TRUE(info.ReadManifestplist());
  info.ReadStatusplist();
  EXPECT_EQ(info.FEncryptStatus != besNotEncrtped, j.at("encrypted").get<bool>());
  // A null password skips unlocking.
  if (!j.at("password").is_null()) {
    ASSERT_TRUE(info.SetPassword(j.at("password").get<std::string>()));
  }
  ASSERT_TRUE(info.ReadManifestForPhoto());
  const testsupport::TempDir work("lumora-sample-backup");
  const fs::path out = work.Path();
  bool sqlite = false, a = false, b = false, c = false;
  // Extracts the photo configuration files into out; the four flags it reports are not checked.
  info.ExtractFilePhotoConfigs(out.string(), sqlite, a, b, c);
  if (j.contains("photos_sqlite_sha1") && j.at("photos_sqlite_sha1").is_string()) {
    // When the description gives its hash, the photo database is expected under out as pdsi.qlx.
    EXPECT_EQ(Sha1OfFile(out / "pdsi.qlx"), j.at("photos_sqlite_sha1").get<std::string>());
  }
  int n = 0;
  for (const auto& f : j.at("files")) {
    // Each listed file is extracted to a target named by its position (0, 1, 2 and so on) and
    // compared by SHA-1.
    const fs::path target = out / std::to_string(n++);
    const std::string path = f.at("domain").get<std::string>() + "/" + f.at("path").get<std::string>();
    // A file that fails to extract is reported, and the remaining files are still checked.
    if (!info.ExtractFileForPhoto(path, target.string(), testsupport::CopyBatchFor(target.string()))) {
      ADD_FAILURE() << "not extracted: " << path;
      continue;
    }
    EXPECT_EQ(Sha1OfFile(target), f.at("sha1").get<std::string>()) << path;
  }
}

TEST(BackupSamples, ManifestDb) {
  const fs::path dir = SamplesDir("manifest-db");
  if (dir.empty() || !fs::is_directory(dir)) GTEST_SKIP() << "no manifest-db samples";
  for (const auto& e : fs::directory_iterator(dir)) {
    // Only .db files are samples; CheckManifestDb reads each one's .json description.
    if (e.path().extension() != ".db") continue;
    // Adds the sample's path to every failure reported inside this iteration.
    SCOPED_TRACE(e.path().string());
    try {
      CheckManifestDb(e.path());
    } catch (const std::exception& ex) {
      ADD_FAILURE() << ex.what();  // e.g. a malformed description; the other samples still run
    }
  }
}

TEST(BackupSamples, Keybag) {
  const fs::path dir = SamplesDir("keybag");
  if (dir.empty() || !fs::is_directory(dir)) GTEST_SKIP() << "no keybag samples";
  for (const auto& e : fs::directory_iterator(dir)) {
    // Each .json file in the folder describes one keybag.
    if (e.path().extension() != ".json") continue;
    SCOPED_TRACE(e.path().string());
    try {
      CheckKeybag(dir, e.path());
    } catch (const std::exception& ex) {
      ADD_FAILURE() << ex.what();  // e.g. a malformed description; the other samples still run
    }
  }
}

TEST(BackupSamples, Backups) {
  const fs::path dir = SamplesDir("backups");
  if (dir.empty() || !fs::is_directory(dir)) GTEST_SKIP() << "no backup samples";
  for (const auto& e : fs::directory_iterator(dir)) {
    // Each .json file names the backup folder beside it.
    if (e.path().extension() != ".json") continue;
    SCOPED_TRACE(e.path().string());
    try {
      CheckBackup(e.path());
    } catch (const std::exception& ex) {
      ADD_FAILURE() << ex.what();  // e.g. a malformed description; the other samples still run
    }
  }
}

}  // namespace
}  // namespace lumora
