// The main window's thumbnail views of generated libraries of the newest layout (Photos.sqlite and the
// ASTC-compressed thumbnail file a current phone leaves, as the connector leaves them in the data folder):
//   GOAL view-30k, view-100k: the catalogue's read of the library followed by the device node's click until
//     every tile has its picture, against the same read followed by decoding every thumbnail in one process
//     with the same decoder library.
//   GOAL view-first-100k: from the device node's click until the first screenful of tiles shows its pictures,
//     against until every tile has its picture (the same runs).
//   MEMORY view-100k: the resident memory of the whole process once every tile of the 100,000-tile view has
//     its picture and the view was scrolled through, at factor 2 (limit) and at factor 1, each in a fresh
//     process of its own (the program run again with --resident-at).
//   GOAL scroll-100k: the slowest page-scroll step (the position moved by a page and the view painted) at
//     100,000 tiles against the same at 1,000 tiles.
//   GOAL select-30k, select-100k: Select All, Invert Select and Clear Select over the view's tiles, each until
//     the view is painted again, against one full repaint of the visible tiles.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/form_access.h"
#include "bench/goal.h"
#include "catalogue/idevice.h"
#include "foundation/common_controller.h"
#include "foundation/gui/gui_bridge.h"
#include "foundation/gui/gui_pump.h"
#include "foundation/process_messages.h"
#include "mainwindow/main_form.h"
#include "mainwindow/thumb_pictures.h"
#include "mainwindow/view_support.h"
#include "platform/programs/kelvex/kelvex_decoder.h"
#include "platform/programs/kelvex/kelvex_protocol.h"
#include "platform/rtl/file_io.h"
#include "platform/vcl/screen.h"
#include "platform/win/qt/message_pump.h"
#include "testing/scenario/library_files.h"
#include "testing/support/scoped_env.h"

namespace fs = std::filesystem;
using namespace lumora;
using Access = TFormMainTestAccess;
using Clock = std::chrono::steady_clock;

namespace {

TFormMain* gForm = nullptr;
// The libraries in the data folder: one thumbnail file of 100,000 records serves all three (asset i has
// record i).
const char* const kThumbs = kFile_pscq;
struct TLibrary {
  int assets;
  const char* file;
};
const TLibrary k1k{1000, "pdsq1k.qlx"}, k30k{30000, "pdsq30k.qlx"}, k100k{100000, "pdsq100k.qlx"};

double ResidentMiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1048576.0);
}

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void ReadLibrary(const TLibrary& library) {
  TiDevice& phone = Access::Phone(*gForm);
  gForm->ChangeiDeviceType(&phone, itiPhone);
  phone.F_PhotossqliteCopied = true;
  phone.F_iOS15_4531ithmbCopied = true;
  phone.ReadPhotosSqlite(Access::DataDir(*gForm) + library.file);
}

void FreeView() {
  int8_t section = 0, percent = 30;
  gForm->FreeThumbnailTiles(section, percent);
  Ctl(*gForm).Notifier->ClearProgress();
}

int64_t ShownTiles() { return Ctl(*gForm).ImagesBox->ControlCount(); }

// Lets the window's loop run until the condition holds (at most ten minutes).
bool PumpUntil(const std::function<bool()>& done) {
  const auto start = Clock::now();
  QTimer wake;  // the condition is looked at least every 20 ms
  wake.start(20);
  while (!done()) {
    if (MsSince(start) > 600000) return false;
    // Waits for the next event (a picture, a timer) as the window's own loop does, leaving the processor to
    // the workers meanwhile.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

bool AllPicturesMade() {
  TThumbPictureStore* pictures = Access::ThumbPictures(*gForm);
  return pictures && pictures->AllDone();
}

// Every tile on screen shows its picture (kept, or its decode failed).
bool ScreenShown() {
  TThumbPictureStore* pictures = Access::ThumbPictures(*gForm);
  if (!pictures) return false;
  const vcl::TScrollBox* box = Ctl(*gForm).ImagesBox;
  for (int64_t i = 0; i < ShownTiles(); ++i) {
    const TiPhoneImageSelect* tile = Access::Tile(*gForm, i);
    if (tile->Top() + tile->Height() <= 0) continue;
    if (tile->Top() >= box->ClientHeight()) break;
    if (!pictures->Kept(tile->PictureKey) && pictures->StateOf(tile->PictureKey) != TThumbPictureStore::tsFailed)
      return false;
  }
  return true;
}

// The click on the device node until the first screenful shows its pictures (painted) and until every tile
// has its picture, in ms.
struct TViewTimes {
  double built = 0, first = 0, all = 0;
};

TViewTimes ShowView(const TLibrary& library) {
  TViewTimes t;
  const auto click = Clock::now();
  gForm->TreeViewPanelClick(Access::DeviceNode(*gForm));
  t.built = MsSince(click);
  QWidget* viewport = Ctl(*gForm).ImagesBox->ClientWidget();
  PumpUntil(ScreenShown);
  viewport->repaint();
  t.first = MsSince(click);
  PumpUntil(AllPicturesMade);
  t.all = MsSince(click);
  if (ShownTiles() < library.assets)
    std::printf("view: %lld of %d tiles shown\n", (long long)ShownTiles(), library.assets);
  return t;
}

std::vector<TViewTimes> gTimes100k;

void ViewOurs(benchmark::State& state, const TLibrary& library) {
  for (auto _ : state) {
    state.PauseTiming();
    FreeView();
    state.ResumeTiming();
    ReadLibrary(library);
    const TViewTimes t = ShowView(library);
    if (library.assets == k100k.assets) gTimes100k.push_back(t);
    if (ShownTiles() < library.assets) state.SkipWithError("tiles missing");
  }
}

void ViewReference(benchmark::State& state, const TLibrary& library) {
  const kelvex::TAstcGeometry geometry = kelvex::GeometryFromEnvironment();
  for (auto _ : state) {
    TiDevice device;
    device.SetiDeviceType(itiPhone);
    device.F_PhotossqliteCopied = true;
    device.F_iOS15_4531ithmbCopied = true;
    device.ReadPhotosSqlite(Access::DataDir(*gForm) + library.file);
    kelvex::TAstcRecordDecoder decoder(geometry);
    rtl::TFileHandle file = rtl::OpenRegularFileForRead(Access::DataDir(*gForm) + kThumbs);
    std::vector<uint8_t> record(kelvex::kKelvexRecordLength), rgba;
    std::vector<QImage> pictures;
    pictures.reserve(static_cast<size_t>(library.assets));
    for (int i = 0; i < device.PhotosSqliteAlbumList().Count(); ++i) {
      const TPhotosAlbumObject* album = device.PhotosSqliteAlbumList().Objects(i);
      if (album->AlbumType != abtCameraRoll) continue;
      for (int64_t key : album->AlbumPhotos) {
        const auto found = device.PhotosSqliteImagesList().find(static_cast<int32_t>(key));
        if (found == device.PhotosSqliteImagesList().end()) continue;
        const int64_t offset = int64_t{found->second.ThumbIndex} * kelvex::kKelvexRecordLength;
        if (rtl::PreadFull(file.Get(), record.data(), record.size(), offset) != ssize_t(record.size())) continue;
        if (!decoder.DecodeRgba(record.data(), record.size(), rgba)) continue;
        pictures.push_back(QImage(rgba.data(), int(geometry.width), int(geometry.height), QImage::Format_RGBA8888)
                               .convertToFormat(QImage::Format_RGB888));
      }
    }
    benchmark::DoNotOptimize(pictures.data());
    state.PauseTiming();
    pictures.clear();
    state.ResumeTiming();
  }
}

void EnsureView(const TLibrary& library) {
  if (ShownTiles() == library.assets && AllPicturesMade()) return;
  FreeView();
  ReadLibrary(library);
  ShowView(library);
}

// One cycle of the three commands; the time of one command is a third of it.
void SelectOurs(benchmark::State& state, const TLibrary& library) {
  EnsureView(library);
  for (auto _ : state) {
    gForm->SelectAllClick(nullptr);
    Access::InvertSelectClick(*gForm);
    gForm->SelectAllClick(nullptr);
    gForm->ClearSelectClick(nullptr);
    benchmark::DoNotOptimize(gForm->SelectManager_GetCount());
  }
}

void SelectReference(benchmark::State& state, const TLibrary& library) {
  EnsureView(library);
  QWidget* viewport = Ctl(*gForm).ImagesBox->ClientWidget();
  for (auto _ : state) {
    // Four full repaints: one for each command of a cycle.
    for (int i = 0; i < 4; ++i) viewport->repaint();
  }
}

void PrintOperations(const char* id) {
  auto timeOf = [](const std::function<void()>& f) {
    const auto start = Clock::now();
    f();
    return MsSince(start);
  };
  const double all = timeOf([] { gForm->SelectAllClick(nullptr); });
  const double invert = timeOf([] { Access::InvertSelectClick(*gForm); });
  gForm->SelectAllClick(nullptr);
  const double clear = timeOf([] { gForm->ClearSelectClick(nullptr); });
  const double repaint = timeOf([] { Ctl(*gForm).ImagesBox->ClientWidget()->repaint(); });
  std::printf(
      "%s: %lld tiles; Select All %.1f ms, Invert Select %.1f ms, Clear Select %.1f ms; one full repaint %.1f ms\n", id,
      (long long)ShownTiles(), all, invert, clear, repaint);
}

// Page steps down from a position: each moves the bar by a page and paints the view; between steps the
// pictures that come are let in (untimed), as they are while a person reads the page. Each step is timed
// three times (from the page before), its quickest time counting, so that a moment the shared machine took
// elsewhere is not taken for the step's cost. The slowest step, ms.
double SlowestPageSteps(int from, int steps) {
  vcl::TScrollBox* box = Ctl(*gForm).ImagesBox;
  QWidget* viewport = box->ClientWidget();
  box->UpdateScrollBars();
  box->VertScrollBar.SetPosition(from);
  viewport->repaint();
  PumpUntil(ScreenShown);
  double slowest = 0;
  for (int i = 0; i < steps; ++i) {
    const int before = box->VertScrollBar.Position();
    double quickest = 1e9;
    for (int attempt = 0; attempt < 3; ++attempt) {
      box->VertScrollBar.SetPosition(before);
      viewport->repaint();
      const auto start = Clock::now();
      box->VertScrollBar.SetPosition(before + box->ClientHeight());
      viewport->repaint();
      quickest = std::min(quickest, MsSince(start));
    }
    slowest = std::max(slowest, quickest);
    if (box->VertScrollBar.Position() == before) break;
    PumpUntil(ScreenShown);
  }
  return slowest;
}

double SlowestScroll(const TLibrary& library) {
  EnsureView(library);
  vcl::TScrollBox* box = Ctl(*gForm).ImagesBox;
  box->UpdateScrollBars();
  const int range = box->VertScrollBar.Range();
  std::vector<double> rounds;
  for (int round = 0; round < 3; ++round) {
    double slowest = SlowestPageSteps(0, 20);
    if (range > 40 * box->ClientHeight()) {
      slowest = std::max(slowest, SlowestPageSteps(range / 2, 20));
      slowest = std::max(slowest, SlowestPageSteps(range - 21 * box->ClientHeight(), 20));
    }
    rounds.push_back(slowest);
  }
  std::sort(rounds.begin(), rounds.end());
  box->VertScrollBar.SetPosition(0);
  return rounds[1];
}

std::string ProgramFolder() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  buf[n] = 0;
  return fs::path(buf).parent_path().string() + "/";
}

// A scratch environment: the message layer, settings, data and home live in one folder (in memory when
// the machine has room there), removed at the end.
std::string ScratchRoot(const std::string& name) {
  const std::string base = fs::is_directory("/dev/shm") ? "/dev/shm/" : "/tmp/";
  const std::string root = base + name + "-" + std::to_string(getpid()) + "/";
  testsupport::UseScratchUser(root);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  return root;
}

// The child's part: the 100,000-tile view of the libraries in libraryDir, in a window of the given factor.
int PrintResidentAt(int& argc, char** argv, int factor, const std::string& libraryDir) {
  const std::string root = ScratchRoot("lumora-views-resident");
  QApplication app(argc, argv);
  InstallGuiHooks();
  InstallGuiProcessMessagesHook();
  win::QtMessagePump pump;
  TFormMainTestAccess::OverrideInstalledDir(ProgramFolder() + "../bin/");
  vcl::Screen().SetPixelsPerInchOverride(96 * factor);
  int status = 0;
  {
    std::unique_ptr<TFormMain> form = TFormMain::Create();
    gForm = form.get();
    form->ShowOverlayPanel(false, true, Ctl(*form).PanelInfo);
    Access::SetDevice(*form);
    for (const char* name : {k100k.file, kThumbs}) {
      std::error_code ec;
      fs::create_hard_link(libraryDir + name, Access::DataDir(*form) + name, ec);  // the same file system: no copy
      if (ec) fs::copy_file(libraryDir + name, Access::DataDir(*form) + name);
    }
    const double before = ResidentMiB();
    ReadLibrary(k100k);
    ShowView(k100k);
    const double shown = ResidentMiB();
    SlowestPageSteps(0, 10);
    SlowestPageSteps(Ctl(*form).ImagesBox->VertScrollBar.Range() / 2, 10);
    const double scrolled = ResidentMiB();
    const double resident = std::max(shown, scrolled);
    const int64_t tiles = ShownTiles();
    std::printf(
        "view-100k: resident memory at factor %d: %.0f MiB when every tile has its picture, %.0f MiB after "
        "scrolling (%.0f MiB before the view; %.1f KiB per tile)\n",
        factor, shown, scrolled, before, (resident - before) * 1024.0 / std::max<int64_t>(1, tiles));
    if (factor == 2) {
      const bool pass = resident <= 512 && tiles == k100k.assets;
      std::printf("MEMORY view-100k: factor 2 resident=%.0fMiB (%lld tiles) limit=<512MiB %s\n", resident,
                  (long long)tiles, pass ? "PASS" : "FAIL");
      status = pass ? 0 : 1;
    }
    std::fflush(stdout);
    gForm = nullptr;
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return status;
}

// Runs this program again for the figure at factor.
int ResidentInAChild(int factor, const std::string& libraryDir) {
  std::string self = ProgramFolder() + "views_bench", option = "--resident-at", f = std::to_string(factor),
              dir = libraryDir;
  char* args[] = {self.data(), option.data(), f.data(), dir.data(), nullptr};
  pid_t pid = 0;
  int status = 0;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, args, environ) != 0 || waitpid(pid, &status, 0) != pid ||
      !WIFEXITED(status)) {
    std::printf("view-100k: the resident memory at factor %d could not be measured\n", factor);
    if (factor == 2) std::printf("MEMORY view-100k: factor 2 not measured FAIL\n");
    return 1;
  }
  return WEXITSTATUS(status);
}

void WriteLibrary(const TLibrary& library, bool thumbnails) {
  scenario::TScenarioOptions options;
  options.standard = false;
  options.assets = library.assets;
  options.albums = 50;
  options.persons = 20;
  const scenario::TScenario scenario = scenario::MakeScenario(options);
  scenario::WritePhotosSqlite(Access::DataDir(*gForm) + library.file, scenario, testing::TPhotosLayout::psv3);
  if (thumbnails)
    scenario::WriteThumbnailFile(Access::DataDir(*gForm) + kThumbs, scenario, scenario::TThumbFile::t4531);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--resident-at") {
    int qtArgc = 1;
    return PrintResidentAt(qtArgc, argv, std::atoi(argv[2]), argv[3]);
  }
  // --once: the 100,000-asset view shown once, its times printed (for profiling).
  const bool once = argc == 2 && std::string(argv[1]) == "--once";
  const std::string root = ScratchRoot("lumora-views-bench");
  QApplication app(argc, argv);
  InstallGuiHooks();
  InstallGuiProcessMessagesHook();
  win::QtMessagePump pump;
  TFormMainTestAccess::OverrideInstalledDir(ProgramFolder() + "../bin/");
  int status = 0;
  {
    std::unique_ptr<TFormMain> form = TFormMain::Create();
    gForm = form.get();
    form->ShowOverlayPanel(false, true, Ctl(*form).PanelInfo);  // the first run's notice
    Access::SetDevice(*form);
    WriteLibrary(k100k, true);
    if (once) {
      ReadLibrary(k100k);
      const TViewTimes t = ShowView(k100k);
      std::printf("view-100k once: view built %.0f ms, first screenful %.0f ms, every tile %.0f ms\n", t.built, t.first,
                  t.all);
      gForm = nullptr;
      form.reset();
      std::error_code ec;
      fs::remove_all(root, ec);
      return 0;
    }
    WriteLibrary(k30k, false);
    WriteLibrary(k1k, false);

    for (int factor : {1, 2}) status |= ResidentInAChild(factor, Access::DataDir(*form));
    EnsureView(k30k);
    PrintOperations("select-30k");
    EnsureView(k100k);
    PrintOperations("select-100k");
    const double scroll100k = SlowestScroll(k100k);
    const double scroll1k = SlowestScroll(k1k);
    std::printf("scroll-100k: slowest page step %.2f ms at 100,000 tiles, %.2f ms at 1,000 tiles\n", scroll100k,
                scroll1k);
    status |= bench::CountGoal("scroll-100k", scroll100k, scroll1k, "<=", 1.5);

    auto reg = [](const char* name, void (*f)(benchmark::State&, const TLibrary&), const TLibrary& library,
                  int repetitions, bool once) {
      auto* b = benchmark::RegisterBenchmark(name, f, library)->Unit(benchmark::kMillisecond)->Repetitions(repetitions);
      if (once) b->Iterations(1);
    };
    reg("view_30k_ours", ViewOurs, k30k, 3, true);
    reg("view_30k_reference", ViewReference, k30k, 3, true);
    reg("view_100k_ours", ViewOurs, k100k, 3, true);
    reg("view_100k_reference", ViewReference, k100k, 3, true);
    reg("select_30k_ours", SelectOurs, k30k, 5, false);
    reg("select_30k_reference", SelectReference, k30k, 5, false);
    reg("select_100k_ours", SelectOurs, k100k, 5, false);
    reg("select_100k_reference", SelectReference, k100k, 5, false);
    status |= bench::RunGoals(argc, argv,
                              {{"view-30k", "view_30k_ours", "view_30k_reference", "<=", 1.0},
                               {"view-100k", "view_100k_ours", "view_100k_reference", "<=", 1.0},
                               {"select-30k", "select_30k_ours", "select_30k_reference", "<=", 3.0},
                               {"select-100k", "select_100k_ours", "select_100k_reference", "<=", 3.0}});
    // The first screenful against the whole, of the median run.
    if (!gTimes100k.empty()) {
      std::sort(gTimes100k.begin(), gTimes100k.end(),
                [](const TViewTimes& a, const TViewTimes& b) { return a.all < b.all; });
      const TViewTimes& median = gTimes100k[gTimes100k.size() / 2];
      status |= bench::CountGoal("view-first-100k", median.first, median.all, "<=", 0.05);
    } else {
      status |= bench::CountGoal("view-first-100k", 0, 0, "<=", 0.05);
    }
    gForm = nullptr;
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return status;
}
