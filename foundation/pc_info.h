#pragma once
// System information: a one-line description of the system for support messages, the Windows version numbers
// and architecture the program's branches ask for (from the platform configuration), whether an Apple device
// shows up on USB. (The DPI and size of the monitor that holds a window: foundation/gui/monitor_info.h.)
#include <string>

namespace lumora {

enum TWindowsArchitecture { warIntelX86, warIntelX64 };

class TPCInfo {
 public:
  // The distribution's name from os-release, the kernel release and the architecture (never the host name);
  // "Error" when none of them can be read.
  static std::string GetOSInfo();
  static std::string GetOSInfoFrom(const std::string& osReleasePath);
  // The configured Windows version (registry HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion,
  // values CurrentMajorVersionNumber and CurrentMinorVersionNumber, default 10.0) and architecture
  // (...\Session Manager\Environment PROCESSOR_ARCHITECTURE, default from the machine).
  static bool GetWindowsOSVersion(int& Major, int& Minor, TWindowsArchitecture& Architecture);
  static bool IsWindows64Bit();
};

// Only Win32_OperatingSystem's Version is known: "major.minor.build" from the configuration.
std::string GetWMIProperty(const std::string& WMIType, const std::string& WMIProperty);

class THardware {
 public:
  // An Apple iPhone or iPad on USB (vendor 05ac): true with "Apple iPhone" or "Apple iPad" in iDeviceName. A
  // classic iPod is not reported: it is read as a drive, and needs no device support.
  static bool CheckPortableDevices_ExistiDevice(std::string& iDeviceName);
  static void ListUSBDevices();
  // The sysfs folder of USB devices (tests point it elsewhere).
  static std::string& UsbDevicesFolder();
};

}  // namespace lumora
