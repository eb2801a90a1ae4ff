/*
 * Builds the update request address from the registry setting, runs the HTTPS request on a worker
 * thread and parses the JSON answer into a TUpdateCheckReply. StartUpdateCheck joins a finished
 * worker, clears the cancel flag and starts Run. Run stores a parsed reply under FLock and posts
 * WM_UPDATE_CHECK_REPLY with the check's number. TakeReply, on the GUI thread, then moves that
 * reply out once. FRunning allows one check at a time. FCancel, set by the destructor, is handed
 * to the transfer and also stops the delivery.
 */
#include "foundation/update_check.h"

#include <nlohmann/json.hpp>

#include "foundation/debug_log.h"
#include "foundation/https_transport.h"
#include "platform/win/registry.h"
#include "platform/win/shell.h"

namespace lumora {

namespace {

bool IsHttpsUrl(const std::string& url) {
  if (!win::IsShellOpenableUrl(url) || url.size() < 8) return false;
  std::string scheme = url.substr(0, 8);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "https://";
}

// A member's text: strings as they are, numbers and Booleans as their text, null as nothing. False for a value
// that is no text at all (unless `json` allows an object or array, which then stands as its JSON text).
bool MemberText(const nlohmann::json& object, const char* name, bool json, std::string& out) {
  const auto it = object.find(name);
  // A missing or null member leaves out untouched and still counts as success, so the field keeps
  // its preset value; for ForceShowResult that is the request's flag.
  if (it == object.end() || it->is_null()) return true;
  if (it->is_string()) {
    out = it->get<std::string>();
  } else if (it->is_boolean()) {
    // Booleans become "1" or "0", the same text as the flags in a string answer.
    out = it->get<bool>() ? "1" : "0";
  } else if (it->is_number()) {
    // dump gives a number's JSON text; 1 becomes "1".
    out = it->dump();
  } else if (json) {
    out = it->dump();
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool ParseUpdateCheckReply(const std::string& body, bool ForceShowResult, TUpdateCheckReply& reply) {
  // With no callback and exceptions off, invalid input gives a discarded value instead of
  // throwing; this covers an empty body and invalid UTF-8.
  const nlohmann::json doc = nlohmann::json::parse(body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return false;
  // The reply is filled in a local and moved out only after every member passed, so any failure
  // leaves the caller's reply untouched.
  TUpdateCheckReply r;
  // Preset so that an answer without ForceShowResult keeps the request's flag.
  r.SERVER_COMMAND_ForceShowResult = ForceShowResult ? "1" : "0";
  const bool ok = MemberText(doc, "ERRORMESSAGE", false, r.SERVER_COMMAND_ERRORMESSAGE) &&
                  MemberText(doc, "updateWebURL", false, r.SERVER_COMMAND_updateWebURL) &&
                  MemberText(doc, "updateAppURL", false, r.SERVER_COMMAND_updateAppURL) &&
                  MemberText(doc, "updateTitle", false, r.SERVER_COMMAND_updateTitle) &&
                  MemberText(doc, "updateContent", false, r.SERVER_COMMAND_updateContent) &&
                  MemberText(doc, "ForceShowResult", false, r.SERVER_COMMAND_ForceShowResult) &&
                  MemberText(doc, "forceUpdate", false, r.SERVER_COMMAND_forceUpdate) &&
                  MemberText(doc, "SettingsAdditionalJson", true, r.SERVER_COMMAND_SettingsAdditionalJson);
  if (!ok) return false;
  // The window offers these addresses to the user to open: only secure web addresses pass.
  if (!IsHttpsUrl(r.SERVER_COMMAND_updateWebURL)) r.SERVER_COMMAND_updateWebURL.clear();
  if (!IsHttpsUrl(r.SERVER_COMMAND_updateAppURL)) r.SERVER_COMMAND_updateAppURL.clear();
  reply = std::move(r);
  return true;
}

std::string UpdateCheckRequestUrl(const std::string& address, bool ForceShowResult) {
  // A fragment is refused because fields appended after '#' would land in the fragment rather than
  // the query.
  if (!IsHttpsUrl(address) || address.find('#') != std::string::npos) return {};
  // An address that already has a query gets '&'; "…/check?product=lumora" becomes
  // "…/check?product=lumora&v=2&ForceShowResult=0".
  const char joint = address.find('?') == std::string::npos ? '?' : '&';
  return address + joint + "v=2&ForceShowResult=" + (ForceShowResult ? "1" : "0");
}

std::string ReadUpdateCheckAddress() {
  // Registry errors are caught and logged, so failing to read the setting only means that no check
  // is made.
  try {
    win::TRegistry reg;
    reg.SetRootKey(win::HKEY_CURRENT_USER);
    if (!reg.OpenKeyReadOnly(kProgramSettingsKey)) return {};
    return reg.ReadString(kUpdateUrlValueName);
  } catch (const std::exception& e) {
    DebugLog(std::string("ReadUpdateCheckAddress ") + e.what(), dlError);
    return {};
  }
}

TUpdateCheck::~TUpdateCheck() {
  // Setting FCancel before the join lets the transfer end early instead of waiting for the server.
  FCancel = true;
  WaitForCompletion();
}

bool TUpdateCheck::StartUpdateCheck(bool ForceShowResult, win::HWND MainWindow) {
  // Refuses while a worker runs; FRunning is cleared only at the very end of Run.
  if (FRunning.load()) return false;
  const std::string url = UpdateCheckRequestUrl(ReadUpdateCheckAddress(), ForceShowResult);
  if (url.empty()) return false;
  // A finished worker must be joined before its std::thread is replaced, since assigning to a
  // joinable thread calls std::terminate.
  if (FWorker.joinable()) FWorker.join();
  FCancel = false;
  FRunning = true;
  // ++FNumber gives each check a new number, which travels in wParam so the window can tell
  // notices apart.
  FWorker = std::thread(&TUpdateCheck::Run, this, url, ForceShowResult, MainWindow, ++FNumber);
  return true;
}

void TUpdateCheck::Run(std::string url, bool force, win::HWND window, std::uint32_t number) {
  const THttpsReply answer = HttpsGet(url, FCAFile, kUpdateReplyMaxBytes, &FCancel);
  auto reply = std::make_unique<TUpdateCheckReply>();
  bool parsed = false;
  if (!answer.Ok) {
    DebugLog("UpdateCheck " + answer.Error);
  } else if (!(parsed = ParseUpdateCheckReply(answer.Body, force, *reply))) {
    DebugLog("UpdateCheck malformed reply");
  }
  // A cancelled check stores and posts nothing, so a window that is closing gets no notice.
  if (parsed && !FCancel.load()) {
    {
      std::lock_guard<std::mutex> g(FLock);
      FReply = std::move(reply);
    }
    // The post comes after the reply is stored under the lock, so the handler's TakeReply finds
    // it.
    win::PostMessage(window, WM_UPDATE_CHECK_REPLY, number, 0);
  }
  // Cleared last, after the post, so a new StartUpdateCheck cannot replace FWorker or FReply while
  // this run still uses them.
  FRunning = false;
}

std::unique_ptr<TUpdateCheckReply> TUpdateCheck::TakeReply() {
  std::lock_guard<std::mutex> g(FLock);
  // Moving out leaves FReply null, so a second notice finds nothing.
  return std::move(FReply);
}

void TUpdateCheck::WaitForCompletion() {
  if (FWorker.joinable()) FWorker.join();
}

}  // namespace lumora
