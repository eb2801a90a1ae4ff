// A conversion request's payload comes from another process. Any bytes: a payload the converter accepts
// gives two paths that are not empty, and the folder it names (when it names one); built again from what was
// read, it reads back to the same three texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "converter/converter_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input, output, folder;
  if (!zentrix::ParseConvertPayload(data, size, input, output, &folder)) return 0;
  if (input.empty() || output.empty()) abort();
  const std::vector<std::uint8_t> again = zentrix::BuildConvertPayload(input, output, folder);
  std::string input2, output2, folder2;
  if (!zentrix::ParseConvertPayload(again.data(), again.size(), input2, output2, &folder2)) {
    // Only a payload longer than the converter takes may fail to read back.
    if (again.size() <= zentrix::kMaxPayloadBytes) abort();
    return 0;
  }
  if (input2 != input || output2 != output || folder2 != folder) abort();
  return 0;
}
