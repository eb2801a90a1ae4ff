// A 256 MiB file copied off a simulated device through Ostlink's command 201, against cp of the same file.
// Ours is made durable as a copy makes it: the copy's batch (begun on the folder before the request) flushes
// the file system once 206 has arrived; the reference makes its copy just as durable: cp, then an fsync of
// the copy and of its folder.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "bench/connector_bench_support.h"
#include "bench/goal.h"
#include "connector/connector_client.h"
#include "platform/mobiledevice/simulated_device.h"
#include "platform/mobiledevice/simulated_device_test_support.h"
#include "platform/rtl/file_io.h"
#include "platform/win/messages.h"

using namespace ostlink;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kFileSize = 256ull << 20;
constexpr const char* kUdid = "00008110-0000BE0C4C0A";
constexpr const char* kDevicePath = "DCIM/100APPLE/IMG_0001.MOV";

win::HWND gConnector = 0;
std::string gSource;  // the device file inside the simulated device's folder
std::string gTarget;  // where both sides write
std::atomic<bool> gCopied{false};
std::atomic<bool> gArrived{false};
std::string gReported;

win::LRESULT HostProc(win::HWND h, win::UINT msg, win::WPARAM w, win::LPARAM l) {
  if (msg != win::WM_COPYDATA) return win::DefWindowProc(h, msg, w, l);
  const auto* cds = reinterpret_cast<const win::COPYDATASTRUCT*>(l);
  if (cds->dwData == OSTLINK_DEVICE_ARRIVED) gArrived = true;
  if (cds->dwData == OSTLINK_MEDIA_COPIED) {
    gReported = DecodeReportBytes(*cds);
    gCopied = true;
  }
  return 0;
}

// Each copy starts without the previous one's pages still being written out, so that the side measured second
// does not pay for the first, and into a folder without the previous copy (a copy never replaces a file).
void Settle(benchmark::State& state) {
  state.PauseTiming();
  fs::remove(gTarget);
  sync();
  state.ResumeTiming();
}

// Lumora's way: a worker thread sends 201 while the window thread takes the progress reports and 206.
void CopyThrough201(benchmark::State& state) {
  const std::string request = std::string(kDevicePath) + "|" + gTarget;
  for (auto _ : state) {
    Settle(state);
    gCopied = false;
    rtl::TWriteBatch batch;
    batch.Begin(fs::path(gTarget).parent_path().string());
    std::string folder;
    JoinCopyFolder(fs::path(gTarget).parent_path().string() + "/", batch.FolderIdentity(), &folder);
    std::thread worker([&] {
      TOstlinkClient::Send(gConnector, OSTLINK_COPY_FOLDER, folder);
      TOstlinkClient::Send(gConnector, OSTLINK_COPY_MEDIA_FILE, request);
    });
    const bool ok = lumora::bench::PumpUntil(gCopied, 120);
    worker.join();
    if (!ok || !batch.Finish() || gReported != gTarget || fs::file_size(gTarget) != kFileSize)
      state.SkipWithError("copy failed");
  }
}

void CopyWithCp(benchmark::State& state) {
  for (auto _ : state) {
    Settle(state);
    const pid_t pid = fork();
    if (pid == 0) {
      execlp("cp", "cp", gSource.c_str(), gTarget.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("cp failed");
    for (const std::string& path : {gTarget, fs::path(gTarget).parent_path().string()}) {
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || fsync(fd) != 0) state.SkipWithError("fsync failed");
      if (fd >= 0) close(fd);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const lumora::bench::TConnectorBenchFolders folders("afcbench");
  if (!folders.Made()) return 2;
  md::TSimulatedDeviceFolder devices;
  devices.AddPlainDevice(kUdid);
  devices.WriteLargeFile(kUdid, kDevicePath, kFileSize);
  gSource = devices.AfcPath(kUdid, kDevicePath);
  sync();
  gTarget = folders.Out() + "/100APPLEIMG_0001.MOV";
  return lumora::bench::RunWithConnector(devices, HostProc, gArrived, [&](win::HWND connector) {
    gConnector = connector;
    benchmark::RegisterBenchmark("afc_copy_201", CopyThrough201)->UseRealTime()->Iterations(2)->Repetitions(7);
    benchmark::RegisterBenchmark("afc_copy_cp", CopyWithCp)->UseRealTime()->Iterations(2)->Repetitions(7);
    return lumora::bench::RunGoals(argc, argv, {{"afc-copy", "afc_copy_201", "afc_copy_cp", "<=", 1.1}});
  });
}
