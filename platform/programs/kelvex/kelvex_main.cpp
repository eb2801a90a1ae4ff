// Kelvex: the thumbnail decoder. A hidden window "idevicekelvex" that opens the main program's compressed
// thumbnail file and answers each record request with the picture, as base64 of a BMP file, in its window
// text (kelvex_protocol.h).
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/programs/kelvex/kelvex_decoder.h"
#include "platform/programs/kelvex/kelvex_protocol.h"
#include "platform/rtl/base64.h"
#include "platform/rtl/file_io.h"
#include "platform/rtl/sys_utils.h"
#include "platform/rtl/text_encoding.h"
#include "platform/win/host_watch.h"
#include "platform/win/messages.h"

namespace {

using namespace lumora;
using namespace lumora::kelvex;

// Records are small; anything far larger is no request of ours.
constexpr int64_t kMaxRecordLength = 1 << 20;

struct TState {
  rtl::TFileHandle file;
  kelvex::TAstcGeometry geometry;
};
TState g_state;

std::string PayloadText(const win::COPYDATASTRUCT* cds) {
  if (!cds || !cds->lpData || cds->cbData < 2) return {};
  return rtl::Utf16ToUtf8(rtl::Utf16LeBytesToString(cds->lpData, cds->cbData, true));
}

void CloseFile() { g_state.file.Reset(); }

win::LRESULT Open(const std::string& path) {
  CloseFile();
  if (path.empty()) return kKelvexReplyOpenFailed;
  g_state.file = rtl::OpenRegularFileForRead(path);
  return g_state.file ? kKelvexReplyOk : kKelvexReplyOpenFailed;
}

bool ParseRequest(const std::string& text, int64_t& offset, int64_t& length) {
  const size_t bar = text.find('|');
  if (bar == std::string::npos) return false;
  if (!rtl::TryStrToInt64(text.substr(0, bar), offset) || !rtl::TryStrToInt64(text.substr(bar + 1), length)) {
    return false;
  }
  return offset >= 0 && length > 0 && length <= kMaxRecordLength;
}

win::LRESULT Decode(win::HWND hwnd, const std::string& text) {
  // A stale picture must never pass for this record's.
  win::SetWindowText(hwnd, "");
  int64_t offset = 0, length = 0;
  if (!ParseRequest(text, offset, length)) return kKelvexReplyBadRequest;
  if (!g_state.file) return kKelvexReplyNotOpen;
  std::vector<uint8_t> record(static_cast<size_t>(length));
  if (rtl::PreadFull(g_state.file.Get(), record.data(), record.size(), offset) != static_cast<ssize_t>(record.size())) {
    return kKelvexReplyReadFailed;
  }
  std::vector<uint8_t> bmp;
  if (!kelvex::DecodeAstcRecordToBmp(record.data(), record.size(), g_state.geometry, bmp)) {
    return kKelvexReplyDecodeFailed;
  }
  win::SetWindowText(hwnd, rtl::EncodeBase64Buffer(bmp.data(), static_cast<int64_t>(bmp.size()), false, false));
  return kKelvexReplyOk;
}

win::LRESULT WindowProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  switch (msg) {
    case win::WM_COPYDATA: {
      const auto* cds = reinterpret_cast<const win::COPYDATASTRUCT*>(lParam);
      if (!cds) return kKelvexReplyBadRequest;
      switch (cds->dwData) {
        case KELVEX_OPEN_FILE: return Open(PayloadText(cds));
        case KELVEX_DECODE_RECORD: return Decode(hwnd, PayloadText(cds));
        case KELVEX_CLOSE_FILE: CloseFile(); return kKelvexReplyOk;
        default: return kKelvexReplyBadRequest;
      }
    }
    case win::WM_CLOSE: win::DestroyWindow(hwnd); return 0;
    case win::WM_DESTROY: win::PostQuitMessage(0); return 0;
    default: return win::DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Only the main program, which knows the token, may start the decoder; it names itself after the token.
  std::optional<win::THostProcess> host;
  if (argc < 2 || std::strcmp(argv[1], kKelvexStartToken) != 0 || !win::ReadHostArguments(argc - 2, argv + 2, host))
    return 1;
  g_state.geometry = kelvex::GeometryFromEnvironment();
  win::WNDCLASS wc;
  wc.lpszClassName = kKelvexWindowName;
  wc.lpfnWndProc = WindowProc;
  if (!win::RegisterClass(wc)) return 0;
  const win::HWND hwnd = win::CreateWindow(kKelvexWindowName, kKelvexWindowName);
  if (hwnd == 0) return 1;
  int code = 0;
  {
    // A program that was killed cannot end its decoder: the decoder ends with the process that started it.
    const win::THostWatch hostWatch(hwnd, 0, host);
    code = win::RunMessageLoop();
  }
  CloseFile();
  return code;
}
