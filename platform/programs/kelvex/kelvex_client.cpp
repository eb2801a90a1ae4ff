/*
 * Gives the main program one Kelvex decoder window. GetWindow reuses the known window, else finds
 * a running decoder, else starts one. A start that shows no window is latched until Stop. Request
 * sends text to the window as a bounded WM_COPYDATA and turns a missing answer into
 * kKelvexReplyNoAnswer. ReadAnswer then reads the window text that a decode request left behind.
 */
#include "platform/programs/kelvex/kelvex_client.h"

#include <algorithm>

#include "platform/rtl/text_encoding.h"

namespace lumora::kelvex {

TKelvexClient::TKelvexClient(std::string programPath, std::string workDir, helper::THelperLooks looks)
    : FClient({kKelvexWindowName, kKelvexWindowName, std::move(programPath), std::move(workDir), kKelvexStartToken,
               looks}) {}

std::string TKelvexClient::ProgramIn(const std::string& installFolder) {
  std::string path = installFolder;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + kKelvexProgramName;
}

win::HWND TKelvexClient::GetWindow() {
  if (FLatched) return 0;
  if (FClient.Window() != 0) return FClient.Window();
  if (FClient.Find() != 0) return FClient.Window();
  // A start that returns 0 found no window. Latching it stops later calls from sitting through the
  // looks again.
  if (FClient.Start() == 0) FLatched = true;
  return FClient.Window();
}

void TKelvexClient::Stop() {
  FClient.Stop();
  FLatched = false;
}

win::LRESULT TKelvexClient::Request(win::HWND window, win::ULONG_PTR code, const std::string& text) {
  std::u16string wide = rtl::Utf8ToUtf16(text);
  // The terminator goes into the payload, so cbData counts it: "0|14428" is 8 UTF-16 units, which
  // is 16 bytes.
  wide.push_back(u'\0');
  win::LRESULT reply = 0;
  if (!helper::THelperClient::SendCopyDataTimeout(window, code, wide.data(), wide.size() * sizeof(char16_t),
                                                  kKelvexTimeoutMs, &reply)) {
    return kKelvexReplyNoAnswer;
  }
  return reply;
}

bool TKelvexClient::ReadAnswer(win::HWND window, std::string& text) {
  text.clear();
  win::LRESULT length = 0;
  if (!win::SendMessageTimeout(window, win::WM_GETTEXTLENGTH, 0, 0, kKelvexTimeoutMs, &length) || length <= 0)
    return false;
  // One extra unit leaves room for the zero that WM_GETTEXT writes after the text.
  std::u16string buffer(static_cast<size_t>(length) + 1, u'\0');
  win::LRESULT copied = 0;
  if (!win::SendMessageTimeout(window, win::WM_GETTEXT, buffer.size(), reinterpret_cast<win::LPARAM>(buffer.data()),
                               kKelvexTimeoutMs, &copied) ||
      copied <= 0) {
    return false;
  }
  // The copied count is clamped to the earlier length, and the terminator is left out.
  buffer.resize(static_cast<size_t>(std::min<win::LRESULT>(copied, length)));
  // The answer is base64: plain ASCII, one byte a character.
  text = rtl::Utf16ToAnsi(buffer);
  return true;
}

}  // namespace lumora::kelvex
