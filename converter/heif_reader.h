#pragma once
// A small reader of the HEIF container (ISO/IEC 23008-12 over the ISO base media file format): just what the
// converter needs to find its image items, their layout and their HEVC data.
//
// Files are hostile input: every box size, 64-bit large size, size 0 ("to the end") and item extent is checked
// against its parent and the file, counts are never trusted to size anything, and item data is handed out
// only up to a cap the caller gives. Item data that lives in another file or is made from other items
// (construction method 2) is refused.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/rtl/file_io.h"

namespace heif {

using ItemId = std::uint32_t;

// Four characters as the big-endian number that the file stores.
constexpr std::uint32_t FourCC(const char (&s)[5]) {
  return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
         (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}
std::string FourCCText(std::uint32_t code);

enum ErrorCode : int {
  OK = 0,
  FILE_OPEN_ERROR = 1,
  FILE_READ_ERROR = 2,
  FILE_HEADER_ERROR = 3,  // no ftyp first, or no brand of an image file
  MALFORMED_BOX = 4,      // a box or field overruns its parent, the file or a limit
  NO_META_BOX = 5,        // no meta box, or one whose handler is not "pict"
  UNINITIALIZED = 6,      // no file was read
  INVALID_ITEM_ID = 7,
  ITEM_DATA_UNAVAILABLE = 8,  // no location, data in another file, construction method 2, extent past the file
  BUFFER_SIZE_TOO_SMALL = 9,  // the item's data is larger than the caller's cap
  INVALID_PROPERTY = 10,      // the item lacks the property asked for (ispe, hvcC) or it is malformed
  NOT_A_GRID = 11,            // not a grid item, or its descriptor is malformed
  MALFORMED_BITSTREAM = 12,   // a NAL unit length overruns the item's data
  NOT_AN_OVERLAY = 13,        // not an overlay item, or its descriptor is malformed or lacks an input's offset
};

// File features (FileInformation::features).
inline constexpr std::uint32_t kFileHasSingleImage = 1u << 0;
inline constexpr std::uint32_t kFileHasImageCollection = 1u << 1;
// Root meta box features (FileInformation::metaFeatures).
inline constexpr std::uint32_t kMetaHasMasterImages = 1u << 2;
inline constexpr std::uint32_t kMetaHasGridItems = 1u << 3;

struct ItemInformation {
  ItemId id = 0;
  std::uint32_t type = 0;  // 0 for entries of the old infe versions, which carry no type
  std::uint64_t size = 0;  // sum of the item's extents; 0 when it has no location
  bool hidden = false;
};

struct FileInformation {
  std::uint32_t features = 0;
  std::uint32_t metaFeatures = 0;
  std::vector<ItemInformation> items;  // in the order of the item information box
};

struct GridImageItem {
  std::uint32_t outputWidth = 0;
  std::uint32_t outputHeight = 0;
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
  std::vector<ItemId> tiles;  // in the order the grid's dimg reference lists them
};

// An "iovl" item: its inputs drawn in order (each over the ones before) at their offsets on a canvas that
// starts filled with one colour.
struct OverlayImageItem {
  std::uint16_t fill[4] = {0, 0, 0, 0};  // red, green, blue, alpha; 0 to 65535
  std::uint32_t outputWidth = 0;
  std::uint32_t outputHeight = 0;
  struct Input {
    ItemId id = 0;
    std::int32_t x = 0;  // of the input's top left corner on the canvas; may lie outside it
    std::int32_t y = 0;
  };
  std::vector<Input> inputs;  // in the order the overlay's dimg reference lists them
};

// The colour description of a "colr" property of type "nclx".
struct ColourInformation {
  std::uint16_t primaries = 2;
  std::uint16_t transfer = 2;
  std::uint16_t matrix = 2;
  bool fullRange = false;
};

class Reader {
 public:
  Reader() = default;
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Reads the container structure of a regular file open for reading, which the reader keeps until Close (an
  // invalid handle, or one of another kind of file: FILE_OPEN_ERROR); its item data is read on demand.
  ErrorCode Initialize(rtl::TFileHandle file);
  // The same over bytes that the caller keeps alive until Close.
  ErrorCode Initialize(const std::uint8_t* data, std::size_t size);
  void Close();

  ErrorCode GetFileInformation(FileInformation& info) const;
  // The pictures of the file: image items that are not hidden, not thumbnails ("thmb") nor auxiliary images
  // ("auxl": alpha, depth, gain map), and not pieces of another picture (the tiles of a grid, the inputs of
  // an overlay or an identity item, the gain map of a tone map). A tone map ("tmap") is another rendering
  // of its base image, so neither is left out for it: the base image counts, the tone map does not.
  ErrorCode GetMasterImages(std::vector<ItemId>& ids) const;
  ErrorCode GetItemListByType(std::uint32_t type, std::vector<ItemId>& ids) const;
  ErrorCode GetPrimaryItem(ItemId& id) const;
  ErrorCode GetItemType(ItemId id, std::uint32_t& type) const;
  // Items whose reference of the given type points at id ("cdsc": the items that describe it).
  ErrorCode GetReferencedToItemListByType(ItemId id, std::uint32_t refType, std::vector<ItemId>& from) const;
  // Items that id points at through references of the given type, in order.
  ErrorCode GetReferencedFromItemListByType(ItemId id, std::uint32_t refType, std::vector<ItemId>& to) const;
  // Size from the item's ispe property.
  ErrorCode GetWidth(ItemId id, std::uint32_t& width) const;
  ErrorCode GetHeight(ItemId id, std::uint32_t& height) const;
  ErrorCode GetColourInformation(ItemId id, ColourInformation& colour) const;
  // The bytes of the item's first "colr" property that holds an ICC profile (type "prof", or "rICC", a
  // restricted one), as the file stores them; INVALID_PROPERTY when it has none, or an empty one.
  ErrorCode GetColourProfile(ItemId id, std::vector<std::uint8_t>& profile) const;
  // The type named by an auxiliary image's auxC property, such as "urn:mpeg:hevc:2015:auxid:1" (alpha).
  ErrorCode GetAuxiliaryType(ItemId id, std::string& type) const;
  ErrorCode GetGridItem(ItemId id, GridImageItem& grid) const;
  ErrorCode GetOverlayItem(ItemId id, OverlayImageItem& overlay) const;

  // The item's bytes, at most maxSize of them.
  ErrorCode GetItemData(ItemId id, std::vector<std::uint8_t>& data, std::uint64_t maxSize) const;
  // An HEVC-coded item as an Annex B byte stream: the parameter sets of its hvcC property, then its NAL
  // units, each behind a four-byte start code. At most maxSize bytes.
  ErrorCode GetItemDataWithDecoderParameters(ItemId id, std::vector<std::uint8_t>& data, std::uint64_t maxSize) const;

 private:
  struct Extent {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
  };
  struct Item {
    ItemId id = 0;
    std::uint32_t type = 0;
    bool hidden = false;
    bool located = false;
    int constructionMethod = 0;
    bool external = false;  // data_reference_index other than 0
    std::vector<Extent> extents;
    std::uint64_t size = 0;
    std::vector<std::uint32_t> properties;  // indices into FProperties, from 0
  };
  struct Property {
    std::uint32_t type = 0;
    std::uint64_t offset = 0;  // of the payload inside FMeta
    std::uint64_t size = 0;
  };
  struct Reference {
    std::uint32_t type = 0;
    ItemId from = 0;
    std::vector<ItemId> to;
  };

  ErrorCode Parse();
  ErrorCode ParseMeta();
  bool ReadAt(std::uint64_t offset, void* dst, std::size_t size) const;
  const Item* FindItem(ItemId id) const;
  const Property* FindProperty(const Item& item, std::uint32_t type) const;
  bool IsImageType(std::uint32_t type) const;
  bool IsMaster(const Item& item) const;
  ErrorCode ReadExtents(const Item& item, std::uint8_t* dst) const;

  bool FReady = false;
  rtl::TFileHandle FFile;
  const std::uint8_t* FMemory = nullptr;
  std::uint64_t FFileSize = 0;
  std::vector<std::uint8_t> FMeta;  // the root meta box's payload
  std::uint64_t FIdatOffset = 0;    // of the idat payload inside FMeta
  std::uint64_t FIdatSize = 0;
  bool FHasIdat = false;
  bool FHasPrimary = false;
  ItemId FPrimary = 0;
  std::vector<Item> FItems;
  std::vector<Property> FProperties;
  std::vector<Reference> FReferences;
  std::unordered_map<ItemId, std::vector<std::size_t>> FReferencesFrom;  // item id -> FReferences
  std::unordered_map<ItemId, std::size_t> FIndex;                        // item id -> FItems
  std::unordered_set<ItemId> FNotMaster;
};

}  // namespace heif
