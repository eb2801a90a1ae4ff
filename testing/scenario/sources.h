#pragma once
// A scenario written as the sources Lumora reads. Every writer raises std::runtime_error when it cannot
// write; none of them removes or replaces anything outside the place it was given.
#include <string>
#include <vector>

#include "platform/mobiledevice/simulated_device_test_support.h"
#include "testing/catalogue/catalogue_fixtures.h"
#include "testing/scenario/library_files.h"
#include "testing/scenario/scenario.h"

namespace lumora::scenario {

// What a phone says about itself and how its library is stored.
struct TDeviceOptions {
  std::string udid = "00008110-001A2B3C4D5E6F70";
  std::string name = "Anna’s iPhone";
  std::string productType = "iPhone14,2";
  std::string productVersion = "17.1";
  testing::TPhotosLayout layout = testing::TPhotosLayout::psv3;
  std::vector<TThumbFile> thumbnails = {TThumbFile::t4531};
  bool media = true;  // the files under DCIM (off: the library and its thumbnails only)
  int walAssets = 1;  // the last assets only in Photos.sqlite-wal (devices; backups hold none)
  // An encrypted backup's Manifest.db padded as some writers other than the device pad it (a whole block
  // more); false: as the device writes it, the database's pages alone.
  bool paddedManifestDb = false;
  // A backup's Manifest.db whose pages after the first are damaged (testing/backup's damagedManifestDbPages).
  bool damagedManifestDbPages = false;
  // A plain backup's last Manifest.db rows only in Manifest.db-wal (testing/backup's manifestRowsInWal).
  int manifestRowsInWal = 0;
};

// A simulated device (platform/mobiledevice/simulated_device.h) under devices.Root()/<udid>/: device.json
// (paired, over USB) and afc/ with
//   PhotoData/Photos.sqlite, Photos.sqlite-wal   the library
//   PhotoData/Thumbnails/<kind>.ithmb            the thumbnail files asked for
//   DCIM/<folder>/<file>                         every asset's file, a Live Photo's .MOV beside its HEIC
//   Photos/Photo Database, Photos/Thumbs/*.ithmb the pictures synced from iTunes (thumbnail records only)
void WriteSimulatedDevice(md::TSimulatedDeviceFolder& devices, const TScenario& scenario,
                          const TDeviceOptions& options = {});

// An iTunes backup of that device in folder (its name should be the udid, as iTunes names it): the camera
// roll as CameraRollDomain's Media/PhotoData/Photos.sqlite (no -wal), Media/PhotoData/Thumbnails/<kind>.ithmb
// and Media/DCIM/...; encrypted with the password when it is not empty (testing/backup's generator, with
// few key-derivation rounds so that it opens at once).
void WriteITunesBackup(const std::string& folder, const TScenario& scenario, const TDeviceOptions& device,
                       const std::string& password = "");

// A Windows-formatted iPod as its drive's folder tree: iPod_Control/ (SysInfo, an iTunes folder),
// Photos/Photo Database, Photos/Thumbs/*.ithmb, Photos/Full Resolution/..., and DCIM/ with its camera roll.
void WriteWindowsIpod(const std::string& folder, const TScenario& scenario);
// The same content as an HFS+ volume image of a Mac-formatted iPod (testing/hfs's writer).
void WriteMacIpodImage(const std::string& imagePath, const TScenario& scenario);
// An iTunes "iPod Photo Cache" folder: Photo Database and F00/*.ithmb.
void WritePhotoCache(const std::string& folder, const TScenario& scenario);

// Every file of an iPod's volume by its path from the root.
std::map<std::string, std::vector<uint8_t>> IpodFiles(const TScenario& scenario);

}  // namespace lumora::scenario
