#pragma once
// The main side of the thumbnail decoder Kelvex (kelvex_protocol.h): its window found, the program started
// from the install folder when it is missing, stopped, and its requests sent. On no path of the program
// (lumora_kelvex_client_offpath): the window decodes the thumbnails itself and starts no Kelvex.
#include <string>

#include "platform/programs/helper_client.h"
#include "platform/programs/kelvex/kelvex_protocol.h"

namespace lumora::kelvex {

// After a start the window is looked for five times, each after a 300 ms pause.
inline constexpr helper::THelperLooks kKelvexLooks{5, 300, true};

class TKelvexClient {
 public:
  // programPath: the install folder's Kelvex (ProgramIn); workDir: the install folder.
  TKelvexClient(std::string programPath, std::string workDir, helper::THelperLooks looks = kKelvexLooks);
  // The decoder's file in an install folder (with or without its trailing "/").
  static std::string ProgramIn(const std::string& installFolder);

  // The decoder's window: 0 while a failed start is latched; else the window known; else the one found; else
  // that of a decoder started now. A start whose window does not appear latches the failure until Stop, so
  // a view never waits for a missing decoder twice.
  win::HWND GetWindow();
  win::HWND Window() const { return FClient.Window(); }
  bool StartFailed() const { return FLatched; }
  // Ends the decoder (any process of its file name of this user) and forgets its window and the latch.
  void Stop();

  // One request (UTF-8 text, sent as UTF-16 with its zero) to a decoder window: its reply, or
  // kKelvexReplyNoAnswer when the window is gone or does not answer within kKelvexTimeoutMs.
  static win::LRESULT Request(win::HWND window, win::ULONG_PTR code, const std::string& text);
  win::LRESULT Request(win::ULONG_PTR code, const std::string& text) const { return Request(Window(), code, text); }
  // The window's text, which holds the answer to KELVEX_DECODE_RECORD. False when it is empty or cannot be
  // read in time.
  static bool ReadAnswer(win::HWND window, std::string& text);

 private:
  helper::THelperClient FClient;
  bool FLatched = false;
};

}  // namespace lumora::kelvex
