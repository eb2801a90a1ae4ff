// A conversion request's payload comes from another process. Any bytes: a payload the converter accepts
// gives two paths that are not empty, and the folder and identity it names (when it names a folder); built
// again from what was read, it reads back to the same request.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "converter/converter_protocol.h"
#include "converter/other_hosts_test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zentrix::TConvertRequest request;
  if (!zentrix::ParseConvertPayload(data, size, request)) return 0;
  if (request.input.empty() || request.output.empty()) abort();
  if (!request.namesFolder && (!request.folder.empty() || request.identity.Valid())) abort();
  const std::vector<std::uint8_t> again =
      request.namesFolder
          ? zentrix::BuildConvertPayload(request.input, request.output, request.folder, request.identity)
          : zentrix::testing::OtherHostsPayload(request.input, request.output);
  zentrix::TConvertRequest back;
  if (!zentrix::ParseConvertPayload(again.data(), again.size(), back)) {
    // Only a payload longer than the converter takes may fail to read back.
    if (again.size() <= zentrix::kMaxPayloadBytes) abort();
    return 0;
  }
  if (!(back == request)) abort();
  return 0;
}
