#pragma once
// The system information that the contact-support panel shows for the user to send to the maker. It names the
// program, its version, the system (distribution, kernel release and architecture as TPCInfo::GetOSInfo gives
// them) and the kind of device being read, by the kind's display name. Nothing in it names the computer or a
// person: no host name, no user name, no device name chosen by its owner.
#include <string>
#include <vector>

namespace lumora {

inline constexpr const char* kProgramVersionText = "4.2.0.0";

struct TSupportInfo {
  std::string ProductName;
  std::string OSInfo;
  // The display name of the connected device's kind ("iPhone", "iPod" …; GetiDeviceTypeName); empty for none.
  std::string DeviceKindName;
};

// "App: …", "Version: 4.2.0.0", "OS: …", "iDevice: …" ("iDevice: None" without a device).
std::vector<std::string> SupportInfoLines(const TSupportInfo& Info);

}  // namespace lumora
