/*
 * Checks the system description, the Windows version read from the registry, and the USB scan for
 * a portable device, each against fakes. The first test writes its own os-release file. The second
 * lets testsupport::RuntimeFolders supply a registry of its own. The third points
 * THardware::UsbDevicesFolder at a temporary folder and sets the sysfs path back at its end, so
 * later tests see the real folder again.
 */
#include "foundation/pc_info.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/win/registry.h"
#include "testing/support/scoped_env.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

using testsupport::TempDir;

TEST(PCInfo, DescribesTheSystemWithoutTheHostName) {
  TempDir dir;
  dir.Write("os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
  const std::string info = TPCInfo::GetOSInfoFrom(dir / "os-release");
  // rfind with position 0 matches only at the start, so this asserts that the description begins
  // with PRETTY_NAME and a space; PRETTY_NAME wins over NAME.
  EXPECT_EQ(info.rfind("Debian GNU/Linux 12 (bookworm) ", 0), 0u) << info;
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  // A host name of three characters or fewer could turn up inside the description by chance, so
  // only longer names are checked for absence.
  if (std::string(host).size() > 3) {
    EXPECT_EQ(info.find(host), std::string::npos);
  }
  // A missing os-release file still gives a non-empty text.
  EXPECT_NE(TPCInfo::GetOSInfoFrom(dir / "missing"), "");
}

TEST(PCInfo, WindowsVersionComesFromTheConfiguration) {
  const testsupport::RuntimeFolders registry(testsupport::RuntimeFolders::kRegistry);
  int major = 0, minor = 0;
  TWindowsArchitecture arch = warIntelX86;
  EXPECT_TRUE(TPCInfo::GetWindowsOSVersion(major, minor, arch));
  EXPECT_EQ(major, 10);
  EXPECT_EQ(minor, 0);
  // Only the OperatingSystem Version query has an answer; any other class or property gives an
  // empty text.
  EXPECT_EQ(GetWMIProperty("OperatingSystem", "Version"), "10.0.19045");
  EXPECT_EQ(GetWMIProperty("Processor", "Name"), "");
  {
    win::TRegistry r;
    r.SetRootKey(win::HKEY_LOCAL_MACHINE);
    // Opening with true creates the key when it is missing. The values written here change what
    // the next GetWindowsOSVersion call returns, so the version is read anew on each call.
    ASSERT_TRUE(r.OpenKey("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", true));
    r.WriteInteger("CurrentMajorVersionNumber", 6);
    r.WriteInteger("CurrentMinorVersionNumber", 1);
    r.CloseKey();
    ASSERT_TRUE(r.OpenKey("SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", true));
    r.WriteString("PROCESSOR_ARCHITECTURE", "x86");
  }
  EXPECT_TRUE(TPCInfo::GetWindowsOSVersion(major, minor, arch));
  EXPECT_EQ(major, 6);
  EXPECT_EQ(minor, 1);
  EXPECT_EQ(arch, warIntelX86);
  EXPECT_FALSE(TPCInfo::IsWindows64Bit());
}

TEST(Hardware, FindsAnAppleDeviceOnUsb) {
  TempDir sys;
  THardware::UsbDevicesFolder() = sys.Path();
  std::string name = "stale";
  // With an empty folder the call returns false and also clears the name it was given.
  EXPECT_FALSE(THardware::CheckPortableDevices_ExistiDevice(name));
  EXPECT_EQ(name, "");
  // A different vendor with a look-alike product does not count. Neither does the matching vendor
  // with a keyboard or a classic iPod.
  sys.Write("1-1/idVendor", "046d\n");
  sys.Write("1-1/product", "iPhone look-alike\n");
  sys.Write("1-2/idVendor", "05ac\n");
  sys.Write("1-2/product", "Apple Keyboard\n");
  sys.Write("1-3/idVendor", "05ac\n");
  sys.Write("1-3/product", "iPod\n");  // a classic iPod needs no device support
  EXPECT_FALSE(THardware::CheckPortableDevices_ExistiDevice(name));
  sys.Write("2-1/idVendor", "05ac\n");
  sys.Write("2-1/product", "iPad\n");
  EXPECT_TRUE(THardware::CheckPortableDevices_ExistiDevice(name));
  // The tablet in a later folder is reported with the vendor's name in front of the product.
  EXPECT_EQ(name, "Apple iPad");
  THardware::UsbDevicesFolder() = "/sys/bus/usb/devices";
}

}  // namespace
}  // namespace lumora
