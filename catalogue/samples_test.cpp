// Real-world samples from $LUMORA_SAMPLES (skipped when unset):
//   photo-database/<name> + <name>.json  {"images": N, "albums": M, "album_names": [...]}
//   photos-sqlite/<name>.sqlite + <name>.json  {"layout": "psv1|psv2|psv3", "assets": N, "albums": M,
//   "persons": P} ithmb/<name>.ithmb + <name>.json  {"format": F, "offset": O, "size": S, "width": W,
//   "height": H, "png": "<name>.png"}
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "catalogue/catalogue_test_support.h"
#include "catalogue/idevice.h"
#include "testing/catalogue/catalogue_fixtures.h"
#include "testing/support/temp_dir.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Lists sample inputs in folder under LUMORA_SAMPLES, sorted so the order is stable. An unset
// variable or a missing folder gives an empty list, which each test turns into a skip. JSON files
// never count as samples.
std::vector<fs::path> Samples(const char* folder, const char* extension) {
  std::vector<fs::path> found;
  const char* root = std::getenv("LUMORA_SAMPLES");
  if (!root || !fs::is_directory(fs::path(root) / folder)) return found;
  for (const auto& entry : fs::directory_iterator(fs::path(root) / folder)) {
    const fs::path p = entry.path();
    if (p.extension() == ".json") continue;
    // With an empty extension, a file counts when a sibling named after its full file name plus
    // .json exists, as for photo-database samples; otherwise the extension must match exactly.
    if (extension[0] == '\0' ? fs::exists(fs::path(p.string() + ".json")) : p.extension() == extension) {
      found.push_back(p);
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

// nlohmann's parser throws on a missing or malformed file, and ForEachSample turns that into a
// failure of that one sample.
json ReadJson(const fs::path& path) {
  std::ifstream in(path);
  return json::parse(in);
}

// Counts the failed parts recorded so far for the running test; ForEachSample calls it before and
// after each sample.
int FailedParts() {
  const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
  int failed = 0;
  for (int i = 0; i < result->total_part_count(); ++i) failed += result->GetTestPartResult(i).failed() ? 1 : 0;
  return failed;
}

// Checks every sample on its own: a failed check (an ASSERT inside it, an exception) ends that sample only,
// and each sample's outcome is printed, so one bad file never hides the others.
// (failures counts the failed checks so far.)
void ForEachSample(const std::vector<fs::path>& samples, const std::function<void(const fs::path&)>& check,
                   const std::function<int()>& failures = FailedParts) {
  std::vector<std::string> failed;
  for (const fs::path& p : samples) {
    SCOPED_TRACE(p.string());
    // A sample is ok only when the count has not grown during its check, so failures from earlier
    // samples never count against it.
    const int before = failures();
    try {
      // A fatal ASSERT inside check returns from the lambda only, so the loop goes on to the next
      // sample.
      check(p);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "exception: " << e.what();
    }
    const bool ok = failures() == before;
    std::printf("[ sample   ] %s: %s\n", p.filename().c_str(), ok ? "ok" : "FAILED");
    if (!ok) failed.push_back(p.filename().string());
  }
  if (!failed.empty()) {
    std::string names;
    for (const auto& n : failed) names += " " + n;
    // Adds one more failure that names every failed file, on top of the failures the checks
    // recorded themselves.
    ADD_FAILURE() << failed.size() << " of " << samples.size() << " samples failed:" << names;
  }
}

// A failing sample (here the first and the last, through a fatal check) never hides the ones after it.
TEST(Samples, EverySampleIsCheckedOnItsOwn) {
  ::testing::TestPartResultArray results;
  std::vector<std::string> checked;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    // The intercepted parts go to results and not to the test, so the counter has to read
    // results.size(); FailedParts would not see them.
    ForEachSample(
        {"a", "b", "c"},
        [&](const fs::path& p) {
          checked.push_back(p.string());
          ASSERT_EQ(p.string(), "b");
        },
        [&] { return results.size(); });
  }
  EXPECT_EQ(checked, (std::vector<std::string>{"a", "b", "c"}));
  // Three parts: the failed asserts for "a" and "c", then the summary, which comes last at index
  // 2.
  ASSERT_EQ(results.size(), 3);
  EXPECT_THAT(results.GetTestPartResult(2).message(), ::testing::HasSubstr("2 of 3 samples failed: a c"));
}

TEST(Samples, PhotoDatabase) {
  const auto samples = Samples("photo-database", "");
  if (samples.empty()) GTEST_SKIP() << "no photo-database samples";
  ForEachSample(samples, [](const fs::path& p) {
    const json expected = ReadJson(p.string() + ".json");
    TiDevice dev;
    // Photo-database samples have no extension, so the expectation file is the full name with
    // .json appended.
    EXPECT_TRUE(dev.ReadPhotodatabase(p.string(), ttiDevice));
    EXPECT_EQ(dev.PhotoDatabaseImagesList().Count(), expected.at("images").get<int>());
    EXPECT_EQ(dev.PhotoDatabaseAlbumList().Count(), expected.at("albums").get<int>());
    if (expected.contains("album_names")) {
      std::vector<std::string> names;
      for (int i = 0; i < dev.PhotoDatabaseAlbumList().Count(); ++i) {
        names.push_back(dev.PhotoDatabaseAlbumList().Objects(i)->AlbumName);
      }
      EXPECT_EQ(names, expected.at("album_names").get<std::vector<std::string>>());
    }
  });
}

TEST(Samples, PhotosSqlite) {
  const auto samples = Samples("photos-sqlite", ".sqlite");
  if (samples.empty()) GTEST_SKIP() << "no photos-sqlite samples";
  ForEachSample(samples, [](const fs::path& p) {
    // For the other sample kinds, the expectation file replaces the sample's extension with .json.
    const json expected = ReadJson(p.parent_path() / (p.stem().string() + ".json"));
    // The reader works on its own copy (opening it applies a -wal), never on the sample.
    testsupport::TempDir dir;
    fs::copy_file(p, dir / "pdsq.qlx");
    if (fs::exists(p.string() + "-wal")) fs::copy_file(p.string() + "-wal", dir / "pdsq.qlx-wal");
    TiDevice dev;
    dev.ReadPhotosSqlite(dir / "pdsq.qlx");
    const std::string layout = expected.at("layout").get<std::string>();
    // Any layout string other than psv1 or psv2 is taken as psv3.
    const TPhotoSqliteVersion version = layout == "psv1" ? psv1 : layout == "psv2" ? psv2 : psv3;
    EXPECT_EQ(dev.PhotoSqliteVersion, version);
    EXPECT_EQ(static_cast<int>(dev.PhotosSqliteImagesList().size()), expected.at("assets").get<int>());
    EXPECT_EQ(dev.PhotosSqliteAlbumList().Count(), expected.at("albums").get<int>());
    // A null person list counts as zero persons, which matches a JSON file with no persons field.
    const int persons = dev.PhotosSqlitePersonList() ? static_cast<int>(dev.PhotosSqlitePersonList()->size()) : 0;
    EXPECT_EQ(persons, expected.value("persons", 0));
  });
}

TEST(Samples, IthmbRecords) {
  const auto samples = Samples("ithmb", ".ithmb");
  if (samples.empty()) GTEST_SKIP() << "no ithmb samples";
  ForEachSample(samples, [](const fs::path& p) {
    const json e = ReadJson(p.parent_path() / (p.stem().string() + ".json"));
    TiDevice dev;
    rtl::TMemoryStream out;
    // width_padding and height_padding are optional in the JSON and default to 0.
    ASSERT_TRUE(dev.GenerateAnImageInITHMB(p.string(), e.at("offset").get<int64_t>(), 0, e.at("format").get<int32_t>(),
                                           e.at("width").get<int32_t>(), e.at("height").get<int32_t>(),
                                           e.value("width_padding", 0), e.value("height_padding", 0),
                                           e.at("size").get<int32_t>(), stBitmap, out));
    TBitmapRGB got, expected;
    ASSERT_TRUE(LoadBitmapFromBmp(static_cast<const uint8_t*>(out.Memory()), static_cast<size_t>(out.Size()), got));
    const std::vector<uint8_t> png = testing::ReadFile((p.parent_path() / e.at("png").get<std::string>()).string());
    ASSERT_TRUE(DecodePng(png.data(), png.size(), expected));
    // Decoded pixels may differ from the reference PNG by at most 2 in each channel.
    EXPECT_LE(testing::MaxChannelDifference(got, expected), 2);
  });
}

}  // namespace
}  // namespace lumora
