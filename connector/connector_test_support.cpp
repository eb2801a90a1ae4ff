#include "connector/connector_test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "connector/connector_program.h"
#include "connector/connector_protocol.h"
#include "connector/connector_reports.h"
#include "platform/mobiledevice/simulated_device.h"
#include "platform/rtl/file_io.h"

namespace connector::testing {

namespace {

// Every test process gets a runtime folder of its own, so parallel tests never see each other's windows.
class TRuntimeFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    char tmpl[] = "/tmp/lumora-connrt.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
    FDir = tmpl;
    setenv("XDG_RUNTIME_DIR", FDir.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(FDir, ec);
  }

 private:
  std::string FDir;
};
[[maybe_unused]] const auto* const kRuntimeFolder = ::testing::AddGlobalTestEnvironment(new TRuntimeFolder);

}  // namespace

TConnectorBench::TConnectorBench() {
  char tmpl[] = "/tmp/lumora-conntest.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
  local = std::string(tmpl) + "/";
  devices.AddPlainDevice("dev1");
  ResetConnectorState();
  SetReportSink([this](const win::COPYDATASTRUCT& cds) {
    TReport r;
    r.code = static_cast<win::DWORD>(cds.dwData);
    r.cbData = cds.cbData;
    r.hasData = cds.lpData != nullptr;
    r.bytes = DecodeReportBytes(cds);
    r.text = DecodeReportText(cds);
    reports.push_back(std::move(r));
  });
}

TConnectorBench::~TConnectorBench() {
  SetReportSink(nullptr);
  ResetConnectorState();
  std::error_code ec;
  std::filesystem::remove_all(local, ec);
}

void TConnectorBench::Notify(const std::string& udid, int kind) {
  HandleDeviceNotification({md::OpenSimulatedDevice(devices.Root(), udid), kind});
}

void TConnectorBench::Command(win::DWORD code, const std::string& text) {
  std::vector<std::uint8_t> bytes = EncodeRequestText(text);
  win::COPYDATASTRUCT cds;
  cds.dwData = code;
  cds.cbData = static_cast<win::DWORD>(bytes.size());
  cds.lpData = bytes.data();
  HandleCommand(cds);
}

void TConnectorBench::CommandWithoutPayload(win::DWORD code) {
  win::COPYDATASTRUCT cds;
  cds.dwData = code;
  HandleCommand(cds);
}

std::string TConnectorBench::TakeReports() {
  std::string out;
  for (const auto& r : reports) {
    if (!out.empty()) out += " ";
    out += std::to_string(r.code);
    if (r.hasData) {
      out += ":" + r.bytes;
    } else {
      out += "-";
      if (r.cbData != 0) out += std::to_string(r.cbData);
    }
  }
  reports.clear();
  return out;
}

std::string TConnectorBench::ReadLocal(const std::string& relative) const {
  std::string bytes;
  rtl::ReadWholeFile(local + relative, bytes);
  return bytes;
}

bool TConnectorBench::LocalExists(const std::string& relative) const {
  struct stat st {};
  return lstat((local + relative).c_str(), &st) == 0;
}

}  // namespace connector::testing
