#include "mainwindow/message_thread.h"

#include "connector/connector_client.h"
#include "mainwindow/source_rules.h"
#include "mainwindow/target_paths.h"

namespace lumora {

TMessageThread::~TMessageThread() { WaitFor(); }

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
  using connector::TConnectorClient;
  bool answered = true;
  std::string payload;
  if (!FCopyFolder.empty())
    answered = TConnectorClient::Send(FiPhoneinterfaceHandle, connector::OSTLINK_COPY_FOLDER, FCopyFolder);
  if (answered && LivePhoto) {
    // The movie beside the picture: the picture's extension swapped for ".MOV" on both sides. A path
    // without that extension has no separate movie to ask for.
    const std::string ext = FileExtOf(FInputPath);
    const std::string movieIn = LiveMoviePath(FInputPath, ext);
    const std::string movieOut = LiveMoviePath(FOutputPath, ext);
    if (!movieIn.empty() && !movieOut.empty() && connector::JoinMediaRequest(movieIn, movieOut, &payload))
      answered = TConnectorClient::Send(FiPhoneinterfaceHandle, connector::OSTLINK_COPY_LIVE_COMPANION, payload);
  }
  if (answered) {
    if (FMessage == connector::OSTLINK_READ_PHOTO_LIBRARY)
      answered = TConnectorClient::SendWithoutPayload(FiPhoneinterfaceHandle, FMessage);
    else
      // A pair no request can carry is never sent; the item then ends without a reply, as failed.
      answered = connector::JoinMediaRequest(FInputPath, FOutputPath, &payload) &&
                 TConnectorClient::Send(FiPhoneinterfaceHandle, FMessage, payload);
  }
  FAnswered = answered;
}

}  // namespace lumora
