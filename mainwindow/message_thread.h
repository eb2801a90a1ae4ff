#pragma once
// TMessageThread: the requests of one item to the device connector (or the library read), carried on a worker
// thread of its own. Each request is a synchronous send, and while it runs the connector reports its progress
// and its result to the main window, whose GUI thread must stay free to receive them; so the GUI thread never
// waits for the thread.
//
// The thread is made suspended; its creator sets the requests, then starts it. It sends exactly the requests
// it was given, in their order (a device copy gives its item's plan, TDeviceItemPlan::requests): what to ask
// the connector for is decided by the plan alone. When the last send has returned, the thread calls the ended
// callback given to Start (on the worker thread; the main window posts itself a message there, so that the
// end event runs on its GUI thread).
//
// The requests of a device copy run instead on the one TRequestWorker the window keeps: a thread of its own
// for every item, with a connection of its own to the connector, cost more than copying a small file, and
// the next item's request can go out the moment the connector has answered the one before.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mainwindow/copy_plan.h"
#include "platform/rtl/object.h"
#include "platform/win/messages.h"

namespace lumora {

class TRequestWorker;

class TMessageThread : public rtl::TObject {
 public:
  TMessageThread() = default;
  // Gives the request up and waits for the worker when it still runs.
  ~TMessageThread() override;
  TMessageThread(const TMessageThread&) = delete;
  TMessageThread& operator=(const TMessageThread&) = delete;

  // The requests, sent in this order, each once the connector has answered the one before; the first
  // one not answered (or that no request can carry) ends the thread, and nothing after it is sent.
  const std::vector<TConnectorRequest>& Requests() const { return FRequests; }
  void SetRequests(std::vector<TConnectorRequest> value) { FRequests = std::move(value); }

  win::HWND iPhoneinterfaceHandle() const { return FOstlinkHandle; }
  void SetiPhoneinterfaceHandle(win::HWND value) { FOstlinkHandle = value; }
  win::HWND MainFormHandle() const { return FMainFormHandle; }
  void SetMainFormHandle(win::HWND value) { FMainFormHandle = value; }
  // The folder the connector may write the item into, named to it first (none: not named) with the identity of
  // the folder the copy holds open there (rtl::TWriteBatch::FolderIdentity): the connector takes only that very
  // folder.
  const std::string& CopyFolder() const { return FCopyFolder; }
  void SetCopyFolder(const std::string& value, const rtl::TFolderIdentity& identity) {
    FCopyFolder = value;
    FCopyFolderIdentity = identity;
  }
  // The end event, run by the main window on its GUI thread once the thread has left Execute.
  std::function<void(rtl::TObject* Sender)> OnTerminate;

  // Runs Execute on the worker thread, then ended (on that thread). Only once. With a request worker, the
  // request runs on the worker's thread, after those handed to it before.
  void Start(std::function<void()> ended, TRequestWorker* worker = nullptr);
  // After the end: whether the connector handled every request. False when it was gone, or ended before
  // it answered: then no report of that request can come any more.
  bool Answered() const { return FAnswered.load(); }
  // After the end: whether the connector refused the copy folder (its path leads to another folder than the one
  // the copy holds, or none could be opened there): then none of the requests was sent. FolderAnswer: the
  // connector's answer then, which says why (ConnectorFolderRefusal).
  bool FolderRefused() const { return FFolderRefused.load(); }
  win::LRESULT FolderAnswer() const { return FFolderAnswer.load(); }
  // Waits for the worker (the main window does so once the end has been posted).
  void WaitFor();
  // The window gives the request up (its time limit has passed, the copy was stopped, the window closes):
  // the send stops waiting soon after, whatever the connector does, and the request counts as not answered.
  void Cancel() { FCancel = true; }
  // Whether it runs on a request worker (a device copy's item).
  bool OnRequestWorker() const { return FWorker != nullptr; }
  // The window has had the request's reply, which is all its end would tell: a request on a worker then ends
  // without the ended callback, sparing the window a wake-up a file. Set before the send returns (the reply
  // comes inside it).
  void EndQuietly() { FQuietEnd = true; }
  // A request that ended quietly has left the worker: the window may free it.
  bool EndedQuietly() const { return FEndedQuietly.load(); }

 protected:
  // Sends the requests in their order and notes whether the connector answered them.
  virtual void Execute();

 private:
  // One request; false when it was not answered or could not be carried.
  bool SendRequest(const TConnectorRequest& request);

  std::vector<TConnectorRequest> FRequests;
  win::HWND FOstlinkHandle = 0;
  win::HWND FMainFormHandle = 0;
  std::string FCopyFolder;
  rtl::TFolderIdentity FCopyFolderIdentity;
  std::atomic<bool> FAnswered{false};
  std::atomic<bool> FFolderRefused{false};
  std::atomic<win::LRESULT> FFolderAnswer{0};
  std::atomic<bool> FCancel{false};
  std::atomic<bool> FQuietEnd{false};
  std::atomic<bool> FEndedQuietly{false};
  std::thread FThread;
  TRequestWorker* FWorker = nullptr;
};

// One thread that sends requests to the connector one after another, in the order they were handed over,
// keeping its connection to the connector between them. It also remembers which copy folder (by its 1012 text:
// the folder and its identity) it named to which connector window, so that a copy names its folder once and not
// before every item, and a folder of another identity under the same path is named again.
class TRequestWorker {
 public:
  TRequestWorker() = default;
  // Stop().
  ~TRequestWorker();
  TRequestWorker(const TRequestWorker&) = delete;
  TRequestWorker& operator=(const TRequestWorker&) = delete;

  // Runs job on the worker after the jobs before it.
  void Run(std::function<void()> job);
  // Drops the jobs not started yet and ends the thread once the job under way is done (a send returns at
  // the latest when the connector ends). The worker takes jobs again afterwards.
  void Stop();

  // Whether the folder was named to the connector window before (on this worker), by its 1012 text; Named notes
  // it.
  bool FolderNamed(win::HWND connector, const std::string& folderText) const;
  void Named(win::HWND connector, const std::string& folderText);
  // At a device copy's end, after the requests handed over before: the connector lets the copy's folder go (an
  // empty 1012 to connector, or to the one the folder was named to when that is 0, waited for at most waitMs)
  // and nothing counts as named any more. So a disk can be unmounted after a copy, and the next copy names its
  // folder again.
  void ReleaseFolder(win::HWND connector, unsigned waitMs);

 private:
  void Loop();
  std::mutex FMu;
  std::condition_variable FWake;
  std::deque<std::function<void()>> FJobs;
  bool FStopping = false;
  std::atomic<bool> FGivingUp{false};  // Stop: a release under way stops waiting
  std::thread FThread;
  // Written and read on the worker thread only.
  win::HWND FNamedConnector = 0;
  std::string FNamedFolder;
};

}  // namespace lumora
