// The message-app extractors' last resorts: stored files copied by their known names when a manifest
// does not list them, the "Snapshot/" retries, and the answers of the extractors that cannot tell.
#include <gtest/gtest.h>

#include <filesystem>

#include "backups/backup_info.h"
#include "testing/backup/backup_generator.h"
#include "testing/support/temp_dir.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
namespace t = lumora::testing;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

constexpr const char* kAddressBook = "31bb7ba8914766d4ba40d6dfb6113c8b614be442";
constexpr const char* kAddressBookImages = "cd6702cea29fe89cf280a76794405adb17f9a0ee";

TEST(MessageExtraction, AnMbdbBackupCopiesWhatItsManifestLacksByName) {
  TempDir dir, out;
  t::BackupRecipe recipe;
  recipe.mbdb = true;
  t::BackupFile sms;
  sms.domain = "HomeDomain";
  sms.relativePath = "Library/SMS/sms.db";
  sms.content = {'s', 'm', 's'};
  recipe.files = {sms};
  t::GenerateBackup(dir.Path(), recipe);
  // The address books are stored but not listed: one flat, one only under Snapshot/.
  WriteFile(dir.Path() + "/" + kAddressBook, "book");
  WriteFile(dir.Path() + "/Snapshot/" + kAddressBookImages, "images");
  TBackupInfo info;
  info.SetBackupPath(dir.Path());
  ASSERT_TRUE(info.ReadManifestplist());
  EXPECT_TRUE(info.ExtractFileSMS(out / "sms.db", out / "ab", out / "abi", out.Path(), true));
  EXPECT_EQ(info.BackupType, ibvMBDB);
  EXPECT_EQ(ReadFile(out.Path() + "/sms.db"), "sms");
  EXPECT_EQ(ReadFile(out.Path() + "/ab"), "book");
  EXPECT_EQ(ReadFile(out.Path() + "/abi"), "images");
}

TEST(MessageExtraction, SettingsRetryEachFileUnderSnapshot) {
  TempDir dir, out;
  const std::string folder = dir.Path() + "/";
  // No manifest: the stored names are the last resort. sms.db tells the layout (sub-folders).
  WriteFile(folder + "3d/3d0d7e5fb2ce288813306e4d4636395e047a3d28", "sms");
  WriteFile(folder + "0d/0dc926a1810f7aee4e8f38793ed788701f93bf9d", "global");
  WriteFile(folder + "Snapshot/3b/3b08c7e36ecd1ec0ac7d1c2782426aabc5addeb1", "uikit");
  TBackupInfo info;
  info.SetBackupPath(dir.Path());
  ASSERT_TRUE(info.ExistMessageDB());
  ASSERT_EQ(info.BackupType, ibvDB);
  EXPECT_TRUE(info.ExtractFileSetting(out.Path()));
  EXPECT_EQ(ReadFile(out.Path() + "/.GlobalPreferences.plist"), "global");
  EXPECT_EQ(ReadFile(out.Path() + "/com.apple.UIKit.plist"), "uikit");
  EXPECT_FALSE(fs::exists(out.Path() + "/com.apple.TelephonyUtilities.plist"));
}

TEST(MessageExtraction, WeChatAndMessengerAnswerTrueEvenWhenLocked) {
  TempDir dir, out;
  t::BackupRecipe recipe;
  recipe.encrypted = true;
  recipe.keybag.dpic = 1;
  recipe.keybag.iter = 1;
  recipe.files = t::CameraRollFiles(1, 10);
  t::GenerateBackup(dir.Path(), recipe);
  TBackupInfo info;
  info.SetBackupPath(dir.Path());
  ASSERT_TRUE(info.ReadManifestplist());
  ASSERT_EQ(info.FEncryptStatus, besEncrypted);
  EXPECT_TRUE(info.ExtractFileWeChat(out.Path(), false));
  EXPECT_TRUE(info.ExtractFileMessenger(out.Path(), false));
  EXPECT_FALSE(info.ExtractFileWhatsapp(out.Path(), false));  // its answer is whether its database came
  EXPECT_TRUE(fs::is_empty(out.Path()));
}

}  // namespace
}  // namespace lumora
