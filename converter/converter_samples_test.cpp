// Real pictures: each $LUMORA_SAMPLES/heif/<name>.heic with its <name>.json
// {"code": 601|602, "width": W, "height": H, "exif": bool, "reference": "<name>.png" (optional)}.
// Without a reference picture, libheif's decoding of the file's primary image (heif-convert's) serves as one
// when heif-convert is installed; our JPEG is then held to heif-convert's JPEG of the same file: its
// fidelity, its size from above, and its ICC profile.
// Every sample is checked and reported on its own: one that fails does not hide the others.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "converter/converter.h"
#include "converter/converter_protocol.h"
#include "converter/converter_test_support.h"
#include "platform/rtl/file_io.h"

namespace {

using namespace zentrix::testing;

int FailuresSoFar() {
  const testing::TestResult* result = testing::UnitTest::GetInstance()->current_test_info()->result();
  int failures = 0;
  for (int i = 0; i < result->total_part_count(); ++i) failures += result->GetTestPartResult(i).failed() ? 1 : 0;
  return failures;
}

// The place of the primary image among the file's top-level images as heif-info lists them (from 1), or 0.
int PrimaryImagePlace(const fs::path& picture, const TempDir& dir) {
  const std::string listing = dir / (picture.stem().string() + ".info.txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, listing.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const std::string path = picture.string();
  char* argv[] = {const_cast<char*>("heif-info"), const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
  std::ifstream in(listing);
  std::string line;
  int place = 0;
  while (std::getline(in, line)) {
    if (line.rfind("image: ", 0) != 0) continue;  // top-level images start their line; the rest is indented
    ++place;
    if (line.find(", primary") != std::string::npos) return place;
  }
  return 0;
}

// heif-convert's picture of the file's primary image as `target` (with its suffix's format and, for a
// JPEG, quality 95): the path written, or empty when heif-convert failed. A file of several top-level
// images gives one picture each, "<stem>-1<suffix>" on, in heif-info's order.
std::string HeifConvert(const fs::path& picture, const fs::path& target, const TempDir& dir) {
  std::vector<std::string> args = {"heif-convert"};
  if (target.extension() == ".jpg") args.insert(args.end(), {"-q", "95"});
  args.insert(args.end(), {picture.string(), target.string()});
  if (RunQuiet(args) != 0) return {};
  if (fs::exists(target)) return target;
  const int place = PrimaryImagePlace(picture, dir);
  if (place <= 0) return {};
  const fs::path numbered =
      target.parent_path() / (target.stem().string() + "-" + std::to_string(place) + target.extension().string());
  return fs::exists(numbered) ? numbered.string() : std::string();
}

// One sample; an ASSERT here ends this sample only.
void CheckSample(const fs::path& json, const fs::path& picture, const TempDir& dir) {
  std::string text;
  ASSERT_TRUE(rtl::ReadWholeFile(json.string(), text, 1 << 20)) << "cannot read " << json;
  const nlohmann::json expected = nlohmann::json::parse(text, nullptr, false);
  ASSERT_TRUE(expected.is_object()) << "unreadable " << json;
  ASSERT_TRUE(expected.contains("code") && expected["code"].is_number_integer()) << "no code in " << json;
  const std::string stem = picture.stem().string();
  const std::string out = dir / (stem + ".jpg");
  ASSERT_TRUE(zentrix::ConvertFile(expected["code"].get<int>(), picture.string(), out)) << "nothing written";
  heiffix::TestImage image;
  std::vector<heiffix::JpegMarker> markers;
  ASSERT_TRUE(heiffix::ReadJpeg(out, image, &markers)) << "not a JPEG";
  EXPECT_EQ(image.width, expected.value("width", 0u));
  EXPECT_EQ(image.height, expected.value("height", 0u));
  const bool exif = !markers.empty() && markers.front().code == 0xE1 && markers.front().data.size() > 6 &&
                    std::equal(markers.front().data.begin(), markers.front().data.begin() + 6, "Exif\0\0");
  EXPECT_EQ(exif, expected.value("exif", false));

  // The reference: the sample's own picture, else libheif's decoding.
  const bool haveHeifConvert = HaveProgram("heif-convert");
  heiffix::TestImage reference;
  if (expected.contains("reference") && expected["reference"].is_string()) {
    const fs::path path = json.parent_path() / expected["reference"].get<std::string>();
    ASSERT_TRUE(heiffix::ReadPng(path.string(), reference)) << path;
  } else if (haveHeifConvert) {
    const std::string path = HeifConvert(picture, dir / (stem + ".ref.png"), dir);
    ASSERT_FALSE(path.empty()) << "heif-convert failed";
    ASSERT_TRUE(heiffix::ReadPng(path, reference)) << path;
    // The decoding against libheif's, both without JPEG's loss (hard edges do not survive 4:2:0).
    const std::string ours = dir / (stem + ".png");
    ASSERT_TRUE(zentrix::ConvertFile(zentrix::ZENTRIX_HEIC_TO_PNG, picture.string(), ours)) << "no PNG written";
    heiffix::TestImage png;
    ASSERT_TRUE(heiffix::ReadPng(ours, png));
    EXPECT_GE(PsnrAgainstLibheif(png, reference), 45.0) << "not what libheif decodes";
  } else {
    return;
  }

  // Our JPEG as faithful as heif-convert's, where it writes one (it writes none of more than 8 bits).
  const std::string theirs = haveHeifConvert ? HeifConvert(picture, dir / (stem + ".heif-convert.jpg"), dir) : "";
  if (theirs.empty()) {
    EXPECT_GE(PsnrAgainstLibheif(image, reference), 38.0);
    return;
  }
  const TFidelity f = CompareFidelity(out, theirs, reference);
  // The colours as heif-convert carries them: the picture's ICC profile, byte for byte, or none.
  const std::vector<std::uint8_t> ourProfile = heiffix::ReadJpegIccProfile(out);
  const std::vector<std::uint8_t> theirProfile = heiffix::ReadJpegIccProfile(theirs);
  std::printf("[  SAMPLE  ] %s: ours %.2f dB %ju bytes profile %s, heif-convert's %.2f dB %ju bytes profile %s\n",
              stem.c_str(), f.ours, f.oursBytes, ourProfile.empty() ? "no" : "yes", f.theirs, f.theirsBytes,
              theirProfile.empty() ? "no" : "yes");
  ExpectFidelityOfHeifConvert(f);
  EXPECT_EQ(ourProfile, theirProfile) << "the ICC profile is not heif-convert's";
}

// heif-convert's pictures of a file whose primary image is the second of two: ours is compared with the
// primary's, whatever the samples folder holds.
TEST(ConverterSamples, SeveralTopLevelImagesAreComparedByThePrimary) {
  if (!HaveProgram("heif-convert") || !HaveProgram("heif-info")) GTEST_SKIP() << "no heif-convert or heif-info";
  TempDir dir;
  heiffix::THeifBuilder builder(Stream("colour8.hevc"));
  builder.AddImage(0);
  builder.SetPrimary(builder.AddImage(5));
  const fs::path picture = dir / "two.heic";
  ASSERT_TRUE(heiffix::WriteFileBytes(picture.string(), builder.Build()));
  const fs::path json = dir / "two.json";
  std::ofstream(json) << R"({"code": 601, "width": 64, "height": 64, "exif": false})";
  TempDir work;
  CheckSample(json, picture, work);
  EXPECT_TRUE(fs::exists(work / "two.ref-2.png")) << "heif-convert wrote one picture per image";
}

TEST(ConverterSamples, ConvertsEverySample) {
  const char* root = std::getenv("LUMORA_SAMPLES");
  if (!root || !*root) GTEST_SKIP() << "LUMORA_SAMPLES is not set";
  const fs::path folder = fs::path(root) / "heif";
  if (!fs::is_directory(folder)) GTEST_SKIP() << folder << " does not exist";
  std::vector<fs::path> descriptions;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".json") descriptions.push_back(entry.path());
  }
  std::sort(descriptions.begin(), descriptions.end());
  TempDir dir;
  std::vector<std::string> failed;
  int count = 0;
  for (const fs::path& json : descriptions) {
    fs::path picture = fs::path(json).replace_extension(".heic");
    if (!fs::exists(picture)) picture.replace_extension(".heif");
    if (!fs::exists(picture)) picture.replace_extension(".hif");
    const std::string name = json.stem().string();
    const int before = FailuresSoFar();
    {
      SCOPED_TRACE(picture.string());
      if (fs::exists(picture)) {
        CheckSample(json, picture, dir);
      } else {
        ADD_FAILURE() << "no picture beside " << json;
      }
    }
    const bool ok = FailuresSoFar() == before;
    std::printf("[  SAMPLE  ] %s %s\n", name.c_str(), ok ? "OK" : "FAILED");
    if (!ok) failed.push_back(name);
    ++count;
  }
  EXPECT_GT(count, 0) << "no samples in " << folder;
  std::string list;
  for (const auto& name : failed) list += " " + name;
  EXPECT_TRUE(failed.empty()) << failed.size() << " of " << count << " samples failed:" << list;
}

}  // namespace
