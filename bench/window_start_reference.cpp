// Reference of GOAL window-start: a Qt program that creates and shows an empty QMainWindow, reporting the
// moment of its first paint and its resident memory exactly as Lumora does (LUMORA_REPORT_FIRST_PAINT).
#include <QApplication>
#include <QMainWindow>
#include <cstdlib>

#include "foundation/gui/first_paint_report.h"

int main(int argc, char** argv) {
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  QApplication app(argc, argv);
  QMainWindow window;
  window.resize(1024, 800);
  window.show();
  const char* file = std::getenv("LUMORA_REPORT_FIRST_PAINT");
  lumora::TFirstPaintReport report(&window, file ? file : "/dev/null");
  return QApplication::exec();
}
