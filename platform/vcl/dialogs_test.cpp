// The toolkit's own dialogs as the program shows them: a message box leaves its title room in the title bar.
#include "platform/vcl/dialogs.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTimer>
#include <functional>

#include <gtest/gtest.h>

#include "platform/vcl/dialog_geometry.h"
#include "platform/vcl/screen.h"

namespace vcl {
namespace {

// Shows a box as the program does and gives its width once it is on screen (closing it), or -1.
int ShownMessageBoxWidth(const std::string& text, const std::string& title) {
  int width = -1, polls = 0;
  std::function<void()> look = [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
        width = box->width();
        box->done(QMessageBox::Ok);
        return;
      }
    }
    if (++polls < 200) {
      QTimer::singleShot(10, look);
    } else if (QWidget* modal = QApplication::activeModalWidget()) {
      modal->close();
    }
  };
  QTimer::singleShot(0, look);
  MessageBox(nullptr, text, title, MB_OK | MB_ICONINFORMATION);
  return width;
}

// A short text made a box narrower than its title bar needs: the window manager cut the product's name to
// "Vorlan…ck&Go". The box is as wide as the title in a bold title font at the monitor's DPI and the bar's icon
// and three buttons (at least 32 px each at 96 DPI) beside it.
TEST(Dialogs, AMessageBoxHasRoomForItsWholeTitle) {
  const std::string title = "Vorlan Lumora Deck&Go";
  for (int dpi : {96, 144, 192}) {
    Screen().SetPixelsPerInchOverride(dpi);
    QFont font = QApplication::font();
    font.setPixelSize(FontPixelsAtDpi(font.pointSizeF() > 0 ? font.pointSizeF() : 9, dpi));
    font.setBold(true);
    const int titleWidth = QFontMetrics(font).horizontalAdvance(QString::fromStdString(title));
    const int width = ShownMessageBoxWidth("Password Incorrect!", title);
    EXPECT_GE(width, titleWidth + 4 * 32 * dpi / 96) << dpi;
    // A long text keeps the box as wide as the text asks.
    const std::string longText(120, 'W');
    EXPECT_GE(ShownMessageBoxWidth(longText, title), width) << dpi;
  }
  Screen().SetPixelsPerInchOverride(0);
}

}  // namespace
}  // namespace vcl
