#pragma once
// Exif blocks as cameras and phones write them, for the Exif items of HEIF fixtures: a TIFF structure
// (TIFF 6.0, section 2) with IFD0, the Exif IFD and the GPS IFD, and optionally IFD1 with a JPEG thumbnail
// (its offset and length in tags 0x0201 and 0x0202) and a maker note (tag 0x927C), as the Exif standard
// (CIPA DC-008, Exif 2.32, sections 4.5 and 4.6) lays them out. Each IFD's values follow its table, on
// word boundaries. A phone's block puts the thumbnail last; some writers put it before the Exif IFD.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace heiffix {

struct TCameraExif {
  bool littleEndian = false;         // "II" as many cameras write it, else "MM" as phones do
  std::size_t makerNoteBytes = 0;    // none when 0
  std::size_t thumbnailBytes = 0;    // no IFD1 when 0
  bool thumbnailFirst = false;       // IFD1 and its thumbnail right after IFD0, before the Exif IFD
  std::size_t userCommentBytes = 0;  // a large value that belongs to the picture (none when 0)
  std::uint16_t orientation = 6;     // the picture turned a quarter to the right
  std::string dateTimeOriginal = "2023:05:17 10:42:07";
};

// Where the picture was taken, as GPSLatitude and GPSLongitude hold it: degrees, minutes, seconds as
// rationals (48 deg 51' 24.00" N, 2 deg 21' 3.00" E).
inline constexpr std::uint32_t kExifLatitude[6] = {48, 1, 51, 1, 2400, 100};
inline constexpr std::uint32_t kExifLongitude[6] = {2, 1, 21, 1, 300, 100};

// The TIFF block ("MM" or "II", 42, IFDs).
std::vector<std::uint8_t> MakeCameraExif(const TCameraExif& exif);
// The bytes a maker note or thumbnail of the block holds (so a test can find them again).
std::vector<std::uint8_t> ExifMakerNoteBytes(std::size_t size);
std::vector<std::uint8_t> ExifThumbnailBytes(std::size_t size);
// A HEIF Exif item of the block: the 4-byte offset field (6), "Exif\0\0", the block.
std::vector<std::uint8_t> ExifItemOf(const std::vector<std::uint8_t>& tiff);

}  // namespace heiffix
