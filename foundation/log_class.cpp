#include "foundation/log_class.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <map>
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

// The folders a line may name, without their final "/", by the kind a line names instead.
std::map<std::string, std::string>& NamedFolders() {
  static std::map<std::string, std::string> folders;
  return folders;
}

std::string WithoutFinalSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// Where a path in a text ends: at ": " (a reason follows), " (" or a quote; else at the text's end.
size_t PathEnd(std::string_view text, size_t from) {
  size_t end = text.size();
  for (std::string_view stop : {": ", " (", "\"", "'"}) end = std::min(end, text.find(stop, from));
  return end;
}

// The longest prefix of valid UTF-8 text that has at most max bytes.
size_t CharBoundaryAtMost(std::string_view text, size_t max) {
  if (text.size() <= max) return text.size();
  size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

}  // namespace

TLogClass* TLogClass::Create(std::string dataDir) {
  if (dataDir.empty()) return nullptr;
  NamedFolders()[WithoutFinalSlash(dataDir)] = "data folder";
  if (dataDir.back() != '/') dataDir += '/';
  return new TLogClass(dataDir + "apcesp.cnt");
}

TLogClass* TLogClass::FInstance = nullptr;

// Only the window's thread may create the log lazily: the settings are that thread's (the program creates
// the log with CreateInstance before any worker starts).
TLogClass* TLogClass::GetInstance() {
  if (!FInstance) FInstance = Create(settings::DataDir());
  return FInstance;
}

void TLogClass::CreateInstance(const std::string& dataDir) {
  std::lock_guard<std::mutex> guard(LogLock());
  if (!FInstance) FInstance = Create(dataDir);
}

void TLogClass::FreeInstance() {
  std::lock_guard<std::mutex> guard(LogLock());
  rtl::FreeAndNil(FInstance);
}

void TLogClass::NameFolder(const std::string& folder, const std::string& kind) {
  const std::string key = WithoutFinalSlash(folder);
  if (key.size() <= 1 || kind.empty()) return;
  std::lock_guard<std::mutex> guard(LogLock());
  NamedFolders()[key] = kind;
}

std::string RedactPaths(std::string_view text, const std::map<std::string, std::string>& folders) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const bool pathStart =
        text[i] == '/' && (i == 0 || std::string_view(" \t\"'(=[<,").find(text[i - 1]) != std::string_view::npos);
    if (!pathStart) {
      out += text[i++];
      continue;
    }
    const size_t end = PathEnd(text, i);
    const std::string_view path = text.substr(i, end - i);
    const size_t lastSlash = path.rfind('/');
    if (lastSlash == 0) {  // "/name": no folder to withhold
      out += path;
      i = end;
      continue;
    }
    std::string kind = "folder";
    size_t best = 0;
    for (const auto& [folder, name] : folders) {
      if (folder.size() > best && path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
          path[folder.size()] == '/') {
        best = folder.size();
        kind = name;
      }
    }
    out += "[" + kind + "]/";
    out += path.substr(lastSlash + 1);
    i = end;
  }
  return out;
}

void TLogClass::CreateAccessLog(const std::string&) {
  std::lock_guard<std::mutex> guard(LogLock());
  GetInstance();
}

namespace {

std::string ErrorLogLineOf(int64_t unixTime, const std::string& err,
                           const std::map<std::string, std::string>& folders) {
  const time_t t = static_cast<time_t>(unixTime);
  struct tm parts {};
  localtime_r(&t, &parts);
  char stamp[32] = {};
  strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &parts);
  // One entry, one line: line breaks become blanks before the text is judged.
  std::string text = err;
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  // The user's folders stay with the user: a line keeps a file's name and the kind of its folder.
  text = RedactTrace(RedactPaths(text, folders));
  if (text.size() > TLogClass::kMaxErrorLineBytes)
    text = text.substr(0, CharBoundaryAtMost(text, TLogClass::kMaxErrorLineBytes - 3)) + "...";
  return stamp + text + "\n";
}

}  // namespace

std::string ErrorLogLine(int64_t unixTime, const std::string& err) {
  std::lock_guard<std::mutex> guard(LogLock());
  return ErrorLogLineOf(unixTime, err, NamedFolders());
}

void TLogClass::CreateErrorLog(const std::string& err) {
  if (DebugSinkEnabled()) DebugLog("Error Log: " + err, dlError);
  std::lock_guard<std::mutex> guard(LogLock());
  TLogClass* log = GetInstance();
  if (!log) return;
  log->WriteLock = true;
  log->Append(ErrorLogLineOf(static_cast<int64_t>(::time(nullptr)), err, NamedFolders()));
  log->WriteLock = false;
}

void TLogClass::Append(const std::string& line) {
  rtl::TFileHandle file =
      rtl::OpenFile(FErrorLogFileName, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0600);
  struct stat st {};
  if (!file || ::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  // A log that was left readable by others (an older version, a copy put back) is its owner's again.
  if ((st.st_mode & 07777) != 0600 && ::fchmod(file.Get(), 0600) != 0) return;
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
