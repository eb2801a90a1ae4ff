/*
 * Runs the connector inside the test process. The bench adds a simulated device, resets the
 * connector's global state and replaces the report send with a sink. The sink records each report
 * decoded both byte by byte and as UTF-8. Commands are built as the host would send them and
 * passed straight to HandleCommand. TakeReports turns the recorded reports into one comparable
 * string. The destructor removes the sink before resetting state, so no report reaches a destroyed
 * bench.
 */
#include "connector/connector_test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "connector/connector_program.h"
#include "connector/connector_protocol.h"
#include "connector/connector_reports.h"
#include "platform/mobiledevice/simulated_device.h"
#include "testing/support/runtime_environment.h"

namespace ostlink::testing {

// Every test process gets a runtime folder of its own, so parallel tests never see each other's windows.
[[maybe_unused]] const auto* const kRuntimeFolder = ::testing::AddGlobalTestEnvironment(
    new testsupport::RuntimeFoldersEnvironment(testsupport::RuntimeFolders::kRuntime, "lumora-connrt"));

TConnectorBench::TConnectorBench() : localFolder("lumora-conntest"), local(localFolder.Path() + "/") {
  devices.AddPlainDevice("dev1");
  ResetConnectorState();
  SetReportSink([this](const win::COPYDATASTRUCT& cds) {
    TReport r;
    r.code = static_cast<win::DWORD>(cds.dwData);
    r.cbData = cds.cbData;
    r.hasData = cds.lpData != nullptr;
    // Both decodings are kept because byte-widened reports and Unicode reports only read back
    // correctly under their own decoding.
    r.bytes = DecodeReportBytes(cds);
    r.text = DecodeReportText(cds);
    reports.push_back(std::move(r));
  });
}

TConnectorBench::~TConnectorBench() {
  SetReportSink(nullptr);
  ResetConnectorState();
}

void TConnectorBench::Notify(const std::string& udid, int kind) {
  HandleDeviceNotification({md::OpenSimulatedDevice(devices.Root(), udid), kind});
}

win::LRESULT TConnectorBench::Command(win::DWORD code, const std::string& text) {
  std::vector<std::uint8_t> bytes = EncodeRequestText(text);
  win::COPYDATASTRUCT cds;
  cds.dwData = code;
  cds.cbData = static_cast<win::DWORD>(bytes.size());
  cds.lpData = bytes.data();
  return HandleCommand(cds);
}

win::LRESULT TConnectorBench::RawCommand(win::DWORD code, std::vector<std::uint8_t> payload) {
  win::COPYDATASTRUCT cds;
  cds.dwData = code;
  cds.cbData = static_cast<win::DWORD>(payload.size());
  // An empty payload goes with a null lpData and cbData 0, as a sender with nothing to attach
  // would send it.
  cds.lpData = payload.empty() ? nullptr : payload.data();
  return HandleCommand(cds);
}

win::LRESULT TConnectorBench::CommandWithoutPayload(win::DWORD code) {
  win::COPYDATASTRUCT cds;
  cds.dwData = code;
  return HandleCommand(cds);
}

win::LRESULT TConnectorBench::NameCopyFolder(const std::string& folder) {
  // The handle stays open until the command returns, so the identity is that of the folder the
  // path leads to at that moment.
  const rtl::TFileHandle held = rtl::OpenFile(folder, O_RDONLY | O_DIRECTORY);
  std::string text;
  EXPECT_TRUE(JoinCopyFolder(folder, rtl::FolderIdentityOf(held), &text)) << folder;
  return Command(OSTLINK_COPY_FOLDER, text);
}

std::string TConnectorBench::TakeReports() {
  std::string out;
  // For example, 207 with text "3" followed by 205 with no payload and cbData 0 give "207:3 205-";
  // a cbData of 1 would give "205-1".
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
  return testsupport::ReadFile(local + relative);
}

bool TConnectorBench::LocalExists(const std::string& relative) const {
  struct stat st {};
  // lstat does not follow a final symbolic link, so a link counts as present even when it points
  // nowhere.
  return lstat((local + relative).c_str(), &st) == 0;
}

}  // namespace ostlink::testing
