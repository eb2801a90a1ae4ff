/*
 * Runs a package installation through a TWindowsInstaller and turns its message stream into
 * progress percentages, message boxes and completion codes. InstallMSI clears the progress state
 * and registers HandleMessage as the external handler only for the duration of the install call.
 * HandleMessage pumps pending window messages, then dispatches on the message type; progress texts
 * pass through ParseProgressString into HandleProgress, which keeps the bar in FState, and
 * ReportPosition turns Position over Total into a clamped percentage for OnProgress. A
 * process-wide instance is reached through GetInstance under a mutex.
 */
#include "foundation/installer_manager.h"

#include <mutex>
#include <vector>

#include "foundation/debug_log.h"
#include "foundation/process_messages.h"
#include "platform/rtl/rounding.h"

namespace lumora {

namespace {

// The GetInstance instance, guarded by GInstanceLock in GetInstance and in the destructor.
TInstallerManager* GInstance = nullptr;
std::mutex GInstanceLock;

// Accepts an optional sign followed by at least one digit and nothing else, so "", "+" and "12x"
// fail.
bool ParseInt32(const std::string& s, std::int32_t& out) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return false;
  std::int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    // Stops the int64 from growing without bound; 2147483648 is let through so that -2147483648
    // parses, and the check after the sign rejects it when positive.
    if (v > 2147483648LL) return false;
  }
  if (negative) v = -v;
  if (v > 2147483647LL) return false;
  out = static_cast<std::int32_t>(v);
  return true;
}

}  // namespace

bool ParseProgressString(const std::string& Text, TInstallProgressFields& Fields) {
  // Cleared first, so fields the text never reaches read 0; on failure Fields may hold part of the
  // text.
  Fields = {};
  std::vector<std::string> tokens;
  size_t at = 0;
  while (at < Text.size()) {
    const size_t end = std::min(Text.find(' ', at), Text.size());
    // Runs of blanks (the installer ends its texts with one) make no empty tokens.
    if (end > at) tokens.push_back(Text.substr(at, end - at));
    at = end + 1;
  }
  if (tokens.empty()) return false;
  for (size_t i = 0; i < tokens.size(); i += 2) {
    // Only the label's first character counts, so "1:" reads as label 1.
    const char label = tokens[i][0];
    if (label < '1' || label > '4') return false;
    // A label with no value left ends parsing with success, as in "1: 0 2:".
    if (i + 1 >= tokens.size()) return true;
    const std::string& value = tokens[i + 1];
    switch (label) {
      case '1':
        if (!ParseInt32(value, Fields.Field1)) return false;
        break;
      case '2':
        if (!ParseInt32(value, Fields.Field2)) return false;
        // For types 2 and 3 parsing stops after field 2, so "1: 3 2: 7 3: x" succeeds.
        if (Fields.Field1 == 2 || Fields.Field1 == 3) return true;
        break;
      case '3':
        if (!ParseInt32(value, Fields.Field3)) return false;
        // Type 1 stops after field 3, so "1: 1 2: 25 3: 1 4: x" still succeeds.
        if (Fields.Field1 == 1) return true;
        break;
      // Field 4 is the last one read; its parse decides the result.
      default: return ParseInt32(value, Fields.Field4);
    }
  }
  return true;
}

TInstallerManager::TInstallerManager() : FInstaller(CreateSystemWindowsInstaller()) {}

TInstallerManager::~TInstallerManager() {
  std::lock_guard<std::mutex> g(GInstanceLock);
  // Only the registered instance unregisters itself, so deleting it lets the next GetInstance
  // create a new one, while deleting any other instance leaves it alone.
  if (GInstance == this) GInstance = nullptr;
}

TInstallerManager* TInstallerManager::GetInstance() {
  std::lock_guard<std::mutex> g(GInstanceLock);
  if (GInstance == nullptr) GInstance = new TInstallerManager();
  return GInstance;
}

std::uint32_t TInstallerManager::InstallMSI(const std::string& FilePath) {
  // Cleared per installation; otherwise a previous run's ScriptRunning would make the next reset
  // start at the total.
  FState = {};
  FInstaller->SetInternalUI(INSTALLUILEVEL_FULL);
  FInstaller->SetExternalUI([this](std::uint32_t code, const std::string& text) { return HandleMessage(code, text); },
                            INSTALLLOGMODE_ALL);
  const std::uint32_t result = FInstaller->InstallProduct(FilePath, "");
  // The handler refers to this manager, which the caller frees after the installation.
  FInstaller->SetExternalUI(nullptr, 0);
  return result;
}

void TInstallerManager::Done(std::int32_t ErrorCode) {
  // Without a handler the completion is dropped.
  if (FOnDone) FOnDone(this, ErrorCode);
}

void TInstallerManager::MessageBox(const std::string& Text, const std::string& Caption, std::uint32_t Flags) {
  // The button returned by the handler is not used.
  if (FOnMessageBox) FOnMessageBox(Text, Caption, Flags);
}

void TInstallerManager::ReportPosition() {
  // A bar that runs backwards gives negative positions; the percentage stays within 0 to 100.
  std::int64_t p = rtl::RoundHalfEven(static_cast<double>(FState.Position) * 100.0 / static_cast<double>(FState.Total));
  if (p < 0) p = 0;
  if (p > 100) p = 100;
  if (FOnProgress) FOnProgress(this, static_cast<std::int32_t>(p));
}

void TInstallerManager::HandleProgress(const TInstallProgressFields& f) {
  TInstallProgressState& s = FState;
  switch (f.Field1) {
    // Field 2 is the new total and a field 3 of 0 means forward; a backward bar starts from the
    // total. After a reset that marked the script running, the new bar starts at its total: a
    // reset to 200 followed by one 10-tick step ends at 210, reported as 100.
    case 0: {  // reset
      const bool wasRunning = s.ScriptRunning;
      s.Total = f.Field2;
      s.Total64 = f.Field2;
      s.Forward = f.Field3 == 0;
      s.StartPosition = s.Forward ? 0 : s.Total;
      s.Position = wasRunning ? s.Total : s.StartPosition;
      s.ReportedTicks = 0;
      s.ScriptRunning = f.Field4 == 1;
      break;
    }
    case 1:  // action info
      if (f.Field3 == 1) {
        // A field 3 of 1 lets each ACTIONDATA advance by Step ticks, negated for a backward bar;
        // any other value stops those advances.
        s.Step = s.Forward ? f.Field2 : -static_cast<std::int64_t>(f.Field2);
        s.ActionDataEnabled = true;
      } else {
        s.ActionDataEnabled = false;
      }
      break;
    case 2:  // progress report
      // Until a reset gives a total, reports move nothing.
      if (s.Total != 0) {
        s.ReportedTicks += f.Field2;
        // Position is set from the accumulated ticks, discarding ACTIONDATA steps and the start
        // position: after 500 ticks and one 100-tick step (600), a 100-tick report gives 600
        // again.
        s.Position = s.Forward ? s.ReportedTicks : -s.ReportedTicks;
        ReportPosition();
      }
      break;
    default: break;
  }
}

int TInstallerManager::HandleMessage(std::uint32_t MessageCode, const std::string& Message) {
  // The bits inside the mask select the type; the remaining bits are passed as flags to the
  // message box, e.g. ERROR with 0x11 shows with flags 17.
  const std::uint32_t type = MessageCode & INSTALLMESSAGE_TYPEMASK;
  const std::uint32_t flags = MessageCode & ~INSTALLMESSAGE_TYPEMASK;
  DebugLog("InstallMSI mt: " + std::to_string(type));
  // Pumping here keeps the thread's windows served while the installation runs on this thread.
  ProcessMessages();
  switch (type) {
    case INSTALLMESSAGE_FATALEXIT:
      // An empty fatal text shows no box but still completes with DoneFatalExit.
      if (!Message.empty()) MessageBox(Message, "Fatal Error", flags);
      Done(DoneFatalExit);
      return 0;
    case INSTALLMESSAGE_ERROR:
      MessageBox(Message, "Error", flags);
      Done(DoneError);
      return 0;
    case INSTALLMESSAGE_WARNING:
      MessageBox(Message, "Warning", flags);
      Done(DoneWarning);
      return 0;
    case INSTALLMESSAGE_USER:
    case INSTALLMESSAGE_INFO: return 1;
    case INSTALLMESSAGE_FILESINUSE: Done(DoneFilesInUse); return 0;
    case INSTALLMESSAGE_RESOLVESOURCE: return 0;
    // Completes the installation yet answers 1, unlike files in use.
    case INSTALLMESSAGE_OUTOFDISKSPACE: Done(DoneOutOfDiskSpace); return 1;
    case INSTALLMESSAGE_ACTIONSTART: return 1;
    case INSTALLMESSAGE_ACTIONDATA:
      // Steps count only after a reset gave a total and action info enabled them.
      if (FState.Total != 0 && FState.ActionDataEnabled) {
        FState.Position += FState.Step;
        ReportPosition();
      }
      return 1;
    case INSTALLMESSAGE_PROGRESS: {
      TInstallProgressFields fields;
      if (ParseProgressString(Message, fields)) HandleProgress(fields);
      return 1;
    }
    case INSTALLMESSAGE_COMMONDATA:
    case INSTALLMESSAGE_INITIALIZE:
    case INSTALLMESSAGE_SHOWDIALOG:
    case INSTALLMESSAGE_INSTALLSTART:
    case INSTALLMESSAGE_INSTALLEND: return 1;
    case INSTALLMESSAGE_TERMINATE: Done(DoneTerminated); return 1;
    case INSTALLMESSAGE_RMFILESINUSE: Done(DoneRMFilesInUse); return 1;
    default:
      DebugLog("InstallMSI unknown mt: " + std::to_string(type), dlError);
      // The full code is logged as well, since the type alone loses the flag bits.
      DebugLog(static_cast<std::int64_t>(MessageCode), dlError);
      return 1;
  }
}

}  // namespace lumora
