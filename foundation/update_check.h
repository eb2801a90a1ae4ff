#pragma once
// The update check: asks the program's update service whether a newer version exists and hands its answer to
// the main window.
//
// The service's address is the setting "UpdateURL" under HKEY_CURRENT_USER\Software\Vorlan Lumora Deck; there is
// no built-in address, and without one (or with one that is not https) no check is made. The request is an
// HTTPS GET of that address with "v=2" and "ForceShowResult=1" or "=0" added to its query; the answer is a small
// JSON object whose members are the reply's texts:
//   {"ERRORMESSAGE": "", "updateWebURL": "https://…", "updateAppURL": "https://…", "updateTitle": "…",
//    "updateContent": "…<br/>…", "ForceShowResult": "1", "forceUpdate": "0", "SettingsAdditionalJson": {…}}
// A member may be missing (empty text); numbers and Booleans stand for their text ("1", "0"). An answer that is
// not such an object is ignored, and so is a failed request: then nothing reaches the window.
//
// Delivery to the main window: the check runs on a worker thread; when a reply has come, the worker keeps it and
// posts WM_UPDATE_CHECK_REPLY (0x503) to the window given to Start, with the check's number in wParam (no
// pointer travels in the message). The window's handler, on the GUI thread, takes the reply with TakeReply() and
// handles it; a 0x503 from anywhere else finds no reply to take and changes nothing.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/win/messages.h"

namespace lumora {

constexpr win::UINT WM_UPDATE_CHECK_REPLY = 0x503;

// Where the address is kept.
inline constexpr const char* kProgramSettingsKey = "\\Software\\Vorlan Lumora Deck";
inline constexpr const char* kUpdateUrlValueName = "UpdateURL";

// The largest answer read.
inline constexpr std::size_t kUpdateReplyMaxBytes = 64 * 1024;

struct TUpdateCheckReply {
  std::string SERVER_COMMAND_ERRORMESSAGE;
  std::string SERVER_COMMAND_updateWebURL;  // only an https address, else empty
  std::string SERVER_COMMAND_updateAppURL;  // only an https address, else empty
  std::string SERVER_COMMAND_updateTitle;
  std::string SERVER_COMMAND_updateContent;
  // The answer's own value; when the answer has none, the request's flag ("1" or "0").
  std::string SERVER_COMMAND_ForceShowResult;
  std::string SERVER_COMMAND_forceUpdate;
  std::string SERVER_COMMAND_SettingsAdditionalJson;  // an object or array in the answer is kept as JSON text
};

// The reply of an answer; false (reply untouched) when the answer is not a JSON object of texts.
bool ParseUpdateCheckReply(const std::string& body, bool ForceShowResult, TUpdateCheckReply& reply);

// The address with the request's fields added; empty when the address is not an https URL.
std::string UpdateCheckRequestUrl(const std::string& address, bool ForceShowResult);

// The configured address ("" when none).
std::string ReadUpdateCheckAddress();

class TUpdateCheck {
 public:
  TUpdateCheck() = default;
  // Cancels a running request and waits for the worker (about a second at most).
  ~TUpdateCheck();
  TUpdateCheck(const TUpdateCheck&) = delete;
  TUpdateCheck& operator=(const TUpdateCheck&) = delete;

  // Starts a check with the configured address. False, and nothing happens, when no usable address is set or a
  // check is still running.
  bool StartUpdateCheck(bool ForceShowResult, win::HWND MainWindow);
  // The reply that a posted 0x503 announced, or null when none waits. GUI thread.
  std::unique_ptr<TUpdateCheckReply> TakeReply();

  bool IsRunning() const { return FRunning.load(); }
  // Blocks until the running check (if any) has finished.
  void WaitForCompletion();

  // A file of trusted certificates used instead of the system's, for tests with their own server.
  void SetCAFile(const std::string& FileName) { FCAFile = FileName; }

 private:
  void Run(std::string url, bool force, win::HWND window, std::uint32_t number);

  std::string FCAFile;
  std::thread FWorker;
  std::atomic<bool> FRunning{false};
  std::atomic<bool> FCancel{false};
  std::uint32_t FNumber = 0;
  std::mutex FLock;
  std::unique_ptr<TUpdateCheckReply> FReply;
};

}  // namespace lumora
