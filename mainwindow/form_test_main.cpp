// GoogleTest main of the main window's in-process tests: a scratch environment for the message layer, the
// settings and the user's folders, and Qt's offscreen platform with two monitors side by side (1920 x 1080
// on the left, 1280 x 1024 on the right), as a two-monitor desk has them.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <fstream>

#include "foundation/gui/gui_bridge.h"
#include "mainwindow/form_test_support.h"
#include "platform/win/qt/message_pump.h"
#include "testing/support/scoped_env.h"

namespace lumora::testing {
namespace {
TScratchFolder* g_root = nullptr;
}
const std::string& TestRoot() { return g_root->Path(); }
}  // namespace lumora::testing

int main(int argc, char** argv) {
  using namespace lumora::testing;
  static TScratchFolder root;
  g_root = &root;
  const std::string base = root.Path();
  testsupport::UseScratchUser(base);
  ResetUserState();
  const char* bin = std::getenv("LUMORA_BIN_DIR");
  lumora::TFormMainTestAccess::OverrideInstalledDir(std::string(bin ? bin : ".") + "/");

  const std::string screens = base + "screens.json";
  std::ofstream(screens) << R"({"screens": [
    {"name": "left", "x": 0, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
    {"name": "right", "x": 1920, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
  ]})";
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (!platform || std::string(platform) == "offscreen")
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).c_str(), 1);
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  QApplication app(argc, argv);
  lumora::InstallGuiHooks();
  win::QtMessagePump pump;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
