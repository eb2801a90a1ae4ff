#include "foundation/installer_platform.h"

namespace lumora {

const char* const WindowsInstallerNotSupportedText =
    "Installing Windows Installer packages is not supported on this system.";

namespace {

// There is no Windows Installer here: an installation ends at once with an error message, which reaches
// the caller the same way as any installer error does.
class TUnsupportedWindowsInstaller : public TWindowsInstaller {
 public:
  void SetInternalUI(std::uint32_t) override {}
  void SetExternalUI(TInstallUIHandler Handler, std::uint32_t MessageFilter) override {
    FHandler = std::move(Handler);
    FFilter = MessageFilter;
  }
  std::uint32_t InstallProduct(const std::string&, const std::string&) override {
    const std::uint32_t errorBit = 1u << (INSTALLMESSAGE_ERROR >> 24);
    if (FHandler && (FFilter & errorBit) != 0) {
      FHandler(INSTALLMESSAGE_ERROR | MB_ICONERROR, WindowsInstallerNotSupportedText);
    }
    return ERROR_INSTALL_PLATFORM_UNSUPPORTED;
  }

 private:
  TInstallUIHandler FHandler;
  std::uint32_t FFilter = 0;
};

}  // namespace

std::unique_ptr<TWindowsInstaller> CreateSystemWindowsInstaller() {
  return std::make_unique<TUnsupportedWindowsInstaller>();
}

}  // namespace lumora
