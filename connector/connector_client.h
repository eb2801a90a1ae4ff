#pragma once
// The main side of the device connector Ostlink (connector_protocol.h): its window looked for first each
// time (a stored handle is not trusted: the connector may have been ended), the program started when it is
// missing, stopped, and Lumora's requests sent to it.
#include <atomic>
#include <string>

#include "connector/connector_protocol.h"
#include "platform/programs/helper_client.h"

namespace ostlink {

// After a start the window is looked for up to five times, 200 ms apart.
inline constexpr helper::THelperLooks kConnectorLooks{5, 200, false};

class TOstlinkClient {
 public:
  // programPath: the connector the backups manager chose; workDir: the folder of Apple's library it chose.
  TOstlinkClient(std::string programPath, std::string workDir, helper::THelperLooks looks = kConnectorLooks);

  // The connector's window: the one found, else that of a connector started now (0 when none appears).
  win::HWND GetWindow();
  win::HWND Window() const { return FClient.Window(); }
  // Ends the connector (any process of its file name of this user) and forgets its window.
  void Stop();

  // One request to a connector window, synchronous: it returns when Ostlink has handled it. The text
  // (UTF-8) travels as UTF-16 with its zero. Lumora sends 202, 201, 211 and 200 from worker threads, since
  // Ostlink's reports reach its window thread while the request runs. False when there is no window, the
  // text is longer than the protocol allows (kMaxRequestBytes), Ostlink ended before it had handled the
  // request (then none of the request's reports can come any more) or timeoutMs went by first.
  //
  // A copy's request takes as long as its file: its time limit is kept by the window, which watches the
  // request's reports and, when they stop, gives the request up (cancel) and ends the connector; the send
  // waits until the answer, the connector's end or the cancel (kUntilAnswered). Short commands give a limit
  // of their own. result: the connector's answer (1012's, connector_protocol.h), 0 when it did not answer.
  static constexpr unsigned kUntilAnswered = 0x7FFFFFFF;
  static bool Send(win::HWND connector, win::DWORD code, const std::string& text, unsigned timeoutMs = kUntilAnswered,
                   const std::atomic<bool>* cancel = nullptr, win::LRESULT* result = nullptr);
  // A request without payload (202): cbData 0, no data.
  static bool SendWithoutPayload(win::HWND connector, win::DWORD code, unsigned timeoutMs = kUntilAnswered,
                                 const std::atomic<bool>* cancel = nullptr);
  bool Send(win::DWORD code, const std::string& text) const { return Send(Window(), code, text); }

 private:
  helper::THelperClient FClient;
};

}  // namespace ostlink
