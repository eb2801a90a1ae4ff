// The update service's answer comes from the network: the reply parser must stand any bytes, and keep only
// https addresses.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/update_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  lumora::TUpdateCheckReply reply;
  if (lumora::ParseUpdateCheckReply(body, size % 2 == 0, reply)) {
    for (const std::string* url : {&reply.SERVER_COMMAND_updateWebURL, &reply.SERVER_COMMAND_updateAppURL}) {
      if (url->empty()) continue;
      std::string scheme = url->substr(0, 8);
      for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      if (scheme != "https://") __builtin_trap();
    }
  }
  return 0;
}
