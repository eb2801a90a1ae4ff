// libFuzzer target: an Exif block of arbitrary bytes fitted into a limit below its size. Whatever it gives
// fits the limit and is a block it reads again without finding it malformed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "converter/exif_shrink.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A quarter less than the block: every input has to be shrunk.
  const std::size_t limit = size - size / 4 - (size > 0 ? 1 : 0);
  const zentrix::TExifShrink shrunk = zentrix::ShrinkExif(data, size, limit);
  if (shrunk.tiff.empty()) return 0;
  if (shrunk.tiff.size() > limit) __builtin_trap();
  const zentrix::TExifShrink again = zentrix::ShrinkExif(shrunk.tiff.data(), shrunk.tiff.size(), 0);
  if (again.failure.rfind("malformed", 0) == 0) __builtin_trap();
  return 0;
}
