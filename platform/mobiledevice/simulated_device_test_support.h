#pragma once
// Builds simulated devices (simulated_device.h) in a temporary folder for tests and benchmarks.
#include <cstdint>
#include <optional>
#include <string>

#include "testing/support/temp_dir.h"

namespace md {

class TSimulatedDeviceFolder {
 public:
  TSimulatedDeviceFolder() = default;  // a fresh temporary root, removed with the object
  // The caller's root (created when missing), kept when the object goes: for fixtures meant to outlive
  // the program that writes them.
  explicit TSimulatedDeviceFolder(std::string root);
  TSimulatedDeviceFolder(const TSimulatedDeviceFolder&) = delete;
  TSimulatedDeviceFolder& operator=(const TSimulatedDeviceFolder&) = delete;

  const std::string& Root() const { return FRoot; }

  // Writes <udid>/device.json (configJson is its whole text) and creates <udid>/afc/.
  void AddDevice(const std::string& udid, const std::string& configJson);
  // A device with the four identity values, paired, over USB.
  void AddPlainDevice(const std::string& udid, const std::string& name = "Test iPhone");
  // Writes a file on the device (devicePath relative to afc/, parent folders created).
  void WriteFile(const std::string& udid, const std::string& devicePath, const std::string& bytes);
  // A file of size bytes of a repeating pattern, written in blocks.
  void WriteLargeFile(const std::string& udid, const std::string& devicePath, std::uint64_t size);
  void MakeFolder(const std::string& udid, const std::string& devicePath);
  // Appends one line to the control file.
  void Control(const std::string& line);

  std::string AfcPath(const std::string& udid, const std::string& devicePath = "") const;

 private:
  std::optional<testsupport::TempDir> FDir{std::in_place, "lumora-simdev"};
  std::string FRoot = FDir->Path();
};

}  // namespace md
