// The message-app extractors' last resorts: stored files copied by their known names when a manifest
// does not list them, the "Snapshot/" retries, and the answers of the extractors that cannot tell.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "backups/backup_info.h"
#include "testing/backup/backup_generator.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
namespace t = lumora::testing;

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "lumora-message-test-XXXXXX").string();
    path = mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path); }
  std::string path;
};

std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void WriteText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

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
  t::GenerateBackup(dir.path, recipe);
  // The address books are stored but not listed: one flat, one only under Snapshot/.
  WriteText(dir.path + "/" + kAddressBook, "book");
  WriteText(dir.path + "/Snapshot/" + kAddressBookImages, "images");
  TBackupInfo info;
  info.SetBackupPath(dir.path);
  ASSERT_TRUE(info.ReadManifestplist());
  EXPECT_TRUE(info.ExtractFileSMS(out.path + "/sms.db", out.path + "/ab", out.path + "/abi", out.path, true));
  EXPECT_EQ(info.BackupType, ibvMBDB);
  EXPECT_EQ(ReadText(out.path + "/sms.db"), "sms");
  EXPECT_EQ(ReadText(out.path + "/ab"), "book");
  EXPECT_EQ(ReadText(out.path + "/abi"), "images");
}

TEST(MessageExtraction, SettingsRetryEachFileUnderSnapshot) {
  TempDir dir, out;
  const std::string folder = dir.path + "/";
  // No manifest: the stored names are the last resort. sms.db tells the layout (sub-folders).
  WriteText(folder + "3d/3d0d7e5fb2ce288813306e4d4636395e047a3d28", "sms");
  WriteText(folder + "0d/0dc926a1810f7aee4e8f38793ed788701f93bf9d", "global");
  WriteText(folder + "Snapshot/3b/3b08c7e36ecd1ec0ac7d1c2782426aabc5addeb1", "uikit");
  TBackupInfo info;
  info.SetBackupPath(dir.path);
  ASSERT_TRUE(info.ExistMessageDB());
  ASSERT_EQ(info.BackupType, ibvDB);
  EXPECT_TRUE(info.ExtractFileSetting(out.path));
  EXPECT_EQ(ReadText(out.path + "/.GlobalPreferences.plist"), "global");
  EXPECT_EQ(ReadText(out.path + "/com.apple.UIKit.plist"), "uikit");
  EXPECT_FALSE(fs::exists(out.path + "/com.apple.TelephonyUtilities.plist"));
}

TEST(MessageExtraction, WeChatAndMessengerAnswerTrueEvenWhenLocked) {
  TempDir dir, out;
  t::BackupRecipe recipe;
  recipe.encrypted = true;
  recipe.keybag.dpic = 1;
  recipe.keybag.iter = 1;
  recipe.files = t::CameraRollFiles(1, 10);
  t::GenerateBackup(dir.path, recipe);
  TBackupInfo info;
  info.SetBackupPath(dir.path);
  ASSERT_TRUE(info.ReadManifestplist());
  ASSERT_EQ(info.FEncryptStatus, besEncrypted);
  EXPECT_TRUE(info.ExtractFileWeChat(out.path, false));
  EXPECT_TRUE(info.ExtractFileMessenger(out.path, false));
  EXPECT_FALSE(info.ExtractFileWhatsapp(out.path, false));  // its answer is whether its database came
  EXPECT_TRUE(fs::is_empty(out.path));
}

}  // namespace
}  // namespace lumora
