// libFuzzer target: the Photo Database reader on arbitrary bytes, then the picture choice of every image.

#include <cstddef>
#include <cstdint>
#include <string>

#include "catalogue/fuzz/fuzz_files.h"
#include "catalogue/idevice.h"
#include "foundation/process_messages.h"

namespace {
std::string gPath;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  lumora::SetProcessMessagesHook([] { return true; });
  gPath = lumora::fuzz::MakeFuzzFolder("pdb") + "Photo Database";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumora;
  if (!fuzz::PutFile(gPath, std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
  TiDevice dev;
  // The input's parity picks how stored file names become paths: even as on a device, odd as in an
  // iTunes photo cache.
  dev.ReadPhotodatabase(gPath, size % 2 == 0 ? ttiDevice : ttiTunesCache);
  const auto& images = dev.PhotoDatabaseImagesList();
  for (int i = 0; i < images.Count(); ++i) {
    // Every choice mode runs for every image, each with index -1 as callers pass.
    for (TReadITHMBModeOption mode : {riFullResolutionOrMaxSizeThumb, riMaxSizeThumb, riDisplay, riThumbImageIndex}) {
      std::string full;
      const int chosen = dev.GetThumbImageIndexFromPhotoDatabase(images.Objects(i), {mode, -1}, full);
      // Zero is accepted even for an image with no entries; any other index must lie inside
      // ThumbImages, and a breach traps so libFuzzer records a crash.
      if (chosen < 0 || (chosen > 0 && static_cast<size_t>(chosen) >= images.Objects(i)->ThumbImages.size()))
        __builtin_trap();
    }
  }
  return 0;
}
