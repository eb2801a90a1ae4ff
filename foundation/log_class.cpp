#include "foundation/log_class.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <mutex>

#include "foundation/debug_log.h"
#include "foundation/shared_settings.h"
#include "platform/rtl/file_io.h"

namespace lumora {

namespace {
// Errors come from the GUI thread, worker threads and the exception boundary alike.
std::mutex& LogLock() {
  static std::mutex lock;
  return lock;
}
}  // namespace

TLogClass* TLogClass::FInstance = nullptr;

TLogClass* TLogClass::GetInstance() {
  if (FInstance) return FInstance;
  std::string dataDir = settings::DataDir();
  if (dataDir.empty()) return nullptr;
  if (dataDir.back() != '/') dataDir += '/';
  FInstance = new TLogClass(dataDir + "apcesp.cnt");
  return FInstance;
}

void TLogClass::FreeInstance() {
  std::lock_guard<std::mutex> guard(LogLock());
  rtl::FreeAndNil(FInstance);
}

void TLogClass::CreateAccessLog(const std::string&) {
  std::lock_guard<std::mutex> guard(LogLock());
  GetInstance();
}

std::string ErrorLogLine(int64_t unixTime, const std::string& err) {
  const time_t t = static_cast<time_t>(unixTime);
  struct tm parts {};
  localtime_r(&t, &parts);
  char stamp[32] = {};
  strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &parts);
  // One entry, one line: line breaks become blanks before the text is judged.
  std::string text = err;
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return stamp + RedactTrace(text) + "\n";
}

void TLogClass::CreateErrorLog(const std::string& err) {
  if (DebugSinkEnabled()) DebugLog("Error Log: " + err, dlError);
  std::lock_guard<std::mutex> guard(LogLock());
  TLogClass* log = GetInstance();
  if (!log) return;
  log->WriteLock = true;
  log->Append(ErrorLogLine(static_cast<int64_t>(::time(nullptr)), err));
  log->WriteLock = false;
}

void TLogClass::Append(const std::string& line) {
  rtl::TFileHandle file =
      rtl::OpenFile(FErrorLogFileName, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0600);
  struct stat st {};
  if (!file || ::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (st.st_size + static_cast<int64_t>(line.size()) <= kMaxErrorLogBytes) {
    if (rtl::WriteFull(file.Get(), line.data(), line.size())) file.Close();
    return;
  }
  // Full: the newer half of the entries stays, from a line's start, and the new one follows.
  std::string text;
  file.Reset();
  if (!rtl::ReadWholeFile(FErrorLogFileName, text, static_cast<size_t>(2 * kMaxErrorLogBytes))) text.clear();
  size_t from = text.size() > static_cast<size_t>(kMaxErrorLogBytes / 2) ? text.size() - kMaxErrorLogBytes / 2 : 0;
  if (from > 0) {
    const size_t newline = text.find('\n', from);
    from = newline == std::string::npos ? text.size() : newline + 1;
  }
  rtl::ReplaceFileAtomically(FErrorLogFileName, text.substr(from) + line, rtl::TFileAccess::faPrivate,
                             rtl::TFileDurability::fdTransient);
}

}  // namespace lumora
