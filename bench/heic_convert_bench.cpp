// Converting a 12-megapixel grid HEIC (48 tiles of 512 x 512, cut to 4032 x 3024) to a JPEG, whole process:
// Zentrix started hidden with its token, one 601 request, closed; against `heif-convert -q 95` on the same
// file. The picture is made once with ffmpeg (libx265) and kept in build/bench/heic_convert/.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/goal.h"
#include "converter/converter_protocol.h"
#include "converter/other_hosts_test_support.h"
#include "platform/win/messages.h"
#include "testing/heif/heif_builder.h"

// The current environment, which Spawn passes on to every child.
extern char** environ;

namespace {

namespace fs = std::filesystem;

fs::path gData;
std::string gHeic;
std::string gZentrix;
// These hold the largest peak resident memory seen over all runs of each side, raised by Wait.
double gOursMiB = 0;
double gReferenceMiB = 0;

// Starts a child found through PATH. Its environment is extraEnv followed by all of this process's
// variables. The envp and argv pointers point into strings that outlive the spawn call. When quiet
// is set, standard output and error go to /dev/null. Returns -1 when the spawn fails.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, bool quiet) {
  std::vector<std::string> env(extraEnv);
  for (char** e = environ; *e; ++e) env.push_back(*e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits for the child; its exit code, and its peak resident memory in MiB.
int Wait(pid_t pid, double* peakMiB) {
  int status = 0;
  rusage ru{};
  // A failed wait gives -1, and so does a child that ended by a signal, because WIFEXITED is
  // false.
  if (wait4(pid, &status, 0, &ru) != pid) return -1;
  if (peakMiB) *peakMiB = std::max(*peakMiB, static_cast<double>(ru.ru_maxrss) / 1024.0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool MakePicture() {
  // The picture lives in a folder beside the executable and is kept between runs, so it is only
  // made when the file is missing.
  gData = fs::read_symlink("/proc/self/exe").parent_path() / "heic_convert";
  fs::create_directories(gData);
  gHeic = (gData / "grid48.heic").string();
  if (fs::exists(gHeic)) return true;
  // The raw HEVC stream of the tiles that ffmpeg writes, which the grid file is built from.
  const std::string tiles = (gData / "tiles.hevc").string();
  // A smooth picture with fine grain, about as costly to code as a photograph: 2 MB at this quality.
  const pid_t pid =
      Spawn({"ffmpeg",
             "-v",
             "error",
             "-y",
             "-f",
             "lavfi",
             "-i",
             "gradients=s=4096x3072:n=6:seed=7:speed=0.00001:r=25",
             "-vf",
             "trim=end_frame=1,noise=alls=20:allf=u,untile=8x6,scale=out_color_matrix=bt601:out_range=full,"
             "format=yuv420p",
             "-c:v",
             "libx265",
             "-preset",
             "fast",
             "-crf",
             "14",
             "-color_range",
             "pc",
             "-colorspace",
             "bt470bg",
             "-x265-params",
             "keyint=1:min-keyint=1:no-open-gop=1:repeat-headers=1:info=0:log-level=error",
             "-f",
             "hevc",
             tiles},
            {}, false);
  // ffmpeg must exit with 0; its errors still reach the console, since quiet is false.
  if (pid < 0 || Wait(pid, nullptr) != 0) return false;
  heiffix::HevcStream stream;
  std::string error;
  // untile=8x6 cuts the 4096 x 3072 frame into 8 x 6 tiles of 512 x 512, so the stream must hold
  // exactly 48 pictures.
  if (!heiffix::LoadAnnexB(tiles, stream, &error) || stream.pictures.size() != 48) {
    std::fprintf(stderr, "tile stream: %s\n", error.c_str());
    return false;
  }
  const auto file = heiffix::MakeGridFile(stream, 6, 8, 4032, 3024, heiffix::Nclx(), heiffix::MakeExifItem(6, 4000));
  return heiffix::WriteFileBytes(gHeic, file);
}

// The token and the payload are built once. Every iteration starts a fresh Zentrix, so starting
// it, converting and closing it are all timed.
void Ours(benchmark::State& state) {
  const std::string out = (gData / "ours.jpg").string();
  const std::string token = zentrix::StartToken(zentrix::TConverterHost::chLumora);
  const auto payload = zentrix::testing::OtherHostsPayload(gHeic, out);
  for (auto _ : state) {
    // The old output is removed so that the exists check below proves this run wrote the file.
    fs::remove(out);
    const pid_t pid = Spawn({gZentrix, token}, {"LUMORA_SHOWCMD=0"}, false);
    win::HWND hwnd = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!hwnd && pid > 0 && std::chrono::steady_clock::now() < deadline) {
      hwnd = win::FindWindow(zentrix::kZentrixWindowClass, zentrix::kZentrixWindowTitle);
      // The window is polled every 0.5 ms for up to 10 seconds.
      if (!hwnd) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // With no window, the child is killed and reaped, and the loop stops instead of trying the
    // next iteration.
    if (!hwnd) {
      if (pid > 0) {
        kill(pid, SIGKILL);
        Wait(pid, nullptr);
      }
      state.SkipWithError("Zentrix did not start");
      break;
    }
    win::COPYDATASTRUCT cds{zentrix::ZENTRIX_HEIC_TO_JPEG, static_cast<win::DWORD>(payload.size()),
                            const_cast<std::uint8_t*>(payload.data())};
    // SendMessage returns the window's reply, so the request has been handled before WM_CLOSE is
    // sent.
    win::SendMessage(hwnd, win::WM_COPYDATA, 0, reinterpret_cast<win::LPARAM>(&cds));
    win::SendMessage(hwnd, win::WM_CLOSE, 0, 0);
    if (Wait(pid, &gOursMiB) != 0 || !fs::exists(out)) state.SkipWithError("Zentrix failed");
  }
}

void Reference(benchmark::State& state) {
  const std::string out = (gData / "reference.jpg").string();
  for (auto _ : state) {
    // heif-convert is run quiet, so its output does not mix with the benchmark report.
    const pid_t pid = Spawn({"heif-convert", "-q", "95", gHeic, out}, {}, true);
    if (pid < 0 || Wait(pid, &gReferenceMiB) != 0) state.SkipWithError("heif-convert failed");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Windows of this run only, and default settings.
  char runtime[] = "/tmp/lumora-bench-heic.XXXXXX";
  if (!mkdtemp(runtime)) return 1;
  // Both folders point at the fresh temporary folder, so this run finds only its own windows and
  // starts from default settings.
  setenv("XDG_RUNTIME_DIR", runtime, 1);
  setenv("LUMORA_REGISTRY_DIR", runtime, 1);
  // Zentrix is expected in the bin folder beside the folder of this executable.
  gZentrix = (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "Zentrix").string();
  if (!MakePicture()) {
    std::printf("GOAL heic-convert: cannot make the test picture (ffmpeg with libx265 needed) FAIL\n");
    return 1;
  }
  // This window has the host class and the chLumora host's title, matching the host named in the
  // start token. It stays up for every run and is destroyed at the end.
  win::RegisterClass({zentrix::kHostWindowClass, win::DefWindowProc});
  const win::HWND host =
      win::CreateWindow(zentrix::kHostWindowClass, zentrix::HostWindowTitle(zentrix::TConverterHost::chLumora));

  // Each repetition's sample is the mean of 3 conversions, and the median of the 5 repetitions
  // counts.
  benchmark::RegisterBenchmark("heic_convert_ours", Ours)->UseRealTime()->Iterations(3)->Repetitions(5);
  benchmark::RegisterBenchmark("heic_convert_reference", Reference)->UseRealTime()->Iterations(3)->Repetitions(5);
  int status =
      lumora::bench::RunGoals(argc, argv, {{"heic-convert", "heic_convert_ours", "heic_convert_reference", "<=", 0.5}});
  // Ours must have been measured (above 0) and its largest peak must not exceed the reference's
  // largest peak.
  const bool memoryOk = gOursMiB > 0 && gOursMiB <= gReferenceMiB;
  std::printf("MEMORY heic-convert: ours=%.1fMiB reference=%.1fMiB %s\n", gOursMiB, gReferenceMiB,
              memoryOk ? "PASS" : "FAIL");
  if (!memoryOk) status = 1;
  win::DestroyWindow(host);
  fs::remove_all(runtime);
  return status;
}
