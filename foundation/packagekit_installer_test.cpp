/*
 * Tests the PackageKit installer through the installer manager, as the main window drives it,
 * against a private bus set as the system bus, where a scripted service takes the PackageKit name
 * and logs the calls it receives. Outcome gathers the manager's progress and done events and each
 * message box, and each test compares these, and the call log, for one scenario.
 */
#include "foundation/packagekit_installer.h"

#include <gtest/gtest.h>

#include <optional>

#include "foundation/installer_manager.h"
#include "testing/dbus/private_bus.h"
#include "testing/support/scoped_env.h"

using namespace lumora;
using lumora::testing::TPrivateBus;
using testsupport::ScopedEnv;

namespace {

TEST(PackageKitInstaller, DebianPackageNames) {
  for (const char* ok : {"usbmuxd", "libimobiledevice6", "g++", "libstdc++6", "python3.11", "0ad", "a-b"}) {
    EXPECT_TRUE(IsDebianPackageName(ok)) << ok;
  }
  // Rejected: too short, upper case, a leading sign, a blank, a package id with ';', a path, a
  // trailing newline and an underscore.
  for (const char* bad : {"", "u", "Usbmuxd", "-usbmuxd", ".x", "usb muxd", "usbmuxd;1.0;amd64;debian",
                          "/data/AppleMobileDeviceSupport64.msi", "usbmuxd\n", "usb_muxd"}) {
    EXPECT_FALSE(IsDebianPackageName(bad)) << bad;
  }
}

// What the installer service reports, as the main window would see it.
struct Outcome {
  std::uint32_t Result = 0;
  std::vector<std::int32_t> Progress, Done;
  std::vector<std::string> Boxes;
};

Outcome Install(const std::string& package) {
  Outcome o;
  TInstallerManager m;  // with the system's installer
  // Every event is recorded; the box handler answers 1 and records caption, text and flags joined
  // by '|'.
  m.SetOnProgress([&](rtl::TObject*, std::int32_t p) { o.Progress.push_back(p); });
  m.SetOnDone([&](rtl::TObject*, std::int32_t d) { o.Done.push_back(d); });
  m.SetOnMessageBox([&](const std::string& text, const std::string& caption, std::uint32_t flags) {
    o.Boxes.push_back(caption + "|" + text + "|" + std::to_string(flags));
    return 1;
  });
  o.Result = m.InstallMSI(package);
  return o;
}

class PackageKitOnBus : public ::testing::Test {
 protected:
  // The variable is set only once the bus has an address; System is declared after Bus, so it is
  // destroyed first and restores the variable before the bus goes.
  void SetUp() override {
    ASSERT_FALSE(Bus.Address().empty());
    System.emplace("DBUS_SYSTEM_BUS_ADDRESS", Bus.Address());
  }
  TPrivateBus Bus;
  std::optional<ScopedEnv> System;
};

// The filter as the call log writes it: the architecture bit in decimal.
const std::string kArchFilter = std::to_string(1ull << 18);
const std::string kAvailable = "usbmuxd;1.1.1-3;amd64;debian-stable-main";

TEST_F(PackageKitOnBus, InstallsThePackageWithProgress) {
  ASSERT_TRUE(Bus.StartFake({"packagekit", "success"}, "org.freedesktop.PackageKit"));
  const Outcome o = Install(DeviceSupportPackageName);
  EXPECT_EQ(o.Result, ERROR_SUCCESS);
  EXPECT_EQ(o.Done, std::vector<std::int32_t>{TInstallerManager::DoneTerminated});
  EXPECT_TRUE(o.Boxes.empty());
  // The item's progress counts while the transaction's own is unknown; the bar never runs backwards.
  EXPECT_EQ(o.Progress, (std::vector<std::int32_t>{50, 75, 100}));
  // Each transaction gets the interactive hint before its method; the 2 in the install line is the
  // only-trusted flag, 1 << 1.
  EXPECT_EQ(Bus.Log(), (std::vector<std::string>{
                           "CreateTransaction /1_fake",
                           "SetHints interactive=true",
                           "Resolve " + kArchFilter + " usbmuxd",
                           "CreateTransaction /2_fake",
                           "SetHints interactive=true",
                           "InstallPackages 2 " + kAvailable + " interactive",
                       }));
}

TEST_F(PackageKitOnBus, OutcomesOtherThanSuccess) {
  struct Case {
    const char* Scenario;
    std::uint32_t Result;
    std::int32_t Done;
    std::string Box;  // empty: none
    bool Installs;
  };
  const Case cases[] = {
      {"failure", ERROR_INSTALL_FAILURE, TInstallerManager::DoneError,
       "Error|The package usbmuxd failed to install: no space left on device|16", true},
      {"cancel", ERROR_INSTALL_USEREXIT, TInstallerManager::DoneError, "Error|The installation was cancelled.|16",
       true},
      {"vanish", ERROR_INSTALL_FAILURE, TInstallerManager::DoneError,
       "Error|The package service stopped before the installation ended.|16", true},
      {"missing", ERROR_INSTALL_FAILURE, TInstallerManager::DoneError, "Error|The package usbmuxd is not available.|16",
       false},
      {"installed", ERROR_SUCCESS, TInstallerManager::DoneTerminated, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Scenario);
    ASSERT_TRUE(Bus.StartFake({"packagekit", c.Scenario}, "org.freedesktop.PackageKit"));
    const Outcome o = Install(DeviceSupportPackageName);
    EXPECT_EQ(o.Result, c.Result);
    EXPECT_EQ(o.Done, std::vector<std::int32_t>{c.Done});
    EXPECT_EQ(o.Boxes, c.Box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Box});
    // "missing" and "installed" end after Resolve, so only the other scenarios reach
    // InstallPackages.
    bool installCalled = false;
    for (const std::string& line : Bus.Log()) installCalled |= line.rfind("InstallPackages", 0) == 0;
    EXPECT_EQ(installCalled, c.Installs);
    // Stopping the services and removing the call log keep each case's log to its own calls.
    Bus.StopFakes();
    std::remove((Bus.Folder() + "/calls.log").c_str());
  }
}

TEST_F(PackageKitOnBus, WithoutThePackageServiceItIsNotSupported) {
  // Nothing serves the PackageKit name on the private bus here, so the first call finds a bus but
  // no service.
  const Outcome onBus = Install(DeviceSupportPackageName);
  EXPECT_EQ(onBus.Result, ERROR_INSTALL_PLATFORM_UNSUPPORTED);
  EXPECT_EQ(onBus.Boxes, std::vector<std::string>{std::string("Error|") + WindowsInstallerNotSupportedText + "|16"});
  EXPECT_EQ(onBus.Done, std::vector<std::int32_t>{TInstallerManager::DoneError});

  // A fresh abstract address has no bus behind it, so opening the system bus fails; result and box
  // must match the case above.
  ScopedEnv noBus("DBUS_SYSTEM_BUS_ADDRESS", "unix:abstract=" + lumora::testing::FreshAbstractName("lumora-no-bus"));
  const Outcome noSystemBus = Install(DeviceSupportPackageName);
  EXPECT_EQ(noSystemBus.Result, ERROR_INSTALL_PLATFORM_UNSUPPORTED);
  EXPECT_EQ(noSystemBus.Boxes, onBus.Boxes);
}

TEST_F(PackageKitOnBus, OnlyAPackageNameIsPassedOn) {
  ASSERT_TRUE(Bus.StartFake({"packagekit", "success"}, "org.freedesktop.PackageKit"));
  // The ';' and the blank fail the name check, so no call reaches the scripted service and its log
  // stays empty.
  const Outcome o = Install("usbmuxd;rm -rf");
  EXPECT_EQ(o.Result, ERROR_INSTALL_FAILURE);
  EXPECT_EQ(o.Boxes, std::vector<std::string>{"Error|\"usbmuxd;rm -rf\" is not the name of a package.|16"});
  EXPECT_TRUE(Bus.Log().empty());
}

}  // namespace
