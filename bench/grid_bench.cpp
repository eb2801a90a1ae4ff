// The Orb string grid with 100,000 rows of 6 text columns: filling it, painting one screen and scrolling to
// the end in 50 steps, each painted, against a QTableWidget given the same rows and the same scroll steps.
// Also prints the resident memory each of the two costs with its rows.
#include <malloc.h>
#include <unistd.h>
#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/goal.h"
#include "controls/grid/orb_string_grid.h"
#include "foundation/common_controller.h"
#include "foundation/shared_settings.h"
#include "platform/vcl/forms.h"

namespace {

constexpr int kRows = 100000;
constexpr int kCols = 6;
constexpr int kSteps = 50;
// The form is made 20 pixels larger each way, so each grid fits inside it at this size.
constexpr int kWidth = 900, kHeight = 600;
// This is the parent of both grids. It is set in main before anything is built.
vcl::TForm* gForm = nullptr;

// The text of a cell, the same on both sides: an album-list-like name, a count, a date, a few words.
const char* CellText(int row, int col, char* buf, size_t size) {
  // The text depends only on row and column, so both sides get identical strings. Row 0 supplies
  // the column headings.
  switch (col) {
    case 0: std::snprintf(buf, size, "Album %d", row); break;
    case 1: std::snprintf(buf, size, "%d", (row * 37) % 5000); break;
    case 2: std::snprintf(buf, size, "Mar %d, 2024 %d:%02d pm", row % 28 + 1, row % 12 + 1, row % 60); break;
    case 3: std::snprintf(buf, size, "iPhone %d", row % 15 + 6); break;
    case 4: std::snprintf(buf, size, "%d.%d.%d", row % 17 + 1, row % 7, row % 3); break;
    // The product is computed as unsigned, so it wraps instead of overflowing.
    default: std::snprintf(buf, size, "/backups/%08x", static_cast<unsigned>(row) * 2654435761u); break;
  }
  return buf;
}

// Row 0 is the grid's heading row and the data takes rows 1 to kRows, hence kRows + 1 rows. Only
// the first kCols - 1 columns get a width.
lumora::TOrbStringGrid* BuildOurs() {
  auto* g = new lumora::TOrbStringGrid(gForm);
  g->SetParent(gForm);
  g->SetBounds(0, 0, kWidth, kHeight);
  g->SetBorderStyle(lumora::bsNoBorder);
  g->SetFixedCols(0);
  g->SetColCount(kCols);
  g->SetResourceName_RowBackOdd("GRIDBACK1");
  g->SetResourceName_RowBackEven("GRIDBACK2");
  g->FontNormal.Init(9, vcl::clGrayText, 0, 0);
  g->FontFixed.Init(9, 7171437, vcl::fsBold, 0);
  for (int c = 0; c < kCols - 1; ++c) g->SetColWidths(c, 140);
  g->SetRowCount(kRows + 1);
  char buf[64];
  for (int c = 0; c < kCols; ++c) g->SetCells(c, 0, CellText(0, c, buf, sizeof buf));
  for (int r = 1; r <= kRows; ++r)
    for (int c = 0; c < kCols; ++c) g->SetCells(c, r, CellText(r, c, buf, sizeof buf));
  return g;
}

// QTableWidget keeps its headings apart from the rows, so it has kRows rows, and data row r goes
// to index r - 1.
QTableWidget* BuildReference() {
  auto* t = new QTableWidget(gForm->Widget());
  t->setGeometry(0, 0, kWidth, kHeight);
  t->setColumnCount(kCols);
  for (int c = 0; c < kCols - 1; ++c) t->setColumnWidth(c, 140);
  t->horizontalHeader()->setStretchLastSection(true);
  t->setRowCount(kRows);
  char buf[64];
  QStringList head;
  for (int c = 0; c < kCols; ++c) head << QString::fromLatin1(CellText(0, c, buf, sizeof buf));
  t->setHorizontalHeaderLabels(head);
  for (int r = 1; r <= kRows; ++r)
    for (int c = 0; c < kCols; ++c)
      t->setItem(r - 1, c, new QTableWidgetItem(QString::fromLatin1(CellText(r, c, buf, sizeof buf))));
  // Shown explicitly, because a child added to a parent that is already shown stays hidden until
  // it is shown.
  t->show();
  return t;
}

// repaint() paints at once instead of queuing an update, so every paint falls inside the timing.
void PaintAndScrollOurs(lumora::TOrbStringGrid* g) {
  QWidget* view = g->ClientWidget();
  view->repaint();
  // This is the top row that brings the last row into view. With 30 visible rows it is 99971, so
  // step 25 sets top row 1 + 99970 * 25 / 50 = 49986, and step 50 sets 99971.
  const int last = kRows - g->VisibleRowCount() + 1;
  for (int step = 1; step <= kSteps; ++step) {
    g->SetTopRow(1 + static_cast<int>(static_cast<long long>(last - 1) * step / kSteps));
    view->repaint();
  }
  benchmark::DoNotOptimize(g->TopRow());
}

void PaintAndScrollReference(QTableWidget* t) {
  QWidget* view = t->viewport();
  view->repaint();
  QScrollBar* bar = t->verticalScrollBar();
  for (int step = 1; step <= kSteps; ++step) {
    // The reference scrolls through its scroll bar's range, 0 to maximum, in the same 50
    // fractions.
    bar->setValue(static_cast<int>(static_cast<long long>(bar->maximum()) * step / kSteps));
    view->repaint();
  }
  benchmark::DoNotOptimize(bar->value());
}

// The build, the paint and the delete all run inside the timed loop, so filling the 600,000 cells
// is part of the cost.
void GridOurs(benchmark::State& state) {
  for (auto _ : state) {
    lumora::TOrbStringGrid* g = BuildOurs();
    PaintAndScrollOurs(g);
    delete g;
  }
}

void TableWidgetReference(benchmark::State& state) {
  for (auto _ : state) {
    QTableWidget* t = BuildReference();
    PaintAndScrollReference(t);
    delete t;
  }
}

// The second field of statm is the count of resident pages. Multiplied by the page size over 2^20,
// it gives MiB.
double ResidentMiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1048576.0);
}

}  // namespace

int main(int argc, char** argv) {
  // Overwrite 0 keeps a platform the caller has already chosen. Scaling is forced off so that both
  // sides paint the same number of pixels.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  QApplication app(argc, argv);
  lumora::settings::SetInstalledDir(QCoreApplication::applicationDirPath().toStdString() + "/../bin/");
  vcl::TForm form(nullptr);
  form.SetBounds(0, 0, kWidth + 20, kHeight + 20);
  form.Show();
  // Events are processed so the form is on screen before anything is measured.
  QApplication::processEvents();
  gForm = &form;

  {
    // Memory: each side holding its 100,000 rows, painted and scrolled once.
    const double before = ResidentMiB();
    lumora::TOrbStringGrid* g = BuildOurs();
    PaintAndScrollOurs(g);
    // The memory is read after painting and scrolling, while the grid still exists, so it covers
    // the rows and any paint caches.
    const double ours = ResidentMiB() - before;
    delete g;
    QApplication::processEvents();
    malloc_trim(0);  // what ours freed goes back, so that it does not count for the reference
    const double between = ResidentMiB();
    QTableWidget* t = BuildReference();
    PaintAndScrollReference(t);
    // This is measured from the level left after the trim, not from the level taken at the start.
    const double reference = ResidentMiB() - between;
    delete t;
    std::printf("grid-100k: resident memory with %d rows x %d columns: ours %.1f MiB, QTableWidget %.1f MiB\n", kRows,
                kCols, ours, reference);
  }

  // Each benchmark runs 5 repetitions, and RunGoals compares their medians.
  benchmark::RegisterBenchmark("grid_100k_ours", GridOurs)->Unit(benchmark::kMillisecond)->Repetitions(5);
  benchmark::RegisterBenchmark("qtablewidget_100k_reference", TableWidgetReference)
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(5);
  const int status =
      lumora::bench::RunGoals(argc, argv, {{"grid-100k", "grid_100k_ours", "qtablewidget_100k_reference", "<=", 1.0}});
  // The controller instance is freed before the form and the QApplication go out of scope at the
  // end of main.
  lumora::TCommonController::FreeInstance();
  return status;
}
