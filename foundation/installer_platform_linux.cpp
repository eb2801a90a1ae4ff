#include "foundation/installer_platform.h"

#include "foundation/packagekit_installer.h"

namespace lumora {

const char* const WindowsInstallerNotSupportedText =
    "Installing Windows Installer packages is not supported on this system.";

// Packages are installed through PackageKit; where it is missing, the installer ends at once with the
// "not supported" error message, which reaches the caller the same way as any installer error does.
std::unique_ptr<TWindowsInstaller> CreateSystemWindowsInstaller() { return std::make_unique<TPackageKitInstaller>(); }

}  // namespace lumora
