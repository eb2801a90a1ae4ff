/*
 * Builds the manifest text from a generated scenario and the paths its sources were written to.
 * ManifestJson records each written source (a DeviceJson entry or a bare path), then every asset
 * through AssetJson, the membership lists of albums and persons, and the two older photo-database
 * picture lists through PicturesJson. File sizes and SHA-256 digests are computed by generating
 * each asset's bytes again with AssetFileBytes and MovieFileBytes. The ordered JSON type keeps
 * keys in insertion order, so the text comes out in the same order on every run.
 */
#include "testing/scenario/manifest.h"

#include <openssl/evp.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "testing/scenario/library_files.h"
#include "testing/scenario/media_files.h"

namespace lumora::scenario {

namespace {

using Json = nlohmann::ordered_json;

// One-shot digest through OpenSSL's EVP interface, written as two lowercase hex digits per byte;
// SHA-256 gives 32 bytes, so 64 characters.
std::string Sha256Hex(const std::vector<uint8_t>& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  char two[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

// A value outside the switch comes back as an empty string.
const char* TypeName(TAssetType type) {
  switch (type) {
    case TAssetType::heic: return "heic";
    case TAssetType::jpeg: return "jpeg";
    case TAssetType::video: return "video";
  }
  return "";
}

// Any layout other than psv1 or psv2 is named psv3.
const char* LayoutName(testing::TPhotosLayout layout) {
  return layout == testing::TPhotosLayout::psv1 ? "psv1" : layout == testing::TPhotosLayout::psv2 ? "psv2" : "psv3";
}

Json AssetJson(const TScenario& s, const TAsset& a) {
  Json albums = Json::array(), persons = Json::array();
  // Albums and persons are stored on the asset as indexes into the scenario's lists and written
  // here by title and name.
  for (int i : a.albums) albums.push_back(s.albums[static_cast<size_t>(i)].title);
  for (int i : a.persons) persons.push_back(s.persons[static_cast<size_t>(i)].name);
  // The whole file is generated again here just to measure and hash it, so each asset costs a full
  // generation while the manifest is built.
  const std::vector<uint8_t> file = AssetFileBytes(s, a);
  Json j = {{"id", a.id},
            {"devicePath", a.DevicePath()},
            {"fileName", a.fileName},
            {"deviceCopyName", DeviceCopyName(a.DevicePath())},
            {"type", TypeName(a.type)},
            {"livePhoto", a.livePhoto},
            {"taken", a.taken},
            {"takenUtc", UtcText(a.taken)},
            {"width", a.width},
            {"height", a.height},
            {"favorite", a.favorite},
            {"albums", albums},
            {"persons", persons},
            {"thumbIndex", a.thumbIndex},
            {"thumbSeed", a.thumbSeed},
            {"size", file.size()},
            {"sha256", Sha256Hex(file)}};
  // Movie fields appear only for Live Photos; other assets have no movie keys at all rather than
  // empty ones.
  if (a.livePhoto) {
    const std::vector<uint8_t> movie = MovieFileBytes(a);
    j["movieDevicePath"] = a.MoviePath();
    j["movieDeviceCopyName"] = DeviceCopyName(a.MoviePath());
    j["movieSize"] = movie.size();
    j["movieSha256"] = Sha256Hex(movie);
  }
  return j;
}

Json PicturesJson(const std::vector<TSyncedPicture>& pictures, TPhotoDatabaseKind kind) {
  Json formats = Json::array();
  // Every picture of one database kind lists the same thumbnail formats.
  for (const TPdbFormat& f : PhotoDatabaseFormats(kind))
    formats.push_back({{"format", f.format}, {"width", f.width}, {"height", f.height}});
  Json out = Json::array();
  for (const TSyncedPicture& p : pictures) {
    Json j = {{"id", p.id},
              {"album", p.album},
              {"seed", p.seed},
              {"thumbnails", formats},
              {"copyName", std::to_string(p.id) + ".jpg"}};
    // Only iPod pictures marked full-resolution get a full-resolution path under Photos/, with an
    // upper-case .JPG copy name beside the lower-case .jpg one.
    if (kind == TPhotoDatabaseKind::ipod && p.fullResolution) {
      j["fullResolutionPath"] = "Photos/" + FullResolutionPath(p);
      j["fullResolutionCopyName"] = std::to_string(p.id) + ".JPG";
    }
    out.push_back(j);
  }
  return out;
}

Json DeviceJson(const std::string& path, const TDeviceOptions& d) {
  Json thumbs = Json::array();
  for (TThumbFile t : d.thumbnails) thumbs.push_back(ThumbFileName(t));
  return {{"path", path},
          {"udid", d.udid},
          {"name", d.name},
          {"productType", d.productType},
          {"productVersion", d.productVersion},
          {"layout", LayoutName(d.layout)},
          {"thumbnails", thumbs},
          {"media", d.media}};
}

}  // namespace

std::string ManifestJson(const TScenario& s, const TManifestSources& sources) {
  Json j;
  j["generator"] = "lumora-make-fixture";
  Json src = Json::object();
  // An empty path means the source was not written, so its key is left out; the same device
  // options describe both the simulated device and the plain backup.
  if (!sources.devices.empty()) src["simulatedDevice"] = DeviceJson(sources.devices, sources.device);
  if (!sources.backup.empty()) src["backup"] = DeviceJson(sources.backup, sources.device);
  if (!sources.encryptedBackup.empty()) {
    src["encryptedBackup"] = DeviceJson(sources.encryptedBackup, sources.encryptedDevice);
    // Set after DeviceJson so the encrypted entry carries the same fields as the plain one plus
    // this flag.
    src["encryptedBackup"]["encrypted"] = true;
  }
  if (!sources.windowsIpod.empty()) src["windowsIpod"] = {{"path", sources.windowsIpod}};
  if (!sources.macIpodImage.empty()) src["macIpodImage"] = {{"path", sources.macIpodImage}};
  if (!sources.photoCache.empty()) src["photoCache"] = {{"path", sources.photoCache}};
  j["sources"] = src;
  j["phoneSize"] = s.phoneSize;

  Json assets = Json::array();
  for (const TAsset& a : s.assets) assets.push_back(AssetJson(s, a));
  j["assets"] = assets;
  Json albums = Json::array(), persons = Json::array();
  // Membership is found by scanning all assets for each album (and below for each person), giving
  // ids in asset order; the cost grows as albums times assets.
  for (size_t i = 0; i < s.albums.size(); ++i) {
    Json members = Json::array();
    for (const TAsset& a : s.assets)
      for (int k : a.albums)
        if (static_cast<size_t>(k) == i) members.push_back(a.id);
    albums.push_back({{"id", s.albums[i].id}, {"title", s.albums[i].title}, {"assets", members}});
  }
  for (size_t i = 0; i < s.persons.size(); ++i) {
    Json members = Json::array();
    for (const TAsset& a : s.assets)
      for (int k : a.persons)
        if (static_cast<size_t>(k) == i) members.push_back(a.id);
    persons.push_back({{"id", s.persons[i].id}, {"name", s.persons[i].name}, {"assets", members}});
  }
  j["albums"] = albums;
  j["persons"] = persons;
  j["syncedPictures"] = PicturesJson(s.synced, TPhotoDatabaseKind::device);
  j["ipodPictures"] = PicturesJson(s.ipod, TPhotoDatabaseKind::ipod);
  j["ipodCameraRoll"] = s.ipodCameraRoll;
  // Indented by two spaces and ended with a newline.
  return j.dump(2) + "\n";
}

}  // namespace lumora::scenario
