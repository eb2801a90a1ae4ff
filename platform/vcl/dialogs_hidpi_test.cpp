// The folder picker on a desktop whose screen itself says 192 DPI, as the X server of a 200 % desktop does: the
// toolkit then makes the dialog's fonts, its side list and its columns twice as large from the start, before
// the program scales the dialog by its own factor. Its own test program, for its own screen.
#include <stdlib.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QScreen>
#include <QTimer>
#include <QTreeView>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/vcl/dialogs.h"
#include "platform/vcl/screen.h"
#include "platform/vcl/testing/folder_dialog_checks.h"
#include "testing/support/temp_dir.h"

namespace vcl {
namespace {

// The test program's scratch folder, removed when it ends.
std::string Scratch() {
  static const testsupport::TempDir folder("lumora-hidpi");
  return folder.Path() + "/";
}

// Before, the side list read "Comp…" and the columns, twice scaled, left the name column alone in view.
TEST(FolderPickerOnA192DpiScreen, ShowsItsPlacesAndEveryColumn) {
  ASSERT_EQ(Screen().MonitorPixelsPerInch(nullptr), 192);
  const std::string start = Scratch() + "Pictures/";
  for (const char* folder : {"Holiday 2024", "Scans"}) QDir().mkpath(QString::fromStdString(start + folder));
  bool looked = false;
  int polls = 0;
  std::function<void()> look = [&] {
    QFileDialog* shown = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) shown = d;
    auto* list = shown ? shown->findChild<QTreeView*>() : nullptr;
    // The list fills from a thread of its own: the checks wait for the folders (five seconds at most).
    if ((!list || !list->model() || list->model()->rowCount(list->rootIndex()) < 2) && ++polls < 250) {
      QTimer::singleShot(20, look);
      return;
    }
    if (!shown || !list) {
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
      return;
    }
    looked = true;
    for (const std::string& fault : testing::FolderDialogFaults(*shown)) ADD_FAILURE() << fault;
    shown->reject();
  };
  QTimer::singleShot(0, look);
  EXPECT_EQ(Dialogs().SelectFolder(nullptr, start, "", true), "");
  EXPECT_TRUE(looked);
}

}  // namespace
}  // namespace vcl

int main(int argc, char** argv) {
  // One monitor of a 200 % desktop; the toolkit's settings (where a dialog keeps its layout) in scratch.
  const std::string screens = vcl::Scratch() + "screens.json";
  std::ofstream(screens) << R"({"screens": [{"name": "only", "x": 0, "y": 0, "width": 2880, "height": 1800,
                                "logicalDpi": 192, "logicalBaseDpi": 96, "dpr": 1}]})";
  setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).c_str(), 1);
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  setenv("XDG_CONFIG_HOME", (vcl::Scratch() + "config").c_str(), 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
