// The connector's arrival report and list of copied files come from another process: parse any text. An
// accepted device always has a kind of the connector's and a name; the list only ever sets flags.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mainwindow/device_states.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  lumora::TArrivedDevice device;
  if (lumora::ParseDeviceArrival(text, device) == lumora::TArrival::arDevice &&
      (!lumora::IsPhoneKind(device.Kind) || device.DisplayName.empty()))
    std::abort();
  lumora::TiDevice model;
  model.F_BTH_7Copied = true;
  lumora::ApplyFileList(text, model);
  if (!model.F_BTH_7Copied) std::abort();
  return 0;
}
