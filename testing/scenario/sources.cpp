/*
 * Writes one TScenario as each source the catalogue reads: a simulated device folder
 * (Photos.sqlite, thumbnail files, media files and the older photo database), an iTunes backup
 * built by the backup generator, a Windows iPod folder, an HFS+ volume image holding the same iPod
 * files, and a photo cache folder. IpodFiles gathers the iPod's files once as a map from path to
 * bytes, and both iPod writers store that map, so the two iPods hold the same content. For the
 * backup, the library and thumbnail files are written to a work folder beside the target, read
 * back, and handed to the generator as bytes. Failures that the code checks are thrown as
 * std::runtime_error.
 */
#include "testing/scenario/sources.h"

#include <stdlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "testing/backup/backup_generator.h"
#include "testing/hfs/hfs_volume_writer.h"
#include "testing/scenario/file_out.h"
#include "testing/scenario/media_files.h"

namespace lumora::scenario {

namespace fs = std::filesystem;

namespace {

// A temporary folder beside `near`, removed when it goes.
class TWorkFolder {
 public:
  // The parent is made first, because mkdtemp creates only the last component. mkdtemp replaces
  // the XXXXXX in place, so tmpl must be a writable string.
  explicit TWorkFolder(const std::string& near) {
    std::string tmpl = near + ".work-XXXXXX";
    fs::create_directories(fs::path(tmpl).parent_path());
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("cannot make a folder beside " + near);
    FPath = tmpl;
  }
  ~TWorkFolder() {
    // Removal errors go into the error_code, so the destructor never throws.
    std::error_code ec;
    fs::remove_all(FPath, ec);
  }
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

// Each path in the map is relative to root.
void WriteFiles(const std::string& root, const std::map<std::string, std::vector<uint8_t>>& files) {
  for (const auto& [path, bytes] : files) WriteWholeFile(root + "/" + path, bytes);
}

}  // namespace

void WriteSimulatedDevice(md::TSimulatedDeviceFolder& devices, const TScenario& scenario,
                          const TDeviceOptions& options) {
  // The device's description: identity values plus interface and paired flags, stored as indented
  // JSON.
  const nlohmann::json config = {{"values",
                                  {{"UniqueDeviceID", options.udid},
                                   {"ProductType", options.productType},
                                   {"ProductVersion", options.productVersion},
                                   {"DeviceName", options.name}}},
                                 {"interface", 1},
                                 {"paired", 1}};
  devices.AddDevice(options.udid, config.dump(2) + "\n");
  const std::string afc = devices.AfcPath(options.udid);
  // The library is always written, with the layout and -wal setting the options ask for.
  WritePhotosSqlite(afc + "/PhotoData/Photos.sqlite", scenario, options.layout, options.walAssets);
  for (TThumbFile kind : options.thumbnails)
    WriteThumbnailFile(afc + "/PhotoData/Thumbnails/" + ThumbFileName(kind), scenario, kind);
  if (options.media) {
    for (const TAsset& a : scenario.assets) {
      WriteWholeFile(afc + "/" + a.DevicePath(), AssetFileBytes(scenario, a));
      if (a.livePhoto) WriteWholeFile(afc + "/" + a.MoviePath(), MovieFileBytes(a));
    }
  }
  // The older photo database goes under Photos only when the scenario holds synced pictures.
  if (!scenario.synced.empty())
    WriteFiles(afc + "/Photos", PhotoDatabaseFiles(scenario.synced, TPhotoDatabaseKind::device));
}

void WriteITunesBackup(const std::string& folder, const TScenario& scenario, const TDeviceOptions& device,
                       const std::string& password) {
  // A missing or empty folder is accepted; a folder with content is refused.
  if (fs::exists(folder) && !fs::is_empty(folder)) throw std::runtime_error(folder + " is not empty");
  testing::BackupRecipe recipe;
  recipe.udid = device.udid;
  recipe.deviceName = recipe.displayName = device.name;
  recipe.productType = device.productType;
  recipe.productVersion = device.productVersion;
  recipe.lastBackupDate = "2025-08-01T10:00:00Z";
  // An empty password gives a plain backup; the keybag still receives the password.
  recipe.encrypted = !password.empty();
  recipe.keybag.password = password;
  recipe.paddedManifestDb = device.paddedManifestDb;
  recipe.damagedManifestDbPages = device.damagedManifestDbPages;
  recipe.manifestRowsInWal = device.manifestRowsInWal;
  auto add = [&](const std::string& path, std::vector<uint8_t> bytes) {
    testing::BackupFile f;
    f.relativePath = path;
    f.content = std::move(bytes);
    recipe.files.push_back(std::move(f));
  };
  // The library is made beside the backup and read back: a backup holds it checkpointed, without -wal.
  {
    TWorkFolder work(folder);
    // A walAssets of 0 leaves nothing in a -wal, so the library file is complete on its own.
    WritePhotosSqlite(work.Path() + "/Photos.sqlite", scenario, device.layout, 0);
    std::vector<uint8_t> library;
    if (!rtl::ReadWholeFile(work.Path() + "/Photos.sqlite", library))
      throw std::runtime_error("cannot read back " + work.Path());
    add("Media/PhotoData/Photos.sqlite", std::move(library));
    for (TThumbFile kind : device.thumbnails) {
      const std::string path = work.Path() + "/" + ThumbFileName(kind);
      WriteThumbnailFile(path, scenario, kind);
      std::vector<uint8_t> bytes;
      if (!rtl::ReadWholeFile(path, bytes)) throw std::runtime_error("cannot read back " + path);
      // Each thumbnail file is removed right after it is read; the work folder itself goes at the
      // block's end.
      fs::remove(path);
      add(std::string("Media/PhotoData/Thumbnails/") + ThumbFileName(kind), std::move(bytes));
    }
  }
  if (device.media) {
    for (const TAsset& a : scenario.assets) {
      add("Media/" + a.DevicePath(), AssetFileBytes(scenario, a));
      if (a.livePhoto) add("Media/" + a.MoviePath(), MovieFileBytes(a));
    }
  }
  // Each file's content is dropped once it is stored, so a large backup is never held twice.
  recipe.progress = [&recipe](size_t i) { std::vector<uint8_t>().swap(recipe.files[i].content); };
  testing::GenerateBackup(folder, recipe);
}

std::map<std::string, std::vector<uint8_t>> IpodFiles(const TScenario& scenario) {
  std::map<std::string, std::vector<uint8_t>> files;
  const std::string sysInfo = "ModelNumStr: MC297\nFirewireGuid: 0x000A2700138A0A5B\n";
  files["iPod_Control/Device/SysInfo"].assign(sysInfo.begin(), sysInfo.end());
  files["iPod_Control/iTunes/iTunesPrefs"].assign(64, 0);
  for (const auto& [path, bytes] : PhotoDatabaseFiles(scenario.ipod, TPhotoDatabaseKind::ipod))
    files["Photos/" + path] = bytes;
  // The camera roll's JPEG files get seeds 60, 61 and so on, in list order.
  int seed = 60;
  for (const std::string& path : scenario.ipodCameraRoll) files[path] = PictureJpeg(640, 480, seed++);
  return files;
}

void WriteWindowsIpod(const std::string& folder, const TScenario& scenario) { WriteFiles(folder, IpodFiles(scenario)); }

void WriteMacIpodImage(const std::string& imagePath, const TScenario& scenario) {
  testing::THfsVolumeWriter writer("Anna’s iPod");
  for (const auto& [path, bytes] : IpodFiles(scenario))
    if (!writer.AddFile(path, bytes)) throw std::runtime_error("cannot add " + path + " to the volume");
  std::string error;
  // The image's folder is made first, and the writer reports a failure through error.
  fs::create_directories(fs::path(imagePath).parent_path());
  if (!writer.Write(imagePath, &error)) throw std::runtime_error(imagePath + ": " + error);
}

void WritePhotoCache(const std::string& folder, const TScenario& scenario) {
  WriteFiles(folder, PhotoDatabaseFiles(scenario.ipod, TPhotoDatabaseKind::photoCache));
}

}  // namespace lumora::scenario
