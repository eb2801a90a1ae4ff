#pragma once
// What the benchmarks of a real Ostlink share: private runtime and registry folders, a host window of Lumora's
// class that answers the connector's reports on the benchmark's thread, a copy of the connector started over
// simulated devices, and the copy folder named to it as Lumora names it.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "connector/connector_client.h"
#include "platform/mobiledevice/simulated_device.h"
#include "platform/mobiledevice/simulated_device_test_support.h"
#include "platform/programs/program_copy_test_support.h"
#include "platform/rtl/file_io.h"
#include "platform/win/messages.h"

namespace lumora::bench {

// The message layer's runtime folder, the registry and a folder for the benchmark's files, each made private
// to the run; the first two are the ones the connector started here finds too. All are removed at the end.
class TConnectorBenchFolders {
 public:
  explicit TConnectorBenchFolders(const std::string& name) {
    for (std::string* folder : {&runtime_, &registry_, &out_}) {
      std::string pattern = "/tmp/lumora-" + name + "-XXXXXX";
      if (!mkdtemp(pattern.data())) return;
      *folder = pattern;
    }
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    setenv("LUMORA_REGISTRY_DIR", registry_.c_str(), 1);
  }
  ~TConnectorBenchFolders() {
    for (const std::string* folder : {&runtime_, &registry_, &out_})
      if (!folder->empty()) std::filesystem::remove_all(*folder);
  }
  TConnectorBenchFolders(const TConnectorBenchFolders&) = delete;
  TConnectorBenchFolders& operator=(const TConnectorBenchFolders&) = delete;
  bool Made() const { return !out_.empty(); }
  // The folder for the benchmark's own files.
  const std::string& Out() const { return out_; }

 private:
  std::string runtime_, registry_, out_;
};

// Answers the connector's reports on this thread until done (false when the time is up first).
inline bool PumpUntil(const std::atomic<bool>& done, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd pfd{win::MessageQueueFd(), POLLIN, 0};
    poll(&pfd, 1, 5);
    win::ProcessPendingMessages();
  }
  return true;
}

// Makes the host window (procedure hostProc, which sets arrived at the device's arrival report), starts a copy
// of the connector over the simulated devices, waits for the arrival and runs body with the connector's
// window: body's result, or 2 when the connector or its device did not come.
inline int RunWithConnector(const md::TSimulatedDeviceFolder& devices, win::WNDPROC hostProc,
                            const std::atomic<bool>& arrived, const std::function<int(win::HWND connector)>& body) {
  win::WNDCLASS wc;
  wc.lpszClassName = ostlink::kHostWindowClass;
  wc.lpfnWndProc = hostProc;
  win::RegisterClass(wc);
  const win::HWND host = win::CreateWindow(ostlink::kHostWindowClass, ostlink::kHostWindowTitle);
  // A copy of the connector under a name of its own: stopping it ends no other connector.
  const std::filesystem::path bin = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin";
  setenv("LUMORA_BIN_DIR", bin.c_str(), 1);
  helper::testing::TProgramCopy program(ostlink::kConnectorProgram);
  ostlink::TOstlinkClient client(program.Path(), program.Folder(), {100, 100, false});
  setenv(md::kSimulatedDevicesVariable, devices.Root().c_str(), 1);
  const win::HWND connector = client.GetWindow();
  unsetenv(md::kSimulatedDevicesVariable);
  int status = 2;
  if (connector != 0 && PumpUntil(arrived, 20))
    status = body(connector);
  else
    std::fprintf(stderr, "Ostlink did not report the simulated device\n");
  client.Stop();
  win::DestroyWindow(host);
  return status;
}

// Names folder (ending with "/") to the connector as the copy's folder, with its identity, as a copy does:
// true when the connector holds it.
inline bool NameCopyFolder(win::HWND connector, const std::string& folder) {
  std::string text;
  win::LRESULT result = 0;
  return ostlink::JoinCopyFolder(folder, rtl::FolderIdentityOf(rtl::OpenFile(folder, O_RDONLY | O_DIRECTORY)), &text) &&
         ostlink::TOstlinkClient::Send(connector, ostlink::OSTLINK_COPY_FOLDER, text, 10000, nullptr, &result) &&
         result == ostlink::kCopyFolderHeld;
}

}  // namespace lumora::bench
