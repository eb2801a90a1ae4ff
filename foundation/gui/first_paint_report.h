#pragma once
// For the start-up benchmark, in Lumora and in the plain Qt program it is measured against, so that both sides
// are timed by the same code: with LUMORA_REPORT_FIRST_PAINT naming a file, the program writes there the
// monotonic time of its window's first paint (once that paint is carried out) and its resident memory in KiB,
// then ends. Qt only: the reference program links nothing else.
#include <time.h>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace lumora {

class TFirstPaintReport : public QObject {
 public:
  TFirstPaintReport(QWidget* window, std::string file) : window_(window), file_(std::move(file)) {
    window_->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Paint && !reported_) {
      reported_ = true;
      QTimer::singleShot(0, this, [this] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // A measurement for the benchmark, read once the program has ended: no durable write is wanted.
        std::ofstream(file_) << (int64_t{now.tv_sec} * 1000000000 + now.tv_nsec) << " " << ResidentKiB() << "\n";
        QCoreApplication::exit(0);
      });
    }
    return false;
  }

 private:
  static long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
  }
  QWidget* window_;
  std::string file_;
  bool reported_ = false;
};

}  // namespace lumora
