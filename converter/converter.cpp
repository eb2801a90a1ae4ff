#include "converter/converter.h"

#include <cstring>
#include <optional>

#include "converter/converter_protocol.h"
#include "converter/converter_state.h"
#include "platform/win/host_watch.h"
#include "platform/win/process.h"

extern "C" {
#include <libavutil/log.h>
}

namespace zentrix {

bool ConvertFile(std::uintptr_t code, const std::string& source, const std::string& target, const std::string& folder) {
  if (code != ZENTRIX_HEIC_TO_JPEG && code != ZENTRIX_HEIF_TO_JPEG && code != ZENTRIX_HEIC_TO_PNG) return false;
  ResetRequestState();
  SourcePath = source;
  TargetPath = target;
  OutputFolder = folder;
  RequestCode = code;
  CanvasChannels = code == ZENTRIX_HEIC_TO_PNG ? 4 : 3;
  // A picture of which not one tile could be decoded is a failure, not a black image.
  const bool drawn = code == ZENTRIX_HEIF_TO_JPEG ? DecodeSingleImage() : DecodeGridImage();
  const bool written = drawn && FinishOutput();
  ResetRequestState();
  return written;
}

void ConvertCommand(const void* lpData, std::size_t cbData, std::uintptr_t dwData) {
  if (dwData != ZENTRIX_HEIC_TO_JPEG && dwData != ZENTRIX_HEIF_TO_JPEG && dwData != ZENTRIX_HEIC_TO_PNG) return;
  std::string input, output, folder;
  if (!ParseConvertPayload(lpData, cbData, input, output, &folder)) return;
  ConvertFile(dwData, input, output, folder);
}

win::LRESULT HelperWindowProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  switch (msg) {
    case win::WM_DESTROY: win::PostQuitMessage(0); return 0;
    case win::WM_CLOSE:
      // What the system's default handling of WM_CLOSE does.
      win::DestroyWindow(hwnd);
      return 0;
    case win::WM_COPYDATA: {
      const auto* cds = reinterpret_cast<const win::COPYDATASTRUCT*>(lParam);
      if (cds) ConvertCommand(cds->lpData, cds->cbData, cds->dwData);
      return 0;
    }
    default: return win::DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

int HelperWinMain(int argc, char** argv) {
  const int showMode = win::GetStartupShowMode();
  // One host's token, then nothing or the host's process; and a hidden start.
  std::optional<win::THostProcess> hostProcess;
  if (argc < 2 || !argv[1] || !win::ReadHostArguments(argc - 2, argv + 2, hostProcess)) return 1;
  const TConverterHost* host = nullptr;
  for (const TConverterHost& h : kConverterHosts) {
    if (StartToken(h) == argv[1]) {
      host = &h;
      break;
    }
  }
  if (!host || showMode != win::SW_HIDE) return 1;

  if (!win::RegisterClass({kZentrixWindowClass, HelperWindowProc})) return 0;
  const win::HWND own = win::CreateWindow(kZentrixWindowClass, kZentrixWindowTitle);
  if (own == 0) return 0;
  const win::HWND hostWindow = win::FindWindow(kHostWindowClass, HostWindowTitle(*host));
  if (hostWindow == 0) return 1;

  av_log_set_level(AV_LOG_ERROR);
  // A host that was killed cannot end its converter: the converter ends when the host or its window is gone.
  const win::THostWatch hostWatch(own, hostWindow, hostProcess);
  return win::RunMessageLoop();
}

}  // namespace zentrix
