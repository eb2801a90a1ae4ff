// Reading manifests of hostile or unusual backups and decrypting their files: rows that share a fileID,
// a read the user stops, key blobs the archiver stored by reference, recorded sizes, ManifestKey classes,
// Manifest.db as devices and other writers encrypt it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "backups/backup_info.h"
#include "backups/stored_file_decrypt.h"
#include "foundation/process_messages.h"
#include "testing/backup/backup_generator.h"
#include "testing/support/temp_dir.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
namespace t = lumora::testing;
using testsupport::ReadBytes;
using testsupport::TempDir;
using Bytes = t::Bytes;

std::unique_ptr<TBackupInfo> Open(const std::string& folder) {
  auto info = std::make_unique<TBackupInfo>();
  info->SetBackupPath(folder);
  info->ReadInfoplist();
  info->ReadManifestplist();
  info->ReadStatusplist();
  return info;
}

t::BackupFile File(const std::string& path, int flags, const std::string& fileID = "", size_t size = 10) {
  t::BackupFile f;
  f.relativePath = path;
  f.flags = flags;
  f.fileID = fileID;
  f.size = size;
  f.seed = static_cast<uint32_t>(path.size());
  return f;
}

// Restores the process-wide pump when a test ends.
struct PumpHook {
  explicit PumpHook(TProcessMessagesHook hook) { SetProcessMessagesHook(std::move(hook)); }
  ~PumpHook() { SetProcessMessagesHook({}); }
};

TEST(ManifestDb, RowsSharingAFileIDAreWalkedOnce) {
  const std::string x(40, 'a'), z(40, 'b');
  struct Case {
    const char* name;
    std::vector<t::BackupFile> rows;
  } cases[] = {
      {"three directories, one fileID",
       {File("", 2), File("A", 2, x), File("A/B", 2, x), File("A/B/C", 2, x), File("A/B/C/f.jpg", 1)}},
      {"two fileIDs that would name each other as parent",
       {File("", 2), File("A", 2, x), File("A/B", 2, z), File("A/B/C", 2, x), File("A/B/C/f.jpg", 1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir, out;
    t::BackupRecipe recipe;
    recipe.addParentDirs = false;
    recipe.uniqueFileIDs = false;
    recipe.files = c.rows;
    t::GenerateBackup(dir.Path(), recipe);
    auto info = Open(dir.Path());
    TBackupDB* db = info->ReadManifestDBForPhoto();
    ASSERT_NE(db, nullptr);
    int processed = 0;
    // Each walk copies the one file once; a walk that repeats entries is cut off here, not left to run.
    info->OnProcessedAtomsCount = [&](rtl::TObject*, int32_t) {
      if (++processed > 50) throw std::runtime_error("the walk repeats entries");
    };
    for (const char* path :
         {"CameraRollDomain/", "CameraRollDomain/A", "CameraRollDomain/A/B", "CameraRollDomain/A/B/C"}) {
      TBackupAtomRecord start;
      if (!db->GetAtom(path, atDir, start)) continue;
      processed = 0;
      EXPECT_TRUE(info->CopyAtoms(start, out.Path())) << path;
      ASSERT_LE(processed, 1) << path;
      EXPECT_LE(info->GetChildAtomsCount(start, true), 1) << path;
      for (const std::string& child : start.FChildAtomKeys) EXPECT_NE(child, start.FileID) << path;
    }
    // The path a fileID names in the maps is the path of its own (last) row.
    TBackupAtomRecord entry;
    for (const char* gone : {"CameraRollDomain/A"}) EXPECT_FALSE(db->GetAtom(gone, atDir, entry)) << gone;
    ASSERT_TRUE(db->GetAtom("CameraRollDomain/A/B/C", atDir, entry));
    EXPECT_EQ(entry.FrelativePath, "A/B/C");
    EXPECT_TRUE(info->ExtractFileForPhoto("CameraRollDomain/A/B/C/f.jpg", out.Path() + "/f.jpg",
                                          testsupport::CopyBatchFor(out.Path() + "/f.jpg")));
  }
}

TEST(ManifestDb, AStoppedReadGivesFalseAndKeepsNothing) {
  for (bool mbdb : {false, true}) {
    SCOPED_TRACE(mbdb ? "Manifest.mbdb" : "Manifest.db");
    TempDir dir;
    t::BackupRecipe recipe;
    recipe.mbdb = mbdb;
    recipe.files = t::CameraRollFiles(40, 10);
    t::GenerateBackup(dir.Path(), recipe);
    auto info = Open(dir.Path());
    {
      int pumps = 0;
      PumpHook stop([&] { return ++pumps < 2; });
      EXPECT_FALSE(info->ReadManifestForPhoto());
      EXPECT_EQ(pumps, 2);
      EXPECT_FALSE(info->ExistPhotoSqlite);
    }
    // Nothing of the stopped read was kept: the next read is whole.
    ASSERT_TRUE(info->ReadManifestForPhoto());
    EXPECT_TRUE(info->ExistPhotoSqlite);
    const std::string last = "CameraRollDomain/" + recipe.files.back().relativePath;
    if (mbdb) {
      PBackupMBDBAtom atom = nullptr;
      EXPECT_TRUE(info->ReadManifestMBDBForPhoto()->GetAtom(last, atFile, atom));
      EXPECT_EQ(info->ReadManifestMBDBForPhoto()->FFilesCount, 42);
    } else {
      TBackupAtomRecord atom;
      EXPECT_TRUE(info->ReadManifestDBForPhoto()->GetAtom(last, atFile, atom));
      EXPECT_EQ(info->ReadManifestDBForPhoto()->FFilesCount, 42);
    }
  }
}

t::BackupRecipe EncryptedRecipe() {
  t::BackupRecipe recipe;
  recipe.encrypted = true;
  recipe.keybag.dpic = 1;
  recipe.keybag.iter = 1;
  recipe.files = t::CameraRollFiles(3, 5000);
  return recipe;
}

TEST(ManifestDb, KeyDataStoredByReferenceIsFollowed) {
  TempDir dir, out;
  t::BackupRecipe recipe = EncryptedRecipe();
  recipe.files[2].keyDataByReference = true;
  t::GenerateBackup(dir.Path(), recipe);
  auto info = Open(dir.Path());
  ASSERT_TRUE(info->SetPassword("password"));
  ASSERT_TRUE(info->ReadManifestForPhoto());
  const t::BackupFile& f = recipe.files[2];
  ASSERT_TRUE(info->ExtractFileForPhoto("CameraRollDomain/" + f.relativePath, out.Path() + "/f",
                                        testsupport::CopyBatchFor(out.Path() + "/f")));
  EXPECT_EQ(ReadBytes(out.Path() + "/f"), t::GeneratedContent(f.seed, f.size));
}

// A decrypted file is whole only when its recorded size and its padding tell the same end.
TEST(ManifestDb, DecryptedFilesTakeTheRecordedSizeOnlyWhenThePaddingAgrees) {
  // content size, recorded size, extracted bytes (-1: refused)
  struct Case {
    uint64_t size;
    int64_t recorded;
    int64_t expected;
  } cases[] = {
      {5000, -1, 5000},    // the recorded size is the content's
      {5000, 5000, 5000},  // and so is the padding's
      {4992, 4992, 4992},  // whole blocks: a block of padding follows
      {0, -1, 0},          // an empty file is one block of padding
      {5000, 4995, -1},    // a shorter record than the padding tells: a cut copy would pass for whole
      {5000, 5008, -1},    // a longer one: padding bytes would pass for the file's
      {5000, 5009, -1},    // more than the stored blocks hold
      {5000, 4991, -1},    // more than one block of padding left over
  };
  for (bool mbdb : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE((mbdb ? "mbdb " : "db ") + std::to_string(c.size) + " recorded " + std::to_string(c.recorded));
      TempDir dir, out;
      t::BackupRecipe recipe = EncryptedRecipe();
      recipe.mbdb = mbdb;
      t::BackupFile& f = recipe.files[2];
      f.size = c.size;
      f.recordedSize = c.recorded;
      t::GenerateBackup(dir.Path(), recipe);
      auto info = Open(dir.Path());
      ASSERT_TRUE(info->SetPassword("password"));
      ASSERT_TRUE(info->ReadManifestForPhoto());
      const std::string target = out.Path() + "/f";
      const bool ok =
          info->ExtractFileForPhoto("CameraRollDomain/" + f.relativePath, target, testsupport::CopyBatchFor(target));
      if (c.expected < 0) {
        EXPECT_FALSE(ok);
        EXPECT_FALSE(fs::exists(target));
        continue;
      }
      ASSERT_TRUE(ok);
      EXPECT_EQ(ReadBytes(target), t::GeneratedContent(f.seed, f.size));
    }
  }
}

TEST(ManifestDb, ManifestKeyNamesItsClass) {
  struct Case {
    uint32_t cls;
    bool withClass;
  } cases[] = {{1, true}, {3, true}, {4, true}, {3, false}, {4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cls) + (c.withClass ? " named" : " unnamed"));
    TempDir dir;
    t::BackupRecipe recipe = EncryptedRecipe();
    recipe.manifestKeyClass = c.cls;
    recipe.manifestKeyWithClass = c.withClass;
    t::GenerateBackup(dir.Path(), recipe);
    auto info = Open(dir.Path());
    ASSERT_TRUE(info->SetPassword("password"));
    ASSERT_TRUE(info->ReadManifestForPhoto());
    EXPECT_TRUE(info->ExistPhotoSqlite);
    // Only the user may read the decrypted manifest; its folder names our process.
    struct stat st {};
    ASSERT_EQ(::stat(info->DecryptedManifestPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(info->DecryptedManifestPath().find("/lumora-manifest-" + std::to_string(getpid()) + "-"),
              std::string::npos);
  }
}

// A device encrypts Manifest.db as the SQLite file stands, whole pages and no padding, so its last block ends
// in whatever the last page holds, padding-like or not; other writers pad it. Each decrypts to the database
// byte for byte and opens; a file cut by a block, and one under another key, fail with their reason.
// Before, a device's Manifest.db was refused unless its last byte looked like padding, and then cut by it.
TEST(ManifestDb, DecryptsAsTheDeviceWroteItAndAsPaddedWritersDo) {
  struct Case {
    const char* name;
    bool padded;
    // Changes the device's plain database and gives the stored file made of it (the key is Manifest.db's).
    std::function<Bytes(Bytes& plain, const Bytes& key)> store;
    const char* refused;  // nullptr: the decrypted copy is `plain` as changed
  };
  const auto asDevice = [](Bytes& plain, const Bytes& key) { return t::EncryptCbcUnpadded(key, plain); };
  // The database one page longer (its header counting it), that page ending in `tail`: a database whose
  // last bytes are whatever its last page holds there.
  const auto endingIn = [&](const Bytes& tail) {
    return [&, tail](Bytes& plain, const Bytes& key) {
      const size_t page = size_t{plain[16]} << 8 | plain[17];
      const uint32_t pages = static_cast<uint32_t>(plain.size() / page) + 1;
      for (int i = 0; i < 4; ++i) plain[28 + i] = static_cast<uint8_t>(pages >> (24 - 8 * i));
      plain.resize(plain.size() + page);
      std::copy(tail.begin(), tail.end(), plain.end() - static_cast<ptrdiff_t>(tail.size()));
      return asDevice(plain, key);
    };
  };
  const Case cases[] = {
      {"as a device writes it", false, asDevice, nullptr},
      {"a last byte of 1", false, endingIn({1}), nullptr},
      {"a last block of sixteen 16s", false, endingIn(Bytes(16, 16)), nullptr},
      {"padded", true, [](Bytes& plain, const Bytes& key) { return t::EncryptCbc(key, plain); }, nullptr},
      {"cut by one block", false,
       [&](Bytes& plain, const Bytes& key) {
         Bytes stored = asDevice(plain, key);
         stored.resize(stored.size() - 16);
         return stored;
       },
       "bytes of its"},
      {"padded and cut by one block", true,
       [](Bytes& plain, const Bytes& key) {
         Bytes stored = t::EncryptCbc(key, plain);
         stored.resize(stored.size() - 32);
         return stored;
       },
       "bytes of its"},
      {"under another key", false, [&](Bytes& plain, const Bytes&) { return asDevice(plain, t::RandomBytes(32)); },
       "does not decrypt to a database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir, out;
    t::BackupRecipe recipe = EncryptedRecipe();
    recipe.paddedManifestDb = c.padded;
    const t::GeneratedBackup backup = t::GenerateBackup(dir.Path(), recipe);
    const std::string manifest = backup.folder + "Manifest.db";
    const Bytes stored = ReadBytes(manifest);
    // The generator's database: a whole number of pages, and when padded one block more.
    Bytes plain =
        c.padded ? t::DecryptCbc(backup.manifestKey, stored) : t::DecryptCbcUnpadded(backup.manifestKey, stored);
    ASSERT_EQ(std::memcmp(plain.data(), "SQLite format 3", 16), 0);
    ASSERT_EQ(plain.size() % 4096, 0u);
    ASSERT_EQ(stored.size(), plain.size() + (c.padded ? 16 : 0));
    testsupport::WriteFile(manifest, c.store(plain, backup.manifestKey));

    auto info = Open(dir.Path());
    ASSERT_TRUE(info->SetPassword("password"));
    if (c.refused) {
      EXPECT_FALSE(info->ReadManifestForPhoto());
      EXPECT_NE(info->ManifestError().find(c.refused), std::string::npos) << info->ManifestError();
      EXPECT_TRUE(info->DecryptedManifestPath().empty());
      continue;
    }
    ASSERT_TRUE(info->ReadManifestForPhoto()) << info->ManifestError();
    EXPECT_TRUE(info->ManifestError().empty());
    EXPECT_TRUE(ReadBytes(info->DecryptedManifestPath()) == plain);
    const t::BackupFile& f = recipe.files[2];
    const std::string target = out.Path() + "/f";
    ASSERT_TRUE(
        info->ExtractFileForPhoto("CameraRollDomain/" + f.relativePath, target, testsupport::CopyBatchFor(target)));
    EXPECT_EQ(ReadBytes(target), t::GeneratedContent(f.seed, f.size));
  }
}

// A Manifest.db whose header and schema are sound and whose other pages are no database, as damage on a disk
// leaves them: SQLite opens it and refuses its rows. Encrypted or not, the manifest is not read and says why in
// SQLite's words, no decrypted copy is left, and no file of the backup is taken from it. Before, the refusal
// passed for a manifest without a single photo.
TEST(ManifestDb, ADatabaseWithDamagedPagesIsRefusedInSQLitesWords) {
  for (bool encrypted : {true, false}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "plain");
    TempDir dir, out;
    t::BackupRecipe recipe = EncryptedRecipe();
    recipe.encrypted = encrypted;
    recipe.damagedManifestDbPages = true;
    const t::GeneratedBackup backup = t::GenerateBackup(dir.Path(), recipe);
    const Bytes stored = ReadBytes(backup.folder + "Manifest.db");
    const Bytes plain = encrypted ? t::DecryptCbcUnpadded(backup.manifestKey, stored) : stored;
    ASSERT_EQ(std::memcmp(plain.data(), "SQLite format 3", 16), 0) << "a sound header";
    ASSERT_GT(plain.size(), 4096u);

    auto info = Open(dir.Path());
    if (encrypted) {
      ASSERT_TRUE(info->SetPassword("password"));
    }
    EXPECT_FALSE(info->ReadManifestForPhoto());
    EXPECT_EQ(info->ManifestError(), "Manifest.db cannot be read: database disk image is malformed");
    EXPECT_TRUE(info->DecryptedManifestPath().empty());
    const std::string target = out.Path() + "/f";
    EXPECT_FALSE(info->ExtractFileForPhoto("CameraRollDomain/" + recipe.files[2].relativePath, target,
                                           testsupport::CopyBatchFor(target)));
    EXPECT_FALSE(fs::exists(target));
  }
}

// How much of a decrypted Manifest.db is its database, from the SQLite header as the file format describes it:
// "SQLite format 3" and a zero, the page size at 16 (big-endian, 1 for 65536), the change counter at 24, the
// size in pages at 28, which counts only while the counter equals the version it is valid for at 92.
TEST(ManifestDb, PlainLengthFollowsTheDatabaseHeader) {
  struct Case {
    const char* name;
    uint16_t pageField;
    uint32_t pages;
    bool counted;      // the change counter equals the valid-for version
    uint64_t size;     // of the plain text
    uint8_t lastByte;  // the last block: fifteen of `filler` and this byte
    uint8_t filler;
    int64_t kept;  // -1: refused
    const char* reason;
  } cases[] = {
      {"whole pages", 4096, 3, true, 3 * 4096, 0x9c, 0, 3 * 4096, ""},
      {"whole pages ending in 1", 4096, 3, true, 3 * 4096, 1, 0, 3 * 4096, ""},
      {"whole pages ending in sixteen 16s", 4096, 3, true, 3 * 4096, 16, 16, 3 * 4096, ""},
      {"whole pages and a pad", 4096, 3, true, 3 * 4096 + 16, 16, 16, 3 * 4096, ""},
      {"pages beyond the counted ones", 4096, 3, true, 5 * 4096, 7, 0, 5 * 4096, ""},
      {"pages of 65536", 1, 2, true, 2 * 65536, 2, 2, 2 * 65536, ""},
      {"pages of 512 and a pad", 512, 1, true, 512 + 16, 16, 16, 512, ""},
      {"an uncounted header: the size decides", 4096, 9, false, 2 * 4096, 3, 3, 2 * 4096, ""},
      {"an uncounted header and a pad", 4096, 9, false, 2 * 4096 + 16, 16, 16, 2 * 4096, ""},
      {"cut by one block", 4096, 3, true, 3 * 4096 - 16, 0x41, 0, -1, "cut short"},
      {"cut by one block whose end looks like a pad", 4096, 3, true, 3 * 4096 - 16, 16, 16, -1, "cut short"},
      {"cut by a page", 4096, 3, true, 2 * 4096, 0, 0, -1, "cut short"},
      {"uncounted and cut by one block", 4096, 9, false, 2 * 4096 - 16, 16, 16, -1, "neither whole 4096-byte pages"},
      {"a pad that is not one", 4096, 3, true, 3 * 4096 + 16, 16, 15, -1, "neither whole"},
      {"two blocks beyond the pages", 4096, 3, true, 3 * 4096 + 32, 16, 16, -1, "neither whole"},
      {"a page size no database has", 1000, 3, true, 3 * 1000, 0, 0, -1, "page size of 1000"},
      {"a page size of 256", 256, 3, true, 4 * 256, 0, 0, -1, "page size of 256"},
      {"too short for a database", 4096, 1, true, 496, 0, 0, -1, "too few"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> head(100, 0);
    std::memcpy(head.data(), "SQLite format 3", 16);
    head[16] = static_cast<uint8_t>(c.pageField >> 8);
    head[17] = static_cast<uint8_t>(c.pageField);
    auto put32 = [&](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) head[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    put32(24, 17);
    put32(28, c.pages);
    put32(92, c.counted ? 17 : 16);
    std::vector<uint8_t> last(16, c.filler);
    last[15] = c.lastByte;
    std::string reason;
    EXPECT_EQ(ManifestDbPlainLength(head, last, c.size, &reason), c.kept);
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
  }
  // Without the SQLite header the key was another's, or the file is damaged.
  std::vector<uint8_t> garbage = t::RandomBytes(100);
  std::string reason;
  EXPECT_EQ(ManifestDbPlainLength(garbage, std::vector<uint8_t>(16, 16), 4096 + 16, &reason), -1);
  EXPECT_NE(reason.find("does not decrypt to a database"), std::string::npos) << reason;
}

}  // namespace
}  // namespace lumora
