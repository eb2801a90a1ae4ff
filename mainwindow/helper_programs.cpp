// The helper programs of the main window: the device connector and the picture converter found, started and
// stopped through their clients; the worker threads that carry each request to the connector, whose end
// reaches the GUI thread as a posted message; and the update check with its reply.
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <map>

#include "backups/itunes_backups_manager.h"
#include "connector/connector_client.h"
#include "converter/converter_client.h"
#include "foundation/debug_log.h"
#include "foundation/update_check.h"
#include "mainwindow/helper_limits.h"
#include "mainwindow/main_form.h"
#include "mainwindow/main_window_messages.h"
#include "mainwindow/message_thread.h"
#include "mainwindow/product.h"
#include "platform/rtl/sys_utils.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/timers.h"

namespace lumora {

struct TFormMain::THelperState {
  std::unique_ptr<ostlink::TOstlinkClient> Connector;
  std::string ConnectorPath, ConnectorFolder;  // what the client was made for
  std::unique_ptr<zentrix::TZentrixClient> Converter;
  // The connector's request threads by their number, until their end event has run.
  std::map<win::WPARAM, std::unique_ptr<TMessageThread>> Threads;
  win::WPARAM NextThread = 1;
  // The one thread that carries a device copy's requests.
  TRequestWorker Requests;
  std::unique_ptr<TUpdateCheck> UpdateCheck;
  vcl::TTimer* DeviceRequestWatch = nullptr;  // looks at the request's time limit a few times a second while it runs

  static ostlink::TOstlinkClient& OstlinkClient(TFormMain& F);
  // The tests' renamed copies of the helper programs (OverrideHelperPrograms).
  static THelperProgramPaths& ProgramOverrides() {
    static THelperProgramPaths paths;
    return paths;
  }
  static zentrix::TZentrixClient& ZentrixClient(TFormMain& F);

  ~THelperState() {
    // A request thread waits in its send until the connector answers or ends, or the request is given up.
    for (auto& [number, thread] : Threads) thread->Cancel();
    Connector.reset();
    Converter.reset();
    // Requests not sent yet are dropped before the threads they belong to go.
    Requests.Stop();
    Threads.clear();
    UpdateCheck.reset();
  }
};

void TFormMain::OverrideHelperPrograms(const THelperProgramPaths& Paths) { THelperState::ProgramOverrides() = Paths; }

// ---- Finding, starting and stopping -----------------------------------------------------------------------
ostlink::TOstlinkClient& TFormMain::THelperState::OstlinkClient(TFormMain& F) {
  THelperState& h = *F.FHelpers;
  // The backups manager picks the connector and the folder of Apple's library it runs in; both may change
  // after an installation.
  std::string path = ProgramOverrides().Connector;
  std::string folder;
  if (F.iTunesBackupsManager) {
    if (path.empty()) path = F.iTunesBackupsManager->FiPhoneInterfacePath;
    folder = F.iTunesBackupsManager->FAppleApplicationSupport;
  }
  if (path.empty()) path = F.FInstalledDir + ostlink::kConnectorProgram;
  // Apple's library is no folder of files here: the connector runs anywhere, so a folder that is not there
  // (device support not installed) must not keep it from starting.
  struct stat st {};
  if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) folder = F.FInstalledDir;
  if (!h.Connector || h.ConnectorPath != path || h.ConnectorFolder != folder) {
    if (h.Connector) h.Connector->Stop();
    h.Connector = std::make_unique<ostlink::TOstlinkClient>(path, folder);
    h.ConnectorPath = path;
    h.ConnectorFolder = folder;
  }
  return *h.Connector;
}

win::HWND TFormMain::GetOstlinkWindow() {
  // Once the window has closed no helper is started again: work that is still unwinding finds none.
  if (FClosed) return FOstlinkHandle = 0;
  // The stored window is never trusted: the connector may have ended since.
  FOstlinkHandle = THelperState::OstlinkClient(*this).GetWindow();
  return FOstlinkHandle;
}

zentrix::TZentrixClient& TFormMain::THelperState::ZentrixClient(TFormMain& F) {
  THelperState& h = *F.FHelpers;
  if (!h.Converter) {
    const std::string& path = ProgramOverrides().Converter;
    h.Converter = std::make_unique<zentrix::TZentrixClient>(
        path.empty() ? zentrix::TZentrixClient::ProgramIn(F.FInstalledDir) : path, F.FInstalledDir);
  }
  return *h.Converter;
}

win::HWND TFormMain::GetZentrixWindow(const std::function<bool()>& StillWanted) {
  if (FClosed) return FZentrixHandle = 0;
  // Once known, the converter's window is kept without looking again while it is there; a converter that
  // died (or was ended as stalled) is started again.
  FZentrixHandle = THelperState::ZentrixClient(*this).GetWindow(
      StillWanted, static_cast<int>(std::min<int64_t>(HelperTimeLimits().ConverterStartMs, INT_MAX)));
  return FZentrixHandle;
}

void TFormMain::StopOstlink() {
  THelperState::OstlinkClient(*this).Stop();
  FOstlinkHandle = 0;
}

void TFormMain::StopZentrix() {
  THelperState::ZentrixClient(*this).Stop();
  FZentrixHandle = 0;
}

// ---- Request threads --------------------------------------------------------------------------------------
// A request to the connector on a worker thread of its own, freed once its end event (OnTerminate) has run
// on the GUI thread. OnRequestWorker: on the window's one request worker instead, after those handed to it
// before (a device copy's items). Number: where its number goes, for QuietThreadEnd.
TMessageThread* TFormMain::StartMessageThread(std::unique_ptr<TMessageThread> Thread, bool OnRequestWorker,
                                              win::WPARAM* Number) {
  THelperState& h = *FHelpers;
  std::erase_if(h.Threads, [](const auto& entry) { return entry.second->EndedQuietly(); });
  const win::WPARAM number = h.NextThread++;
  if (Number) *Number = number;
  TMessageThread* thread = Thread.get();
  h.Threads.emplace(number, std::move(Thread));
  const win::HWND window = FHandle;
  thread->Start([window, number] { win::PostMessage(window, WM_MAIN_MESSAGETHREADEND, number, 0); },
                OnRequestWorker ? &h.Requests : nullptr);
  return thread;
}

// Gives up every connector request still waiting (a stalled connector, a stopped copy, the close): each
// thread stops waiting soon after and ends as not answered.
void TFormMain::CancelConnectorRequests() {
  if (!FHelpers) return;
  for (auto& [number, thread] : FHelpers->Threads) thread->Cancel();
}

// The same for the requests a device copy handed to the request worker: those not sent yet are never sent.
void TFormMain::CancelDeviceCopyRequests() {
  if (!FHelpers) return;
  for (auto& [number, thread] : FHelpers->Threads)
    if (thread->OnRequestWorker()) thread->Cancel();
}

// At a device copy's end, however it ended: the connector lets the copy's folder go, on the request worker after
// what was handed to it before (the window never waits for it), so that the folder's disk can be unmounted and
// the next copy names its folder again.
void TFormMain::ReleaseCopyFolder(win::HWND Connector) {
  if (FHelpers) FHelpers->Requests.ReleaseFolder(Connector, kFolderReleaseMs);
}

// Whether a request a device copy handed to the request worker is still in its send (its reply may have come
// while the connector's answer to the send has not).
bool TFormMain::DeviceCopyRequestInFlight() const {
  if (!FHelpers) return false;
  for (const auto& [number, thread] : FHelpers->Threads)
    if (thread->OnRequestWorker() && !thread->EndedQuietly()) return true;
  return false;
}

// The reply of the request on the request worker came: its end needs no event, and the thread is freed
// when the next one starts.
void TFormMain::QuietThreadEnd(win::WPARAM Number) {
  if (!FHelpers) return;
  auto it = FHelpers->Threads.find(Number);
  if (it != FHelpers->Threads.end() && it->second->OnRequestWorker()) it->second->EndQuietly();
}

void TFormMain::WMMessageThreadEnd(win::WPARAM Number) {
  if (!FHelpers) return;
  auto it = FHelpers->Threads.find(Number);
  if (it == FHelpers->Threads.end()) return;
  // The thread leaves the list before its end event runs: the event may start the next request.
  std::unique_ptr<TMessageThread> thread = std::move(it->second);
  FHelpers->Threads.erase(it);
  thread->WaitFor();
  if (thread->OnTerminate) thread->OnTerminate(thread.get());
}

// ---- The time limit of the connector request under way ------------------------------------------------------
// The time limit of the connector request under way (a device copy's item, or the library read): every
// report of it moves the limit on, and a timer ends a connector that misses it (DeviceRequestStalled).
void TFormMain::StartDeviceRequestWatch(int64_t KnownBytes) {
  FCopy.DeviceRequestDeadline.Start(HelperTimeLimits(), SteadyNowMs(), KnownBytes);
  if (!FHelpers->DeviceRequestWatch) {
    FHelpers->DeviceRequestWatch = new vcl::TTimer(this, false);
    FHelpers->DeviceRequestWatch->SetInterval(200);
    FHelpers->DeviceRequestWatch->OnTimer = [this](vcl::TObject*) {
      if (FCopy.DeviceRequestDeadline.Expired(SteadyNowMs()))
        DeviceRequestStalled();
      else if (!FCopy.DeviceRequestDeadline.Running())
        FHelpers->DeviceRequestWatch->SetEnabled(false);
    };
  }
  FHelpers->DeviceRequestWatch->SetEnabled(true);
}

void TFormMain::StopDeviceRequestWatch() {
  FCopy.DeviceRequestDeadline.Stop();
  if (FHelpers && FHelpers->DeviceRequestWatch) FHelpers->DeviceRequestWatch->SetEnabled(false);
}

// A report of the request under way; FileSize when it is the file's size.
void TFormMain::DeviceRequestSignOfLife(int64_t FileSize) {
  if (FileSize >= 0)
    FCopy.DeviceRequestDeadline.SizeKnown(SteadyNowMs(), FileSize);
  else
    FCopy.DeviceRequestDeadline.SignOfLife(SteadyNowMs());
}

// ---- Update check -----------------------------------------------------------------------------------------
void TFormMain::StartUpdateCheck(bool ForceShowResult) {
  THelperState& h = *FHelpers;
  if (!h.UpdateCheck) h.UpdateCheck = std::make_unique<TUpdateCheck>();
  if (!FUpdateCheckCAFile.empty()) h.UpdateCheck->SetCAFile(FUpdateCheckCAFile);
  h.UpdateCheck->StartUpdateCheck(ForceShowResult, FHandle);
}

void TFormMain::WMUpdateCheckReply(win::WPARAM) {
  if (!FHelpers || !FHelpers->UpdateCheck) return;
  std::unique_ptr<TUpdateCheckReply> reply = FHelpers->UpdateCheck->TakeReply();
  if (!reply) return;
  if (!reply->SERVER_COMMAND_ERRORMESSAGE.empty()) {
    vcl::MessageBox(this, reply->SERVER_COMMAND_ERRORMESSAGE, kProductDisplayName, vcl::MB_OK);
    return;
  }
  if (!reply->SERVER_COMMAND_updateWebURL.empty()) {
    if (!PanelInfo->Visible())
      ShowInfoPanel(TInfoPanelKind::ipUpdate, reply->SERVER_COMMAND_updateAppURL, reply->SERVER_COMMAND_updateTitle,
                    rtl::StringReplace(reply->SERVER_COMMAND_updateContent, "<br/>", "\r\n", rtl::rfReplaceAll), "",
                    false, "", "");
  } else if (reply->SERVER_COMMAND_ForceShowResult == "1") {
    ShowInfoPanel(TInfoPanelKind::ipNote, "", "Version Check",
                  std::string("This version (") + kProductVersion + ") is the current version", "", false, "", "");
  }
  if (reply->SERVER_COMMAND_forceUpdate == "1") {
    vcl::MessageBox(this, "Please Download New Version, Click Ok to Start.", kProductDisplayName, vcl::MB_OK);
    Close();  // the window only hides: the reply's last field is still traced
  }
  if (!reply->SERVER_COMMAND_SettingsAdditionalJson.empty())
    DebugLog("SettingsAdditionalJson: " + reply->SERVER_COMMAND_SettingsAdditionalJson, 0);
}

}  // namespace lumora
