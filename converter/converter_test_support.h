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
#include "converter/converter_protocol.h"
#include "testing/heif/heif_builder.h"
#include "testing/heif/image_io.h"
#include "testing/support/temp_dir.h"

extern char** environ;

namespace zentrix::testing {

namespace fs = std::filesystem;

using testsupport::TempDir;

// The request codes by what they make.
constexpr std::uintptr_t kJpeg = zentrix::ZENTRIX_HEIC_TO_JPEG;
constexpr std::uintptr_t kSingle = zentrix::ZENTRIX_HEIF_TO_JPEG;
constexpr std::uintptr_t kPng = zentrix::ZENTRIX_HEIC_TO_PNG;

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

// A picture turned into one of its eight orientations (0 as it is; 1-3 a quarter turn clockwise each; 4-7
// the same after a left-right mirror).
inline heiffix::TestImage Oriented(const heiffix::TestImage& in, int orientation) {
  const bool swap = orientation % 2 == 1;
  heiffix::TestImage out;
  out.width = swap ? in.height : in.width;
  out.height = swap ? in.width : in.height;
  out.channels = in.channels;
  out.pixels.resize(in.pixels.size());
  for (std::uint32_t y = 0; y < out.height; ++y) {
    for (std::uint32_t x = 0; x < out.width; ++x) {
      std::uint32_t sx = x, sy = y;  // the source pixel of (x, y)
      switch (orientation % 4) {
        case 1: sx = y, sy = in.height - 1 - x; break;
        case 2: sx = in.width - 1 - x, sy = in.height - 1 - y; break;
        case 3: sx = in.width - 1 - y, sy = x; break;
        default: break;
      }
      if (orientation >= 4) sx = in.width - 1 - sx;
      std::copy_n(in.At(sx, sy), in.channels, out.pixels.data() + (std::size_t(y) * out.width + x) * out.channels);
    }
  }
  return out;
}

// The PSNR of our picture, which is as the file stores it, against libheif's decoding, which heif-convert
// turns and cuts to the clean aperture: ours is oriented and placed where it matches best. A clean aperture
// is centred up to its offsets, so the places looked at are the corners and those round the centre. 0 when
// no orientation of ours holds libheif's picture.
inline double PsnrAgainstLibheif(const heiffix::TestImage& ours, const heiffix::TestImage& reference) {
  double best = 0;
  int bestOrientation = -1;
  std::uint32_t bestX = 0, bestY = 0;
  const auto places = [](std::uint32_t spare) {
    std::vector<std::uint32_t> p = {0, spare};
    for (std::uint32_t c = spare / 2 > 0 ? spare / 2 - 1 : 0; c <= spare / 2 + 2 && c <= spare; ++c) p.push_back(c);
    std::sort(p.begin(), p.end());
    p.erase(std::unique(p.begin(), p.end()), p.end());
    return p;
  };
  for (int orientation = 0; orientation < 8; ++orientation) {
    const bool swap = orientation % 2 == 1;
    const std::uint32_t w = swap ? ours.height : ours.width, h = swap ? ours.width : ours.height;
    if (w < reference.width || h < reference.height) continue;
    const heiffix::TestImage turned = orientation == 0 ? ours : Oriented(ours, orientation);
    for (std::uint32_t y : places(h - reference.height)) {
      for (std::uint32_t x : places(w - reference.width)) {
        const double psnr = heiffix::PsnrOfPart(turned, x, y, reference, 3);
        if (psnr > best) best = psnr, bestOrientation = orientation, bestX = x, bestY = y;
      }
    }
  }
  if (bestOrientation < 0) return 0;
  return heiffix::PsnrOfPart(bestOrientation == 0 ? ours : Oriented(ours, bestOrientation), bestX, bestY, reference);
}

inline std::uintmax_t FileBytes(const std::string& path) {
  std::error_code e;
  const std::uintmax_t size = std::filesystem::file_size(path, e);
  return e ? 0 : size;
}

// Our JPEG against heif-convert's of the same file at quality 95, both measured against libheif's decoding:
// what a test expects of our copies' fidelity and size.
struct TFidelity {
  double ours = 0;
  double theirs = 0;
  std::uintmax_t oursBytes = 0;
  std::uintmax_t theirsBytes = 0;
};
inline TFidelity CompareFidelity(const std::string& oursJpeg, const std::string& theirsJpeg,
                                 const heiffix::TestImage& reference) {
  TFidelity f;
  heiffix::TestImage ours, theirs;
  EXPECT_TRUE(heiffix::ReadJpeg(oursJpeg, ours)) << oursJpeg;
  EXPECT_TRUE(heiffix::ReadJpeg(theirsJpeg, theirs)) << theirsJpeg;
  f.ours = PsnrAgainstLibheif(ours, reference);
  f.theirs = heiffix::Psnr(theirs, reference);
  f.oursBytes = FileBytes(oursJpeg);
  f.theirsBytes = FileBytes(theirsJpeg);
  return f;
}
// Ours never more than 0.1 dB below heif-convert's, and no more than 5 % larger than its file unless ours
// is at least 0.5 dB more faithful (more fidelity may cost bytes). A smaller file at equal fidelity is no
// fault.
inline void ExpectFidelityOfHeifConvert(const TFidelity& f, bool sizeBounded = true) {
  EXPECT_GE(f.ours, f.theirs - 0.1) << "ours " << f.ours << " dB, heif-convert's " << f.theirs << " dB";
  if (sizeBounded && f.ours < f.theirs + 0.5) {
    EXPECT_LE(double(f.oursBytes), double(f.theirsBytes) * 1.05)
        << "ours " << f.oursBytes << " bytes at " << f.ours << " dB, heif-convert's " << f.theirsBytes << " bytes at "
        << f.theirs << " dB";
  }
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
