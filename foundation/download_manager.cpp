/*
 * Works off a queue of download records, last added first, fetching each with libcurl while
 * writing the bytes to a replacing file and hashing them with SHA-256. The file is kept only if
 * the transfer ended with status 200 or 206 and the digest and size match. Start either drains the
 * queue on the caller's thread through StartNext, raising progress and done events, or starts one
 * worker thread running ThreadExecute, which does the same without events. FLock guards the queue
 * and FThreadRunning. TTransfer carries one fetch's file, digest and byte count into libcurl's
 * write and progress callbacks.
 */
#include "foundation/download_manager.h"

#include <openssl/evp.h>
#include <unistd.h>
#include "foundation/curl_library.h"

#include <cctype>
#include <filesystem>
#include <memory>

#include "foundation/debug_log.h"
#include "foundation/https_transport.h"
#include "platform/rtl/file_io.h"
#include "platform/rtl/rounding.h"

namespace lumora {

namespace {

// GetInstance sets this shared manager and the destructor clears it, both under GInstanceLock.
TDownloadManager* GInstance = nullptr;
std::mutex GInstanceLock;

// The percentage is rounded and clamped to 0..100, and it is 0 while the total is unknown (0 or
// less). For example, Now 1 and Total 3 give 33.33, which rounds to 33.
std::int32_t Percent(std::int64_t Now, std::int64_t Total) {
  if (Total <= 0) return 0;
  const std::int64_t p = rtl::RoundHalfEven(static_cast<double>(Now) * 100.0 / static_cast<double>(Total));
  if (p < 0) return 0;
  if (p > 100) return 100;
  return static_cast<std::int32_t>(p);
}

// Accepts exactly 64 hexadecimal digits of either case; an empty string fails, so a record without
// a hash is refused.
bool IsSha256Hex(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Two lowercase digits per byte, high nibble first; a 32-byte SHA-256 digest gives 64 characters.
std::string ToLowerHex(const unsigned char* p, unsigned n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

void TDownloadManagerRecord::Fill(const std::string& AURL, const std::string& AToFileName) {
  URL = AURL;
  ToFileName = AToFileName;
}

void TDownloadManagerRecord::Fill(const std::string& AURL, const std::string& AToFileName, const std::string& ASHA256,
                                  std::int64_t ASize) {
  Fill(AURL, AToFileName);
  ExpectedSHA256 = ASHA256;
  ExpectedSize = ASize;
}

// One transfer's sink: the temporary file, the running digest and the byte count.
struct TDownloadManager::TTransfer {
  // The manager whose TotalBytes and progress event the Progress callback updates.
  TDownloadManager* Owner = nullptr;
  rtl::TReplacingFile File;
  std::int64_t Written = 0;
  // The record's expected size, or -1 for no cap.
  std::int64_t Limit = -1;
  bool WriteFailed = false;
  // Created and freed by Fetch; null when creation failed.
  EVP_MD_CTX* Digest = nullptr;
  // -1 means no progress callback has arrived yet.
  curl_off_t LastNow = -1;
  curl_off_t LastTotal = -1;

  // Returning fewer bytes than handed in makes libcurl stop the transfer with a write error. That
  // is how both the size cap and a failed disk write end the fetch. For example, with a Limit of
  // 2900, the write that would pass 2900 bytes is refused. Only bytes that reached the file enter
  // the digest and the count.
  static size_t Write(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<TTransfer*>(user);
    const size_t n = size * count;
    if (t->Limit >= 0 && t->Written + static_cast<std::int64_t>(n) > t->Limit) return 0;  // more than promised
    if (!t->File.Write(data, n)) {
      t->WriteFailed = true;
      return 0;
    }
    EVP_DigestUpdate(t->Digest, data, n);
    t->Written += static_cast<std::int64_t>(n);
    return n;
  }

  // Returning 0 lets libcurl go on with the transfer.
  static int Progress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
    auto* t = static_cast<TTransfer*>(user);
    if (dlnow == t->LastNow && dltotal == t->LastTotal) return 0;  // the periodic call without new bytes
    // dlnow falling below its previous value means a fresh response started counting from zero.
    if (dlnow < t->LastNow || t->LastNow < 0) {
      // A new response (the first one, or the next after a redirect): its read transfer begins.
      t->Owner->TotalBytes = dltotal;
      t->Owner->LastWorkCount = 0;
    }
    t->LastNow = dlnow;
    t->LastTotal = dltotal;
    // A total reported as 0 later on keeps the last positive total.
    if (dltotal > 0) t->Owner->TotalBytes = dltotal;
    t->Owner->ReportProgress(t->Owner->TotalBytes, dlnow);
    return 0;
  }
};

TDownloadManager::TDownloadManager() = default;

// The worker is joined first, so it no longer uses this object when the instance pointer is
// dropped.
TDownloadManager::~TDownloadManager() {
  WaitForThread();
  std::lock_guard<std::mutex> g(GInstanceLock);
  if (GInstance == this) GInstance = nullptr;
}

// Created with new and never deleted here; the caller deletes it, and the destructor clears
// GInstance.
TDownloadManager* TDownloadManager::GetInstance() {
  std::lock_guard<std::mutex> g(GInstanceLock);
  if (GInstance == nullptr) GInstance = new TDownloadManager();
  return GInstance;
}

void TDownloadManager::AddRecord(const TDownloadManagerRecord& _Record) {
  std::lock_guard<std::mutex> g(FLock);
  DownloadDictionary.push_back(_Record);
}

void TDownloadManager::Clear() {}

void TDownloadManager::Start(bool UseThread) {
  // Set before the check so that StartNext picks the mode asked for in this call.
  FUseThread = UseThread;
  if (UseThread && IsThreadRunning()) {
    DebugLog("Thread is Running");
    return;
  }
  StartNext();
}

bool TDownloadManager::TakeNext(TDownloadManagerRecord& Record) {
  std::lock_guard<std::mutex> g(FLock);
  // Takes from the back of the vector, so the record added last is fetched first.
  if (DownloadDictionary.empty()) return false;
  Record = std::move(DownloadDictionary.back());
  DownloadDictionary.pop_back();
  return true;
}

void TDownloadManager::StartNext() {
  if (FUseThread) {
    std::lock_guard<std::mutex> g(FLock);
    // Checked again under the lock, since Start's IsThreadRunning check released it.
    if (FThreadRunning || DownloadDictionary.empty()) return;
    // Joining while holding FLock cannot block on the lock, because a worker that cleared
    // FThreadRunning takes FLock no more.
    if (DownloadManagerThread.joinable()) DownloadManagerThread.join();  // an earlier worker, already done
    // Set before the thread exists, so a concurrent Start already sees a worker running.
    FThreadRunning = true;
    DownloadManagerThread = std::thread([this] { ThreadExecute(); });
    return;
  }
  TDownloadManagerRecord record;
  while (TakeNext(record)) Fetch(record, true);
}

void TDownloadManager::ThreadExecute() {
  TDownloadManagerRecord record;
  for (;;) {
    {
      // Taking the last record and ending the worker happen under one lock, so that a record added meanwhile
      // is either taken here or starts a new worker.
      std::lock_guard<std::mutex> g(FLock);
      if (DownloadDictionary.empty()) {
        FThreadRunning = false;
        return;
      }
      record = std::move(DownloadDictionary.back());
      DownloadDictionary.pop_back();
    }
    Fetch(record, false);
  }
}

bool TDownloadManager::IsThreadRunning() const {
  std::lock_guard<std::mutex> g(FLock);
  return FThreadRunning;
}

void TDownloadManager::WaitForThread() {
  // Joining from the worker thread itself would throw, so that case is skipped.
  if (DownloadManagerThread.joinable() && DownloadManagerThread.get_id() != std::this_thread::get_id()) {
    DownloadManagerThread.join();
  }
}

void TDownloadManager::ReportProgress(std::int64_t Total, std::int64_t Now) {
  LastWorkCount = Now;
  if (FOnProgress) FOnProgress(this, Percent(Now, Total));
}

bool TDownloadManager::Fetch(const TDownloadManagerRecord& Record, bool WithEvents) {
  // Returns before any event, so a record without a URL raises no OnDone.
  if (Record.URL.empty()) {
    DebugLog("DownloadManagerRecord.URL");
    return false;
  }
  const std::filesystem::path target(Record.ToFileName);
  bool ok = false;

  TTransfer t;
  t.Owner = this;
  t.Limit = Record.ExpectedSize;

  const TCurlLibrary* lib = nullptr;
  CURL* curl = nullptr;
  curl_slist* headers = nullptr;
  if (!IsSha256Hex(Record.ExpectedSHA256)) {
    DebugLog("DownloadManagerRecord.ExpectedSHA256", dlError);
  } else {
    std::error_code ec;
    // If creating the directories fails, ec stays set, the file is never opened, and the fetch
    // fails below.
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
    // The body goes to a temporary file beside the target, so that the target is only ever replaced whole.
    if (!ec) t.File.Open(Record.ToFileName);
    t.Digest = EVP_MD_CTX_new();
    std::string why;
    lib = CurlLibrary(&why);
    if (lib == nullptr) DebugLog("TDownloadManagerThread.Execute " + why, dlError);
    if (lib) curl = lib->easy_init();
    // Unless the file, digest context and handle are ready and SHA-256 initialised, ok stays false
    // and only cleanup follows.
    if (t.File.IsOpen() && t.Digest && curl && EVP_DigestInit_ex(t.Digest, EVP_sha256(), nullptr) == 1) {
      // Only the event mode resets the counters that the progress event reports.
      if (WithEvents) {
        TotalBytes = 0;
        LastWorkCount = 0;
      }
      headers = lib->slist_append(headers, "Connection: Keep-Alive");
      headers = lib->slist_append(headers, "Accept: */*");
      lib->easy_setopt(curl, CURLOPT_URL, Record.URL.c_str());
      SetHttpsTransportOptions(*lib, curl, FCAFile);
      lib->easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip,deflate");
      // libcurl does not copy this list, so it is freed only after easy_cleanup below.
      lib->easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
      // A response code of 400 or more becomes an error result of easy_perform.
      lib->easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
      lib->easy_setopt(curl, CURLOPT_WRITEFUNCTION, &TTransfer::Write);
      // t lives on Fetch's stack, which outlasts easy_perform.
      lib->easy_setopt(curl, CURLOPT_WRITEDATA, &t);
      if (WithEvents) {
        lib->easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        lib->easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &TTransfer::Progress);
        lib->easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
      }

      const CURLcode rc = lib->easy_perform(curl);
      long status = 0;
      lib->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
      curl_header* enc = nullptr;
      // Request index -1 asks for the header of the last request of the transfer; the result is
      // only traced.
      if (lib->easy_header(curl, "Content-Encoding", 0, CURLH_HEADER, -1, &enc) == CURLHE_OK && enc &&
          Lower(enc->value).find("gzip") != std::string::npos) {
        DebugLog("TDownloadManagerThread.Execute Response gzip");
      }
      if (rc == CURLE_OK && (status == 200 || status == 206)) {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned mdLen = 0;
        EVP_DigestFinal_ex(t.Digest, md, &mdLen);
        // The expected digest is lowered because IsSha256Hex accepts upper case and ToLowerHex
        // yields lower case.
        const bool hashOk = ToLowerHex(md, mdLen) == Lower(Record.ExpectedSHA256);
        // For example, an expected size of 3001 with 3000 bytes written fails here even when the
        // hash matches.
        const bool sizeOk = Record.ExpectedSize < 0 || Record.ExpectedSize == t.Written;
        if (!hashOk || !sizeOk) {
          DebugLog("TDownloadManagerThread.Execute Refused :" + Record.ToFileName, dlError);
        }
        ok = hashOk && sizeOk;
      } else {
        if (rc != CURLE_OK) {
          DebugLog(std::string("TDownloadManagerThread.Execute ") + lib->easy_strerror(rc), dlError);
        }
        DebugLog("TDownloadManagerThread.Execute Fail Get :" + Record.ToFileName, dlError);
      }
    }
  }

  // Commit runs only after all checks passed, and its failure also makes the fetch fail.
  if (ok) ok = t.File.Commit();
  t.File.Abandon();
  // A failed fetch leaves no target file, not even an older one of the same name.
  if (!ok) ::unlink(Record.ToFileName.c_str());
  if (curl) lib->easy_cleanup(curl);
  // The library may not be loaded; headers is still null when no options were set.
  if (lib) lib->slist_free_all(headers);
  if (t.Digest) EVP_MD_CTX_free(t.Digest);

  // The error code is 0 on success and 1 on any failure, including a refused hash.
  if (WithEvents && FOnDone) FOnDone(this, ok ? 0 : 1);
  return ok;
}

}  // namespace lumora
