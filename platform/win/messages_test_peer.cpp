// A program that the message tests and benchmarks talk to from another process.
//   serve <class> <caption>  create a window, print "READY <handle>", run the message loop
//   rawsend <socket>         send one frame straight to a socket; print "REPLY <n>", "REFUSED" (connected, then
//                            refused) or "NOCONNECT"
//   rawecho <socket>         the benchmarks' reference: a plain length-prefixed echo over a Unix socket
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/text_encoding.h"
#include "platform/win/message_wire.h"
#include "platform/win/messages.h"
#include "platform/win/messages_storm_test_support.h"
#include "platform/win/socket_address.h"

using namespace win;

namespace {

LRESULT Fnv(const COPYDATASTRUCT* cds) {
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&h](std::uint8_t b) {
    h ^= b;
    h *= 1099511628211ull;
  };
  for (int i = 0; i < 4; ++i) mix(static_cast<std::uint8_t>(cds->cbData >> (8 * i)));
  mix(cds->lpData ? 1 : 0);
  if (cds->lpData)
    for (DWORD i = 0; i < cds->cbData; ++i) mix(static_cast<const std::uint8_t*>(cds->lpData)[i]);
  return static_cast<LRESULT>(h & 0x3FFFFFFFFFFFFFFFull);
}

std::string gClass;
std::vector<int> gFillers;
rlimit gSavedLimit{};
int gPumpDepth = 0;
int gPumpDepthMax = 0;
std::atomic<bool> gChurning{false};

// A handler that lets other messages in while it runs, as a helper's long copy does: each level holds a few
// KiB of stack, as a real handler's frames do.
LRESULT PumpingHandler() {
  volatile char frame[4096];
  std::memset(const_cast<char*>(frame), static_cast<int>(gPumpDepth), sizeof frame);
  ++gPumpDepth;
  gPumpDepthMax = std::max(gPumpDepthMax, gPumpDepth);
  ProcessPendingMessages();
  --gPumpDepth;
  return frame[100] + 1;
}

// Another thread that opens and closes a file again and again, as the device library's notification thread
// does: it takes any descriptor that comes free, if only for a moment.
void StartChurn() {
  if (gChurning.exchange(true)) return;
  std::thread([] {
    for (;;) {
      const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd >= 0) close(fd);
    }
  }).detach();
}

// Brings the descriptor limit down to what is open now plus a few, then opens descriptors until none is left.
LRESULT FillDescriptors() {
  int highest = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d)) highest = std::max(highest, std::atoi(e->d_name));
    closedir(d);
  }
  getrlimit(RLIMIT_NOFILE, &gSavedLimit);
  rlimit lower = gSavedLimit;
  lower.rlim_cur = static_cast<rlim_t>(highest) + 8;
  setrlimit(RLIMIT_NOFILE, &lower);
  for (;;) {
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) break;
    gFillers.push_back(fd);
  }
  return static_cast<LRESULT>(gFillers.size());
}

LRESULT FreeDescriptors() {
  for (int fd : gFillers) close(fd);
  gFillers.clear();
  setrlimit(RLIMIT_NOFILE, &gSavedLimit);
  return 1;
}

LRESULT PeerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_COPYDATA: {
      const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      switch (cds->dwData) {
        case 1:  // a digest of what arrived
          return Fnv(cds);
        case 2: {  // send back to the caller's window while the caller waits
          std::vector<std::uint8_t> text = rtl::StringToUtf16LeBytesZ(u"ping");
          COPYDATASTRUCT back{77, static_cast<DWORD>(text.size()), text.data()};
          return SendMessage(static_cast<HWND>(wParam), WM_COPYDATA, hwnd, reinterpret_cast<LPARAM>(&back)) + 100;
        }
        case 3:  // never answers in time
          sleep(60);
          return 1;
        case 4:  // how cbData and lpData arrived
          return static_cast<LRESULT>(cds->cbData) + (cds->lpData ? 0 : 1000000);
        case 5:  // lets further messages in while it runs
          return PumpingHandler();
        case storm::kStormCode: return storm::StormHandle(hwnd, wParam, *cds);
        default: return 0;
      }
    }
    case WM_USER + 1: PostQuitMessage(static_cast<int>(wParam)); return 0;
    case WM_USER + 2: return static_cast<LRESULT>(wParam * 2);
    case WM_USER + 3:  // a new window of the same class, as a restarted helper would make
      return static_cast<LRESULT>(CreateWindow(gClass, "child"));
    case WM_USER + 4: return DestroyWindow(static_cast<HWND>(wParam)) ? 1 : 0;
    case WM_USER + 7: usleep(static_cast<useconds_t>(wParam) * 1000); return 1;
    case WM_USER + 8: return FillDescriptors();
    case WM_USER + 9: return FreeDescriptors();
    case WM_USER + 10: throw std::runtime_error("peer handler failed");
    case WM_USER + 11: {  // the deepest nesting of pumping handlers so far
      const int deepest = gPumpDepthMax;
      gPumpDepthMax = 0;
      return deepest;
    }
    case WM_USER + 12: StartChurn(); return 1;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

int Connect(const char* path) {
  const TSocketAddress address(path);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0 || !address.Valid() || connect(fd, address.Get(), address.Size()) != 0) return -1;
  return fd;
}

bool ReadFull(int fd, void* p, std::size_t n) {
  auto* b = static_cast<std::uint8_t*>(p);
  while (n > 0) {
    ssize_t r = read(fd, b, n);
    if (r <= 0) return false;
    b += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

bool WriteFull(int fd, const void* p, std::size_t n) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  while (n > 0) {
    ssize_t r = write(fd, b, n);
    if (r <= 0) return false;
    b += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

int RawSend(const char* path) {
  int fd = Connect(path);
  if (fd < 0) {
    // Not even connected: the peer check was never reached.
    std::printf("NOCONNECT\n");
    return 0;
  }
  wire::FrameHeader h;
  h.kind = wire::kSend;
  h.seq = 1;
  h.msg = WM_USER + 2;
  h.wParam = 21;
  // The handle is the number in the socket's name.
  const char* base = std::strrchr(path, '/');
  h.hwnd = std::strtoull(base ? base + 2 : path + 1, nullptr, 10);
  WriteFull(fd, &h, sizeof h);
  pollfd pfd{fd, POLLIN, 0};
  wire::FrameHeader r;
  if (poll(&pfd, 1, 3000) > 0 && ReadFull(fd, &r, sizeof r)) {
    std::printf("REPLY %lld\n", static_cast<long long>(r.lParam));
  } else {
    std::printf("REFUSED\n");
  }
  return 0;
}

int RawEcho(const char* path) {
  unlink(path);
  const TSocketAddress address(path);
  int lfd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (lfd < 0 || !address.Valid() || bind(lfd, address.Get(), address.Size()) != 0 || listen(lfd, 4) != 0) return 2;
  std::printf("READY 0\n");
  std::fflush(stdout);
  int fd = accept(lfd, nullptr, nullptr);
  std::vector<std::uint8_t> buf;
  for (;;) {
    std::uint64_t len = 0;
    if (!ReadFull(fd, &len, sizeof len)) break;
    buf.resize(len);
    if (len > 0 && !ReadFull(fd, buf.data(), len)) break;
    std::uint64_t reply = len;
    if (!WriteFull(fd, &reply, sizeof reply)) break;
  }
  unlink(path);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc >= 4 && std::strcmp(argv[1], "serve") == 0) {
    gClass = argv[2];
    RegisterClass({argv[2], PeerProc});
    HWND h = CreateWindow(argv[2], argv[3]);
    if (h == 0) return 3;
    std::printf("READY %llu\n", static_cast<unsigned long long>(h));
    return RunMessageLoop();
  }
  if (argc >= 3 && std::strcmp(argv[1], "rawsend") == 0) return RawSend(argv[2]);
  if (argc >= 3 && std::strcmp(argv[1], "rawecho") == 0) return RawEcho(argv[2]);
  std::fprintf(stderr, "usage: win_test_peer serve|rawsend|rawecho ...\n");
  return 2;
}
