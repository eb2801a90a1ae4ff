#pragma once
// In-process test bench for the connector: a simulated device, a local folder and a sink that records every
// report instead of sending it.
#include <string>
#include <vector>

#include "platform/mobiledevice/simulated_device_test_support.h"
#include "platform/win/messages.h"
#include "testing/support/temp_dir.h"

namespace ostlink::testing {

struct TReport {
  win::DWORD code = 0;
  win::DWORD cbData = 0;
  bool hasData = false;
  std::string bytes;  // the payload narrowed byte by byte (UTF-8 paths come back as they were)
  std::string text;   // the payload as UTF-8 text
};

class TConnectorBench {
 public:
  TConnectorBench();  // a device "dev1" (paired, USB) and a local folder; reports recorded
  ~TConnectorBench();

  md::TSimulatedDeviceFolder devices;
  testsupport::TempDir localFolder;
  std::string local;  // localFolder ending with "/"
  std::vector<TReport> reports;

  // Delivers the device's arrival (or another notification) as the window thread would.
  void Notify(const std::string& udid, int kind);
  // Runs a command as if Lumora had sent it, giving the send's result; an absent text sends no payload.
  win::LRESULT Command(win::DWORD code, const std::string& text);
  win::LRESULT CommandWithoutPayload(win::DWORD code);
  // A command whose payload is these bytes, as they would arrive.
  win::LRESULT RawCommand(win::DWORD code, std::vector<std::uint8_t> payload);
  // 1012 as Lumora sends it: the folder with the identity of the folder its path leads to now (opened here as
  // Lumora's copy holds it).
  win::LRESULT NameCopyFolder(const std::string& folder);
  // The reports since the last call, as "code:text" words joined by " " (empty payload: "code", no payload:
  // "code-" ), and forgets them.
  std::string TakeReports();

  std::string ReadLocal(const std::string& relative) const;
  bool LocalExists(const std::string& relative) const;
};

}  // namespace ostlink::testing
