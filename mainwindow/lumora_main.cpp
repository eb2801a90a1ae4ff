// The Lumora program body. The main form arrives with its own work; until then the program shows an empty
// main window that already answers other programs under its system-wide name.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

#include "platform/win/messages.h"
#include "platform/win/qt/message_pump.h"

namespace {
constexpr const char* kMainWindowClass = "TFormMain";
constexpr const char* kMainWindowCaption = "vorlanlumora";
constexpr const char* kProductDisplayName = "Vorlan Lumora Deck&Go";
constexpr win::UINT kBringToFront = 0x504;
}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  QApplication app(argc, argv);
  QApplication::setApplicationName(kProductDisplayName);

  QMainWindow form;
  form.setWindowTitle(kProductDisplayName);
  form.resize(1024, 700);
  auto* label = new QLabel(QStringLiteral("Lumora"), &form);
  label->setAlignment(Qt::AlignCenter);
  form.setCentralWidget(label);

  win::QtMessagePump pump;
  win::RegisterClass({kMainWindowClass, [&form](win::HWND h, win::UINT msg, win::WPARAM w, win::LPARAM l) {
                        if (msg == kBringToFront) {
                          form.raise();
                          form.activateWindow();
                          return win::LRESULT{0};
                        }
                        return win::DefWindowProc(h, msg, w, l);
                      }});
  const win::HWND handle = win::CreateWindow(kMainWindowClass, kMainWindowCaption);
  form.show();
  const int code = QApplication::exec();
  if (handle != 0) win::DestroyWindow(handle);
  return code;
}
