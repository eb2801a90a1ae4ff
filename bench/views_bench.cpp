// The main window's thumbnail view of a 30,000-asset library (a generated newest-layout Photos.sqlite with
// 120 x 120 thumbnails, as a connected device leaves them in the data folder):
//   GOAL view-30k: the catalogue's read of the library followed by the device node's click until the last
//     tile is laid out, against the same read followed by decoding every shown thumbnail into a QImage.
//   GOAL select-30k: Select All, Invert Select and Clear Select over the view's tiles, each until the view
//     is painted again, against one full repaint of the visible tiles.
// Each operation's time is printed, and the view's resident memory at the scale factors 1 and 2, each
// measured in a fresh process of its own (the program run again with --resident-at).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "bench/form_access.h"
#include "bench/goal.h"
#include "catalogue/idevice.h"
#include "foundation/common_controller.h"
#include "foundation/gui/gui_bridge.h"
#include "foundation/gui/gui_pump.h"
#include "foundation/process_messages.h"
#include "mainwindow/main_form.h"
#include "mainwindow/view_support.h"
#include "platform/vcl/screen.h"
#include "platform/win/qt/message_pump.h"
#include "testing/scenario/library_files.h"
#include "testing/support/scoped_env.h"

namespace fs = std::filesystem;
using namespace lumora;
using Access = TFormMainTestAccess;

namespace {

constexpr int kAssets = 30000;
TFormMain* gForm = nullptr;
std::string gLibrary;
size_t gShown = 0;

double ResidentMiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1048576.0);
}

void ReadLibrary() {
  TiDevice& phone = Access::Phone(*gForm);
  gForm->ChangeiDeviceType(&phone, itiPhone);
  phone.F_PhotossqliteCopied = true;
  phone.F_120x120ithmbCopied = true;
  phone.ReadPhotosSqlite(gLibrary);
}

void FreeView() {
  int8_t section = 0, percent = 30;
  gForm->FreeThumbnailTiles(section, percent);
  Ctl(*gForm).Notifier->ClearProgress();
}

void ViewOurs(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    FreeView();
    state.ResumeTiming();
    ReadLibrary();
    gForm->TreeViewPanelClick(Access::DeviceNode(*gForm));
    Ctl(*gForm).ImagesBox->UpdateScrollBars();  // the last tile laid out in the box's range
    benchmark::DoNotOptimize(Ctl(*gForm).ImagesBox->VertScrollBar.Range());
    gShown = static_cast<size_t>(Ctl(*gForm).ImagesBox->ControlCount());
    if (gShown < kAssets * 9 / 10) state.SkipWithError("tiles missing");
  }
}

void ViewReference(benchmark::State& state) {
  for (auto _ : state) {
    TiDevice device;
    device.SetiDeviceType(itiPhone);
    device.F_PhotossqliteCopied = true;
    device.F_120x120ithmbCopied = true;
    device.ReadPhotosSqlite(gLibrary);
    std::vector<QImage> pictures;
    pictures.reserve(gShown);
    for (int i = 0; i < device.PhotosSqliteAlbumList().Count(); ++i) {
      const TPhotosAlbumObject* album = device.PhotosSqliteAlbumList().Objects(i);
      if (album->AlbumType != abtCameraRoll) continue;
      for (int64_t key : album->AlbumPhotos) {
        const auto found = device.PhotosSqliteImagesList().find(static_cast<int32_t>(key));
        if (found == device.PhotosSqliteImagesList().end()) continue;
        TBitmapRGB bitmap;
        device.ReadImageFrom_120x120(found->second.ThumbIndex, found->second.Height, found->second.Width, bitmap);
        pictures.push_back(view::ToQImage(bitmap));
      }
    }
    benchmark::DoNotOptimize(pictures.data());
    state.PauseTiming();
    pictures.clear();
    state.ResumeTiming();
  }
}

// One cycle of the three commands; the time of one command is a third of it.
void SelectOurs(benchmark::State& state) {
  if (Ctl(*gForm).ImagesBox->ControlCount() < kAssets * 9 / 10) {
    ReadLibrary();
    gForm->TreeViewPanelClick(Access::DeviceNode(*gForm));
  }
  for (auto _ : state) {
    gForm->SelectAllClick(nullptr);
    gForm->InvertSelectClick(nullptr);
    gForm->SelectAllClick(nullptr);
    gForm->ClearSelectClick(nullptr);
    benchmark::DoNotOptimize(gForm->SelectManager_GetCount());
  }
}

void SelectReference(benchmark::State& state) {
  QWidget* viewport = Ctl(*gForm).ImagesBox->ClientWidget();
  for (auto _ : state) {
    // Four full repaints: one for each command of a cycle.
    for (int i = 0; i < 4; ++i) viewport->repaint();
  }
}

void PrintOperations() {
  auto timeOf = [](const std::function<void()>& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  const double all = timeOf([] { gForm->SelectAllClick(nullptr); });
  const double invert = timeOf([] { gForm->InvertSelectClick(nullptr); });
  gForm->SelectAllClick(nullptr);
  const double clear = timeOf([] { gForm->ClearSelectClick(nullptr); });
  const double repaint = timeOf([] { Ctl(*gForm).ImagesBox->ClientWidget()->repaint(); });
  std::printf(
      "select-30k: %zu tiles; Select All %.1f ms, Invert Select %.1f ms, Clear Select %.1f ms; one full "
      "repaint %.1f ms\n",
      static_cast<size_t>(Ctl(*gForm).ImagesBox->ControlCount()), all, invert, clear, repaint);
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

const char* const kLibraryFiles[] = {"pdsq.qlx", "pdst.qlx"};

// The child's part: the view of the library in libraryDir, in a window of the given scale factor.
int PrintResidentAt(int& argc, char** argv, int factor, const std::string& libraryDir) {
  const std::string root = ScratchRoot("lumora-views-resident");
  QApplication app(argc, argv);
  InstallGuiHooks();
  InstallGuiProcessMessagesHook();
  win::QtMessagePump pump;
  TFormMain::OverrideInstalledDir(ProgramFolder() + "../bin/");
  vcl::Screen().SetPixelsPerInchOverride(96 * factor);
  {
    std::unique_ptr<TFormMain> form = TFormMain::Create();
    gForm = form.get();
    form->ShowOverlayPanel(false, true, Ctl(*form).PanelInfo);
    Access::SetDevice(*form);
    for (const char* name : kLibraryFiles) fs::copy_file(libraryDir + name, form->DataDir() + name);
    gLibrary = form->DataDir() + "pdsq.qlx";
    const double before = ResidentMiB();
    ReadLibrary();
    form->TreeViewPanelClick(Access::DeviceNode(*form));
    const double after = ResidentMiB();
    const size_t shown = static_cast<size_t>(Ctl(*form).ImagesBox->ControlCount());
    std::printf(
        "view-30k: resident memory at factor %d: %.0f MiB, %.0f MiB of it for the view (%.1f KiB per tile "
        "with its picture)\n",
        factor, after, after - before, (after - before) * 1024.0 / std::max<size_t>(1, shown));
    std::fflush(stdout);
    gForm = nullptr;
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}

// Runs this program again for the figure at factor.
void ResidentInAChild(int factor, const std::string& libraryDir) {
  std::string self = ProgramFolder() + "views_bench", option = "--resident-at", f = std::to_string(factor),
              dir = libraryDir;
  char* args[] = {self.data(), option.data(), f.data(), dir.data(), nullptr};
  pid_t pid = 0;
  int status = 0;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, args, environ) != 0 || waitpid(pid, &status, 0) != pid ||
      !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    std::printf("view-30k: the resident memory at factor %d could not be measured\n", factor);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--resident-at") {
    int qtArgc = 1;
    return PrintResidentAt(qtArgc, argv, std::atoi(argv[2]), argv[3]);
  }
  const std::string root = ScratchRoot("lumora-views-bench");
  QApplication app(argc, argv);
  InstallGuiHooks();
  InstallGuiProcessMessagesHook();
  win::QtMessagePump pump;
  TFormMain::OverrideInstalledDir(ProgramFolder() + "../bin/");
  int status = 0;
  {
    std::unique_ptr<TFormMain> form = TFormMain::Create();
    gForm = form.get();
    form->ShowOverlayPanel(false, true, Ctl(*form).PanelInfo);  // the first run's notice
    Access::SetDevice(*form);
    // The scenario generator's library of 30,000 assets with its 120 x 120 thumbnail file, as the connector
    // leaves them in the data folder.
    gLibrary = form->DataDir() + "pdsq.qlx";
    scenario::TScenarioOptions options;
    options.standard = false;
    options.assets = kAssets;
    options.albums = 50;
    options.persons = 20;
    const scenario::TScenario library = scenario::MakeScenario(options);
    scenario::WritePhotosSqlite(gLibrary, library, testing::TPhotosLayout::psv3);
    scenario::WriteThumbnailFile(form->DataDir() + "pdst.qlx", library, scenario::TThumbFile::t120x120);

    for (int factor : {1, 2}) ResidentInAChild(factor, form->DataDir());
    ReadLibrary();
    form->TreeViewPanelClick(Access::DeviceNode(*form));
    gShown = static_cast<size_t>(Ctl(*form).ImagesBox->ControlCount());
    std::printf("view-30k: %zu tiles shown\n", gShown);
    PrintOperations();

    benchmark::RegisterBenchmark("view_30k_ours", ViewOurs)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(3);
    benchmark::RegisterBenchmark("view_30k_reference", ViewReference)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(3);
    benchmark::RegisterBenchmark("select_30k_ours", SelectOurs)->Unit(benchmark::kMillisecond)->Repetitions(5);
    benchmark::RegisterBenchmark("select_30k_reference", SelectReference)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5);
    status = bench::RunGoals(argc, argv,
                             {{"view-30k", "view_30k_ours", "view_30k_reference", "<=", 1.0},
                              {"select-30k", "select_30k_ours", "select_30k_reference", "<=", 3.0}});
    gForm = nullptr;
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return status;
}
