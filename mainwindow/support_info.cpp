/*
 * Formats the support information as four labelled lines, with the version from
 * kProgramVersionText and "None" when no device kind is given.
 */
#include "mainwindow/support_info.h"

namespace lumora {

std::vector<std::string> SupportInfoLines(const TSupportInfo& Info) {
  return {
      "App: " + Info.ProductName,
      std::string("Version: ") + kProgramVersionText,
      "OS: " + Info.OSInfo,
      "iDevice: " + (Info.DeviceKindName.empty() ? std::string("None") : Info.DeviceKindName),
  };
}

}  // namespace lumora
