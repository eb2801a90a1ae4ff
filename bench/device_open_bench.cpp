// GOAL device-open-10k: a connected device opened by the main window, from the connector's arrival report
// (1001) to the device node showing the device's name, with every library file copied into the data folder
// and read: a simulated device (the scenario generator's) holding a photo library of 10,000 assets with its
// write-ahead log and 4531 thumbnail file (14,428 bytes a record), and an older photo database of synced
// pictures with its thumbnail files. The reference does the least the same result needs: cp of the same
// files, then the catalogue's own read of the copied databases. Both in this run, on the same file system.
//
// The main window is the real one (offscreen), with the real connector (a renamed copy); each iteration
// drops the device ("Disconnect It") and looks for it again ("Redetect Now"), which restarts the connector.
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "backups/itunes_backups_manager.h"
#include "bench/form_access.h"
#include "bench/goal.h"
#include "bench/window_bench_support.h"
#include "catalogue/idevice.h"
#include "connector/connector_protocol.h"
#include "foundation/common_controller.h"
#include "foundation/gui/gui_bridge.h"
#include "mainwindow/main_form.h"
#include "platform/mobiledevice/simulated_device.h"
#include "platform/mobiledevice/simulated_device_test_support.h"
#include "platform/programs/program_copy_test_support.h"
#include "platform/win/qt/message_pump.h"
#include "testing/scenario/sources.h"
#include "testing/support/scoped_env.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kAssets = 10000;
constexpr const char* kUdid = "00008110-000A1B2C3D4E5F60";
constexpr const char* kName = "Bench iPhone";

lumora::TFormMain* gForm = nullptr;
lumora::TTreeViewPanel* gNode = nullptr;
std::string gAfc, gRefFolder;
std::vector<std::string> gLibraryFiles;  // what the connector copies, as files of the device's folder
int gSynced = 0;                         // pictures of the older photo database
Clock::time_point gArrived, gShown;
bool gArrivedSeen = false, gShownSeen = false;

// The device node painted with the device's name: the end of an opening.
class TNodeWatch : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && gNode && watched == gNode->Widget() && gArrivedSeen && !gShownSeen &&
        gNode->Text() == kName) {
      gShown = Clock::now();
      gShownSeen = true;
    }
    return false;
  }
};

lumora::TTreeViewPanel* DeviceNode() {
  for (int i = 0; i < lumora::Ctl(*gForm).ScrollBoxLeft->ControlCount(); ++i)
    if (auto* n = dynamic_cast<lumora::TTreeViewPanel*>(lumora::Ctl(*gForm).ScrollBoxLeft->Controls(i)))
      if (SourceNodeOf(*n) == lumora::TSourceNode::snDevice) return n;
  return nullptr;
}

bool ReadFinished() { return gNode && gNode->Text() == kName && !lumora::TFormMainTestAccess::Activity(*gForm).Busy(); }

void Settle(benchmark::State& state) {
  state.PauseTiming();
  sync();
  state.ResumeTiming();
}

// The main window: the device dropped, looked for again, and timed from its arrival report to its node.
void OpenThroughTheWindow(benchmark::State& state) {
  for (auto _ : state) {
    Settle(state);
    gForm->LabelDetectiPhoneActionClick(nullptr);  // "Disconnect It"
    gArrivedSeen = gShownSeen = false;
    gForm->LabelDetectiPhoneActionClick(nullptr);  // "Redetect Now"
    if (!lumora::bench::PumpUntil([] { return gShownSeen && ReadFinished(); }, 300)) {
      state.SkipWithError("the device was not read");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(gShown - gArrived).count());
  }
}

// cp of the library's files, then the catalogue reads the copy.
void CopyAndRead(benchmark::State& state) {
  for (auto _ : state) {
    Settle(state);
    fs::remove_all(gRefFolder);
    fs::create_directories(gRefFolder);
    const auto start = Clock::now();
    std::vector<std::string> cp{"cp"};
    cp.insert(cp.end(), gLibraryFiles.begin(), gLibraryFiles.end());
    cp.push_back(gRefFolder);
    const int status = lumora::bench::RunQuietly(cp);
    lumora::TiDevice device;
    device.SetiDeviceType(lumora::itiPhone);
    device.ReadPhotodatabase(gRefFolder + "Photo Database", lumora::ttiDevice);
    device.ReadPhotosSqlite(gRefFolder + "Photos.sqlite");
    const auto end = Clock::now();
    if (status != 0 || device.PhotosSqliteImagesList().size() != static_cast<size_t>(kAssets) ||
        device.PhotoDatabaseImagesList().Count() != gSynced)
      state.SkipWithError("the reference failed");
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin";
  const std::string root = lumora::bench::ScratchFolder("lumora-devopen", 2ull << 30);
  if (root.empty()) return 2;
  testsupport::UseScratchUser(root);
  fs::create_directories(root + "devices");
  setenv("LUMORA_BIN_DIR", bin.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  gRefFolder = root + "reference/";

  int status = 2;
  {
    // The device: its library and thumbnail files, written once.
    md::TSimulatedDeviceFolder devices;
    lumora::scenario::TScenarioOptions library;
    library.assets = kAssets - 7;  // after the seven standard ones
    library.albums = 40;
    library.persons = 10;
    const lumora::scenario::TScenario scenario = lumora::scenario::MakeScenario(library);
    lumora::scenario::TDeviceOptions phone;
    phone.udid = kUdid;
    phone.name = kName;
    phone.media = false;  // opening a device reads its library, never its pictures
    lumora::scenario::WriteSimulatedDevice(devices, scenario, phone);
    gSynced = static_cast<int>(scenario.synced.size());
    gAfc = devices.AfcPath(kUdid) + "/";
    for (const char* file : {"PhotoData/Photos.sqlite", "PhotoData/Photos.sqlite-wal",
                             "PhotoData/Thumbnails/4531.ithmb", "Photos/Photo Database"})
      gLibraryFiles.push_back(gAfc + file);
    for (const auto& entry : fs::directory_iterator(gAfc + "Photos/Thumbs"))
      gLibraryFiles.push_back(entry.path().string());
    setenv(md::kSimulatedDevicesVariable, devices.Root().c_str(), 1);
    helper::testing::TProgramCopy connectorCopy(ostlink::kConnectorProgram);

    QApplication app(argc, argv);
    lumora::InstallGuiHooks();
    win::QtMessagePump pump;
    TNodeWatch watch;
    app.installEventFilter(&watch);
    lumora::TFormMainTestAccess::OverrideInstalledDir(bin.string() + "/");
    lumora::TFormMainTestAccess::OverrideHelperPrograms({connectorCopy.Path(), ""});
    {
      std::unique_ptr<lumora::TFormMain> form = lumora::TFormMain::Create();
      gForm = form.get();
      gNode = DeviceNode();
      const win::WNDPROC previous = win::SetWindowProc(
          lumora::TFormMainTestAccess::Handle(*form), [&](win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
            if (m == win::WM_COPYDATA &&
                reinterpret_cast<const win::COPYDATASTRUCT*>(l)->dwData == ostlink::OSTLINK_DEVICE_ARRIVED &&
                !gArrivedSeen) {
              gArrived = Clock::now();
              gArrivedSeen = true;
            }

            return previous(h, m, w, l);
          });
      // The first show found the device and read it once.
      if (lumora::bench::PumpUntil(ReadFinished, 300)) {
        benchmark::RegisterBenchmark("device_open_window", OpenThroughTheWindow)
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(9);
        benchmark::RegisterBenchmark("device_open_cp_read", CopyAndRead)
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(9);
        // The two sides take turns, so that a busy moment of a shared machine falls on both alike.
        std::vector<char*> args(argv, argv + argc);
        static char interleave[] = "--benchmark_enable_random_interleaving=true";
        args.push_back(interleave);
        int count = static_cast<int>(args.size());
        status = lumora::bench::RunGoals(count, args.data(),
                                         {{"device-open-10k", "device_open_window", "device_open_cp_read", "<=", 1.5}});
        std::printf("peak resident memory: %.1f MiB\n", lumora::bench::PeakResidentMiB());
      } else {
        std::fprintf(stderr, "the device was not read at the first show\n");
      }
      form->Close();
      gForm = nullptr;
    }
    unsetenv(md::kSimulatedDevicesVariable);
  }
  fs::remove_all(root);
  return status;
}
