#pragma once
// Sources for the main window's view tests, the gallery and the view benchmark, made by the catalogue and
// backup generators: photo libraries with fixed-record thumbnails, plain and encrypted backups of them,
// iTunes photo caches, and pictures that look like photos (sky, land, a sun) and faces.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/bitmap_rgb.h"
#include "platform/vcl/dialogs.h"
#include "testing/catalogue/catalogue_fixtures.h"

namespace lumora::testing {

// A photo-like picture: a sky and a land gradient in colours picked by seed, with a sun.
TBitmapRGB ScenePicture(int width, int height, int seed);
// A face picture as JPEG bytes (the person tiles' crops).
std::vector<uint8_t> FacePictureJpeg(int side, int seed);

// The main file of a photo library of that layout (its -wal rows are not in it), with every face crop
// replaced by a real JPEG face.
std::vector<uint8_t> PhotosSqliteFile(TPhotosLayout layout, const std::string& scratch);
// A newest-layout library of count assets (see BuildLargePhotosSqlite), main file only.
std::vector<uint8_t> LargePhotosSqliteFile(int count, int albums, const std::string& scratch);
// `records` fixed records of 120 x 120 scene pictures (the 120 x 120 and 4031 layouts).
std::vector<uint8_t> Thumbs120File(int records);
// Writes the same straight into a file (large libraries), false on error.
bool WriteThumbs120File(const std::string& path, int records);

struct TBackupFixture {
  std::string udid = "00008030001A2B3C4D5E6F70";
  std::string deviceName = "Anna's iPhone";
  std::string productVersion = "15.4.1";
  bool encrypted = false;
  std::string password = "password";
  std::string snapshotState = "finished";  // "finished" unless the backup is incomplete
  bool snapshotFolder = false;             // a "Snapshot" folder inside (a damaged backup)
  TPhotosLayout layout = TPhotosLayout::psv3;
};
// Writes the backup into root + udid + "/" (the folder, ending with "/", is returned): Photos.sqlite of the
// layout and a 4031 thumbnail file with a record for every thumbnail index the layout's fixture uses.
std::string MakeBackupFixture(const std::string& root, const TBackupFixture& fixture);

// An iTunes "iPod Photo Cache" folder: a Photo Database with one album of `count` images whose thumbnails
// are JPEG records of one .ithmb file, and (withFullResolution) two more images that have only a full-
// resolution file: id 5000 beside them (named by another computer's path), id 5001 named "..\outside.jpg",
// a picture written in the folder above the cache. Returns the folder, ending with "/".
std::string MakePhotoCacheFixture(const std::string& folder, int count, bool withFullResolution);

// While it lives, folder pickers answer with the folder and message boxes with "No".
class TFolderAnswer {
 public:
  explicit TFolderAnswer(const std::string& folder);
  ~TFolderAnswer();
  TFolderAnswer(const TFolderAnswer&) = delete;
  TFolderAnswer& operator=(const TFolderAnswer&) = delete;

 private:
  std::unique_ptr<vcl::IDialogService> FPrevious;
};

}  // namespace lumora::testing
