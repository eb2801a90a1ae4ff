/*
 * Tests ZipFiles against a scratch data folder. It checks which files enter the archive and under
 * which names, that the entries are deflated and intact, the archive's mode, the replacement of an
 * earlier archive, and that nothing is written when no file qualifies. Entries reads an archive
 * back through libzip into a map from name to bytes for exact comparison. The fixture gives each
 * test a fresh temporary folder whose log subfolder holds the archive.
 */
#include "mainwindow/support_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "testing/support/temp_dir.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// Every entry of an archive with its bytes, read back through libzip.
std::map<std::string, std::string> Entries(const fs::path& archive, bool* allDeflated = nullptr) {
  std::map<std::string, std::string> out;
  int error = 0;
  // ZIP_CHECKCONS checks the archive's consistency on open; a failed open yields an empty map,
  // which fails the comparison.
  zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (za == nullptr) return out;
  // The flag is set only after a successful open, so it keeps the caller's false when the archive
  // cannot be read.
  if (allDeflated) *allDeflated = true;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
    if (allDeflated && st.comp_method != ZIP_CM_DEFLATE) *allDeflated = false;
    // The buffer is sized from the entry's uncompressed size, so every byte is read back.
    std::string bytes(st.size, '\0');
    zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    zip_fread(f, bytes.data(), bytes.size());
    zip_fclose(f);
    out[st.name] = bytes;
  }
  zip_close(za);
  return out;
}

class SupportArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    Data = Scratch.Path();
    fs::create_directories(Data / "log");
    Zip = Data / "log" / "logs.zip";
  }
  void Write(const fs::path& p, const std::string& bytes) { testsupport::WriteFile(p.string(), bytes); }
  // Lists the log folder so that a temporary file left by the writer would show up.
  std::vector<std::string> FolderNames() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Data / "log")) names.push_back(e.path().filename());
    return names;
  }
  testsupport::TempDir Scratch{"lumora-zip"};
  fs::path Data, Zip;
};

TEST_F(SupportArchive, AddsOnlyExistingRegularFilesUnderTheirRelativeNames) {
  // The data is 300000 bytes, mostly 'a' with a digit every 97 bytes. It compresses well, so the
  // archive is expected to be under a quarter of its size.
  std::string log(300000, 'a');
  for (size_t i = 0; i < log.size(); i += 97) log[i] = static_cast<char>('0' + i % 10);
  Write(Data / "apcesp.cnt", log);
  Write(Data / "sub" / "extra.txt", "second file");
  Write(Data / "private.key", "never in the archive");
  // The link points at a file that must never reach the archive.
  fs::create_symlink(Data / "private.key", Data / "link.cnt");
  // A file beside the data folder, not in it.
  const std::string outsideName = Data.filename().string() + "-outside.txt";
  // This file lies beside the data folder, so it is expected under its bare name.
  const std::string outside = (Data.parent_path() / outsideName).string();
  Write(outside, "outside the data folder");
  ::mkfifo((Data / "pipe").c_str(), 0600);

  // The list holds a link, a folder, a missing file, a pipe, an outside file and a second spelling
  // of apcesp.cnt; only three entries should result.
  ASSERT_TRUE(ZipFiles(Zip.string(),
                       {(Data / "apcesp.cnt").string(), (Data / "sub" / "extra.txt").string(),
                        (Data / "link.cnt").string(), (Data / "sub").string(), (Data / "missing.cnt").string(),
                        (Data / "pipe").string(), outside, (Data / "." / "apcesp.cnt").string()},
                       Data.string()));
  // The outside file lies beyond the scratch folder, so the test removes it itself.
  fs::remove(outside);

  bool deflated = false;
  const auto entries = Entries(Zip, &deflated);
  const std::map<std::string, std::string> expected = {
      {"apcesp.cnt", log}, {"sub/extra.txt", "second file"}, {outsideName, "outside the data folder"}};
  EXPECT_EQ(entries, expected);
  EXPECT_TRUE(deflated);
  EXPECT_LT(fs::file_size(Zip), log.size() / 4);

  struct stat st {};
  ASSERT_EQ(stat(Zip.c_str(), &st), 0);
  // The archive must be readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"logs.zip"});  // no temporary file left
}

TEST_F(SupportArchive, ASecondArchiveReplacesTheFirst) {
  Write(Data / "apcesp.cnt", "first");
  ASSERT_TRUE(ZipFiles(Zip.string(), {(Data / "apcesp.cnt").string()}, Data.string()));
  ::chmod(Zip.c_str(), 0644);
  Write(Data / "apcesp.cnt", "second run");
  // The earlier archive was made 0644; the replacement must carry the new bytes and be 0600 again.
  ASSERT_TRUE(ZipFiles(Zip.string(), {(Data / "apcesp.cnt").string()}, Data.string()));
  EXPECT_EQ(Entries(Zip), (std::map<std::string, std::string>{{"apcesp.cnt", "second run"}}));
  struct stat st {};
  ASSERT_EQ(stat(Zip.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SupportArchive, NothingToAddWritesNothing) {
  // An empty list and a list naming only a missing file both return false and leave no archive.
  EXPECT_FALSE(ZipFiles(Zip.string(), {}, Data.string()));
  EXPECT_FALSE(ZipFiles(Zip.string(), {(Data / "apcesp.cnt").string()}, Data.string()));
  EXPECT_FALSE(fs::exists(Zip));

  // An archive already there stays as it was.
  Write(Zip, "older archive");
  // When no file qualifies, an archive already there is left unchanged.
  EXPECT_FALSE(ZipFiles(Zip.string(), {(Data / "apcesp.cnt").string()}, Data.string()));
  std::ifstream in(Zip);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "older archive");

  // A folder that does not exist cannot take the archive.
  Write(Data / "apcesp.cnt", "log");
  // A missing target folder makes opening the writer fail, so false is returned.
  EXPECT_FALSE(ZipFiles((Data / "nofolder" / "logs.zip").string(), {(Data / "apcesp.cnt").string()}, Data.string()));
}

}  // namespace
}  // namespace lumora
