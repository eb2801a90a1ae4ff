#pragma once
// The installer of this system: Debian packages installed through PackageKit on the system bus, standing where
// the Windows Installer installs a package file. What the installer service installs here is Apple's device
// support, which on this system is the usbmuxd service: the main window passes DeviceSupportPackageName where
// the Windows program passes the downloaded package's path.
//
// An installation resolves the package's name to PackageKit's package id (a transaction of its own) and installs
// that id with only trusted packages, asking PackageKit to let polkit ask the user for the right to do so as the
// desktop asks. While it runs, PackageKit's reports become the installer's messages:
//   - the transaction's Percentage property (or, while that is unknown, ItemProgress) becomes progress messages
//     on a bar of 100 ticks ("1: 0 2: 100 3: 0 4: 0" once, then "1: 2 2: <ticks>" for each step forward);
//   - success (also a package that is already installed) ends with the terminate message;
//   - a failure ends with one error message carrying PackageKit's own text (ErrorCode's details), or a text of
//     ours when PackageKit gave none (cancelled, the service stopped, the package was not found).
// Without PackageKit on the system bus (or without a system bus) it gives the same "not supported" error as a
// system without any installer. The call returns when the installation is over and keeps the calling thread's
// window messages flowing meanwhile (lumora::ProcessMessages).
#include <cstdint>
#include <string>

#include "foundation/installer_platform.h"

namespace lumora {

inline constexpr const char* DeviceSupportPackageName = "usbmuxd";

// Installer results beside ERROR_SUCCESS.
constexpr std::uint32_t ERROR_INSTALL_USEREXIT = 1602;
constexpr std::uint32_t ERROR_INSTALL_FAILURE = 1603;

// A Debian package name: lower-case letters, digits, "+", "-" and ".", starting with a letter or digit, at least
// two characters.
bool IsDebianPackageName(const std::string& Name);

class TPackageKitInstaller : public TWindowsInstaller {
 public:
  void SetInternalUI(std::uint32_t) override {}
  void SetExternalUI(TInstallUIHandler Handler, std::uint32_t MessageFilter) override;
  // PackagePath is the Debian package's name; CommandLine is not used.
  std::uint32_t InstallProduct(const std::string& PackagePath, const std::string& CommandLine) override;

 private:
  // Hands a message to the handler when the filter lets its type through.
  int Emit(std::uint32_t MessageCode, const std::string& Text);
  std::uint32_t Fail(const std::string& Text, std::uint32_t Result);

  TInstallUIHandler FHandler;
  std::uint32_t FFilter = 0;
};

}  // namespace lumora
