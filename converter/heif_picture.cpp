/*
 * Picks which item of a parsed HEIF file is drawn, and follows derived items down to the item that
 * actually holds pixels. ResolvePicture does the resolving. ChoosePicture and ChooseSingleImage
 * each try the primary item first and fall back to the master images the Reader lists. Both pass
 * their candidate through ResolvePicture, so thumbnails, auxiliary images and unknown types come
 * back as pkNone. HasAlphaPlane looks the other way along auxl references: it checks the items
 * that point at the given item.
 */
#include "converter/heif_picture.h"

#include <string>
#include <vector>

namespace heif {

namespace {

// Tone maps of tone maps do not occur; a few steps cover any sensible file and stop a circle.
constexpr int kMaxDerivationSteps = 4;

// True when the item itself carries a thmb or auxl reference, which makes it the thumbnail or
// auxiliary of another item. A lookup that fails counts as neither.
bool IsThumbnailOrAuxiliary(const Reader& reader, ItemId id) {
  std::vector<ItemId> to;
  for (std::uint32_t type : {FourCC("thmb"), FourCC("auxl")}) {
    if (reader.GetReferencedFromItemListByType(id, type, to) == OK && !to.empty()) return true;
  }
  return false;
}

bool IsCodedImageType(std::uint32_t type) {
  return type == FourCC("hvc1") || type == FourCC("jpeg") || type == FourCC("av01") || type == FourCC("avc1");
}

}  // namespace

TPicture ResolvePicture(const Reader& reader, ItemId id) {
  // Steps 0 through kMaxDerivationSteps inspect five items in all. A chain of four tmap or iden
  // hops still reaches its image, and a longer chain or a cycle ends in none.
  for (int step = 0; step <= kMaxDerivationSteps; ++step) {
    std::uint32_t type = 0;
    if (reader.GetItemType(id, type) != OK || IsThumbnailOrAuxiliary(reader, id)) return {};
    if (type == FourCC("grid")) return {TPictureKind::pkGrid, id};
    if (type == FourCC("iovl")) return {TPictureKind::pkOverlay, id};
    if (IsCodedImageType(type)) return {TPictureKind::pkCoded, id};
    if (type != FourCC("tmap") && type != FourCC("iden")) return {};
    std::vector<ItemId> inputs;
    if (reader.GetReferencedFromItemListByType(id, FourCC("dimg"), inputs) != OK || inputs.empty()) return {};
    // Only the first dimg input is followed; for a tone map that is its base image, not a gain
    // map.
    id = inputs.front();
  }
  return {};
}

TPicture ChoosePicture(const Reader& reader) {
  ItemId primary = 0;
  if (reader.GetPrimaryItem(primary) == OK) {
    const TPicture picture = ResolvePicture(reader, primary);
    if (picture.kind != TPictureKind::pkNone) return picture;
  }
  std::vector<ItemId> masters;
  if (reader.GetMasterImages(masters) != OK) return {};
  for (ItemId id : masters) {
    std::uint32_t type = 0;
    // A grid is preferred over the other master images, whatever their order in the file.
    if (reader.GetItemType(id, type) == OK && type == FourCC("grid")) return ResolvePicture(reader, id);
  }
  return masters.empty() ? TPicture{} : ResolvePicture(reader, masters.front());
}

TPicture ChooseSingleImage(const Reader& reader) {
  ItemId primary = 0;
  if (reader.GetPrimaryItem(primary) == OK) {
    const TPicture picture = ResolvePicture(reader, primary);
    if (picture.kind == TPictureKind::pkGrid || picture.kind == TPictureKind::pkOverlay) return picture;
  }
  std::vector<ItemId> masters;
  // Several master images make a collection, so there is no single picture to pick; none at all
  // gives none as well.
  if (reader.GetMasterImages(masters) != OK || masters.size() != 1) return {};
  return ResolvePicture(reader, masters.front());
}

bool HasAlphaPlane(const Reader& reader, ItemId id) {
  std::vector<ItemId> auxiliaries;
  if (reader.GetReferencedToItemListByType(id, FourCC("auxl"), auxiliaries) != OK) return false;
  for (ItemId aux : auxiliaries) {
    std::string type;
    if (reader.GetAuxiliaryType(aux, type) != OK) continue;
    if (type == "urn:mpeg:hevc:2015:auxid:1" || type == "urn:mpeg:avc:2015:auxid:1" ||
        type == "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha") {
      return true;
    }
  }
  return false;
}

}  // namespace heif
