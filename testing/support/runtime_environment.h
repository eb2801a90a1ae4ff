#pragma once
// Tests only: the message layer's private folders (scoped_env.h) for a whole GoogleTest program.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "testing/support/scoped_env.h"

namespace testsupport {

// RuntimeFolders for a whole test program, from before the first test to after the last:
//   ::testing::AddGlobalTestEnvironment(new testsupport::RuntimeFoldersEnvironment(...));
class RuntimeFoldersEnvironment : public ::testing::Environment {
 public:
  explicit RuntimeFoldersEnvironment(RuntimeFolders::Which which = RuntimeFolders::kBoth,
                                     std::string_view prefix = "lumora-rt")
      : FWhich(which), FPrefix(prefix) {}
  void SetUp() override { FFolders.emplace(FWhich, FPrefix); }
  void TearDown() override { FFolders.reset(); }
  const RuntimeFolders& Folders() const { return *FFolders; }

 private:
  RuntimeFolders::Which FWhich;
  std::string FPrefix;
  std::optional<RuntimeFolders> FFolders;
};

}  // namespace testsupport
