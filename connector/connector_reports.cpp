#include "connector/connector_reports.h"

#include <vector>

#include "connector/connector_protocol.h"

namespace ostlink {

namespace {

win::HWND HostWindow = 0;
win::HWND ConnectorWindow = 0;
TReportSink ReportSink;

void Deliver(const win::COPYDATASTRUCT& cds) {
  if (ReportSink) {
    ReportSink(cds);
    return;
  }
  if (HostWindow == 0) return;
  win::SendMessage(HostWindow, win::WM_COPYDATA, ConnectorWindow, reinterpret_cast<win::LPARAM>(&cds));
}

void SendPayload(win::DWORD code, std::vector<std::uint8_t> bytes) {
  win::COPYDATASTRUCT cds;
  cds.dwData = code;
  cds.cbData = static_cast<win::DWORD>(bytes.size());
  cds.lpData = bytes.data();
  Deliver(cds);
}

}  // namespace

void SetReportWindows(win::HWND host, win::HWND own) {
  HostWindow = host;
  ConnectorWindow = own;
}

void SetReportSink(TReportSink sink) { ReportSink = std::move(sink); }

void SendReport(win::DWORD code, std::string_view bytes) { SendPayload(code, EncodeReportBytes(bytes)); }

void SendTextReport(win::DWORD code, std::string_view utf8) { SendPayload(code, EncodeReportText(utf8)); }

void SendEmptyReport(win::DWORD code, win::DWORD cbData) {
  win::COPYDATASTRUCT cds;
  cds.dwData = code;
  cds.cbData = cbData;
  cds.lpData = nullptr;
  Deliver(cds);
}

}  // namespace ostlink
