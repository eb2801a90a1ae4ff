#pragma once
// The trace hook. Callers trace a short fixed text at every failure path; the program as shipped records
// nothing and every call returns at once. A developer can route the traces to a sink by setting the
// environment variable LUMORA_DEBUG_LOG before start: "stderr" (or "-") for the standard error stream,
// anything else is a file path that is appended to (created owner-only). The sink withholds any trace that
// could carry a secret: see RedactTrace.
#include <cstdint>
#include <string>
#include <string_view>

namespace lumora {

// Trace levels.
constexpr int dlInfo = 0;
constexpr int dlError = 1;

// Text and 8-bit text are both byte strings here; the number forms trace the number in decimal.
void DebugLog(std::string_view msg, int level = dlInfo);
void DebugLog(const char* msg, int level = dlInfo);
void DebugLog(const std::string& msg, int level = dlInfo);
void DebugLog(int32_t value, int level = dlInfo);
void DebugLog(int64_t value, int level = dlInfo);

// The developer's debug-string channel (what a debugger would show): the same sink as DebugLog.
void OutputDebugString(std::string_view msg);

// True while the developer sink is switched on.
bool DebugSinkEnabled();
// Re-reads LUMORA_DEBUG_LOG (the variable is read once, at the first trace; tests switch it).
void ReloadDebugSink();

// What the sink records for a trace: texts that mention a password, passcode, passphrase, secret, keybag
// or key material are replaced by "[withheld]"; long runs of hexadecimal or base64 characters (keys,
// salts, wrapped keys, digests, record identifiers) by "[redacted]"; bytes outside printable ASCII and
// UTF-8 by "?". Trace texts are short fixed phrases, so nothing a developer needs is lost.
std::string RedactTrace(std::string_view msg);

}  // namespace lumora
