/*
 * Tests for TBackupInfo and DecryptStoredFileCbc. They build each backup with the generator in a
 * temporary folder, open it with Open, and unlock it with SetPassword when it is encrypted. They
 * then read its manifest with ReadManifestForPhoto or ReadManifestDBForPhoto and check the bytes,
 * names, modes and error texts the extractors leave behind. The calls run in that order: the
 * encrypted tests unlock before reading the manifest and read the manifest before extracting.
 * Several tests take a Snapshot or TreeState before and after to show the backup folder was left
 * unchanged.
 */
#include "backups/backup_info.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "backups/stored_file_decrypt.h"
#include "platform/rtl/on_exit.h"
#include "testing/backup/backup_generator.h"
#include "testing/support/scoped_env.h"
#include "testing/support/temp_dir.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
namespace t = lumora::testing;
using testsupport::ReadBytes;
using testsupport::TempDir;

// Maps every path below the folder to its size, or 0 for anything that is not a regular file.
// Comparing two of these shows that nothing below the folder was added, removed or resized. The
// iterator throws if the folder does not exist.
std::map<std::string, uintmax_t> Snapshot(const std::string& folder) {
  std::map<std::string, uintmax_t> out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    out[e.path().string()] = e.is_regular_file() ? e.file_size() : 0;
  return out;
}

// A camera-roll backup used by most tests, plain or encrypted, whose password has a non-ASCII
// letter. The tests pass the same literal to SetPassword.
t::BackupRecipe CameraRollRecipe(bool encrypted) {
  t::BackupRecipe recipe;
  recipe.encrypted = encrypted;
  recipe.keybag.password = "pässword";
  recipe.files = t::CameraRollFiles(6, 5000);
  // Files 3, 4 and 5 are changed so that one run covers two other protection classes and a
  // zero-length file.
  recipe.files[3].protectionClass = 2;  // the asymmetric class
  recipe.files[4].protectionClass = 4;
  recipe.files[5].size = 0;  // an empty file
  return recipe;
}

// Reads Info.plist, Manifest.plist and Status.plist in that order. EXPECT rather than ASSERT
// records a failed read but still returns the object. ReadStatusplist's result is not checked.
std::unique_ptr<TBackupInfo> Open(const std::string& folder) {
  auto info = std::make_unique<TBackupInfo>();
  info->SetBackupPath(folder);
  EXPECT_TRUE(info->ReadInfoplist());
  EXPECT_TRUE(info->ReadManifestplist());
  info->ReadStatusplist();
  return info;
}

// Each file goes to a target named by its index, so no two extractions share a path. The expected
// bytes are the recipe's explicit content, or else the generator's content for the file's seed and
// size, which also covers the empty file.
void ExpectAllExtracted(TBackupInfo& info, const t::BackupRecipe& recipe, const std::string& out) {
  for (size_t i = 0; i < recipe.files.size(); ++i) {
    const t::BackupFile& f = recipe.files[i];
    const std::string target = out + "/" + std::to_string(i);
    ASSERT_TRUE(info.ExtractFileForPhoto(f.domain + "/" + f.relativePath, target, testsupport::CopyBatchFor(target)))
        << f.relativePath;
    const TBytes expected = f.content.empty() ? t::GeneratedContent(f.seed, f.size) : f.content;
    EXPECT_EQ(ReadBytes(target), expected) << f.relativePath;
  }
}

TEST(BackupInfo, PlainBackupDetailsAndExtraction) {
  TempDir dir, out;
  const t::BackupRecipe recipe = CameraRollRecipe(false);
  t::GenerateBackup(dir.Path() + "/udid", recipe);
  auto info = Open(dir.Path() + "//udid");
  // The doubled slash in the path given to Open comes back as one, and a trailing slash is added.
  EXPECT_EQ(info->BackupPath(), dir.Path() + "/udid/");
  EXPECT_EQ(info->FDeviceName, "Test iPhone");
  EXPECT_EQ(info->ProductType(), "iPhone12,1");
  EXPECT_EQ(info->FUniqueDeviceID, recipe.udid);
  EXPECT_EQ(info->FLastBackupDate, "2021-03-04 05:06:07");
  EXPECT_DOUBLE_EQ(info->FStatusVersion, 3.3);
  EXPECT_DOUBLE_EQ(info->FManifestVersion, 10.0);
  EXPECT_EQ(info->FBackupState, "new");
  EXPECT_EQ(info->FEncryptStatus, besNotEncrtped);
  // Status.plist's date replaces Manifest.plist's.
  EXPECT_EQ(info->BackupUnixTime(), 978307200 + static_cast<int64_t>(recipe.statusDate));
  int major = 0, minor = 0;
  EXPECT_TRUE(info->GetiOSVersion(major, minor));
  // The major and minor versions are packed as major*100+minor, so 1504 is major 15 and minor 4.
  EXPECT_EQ(major * 100 + minor, 1504);
  // A plain backup refuses any password.
  EXPECT_FALSE(info->SetPassword("x"));

  int total = -1, processed = 0;
  info->OnTotalAtomsCount = [&](rtl::TObject*, int32_t n) { total = n; };
  info->OnProcessedAtomsCount = [&](rtl::TObject*, int32_t n) { processed = n; };
  // The two callbacks record the last counts reported. Equal counts after the read mean the
  // progress reached its total.
  ASSERT_TRUE(info->ReadManifestForPhoto());
  EXPECT_EQ(info->BackupType, ibvDB);
  EXPECT_TRUE(info->ExistPhotoSqlite);
  EXPECT_EQ(processed, total);
  // i4031 and i4132 start true and end false, so ExtractFilePhotoConfigs sets each flag whether or
  // not the file exists.
  bool sqlite = false, i4031 = true, i4132 = true, i4531 = false;
  ASSERT_TRUE(info->ExtractFilePhotoConfigs(out.Path(), sqlite, i4031, i4132, i4531));
  EXPECT_TRUE(sqlite && i4531 && !i4031 && !i4132);
  EXPECT_EQ(ReadBytes(out.Path() + "/pdsi.qlx"), recipe.files[0].content);
  EXPECT_EQ(ReadBytes(out / "pscq.qlx"), t::GeneratedContent(recipe.files[1].seed, recipe.files[1].size));
  ExpectAllExtracted(*info, recipe, out.Path());
  // A path the manifest does not list fails to extract.
  EXPECT_FALSE(info->ExtractFileForPhoto("CameraRollDomain/Media/DCIM/none.JPG", out.Path() + "/none",
                                         testsupport::CopyBatchFor(out.Path() + "/none")));
}

// SQLite names its files by paths of at most its VFS's mxPathname (512) bytes: a backup deeper than that, and an
// encrypted backup's decrypted manifest below a temporary folder as deep, are read and copied as any other.
TEST(BackupInfo, ManifestsDeeperThanSQLitesPathLimitAreRead) {
  // The limit comes from the default VFS at run time, not from a fixed number.
  const int limit = sqlite3_vfs_find(nullptr)->mxPathname;
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "plain");
    TempDir dir, out;
    std::string deep = dir.Path();
    while (deep.size() <= static_cast<size_t>(limit)) deep += "/" + std::string(100, 'd');
    std::optional<testsupport::ScopedEnv> tmp;
    if (encrypted) {
      fs::create_directories(deep + "/tmp");
      // Points TMPDIR below the deep path, so the decrypted manifest copy of the encrypted backup
      // also lies beyond the limit.
      tmp.emplace("TMPDIR", deep + "/tmp");
    }
    const t::BackupRecipe recipe = CameraRollRecipe(encrypted);
    t::GenerateBackup(deep + "/udid", recipe);
    auto info = Open(deep + "/udid");
    if (encrypted) {
      ASSERT_TRUE(info->SetPassword(recipe.keybag.password));
    }
    // ManifestError is streamed so that a failure shows why the manifest could not be opened.
    ASSERT_TRUE(info->ReadManifestForPhoto()) << info->ManifestError();
    EXPECT_EQ(info->BackupType, ibvDB);
    EXPECT_TRUE(info->ExistPhotoSqlite);
    ExpectAllExtracted(*info, recipe, out.Path());
  }
}

// A hostile backup's stored files, in Manifest.db and Manifest.mbdb backups, plain and encrypted: one replaced
// by a link to a private file, one cut short, one grown beyond the size its manifest records. None is copied,
// each with its reason; a target that exists is never replaced.
TEST(BackupInfo, StoredFilesAreReadWholeAndNeverThroughALink) {
  struct Kind {
    bool mbdb, encrypted;
  } kinds[] = {{false, false}, {true, false}, {false, true}};
  for (const Kind& k : kinds) {
    SCOPED_TRACE(std::string(k.mbdb ? "mbdb" : "db") + (k.encrypted ? " encrypted" : " plain"));
    TempDir dir, out;
    t::BackupRecipe recipe = CameraRollRecipe(k.encrypted);
    recipe.mbdb = k.mbdb;
    const t::GeneratedBackup backup = t::GenerateBackup(dir.Path() + "/udid", recipe);
    // The stored file's path: mbdb backups keep files flat, db backups under a folder named by the
    // file ID's first two characters.
    auto stored = [&](size_t i) {
      const std::string id = t::FileIDOf(recipe.files[i].domain, recipe.files[i].relativePath);
      return backup.folder + (k.mbdb ? id : id.substr(0, 2) + "/" + id);
    };
    const std::string secret = dir.Path() + "/id_ed25519";
    // 5008 bytes is 313 whole 16-byte blocks, so the link's target has a length a stored photo
    // could have.
    testsupport::WriteFile(secret, std::string(5008, 'k'));  // whole blocks, of a photo's size
    // File 2 becomes a symlink to the private file, file 3 is halved and file 4 grows by two
    // 16-byte blocks.
    fs::remove(stored(2));
    fs::create_symlink(secret, stored(2));
    fs::resize_file(stored(3), fs::file_size(stored(3)) / 2);
    fs::resize_file(stored(4), fs::file_size(stored(4)) + 32);
    auto info = Open(backup.folder);
    if (k.encrypted) {
      ASSERT_TRUE(info->SetPassword(recipe.keybag.password));
    }
    ASSERT_TRUE(info->ReadManifestForPhoto());
    auto path = [&](size_t i) { return recipe.files[i].domain + "/" + recipe.files[i].relativePath; };
    const struct {
      size_t file;
      const char* reason;
    } refused[] = {{2, "is a link or no plain file"},
                   {3, k.encrypted ? "the stored file" : "bytes where the manifest records"},
                   {4, k.encrypted ? "the manifest records" : "bytes where the manifest records"}};
    for (const auto& r : refused) {
      EXPECT_FALSE(
          info->ExtractFileForPhoto(path(r.file), out.Path() + "/out", testsupport::CopyBatchFor(out.Path() + "/out")))
          << r.file;
      EXPECT_NE(info->ExtractError().find(r.reason), std::string::npos) << info->ExtractError();
      // A refused extraction leaves no output file, partial or whole.
      EXPECT_FALSE(fs::exists(out.Path() + "/out"));
    }
    testsupport::WriteFile(out.Path() + "/taken", "the user's");
    EXPECT_FALSE(
        info->ExtractFileForPhoto(path(6), out.Path() + "/taken", testsupport::CopyBatchFor(out.Path() + "/taken")));
    EXPECT_EQ(testsupport::ReadFile(out.Path() + "/taken"), "the user's");
    ASSERT_TRUE(
        info->ExtractFileForPhoto(path(6), out.Path() + "/free", testsupport::CopyBatchFor(out.Path() + "/free")));
    EXPECT_TRUE(info->ExtractError().empty());
    EXPECT_EQ(ReadBytes(out.Path() + "/free"), t::GeneratedContent(recipe.files[6].seed, recipe.files[6].size));
    // Only free and taken remain, so none of the refused attempts left a file, under any name.
    EXPECT_EQ(out.Names(), (std::vector<std::string>{"free", "taken"}));
  }
}

// The copies a backup leaves in the data folder hold its photo library (decrypted, for an encrypted one):
// only the user may read them, whatever was there before, and they go when the backup is closed, when the
// object goes, and at the next start after a crash.
TEST(BackupInfo, DataFolderCopiesAreTheUsersAloneAndGoWithTheBackup) {
  TempDir dir, data;
  const t::BackupRecipe recipe = CameraRollRecipe(true);
  t::GenerateBackup(dir.Path(), recipe);
  auto info = Open(dir.Path());
  ASSERT_TRUE(info->SetPassword(recipe.keybag.password));
  ASSERT_TRUE(info->ReadManifestForPhoto());
  // An earlier copy with mode 0644 stands where the extractor writes. Afterwards the copies must
  // be 0600 and hold the backup's bytes, so existing files are replaced and their mode is reset.
  testsupport::WriteFile(data.Path() + "/pdsi.qlx", "an earlier copy");
  ::chmod((data.Path() + "/pdsi.qlx").c_str(), 0644);
  auto extract = [&] {
    bool sqlite = false, i4031 = false, i4132 = false, i4531 = false;
    ASSERT_TRUE(info->ExtractFilePhotoConfigs(data.Path(), sqlite, i4031, i4132, i4531));
  };
  extract();
  for (const char* copy : {"pdsi.qlx", "pscq.qlx"}) {
    struct stat st {};
    ASSERT_EQ(::stat((data.Path() + "/" + copy).c_str(), &st), 0) << copy;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << copy;
  }
  EXPECT_EQ(ReadBytes(data.Path() + "/pdsi.qlx"), recipe.files[0].content);
  // A file with a name of the same kind that this object did not write; RemoveDataCopies must
  // leave it.
  testsupport::WriteFile(data.Path() + "/pdcq.qlx", "the connected device's thumbnails");
  info->RemoveDataCopies();
  EXPECT_EQ(data.Names(), std::vector<std::string>{"pdcq.qlx"}) << "only what the backup wrote goes";
  extract();
  // Destroying the object removes the copies made by the second extraction.
  info.reset();
  EXPECT_EQ(data.Names(), std::vector<std::string>{"pdcq.qlx"});
  // RemoveLeftovers is static and works only from the folder. It deletes these names whoever wrote
  // them, and keeps other files such as icpath.bhl.
  for (const char* copy : {"pdsi.qlx", "pscq.qlx", "adcq.qlx"}) testsupport::WriteFile(data.Path() + "/" + copy, "x");
  testsupport::WriteFile(data.Path() + "/icpath.bhl", "settings");
  TBackupInfo::RemoveLeftovers(data.Path() + "/");
  EXPECT_EQ(data.Names(), std::vector<std::string>{"icpath.bhl"});
}

// Everything below a folder by its path from there: a folder, a link, or a file's size and digest.
std::map<std::string, std::string> TreeState(const std::string& folder) {
  // Links are checked first and recorded as "link" without being followed. Any other entry that is
  // not a regular file is recorded as "folder". Regular files are recorded by size and SHA-1, so a
  // rewrite of the same length still shows.
  std::map<std::string, std::string> state;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string path = fs::relative(e.path(), folder).string();
    if (e.is_symlink() || !e.is_regular_file()) {
      state[path] = e.is_symlink() ? "link" : "folder";
      continue;
    }
    const auto bytes = ReadBytes(e.path().string());
    state[path] = std::to_string(bytes.size()) + " bytes, SHA-1 " + t::Sha1Hex(bytes);
  }
  return state;
}

// Devices write Manifest.db in WAL mode, and a backup may lie where the user cannot write (a read-only disk, a
// backup another user owns). With no -wal beside the manifest, an empty one, or one holding the rows of the last
// files, the manifest is read whole and every file copied byte for byte, from a folder left exactly as it was, and
// no private copy stays behind. Before, SQLite made Manifest.db-wal and -shm beside the manifest, and where it
// could not, the backup could not be read.
TEST(BackupInfo, AManifestInWalModeIsOnlyReadWhereverTheBackupLies) {
  enum TWal { kNoWal, kEmptyWal, kWalWithRows };
  // Six runs: no -wal, an empty -wal, and a -wal holding rows, each with the folder writable and
  // unwritable.
  for (const TWal wal : {kNoWal, kEmptyWal, kWalWithRows}) {
    for (const bool unwritable : {false, true}) {
      SCOPED_TRACE(std::to_string(wal) + (unwritable ? ", unwritable" : ", writable"));
      TempDir dir, out, tmp;
      // TMPDIR points at a folder of the test's own, so any private copy the reader leaves there
      // is seen in the check on tmp.Names().
      const testsupport::ScopedEnv tmpdir("TMPDIR", tmp.Path());
      t::BackupRecipe recipe = CameraRollRecipe(false);
      // The generator leaves the last three files' rows only in the -wal, so a reader that ignores
      // it misses those files.
      if (wal == kWalWithRows) recipe.manifestRowsInWal = 3;  // the last three pictures' rows
      const std::string folder = dir.Path() + "/udid/";
      t::GenerateBackup(folder, recipe);
      // Bytes 18 and 19 of an SQLite database header are the write and read format versions, and 2
      // in both means WAL mode.
      EXPECT_EQ(testsupport::ReadFile(folder + "Manifest.db").substr(18, 2), std::string("\x02\x02", 2));
      if (wal == kEmptyWal) testsupport::WriteFile(folder + "Manifest.db-wal", "");
      if (wal == kWalWithRows) {
        // A -wal header is 32 bytes, so a larger file holds frames.
        ASSERT_GT(fs::file_size(folder + "Manifest.db-wal"), 32u) << "frames after the -wal's header";
      }
      // Makes the folder writable again on any exit, including a failed ASSERT, so TempDir can
      // remove it.
      const rtl::TOnExit writable([&] { testsupport::MakeUnwritable(folder, false); });
      if (unwritable && !testsupport::MakeUnwritable(folder, true)) GTEST_SKIP() << "no way to make a folder unwritable";
      // Taken after the folder is made unwritable, so the comparison covers only what reading and
      // extraction did.
      const auto before = TreeState(folder);
      {
        auto info = Open(folder);
        ASSERT_TRUE(info->ReadManifestForPhoto()) << info->ManifestError();
        EXPECT_EQ(info->BackupType, ibvDB);
        EXPECT_TRUE(info->ExistPhotoSqlite);
        ExpectAllExtracted(*info, recipe, out.Path());
      }
      // The folder is made writable again before TreeState walks it; TreeState does not record
      // permissions.
      testsupport::MakeUnwritable(folder, false);
      EXPECT_EQ(TreeState(folder), before);
      EXPECT_EQ(tmp.Names(), std::vector<std::string>{}) << "a private copy stayed";
    }
  }
}

TEST(BackupInfo, EncryptedRoundTripNewerScheme) {
  TempDir dir, out;
  const t::BackupRecipe recipe = CameraRollRecipe(true);
  t::GenerateBackup(dir.Path(), recipe);
  // Snapshot of the backup folder before any reading, compared at the end.
  const auto before = Snapshot(dir.Path());
  std::string decrypted;
  {
    auto info = Open(dir.Path());
    EXPECT_EQ(info->FEncryptStatus, besEncrypted);
    // Locked: nothing can be read or extracted.
    EXPECT_FALSE(info->ReadManifestForPhoto());
    EXPECT_FALSE(info->ExtractFileForPhoto("CameraRollDomain/Media/PhotoData/Photos.sqlite", out / "x",
                                           testsupport::CopyBatchFor(out / "x")));
    EXPECT_TRUE(fs::is_empty(out.Path()));
    EXPECT_FALSE(info->SetPassword("wrong"));
    EXPECT_EQ(info->FEncryptStatus, besEncrypted);
    int pumps = 0;
    // The pump is called while the key is derived. The comma expression counts each call and
    // returns true, so the unlock goes on.
    ASSERT_TRUE(info->SetPassword("pässword", [&] { return ++pumps, true; }));
    EXPECT_EQ(info->FEncryptStatus, besDecrypted);
    EXPECT_EQ(info->Password(), "pässword");
    ASSERT_TRUE(info->ReadManifestForPhoto());
    decrypted = info->DecryptedManifestPath();
    ASSERT_FALSE(decrypted.empty());
    EXPECT_TRUE(fs::exists(decrypted));
    // rfind at position 0 tests for a prefix: the decrypted manifest must not lie below the backup
    // folder.
    EXPECT_EQ(decrypted.rfind(dir.Path(), 0), std::string::npos);
    bool sqlite = false, a = false, b = false, c = false;
    ASSERT_TRUE(info->ExtractFilePhotoConfigs(out.Path(), sqlite, a, b, c));
    EXPECT_EQ(ReadBytes(out.Path() + "/pdsi.qlx"), recipe.files[0].content);
    ExpectAllExtracted(*info, recipe, out.Path());
  }
  // Once the object is gone, the decrypted manifest file has been removed.
  EXPECT_FALSE(fs::exists(decrypted));
  EXPECT_EQ(Snapshot(dir.Path()), before);  // nothing written into the backup
}

TEST(BackupInfo, EncryptedOlderSchemeClass4ManifestAndMbdb) {
  for (bool mbdb : {false, true}) {
    TempDir dir, out;
    t::BackupRecipe recipe = CameraRollRecipe(true);
    // The older keybag scheme with keybag version 3, Status version 2.4 and a manifest key of
    // class 4, run for both manifest formats.
    recipe.keybag.newScheme = false;
    recipe.keybag.vers = 3;
    recipe.statusVersion = "2.4";
    recipe.manifestKeyClass = 4;
    recipe.mbdb = mbdb;
    t::GenerateBackup(dir.Path(), recipe);
    auto info = Open(dir.Path());
    ASSERT_TRUE(info->SetPassword("pässword"));
    ASSERT_TRUE(info->ReadManifestForPhoto());
    EXPECT_EQ(info->BackupType, mbdb ? ibvMBDB : ibvDB);
    ExpectAllExtracted(*info, recipe, out.Path());
  }
}

TEST(BackupInfo, TheKeybagChoosesTheSchemeWhateverStatusSays) {
  struct Case {
    bool newScheme;
    const char* status;
  } cases[] = {{true, "2.4"}, {true, "3.0"}, {true, ""}, {false, "3.3"}, {false, "2.4"}, {false, ""}};
  for (const Case& c : cases) {
    TempDir dir;
    t::BackupRecipe recipe = CameraRollRecipe(true);
    recipe.keybag.newScheme = c.newScheme;
    recipe.statusVersion = c.status;
    t::GenerateBackup(dir.Path(), recipe);
    auto info = Open(dir.Path());
    // A keybag with DPIC and DPSL opens the newer way, one without them the older way.
    EXPECT_TRUE(info->SetPassword("pässword")) << c.newScheme << " " << c.status;
  }
}

TEST(BackupInfo, CancelledUnlockLeavesTheBackupLocked) {
  TempDir dir;
  t::BackupRecipe recipe = CameraRollRecipe(true);
  // A high DPIC iteration count makes the derivation long enough for the pump to be called several
  // times.
  recipe.keybag.dpic = 3000000;
  t::GenerateBackup(dir.Path(), recipe);
  auto info = Open(dir.Path());
  int pumps = 0;
  // The pump returns true on its first two calls and false on the third. The unlock then fails and
  // the backup stays encrypted.
  EXPECT_FALSE(info->SetPassword("pässword", [&] { return ++pumps < 3; }));
  EXPECT_GE(pumps, 3);  // the pump goes on until the worker has noticed the stop
  EXPECT_EQ(info->FEncryptStatus, besEncrypted);
}

TEST(BackupInfo, HostilePathsStayInsideTheOutputFolder) {
  TempDir dir, out;
  t::BackupRecipe recipe;
  // addParentDirs is off, so only the entries listed here exist in the manifest.
  recipe.addParentDirs = false;
  auto add = [&](const std::string& path, int flags, const std::string& fileID = "") {
    t::BackupFile f;
    f.relativePath = path;
    f.flags = flags;
    f.content = {'x'};
    f.fileID = fileID;
    recipe.files.push_back(f);
  };
  // Besides Media/ok.txt, every entry holds a relative path that is empty, escapes, is absolute,
  // has a doubled slash or a dot component. The last one has a file ID that leads out of the
  // backup folder.
  add("", 2);
  add("Media", 2);
  add("Media/ok.txt", 1);
  add("Media/../../escaped.txt", 1);
  add("/abs.txt", 1);
  add("Media//double.txt", 1);
  add("Media/./dot.txt", 1);
  add("Media/odd.txt", 1, "../../../../../../tmp/lumora-evil-0000000000000000000000000");
  t::GenerateBackup(dir.Path(), recipe);
  auto info = Open(dir.Path());
  // Works on the manifest database directly and copies the whole domain's tree with CopyAtoms.
  TBackupDB* db = info->ReadManifestDBForPhoto();
  ASSERT_NE(db, nullptr);
  TBackupAtomRecord root;
  ASSERT_TRUE(db->GetAtom("CameraRollDomain", atDomain, root));
  const std::string target = out.Path() + "/inner";
  fs::create_directories(target);
  // CopyAtoms returns true even though it skips the hostile entries.
  EXPECT_TRUE(info->CopyAtoms(root, target));
  std::set<std::string> written;
  for (const auto& e : fs::recursive_directory_iterator(out.Path()))
    if (e.is_regular_file()) written.insert(e.path().string().substr(out.Path().size()));
  // Only ok.txt is written, and only inside the target folder; nothing lands in out itself.
  EXPECT_EQ(written, (std::set<std::string>{"/inner/Media/ok.txt"}));
  // The file ID that climbs out of the backup folder makes the extraction of odd.txt fail.
  EXPECT_FALSE(info->ExtractFileForPhoto("CameraRollDomain/Media/odd.txt", out.Path() + "/odd",
                                         testsupport::CopyBatchFor(out.Path() + "/odd")));
}

TEST(BackupInfo, SmallRules) {
  TBackupInfo info;
  info.SetBackupPath("/a/b/");
  EXPECT_EQ(info.BackupPath(), "/a/b/");
  struct DateCase {
    const char* date;
    const char* last;
    int64_t expected;
  } dates[] = {{"1614834367", "", 1614834367},
               {"2021-03-04T05:06:07Z", "", 1614834367},
               {"3/4/2021 5:06:07", "", 1614834367},
               {"", "2021-03-04 05:06:07", 1614834367},
               {"garbage", "", 0}};
  for (const DateCase& d : dates) {
    info.FDateString = d.date;
    info.FLastBackupDate = d.last;
    EXPECT_EQ(info.BackupUnixTime(), d.expected) << d.date << d.last;
  }
  // Once FModificationUnixTime is set it wins over both date strings.
  info.FModificationUnixTime = 5;
  EXPECT_EQ(info.BackupUnixTime(), 5);
  TempDir dir;
  const std::string folder = dir.Path() + "/";
  // With no BackupModeInfo.dat the backup counts as full.
  EXPECT_TRUE(TBackupInfo::GetIsFullBackupOrFastBackup(folder));
  // Only BackupMode=2 means fast. The key is matched case-insensitively, and any other key leaves
  // the backup full.
  for (auto [text, full] : {std::pair{"BackupMode=2\n", false}, {"backupmode=1\n", true}, {"other=2\n", true}}) {
    std::ofstream(folder + "BackupModeInfo.dat") << text;
    EXPECT_EQ(TBackupInfo::GetIsFullBackupOrFastBackup(folder), full) << text;
  }
  EXPECT_EQ(ConfinedJoin("/o", "a/b"), "/o/a/b");
  // ConfinedJoin refuses, as an empty string, any path that is empty, absolute, has a .. or .
  // component, a doubled slash or a trailing slash.
  for (const char* bad : {"", "/a", "a/../b", "..", "a//b", "a/", "./a"}) EXPECT_EQ(ConfinedJoin("/o", bad), "") << bad;
}

TEST(BackupInfo, ExistMediaAndMessageDatabases) {
  TempDir dir;
  const std::string folder = dir.Path() + "/";
  fs::create_directories(folder + "Snapshot/12");
  // A stored file under Snapshot/ with a two-character sub-folder is enough for ExistMedia, which
  // sets BackupType to ibvDB.
  std::ofstream(folder + "Snapshot/12/12b144c0bd44f2b3dffd9186d3f9c05b917cee25") << "x";
  TBackupInfo info;
  info.SetBackupPath(dir.Path());
  EXPECT_TRUE(info.ExistMedia());
  EXPECT_EQ(info.BackupType, ibvDB);
  EXPECT_FALSE(info.ExistMessageDB());
  fs::create_directories(folder + "ad");
  // This stored file sets ExistMessengeriOS, but ExistMessageDB still returns false.
  std::ofstream(folder + "ad/ad671df3d2401ea7ee748b19c44ecb567fdc074e") << "x";
  EXPECT_FALSE(info.ExistMessageDB());
  EXPECT_TRUE(info.ExistMessengeriOS);
  // A stored file at the folder's top level, with no sub-folder, makes ExistMessageDB true and
  // sets ExistSMSiOS.
  std::ofstream(folder + "3d0d7e5fb2ce288813306e4d4636395e047a3d28") << "x";
  EXPECT_TRUE(info.ExistMessageDB());
  EXPECT_TRUE(info.ExistSMSiOS);
}

TEST(BackupInfo, MessageExtractionOfAPlainBackup) {
  TempDir dir, out;
  t::BackupRecipe recipe;
  auto add = [&](const std::string& domain, const std::string& path) {
    t::BackupFile f;
    f.domain = domain;
    f.relativePath = path;
    // Each file's content is its own path, so any mix-up between files shows in the bytes.
    f.content = TBytes(path.begin(), path.end());
    recipe.files.push_back(f);
  };
  add("HomeDomain", "Library/SMS/sms.db");
  add("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb");
  add("HomeDomain", "Library/AddressBook/AddressBookImages.sqlitedb");
  add("MediaDomain", "Library/SMS/Attachments/a.jpg");
  add("AppDomainGroup-group.net.whatsapp.WhatsApp.shared", "ChatStorage.sqlite");
  t::GenerateBackup(dir.Path(), recipe);
  auto info = Open(dir.Path());
  int total = -1;
  info->OnTotalAtomsCount = [&](rtl::TObject*, int32_t n) { total = n; };
  EXPECT_TRUE(info->ExtractFileSMS(out / "sms.db", out / "ab", out / "abi", out.Path(), true));
  // With the last argument true, three files are counted. With false, the attachment is counted as
  // well and copied below var/mobile/ in the output folder.
  EXPECT_EQ(total, 3);
  EXPECT_EQ(ReadBytes(out.Path() + "/sms.db"), recipe.files[0].content);
  EXPECT_TRUE(info->ExtractFileSMS(out / "sms.db", out / "ab", out / "abi", out.Path(), false));
  EXPECT_EQ(total, 4);
  EXPECT_EQ(ReadBytes(out.Path() + "/var/mobile/Library/SMS/Attachments/a.jpg"), recipe.files[3].content);
  // The WhatsApp database is copied by name into the output folder, and the call returns true.
  EXPECT_TRUE(info->ExtractFileWhatsapp(out.Path(), false));
  EXPECT_EQ(ReadBytes(out.Path() + "/ChatStorage.sqlite"), recipe.files[4].content);
}

TEST(StoredFileDecrypt, PaddingRulesAndRefusals) {
  TempDir dir;
  const TBytes key = t::RandomBytes(32);
  auto write = [&](const std::string& name, const TBytes& bytes) {
    std::ofstream(dir.Path() + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return dir.Path() + "/" + name;
  };
  // Plain blocks whose last bytes are given; encrypted without padding so the tail stays as written.
  // The caller's side: the source opened, the output committed only when the decryption succeeded.
  std::string reason;
  // The caller's side of the decryption: the source is opened, the output is opened as a replacing
  // file and committed only if the decryption succeeded. A refused run leaves no file. reason is
  // cleared first so each case reads only its own text.
  auto decrypt = [&](const TBytes& k, const std::string& src, const std::string& dest, int64_t recorded = -1) {
    const rtl::TFileHandle in = rtl::OpenRegularFileForRead(src);
    rtl::TReplacingFile out;
    reason.clear();
    return in && out.Open(dest) && DecryptStoredFileCbc(k, in.Get(), out, recorded, &reason) && out.Commit();
  };
  // The plain text is two whole blocks, so PKCS#7 adds a third block that holds only padding.
  // Cutting it off leaves a cipher that decrypts to exactly the plain text, with its chosen tail
  // in place of padding.
  auto cipherOf = [&](TBytes plain) {
    TBytes withPad = t::EncryptCbc(key, plain);
    withPad.resize(plain.size());  // drop the block PKCS#7 added: CBC keeps the earlier blocks unchanged
    return withPad;
  };
  // kept -1: refused. A block that ends in no valid padding is a damaged file or one under another key,
  // whether or not the manifest records a size; a recorded size must be what the padding leaves.
  struct Case {
    TBytes tail;
    int64_t recorded;
    // kept is the number of plain bytes expected in the output. For example, a tail of 3,3,3 is
    // valid padding of 3, which leaves 32-3 = 29 bytes.
    int kept;
    const char* reason;
  } cases[] = {
      {TBytes(16, 16), -1, 16, ""},
      {{3, 3, 3}, -1, 29, ""},
      {{3, 3, 3}, 29, 29, ""},
      {TBytes(16, 16), 16, 16, ""},
      {{3, 3, 3}, 27, -1, "decrypts to 29 bytes where the manifest records 27"},  // a cut copy
      {{3, 3, 3}, 30, -1, "decrypts to 29 bytes where the manifest records 30"},
      {{3, 3, 2}, -1, -1, "does not decrypt with its key"},
      {{0}, -1, -1, "does not decrypt with its key"},
      {{17}, -1, -1, "does not decrypt with its key"},
      {{17}, 32, -1, "does not decrypt with its key"},  // 16 bytes of slack are no padding
      {{3, 3, 2}, 29, -1, "does not decrypt with its key"},
      {{1}, 12, -1, "which cannot be the 12 the manifest records"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.tail.back()) + " recorded " + std::to_string(c.recorded));
    TBytes plain = t::RandomBytes(32);
    // Overwrites the end of the random plain text with the case's tail.
    std::copy(c.tail.begin(), c.tail.end(), plain.end() - static_cast<ptrdiff_t>(c.tail.size()));
    const std::string src = write("src", cipherOf(plain));
    // Removes any earlier output, so the existence check below sees only this case.
    fs::remove(dir.Path() + "/out");
    EXPECT_EQ(decrypt(key, src, dir.Path() + "/out", c.recorded), c.kept >= 0);
    // The successful cases expect an empty reason, which find always matches, so this check only
    // constrains the refusals.
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    if (c.kept < 0) {
      EXPECT_FALSE(fs::exists(dir.Path() + "/out"));
      continue;
    }
    const TBytes out = ReadBytes(dir.Path() + "/out");
    EXPECT_EQ(out, TBytes(plain.begin(), plain.begin() + c.kept));
  }
  // A file encrypted under another file's key decrypts to garbage of the right length: its padding tells.
  {
    TBytes plain = t::RandomBytes(45);
    // Encrypted with a fresh random key and decrypted with key. The length is right, but the
    // padding of the garbage fails.
    const std::string src = write("src", t::EncryptCbc(t::RandomBytes(32), plain));
    fs::remove(dir.Path() + "/out");
    EXPECT_FALSE(decrypt(key, src, dir.Path() + "/out", 45));
    EXPECT_NE(reason.find("does not decrypt with its key"), std::string::npos) << reason;
    EXPECT_FALSE(fs::exists(dir.Path() + "/out"));
  }
  // A full disk is said as the system says it, not as a damaged file.
  {
    TBytes plain = t::RandomBytes(40);
    const std::string src = write("src", t::EncryptCbc(key, plain));
    const rtl::TFileHandle in = rtl::OpenRegularFileForRead(src);
    rtl::TReplacingFile out;
    ASSERT_TRUE(out.Open(dir.Path() + "/full"));
    // dup2 puts /dev/full behind the output's descriptor, so the first write fails with ENOSPC.
    // The reason must carry the system's text for that error.
    const rtl::TFileHandle full = rtl::OpenFile("/dev/full", O_WRONLY);
    ASSERT_TRUE(full);
    ASSERT_GE(::dup2(full.Get(), out.Fd()), 0);
    reason.clear();
    EXPECT_FALSE(DecryptStoredFileCbc(key, in.Get(), out, 40, &reason));
    EXPECT_NE(reason.find(std::strerror(ENOSPC)), std::string::npos) << reason;
  }
  // 33 bytes are not whole 16-byte blocks. The file is refused under the 32-byte key and also
  // under a 16-byte key.
  const std::string odd = write("odd", t::RandomBytes(33));
  EXPECT_FALSE(decrypt(key, odd, dir.Path() + "/odd.out"));
  EXPECT_FALSE(fs::exists(dir.Path() + "/odd.out"));
  EXPECT_FALSE(decrypt(TBytes(16, 1), odd, dir.Path() + "/odd.out"));
  // A missing source fails at OpenRegularFileForRead, before any output is opened.
  EXPECT_FALSE(decrypt(key, dir.Path() + "/missing", dir.Path() + "/m.out"));
  // Only src and odd remain in the folder, so none of the refused runs left an output behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2);  // src, odd
}

// Large files are read and decrypted in parts, by two threads when one is free: every size around the
// bounds of a part and of the 1 MiB chunks comes out whole, with a recorded size or by its padding, and
// so do two files decrypted side by side (one of them without the second thread).
TEST(StoredFileDecrypt, LargeFilesComeOutWholeInPartsAndSideBySide) {
  TempDir dir;
  const TBytes key = t::RandomBytes(32);
  constexpr size_t K = 1024;
  // Sizes just below, at and just above 128 KiB and 1 MiB. The largest, 2176 KiB + 40, is 2 MiB +
  // 128 KiB + 40 bytes and spans several chunks with a partial end.
  const size_t sizes[] = {1,        128 * K - 17, 128 * K - 16, 128 * K, 128 * K + 1, 1024 * K - 1,
                          1024 * K, 1024 * K + 5, 2176 * K + 40};
  struct File {
    TBytes plain;
    std::string stored;
  };
  std::vector<File> files;
  for (size_t size : sizes) {
    File f{t::RandomBytes(size), dir.Path() + "/stored" + std::to_string(size)};
    // EncryptCbc here keeps its PKCS#7 padding, so a run with no recorded size can find the length
    // from the padding.
    const TBytes stored = t::EncryptCbc(key, f.plain);
    std::ofstream(f.stored, std::ios::binary)
        .write(reinterpret_cast<const char*>(stored.data()), static_cast<std::streamsize>(stored.size()));
    files.push_back(std::move(f));
  }
  auto decryptAll = [&](const std::string& tag, bool recorded) {
    for (const File& f : files) {
      const std::string out = f.stored + tag;
      const rtl::TFileHandle in = rtl::OpenRegularFileForRead(f.stored);
      rtl::TReplacingFile file;
      // -1 passes no recorded size, so the length comes from the padding alone.
      const int64_t size = recorded ? static_cast<int64_t>(f.plain.size()) : -1;
      if (!in || !file.Open(out) || !DecryptStoredFileCbc(key, in.Get(), file, size) || !file.Commit()) {
        ADD_FAILURE() << "size " << f.plain.size() << tag;
        continue;
      }
      // The comparison inside EXPECT_TRUE reports only the size on failure, not megabytes of
      // bytes.
      EXPECT_TRUE(ReadBytes(out) == f.plain) << "size " << f.plain.size() << tag;
    }
  };
  decryptAll(".padding", false);
  decryptAll(".recorded", true);
  // A second thread decrypts every file while the main thread does the same. The outputs have
  // distinct tags, so the two runs never share a file.
  std::thread other([&] { decryptAll(".other", true); });
  decryptAll(".same-time", false);
  other.join();
}

}  // namespace
}  // namespace lumora
