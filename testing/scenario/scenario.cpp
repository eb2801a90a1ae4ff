/*
 * Generates a repeatable camera roll: MakeScenario adds the fixed standard set (albums, persons,
 * seven assets and the pictures of the older photo databases) when asked, then the generated
 * assets, then gives each asset its thumbnail record and seed. Every value follows from the
 * options and an asset's position, so two runs with the same options give the same scenario. The
 * TAsset path helpers, DeviceCopyName and UtcText turn an asset's fields into the device paths,
 * copy names and time text that the writers and the manifest use.
 */
#include "testing/scenario/scenario.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace lumora::scenario {

namespace {

// 2024-06-10 09:15:00 UTC.
constexpr int64_t kFirstTaken = 1718010900;
constexpr int64_t kDay = 86400;

// Pictures of a phone, and the small ones that keep a test's files light.
constexpr int kPhoneWidth = 4032, kPhoneHeight = 3024;
constexpr int kSmallWidth = 384, kSmallHeight = 256;
constexpr int kMovieWidth = 320, kMovieHeight = 240;

// Thumbnail pictures differ among this many seeds.
constexpr int kThumbSeeds = 16;

// Scrambles the bits of a 32-bit value so that neighbouring inputs give unrelated outputs; it
// spreads the generated sizes below.
uint32_t Mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

// Portrait swaps the sides, giving 3024 x 4032 at phone size and 256 x 384 otherwise.
void SetPictureSize(TAsset& a, bool phoneSize, bool portrait = false) {
  a.width = phoneSize ? kPhoneWidth : kSmallWidth;
  a.height = phoneSize ? kPhoneHeight : kSmallHeight;
  if (portrait) std::swap(a.width, a.height);
}

void AddStandard(TScenario& s) {
  // The rows below name albums and persons by position in these lists, not by id: album 0 is
  // "Summer Trip".
  s.albums = {{101, "Summer Trip"}, {102, "Family"}, {103, "Rome/Paris: May"}};
  s.persons = {{1, "Alice"}, {2, "Björn"}};
  struct Row {
    const char* folder;
    const char* file;
    TAssetType type;
    bool live;
    int64_t after;  // seconds after the first
    std::vector<int> albums, persons;
    bool favorite, portrait;
  };
  const Row rows[] = {
      {"100APPLE", "IMG_0001.HEIC", TAssetType::heic, false, 0, {0}, {0}, true, false},
      {"100APPLE", "IMG_0002.HEIC", TAssetType::heic, true, 65, {0}, {0, 1}, false, false},
      {"100APPLE", "IMG_0003.JPG", TAssetType::jpeg, false, 5 * 3600, {1}, {1}, false, true},
      {"100APPLE", "IMG_0004.MOV", TAssetType::video, false, kDay, {0}, {}, false, false},
      {"100APPLE", "IMG_0005.MP4", TAssetType::video, false, 2 * kDay, {}, {}, false, false},
      {"100APPLE", "Fika på café ✓.JPG", TAssetType::jpeg, false, 40 * kDay, {2}, {}, false, false},
      {"101APPLE", "IMG_0001.HEIC", TAssetType::heic, false, 400 * kDay, {1, 2}, {0}, false, false},
  };
  for (const Row& r : rows) {
    TAsset a;
    // Ids count from 1 in insertion order, so the standard assets are 1 to 7 and generated ones
    // follow.
    a.id = static_cast<int32_t>(s.assets.size() + 1);
    a.folder = r.folder;
    a.fileName = r.file;
    a.type = r.type;
    a.livePhoto = r.live;
    a.taken = kFirstTaken + r.after;
    if (r.type == TAssetType::video) {
      a.width = kMovieWidth;
      a.height = kMovieHeight;
    } else {
      SetPictureSize(a, s.phoneSize, r.portrait);
    }
    a.albums = r.albums;
    a.persons = r.persons;
    a.favorite = r.favorite;
    s.assets.push_back(a);
  }
  s.synced = {{100, 21, 640, 480, "From iTunes", false, kFirstTaken - 30 * kDay}};
  s.ipod = {{100, 31, 640, 480, "Holiday", true, kFirstTaken - 300 * kDay},
            {101, 32, 480, 640, "Holiday", true, kFirstTaken - 299 * kDay},
            {102, 33, 640, 480, "Holiday", false, kFirstTaken - 298 * kDay}};
  s.ipodCameraRoll = {"DCIM/100APPLE/IMG_0001.JPG", "DCIM/100APPLE/IMG_0002.JPG"};
}

// A fixed kind is returned for every asset; mixed repeats a pattern of ten by g % 10: 9 is a
// video, odd values are JPEG and even ones HEIC, with 2 and 6 Live Photos, so each ten holds 5
// HEIC (2 live), 4 JPEG and 1 video.
TAssetType KindOf(const TScenarioOptions& o, int g, bool& live) {
  live = false;
  switch (o.kinds) {
    case TAssetKinds::heic: return TAssetType::heic;
    case TAssetKinds::jpeg: return TAssetType::jpeg;
    case TAssetKinds::video: return TAssetType::video;
    case TAssetKinds::mixed: break;
  }
  const int r = g % 10;
  if (r == 9) return TAssetType::video;
  if (r % 2 == 1) return TAssetType::jpeg;
  live = r == 2 || r == 6;
  return TAssetType::heic;
}

void AddGenerated(TScenario& s, const TScenarioOptions& o) {
  // Generated albums and persons are appended after the standard ones; these offsets turn a
  // generated index into a position in the lists.
  const int firstAlbum = static_cast<int>(s.albums.size());
  const int firstPerson = static_cast<int>(s.persons.size());
  for (int i = 0; i < o.albums; ++i) s.albums.push_back({1001 + i, "Album " + std::to_string(i + 1)});
  for (int i = 0; i < o.persons; ++i) s.persons.push_back({101 + i, "Person " + std::to_string(i + 1)});
  // Numbering continues after the standard assets, so with them the first generated file is
  // IMG_0008.
  const int firstNumber = static_cast<int>(s.assets.size()) + 1;
  // Standard assets use 100APPLE and 101APPLE, so generated folders start at 102APPLE with them
  // and at 100APPLE without; each folder takes 1000 assets, and g = 1500 goes to 103APPLE when the
  // standard assets are present.
  const int firstFolder = o.standard ? 102 : 100;
  for (int g = 0; g < o.assets; ++g) {
    TAsset a;
    a.id = static_cast<int32_t>(s.assets.size() + 1);
    bool live = false;
    a.type = KindOf(o, g, live);
    a.livePhoto = live;
    char folder[16], name[32];
    std::snprintf(folder, sizeof folder, "%03dAPPLE", firstFolder + g / 1000);
    // File numbers run from 1 to 9999 and wrap: without standard assets g = 9998 is IMG_9999 and g
    // = 9999 is IMG_0001; one folder holds 1000 consecutive numbers, so names never repeat within
    // a folder.
    const int number = (firstNumber + g - 1) % 9999 + 1;
    // Every third block of ten generated assets gives its videos .MP4, the others .MOV: g = 9 and
    // 19 are MOV, g = 29 is MP4.
    const char* ext = a.type == TAssetType::heic   ? "HEIC"
                      : a.type == TAssetType::jpeg ? "JPG"
                      : (g / 10) % 3 == 2          ? "MP4"
                                                   : "MOV";
    std::snprintf(name, sizeof name, "IMG_%04d.%s", number, ext);
    a.folder = folder;
    a.fileName = name;
    // Generated assets start three days after the first standard one and follow every 30 minutes.
    a.taken = kFirstTaken + 3 * kDay + int64_t{g} * 1800;
    if (a.type == TAssetType::video) {
      a.width = kMovieWidth;
      a.height = kMovieHeight;
    } else {
      SetPictureSize(a, s.phoneSize);
    }
    // Every third asset joins one generated album in turn (g = 0 the first, g = 3 the second), and
    // every fourth joins a generated person the same way.
    if (o.albums > 0 && g % 3 == 0) a.albums.push_back(firstAlbum + (g / 3) % o.albums);
    if (o.persons > 0 && g % 4 == 0) a.persons.push_back(firstPerson + (g / 4) % o.persons);
    a.favorite = g % 10 == 5;
    s.assets.push_back(a);
  }
  // Without a total or without generated assets, no sizes are set here.
  if (o.totalBytes == 0 || o.assets == 0) return;
  // Mixed sizes: weights spread evenly over a logarithmic scale of 1 to 100, scaled to the total.
  std::vector<double> weights;
  double sum = 0;
  for (int g = 0; g < o.assets; ++g) {
    // Each weight is 100 raised to a mixed value in [0, 1), so it lies from 1 to just under 100,
    // spread evenly on a log scale and fixed by the asset's position.
    weights.push_back(std::exp(std::log(100.0) * (Mix(static_cast<uint32_t>(g) + 1) / 4294967296.0)));
    sum += weights.back();
  }
  // Only the generated assets, the last o.assets in the list, are sized; each gets its share of
  // the total rounded down, so their sizes add up to at most the total.
  const size_t first = s.assets.size() - static_cast<size_t>(o.assets);
  for (int g = 0; g < o.assets; ++g)
    s.assets[first + g].size = static_cast<uint64_t>(static_cast<double>(o.totalBytes) * weights[g] / sum);
}

}  // namespace

std::string TAsset::DevicePath() const { return "DCIM/" + folder + "/" + fileName; }

// Replaces everything after the last dot: DCIM/100APPLE/IMG_0002.HEIC gives
// DCIM/100APPLE/IMG_0002.MOV; assets that are not Live Photos get an empty path.
std::string TAsset::MoviePath() const {
  if (!livePhoto) return {};
  const std::string path = DevicePath();
  return path.substr(0, path.rfind('.')) + ".MOV";
}

// Case-sensitive: only videos whose name ends in upper-case ".MP4" count.
bool TAsset::IsMp4() const {
  return type == TAssetType::video && fileName.size() > 4 && fileName.substr(fileName.size() - 4) == ".MP4";
}

TScenario MakeScenario(const TScenarioOptions& options) {
  TScenario s;
  s.phoneSize = options.phoneSize;
  if (options.standard) AddStandard(s);
  AddGenerated(s, options);
  for (size_t i = 0; i < s.assets.size(); ++i) {
    // The thumbnail record follows list position from 0, while the seed is 1 + id mod 16: id 16
    // gives 1 and id 17 gives 2.
    s.assets[i].thumbIndex = static_cast<int32_t>(i);
    s.assets[i].thumbSeed = 1 + s.assets[i].id % kThumbSeeds;
  }
  return s;
}

// Drops every four-character run spelling DCIM in any case, then every slash:
// DCIM/100APPLE/IMG_0001.HEIC becomes 100APPLEIMG_0001.HEIC.
std::string DeviceCopyName(const std::string& devicePath) {
  std::string out;
  for (size_t i = 0; i < devicePath.size();) {
    if (i + 4 <= devicePath.size()) {
      std::string word = devicePath.substr(i, 4);
      for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (word == "DCIM") {
        i += 4;
        continue;
      }
    }
    out += devicePath[i++];
  }
  std::string name;
  for (char c : out)
    if (c != '/') name += c;
  return name;
}

// Formats seconds since 1970 as UTC text in the form year-month-day hours:minutes:seconds, using
// gmtime_r.
std::string UtcText(int64_t unixTime) {
  const std::time_t t = static_cast<std::time_t>(unixTime);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

}  // namespace lumora::scenario
