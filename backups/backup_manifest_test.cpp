// Reading manifests of hostile or unusual backups and decrypting their files: rows that share a fileID,
// a read the user stops, key blobs the archiver stored by reference, recorded sizes, ManifestKey classes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "backups/backup_info.h"
#include "foundation/process_messages.h"
#include "testing/backup/backup_generator.h"
#include "testing/support/temp_dir.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
namespace t = lumora::testing;
using testsupport::ReadBytes;
using testsupport::TempDir;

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

}  // namespace
}  // namespace lumora
