#pragma once
// Builds HEIF files for tests and benchmarks from an HEVC Annex B stream in which every picture is one
// intra-coded tile (as made by make_tile_streams.py or ffmpeg with libx265 and keyint=1).
//
// The builder writes the container by hand so that tests can also make what a normal writer never would:
// grids with missing or cut tiles, several master images, Exif items with any offset field, data in idat,
// other iloc versions, construction method 2. It also writes the layouts of current phones and cameras:
// a tone map ("tmap") over the primary grid with a gain map as an auxiliary image, thumbnail grids, a
// primary item that is not the first item, an overlay ("iovl") primary.
//
// How a phone writes an HEIC picture, as MakeGridFile and the scenario's pictures follow it (sources:
// ISO/IEC 23008-12 and ISO/IEC 14496-12; a typical iPhone file as described in the nokiatech/heif project's
// issue 45 and dumped box by box in exiv2's pull request 1475; libheif, whose heif-convert is the tests'
// second opinion): "ftyp" of brand "heic", compatible "mif1" and "heic"; "meta" with "hdlr" "pict",
// "pitm", "iinf" (infe version 2), "iref", "iprp" and "iloc", the coded data in "mdat"; the picture a
// "grid" item, the primary one, over hidden "hvc1" tiles of 512 x 512 (8 x 6 of them for 4032 x 3024)
// numbered before it and sharing one hvcC, each with its "ispe"; an "Exif" item with a "cdsc" reference to
// the grid, opening with the 4-byte offset of its TIFF header (6, past "Exif\0\0"). Not written here: the
// "dinf" box, the 320 x 240 thumbnail item that phones give the grid ("thmb"; MakeThumbnailFile has one),
// and the ICC profile ("colr" of type "prof") phones describe the colour with; "colr" here is "nclx".
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace heiffix {

struct HevcStream {
  std::vector<std::vector<std::uint8_t>> parameterSets;          // VPS, SPS, PPS (NAL units, no start codes)
  std::vector<std::vector<std::vector<std::uint8_t>>> pictures;  // the NAL units of each picture
  std::uint32_t width = 0;                                       // after the conformance window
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
  // The same for a picture of another stream, with that stream's hvcC (a grid of tiles of mixed kinds).
  std::uint32_t AddImageFrom(const HevcStream& stream, std::size_t picture, bool hidden = false);
  // A grid item over the given tiles (a dimg reference in this order), with ispe of the output size.
  std::uint32_t AddGrid(std::uint32_t rows, std::uint32_t columns, std::uint32_t outputWidth,
                        std::uint32_t outputHeight, const std::vector<std::uint32_t>& tiles);
  // An Exif item with a cdsc reference to the item it describes.
  std::uint32_t AddExif(const std::vector<std::uint8_t>& item, std::uint32_t describes);
  // A tone map item over its base image and gain map (a dimg reference in this order), with ispe of the
  // given size and a small ISO 21496-1 metadata payload that nothing here reads.
  std::uint32_t AddToneMap(std::uint32_t base, std::uint32_t gainMap, std::uint32_t width, std::uint32_t height);
  // An overlay item: the inputs drawn in order at their offsets on a canvas filled with `fill` (red, green,
  // blue, alpha of 16 bits). Offsets and size take 32-bit fields when any needs more than 16.
  struct OverlayInput {
    std::uint32_t id = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
  };
  std::uint32_t AddOverlay(const std::array<std::uint16_t, 4>& fill, std::uint32_t width, std::uint32_t height,
                           const std::vector<OverlayInput>& inputs);
  // `thumbnail` becomes a thumbnail of `master` (a thmb reference).
  void AddThumbnail(std::uint32_t thumbnail, std::uint32_t master) { AddReference("thmb", thumbnail, {master}); }
  // `image` becomes an auxiliary image of `master` (an auxl reference) of the given type (its auxC property),
  // e.g. "urn:com:apple:photo:2020:aux:hdrgainmap" or "urn:mpeg:hevc:2015:auxid:1" (alpha).
  void AddAuxiliary(std::uint32_t image, std::uint32_t master, const std::string& auxType);
  void SetHidden(std::uint32_t id, bool hidden);
  void AddReference(const char* type, std::uint32_t from, const std::vector<std::uint32_t>& to);
  void SetPrimary(std::uint32_t id) { FPrimary = id; }
  void SetColour(const Nclx& colour) {
    FColour = colour;
    FHasColour = true;
  }
  // A second colr property, of type "prof" (an ICC profile) or "rICC" (a restricted one), with the profile's
  // bytes as they are: on every image item, or, with codedOnly, only on the coded images (the tiles of a
  // grid), not on the grid or overlay drawn from them.
  void SetColourProfile(std::vector<std::uint8_t> profile, const std::string& type = "prof", bool codedOnly = false) {
    FProfile = std::move(profile);
    FProfileType = type;
    FProfileCodedOnly = codedOnly;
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
    std::string auxType;     // an auxC property when not empty
    std::size_t stream = 0;  // of a coded item: 0 for FStream, else 1 + its index in FOtherStreams
  };
  struct Ref {
    std::string type;
    std::uint32_t from;
    std::vector<std::uint32_t> to;
  };
  std::vector<std::uint8_t> BuildMeta(std::uint64_t mdatPayloadStart) const;

  HevcStream FStream;
  std::vector<HevcStream> FOtherStreams;
  std::vector<Item> FItems;
  std::vector<Ref> FRefs;
  std::uint32_t FPrimary = 0;
  Nclx FColour;
  bool FHasColour = false;
  std::vector<std::uint8_t> FProfile;
  std::string FProfileType;
  bool FProfileCodedOnly = false;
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

// The layouts of current files (pictures of the stream are named by their index; 64 x 64 tiles assumed):
//
// A phone picture with an HDR gain map: a 2 x 2 grid of pictures 0-3 (hidden tiles), output 128 x 128, with
// an Exif item (MakeExifItem(6)); a gain map, a 1 x 1 grid of picture 8 with output 64 x 64 that is an
// auxiliary image of the grid (auxC "urn:com:apple:photo:2020:aux:hdrgainmap"); a tone map over the grid
// and the gain map. The grid is the primary item, or the tone map when toneMapPrimary is set.
std::vector<std::uint8_t> MakeToneMapFile(const HevcStream& stream, bool toneMapPrimary);

// A 64 x 64 coded picture 3 as primary item, after two grids of picture 9 cut to 32 x 32: a thumbnail of
// it, then its alpha plane (an auxiliary image, "urn:mpeg:hevc:2015:auxid:1").
std::vector<std::uint8_t> MakeThumbnailFile(const HevcStream& stream);

// An overlay primary of 200 x 150 filled with (0x2000, 0x6000, 0xA000, alpha): picture 0 at (first, first);
// over it a 2 x 2 grid of pictures 1-4 (output 128 x 128) at (40, 30); picture 5 at (170, 120). What no
// input covers is the fill.
std::vector<std::uint8_t> MakeOverlayFile(const HevcStream& stream, std::uint16_t fillAlpha = 0xFFFF,
                                          std::int32_t first = -16);

}  // namespace heiffix
