// Reference of GOAL window-start: a Qt program that creates and shows an empty QMainWindow, reporting the
// moment of its first paint and its resident memory exactly as Lumora does (LUMORA_REPORT_FIRST_PAINT).
#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>
#include <time.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

class Report : public QObject {
 public:
  Report(QWidget* w, std::string file) : w_(w), file_(std::move(file)) { w_->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == w_ && e->type() == QEvent::Paint && !done_) {
      done_ = true;
      QTimer::singleShot(0, this, [this] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::ofstream(file_) << (int64_t{now.tv_sec} * 1000000000 + now.tv_nsec) << " " << ResidentKiB() << "\n";
        QCoreApplication::exit(0);
      });
    }
    return false;
  }

 private:
  QWidget* w_;
  std::string file_;
  bool done_ = false;
};
}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  QApplication app(argc, argv);
  QMainWindow window;
  window.resize(1024, 800);
  window.show();
  const char* file = std::getenv("LUMORA_REPORT_FIRST_PAINT");
  Report report(&window, file ? file : "/dev/null");
  return QApplication::exec();
}
