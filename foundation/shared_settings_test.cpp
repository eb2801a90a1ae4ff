/*
 * Checks that each accessor returns its default on a fresh controller and keeps its value under
 * the controller's fixed name. The fixture frees the controller singleton before and after each
 * test, so no value carries over between tests. The test reads back through the controller's own
 * getters, which pins the names. It also reads through the accessors, which shows that values
 * written directly by name reach them.
 */
#include "foundation/shared_settings.h"

#include <gtest/gtest.h>

#include "foundation/common_controller.h"

namespace lumora {
namespace {

class SharedSettingsTest : public ::testing::Test {
 protected:
  // Freeing in SetUp gives an empty store even if an earlier test left values; freeing in TearDown
  // leaves none for later tests.
  void SetUp() override { TCommonController::FreeInstance(); }
  void TearDown() override { TCommonController::FreeInstance(); }
  TCommonController& C() { return *TCommonController::GetInstance(); }
};

// The defaults the readers have always used, and each value kept under the controller's name for it (the
// controller's variable list, printed for diagnostics, shows these names).
TEST_F(SharedSettingsTest, DefaultsAndTheNamesTheControllerKeeps) {
  // The defaults are checked first, while the store is empty; the setters below replace them.
  EXPECT_EQ(settings::InstalledDir(), "");
  EXPECT_EQ(settings::MainFormHandle(), 0);
  EXPECT_DOUBLE_EQ(settings::MonitorDpiAdjust(), 1);
  EXPECT_DOUBLE_EQ(settings::PrinterDpiAdjustX(), 1);
  EXPECT_EQ(settings::MonitorDpiY(), 96);
  EXPECT_EQ(settings::VScrollBarWidth(), 28);
  EXPECT_EQ(settings::CameraRollName(), "Recents");
  EXPECT_FALSE(settings::TimeFormat24());
  EXPECT_FALSE(settings::ScrollBoxLeftHidden());

  settings::SetInstalledDir("/opt/lumora/");
  settings::SetDataDir("/data/");
  settings::SetTempDir("/tmp/x/");
  settings::SetMainFormHandle(77);
  settings::SetMonitorDpiAdjust(1.5);
  settings::SetMonitorDpiX(144);
  settings::SetMonitorDpiY(144);
  settings::SetVScrollBarWidth(20);
  settings::SetPortableDeviceName("Apple iPad");
  settings::SetCameraRollName("Camera Roll");
  settings::SetTimeFormat24(true);
  settings::SetSectionPercent0(40);
  settings::SetScrollBoxLeftHidden(true);
  // Two calls, so the stored count must be 2, which shows that each call adds one to the stored
  // value.
  settings::CountErrorInt();
  settings::CountErrorInt();
  settings::CountNotThumbNotFullRes();

  EXPECT_EQ(C().GetString("InstalledDir", ""), "/opt/lumora/");
  EXPECT_EQ(C().GetString("DataDir", ""), "/data/");
  EXPECT_EQ(C().GetString("TempDir", ""), "/tmp/x/");
  EXPECT_EQ(C().GetInteger("TFormMain_Handle", 0), 77);
  EXPECT_DOUBLE_EQ(C().GetExtended("CONST_DPIADJUST_MONITOR", 0), 1.5);
  EXPECT_EQ(C().GetInteger("CONST_MONITOR_DPIX", 0), 144);
  EXPECT_EQ(C().GetInteger("CONST_MONITOR_DPIY", 0), 144);
  EXPECT_EQ(C().GetInteger("CONST_VSCROLLBARWIDTH", 0), 20);
  EXPECT_EQ(C().GetString("CONST_iDevice_Portablename", ""), "Apple iPad");
  EXPECT_EQ(C().GetString("CONST_CameraRollName", ""), "Camera Roll");
  EXPECT_TRUE(C().GetBool("TimeFormat24", false));
  EXPECT_EQ(C().GetInteger("VAR_SectionPercent0", 0), 40);
  EXPECT_TRUE(C().GetBool("VAR_ScrollBoxLeft_HIDE", false));
  EXPECT_EQ(C().GetInteger("ErrorInt", 0), 2);
  EXPECT_EQ(C().GetInteger("NotThumbNotFullRes", 0), 1);

  // The key address has no setter, so it is written through the controller by name and read back
  // through the accessor.
  C().SetString("iCloudDebugAssetDBDecryptKeyURL", "https://example.com/key");
  EXPECT_EQ(settings::iCloudDebugAssetDBDecryptKeyURL(), "https://example.com/key");
  EXPECT_EQ(settings::DataDir(), "/data/");
  EXPECT_EQ(settings::TempDir(), "/tmp/x/");
  EXPECT_EQ(settings::PortableDeviceName(), "Apple iPad");
  EXPECT_EQ(settings::MonitorDpiX(), 144);
}

}  // namespace
}  // namespace lumora
