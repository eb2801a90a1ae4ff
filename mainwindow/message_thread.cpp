#include "mainwindow/message_thread.h"

#include <unistd.h>

#include "connector/connector_client.h"

namespace lumora {

TMessageThread::~TMessageThread() {
  Cancel();
  WaitFor();
}

void TMessageThread::WaitFor() {
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
}

void TMessageThread::Start(std::function<void()> ended, TRequestWorker* worker) {
  if (FThread.joinable() || FWorker) return;
  if (worker) {
    FWorker = worker;
    worker->Run([this, ended = std::move(ended)] {
      Execute();
      // The end is the last this request does on the worker: the window may free it from then on.
      if (FQuietEnd.load()) {
        FEndedQuietly = true;
        return;
      }
      if (ended) ended();
    });
    return;
  }
  FThread = std::thread([this, ended = std::move(ended)] {
    Execute();
    if (ended) ended();
  });
}

void TMessageThread::Execute() {
  using ostlink::TOstlinkClient;
  // Given up while it waited for its turn on a request worker: nothing of it is sent.
  if (FCancel) {
    FAnswered = false;
    return;
  }
  bool answered = true;
  // The connector holds the folder until it is told another or let go: a worker names it once to each
  // connector. A folder that can be named by no request is not named, and the item is not answered.
  std::string folder;
  if (!FCopyFolder.empty() && (!ostlink::JoinCopyFolder(FCopyFolder, FCopyFolderIdentity, &folder) ||
                               !(FWorker && FWorker->FolderNamed(FOstlinkHandle, folder)))) {
    win::LRESULT result = 0;
    answered = !folder.empty() && TOstlinkClient::Send(FOstlinkHandle, ostlink::OSTLINK_COPY_FOLDER, folder,
                                                       TOstlinkClient::kUntilAnswered, &FCancel, &result);
    if (answered && result != ostlink::kCopyFolderHeld) {
      // Its path leads to another folder than the one the copy holds, or none could be opened there (the
      // answer says which): the connector holds none now, and nothing of the item may be asked for.
      FFolderAnswer = result;
      FFolderRefused = true;
      FAnswered = true;
      if (FWorker) FWorker->Named(0, "");
      return;
    }
    if (answered && FWorker) FWorker->Named(FOstlinkHandle, folder);
  }
  for (const TConnectorRequest& request : FRequests) {
    if (!answered) break;
    answered = SendRequest(request);
  }
  FAnswered = answered;
  // A connector that did not answer may have ended with what it was told.
  if (!answered && FWorker) FWorker->Named(0, "");
}

bool TMessageThread::SendRequest(const TConnectorRequest& request) {
  using ostlink::TOstlinkClient;
  if (request.code == ostlink::OSTLINK_READ_PHOTO_LIBRARY)
    return TOstlinkClient::SendWithoutPayload(FOstlinkHandle, request.code, TOstlinkClient::kUntilAnswered, &FCancel);
  if (request.code == ostlink::OSTLINK_COPY_BYTE_RANGE) {
    // A range the connector refuses or cannot read must leave nothing of an earlier item to be decoded as
    // this one; and a connector started again since knows no data folder: it is told, as it is told the copy
    // folder (the range's file lies in the data folder).
    ::unlink(request.outputPath.c_str());
    const std::string dataFolder = request.outputPath.substr(0, request.outputPath.rfind('/') + 1);
    if (!TOstlinkClient::Send(FOstlinkHandle, ostlink::OSTLINK_DATA_FOLDER, dataFolder, TOstlinkClient::kUntilAnswered,
                              &FCancel))
      return false;
  }
  // A pair no request can carry is never sent; the item then ends without a reply, as failed.
  std::string payload;
  return ostlink::JoinMediaRequest(request.inputPath, request.outputPath, &payload) &&
         TOstlinkClient::Send(FOstlinkHandle, request.code, payload, TOstlinkClient::kUntilAnswered, &FCancel);
}

// ---- The request worker ---------------------------------------------------------------------------------
TRequestWorker::~TRequestWorker() { Stop(); }

void TRequestWorker::Run(std::function<void()> job) {
  std::lock_guard<std::mutex> lock(FMu);
  FJobs.push_back(std::move(job));
  if (!FThread.joinable()) {
    FStopping = false;
    FThread = std::thread([this] { Loop(); });
  }
  FWake.notify_one();
}

void TRequestWorker::Stop() {
  {
    std::lock_guard<std::mutex> lock(FMu);
    FJobs.clear();
    FStopping = true;
    FGivingUp = true;
    FWake.notify_one();
  }
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
  std::lock_guard<std::mutex> lock(FMu);
  FStopping = false;
  FGivingUp = false;
}

bool TRequestWorker::FolderNamed(win::HWND connector, const std::string& folderText) const {
  return connector != 0 && connector == FNamedConnector && folderText == FNamedFolder;
}

void TRequestWorker::Named(win::HWND connector, const std::string& folderText) {
  FNamedConnector = connector;
  FNamedFolder = folderText;
}

void TRequestWorker::ReleaseFolder(win::HWND connector, unsigned waitMs) {
  Run([this, connector, waitMs] {
    const win::HWND holder = connector != 0 ? connector : FNamedConnector;
    // A connector that does not answer within the wait (stalled, or gone) is not waited for further: it lets
    // the folder go at the latest when it ends.
    if (holder != 0) ostlink::TOstlinkClient::Send(holder, ostlink::OSTLINK_COPY_FOLDER, "", waitMs, &FGivingUp);
    Named(0, "");
  });
}

void TRequestWorker::Loop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(FMu);
      FWake.wait(lock, [this] { return FStopping || !FJobs.empty(); });
      if (FStopping) return;
      job = std::move(FJobs.front());
      FJobs.pop_front();
    }
    job();
  }
}

}  // namespace lumora
