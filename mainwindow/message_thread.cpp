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
  // The connector keeps the folder for as long as it runs: a worker names it once to each connector.
  if (!FCopyFolder.empty() && !(FWorker && FWorker->FolderNamed(FOstlinkHandle, FCopyFolder))) {
    answered = TOstlinkClient::Send(FOstlinkHandle, ostlink::OSTLINK_COPY_FOLDER, FCopyFolder,
                                    TOstlinkClient::kUntilAnswered, &FCancel);
    if (answered && FWorker) FWorker->Named(FOstlinkHandle, FCopyFolder);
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
    FWake.notify_one();
  }
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
  std::lock_guard<std::mutex> lock(FMu);
  FStopping = false;
}

bool TRequestWorker::FolderNamed(win::HWND connector, const std::string& folder) const {
  return connector != 0 && connector == FNamedConnector && folder == FNamedFolder;
}

void TRequestWorker::Named(win::HWND connector, const std::string& folder) {
  FNamedConnector = connector;
  FNamedFolder = folder;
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
