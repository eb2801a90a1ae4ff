// A storm of callers at a real Ostlink on a simulated device: each caller finds the connector's window, as any
// caller must, connects and writes one file request (201), and all of them wait together while the window here
// answers the connector's reports. The reference is the same requests made one after another by one caller, which
// finds the window once, as Lumora's copy does. Each caller's look-up meets every connection of the callers before
// it, so a look-up whose cost grows with the sockets of the machine turns the storm quadratic.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/connector_bench_support.h"
#include "bench/goal.h"
#include "connector/connector_client.h"
#include "platform/mobiledevice/simulated_device.h"
#include "platform/mobiledevice/simulated_device_test_support.h"
#include "platform/rtl/file_io.h"
#include "platform/win/message_wire.h"
#include "platform/win/messages.h"
#include "platform/win/runtime_dir.h"
#include "platform/win/socket_address.h"

using namespace ostlink;
namespace fs = std::filesystem;

namespace {

constexpr int kWantedCallers = 4000;
constexpr const char* kUdid = "00008110-00000000STORM";
constexpr const char* kDevicePath = "DCIM/100APPLE/IMG_0001.JPG";

int gCallers = kWantedCallers;
std::string gOut;  // the folder the copies go into, one sub-folder per round
int gRound = 0;
std::atomic<bool> gArrived{false};
std::atomic<int> gCopied{0};

win::LRESULT HostProc(win::HWND h, win::UINT msg, win::WPARAM w, win::LPARAM l) {
  if (msg != win::WM_COPYDATA) return win::DefWindowProc(h, msg, w, l);
  const auto* cds = reinterpret_cast<const win::COPYDATASTRUCT*>(l);
  if (cds->dwData == OSTLINK_DEVICE_ARRIVED) gArrived = true;
  if (cds->dwData == OSTLINK_MEDIA_COPIED && cds->lpData != nullptr) ++gCopied;
  return 0;
}

win::HWND FindConnector() { return win::FindWindow(kConnectorWindowClass, kConnectorWindowTitle); }

std::string Request(const std::string& folder, int i) {
  return std::string(kDevicePath) + "|" + folder + std::to_string(i) + ".JPG";
}

// A caller's own connection, written to without the sending side's connection per thread: each caller is one
// connection, as each would be from a process of its own. A full queue of callers is tried again a moment later.
rtl::TFileHandle Connect(win::HWND window) {
  const win::TSocketAddress address(win::wire::SocketPath(win::RuntimeDir(), window));
  if (!address.Valid()) return {};
  for (int attempt = 0; attempt < 20000; ++attempt) {
    rtl::TFileHandle fd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) return {};
    if (connect(fd.Get(), address.Get(), address.Size()) == 0) {
      // The request is then written whole, however long the connector takes to read it.
      fcntl(fd.Get(), F_SETFL, fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    if (errno != EAGAIN && errno != EINTR) return {};
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return {};
}

bool WriteRequest(int fd, win::HWND window, const std::string& text) {
  const std::vector<std::uint8_t> payload = EncodeRequestText(text);
  win::wire::FrameHeader h;
  h.kind = win::wire::kSend;
  h.seq = 1;
  h.hwnd = window;
  h.msg = win::WM_COPYDATA;
  h.flags = win::wire::kHasData;
  h.dwData = OSTLINK_COPY_MEDIA_FILE;
  h.cbData = static_cast<std::uint32_t>(payload.size());
  h.payloadLen = payload.size();
  std::vector<std::uint8_t> frame(sizeof h);
  std::memcpy(frame.data(), &h, sizeof h);
  frame.insert(frame.end(), payload.begin(), payload.end());
  return rtl::WriteFull(fd, frame.data(), frame.size());
}

// Waits for every caller's answer (a whole reply header); false when one is refused or the time is up.
bool AwaitAll(const std::vector<rtl::TFileHandle>& callers, int seconds) {
  std::vector<pollfd> open;
  for (const auto& c : callers) open.push_back({c.Get(), POLLIN, 0});
  std::vector<std::size_t> got(open.size(), 0);
  std::size_t left = open.size();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (left > 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (poll(open.data(), open.size(), 100) <= 0) continue;
    for (std::size_t i = 0; i < open.size(); ++i) {
      if (open[i].fd < 0 || open[i].revents == 0) continue;
      char buf[512];
      const ssize_t n = recv(open[i].fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
      if (n > 0) got[i] += static_cast<std::size_t>(n);
      if (got[i] < sizeof(win::wire::FrameHeader)) continue;
      open[i].fd = -1;
      --left;
    }
  }
  return true;
}

// A fresh folder for the round's copies, named to the connector (a copy never replaces a file), and the last
// round's copies removed, outside the time measured.
std::string NextFolder(benchmark::State& state) {
  state.PauseTiming();
  fs::remove_all(gOut + "/round" + std::to_string(gRound));
  const std::string folder = gOut + "/round" + std::to_string(++gRound) + "/";
  fs::create_directories(folder);
  if (!lumora::bench::NameCopyFolder(FindConnector(), folder)) state.SkipWithError("the connector refused the folder");
  gCopied = 0;
  state.ResumeTiming();
  return folder;
}

void Storm(benchmark::State& state) {
  for (auto _ : state) {
    const std::string folder = NextFolder(state);
    std::atomic<bool> done{false};
    bool ok = true;
    std::thread callers([&] {
      std::vector<rtl::TFileHandle> open;
      for (int i = 0; i < gCallers && ok; ++i) {
        const win::HWND connector = FindConnector();
        open.push_back(Connect(connector));
        ok = connector != 0 && open.back() && WriteRequest(open.back().Get(), connector, Request(folder, i));
      }
      ok = ok && AwaitAll(open, 300);
      done = true;
    });
    const bool pumped = lumora::bench::PumpUntil(done, 330);
    callers.join();
    if (!pumped || !ok || gCopied != gCallers) state.SkipWithError("a caller was not answered with its copy");
  }
}

void OneByOne(benchmark::State& state) {
  for (auto _ : state) {
    const std::string folder = NextFolder(state);
    std::atomic<bool> done{false};
    bool ok = true;
    std::thread caller([&] {
      const win::HWND connector = FindConnector();
      for (int i = 0; i < gCallers && ok; ++i)
        ok = TOstlinkClient::Send(connector, OSTLINK_COPY_MEDIA_FILE, Request(folder, i));
      done = true;
    });
    const bool pumped = lumora::bench::PumpUntil(done, 330);
    caller.join();
    if (!pumped || !ok || gCopied != gCallers) state.SkipWithError("a request was not answered with its copy");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const lumora::bench::TConnectorBenchFolders folders("stormbench");
  if (!folders.Made()) return 2;
  gOut = folders.Out();
  // A descriptor for each caller here and for each of its connections in the connector, which inherits the
  // limit; where the hard limit does not allow that many, the storm is as large as it allows.
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  constexpr rlim_t kRoom = 1024;
  limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, kWantedCallers + kRoom);
  setrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < kWantedCallers + kRoom) {
    gCallers = static_cast<int>(limit.rlim_cur > kRoom ? limit.rlim_cur - kRoom : 1);
    std::fprintf(stderr, "descriptors allow %d callers, not %d\n", gCallers, kWantedCallers);
  }

  md::TSimulatedDeviceFolder devices;
  devices.AddPlainDevice(kUdid);
  devices.WriteFile(kUdid, kDevicePath, "a picture");
  return lumora::bench::RunWithConnector(devices, HostProc, gArrived, [&](win::HWND) {
    benchmark::RegisterBenchmark("ostlink_storm", Storm)->UseRealTime()->Iterations(1)->Repetitions(3);
    benchmark::RegisterBenchmark("ostlink_one_by_one", OneByOne)->UseRealTime()->Iterations(1)->Repetitions(3);
    return lumora::bench::RunGoals(argc, argv, {{"ostlink-storm", "ostlink_storm", "ostlink_one_by_one", "<=", 2}});
  });
}
