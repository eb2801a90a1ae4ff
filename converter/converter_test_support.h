#pragma once
// Shared by the converter's tests: outside programs, the tile streams and their colours, a test with its own
// folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "converter/converter.h"
#include "testing/heif/heif_builder.h"
#include "testing/heif/image_io.h"
#include "testing/support/temp_dir.h"

extern char** environ;

namespace zentrix::testing {

namespace fs = std::filesystem;

using testsupport::TempDir;

inline bool HaveProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

// Runs a program found in PATH with its output thrown away; its exit code, or -1.
inline int RunQuiet(const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline heiffix::HevcStream Stream(const std::string& name) {
  heiffix::HevcStream s;
  std::string error;
  EXPECT_TRUE(heiffix::LoadAnnexB(std::string(LUMORA_HEIF_FIXTURE_DIR) + "/" + name, s, &error)) << error;
  return s;
}

// The colours of the tiles of colour8.hevc and colour10.hevc (make_tile_streams.py).
inline const std::vector<std::array<int, 3>>& TileColours() {
  static const std::vector<std::array<int, 3>> colours = {
      {220, 40, 40},  {40, 200, 60}, {50, 70, 220},   {230, 210, 50}, {200, 60, 200},  {60, 210, 210},
      {240, 140, 30}, {120, 60, 20}, {150, 150, 150}, {30, 30, 30},   {250, 250, 250}, {100, 160, 40}};
  return colours;
}

// The tile colour nearest to a pixel: which tile landed there.
inline int NearestTile(const std::uint8_t* p, int tileCount = 12) {
  int best = -1;
  long bestDistance = 0;
  for (int i = 0; i < tileCount; ++i) {
    const auto& c = TileColours()[i];
    long d = 0;
    for (int k = 0; k < 3; ++k) d += long(p[k] - c[k]) * (p[k] - c[k]);
    if (best < 0 || d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

// A test with its own folder and readers of the converter's output.
class ConversionTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = dir / name;
    EXPECT_TRUE(heiffix::WriteFileBytes(path, bytes));
    return path;
  }
  heiffix::TestImage Png(const std::string& path) {
    heiffix::TestImage image;
    EXPECT_TRUE(heiffix::ReadPng(path, image)) << path;
    return image;
  }
  heiffix::TestImage Jpeg(const std::string& path, std::vector<heiffix::JpegMarker>* markers = nullptr) {
    heiffix::TestImage image;
    EXPECT_TRUE(heiffix::ReadJpeg(path, image, markers)) << path;
    return image;
  }
  // The converter never replaces a file: a test that converts into a name it has used before removes the
  // earlier output first.
  bool ConvertAgain(std::uintptr_t code, const std::string& source, const std::string& target) {
    std::filesystem::remove(target);
    return zentrix::ConvertFile(code, source, target);
  }
  // Only the given files in the folder: no temporary file stays behind.
  void ExpectFolderHolds(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    EXPECT_EQ(dir.Names(), names);
  }
};

inline bool HasExifSegment(const std::vector<heiffix::JpegMarker>& markers) {
  for (const auto& m : markers) {
    if (m.code == 0xE1) return true;
  }
  return false;
}

}  // namespace zentrix::testing
