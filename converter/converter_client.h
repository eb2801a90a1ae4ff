#pragma once
// Lumora's side of the picture converter Zentrix (converter_protocol.h): its window kept once known,
// looked for otherwise, the program started from the install folder when it is missing, stopped, and one
// conversion request sent per picture.
#include <cstdint>
#include <functional>
#include <string>

#include "converter/converter_protocol.h"
#include "platform/programs/helper_client.h"

namespace zentrix {

// After a start the window is looked for up to five times, 200 ms apart.
inline constexpr helper::THelperLooks kConverterLooks{5, 200, false};

class TZentrixClient {
 public:
  // programPath: the install folder's Zentrix (ProgramIn); workDir: the install folder. The converter is
  // started with Lumora's token, so Lumora's main window must exist then.
  TZentrixClient(std::string programPath, std::string workDir, helper::THelperLooks looks = kConverterLooks);
  // The converter's file in an install folder (with or without its trailing "/").
  static std::string ProgramIn(const std::string& installFolder);

  // The converter's window: the one known, without looking again while it is there; else the one found;
  // else that of a converter started now (0 when none appears). A converter that died is started again here,
  // at the next request. stillWanted and startBoundMs: as helper::THelperClient::Start takes them (a converter
  // given up on is ended).
  win::HWND GetWindow(const std::function<bool()>& stillWanted = {}, int startBoundMs = helper::kStartBoundMs);
  win::HWND Window() const { return FClient.Window(); }
  // Ends the converter (any process of its file name of this user) and forgets its window.
  void Stop();

  // The copy's folder a conversion writes into: its path and the identity of the folder the copy holds open
  // there (rtl::TWriteBatch::FolderIdentity).
  struct TCopyFolder {
    std::string path;
    rtl::TFolderIdentity identity;
  };
  // One conversion (ZENTRIX_HEIC_TO_JPEG, ZENTRIX_HEIF_TO_JPEG, ZENTRIX_HEIC_TO_PNG) of a picture of the copy's
  // folder into that folder, synchronous: it returns when the converter is done, or after timeoutMs. The
  // converter reads the picture from and writes only into the very folder the copy holds, entering their folders
  // from it with no link followed, and never replaces a file. The outcome is the output file, unless *result
  // (the converter's answer) is not kConvertDone: a refusal (converter_protocol.h says which: the folder's path
  // leads to another folder now, it could not be opened, the picture could not be opened below it), and nothing
  // was written. False when there is no window, the payload is longer than the converter takes, the converter
  // ended before it was done, or the time ran out (then the converter has stalled: the caller ends it).
  static bool Convert(win::HWND converter, std::uintptr_t code, const std::string& inputPath,
                      const std::string& outputPath, unsigned timeoutMs, const TCopyFolder& folder,
                      win::LRESULT* result);

 private:
  helper::THelperClient FClient;
};

}  // namespace zentrix
