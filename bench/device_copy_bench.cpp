// The copy from a connected device through the main window (offscreen, the real connector and converter as
// renamed copies, a simulated device of the scenario generator), into an empty folder each time:
//   GOAL copy-device-floor: 1,000 camera-roll files of 200 MB in mixed sizes (HEIC, Live Photos with their
//     movies, JPEG, videos), one file at a time as the copy paces them and made durable at its end, against
//     the protocol's floor: `cp -r` of the same files plus, for each file, the five synchronous steps the
//     protocol needs (201 and its answer, 207, 208 for the chunk, the final 208, 206) as round trips of a
//     raw Unix socket between this process and a child.
//   GOAL copy-syncs-1k: the calls of the fsync family that every process makes during that copy (counted by
//     a preloaded library, bench/sync_count_preload.c), against the number of folders written plus one.
//   GOAL copy-heic-100: 100 HEIC pictures of 4032 x 3024 with "Convert .heic & .heif to .jpg" on, against
//     `cp` of the same files and `heif-convert` on each of them.
// Each side's result is checked (file count, and every JPEG copy present) so that neither side wins by doing
// less. Both sides run in this process's run, on the same file system, taking turns.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

#include "backups/itunes_backups_manager.h"
#include "bench/form_access.h"
#include "bench/goal.h"
#include "bench/window_bench_support.h"
#include "connector/connector_protocol.h"
#include "converter/converter_protocol.h"
#include "foundation/gui/gui_bridge.h"
#include "mainwindow/main_form.h"
#include "platform/mobiledevice/simulated_device.h"
#include "platform/mobiledevice/simulated_device_test_support.h"
#include "platform/programs/program_copy_test_support.h"
#include "platform/rtl/file_io.h"
#include "platform/vcl/dialogs.h"
#include "platform/win/process.h"
#include "platform/win/qt/message_pump.h"
#include "platform/win/shell.h"
#include "platform/win/socket_address.h"
#include "testing/scenario/sources.h"
#include "testing/support/scoped_env.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct TDeviceSide {
  const char* udid;
  const char* name;
  std::string afc;                 // the device's files
  std::vector<std::string> files;  // its camera-roll files, as files of that folder
  size_t heic = 0;
};

TDeviceSide gOneK{"00008110-000A1B2C3D4E0001", "Bench iPhone", "", {}, 0};
TDeviceSide gHeic{"00008110-000A1B2C3D4E0002", "Bench iPhone", "", {}, 0};
std::string gRoot;
std::string gFolder;  // where the current copy goes

// The folder picker answers with the current copy's folder; no message box is expected.
class TBenchDialogs : public vcl::IDialogService {
 public:
  int MessageBox(vcl::TWinControl*, const std::string&, const std::string&, unsigned) override { return vcl::IDNO; }
  std::string SelectFolder(vcl::TWinControl*, const std::string&, const std::string&, bool) override { return gFolder; }
};

size_t CountFiles(const std::string& folder, const std::string& suffix = "") {
  size_t n = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() &&
        (suffix.empty() ||
         (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)))
      ++n;
  }
  return n;
}

// ---- The floor's round trips and the count of syncs -------------------------------------------------------
constexpr int kStepsPerFile = 5;
constexpr size_t kStepBytes = 128;  // about a request's path
int gEcho = -1;                     // this side of the socket to the echoing peer
pid_t gEchoPeer = -1;

// The tests' raw peer answers every message with its length on a plain Unix socket, in a process of its own.
bool StartEcho(const fs::path& tests, const std::string& socketPath) {
  gEchoPeer = win::StartProcess((tests / "win_test_peer").string(), {"rawecho", socketPath}, "", win::SW_HIDE);
  if (gEchoPeer < 0) return false;
  const win::TSocketAddress address(socketPath);
  // It listens once it has started: a few seconds at most.
  for (int attempt = 0; attempt < 500; ++attempt) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && address.Valid() && connect(fd, address.Get(), address.Size()) == 0) {
      gEcho = fd;
      return true;
    }
    if (fd >= 0) close(fd);
    usleep(10000);
  }
  return false;
}

bool RoundTrips(size_t count) {
  char message[8 + kStepBytes] = {};
  const uint64_t len = kStepBytes;
  std::memcpy(message, &len, sizeof len);
  for (size_t i = 0; i < count; ++i) {
    uint64_t reply = 0;
    if (!rtl::WriteFull(gEcho, message, sizeof message) ||
        rtl::ReadFull(gEcho, &reply, sizeof reply) != static_cast<ssize_t>(sizeof reply) || reply != len)
      return false;
  }
  return true;
}

constexpr const char* kCounterVariable = "LUMORA_SYNC_COUNTER";
volatile uint64_t* gSyncs = nullptr;

// The count is made by a library preloaded into this program and every program it starts: the benchmark
// starts itself again with it, the counter in a file they all map.
void CountSyncsFromTheStart(char** argv, const fs::path& bin) {
  if (const char* path = getenv(kCounterVariable)) {
    const int fd = open(path, O_RDWR | O_CLOEXEC);
    void* p = fd >= 0 ? mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (fd >= 0) close(fd);
    if (p != MAP_FAILED) gSyncs = static_cast<uint64_t*>(p);
    return;
  }
  const fs::path preload = bin.parent_path() / "bench" / "preload" / "libsync_count_preload.so";
  char path[] = "/dev/shm/lumora-syncs.XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0 || ftruncate(fd, sizeof(uint64_t)) != 0 || !fs::exists(preload)) {
    std::fprintf(stderr, "the fsync calls cannot be counted\n");
    return;
  }
  close(fd);
  setenv(kCounterVariable, path, 1);
  const char* old = getenv("LD_PRELOAD");
  setenv("LD_PRELOAD", (preload.string() + (old ? std::string(":") + old : std::string())).c_str(), 1);
  execv("/proc/self/exe", argv);
  unlink(path);
}

uint64_t Syncs() { return gSyncs ? __atomic_load_n(gSyncs, __ATOMIC_RELAXED) : 0; }

// The folders that hold written files.
size_t FoldersWritten(const std::string& folder) {
  std::set<std::string> folders;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) folders.insert(entry.path().parent_path().string());
  return folders.size();
}

uint64_t gMostSyncs = 0;     // the most calls one copy made
size_t gFoldersWritten = 0;  // by that copy

void FreshFolder(benchmark::State& state, const std::string& name) {
  state.PauseTiming();
  gFolder = gRoot + name + "/";
  fs::remove_all(gFolder);
  fs::create_directories(gFolder);
  sync();
  state.ResumeTiming();
}

// ---- Ours: the main window with the device connected and read --------------------------------------------
lumora::TFormMain* gForm = nullptr;

void CopyThroughTheWindow(benchmark::State& state, const TDeviceSide& side, bool convert, const char* name) {
  for (auto _ : state) {
    FreshFolder(state, name);
    const uint64_t syncsBefore = Syncs();
    const auto start = Clock::now();
    gForm->SelectAllClick(nullptr);
    gForm->ButtonCopyClick(nullptr);
    lumora::Ctl(*gForm).CheckBoxSaveCopyLivephoto->SetSelect(true);
    lumora::Ctl(*gForm).CheckBoxSaveConvertHEIC->SetSelect(convert);
    lumora::Ctl(*gForm).ButtonCopyOK->Click();
    if (!lumora::bench::PumpUntil([] { return !lumora::TFormMainTestAccess::Activity(*gForm).Busy(); }, 1200)) {
      state.SkipWithError("the copy did not end");
      return;
    }
    const auto end = Clock::now();
    const uint64_t syncs = Syncs() - syncsBefore;
    if (lumora::Ctl(*gForm).Notifier->Caption() != "Copy Finished" ||
        CountFiles(gFolder) != side.files.size() + (convert ? side.heic : 0))
      state.SkipWithError(("the copy is not whole: " + lumora::Ctl(*gForm).Notifier->Caption()).c_str());
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    if (&side == &gOneK && syncs >= gMostSyncs) {
      gMostSyncs = syncs;
      state.PauseTiming();
      gFoldersWritten = FoldersWritten(gFolder);
      state.ResumeTiming();
    }
  }
}

void OneKOurs(benchmark::State& state) { CopyThroughTheWindow(state, gOneK, false, "ours-1k"); }
void HeicOurs(benchmark::State& state) { CopyThroughTheWindow(state, gHeic, true, "ours-heic"); }

// ---- References ---------------------------------------------------------------------------------------------
void OneKFloor(benchmark::State& state) {
  for (auto _ : state) {
    FreshFolder(state, "reference-1k");
    const auto start = Clock::now();
    const int status = lumora::bench::RunQuietly({"cp", "-r", gOneK.afc + "DCIM", gFolder});
    const bool talked = RoundTrips(kStepsPerFile * gOneK.files.size());
    const auto end = Clock::now();
    if (!talked) state.SkipWithError("the round trips failed");
    if (status != 0 || CountFiles(gFolder) != gOneK.files.size()) state.SkipWithError("cp failed");
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}

void HeicReference(benchmark::State& state) {
  for (auto _ : state) {
    FreshFolder(state, "reference-heic");
    const auto start = Clock::now();
    std::vector<std::string> cp{"cp"};
    for (const std::string& file : gHeic.files) cp.push_back(gHeic.afc + file);
    cp.push_back(gFolder);
    bool ok = lumora::bench::RunQuietly(cp) == 0;
    for (const std::string& file : gHeic.files) {
      const std::string copied = gFolder + fs::path(file).filename().string();
      ok = ok && lumora::bench::RunQuietly({"heif-convert", "-q", "95", copied, copied + ".jpg"}) == 0;
    }
    const auto end = Clock::now();
    if (!ok || CountFiles(gFolder, ".jpg") != gHeic.heic) state.SkipWithError("the reference failed");
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}

void WriteDevice(md::TSimulatedDeviceFolder& devices, TDeviceSide& side,
                 const lumora::scenario::TScenarioOptions& options) {
  const lumora::scenario::TScenario scenario = lumora::scenario::MakeScenario(options);
  lumora::scenario::TDeviceOptions phone;
  phone.udid = side.udid;
  phone.name = side.name;
  lumora::scenario::WriteSimulatedDevice(devices, scenario, phone);
  side.afc = devices.AfcPath(side.udid) + "/";
  for (const auto& asset : scenario.assets) {
    side.files.push_back(asset.DevicePath());
    if (asset.livePhoto) side.files.push_back(asset.MoviePath());
    if (asset.type == lumora::scenario::TAssetType::heic) ++side.heic;
  }
}

// Runs the goal of one device: the form started with only that device connected, which it reads at once.
int RunDevice(int argc, char** argv, const md::TSimulatedDeviceFolder& devices, const TDeviceSide& side,
              const std::string& ours, const std::string& reference, void (*oursFn)(benchmark::State&),
              void (*referenceFn)(benchmark::State&), const lumora::bench::Goal& goal) {
  // The connector the form starts sees this device alone.
  setenv(md::kSimulatedDevicesVariable, devices.Root().c_str(), 1);
  int status = 2;
  std::unique_ptr<lumora::TFormMain> form = lumora::TFormMain::Create();
  gForm = form.get();
  // Read and shown: every asset has its tile.
  const size_t assets = side.files.size();
  if (lumora::bench::PumpUntil(
          [assets] {
            return !lumora::TFormMainTestAccess::Activity(*gForm).Busy() &&
                   lumora::Ctl(*gForm).ImagesBox->ControlCount() > 0 &&
                   static_cast<size_t>(lumora::Ctl(*gForm).ImagesBox->ControlCount()) <= assets;
          },
          600)) {
    benchmark::ClearRegisteredBenchmarks();
    benchmark::RegisterBenchmark(ours.c_str(), oursFn)->UseManualTime()->Iterations(1)->Repetitions(5);
    benchmark::RegisterBenchmark(reference.c_str(), referenceFn)->UseManualTime()->Iterations(1)->Repetitions(5);
    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.push_back(interleave);
    int count = static_cast<int>(args.size());
    status = lumora::bench::RunGoals(count, args.data(), {goal});
  } else {
    std::fprintf(stderr, "the device %s was not read\n", side.udid);
  }
  form->Close();
  gForm = nullptr;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin";
  CountSyncsFromTheStart(argv, bin);
  gRoot = lumora::bench::ScratchFolder("lumora-devcopy", 4ull << 30);
  if (gRoot.empty()) return 2;
  if (!StartEcho(bin.parent_path() / "tests", gRoot + "echo.sock")) {
    std::fprintf(stderr, "the echoing peer cannot be started\n");
    return 2;
  }
  testsupport::UseScratchUser(gRoot);
  setenv("LUMORA_BIN_DIR", bin.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);

  int status = 2;
  {
    md::TSimulatedDeviceFolder oneKDevice(gRoot + "device-1k");
    lumora::scenario::TScenarioOptions oneK;
    oneK.standard = false;
    oneK.assets = 1000;
    oneK.totalBytes = 200ull << 20;
    WriteDevice(oneKDevice, gOneK, oneK);
    md::TSimulatedDeviceFolder heicDevice(gRoot + "device-heic");
    lumora::scenario::TScenarioOptions heic;
    heic.standard = false;
    heic.assets = 100;
    heic.kinds = lumora::scenario::TAssetKinds::heic;
    heic.phoneSize = true;
    WriteDevice(heicDevice, gHeic, heic);
    helper::testing::TProgramCopy connectorCopy(ostlink::kConnectorProgram);
    helper::testing::TProgramCopy converterCopy(zentrix::kZentrixProgramName);

    QApplication app(argc, argv);
    lumora::InstallGuiHooks();
    win::QtMessagePump pump;
    lumora::TFormMainTestAccess::OverrideInstalledDir(bin.string() + "/");
    lumora::TFormMainTestAccess::OverrideHelperPrograms({connectorCopy.Path(), converterCopy.Path()});
    lumora::TiTunesBackupsManager::DeviceSupportProbe = [] { return true; };
    win::SetShellHook([](win::TShellVerb, const std::string&) { return true; });
    vcl::SetDialogService(std::make_unique<TBenchDialogs>());

    const int a = RunDevice(argc, argv, oneKDevice, gOneK, "copy_device_1k_ours", "copy_device_1k_floor", OneKOurs,
                            OneKFloor, {"copy-device-floor", "copy_device_1k_ours", "copy_device_1k_floor", "<=", 1.5});
    const int syncs = gSyncs ? lumora::bench::CountGoal("copy-syncs-1k", static_cast<double>(gMostSyncs),
                                                        static_cast<double>(gFoldersWritten + 1), "<=", 1.0)
                             : 2;
    const int b =
        RunDevice(argc, argv, heicDevice, gHeic, "copy_heic_100_ours", "copy_heic_100_cp_heif_convert", HeicOurs,
                  HeicReference, {"copy-heic-100", "copy_heic_100_ours", "copy_heic_100_cp_heif_convert", "<=", 0.3});
    status = a != 0 ? a : syncs != 0 ? syncs : b;
    std::printf("peak resident memory: %.1f MiB\n", lumora::bench::PeakResidentMiB());
    vcl::SetDialogService(nullptr);
    win::SetShellHook(nullptr);
    unsetenv(md::kSimulatedDevicesVariable);
  }
  fs::remove_all(gRoot);
  if (const char* counter = getenv(kCounterVariable)) unlink(counter);
  // The peer ends when its socket closes.
  if (gEcho >= 0) close(gEcho);
  if (gEchoPeer > 0 && !win::WaitForProcess(gEchoPeer, 5000)) win::TerminateProcess(gEchoPeer);
  return status;
}
