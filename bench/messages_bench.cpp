// Window messages to another process against a plain Unix-socket ping-pong of the same bytes.
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/goal.h"
#include "platform/win/messages.h"
#include "platform/win/socket_address.h"

using namespace win;
namespace fs = std::filesystem;

namespace {

struct Child {
  pid_t pid = -1;
  std::string firstLine;
};

// Starts a child whose standard output is a pipe and keeps only its first line, up to 127
// characters. The read end is then closed. A failed exec ends the child with 127.
Child Start(const std::vector<std::string>& args) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  Child c;
  c.pid = fork();
  if (c.pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // execv does not search PATH, so args[0] must be a path to the program.
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  FILE* f = fdopen(fds[0], "r");
  char line[128] = {0};
  if (fgets(line, sizeof line, f)) c.firstLine = line;
  fclose(f);
  return c;
}

HWND gPeer = 0;
// The connected stream socket of the raw echo peer.
int gRaw = -1;

void SendCopy(benchmark::State& state, std::size_t size) {
  std::vector<std::uint8_t> data(size, 0x5A);
  // The check below expects the peer to answer with the number of bytes it received.
  COPYDATASTRUCT cds{4, static_cast<DWORD>(size), data.data()};
  for (auto _ : state) {
    LRESULT r = SendMessage(gPeer, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
    if (r != static_cast<LRESULT>(size)) state.SkipWithError("wrong reply");
  }
}

// Loops over short writes. It returns false on an error or on a write of 0 bytes.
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

void RawPingPong(benchmark::State& state, std::size_t size) {
  // A frame is an 8-byte length in host byte order followed by size bytes. The echo answers with 8
  // bytes holding that same size.
  std::vector<std::uint8_t> data(size + 8, 0x5A);
  std::uint64_t len = size;
  std::memcpy(data.data(), &len, 8);
  for (auto _ : state) {
    std::uint64_t reply = 0;
    if (!WriteFull(gRaw, data.data(), data.size()) || read(gRaw, &reply, 8) != 8 || reply != size)
      state.SkipWithError("raw echo failed");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path peer = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "tests" / "win_test_peer";
  char tmpl[] = "/tmp/lumora-msgbench.XXXXXX";
  if (!mkdtemp(tmpl)) return 2;
  setenv("XDG_RUNTIME_DIR", tmpl, 1);
  Child server = Start({peer.string(), "serve", "TBenchPeer", "bench"});
  // The first six characters of the peer's first line are skipped, and the handle is read as a
  // decimal number. strtoull stops at the newline.
  gPeer = static_cast<HWND>(std::strtoull(server.firstLine.c_str() + 6, nullptr, 10));
  const std::string rawPath = std::string(tmpl) + "/raw.sock";
  Child raw = Start({peer.string(), "rawecho", rawPath});
  gRaw = socket(AF_UNIX, SOCK_STREAM, 0);
  const TSocketAddress address(rawPath);
  if (gPeer == 0 || !address.Valid() || connect(gRaw, address.Get(), address.Size()) != 0) {
    std::fprintf(stderr, "cannot start the peers\n");
    return 2;
  }

  // The extra argument is passed to the function as the message size: 16 bytes here, 1 MiB below.
  benchmark::RegisterBenchmark("msg_small_ours", SendCopy, 16)->UseRealTime()->Repetitions(5);
  benchmark::RegisterBenchmark("msg_small_raw", RawPingPong, 16)->UseRealTime()->Repetitions(5);
  benchmark::RegisterBenchmark("msg_1mib_ours", SendCopy, 1 << 20)->UseRealTime()->Repetitions(5);
  benchmark::RegisterBenchmark("msg_1mib_raw", RawPingPong, 1 << 20)->UseRealTime()->Repetitions(5);
  const int status = lumora::bench::RunGoals(argc, argv,
                                             {{"msg-small", "msg_small_ours", "msg_small_raw", "<=", 1.5},
                                              {"msg-1mib", "msg_1mib_ours", "msg_1mib_raw", "<=", 1.5}});
  close(gRaw);
  // Both peers are killed, then reaped so that neither is left as a zombie.
  kill(server.pid, SIGKILL);
  kill(raw.pid, SIGKILL);
  waitpid(server.pid, nullptr, 0);
  waitpid(raw.pid, nullptr, 0);
  // The temporary folder is removed, with the socket file in it.
  fs::remove_all(tmpl);
  return status;
}
