/*
 * Lays out simulated devices as folders under one root, one folder per udid holding a device.json
 * and an afc/ folder that stands for the device's files. AfcPath maps a device path into that afc/
 * folder, and the file and folder writers build on it. Control appends lines to one control file
 * at the root.
 */
#include "platform/mobiledevice/simulated_device_test_support.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "platform/mobiledevice/simulated_device.h"

namespace fs = std::filesystem;

namespace md {

// FDir is left empty, so no temporary folder is made or removed, and FRoot takes root instead of
// reading FDir.
TSimulatedDeviceFolder::TSimulatedDeviceFolder(std::string root) : FDir(std::nullopt), FRoot(std::move(root)) {
  fs::create_directories(FRoot);
}

void TSimulatedDeviceFolder::AddDevice(const std::string& udid, const std::string& configJson) {
  // Creating afc/ first also creates <udid>/, so device.json has a folder to go into.
  fs::create_directories(AfcPath(udid));
  testsupport::WriteFile(FRoot + "/" + udid + "/device.json", configJson);
}

void TSimulatedDeviceFolder::AddPlainDevice(const std::string& udid, const std::string& name) {
  // The JSON text is built by splicing udid and name between raw string pieces, with no escaping.
  AddDevice(udid, R"({"values": {"UniqueDeviceID": ")" + udid +
                      R"(", "ProductType": "iPhone14,2", "ProductVersion": "17.1", "DeviceName": ")" + name + R"("}})");
}

void TSimulatedDeviceFolder::WriteFile(const std::string& udid, const std::string& devicePath,
                                       const std::string& bytes) {
  testsupport::WriteFile(AfcPath(udid, devicePath), bytes);
}

void TSimulatedDeviceFolder::WriteLargeFile(const std::string& udid, const std::string& devicePath,
                                            std::uint64_t size) {
  const std::string path = AfcPath(udid, devicePath);
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string block(1 << 20, '\0');
  // Byte i of each block is (i*31+7)&0xFF, so i=1 gives 38 and i=9 gives 286&255=30.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 31 + 7) & 0xFF);
  for (std::uint64_t done = 0; done < size;) {
    // The last block may be partial: a size of 2.5 MiB is written as 1 MiB, 1 MiB, then 0.5 MiB.
    const std::uint64_t n = std::min<std::uint64_t>(block.size(), size - done);
    out.write(block.data(), static_cast<std::streamsize>(n));
    done += n;
  }
  // The stream's state is checked once after all the writes, so a failure to open or to write
  // surfaces here.
  if (!out) throw std::runtime_error("cannot write " + path);
}

void TSimulatedDeviceFolder::MakeFolder(const std::string& udid, const std::string& devicePath) {
  fs::create_directories(AfcPath(udid, devicePath));
}

void TSimulatedDeviceFolder::Control(const std::string& line) {
  std::ofstream out(FRoot + "/" + kSimulatedControlFile, std::ios::binary | std::ios::app);
  out << line << "\n";
}

std::string TSimulatedDeviceFolder::AfcPath(const std::string& udid, const std::string& devicePath) const {
  std::string p = FRoot + "/" + udid + "/afc";
  // A leading slash on devicePath is not doubled, so "DCIM/a" and "/DCIM/a" both give
  // <root>/<udid>/afc/DCIM/a.
  if (!devicePath.empty()) p += (devicePath[0] == '/' ? "" : "/") + devicePath;
  return p;
}

}  // namespace md
