// libFuzzer target: the thumbnail decoders on arbitrary records. The first 12 bytes choose the record's
// geometry (format, width, height, paddings, offset, size, output kind); the rest is the thumbnail file.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "catalogue/fuzz/fuzz_files.h"
#include "catalogue/idevice.h"
#include "foundation/process_messages.h"
#include "foundation/shared_settings.h"

namespace {

std::string gDir;
constexpr int32_t kFormats[] = {1081, 1067, 1019, 1023, 1032, 3004, 3008, 3009, 3011,
                                3039, 3111, 3113, 4001, 4031, 4040, 4132, 1234};
constexpr size_t kHeader = 12;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  lumora::SetProcessMessagesHook([] { return true; });
  gDir = lumora::fuzz::MakeFuzzFolder("ithmb");
  lumora::settings::SetDataDir(gDir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumora;
  if (size < kHeader) return 0;
  const int32_t format = kFormats[data[0] % std::size(kFormats)];
  const int W = U16(data + 1), H = U16(data + 3), PW = data[5], PH = data[6];
  const int64_t offset = U16(data + 7);
  const int32_t recordSize = U16(data + 9);
  const uint8_t mode = data[11];
  const std::string_view file(reinterpret_cast<const char*>(data + kHeader), size - kHeader);
  TiDevice dev;
  if (mode < 200) {
    if (!fuzz::PutFile(gDir + "F.ithmb", file)) return 0;
    rtl::TMemoryStream out;
    dev.GenerateAnImageInITHMB(gDir + "F.ithmb", offset, 0, format, W, H, PW, PH, recordSize,
                               mode % 2 == 0 ? stBitmap : stJpeg, out);
    return 0;
  }
  // The fixed-record files of the data folder: record 0 or 1 of one of the readers.
  const int32_t id = data[1] % 2;
  TBitmapRGB bmp;
  auto read = [&](const char* name, const std::function<void()>& reader) {
    if (!fuzz::PutFile(gDir + name, file)) return;
    try {
      reader();
    } catch (const rtl::EStreamError&) {
      // A record past the file's end raises, as the callers expect.
    }
  };
  switch (mode % 6) {
    case 0: read(kFile_pdst, [&] { dev.ReadImageFrom_79x79(id, bmp); }); break;
    case 1: read(kFile_pdst, [&] { dev.ReadImageFrom_158x158(id, bmp); }); break;
    case 2: read(kFile_pdst, [&] { dev.ReadImageFrom_240x240(id, bmp); }); break;
    case 3: read(kFile_pdst, [&] { dev.ReadImageFrom_120x120(id, H, W, bmp); }); break;
    case 4: read(kFile_pdcq, [&] { dev.ReadImageFrom_iOS7_4031(id, H, W, bmp); }); break;
    default: read(kFile_adcq, [&] { dev.ReadImageFrom_iOS7_4132(id, H, W, bmp); }); break;
  }
  return 0;
}
