// GOAL window-start: from process start to the main window's first paint (form built, every control
// created, the tree's roots shown), whole processes, against a Qt program that creates and shows an empty
// QMainWindow, median of 10 runs each in the same run; the resident memory of both at that moment is printed.
// Both run on an Xvfb server with Qt's xcb platform when Xvfb is installed (as on a desktop), else offscreen.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/goal.h"
#include "testing/support/scoped_env.h"

extern char** environ;

namespace {

constexpr int kRuns = 10;
std::string gBin, gScratch;
std::vector<double> gRss[2];
pid_t gXvfb = -1;

int64_t NowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// Starts the program, waits for it to end; the seconds from the start to its first paint, or -1.
double RunOnce(const std::string& program, int which) {
  const std::string report = gScratch + "first-paint";
  std::filesystem::remove(report);
  setenv("LUMORA_REPORT_FIRST_PAINT", report.c_str(), 1);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  const int64_t start = NowNs();
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream in(report);
  int64_t painted = 0;
  long rssKiB = 0;
  if (!(in >> painted >> rssKiB)) return -1;
  gRss[which].push_back(rssKiB / 1024.0);
  return (painted - start) / 1e9;
}

// The runs of both programs alternate (Lumora first in one pair, the reference first in the next), so that a
// change of the machine's load falls on both alike; each benchmark then reports its own runs in order.
std::vector<double> gSeconds[2];
size_t gNext[2] = {0, 0};

void MeasureAll() {
  static bool done = false;
  if (done) return;
  done = true;
  const std::string programs[2] = {gBin + "/Lumora", gBin + "/../bench/reference/window_start_reference"};
  for (int pair = 0; pair < kRuns; ++pair) {
    for (int k = 0; k < 2; ++k) {
      const int which = (pair % 2 == 0) ? k : 1 - k;
      gSeconds[which].push_back(RunOnce(programs[which], which));
    }
  }
}

void Measure(benchmark::State& state, int which) {
  MeasureAll();
  for (auto _ : state) {
    const double seconds = gNext[which] < gSeconds[which].size() ? gSeconds[which][gNext[which]++] : -1;
    if (seconds <= 0) {
      state.SkipWithError("the program reported no first paint");
      return;
    }
    state.SetIterationTime(seconds);
  }
}

void BM_LumoraWindowStart(benchmark::State& state) { Measure(state, 0); }
void BM_QMainWindowStart(benchmark::State& state) { Measure(state, 1); }
BENCHMARK(BM_LumoraWindowStart)->UseManualTime()->Iterations(1)->Repetitions(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QMainWindowStart)->UseManualTime()->Iterations(1)->Repetitions(kRuns)->Unit(benchmark::kMillisecond);

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A scratch user for Lumora (settings, data, runtime folder), started once so that the runs measure a
// person's usual start rather than the first one.
void PrepareEnvironment() {
  char tmpl[] = "/tmp/lumora-winstart-XXXXXX";
  gScratch = std::string(mkdtemp(tmpl)) + "/";
  testsupport::UseScratchUser(gScratch);
  setenv("LUMORA_SCREEN_DPI", "96", 1);
}

std::string StartXServer() {
  if (system("command -v Xvfb > /dev/null 2>&1") != 0) return "";
  int fds[2];
  if (pipe(fds) != 0) return "";
  std::string fd = std::to_string(fds[1]);
  std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawnp(&gXvfb, "Xvfb", nullptr, nullptr, argv.data(), environ) != 0) return "";
  close(fds[1]);
  std::string number;
  char buf[16];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) {
    number.append(buf, n);
    if (number.find('\n') != std::string::npos) break;
  }
  close(fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
  return number.empty() ? "" : ":" + number;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = std::filesystem::canonical("/proc/self/exe").parent_path().string();
  gBin = self + "/../bin";
  PrepareEnvironment();
  const std::string display = StartXServer();
  if (!display.empty()) {
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
  } else {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  std::printf("window-start: %s\n", display.empty() ? "offscreen platform (Xvfb missing)" : "Xvfb with xcb");
  RunOnce(gBin + "/Lumora", 0);  // the first start of a new user writes its folders and settings
  gRss[0].clear();
  const int status =
      lumora::bench::RunGoals(argc, argv, {{"window-start", "BM_LumoraWindowStart", "BM_QMainWindowStart", "<=", 2.0}});
  std::printf("RESIDENT window-start: ours=%.1fMiB reference=%.1fMiB\n", Median(gRss[0]), Median(gRss[1]));
  if (gXvfb > 0) {
    kill(gXvfb, SIGTERM);
    waitpid(gXvfb, nullptr, 0);
  }
  std::filesystem::remove_all(gScratch);
  return status;
}
