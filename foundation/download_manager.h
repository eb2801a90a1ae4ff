#pragma once
// Fetches files over HTTPS into local files: a queue of records worked off one at a time, last added first,
// either on the calling thread with progress and completion events, or on a worker thread without them.
//
// Every transfer is HTTPS with TLS 1.2 or newer and full certificate and host checks; redirects are followed
// only to https. The body is written to a temporary file beside the target and renamed over the target only
// when the transfer succeeded and the bytes match the record's SHA-256 (and size, when given); otherwise no
// target file remains. OnDone fires once per fetched record, after the file is in place or gone.
//
// On no path of the program (lumora_foundation_offpath): the device support comes from the distribution's
// packages through PackageKit (packagekit_installer.h). The event types here are the installer service's too.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/object.h"

namespace lumora {

// The events of the download and installer services. Sender is the service that raises the event.
using TNotifyEventOnProgressChange = std::function<void(rtl::TObject* Sender, std::int32_t Progress)>;
using TNotifyEventOnDone = std::function<void(rtl::TObject* Sender, std::int32_t ErrorCode)>;

struct TDownloadManagerRecord {
  std::string URL;
  std::string ToFileName;
  // The SHA-256 the downloaded bytes must have, as 64 hexadecimal digits. A record without one is refused:
  // what this service fetches is an installer that gets run.
  std::string ExpectedSHA256;
  // The size the downloaded file must have; -1 when not checked.
  std::int64_t ExpectedSize = -1;

  void Fill(const std::string& AURL, const std::string& AToFileName);
  void Fill(const std::string& AURL, const std::string& AToFileName, const std::string& ASHA256, std::int64_t ASize);
};

class TDownloadManager : public rtl::TObject {
 public:
  TDownloadManager();
  // Waits for a running worker; forgets the single instance when it is this one.
  ~TDownloadManager() override;
  TDownloadManager(const TDownloadManager&) = delete;
  TDownloadManager& operator=(const TDownloadManager&) = delete;

  // The single manager, created on first use. Deleting it lets the next call make a new one.
  static TDownloadManager* GetInstance();

  void AddRecord(const TDownloadManagerRecord& _Record);
  // Without a thread: fetches every queued record before returning. With one: starts the worker unless one
  // runs already, and returns at once.
  void Start(bool UseThread);
  void Clear();

  // Whether the worker of the last threaded Start is still fetching.
  bool IsThreadRunning() const;
  // Blocks until the worker (if any) has fetched everything queued.
  void WaitForThread();

  // A file of trusted certificates used instead of the system's, for tests with their own server.
  void SetCAFile(const std::string& FileName) { FCAFile = FileName; }

  const TNotifyEventOnProgressChange& OnProgress() const { return FOnProgress; }
  void SetOnProgress(TNotifyEventOnProgressChange Value) { FOnProgress = std::move(Value); }
  const TNotifyEventOnDone& OnDone() const { return FOnDone; }
  void SetOnDone(TNotifyEventOnDone Value) { FOnDone = std::move(Value); }

  std::int64_t TotalBytes = 0;
  std::int64_t LastWorkCount = 0;
  bool NeedDownloadFile = false;

 private:
  struct TTransfer;

  bool TakeNext(TDownloadManagerRecord& Record);
  void StartNext();
  void ThreadExecute();
  // Fetches one record; true when the target file is in place.
  bool Fetch(const TDownloadManagerRecord& Record, bool WithEvents);
  void ReportProgress(std::int64_t Total, std::int64_t Now);

  TNotifyEventOnProgressChange FOnProgress;
  TNotifyEventOnDone FOnDone;
  bool FUseThread = false;
  std::vector<TDownloadManagerRecord> DownloadDictionary;
  std::thread DownloadManagerThread;
  bool FThreadRunning = false;
  mutable std::mutex FLock;
  std::string FCAFile;
};

}  // namespace lumora
