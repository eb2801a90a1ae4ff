#include "converter/converter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "converter/converter_protocol.h"
#include "converter/converter_state.h"
#include "platform/win/host_watch.h"
#include "platform/win/process.h"

extern "C" {
#include <libavutil/log.h>
}

namespace zentrix {

namespace {

bool Convert(std::uintptr_t code, rtl::TFileHandle source, const std::string& target, const rtl::TFileHandle* folder,
             const std::string& folderPath) {
  if (code != ZENTRIX_HEIC_TO_JPEG && code != ZENTRIX_HEIF_TO_JPEG && code != ZENTRIX_HEIC_TO_PNG) return false;
  ResetRequestState();
  SourceFile = std::move(source);
  TargetPath = target;
  CopyFolder = folder;
  CopyFolderPath = folderPath;
  RequestCode = code;
  CanvasChannels = code == ZENTRIX_HEIC_TO_PNG ? 4 : 3;
  // A picture of which not one tile could be decoded is a failure, not a black image.
  const bool drawn = code == ZENTRIX_HEIF_TO_JPEG ? DecodeSingleImage() : DecodeGridImage();
  const bool written = drawn && FinishOutput();
  ResetRequestState();
  return written;
}

// The copied picture, below the folder the request took: its path is the folder's path, "/" and names; the
// folders on its way are entered from the folder held as the output's are, and its own name is not followed.
// Another user who swaps the folder's path for a link after the folder was taken can thus not have a picture
// of his read into the user's JPEG copy. Invalid, with *refusal saying why, otherwise.
rtl::TFileHandle OpenCopiedPicture(const rtl::TFileHandle& folder, const std::string& folderPath,
                                   const std::string& source, win::LRESULT* refusal, std::string* why) {
  std::string base = folderPath;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::string prefix = base == "/" ? base : base + "/";
  if (base.empty() || source.size() <= prefix.size() || source.compare(0, prefix.size(), prefix) != 0) {
    *refusal = kConvertInputOutside;
    *why = "the picture does not lie in the copy's folder " + folderPath + ": " + source;
    return rtl::TFileHandle();
  }
  std::string folderRefusal;
  const rtl::TFileHandle pictureFolder = rtl::OpenTargetFolder(folder, folderPath, source, &folderRefusal);
  rtl::TFileHandle picture;
  if (pictureFolder) picture = rtl::OpenFileUnderRoot(pictureFolder, source.substr(source.rfind('/') + 1));
  if (!picture) {
    const int error = errno;
    *refusal = win::ResultWithErrno(kConvertInputNotOpened, error);
    *why = pictureFolder ? "the picture cannot be opened (" + std::string(std::strerror(error)) + "): " + source
                         : folderRefusal;
  }
  return picture;
}

// The result that tells the host why its folder was not taken.
win::LRESULT FolderRefusalResult(const rtl::TFolderRefusal& why) {
  switch (why.kind) {
    case rtl::TFolderRefusal::frNoIdentity: return kConvertFolderUnidentified;
    case rtl::TFolderRefusal::frNotOpened: return win::ResultWithErrno(kConvertFolderNotOpened, why.error);
    case rtl::TFolderRefusal::frAnotherFolder:
    case rtl::TFolderRefusal::frNone: break;
  }
  return kConvertFolderRefused;
}

}  // namespace

bool ConvertFile(std::uintptr_t code, const std::string& source, const std::string& target) {
  return Convert(code, rtl::OpenRegularFileForRead(source), target, nullptr, std::string());
}

bool ConvertFile(std::uintptr_t code, const std::string& source, const std::string& target,
                 const rtl::TFileHandle& folder, const std::string& folderPath, win::LRESULT* refusal) {
  win::LRESULT refused = kConvertDone;
  std::string why;
  rtl::TFileHandle picture = OpenCopiedPicture(folder, folderPath, source, &refused, &why);
  if (refusal) *refusal = refused;
  if (!picture) {
    std::fprintf(stderr, "Zentrix: the picture is refused: %s\n", why.c_str());
    return false;
  }
  return Convert(code, std::move(picture), target, &folder, folderPath);
}

win::LRESULT ConvertCommand(const void* lpData, std::size_t cbData, std::uintptr_t dwData) {
  if (dwData != ZENTRIX_HEIC_TO_JPEG && dwData != ZENTRIX_HEIF_TO_JPEG && dwData != ZENTRIX_HEIC_TO_PNG)
    return kConvertDone;
  TConvertRequest request;
  if (!ParseConvertPayload(lpData, cbData, request)) return kConvertDone;
  if (!request.namesFolder) {
    ConvertFile(dwData, request.input, request.output);
    return kConvertDone;
  }
  // The copy's folder is opened once, by the path the host named, and taken only when it is the very folder
  // the host holds: a folder swapped for a link (or moved, another put in its place) is refused, and nothing
  // is read or written. The picture is then read from below the folder taken, never by its path.
  std::string refusal;
  rtl::TFolderRefusal why;
  const rtl::TFileHandle folder = rtl::OpenIdentifiedFolder(request.folder, request.identity, &refusal, &why);
  if (!folder) {
    std::fprintf(stderr, "Zentrix: the copy's folder is refused: %s\n", refusal.c_str());
    return FolderRefusalResult(why);
  }
  win::LRESULT result = kConvertDone;
  ConvertFile(dwData, request.input, request.output, folder, request.folder, &result);
  return result;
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
      return cds ? ConvertCommand(cds->lpData, cds->cbData, cds->dwData) : kConvertDone;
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
