/*
 * Checks the test helpers against the real file system and environment: TempDir's mode, file
 * chores and removal, ScopedEnv's nesting, RuntimeFolders' restoring of earlier values, and
 * UseScratchUser's folders and modes.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testing/support/scoped_env.h"
#include "testing/support/temp_dir.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

TEST(TempDir, IsPrivateAndGoesWithEverythingInIt) {
  std::string path;
  {
    TempDir dir("lumora-support");
    path = dir.Path();
    EXPECT_EQ(fs::path(path).filename().string().rfind("lumora-support-", 0), 0u);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The embedded zero byte checks that Write and Read keep every byte rather than stopping at
    // the first zero.
    EXPECT_EQ(dir.Write("a/b/c.bin", std::string("x\0y", 3)), path + "/a/b/c.bin");
    dir.Write("z", "");
    EXPECT_EQ(dir.Read("a/b/c.bin"), std::string("x\0y", 3));
    EXPECT_EQ(ReadBytes(dir / "a/b/c.bin"), (std::vector<std::uint8_t>{'x', 0, 'y'}));
    // Only the top level is listed, sorted; "a" is a folder made by the nested write above.
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a", "z"}));
    EXPECT_EQ(dir.Names("a/b"), std::vector<std::string>{"c.bin"});
    EXPECT_EQ(dir.Read("missing"), "");
    EXPECT_TRUE(ListNames(dir / "missing").empty());
    // z is a plain file, so the parent folder cannot be made and the write must throw.
    EXPECT_THROW(WriteFile(dir / "z/under-a-file", "x"), std::runtime_error);
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST(ScopedEnv, PutsBackThePreviousValueOrNone) {
  unsetenv("LUMORA_SUPPORT_TEST");
  {
    ScopedEnv set("LUMORA_SUPPORT_TEST", "one");
    EXPECT_STREQ(std::getenv("LUMORA_SUPPORT_TEST"), "one");
    {
      // The one-argument form unsets; leaving this inner scope restores "one", not the value from
      // before the outer scope.
      ScopedEnv cleared("LUMORA_SUPPORT_TEST");
      EXPECT_EQ(std::getenv("LUMORA_SUPPORT_TEST"), nullptr);
    }
    EXPECT_STREQ(std::getenv("LUMORA_SUPPORT_TEST"), "one");
  }
  EXPECT_EQ(std::getenv("LUMORA_SUPPORT_TEST"), nullptr);
}

TEST(RuntimeFolders, PointTheMessageLayerAtPrivateFoldersForTheirLifetime) {
  // One variable starts set and one unset, so both restore paths of ScopedEnv are checked when the
  // folders go.
  ScopedEnv before("XDG_RUNTIME_DIR", "/before");
  ScopedEnv none("LUMORA_REGISTRY_DIR");
  std::string root;
  {
    RuntimeFolders folders;
    root = folders.Root().Path();
    EXPECT_EQ(folders.Runtime(), root + "/runtime");
    EXPECT_EQ(folders.Registry(), root + "/registry");
    EXPECT_STREQ(std::getenv("XDG_RUNTIME_DIR"), folders.Runtime().c_str());
    EXPECT_STREQ(std::getenv("LUMORA_REGISTRY_DIR"), folders.Registry().c_str());
    struct stat st {};
    ASSERT_EQ(stat(folders.Runtime().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  EXPECT_STREQ(std::getenv("XDG_RUNTIME_DIR"), "/before");
  EXPECT_EQ(std::getenv("LUMORA_REGISTRY_DIR"), nullptr);
  EXPECT_FALSE(fs::exists(root));
  {
    // Asking for the registry alone must leave XDG_RUNTIME_DIR as it was.
    RuntimeFolders registryOnly(RuntimeFolders::kRegistry);
    EXPECT_EQ(registryOnly.Runtime(), "");
    EXPECT_STREQ(std::getenv("XDG_RUNTIME_DIR"), "/before");
    EXPECT_STREQ(std::getenv("LUMORA_REGISTRY_DIR"), registryOnly.Registry().c_str());
  }
}

TEST(ScratchUser, EveryFolderOfTheUserIsMadeAndPointedAt) {
  const char* variables[] = {"XDG_RUNTIME_DIR", "LUMORA_REGISTRY_DIR", "XDG_DATA_HOME",
                             "XDG_CONFIG_HOME", "XDG_STATE_HOME",      "HOME"};
  std::vector<std::unique_ptr<ScopedEnv>> kept;
  // UseScratchUser restores nothing, so each variable is saved here first and put back when the
  // test ends.
  for (const char* v : variables) kept.push_back(std::make_unique<ScopedEnv>(v, "/before"));
  TempDir dir("lumora-user");
  const std::string root = dir.Path() + "/";
  UseScratchUser(root);
  for (const char* v : variables) {
    const std::string value = std::getenv(v);
    // rfind at position 0 is a prefix test: each value must lie under root.
    EXPECT_EQ(value.rfind(root, 0), 0u) << v;
    EXPECT_TRUE(fs::is_directory(value)) << v;
  }
  struct stat st {};
  ASSERT_EQ(stat(std::getenv("XDG_RUNTIME_DIR"), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);  // the message layer refuses a wider one
}

}  // namespace
}  // namespace testsupport
