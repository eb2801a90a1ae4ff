// Photo tiles: creating and laying out 30,000 thumbnail tiles with their 68 x 68 pictures in a scroll box,
// against creating 30,000 pictures of the same size alone. Also prints the resident memory one tile costs.
#include <unistd.h>
#include <QApplication>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "bench/goal.h"
#include "controls/iphone_image.h"
#include "controls/orb_panel.h"
#include "foundation/common_controller.h"
#include "platform/vcl/forms.h"

namespace {

constexpr int kTiles = 30000;
vcl::TForm* gForm = nullptr;

QImage Picture(int i) {
  QImage img(68, 68, QImage::Format_ARGB32_Premultiplied);
  img.fill(QColor::fromRgb(static_cast<QRgb>(0xFF000000u | (i * 2654435761u >> 8))));
  return img;
}

// Builds the view the way the main window does: tiles in rows inside the scroll box, pictures set on creation.
void BuildTiles(lumora::TOrbScrollBox* box) {
  const int perRow = std::max(1, box->ClientWidth() / 72);
  box->DisableAutoRange();
  for (int i = 0; i < kTiles; ++i) {
    auto* tile = new lumora::TiPhoneImageSelect(box);
    tile->SetSourceImage(Picture(i));
    tile->ImageID = i;
    tile->SetParent(box);
    tile->SetBounds(4 + (i % perRow) * 72, 4 + (i / perRow) * 72, tile->Width(), tile->Height());
  }
  box->EnableAutoRange();
}

void TilesOurs(benchmark::State& state) {
  for (auto _ : state) {
    auto* box = new lumora::TOrbScrollBox(gForm);
    box->SetParent(gForm);
    box->SetBounds(0, 0, 1000, 700);
    BuildTiles(box);
    benchmark::DoNotOptimize(box->VertScrollBar.Range());
    delete box;
  }
}

void PicturesReference(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<QImage> pictures;
    pictures.reserve(kTiles);
    for (int i = 0; i < kTiles; ++i) pictures.push_back(Picture(i));
    benchmark::DoNotOptimize(pictures.data());
  }
}

double ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  QApplication app(argc, argv);
  vcl::TForm form(nullptr);
  form.SetBounds(0, 0, 1024, 768);
  form.Show();
  gForm = &form;

  {
    // Memory: one view of 30,000 tiles, against the size of a tile's picture data.
    const double before = ResidentKiB();
    auto* box = new lumora::TOrbScrollBox(&form);
    box->SetParent(&form);
    box->SetBounds(0, 0, 1000, 700);
    BuildTiles(box);
    const double withTiles = ResidentKiB();
    delete box;
    std::printf("tiles-30k: resident memory per tile %.1f KiB (its 68x68 picture's pixels %.1f KiB)\n",
                (withTiles - before) / kTiles, Picture(0).sizeInBytes() / 1024.0);
  }

  benchmark::RegisterBenchmark("tiles_30k_ours", TilesOurs)->Unit(benchmark::kMillisecond)->Repetitions(5);
  benchmark::RegisterBenchmark("qimages_30k_reference", PicturesReference)
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(5);
  const int status =
      lumora::bench::RunGoals(argc, argv, {{"tiles-30k", "tiles_30k_ours", "qimages_30k_reference", "<=", 3.0}});
  lumora::TCommonController::FreeInstance();
  return status;
}
