#pragma once
// A camera roll made up by our own generators, for end-to-end tests, benchmarks and a first run without a
// phone. One TScenario is written as any of the sources Lumora reads (sources.h): a simulated device, iTunes
// backups (plain and encrypted), a Windows-formatted iPod folder, an iTunes photo cache and the HFS+ image
// of a Mac-formatted iPod; the manifest (manifest.h) says what was written, so that a test works out the
// expected copy without asking the code under test.
//
// The standard library holds one of each case people meet (ids 1 to 7; albums; persons):
//   1 DCIM/100APPLE/IMG_0001.HEIC       HEIC, favourite              Summer Trip; Alice
//   2 DCIM/100APPLE/IMG_0002.HEIC       Live Photo, + IMG_0002.MOV   Summer Trip; Alice, Björn
//   3 DCIM/100APPLE/IMG_0003.JPG        JPEG, portrait               Family; Björn
//   4 DCIM/100APPLE/IMG_0004.MOV        video, a day later           Summer Trip
//   5 DCIM/100APPLE/IMG_0005.MP4        video, two days later
//   6 DCIM/100APPLE/Fika på café ✓.JPG  JPEG, a non-ASCII name       Rome/Paris: May
//   7 DCIM/101APPLE/IMG_0001.HEIC       HEIC named as 1, a year on   Family, Rome/Paris: May; Alice
// The device's older photo database holds one picture synced from iTunes that exists only as thumbnail
// records (id 100, album "From iTunes"); iPods and the photo cache hold three pictures (ids 100 to 102,
// album "Holiday"), the first two also as full-resolution JPEG files on iPods, and an iPod's camera roll
// two JPEG files.
//
// Generated assets follow the standard ones: IMG_0008, IMG_0009 ... in 102APPLE, 103APPLE ... (1000 a
// folder, numbers wrapping after 9999 as phones do), a mix of HEIC, Live Photos, JPEG and videos unless one
// kind is asked for, half an hour apart, spread over the generated albums and persons.
#include <cstdint>
#include <string>
#include <vector>

namespace lumora::scenario {

enum class TAssetType { heic, jpeg, video };

struct TAsset {
  int32_t id = 0;        // the library's key (Z_PK; primaryKey in the oldest layout)
  std::string folder;    // camera folder under DCIM ("100APPLE")
  std::string fileName;  // "IMG_0001.HEIC"
  TAssetType type = TAssetType::jpeg;
  bool livePhoto = false;  // a HEIC whose movie lies beside it under the same name with ".MOV"
  int64_t taken = 0;       // seconds since 1970-01-01 UTC, as the library's reader gives it back
  int width = 0;
  int height = 0;
  int32_t thumbIndex = 0;  // its record in the fixed-record thumbnail files (its index in the list)
  int thumbSeed = 0;       // its thumbnail records show testing::MakeTestPicture(side, side, thumbSeed)
  uint64_t size = 0;       // the wanted size of its file; 0: as small as the file comes
  bool favorite = false;
  std::vector<int> albums;   // indexes into TScenario::albums
  std::vector<int> persons;  // indexes into TScenario::persons

  std::string DevicePath() const;  // "DCIM/100APPLE/IMG_0001.HEIC"
  std::string MoviePath() const;   // a Live Photo's movie, "DCIM/100APPLE/IMG_0002.MOV"; else empty
  bool IsMp4() const;
};

struct TAlbum {
  int32_t id = 0;  // Z_PK of the album row
  std::string title;
};

struct TPerson {
  int32_t id = 0;  // Z_PK of the person row
  std::string name;
};

// A picture of an older photo database (a "Photo Database" file and its .ithmb files).
struct TSyncedPicture {
  uint32_t id = 0;
  int seed = 0;  // every stored picture of it shows testing::MakeTestPicture(w, h, seed)
  int width = 640;
  int height = 480;
  std::string album;
  bool fullResolution = false;  // on iPods also a JPEG file under Photos/Full Resolution/
  int64_t taken = 0;            // names the full-resolution file's folders
};

struct TScenario {
  std::vector<TAsset> assets;
  std::vector<TAlbum> albums;
  std::vector<TPerson> persons;
  std::vector<TSyncedPicture> synced;       // the device's Photos/Photo Database
  std::vector<TSyncedPicture> ipod;         // the iPods' and the photo cache's Photo Database
  std::vector<std::string> ipodCameraRoll;  // JPEG files of an iPod's DCIM, paths from the drive's root
  bool phoneSize = false;                   // pictures of 4032 x 3024 as phones take them, else 384 x 256
};

enum class TAssetKinds { mixed, heic, jpeg, video };

struct TScenarioOptions {
  bool standard = true;  // the seven standard assets first
  int assets = 0;        // generated assets after them
  TAssetKinds kinds = TAssetKinds::mixed;
  uint64_t totalBytes = 0;  // spread over the generated assets' files in mixed sizes; 0: natural sizes
  bool phoneSize = false;
  int albums = 0;   // generated albums, holding every third generated asset
  int persons = 0;  // generated persons, one on every fourth generated asset
};

TScenario MakeScenario(const TScenarioOptions& options = {});

// The local name a copy from the device gives the asset's file: its device path without "DCIM" and without
// "/" ("100APPLEIMG_0001.HEIC").
std::string DeviceCopyName(const std::string& devicePath);

// "2024-06-10 09:15:00" for a time in seconds since 1970-01-01 UTC.
std::string UtcText(int64_t unixTime);

}  // namespace lumora::scenario
