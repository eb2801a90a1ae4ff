#pragma once
// Reports from the connector to Lumora's main window: synchronous WM_COPYDATA sends with the connector's own
// window as wParam. Sent only from the connector's window thread. A report's answer is taken when the next
// report goes, or at AwaitReport: the window sees each report answered before anything else comes from the
// connector, while the connector goes on with its own work.
#include <functional>
#include <string_view>

#include "platform/win/messages.h"

namespace ostlink {

// Where reports go: Lumora's window (0: nowhere) and the connector's window, passed as wParam.
void SetReportWindows(win::HWND host, win::HWND own);

// Tests replace the send with a sink that sees each report's structure; an empty sink restores the send.
using TReportSink = std::function<void(const win::COPYDATASTRUCT&)>;
void SetReportSink(TReportSink sink);

// Takes the answer of the last report. Before anything else reaches the window: a command's reply, and
// the messages this thread delivers (a command handled between chunks of a copy could reply or report).
void AwaitReport();

// An 8-bit text (device texts, numbers, UTF-8 paths), widened byte by byte.
void SendReport(win::DWORD code, std::string_view bytes);
// A UTF-8 text sent as the same Unicode text.
void SendTextReport(win::DWORD code, std::string_view utf8);
// No payload (lpData null); cbData carries the flag of 1005, else 0.
void SendEmptyReport(win::DWORD code, win::DWORD cbData = 0);

}  // namespace ostlink
