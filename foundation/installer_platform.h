#pragma once
// The Windows Installer as the installer service sees it: set the internal user interface, register the
// external message handler, install a package. Windows Installer packages have no meaning on Linux, so the
// system implementation there reports that through the installer's own error message.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace lumora {

// Message types: the top byte of a message code; the low 24 bits carry message-box flags.
constexpr std::uint32_t INSTALLMESSAGE_FATALEXIT = 0x00000000;
constexpr std::uint32_t INSTALLMESSAGE_ERROR = 0x01000000;
constexpr std::uint32_t INSTALLMESSAGE_WARNING = 0x02000000;
constexpr std::uint32_t INSTALLMESSAGE_USER = 0x03000000;
constexpr std::uint32_t INSTALLMESSAGE_INFO = 0x04000000;
constexpr std::uint32_t INSTALLMESSAGE_FILESINUSE = 0x05000000;
constexpr std::uint32_t INSTALLMESSAGE_RESOLVESOURCE = 0x06000000;
constexpr std::uint32_t INSTALLMESSAGE_OUTOFDISKSPACE = 0x07000000;
constexpr std::uint32_t INSTALLMESSAGE_ACTIONSTART = 0x08000000;
constexpr std::uint32_t INSTALLMESSAGE_ACTIONDATA = 0x09000000;
constexpr std::uint32_t INSTALLMESSAGE_PROGRESS = 0x0A000000;
constexpr std::uint32_t INSTALLMESSAGE_COMMONDATA = 0x0B000000;
constexpr std::uint32_t INSTALLMESSAGE_INITIALIZE = 0x0C000000;
constexpr std::uint32_t INSTALLMESSAGE_TERMINATE = 0x0D000000;
constexpr std::uint32_t INSTALLMESSAGE_SHOWDIALOG = 0x0E000000;
constexpr std::uint32_t INSTALLMESSAGE_PERFORMANCE = 0x0F000000;
constexpr std::uint32_t INSTALLMESSAGE_RMFILESINUSE = 0x19000000;
constexpr std::uint32_t INSTALLMESSAGE_INSTALLSTART = 0x1A000000;
constexpr std::uint32_t INSTALLMESSAGE_INSTALLEND = 0x1B000000;
constexpr std::uint32_t INSTALLMESSAGE_TYPEMASK = 0xFF000000;

// The full internal user interface.
constexpr std::uint32_t INSTALLUILEVEL_FULL = 5;
// A message filter: one bit per message type (1 << type's top byte); this one lets every type through.
constexpr std::uint32_t INSTALLLOGMODE_ALL = 0xFFFFFFFF;

constexpr std::uint32_t MB_ICONERROR = 0x10;

// Installer results.
constexpr std::uint32_t ERROR_SUCCESS = 0;
constexpr std::uint32_t ERROR_INSTALL_PLATFORM_UNSUPPORTED = 1633;

// The external handler: the message code and its text (UTF-8; empty when the installer gave none).
using TInstallUIHandler = std::function<int(std::uint32_t MessageCode, const std::string& Message)>;

class TWindowsInstaller {
 public:
  virtual ~TWindowsInstaller() = default;
  virtual void SetInternalUI(std::uint32_t Level) = 0;
  // An empty handler unregisters it.
  virtual void SetExternalUI(TInstallUIHandler Handler, std::uint32_t MessageFilter) = 0;
  // Runs the installation; calls the registered handler for its messages and returns when it is over.
  virtual std::uint32_t InstallProduct(const std::string& PackagePath, const std::string& CommandLine) = 0;
};

// The text the Linux implementation sends as its error message.
extern const char* const WindowsInstallerNotSupportedText;

// The installer of this system.
std::unique_ptr<TWindowsInstaller> CreateSystemWindowsInstaller();

}  // namespace lumora
