// 7-Zip's listing, progress and error output of a hostile disk, cut into arbitrary pieces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/programs/archive_tool/sevenzip_output.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the piece length, so that state carried between pieces is exercised.
  const size_t piece = 1 + data[0] % 64;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  archive_tool::TIpodListingCheck check;
  archive_tool::TProgressParser progress;
  archive_tool::TErrorLines errors;
  for (size_t i = 0; i < text.size(); i += piece) {
    const std::string_view part = text.substr(i, piece);
    check.Feed(part);
    progress.Feed(part);
    errors.Feed(part);
  }
  check.Finish();
  progress.Finish();
  errors.Finish();
  if (check.IsIpod() && !check.IsHfs()) std::abort();
  if (progress.Percent() < -1 || progress.Percent() > 100) std::abort();
  if (errors.Lines().size() > archive_tool::TErrorLines::kMaxLines) std::abort();
  for (const auto& line : errors.Lines()) {
    if (line.size() > archive_tool::TErrorLines::kMaxLineLength) std::abort();
  }
  return 0;
}
