/*
 * Answers questions about the operating system and USB devices for code written against Windows,
 * from /etc/os-release, uname, the /sys USB device tree and values under HKEY_LOCAL_MACHINE read
 * through win::TRegistry. Version and architecture come from those registry values with fixed
 * defaults; GetWMIProperty builds its one supported answer, the OS version, from the same values,
 * and GetWindowsOSVersion parses it. THardware scans the folder UsbDevicesFolder names, which
 * callers can change through the returned reference.
 */
#include "foundation/pc_info.h"

#include <sys/utsname.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "foundation/debug_log.h"
#include "platform/win/registry.h"

namespace lumora {

namespace {
// Drops trailing newlines, carriage returns and blanks, and leading blanks only; tabs stay.
std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

std::string ReadFirstLine(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::string line;
  if (!in || !std::getline(in, line)) return std::string();
  return Trim(line);
}

// PRETTY_NAME wins; otherwise NAME and VERSION joined by a blank. A value wrapped in matching
// single or double quotes loses them. A missing file, or neither key, gives an empty text, as Trim
// removes the lone blank.
std::string OsReleaseName(const std::string& path) {
  std::ifstream in(path);
  std::string line, pretty, name, version;
  auto value = [](const std::string& l, size_t at) {
    std::string v = l.substr(at);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    return v;
  };
  while (std::getline(in, line)) {
    if (line.rfind("PRETTY_NAME=", 0) == 0)
      pretty = value(line, 12);
    else if (line.rfind("NAME=", 0) == 0)
      name = value(line, 5);
    else if (line.rfind("VERSION=", 0) == 0)
      version = value(line, 8);
  }
  if (!pretty.empty()) return pretty;
  return Trim(name + " " + version);
}

bool ReadConfigInteger(const char* key, const char* name, int& value) {
  win::TRegistry reg;
  reg.SetRootKey(win::HKEY_LOCAL_MACHINE);
  if (!reg.OpenKeyReadOnly(key)) return false;
  int32_t v = 0;
  if (!reg.TryReadInteger(name, v)) return false;
  value = v;
  return true;
}

std::string ReadConfigString(const char* key, const char* name) {
  win::TRegistry reg;
  reg.SetRootKey(win::HKEY_LOCAL_MACHINE);
  if (!reg.OpenKeyReadOnly(key) || !reg.ValueExists(name)) return std::string();
  return reg.ReadString(name);
}

constexpr const char* kVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr const char* kEnvironmentKey = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// Defaults to 10.0; each registry value replaces its part only when the key opens and
// TryReadInteger succeeds.
void ConfiguredVersion(int& major, int& minor) {
  major = 10;
  minor = 0;
  ReadConfigInteger(kVersionKey, "CurrentMajorVersionNumber", major);
  ReadConfigInteger(kVersionKey, "CurrentMinorVersionNumber", minor);
}

// The registry value comes first, then uname's machine; compared in lower case, only x86, i386 and
// i686 mean 32-bit Intel, and anything else, an empty text too, counts as x64.
TWindowsArchitecture ConfiguredArchitecture() {
  std::string arch = ReadConfigString(kEnvironmentKey, "PROCESSOR_ARCHITECTURE");
  if (arch.empty()) {
    utsname u{};
    if (uname(&u) == 0) arch = u.machine;
  }
  for (auto& c : arch) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return (arch == "x86" || arch == "i386" || arch == "i686") ? warIntelX86 : warIntelX64;
}
}  // namespace

std::string TPCInfo::GetOSInfo() { return GetOSInfoFrom("/etc/os-release"); }

std::string TPCInfo::GetOSInfoFrom(const std::string& osReleasePath) {
  DebugLog("TPCInfo.GetOSInfo Deprecated Not Support Windows 8.1 And Above", dlError);
  std::string result = OsReleaseName(osReleasePath);
  utsname u{};
  // Kernel release and machine are appended: PRETTY_NAME="Example 1" with release 6.1.0 and
  // machine x86_64 gives "Example 1 6.1.0 x86_64".
  if (uname(&u) == 0) result = Trim(result + " " + u.release + " " + u.machine);
  return result.empty() ? std::string("Error") : result;
}

bool TPCInfo::GetWindowsOSVersion(int& Major, int& Minor, TWindowsArchitecture& Architecture) {
  Major = 5;
  Minor = 1;
  Architecture = ConfiguredArchitecture();
  int major = 0, minor = 0;
  ConfiguredVersion(major, minor);
  // Only a configured version with both parts at most 5.1 is returned directly; with no registry
  // values, 10.0 becomes "10.0.19045", split into a = "10" and b = "0", giving 10 and 0.
  if (major <= 5 && minor <= 1) {
    Major = major;
    Minor = minor;
    return true;
  }
  const std::string version = GetWMIProperty("OperatingSystem", "Version");
  const size_t dot = version.find('.');
  if (dot == std::string::npos) return false;
  const size_t dot2 = version.find('.', dot + 1);
  try {
    size_t used = 0;
    const std::string a = version.substr(0, dot);
    const std::string b = version.substr(dot + 1, dot2 == std::string::npos ? std::string::npos : dot2 - dot - 1);
    const int ma = std::stoi(a, &used);
    // Trailing characters such as "10a" fail here, and stoi's exceptions on empty or non-numeric
    // parts are caught; on failure the outputs stay at 5.1 with the architecture set.
    if (used != a.size()) return false;
    const int mi = std::stoi(b, &used);
    if (used != b.size()) return false;
    Major = ma;
    Minor = mi;
    return true;
  } catch (...) {
    return false;
  }
}

bool TPCInfo::IsWindows64Bit() { return ConfiguredArchitecture() == warIntelX64; }

std::string GetWMIProperty(const std::string& WMIType, const std::string& WMIProperty) {
  if (WMIType != "OperatingSystem" || WMIProperty != "Version") {
    DebugLog("GetWMIProperty Error,WMIType:" + WMIType + ", WMIProperty:" + WMIProperty + ", Msg:unknown", dlError);
    return std::string();
  }
  int major = 0, minor = 0;
  ConfiguredVersion(major, minor);
  std::string build = ReadConfigString(kVersionKey, "CurrentBuildNumber");
  if (build.empty()) build = "19045";
  return std::to_string(major) + "." + std::to_string(minor) + "." + build;
}

std::string& THardware::UsbDevicesFolder() {
  static std::string folder = "/sys/bus/usb/devices";
  return folder;
}

bool THardware::CheckPortableDevices_ExistiDevice(std::string& iDeviceName) {
  // Cleared first, so the name is empty whenever false is returned.
  iDeviceName.clear();
  std::error_code ec;
  std::filesystem::directory_iterator it(UsbDevicesFolder(), ec), end;
  if (ec) return false;
  std::vector<std::filesystem::path> devices;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    devices.push_back(it->path());
  }
  // Sorting makes the first matching device, and so the reported name, the same on each scan; an
  // error midway keeps the entries read so far.
  std::sort(devices.begin(), devices.end());
  for (const auto& dev : devices) {
    // The vendor file must read exactly 05ac after trimming; a missing file reads as empty and is
    // skipped.
    if (ReadFirstLine(dev / "idVendor") != "05ac") continue;
    const std::string product = ReadFirstLine(dev / "product");
    // Only a phone or a tablet says the device support is missing: a classic iPod is read as a drive.
    for (const char* kind : {"iPhone", "iPad"}) {
      if (product.find(kind) != std::string::npos) {
        iDeviceName = std::string("Apple ") + kind;
        return true;
      }
    }
  }
  return false;
}

void THardware::ListUSBDevices() {
  std::error_code ec;
  // If the folder cannot be opened, ec is set and the iterator starts at its end, so nothing is
  // logged; entries come in directory order, unsorted.
  for (const auto& e : std::filesystem::directory_iterator(UsbDevicesFolder(), ec)) {
    const std::string product = ReadFirstLine(e.path() / "product");
    if (!product.empty()) DebugLog(product);
  }
}

}  // namespace lumora
