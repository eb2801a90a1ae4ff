/*
 * Builds simulated-device folders on disk for tests. The default constructor makes a unique
 * temporary root that is removed with its contents on destruction; the constructor taking a root
 * creates that folder and leaves it in place. Helpers write device.json, files and folders under
 * <root>/<udid>/afc, and append lines to the control file the backend polls.
 */
#include "platform/mobiledevice/simulated_device_fixture.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/mobiledevice/simulated_device.h"

namespace fs = std::filesystem;

namespace md {

namespace {

void WriteAll(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

TSimulatedDeviceFolder::TSimulatedDeviceFolder() {
  // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable, NUL-terminated copy of
  // the template.
  std::string tmpl = (fs::temp_directory_path() / "lumora-simdev.XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  FRoot = buf.data();
}

// FTemporary is false, so the destructor keeps this folder.
TSimulatedDeviceFolder::TSimulatedDeviceFolder(std::string root) : FRoot(std::move(root)), FTemporary(false) {
  fs::create_directories(FRoot);
}

TSimulatedDeviceFolder::~TSimulatedDeviceFolder() {
  if (!FTemporary) return;
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing.
  fs::remove_all(FRoot, ec);
}

void TSimulatedDeviceFolder::AddDevice(const std::string& udid, const std::string& configJson) {
  fs::create_directories(AfcPath(udid));
  WriteAll(FRoot + "/" + udid + "/device.json", configJson);
}

void TSimulatedDeviceFolder::AddPlainDevice(const std::string& udid, const std::string& name) {
  // udid and name are pasted into the JSON unescaped, so they must not contain quotes or
  // backslashes.
  AddDevice(udid, R"({"values": {"UniqueDeviceID": ")" + udid +
                      R"(", "ProductType": "iPhone14,2", "ProductVersion": "17.1", "DeviceName": ")" + name +
                      R"("}})");
}

void TSimulatedDeviceFolder::WriteFile(const std::string& udid, const std::string& devicePath,
                                       const std::string& bytes) {
  WriteAll(AfcPath(udid, devicePath), bytes);
}

void TSimulatedDeviceFolder::WriteLargeFile(const std::string& udid, const std::string& devicePath,
                                            std::uint64_t size) {
  const std::string path = AfcPath(udid, devicePath);
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string block(1 << 20, '\0');
  // Byte i of the block is (i * 31 + 7) & 0xFF, giving 7, 38, 69, and so on. The block is written
  // whole until the last, partial write: 2.5 MiB is written as 1, 1 and 0.5 MiB.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 31 + 7) & 0xFF);
  for (std::uint64_t done = 0; done < size;) {
    const std::uint64_t n = std::min<std::uint64_t>(block.size(), size - done);
    out.write(block.data(), static_cast<std::streamsize>(n));
    done += n;
  }
  if (!out) throw std::runtime_error("cannot write " + path);
}

void TSimulatedDeviceFolder::MakeFolder(const std::string& udid, const std::string& devicePath) {
  fs::create_directories(AfcPath(udid, devicePath));
}

void TSimulatedDeviceFolder::Control(const std::string& line) {
  // Opened in append mode for each call, so every call adds one line and the file is flushed when
  // out closes.
  std::ofstream out(FRoot + "/" + kSimulatedControlFile, std::ios::binary | std::ios::app);
  out << line << "\n";
}

std::string TSimulatedDeviceFolder::AfcPath(const std::string& udid, const std::string& devicePath) const {
  std::string p = FRoot + "/" + udid + "/afc";
  // Joins with exactly one slash: "a" and "/a" both give .../afc/a. An empty devicePath gives afc
  // itself.
  if (!devicePath.empty()) p += (devicePath[0] == '/' ? "" : "/") + devicePath;
  return p;
}

}  // namespace md
