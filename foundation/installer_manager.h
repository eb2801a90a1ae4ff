#pragma once
// Installs a Windows Installer package on the calling thread and reports progress and the outcome. The
// installer calls HandleMessage for each of its messages; every call pumps this thread's window messages so
// that the window stays alive during the installation.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/download_manager.h"
#include "foundation/installer_platform.h"

namespace lumora {

// The fields of a progress message's text ("1: 0 2: 10000 3: 0 4: 1"); 0 where the text gave none.
struct TInstallProgressFields {
  std::int32_t Field1 = 0;
  std::int32_t Field2 = 0;
  std::int32_t Field3 = 0;
  std::int32_t Field4 = 0;
};

// False for an empty text, a label other than 1 to 4 or a value that is not a number.
bool ParseProgressString(const std::string& Text, TInstallProgressFields& Fields);

// The progress bar of the running installation, reset by every InstallMSI.
struct TInstallProgressState {
  std::int32_t Total = 0;
  std::int64_t Total64 = 0;
  bool Forward = true;
  bool ScriptRunning = false;
  bool ActionDataEnabled = false;
  std::int64_t Step = 0;
  std::int64_t Position = 0;
  std::int64_t ReportedTicks = 0;
  std::int32_t StartPosition = 0;
};

// Shows a message box and returns the button chosen; the GUI provides it.
using TInstallerMessageBoxEvent =
    std::function<int(const std::string& Text, const std::string& Caption, std::uint32_t Flags)>;

class TInstallerManager : public rtl::TObject {
 public:
  // Completion codes passed to OnDone.
  static constexpr std::int32_t DoneTerminated = 0;
  static constexpr std::int32_t DoneFatalExit = 1;
  static constexpr std::int32_t DoneError = 2;
  static constexpr std::int32_t DoneWarning = 3;
  static constexpr std::int32_t DoneFilesInUse = 4;
  static constexpr std::int32_t DoneOutOfDiskSpace = 5;
  static constexpr std::int32_t DoneRMFilesInUse = 7;

  TInstallerManager();
  ~TInstallerManager() override;
  TInstallerManager(const TInstallerManager&) = delete;
  TInstallerManager& operator=(const TInstallerManager&) = delete;

  // The single manager, created on first use; deleting it lets the next call make a new one.
  static TInstallerManager* GetInstance();

  // Installs the package with the full internal user interface and this manager's message handler.
  // Returns the installer's result; the outcome reaches OnDone.
  std::uint32_t InstallMSI(const std::string& FilePath);

  // The external message handler; returns what the installer expects for the message.
  int HandleMessage(std::uint32_t MessageCode, const std::string& Message);

  // Replaces the platform's installer (tests script one).
  void SetWindowsInstaller(std::unique_ptr<TWindowsInstaller> Installer) { FInstaller = std::move(Installer); }
  const TInstallProgressState& ProgressState() const { return FState; }

  const TNotifyEventOnProgressChange& OnProgress() const { return FOnProgress; }
  void SetOnProgress(TNotifyEventOnProgressChange Value) { FOnProgress = std::move(Value); }
  const TNotifyEventOnDone& OnDone() const { return FOnDone; }
  void SetOnDone(TNotifyEventOnDone Value) { FOnDone = std::move(Value); }
  void SetOnMessageBox(TInstallerMessageBoxEvent Value) { FOnMessageBox = std::move(Value); }

  std::int64_t TotalBytes = 0;
  std::int64_t LastWorkCount = 0;

 private:
  void Done(std::int32_t ErrorCode);
  void ReportPosition();
  void MessageBox(const std::string& Text, const std::string& Caption, std::uint32_t Flags);
  void HandleProgress(const TInstallProgressFields& f);

  TNotifyEventOnProgressChange FOnProgress;
  TNotifyEventOnDone FOnDone;
  TInstallerMessageBoxEvent FOnMessageBox;
  std::unique_ptr<TWindowsInstaller> FInstaller;
  TInstallProgressState FState;
};

}  // namespace lumora
