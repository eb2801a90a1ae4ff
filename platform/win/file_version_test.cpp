/*
 * Checks that the test binary, found through /proc/self/exe, carries the build's numbers, while a
 * program elsewhere, a plain file, a missing path and an empty name give false with zeros.
 */
#include "platform/win/file_version.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

namespace win {
namespace {

TEST(FileVersion, OwnProgramsCarryTheBuildVersionOthersNone) {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  // Starting at 9 shows that every number is overwritten.
  unsigned major = 9, minor = 9, release = 9, build = 9;
  ASSERT_TRUE(GetFileVersionNumbers(std::string(self, n), major, minor, release, build));
  EXPECT_EQ(major, 4u);
  EXPECT_EQ(minor, 2u);
  EXPECT_EQ(release, 0u);
  EXPECT_EQ(build, 0u);

  for (const char* other : {"/bin/sh", "/etc/hostname", "/no/such/file.dll", ""}) {
    major = minor = release = build = 9;
    EXPECT_FALSE(GetFileVersionNumbers(other, major, minor, release, build)) << other;
    EXPECT_EQ(major + minor + release + build, 0u) << other;
  }
}

}  // namespace
}  // namespace win
