/*
 * Runs TRegistry against both hives through a fixture parameterised on the root key, each test
 * with a fresh temporary folder whose "hives" subfolder LUMORA_REGISTRY_DIR names, so no real
 * settings file is touched. Most tests write through one instance and read through a second, which
 * only works because every call reads the file afresh. They cover value types and name case,
 * errors on missing or mistyped values, nested and relative key paths, file modes, damaged and
 * unreadable files, leftover files and concurrent writers; the last test checks where the files
 * live for each mix of environment variables.
 */
#include "platform/win/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "testing/support/scoped_env.h"

namespace fs = std::filesystem;

namespace win {
namespace {

using testsupport::ReadFile;
using testsupport::ScopedEnv;

class RegistryTest : public ::testing::TestWithParam<HKEY> {
 protected:
  // Declared before FHives, which reads it: members are built in declaration order, and FHives is
  // destroyed first.
  const testsupport::TempDir FDir{"lumora-registry"};
  // A folder that the registry makes itself on its first write.
  const ScopedEnv FHives{"LUMORA_REGISTRY_DIR", FDir / "hives"};
};

TEST_P(RegistryTest, ValuesOfEveryTypeRoundTripAndShowInAnotherInstance) {
  TRegistry reg;
  reg.SetRootKey(GetParam());
  // The hive folder does not exist yet, so this also shows that an open without canCreate writes
  // nothing.
  ASSERT_FALSE(reg.OpenKey("Software\\Vorlan Lumora Deck", false));
  ASSERT_TRUE(reg.OpenKey("Software\\Vorlan Lumora Deck", true));
  EXPECT_EQ(reg.CurrentPath(), "Software\\Vorlan Lumora Deck");

  const std::vector<std::uint8_t> bytes = {0x00, 0xff, 0x10, 0x7f};
  reg.WriteString("RV15", "4.2.0.0");
  reg.WriteString("SP", "/home/u/Pictures/\xc3\xa9t\xc3\xa9/");
  // The empty name is a value like any other; it must round-trip and appear among the value names.
  reg.WriteString("", "default value");
  reg.WriteInteger("Count", -5);
  // The largest int32, to catch a narrowing or sign error in storage.
  reg.WriteInteger("Max", 2147483647);
  reg.WriteBinaryData("Blob", bytes);
  // A null buffer with size 0 stores an empty binary value, which must still be listed by name.
  reg.WriteBinaryData("Empty", nullptr, 0);

  TRegistry other;  // a fresh instance reads the file anew
  other.SetRootKey(GetParam());
  // A leading "\" starts at the root, and every letter's case differs from the writer's.
  ASSERT_TRUE(other.OpenKeyReadOnly("\\software\\VORLAN LUMORA DECK"));  // names ignore letter case
  EXPECT_EQ(other.ReadString("rv15"), "4.2.0.0");
  EXPECT_EQ(other.ReadString("SP"), "/home/u/Pictures/\xc3\xa9t\xc3\xa9/");
  EXPECT_EQ(other.ReadString(""), "default value");
  EXPECT_EQ(other.ReadInteger("Count"), -5);
  EXPECT_EQ(other.ReadInteger("MAX"), 2147483647);
  EXPECT_EQ(other.ReadBinaryData("Blob"), bytes);
  std::uint8_t buffer[8] = {};
  // Copies into an 8-byte buffer and returns the 4 stored bytes, not the buffer size.
  EXPECT_EQ(other.ReadBinaryData("Blob", buffer, sizeof buffer), 4);
  EXPECT_EQ(buffer[1], 0xff);
  // A bufSize of 3 is one short of the 4 stored bytes, so it raises instead of truncating.
  EXPECT_THROW(other.ReadBinaryData("Blob", buffer, 3), ERegistryException);  // too small a buffer
  EXPECT_TRUE(other.ReadBinaryData("Empty").empty());

  struct TypeCase {
    const char* name;
    TRegDataType type;
  };
  for (const TypeCase& c : {TypeCase{"RV15", rdString}, TypeCase{"count", rdInteger}, TypeCase{"Blob", rdBinary},
                            TypeCase{"Missing", rdUnknown}}) {
    EXPECT_EQ(other.GetDataType(c.name), c.type) << c.name;
    EXPECT_EQ(other.ValueExists(c.name), c.type != rdUnknown) << c.name;
  }
  // Names keep the case of their first writing, in the order of their first writing.
  reg.WriteString("rv15", "4.2.0.1");
  // The lower-case rewrite through reg keeps "RV15" in first place, and the other instance sees
  // the new data only because it reads the file again.
  EXPECT_EQ(other.GetValueNames(), (std::vector<std::string>{"RV15", "SP", "", "Count", "Max", "Blob", "Empty"}));
  EXPECT_EQ(other.ReadString("RV15"), "4.2.0.1");
}

TEST_P(RegistryTest, MissingValuesAndWrongTypes) {
  TRegistry reg;
  reg.SetRootKey(GetParam());
  // No key open: reads find nothing and writes refuse.
  EXPECT_EQ(reg.ReadString("X"), "");
  // With no key open a read gives "" but a write raises.
  EXPECT_THROW(reg.WriteString("X", "y"), ERegistryException);

  ASSERT_TRUE(reg.OpenKey("A", true));
  reg.WriteString("Text", "t");
  reg.WriteInteger("Number", 1);
  EXPECT_EQ(reg.ReadString("Missing"), "");
  EXPECT_THROW(reg.ReadInteger("Missing"), ERegistryException);
  // Seeded with 77 so the next checks prove a failed TryReadInteger leaves the output untouched.
  std::int32_t n = 77;
  EXPECT_FALSE(reg.TryReadInteger("Missing", n));
  EXPECT_FALSE(reg.TryReadInteger("Text", n));
  EXPECT_EQ(n, 77);
  EXPECT_TRUE(reg.ReadBinaryData("Missing").empty());
  EXPECT_THROW(reg.ReadString("Number"), ERegistryException);
  EXPECT_THROW(reg.ReadInteger("Text"), ERegistryException);
  EXPECT_THROW(reg.ReadBinaryData("Text"), ERegistryException);

  // An overwrite may change the type.
  reg.WriteInteger("Text", 3);
  // The value keeps its name and place but now reports the integer type.
  EXPECT_EQ(reg.GetDataType("Text"), rdInteger);

  // Deletes under a name in other case; the second call finds nothing and returns false.
  EXPECT_TRUE(reg.DeleteValue("TEXT"));
  EXPECT_FALSE(reg.DeleteValue("Text"));
  EXPECT_FALSE(reg.ValueExists("Text"));

  // Read-only keys refuse every change.
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\A"));
  // Writes and deletes raise through a read-only key, while reads keep working.
  EXPECT_THROW(reg.WriteInteger("Number", 2), ERegistryException);
  EXPECT_THROW(reg.DeleteValue("Number"), ERegistryException);
  EXPECT_EQ(reg.ReadInteger("Number"), 1);

  // A key deleted under an open handle is not brought back by a write.
  TRegistry writer;
  writer.SetRootKey(GetParam());
  // The writer opens the key before it is deleted, so its later write must not recreate the path
  // it holds.
  ASSERT_TRUE(writer.OpenKey("\\A", false));
  ASSERT_TRUE(reg.DeleteKey("\\A"));
  EXPECT_THROW(writer.WriteString("V", "x"), ERegistryException);
  EXPECT_FALSE(reg.KeyExists("\\A"));
}

TEST_P(RegistryTest, KeysNestRelativeAndDeleteWithTheirContents) {
  TRegistry reg;
  reg.SetRootKey(GetParam());
  // With no key open, a relative path starts at the root.
  ASSERT_TRUE(reg.CreateKey("Software\\Apple Inc.\\Apple Application Support"));
  ASSERT_TRUE(reg.CreateKey("\\Software\\Classes\\PackagedCom\\Package\\AppleInc.iTunes_1"));
  ASSERT_TRUE(reg.OpenKey("Software", false));
  // Relative to the open key; a leading "\" starts at the root.
  EXPECT_TRUE(reg.KeyExists("apple inc."));
  // From the root, "\Apple Inc." names a key that does not exist; it lives under Software.
  EXPECT_FALSE(reg.KeyExists("\\Apple Inc."));
  ASSERT_TRUE(reg.OpenKey("Apple Inc.\\Apple Application Support", true));
  EXPECT_EQ(reg.CurrentPath(), "Software\\Apple Inc.\\Apple Application Support");
  reg.WriteString("InstallDir", "/opt/apple");

  ASSERT_TRUE(reg.OpenKey("\\Software", false));
  // Only the direct sub-keys, not the deeper ones created under Classes.
  EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"Apple Inc.", "Classes"}));
  // Creating an existing key in other letter case adds nothing.
  ASSERT_TRUE(reg.CreateKey("\\SOFTWARE\\CLASSES"));
  // Still two, so the upper-case path matched the existing keys.
  EXPECT_EQ(reg.GetKeyNames().size(), 2u);

  // Removes the whole subtree; the second call finds nothing to delete.
  EXPECT_TRUE(reg.DeleteKey("Apple Inc."));
  EXPECT_FALSE(reg.DeleteKey("Apple Inc."));
  EXPECT_FALSE(reg.KeyExists("\\Software\\Apple Inc.\\Apple Application Support"));
  // The sibling subtree under Classes survives the delete.
  EXPECT_TRUE(reg.KeyExists("\\Software\\Classes\\PackagedCom\\Package\\AppleInc.iTunes_1"));
  reg.CloseKey();
  EXPECT_EQ(reg.CurrentPath(), "");
  EXPECT_FALSE(reg.HasCurrentKey());
}

TEST_P(RegistryTest, HivesAreSeparateFiles) {
  // Whichever hive the test is not running on.
  HKEY other = GetParam() == HKEY_CURRENT_USER ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  TRegistry reg;
  reg.SetRootKey(GetParam());
  ASSERT_TRUE(reg.OpenKey("Only\\Here", true));
  reg.WriteInteger("V", 1);
  TRegistry there;
  there.SetRootKey(other);
  EXPECT_FALSE(there.KeyExists("Only"));
  EXPECT_NE(TRegistry::HiveFileName(GetParam()), TRegistry::HiveFileName(other));
  struct stat st {};
  ASSERT_EQ(stat(TRegistry::HiveFileName(GetParam()).c_str(), &st), 0);
  // Only the owner may read or write the hive file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_P(RegistryTest, CorruptFileReadsEmptyAndIsKeptAsideOnWrite) {
  const std::string file = TRegistry::HiveFileName(GetParam());
  fs::create_directories(fs::path(file).parent_path());
  // A truncated document, an array instead of an object, and well-formed JSON with an integer
  // whose data is a string; each must read as an empty hive.
  for (const std::string& garbage : {std::string("{\"keys\": {\"Soft"), std::string("[1, 2]"),
                                     std::string("{\"keys\":{},\"values\":{\"V\":{\"type\":\"integer\","
                                                 "\"data\":\"x\"}}}")}) {
    // Each case starts without a ".bad" file, so the check below sees this case's copy.
    fs::remove(file + ".bad");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << garbage;
    TRegistry reg;
    reg.SetRootKey(GetParam());
    EXPECT_FALSE(reg.KeyExists("Soft")) << garbage;
    // The root opens even in an empty hive.
    ASSERT_TRUE(reg.OpenKey("", false));
    EXPECT_TRUE(reg.GetValueNames().empty()) << garbage;
    EXPECT_EQ(ReadFile(file), garbage) << "reading must not touch the file";

    ASSERT_TRUE(reg.OpenKey("Software", true));
    reg.WriteString("New", "value");
    // The write moved the damaged content aside unchanged before writing a new file.
    EXPECT_EQ(ReadFile(file + ".bad"), garbage);
    EXPECT_EQ(reg.ReadString("New"), "value");
    // The replacement file must parse as JSON.
    EXPECT_FALSE(nlohmann::json::parse(ReadFile(file), nullptr, false).is_discarded());
  }
}

TEST_P(RegistryTest, WritesLeaveOnlyTheHiveAndItsLock) {
  TRegistry reg;
  reg.SetRootKey(GetParam());
  ASSERT_TRUE(reg.OpenKey("Software", true));
  for (int i = 0; i < 5; ++i) reg.WriteInteger("V" + std::to_string(i), i);
  const fs::path file = TRegistry::HiveFileName(GetParam());
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(file.parent_path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  // Five writes leave no temporary files behind, only the hive and its lock file.
  EXPECT_EQ(names, (std::vector<std::string>{file.filename().string(), file.filename().string() + ".lock"}));
}

TEST_P(RegistryTest, UnreadableHiveIsNotWrittenOver) {
  // Root ignores mode 0, so the file would be readable and the test meaningless.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  const std::string file = TRegistry::HiveFileName(GetParam());
  fs::create_directories(fs::path(file).parent_path());
  const std::string kept = R"({"keys":{"Keep":{"keys":{},"values":{}}},"values":{}})";
  std::ofstream(file, std::ios::binary) << kept;
  ASSERT_EQ(chmod(file.c_str(), 0), 0);
  TRegistry reg;
  reg.SetRootKey(GetParam());
  // An unreadable file reads as empty, like a damaged one.
  EXPECT_FALSE(reg.KeyExists("Keep"));
  // Unlike a damaged file, it is neither moved aside nor replaced: the write raises.
  EXPECT_THROW(reg.OpenKey("Other", true), ERegistryException);
  // Restores the mode so the content can be compared and the folder removed.
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  EXPECT_EQ(ReadFile(file), kept);
}

TEST_P(RegistryTest, ConcurrentWritersLoseNothing) {
  constexpr int kThreads = 6, kValues = 15;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, root = GetParam()] {
      TRegistry reg;  // each has its own lock descriptor, as separate processes would
      reg.SetRootKey(root);
      // The result is not checked, as ASSERT cannot be used in a thread body.
      reg.OpenKey("Shared", true);
      for (int i = 0; i < kValues; ++i) {
        reg.WriteInteger("T" + std::to_string(t) + "_" + std::to_string(i), i);
      }
    });
  }
  for (auto& th : threads) th.join();
  TRegistry reg;
  reg.SetRootKey(GetParam());
  ASSERT_TRUE(reg.OpenKeyReadOnly("Shared"));
  // 6 threads times 15 values gives 90; a write based on a stale read would drop some of them.
  EXPECT_EQ(reg.GetValueNames().size(), static_cast<std::size_t>(kThreads * kValues));
}

// The suffixes User and Machine name each instance of the tests.
INSTANTIATE_TEST_SUITE_P(Hives, RegistryTest, ::testing::Values(HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE),
                         [](const auto& info) { return info.param == HKEY_CURRENT_USER ? "User" : "Machine"; });

TEST(RegistryFiles, LocationFollowsTheEnvironment) {
  // Clears the variable for this test, so the XDG and HOME rules decide.
  const ScopedEnv noRegistryDir("LUMORA_REGISTRY_DIR");
  {
    const ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(TRegistry::HiveFileName(HKEY_CURRENT_USER), "/cfg/lumora/registry-user.json");
    EXPECT_EQ(TRegistry::HiveFileName(HKEY_LOCAL_MACHINE), "/cfg/lumora/registry-machine.json");
  }
  // Without XDG_CONFIG_HOME the file goes below HOME/.config.
  const ScopedEnv noConfig("XDG_CONFIG_HOME"), home("HOME", "/home/someone");
  EXPECT_EQ(TRegistry::HiveFileName(HKEY_CURRENT_USER), "/home/someone/.config/lumora/registry-user.json");
  {
    const ScopedEnv registryDir("LUMORA_REGISTRY_DIR", "/elsewhere");
    // LUMORA_REGISTRY_DIR holds the files directly, with no lumora subfolder.
    EXPECT_EQ(TRegistry::HiveFileName(HKEY_LOCAL_MACHINE), "/elsewhere/registry-machine.json");
  }
  TRegistry reg;
  EXPECT_EQ(reg.RootKey(), HKEY_CURRENT_USER);
  // A root other than the two hives raises.
  EXPECT_THROW(reg.SetRootKey(0x80000000u), ERegistryException);
}

}  // namespace
}  // namespace win
