/*
 * Checks FindOnPath against a temporary folder that holds an executable 7zz, a non-executable 7zz
 * and a folder named 7zz. Each case pairs a program and a PATH-like list with the expected answer.
 */
#include "platform/programs/archive_tool/archive_tool_protocol.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "testing/support/temp_dir.h"

namespace archive_tool {
namespace {

TEST(ArchiveToolProtocol, FindOnPathLooksForAnExecutableFile) {
  testsupport::TempDir dir{"lumora-onpath"};
  const std::string runnable = dir.Write("bin/7zz", "#!/bin/sh\n");
  chmod(runnable.c_str(), 0755);
  const std::string plain = dir.Write("data/7zz", "not a program");
  chmod(plain.c_str(), 0644);
  // Writing a file inside makes folder/7zz a directory.
  dir.Write("folder/7zz/inside", "");  // a folder of that name
  const std::string bin = dir / "bin", data = dir / "data", folder = dir / "folder";
  struct Case {
    std::string program, path;
    bool found;
  } cases[] = {
      {"7zz", bin, true},     {"7zz", data + ":" + folder + ":" + bin, true},  // the later folder counts too
      {"7zz", data, false},                                                    // not executable
      {"7zz", folder, false},                                                  // not a file
      {"7zz", "", false},     {"7zz", "/nonexistent", false},
      {"", bin, false},       {"bin/7zz", dir.Path(), false},  // a name, never a path
  };
  // Streaming the program and path names the failing case.
  for (const Case& c : cases) EXPECT_EQ(FindOnPath(c.program, c.path), c.found) << c.program << " in " << c.path;
}

}  // namespace
}  // namespace archive_tool
