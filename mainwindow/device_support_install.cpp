// Installing the device support from the device-info panel. On this system the device support is the usbmuxd
// service, a package of the distribution: there is no installer file to download, so the installer service
// (PackageKit behind it) runs at once, its progress filling the panel's bar and its outcome re-detecting the
// installation. The window stays usable through the installer's message pumping; whatever happens, it is
// idle again when the click returns.

#include "backups/itunes_backups_manager.h"
#include "foundation/debug_log.h"
#include "foundation/installer_manager.h"
#include "foundation/packagekit_installer.h"
#include "foundation/process_messages.h"
#include "mainwindow/main_form.h"
#include "mainwindow/product.h"
#include "platform/rtl/on_exit.h"
#include "platform/vcl/dialogs.h"

namespace lumora {

namespace {
// What a person can do when the installation failed: there is no other installer to turn to here, but the
// system's package manager installs the same package.
std::string WhatCanBeDone() {
  return std::string("Please try again, or install the ") + DeviceSupportPackageName +
         " package with your system's package manager.";
}
}  // namespace

struct TFormMain::TDeviceSupportInstallState {
  TActivityScope Job;  // held while the device support is installed

  static void InstallDone(TFormMain& F, vcl::TObject* Sender, int ErrorCode);
};

void TFormMain::ButtoniDeviceInfoInstallAppleMobileDeviceSupportClick(vcl::TObject*) {
  if (FActivity.Busy()) return;
  FDeviceSupportInstall->Job = FActivity.Begin(TActivity::acInstallingSupport);
  TiTunesBackupsManager* m = iTunesBackupsManager;
  rtl::TOnExit idle{[this, m] {
    FDeviceSupportInstall->Job.End();
    // An installation that ended without telling its outcome counts as not installed.
    if (m->FiTunesNotInstallStatus == inisDownloading || m->FiTunesNotInstallStatus == inisInstalling) {
      m->FiTunesNotInstallStatus = inisNotInstalled;
      ShowDeviceSupportGuide();
    }
  }};
  StopOstlink();
  ProgressiDeviceInfoNoiTunes->SetupSection(100, 100);
  m->FiTunesNotInstallStatus = inisInstalling;
  ShowDeviceSupportGuide();

  // The single installer, freed once the installation has returned (its events run inside it).
  std::unique_ptr<TInstallerManager> installer(TInstallerManager::GetInstance());
  installer->SetOnProgress([this](rtl::TObject* s, std::int32_t p) { ShowInstallProgress(s, p); });
  installer->SetOnDone(
      [this](rtl::TObject* s, std::int32_t code) { TDeviceSupportInstallState::InstallDone(*this, s, code); });
  installer->SetOnMessageBox([this](const std::string& Text, const std::string& Caption, std::uint32_t Flags) {
    return vcl::MessageBox(this, Text, Caption, Flags);
  });
  installer->InstallMSI(DeviceSupportPackageName);
}

void TFormMain::TDeviceSupportInstallState::InstallDone(TFormMain& F, vcl::TObject*, int ErrorCode) {
  TiTunesBackupsManager* m = F.iTunesBackupsManager;
  if (m->FiTunesNotInstallStatus == inisNotInstalled || m->FiTunesNotInstallStatus == inisInstalled) return;
  F.FDeviceSupportInstall->Job.End();
  if (ErrorCode >= 1) {
    m->FiTunesNotInstallStatus = inisNotInstalled;
    F.ShowDeviceSupportGuide();
    vcl::MessageBox(&F, "Install component error. Code:" + std::to_string(ErrorCode) + "\r\n" + WhatCanBeDone(),
                    kProductDisplayName, vcl::MB_OK | vcl::MB_ICONERROR);
    return;
  }
  if (m->CheckiTunesInstallType()) {
    m->FiTunesNotInstallStatus = inisInstalled;
    F.ShowDeviceSupportGuide();
    // The service needs a moment before devices can be reached through it.
    F.StopOstlink();
    PauseWithMessages(8 * 500);
    F.GetOstlinkWindow();
    PauseWithMessages(4 * 500);
    F.ShowDeviceInfoPanel(1);
    return;
  }
  m->FiTunesNotInstallStatus = inisNotInstalled;
  F.ShowDeviceSupportGuide();
  vcl::MessageBox(&F, "Install component failed.\r\n" + WhatCanBeDone(), kProductDisplayName,
                  vcl::MB_OK | vcl::MB_ICONERROR);
}

}  // namespace lumora
