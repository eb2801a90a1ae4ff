// libFuzzer target: the HEIF reader over arbitrary bytes, through every query the converter makes and the
// choice of the picture to draw.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "converter/heif_picture.h"
#include "converter/heif_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  heif::Reader reader;
  // Only bytes the reader accepts go on to the queries, so the fuzzer's effort goes into files
  // that pass initialization.
  if (reader.Initialize(data, size) != heif::OK) return 0;
  heif::FileInformation info;
  if (reader.GetFileInformation(info) != heif::OK) return 0;
  std::vector<heif::ItemId> ids;
  // Results and error codes are ignored throughout; the calls are made only so that any crash or
  // sanitizer report inside them surfaces, and ids is reused as scratch.
  reader.GetMasterImages(ids);
  heif::ChoosePicture(reader);
  heif::ChooseSingleImage(reader);
  reader.GetItemListByType(heif::FourCC("grid"), ids);
  heif::ItemId primary = 0;
  if (reader.GetPrimaryItem(primary) == heif::OK) {
    reader.GetReferencedToItemListByType(primary, heif::FourCC("cdsc"), ids);
  }
  // Every listed item gets every per-item query, whatever its type, so a grid query also meets
  // coded images and the reverse.
  for (const auto& item : info.items) {
    std::vector<std::uint8_t> bytes;
    // The limit is 1 << 20, that is 1,048,576 bytes.
    reader.GetItemData(item.id, bytes, 1 << 20);
    reader.GetItemDataWithDecoderParameters(item.id, bytes, 1 << 20);
    heif::GridImageItem grid;
    reader.GetGridItem(item.id, grid);
    heif::OverlayImageItem overlay;
    reader.GetOverlayItem(item.id, overlay);
    heif::ResolvePicture(reader, item.id);
    std::uint32_t value = 0;
    reader.GetWidth(item.id, value);
    reader.GetHeight(item.id, value);
    reader.GetItemType(item.id, value);
    heif::ColourInformation colour;
    reader.GetColourInformation(item.id, colour);
    reader.GetColourProfile(item.id, bytes);
    std::string auxiliary;
    reader.GetAuxiliaryType(item.id, auxiliary);
    heif::HasAlphaPlane(reader, item.id);
  }
  return 0;
}
