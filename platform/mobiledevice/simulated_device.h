#pragma once
// A simulated device backed by a folder, for tests, demos and benchmarks.
//
// <root>/<udid>/device.json describes one device:
//   {
//     "values": {"UniqueDeviceID": "...", "ProductType": "iPhone14,2", "ProductVersion": "17.1",
//                "DeviceName": "..."},          // absent keys are values the device does not have
//     "interface": 1,                           // 2 = attached over the network
//     "connect": 0, "validate": 0, "session": 0, // results of those calls (0 = success)
//     "paired": 1,                              // result of the pairing check (0 = not paired)
//     "faults": {"/PhotoData/Photos.sqlite": {"info_fails": true, "size_zero": true, "open_fails": true,
//                                              "read_fails_after": 1048576}},
//     "extra_names": {"/Photos/Thumbs": ["../../../x.ithmb", "a/b.ithmb"]}
//   }
// "extra_names" adds names to a folder's listing that no folder on disk could hold (as a hostile device may
// send them); opening folder + "/" + name then resolves like any other device path.
// <root>/<udid>/afc/ holds the device's files. Device paths (absolute or relative) are resolved inside afc/:
// ".." never climbs above it and a symbolic link that leads out of it reads as a missing file. Listings are
// sorted and include "." and "..".
//
// Subscribing reports every device folder with a device.json as attached. Later changes are lines appended to
// <root>/control: "add <udid>", "remove <udid>", "paired <udid>"; lines present before the subscription are
// not replayed.
#include <string>
#include <vector>

#include "platform/mobiledevice/mobile_device.h"

namespace md {

inline constexpr const char* kSimulatedDevicesVariable = "LUMORA_SIMULATED_DEVICES";
inline constexpr const char* kSimulatedControlFile = "control";

std::unique_ptr<TDeviceBackend> CreateSimulatedDeviceBackend(const std::string& root);

// The handle the notifications would give for that device.
AMDeviceRef OpenSimulatedDevice(const std::string& root, const std::string& udid);

// The device paths a simulated AFC connection was asked information for, in order (empty for any other
// connection).
std::vector<std::string> SimulatedInfoRequests(const AFCConnectionRef& connection);

}  // namespace md
