#pragma once
// The photo library files of a scenario as a device keeps them: Photos.sqlite in any of the three layouts,
// the thumbnail files of PhotoData/Thumbnails, and the older photo databases ("Photo Database" with its
// .ithmb files) of synced pictures, iPods and iTunes photo caches. Raise std::runtime_error when they cannot
// be written.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "testing/catalogue/catalogue_fixtures.h"
#include "testing/scenario/scenario.h"

namespace lumora::scenario {

// Photos.sqlite in the layout's tables: the assets (saved type 3; Live Photos kind 0 subtype 2, videos
// kind 1), the user albums with their join rows, and the persons with one face crop each and a detected
// face on every asset they are on. Taken times go into ZDATECREATED and ZADDEDDATE. The oldest layout has
// assets only. walAssets > 0 leaves the rows of the last walAssets assets in path + "-wal" only, not yet
// checkpointed, as a phone's open library has them.
void WritePhotosSqlite(const std::string& path, const TScenario& scenario, testing::TPhotosLayout layout,
                       int walAssets = 0);

// The thumbnail files of PhotoData/Thumbnails: fixed records of 5-5-5 pixels, or ASTC blocks for 4531.
enum class TThumbFile { t4531, t4031, t4132, t120x120, t158x158, t240x240 };
const char* ThumbFileName(TThumbFile kind);  // "4531.ithmb", "120x120.ithmb" ...
// "4531", "4031", "4132", "120x120", "158x158", "240x240".
bool ParseThumbFile(const std::string& text, TThumbFile& kind);
// Record n shows testing::MakeTestPicture(side, side, seed) of the asset whose thumbIndex is n.
void WriteThumbnailFile(const std::string& path, const TScenario& scenario, TThumbFile kind);

// An older photo database and its files, by path relative to the folder that holds "Photo Database". Every
// picture is stored in each of the kind's formats (on devices and iPods record n of a format's file belongs to
// the n-th picture), and is listed in its album (testing/catalogue's Photo Database, as iTunes writes it):
// - device: formats 3039 (320 x 240) and 3008 (80 x 60), 5-5-5 pixels, in Thumbs/F3039_1.ithmb ... (libgpod's
//   table gives 3008 as 640 x 480 and lets a picture be smaller; F3039_1.ithmb is the file name public iTHMB
//   pages give for a device, its size no public source gives);
// - iPod: 1019 (720 x 480, YCbCr), 1024 (320 x 240) and 1015 (130 x 88), 5-6-5 pixels, in Thumbs/ (an iPod
//   video's formats in libgpod's table, but for its 50 x 41 list thumbnail), and the pictures marked
//   fullResolution as JPEG files under "Full Resolution/<yyyy>/<mm>/<dd>/IMG_<id>.JPG";
// - photoCache: the iPod's formats, a picture's records together in a file of its own, F00/T<id>.ithmb (as
//   iTunes keeps its cache: folders F00 to F50 of T files each holding the sizes of one picture, as the
//   public iTHMB pages of ithmbconverter.com and ultrafileopener.com describe it), and every picture's
//   full-resolution entry naming the computer's picture folder ("C:\Users\Anna\Pictures\IMG_<id>.JPG"),
//   which no cache holds.
enum class TPhotoDatabaseKind { device, ipod, photoCache };
std::map<std::string, std::vector<uint8_t>> PhotoDatabaseFiles(const std::vector<TSyncedPicture>& pictures,
                                                               TPhotoDatabaseKind kind);

// One format of the older photo database as stored for each picture.
struct TPdbFormat {
  int32_t format = 0;
  int width = 0, height = 0;
};
std::vector<TPdbFormat> PhotoDatabaseFormats(TPhotoDatabaseKind kind);
// The relative path of a full-resolution file of an iPod ("Full Resolution/2023/08/15/IMG_0100.JPG").
std::string FullResolutionPath(const TSyncedPicture& picture);

}  // namespace lumora::scenario
