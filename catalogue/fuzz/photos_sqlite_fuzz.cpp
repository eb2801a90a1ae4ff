// libFuzzer target: the photo library database reader (all three layouts, and the persons) on arbitrary bytes.

#include <unistd.h>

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
  gPath = lumora::fuzz::MakeFuzzFolder("photos-sqlite") + "Photos.sqlite";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumora;
  // The reader opens its copy for writing: what one input left beside it must not reach the next.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) ::unlink((gPath + suffix).c_str());
  if (!fuzz::PutFile(gPath, std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
  TiDevice dev;
  dev.ReadPhotosSqlite(gPath);
  for (const auto& [key, asset] : dev.PhotosSqliteImagesList()) {
    for (const TPhotosAlbumObject* album : asset.AlbumObjectList)
      if (album == nullptr) __builtin_trap();
  }
  return 0;
}
