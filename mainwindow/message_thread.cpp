#include "mainwindow/message_thread.h"

#include "connector/connector_client.h"
#include "mainwindow/source_rules.h"
#include "mainwindow/target_paths.h"

namespace lumora {

TMessageThread::~TMessageThread() {
  Cancel();
  WaitFor();
}

void TMessageThread::WaitFor() {
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
}

void TMessageThread::Start(std::function<void()> ended) {
  if (FThread.joinable()) return;
  FThread = std::thread([this, ended = std::move(ended)] {
    Execute();
    if (ended) ended();
  });
}

void TMessageThread::Execute() {
  using ostlink::TOstlinkClient;
  bool answered = true;
  std::string payload;
  if (!FCopyFolder.empty())
    answered = TOstlinkClient::Send(FOstlinkHandle, ostlink::OSTLINK_COPY_FOLDER, FCopyFolder,
                                      TOstlinkClient::kUntilAnswered, &FCancel);
  if (answered && LivePhoto) {
    // The movie beside the picture: the picture's extension swapped for ".MOV" on both sides. A path
    // without that extension has no separate movie to ask for.
    const std::string ext = FileExtOf(FInputPath);
    const std::string movieIn = LiveMoviePath(FInputPath, ext);
    const std::string movieOut = LiveMoviePath(FOutputPath, ext);
    if (!movieIn.empty() && !movieOut.empty() && ostlink::JoinMediaRequest(movieIn, movieOut, &payload))
      answered = TOstlinkClient::Send(FOstlinkHandle, ostlink::OSTLINK_COPY_LIVE_COMPANION, payload,
                                        TOstlinkClient::kUntilAnswered, &FCancel);
  }
  if (answered) {
    if (FMessage == ostlink::OSTLINK_READ_PHOTO_LIBRARY)
      answered = TOstlinkClient::SendWithoutPayload(FOstlinkHandle, FMessage,
                                                      TOstlinkClient::kUntilAnswered, &FCancel);
    else
      // A pair no request can carry is never sent; the item then ends without a reply, as failed.
      answered = ostlink::JoinMediaRequest(FInputPath, FOutputPath, &payload) &&
                 TOstlinkClient::Send(FOstlinkHandle, FMessage, payload, TOstlinkClient::kUntilAnswered,
                                        &FCancel);
  }
  FAnswered = answered;
}

}  // namespace lumora
