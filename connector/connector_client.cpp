/*
 * Finds or starts the connector through a helper client and sends it requests as synchronous
 * WM_COPYDATA messages. GetWindow looks for a running connector's window before starting one. The
 * static Send functions take the window handle as an argument, so worker threads can call them
 * without the object.
 */
#include "connector/connector_client.h"

namespace ostlink {

TOstlinkClient::TOstlinkClient(std::string programPath, std::string workDir, helper::THelperLooks looks)
    : FClient({kConnectorWindowClass, kConnectorWindowTitle, std::move(programPath), std::move(workDir),
               ConnectorStartToken(), looks}) {}

win::HWND TOstlinkClient::GetWindow() {
  // A window that is found is used as it is; Start runs only when Find gives 0.
  if (FClient.Find() != 0) return FClient.Window();
  return FClient.Start();
}

void TOstlinkClient::Stop() { FClient.Stop(); }

bool TOstlinkClient::Send(win::HWND connector, win::DWORD code, const std::string& text, unsigned timeoutMs,
                          const std::atomic<bool>* cancel, win::LRESULT* result) {
  if (result) *result = 0;
  // The connector's decoding refuses a text over kMaxRequestBytes anyway, so such a text is turned
  // away here before it is encoded.
  if (connector == 0 || text.size() > kMaxRequestBytes) return false;
  const std::vector<std::uint8_t> bytes = EncodeRequestText(text);
  win::LRESULT answer = 0;
  const bool answered = helper::THelperClient::SendCopyDataTimeout(connector, code, bytes.data(), bytes.size(),
                                                                   timeoutMs, &answer, cancel);
  // A send that was not answered leaves the 0 set above.
  if (result && answered) *result = answer;
  return answered;
}

bool TOstlinkClient::SendWithoutPayload(win::HWND connector, win::DWORD code, unsigned timeoutMs,
                                        const std::atomic<bool>* cancel) {
  if (connector == 0) return false;
  win::LRESULT result = 0;
  return helper::THelperClient::SendCopyDataTimeout(connector, code, nullptr, 0, timeoutMs, &result, cancel);
}

}  // namespace ostlink
