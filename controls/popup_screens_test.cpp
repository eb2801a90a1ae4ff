// The speech-bubble popup on a desktop of two monitors: it stays on the monitor that holds the point it
// points at. The offscreen platform is started with two screens side by side, the right one lower and
// smaller, so this program has its own main.
#include <unistd.h>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "testing/support/temp_dir.h"

#include "controls/controls_test_support.h"
#include "controls/iphone_popup_panel.h"
#include "controls/orb_panel.h"

namespace lumora {
namespace {

using testing::ControlFixture;

const vcl::TRect kLeftScreen{0, 0, 1280, 1024};
const vcl::TRect kRightScreen{1280, 200, 2304, 968};

struct ScreensFixture : ControlFixture {
  ScreensFixture() {
    if (QGuiApplication::screens().size() != 2) return;
    form->SetBounds(1300, 300, 400, 300);  // on the right monitor
    popup = new TiPhonePopupPanel(form);
    popup->SetParent(form);
    popup->SetTexts({"Remove", "Open Directory"});
  }
  vcl::TPoint Tip() const {
    const vcl::TPoint a = popup->ArrowPoints()[2];
    return {popup->Left() + a.X, popup->Top() + a.Y};
  }
  TiPhonePopupPanel* popup = nullptr;
};

TEST_F(ScreensFixture, StaysOnTheMonitorThatHoldsItsAnchor) {
  if (!popup) GTEST_SKIP() << "the platform shows one screen (not the offscreen platform)";
  const int W = popup->Width();
  // A control at the right monitor's left edge: the bubble keeps clear of that edge instead of reaching
  // over onto the left monitor.
  auto* sender = new TOrbPanel(form);
  sender->SetParent(form);
  sender->SetBounds(-20, 100, 20, 20);  // its top centre lies at x 1290, inside the right monitor
  popup->SetPos(sender);
  EXPECT_EQ(popup->Left(), kRightScreen.Left + 1);
  EXPECT_EQ(Tip().X, kRightScreen.Left + 8 + 8 + 5);
  EXPECT_EQ(Tip().Y, 400);
  popup->ShowWindow();
  QApplication::processEvents();
  EXPECT_EQ(popup->Widget()->screen()->name(), "right");

  // Near the left monitor's right edge: it stays on the left monitor.
  popup->SetScreenPos({1275, 500});
  EXPECT_EQ(popup->Left() + W, kLeftScreen.Right - 1);
  EXPECT_EQ(Tip().Y, 500);

  // Near the right monitor's top, where the left monitor goes on higher: held below the right one's top.
  popup->SetScreenPos({1700, 210});
  EXPECT_EQ(popup->Top(), kRightScreen.Top);
  EXPECT_EQ(popup->Left(), 1700 - W / 2);

  // The same point through the pure placement with the right monitor gives the same place.
  const TBubblePlacement p = PlaceBubble({1700, 210}, W, 1, kRightScreen);
  EXPECT_EQ(p.TopLeft, (vcl::TPoint{popup->Left(), popup->Top()}));
}

}  // namespace
}  // namespace lumora

int main(int argc, char** argv) {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  std::optional<testsupport::TempDir> folder;
  std::string config;
  if (!platform || std::string(platform) == "offscreen") {
    folder.emplace("lumora-screens");
    config = *folder / "screens.json";
    std::ofstream(config) << R"({"screens": [
      {"name": "left", "x": 0, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96},
      {"name": "right", "x": 1280, "y": 200, "width": 1024, "height": 768, "logicalDpi": 96}]})";
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
  }
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  QApplication app(argc, argv);
  folder.reset();  // the platform has read its screens
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
