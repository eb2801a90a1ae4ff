// Real pictures: each $LUMORA_SAMPLES/heif/<name>.heic with its <name>.json
// {"code": 601|602, "width": W, "height": H, "exif": bool, "reference": "<name>.png" (optional)}.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "converter/converter.h"
#include "converter/converter_test_util.h"

namespace {

using namespace zxtest;

TEST(ConverterSamples, ConvertsEverySample) {
  const char* root = std::getenv("LUMORA_SAMPLES");
  if (!root || !*root) GTEST_SKIP() << "LUMORA_SAMPLES is not set";
  const fs::path folder = fs::path(root) / "heif";
  if (!fs::is_directory(folder)) GTEST_SKIP() << folder << " does not exist";
  TempDir dir;
  int count = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".json") continue;
    const fs::path picture = fs::path(entry.path()).replace_extension(".heic");
    if (!fs::exists(picture)) continue;
    SCOPED_TRACE(picture.string());
    std::ifstream in(entry.path());
    const nlohmann::json expected = nlohmann::json::parse(in, nullptr, false);
    ASSERT_TRUE(expected.is_object());
    const std::string out = dir / (picture.stem().string() + ".jpg");
    ASSERT_TRUE(zentrix::ConvertFile(expected.at("code").get<int>(), picture.string(), out));
    heiffix::TestImage image;
    std::vector<heiffix::JpegMarker> markers;
    ASSERT_TRUE(heiffix::ReadJpeg(out, image, &markers));
    EXPECT_EQ(image.width, expected.at("width").get<std::uint32_t>());
    EXPECT_EQ(image.height, expected.at("height").get<std::uint32_t>());
    const bool exif = !markers.empty() && markers.front().code == 0xE1 && markers.front().data.size() > 6 &&
                      std::equal(markers.front().data.begin(), markers.front().data.begin() + 6, "Exif\0\0");
    EXPECT_EQ(exif, expected.value("exif", false));
    if (expected.contains("reference")) {
      heiffix::TestImage reference;
      ASSERT_TRUE(heiffix::ReadPng((folder / expected["reference"].get<std::string>()).string(), reference));
      EXPECT_GE(heiffix::Psnr(image, reference), 38.0);
    }
    ++count;
  }
  EXPECT_GT(count, 0) << "no samples in " << folder;
}

}  // namespace
