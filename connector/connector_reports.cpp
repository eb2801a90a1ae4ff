#include "connector/connector_reports.h"

#include <vector>

#include "connector/connector_protocol.h"

namespace ostlink {

namespace {

win::HWND HostWindow = 0;
win::HWND ConnectorWindow = 0;
TReportSink ReportSink;
// The last report, while Lumora's window handles it: the connector goes on with its file meanwhile (the
// window answers in tens of microseconds, as long as a file's next step takes), and takes the answer before
// it says or does anything else the window could see.
win::TSendInFlight InFlight;

void Deliver(const win::COPYDATASTRUCT& cds) {
  if (ReportSink) {
    ReportSink(cds);
    return;
  }
  AwaitReport();
  if (HostWindow == 0) return;
  InFlight.Begin(HostWindow, win::WM_COPYDATA, ConnectorWindow, reinterpret_cast<win::LPARAM>(&cds));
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

void AwaitReport() {
  // Moved out first: a command the wait answers may report in its turn.
  win::TSendInFlight report = std::move(InFlight);
  report.Await();
}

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
