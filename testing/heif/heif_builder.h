#pragma once
// Builds HEIF files for tests and benchmarks from an HEVC Annex B stream in which every picture is one
// intra-coded tile (as made by make_tile_streams.py or ffmpeg with libx265 and keyint=1).
//
// The builder writes the container by hand so that tests can also make what a normal writer never would:
// grids with missing or cut tiles, several master images, Exif items with any offset field, data in idat,
// other iloc versions, construction method 2.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace heiffix {

struct HevcStream {
  std::vector<std::vector<std::uint8_t>> parameterSets;       // VPS, SPS, PPS (NAL units, no start codes)
  std::vector<std::vector<std::vector<std::uint8_t>>> pictures;  // the NAL units of each picture
  std::uint32_t width = 0;   // after the conformance window
  std::uint32_t height = 0;
  int chromaFormat = 1;
  int bitDepthLuma = 8;
  int bitDepthChroma = 8;
  std::vector<std::uint8_t> profileTierLevel;  // the 12 bytes of the general profile, tier and level
};

// Splits an Annex B stream into parameter sets and pictures and reads the SPS. False (with a reason) when
// the stream has no VPS, SPS, PPS or picture.
bool ParseAnnexB(const std::vector<std::uint8_t>& bytes, HevcStream& stream, std::string* error = nullptr);
bool LoadAnnexB(const std::string& path, HevcStream& stream, std::string* error = nullptr);

std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// An nclx colour description.
struct Nclx {
  std::uint16_t primaries = 1;
  std::uint16_t transfer = 13;
  std::uint16_t matrix = 6;
  bool fullRange = true;
};

// An Exif item: the 4-byte offset field, `offset` bytes ("Exif\0\0" when offset is 6, else filler), then a
// small big-endian TIFF block padded to tiffSize bytes.
std::vector<std::uint8_t> MakeExifItem(std::uint32_t offset, std::size_t tiffSize = 64);

class THeifBuilder {
 public:
  explicit THeifBuilder(HevcStream stream);

  // An hvc1 item holding one picture of the stream, with hvcC and ispe (and colr when set).
  std::uint32_t AddImage(std::size_t picture, bool hidden = false);
  // A grid item over the given tiles (a dimg reference in this order), with ispe of the output size.
  std::uint32_t AddGrid(std::uint32_t rows, std::uint32_t columns, std::uint32_t outputWidth,
                        std::uint32_t outputHeight, const std::vector<std::uint32_t>& tiles);
  // An Exif item with a cdsc reference to the item it describes.
  std::uint32_t AddExif(const std::vector<std::uint8_t>& item, std::uint32_t describes);
  void AddReference(const char* type, std::uint32_t from, const std::vector<std::uint32_t>& to);
  void SetPrimary(std::uint32_t id) { FPrimary = id; }
  void SetColour(const Nclx& colour) {
    FColour = colour;
    FHasColour = true;
  }
  void SetIlocVersion(int version) { FIlocVersion = version; }
  // Grid descriptors go into idat (construction method 1; needs iloc version 1 or 2).
  void PutGridInIdat(bool idat) { FGridInIdat = idat; }
  // The item's extent loses its last bytes while the NAL lengths inside stay as they were.
  void CutItemData(std::uint32_t id, std::uint32_t bytes) { FCut[id] = bytes; }
  // Writes another construction method into the item's iloc entry (its extent stays a file offset).
  void SetConstructionMethod(std::uint32_t id, int method) { FMethod[id] = method; }

  std::vector<std::uint8_t> Build() const;

 private:
  struct Item {
    std::uint32_t id = 0;
    std::string type;
    bool hidden = false;
    std::vector<std::uint8_t> data;
    bool inIdat = false;
    bool coded = false;
    std::uint32_t width = 0, height = 0;
  };
  struct Ref {
    std::string type;
    std::uint32_t from;
    std::vector<std::uint32_t> to;
  };
  std::vector<std::uint8_t> BuildMeta(std::uint64_t mdatPayloadStart) const;

  HevcStream FStream;
  std::vector<Item> FItems;
  std::vector<Ref> FRefs;
  std::uint32_t FPrimary = 0;
  Nclx FColour;
  bool FHasColour = false;
  int FIlocVersion = 1;
  bool FGridInIdat = false;
  std::map<std::uint32_t, std::uint32_t> FCut;
  std::map<std::uint32_t, int> FMethod;
};

// The usual picture: a grid of rows × columns tiles (pictures 0, 1, … of the stream, repeated when the
// stream has fewer), hidden tiles, the grid as primary item, the colour on every image item, and an Exif
// item when exifItem is not empty.
std::vector<std::uint8_t> MakeGridFile(const HevcStream& stream, std::uint32_t rows, std::uint32_t columns,
                                       std::uint32_t outputWidth, std::uint32_t outputHeight, const Nclx& colour,
                                       const std::vector<std::uint8_t>& exifItem = {});

}  // namespace heiffix
