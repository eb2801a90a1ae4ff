/*
 * Sends trace lines to a sink chosen from the LUMORA_DEBUG_LOG environment variable: none,
 * standard error, or a file opened for appending. The sink is one process-wide object whose mutex
 * guards lazy loading, reloading and every write. DebugLog loads the sink on first use, and
 * WriteLine prefixes a local timestamp and a level letter to text that has passed through
 * RedactTrace. RedactTrace withholds a whole message that names a secret word or is not plain
 * text, and it replaces long hexadecimal or random-looking base64 runs with a marker.
 */
#include "foundation/debug_log.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace lumora {

namespace {

struct Sink {
  std::mutex lock;
  bool loaded = false;
  // -1 means there is no sink, and traces are dropped.
  int fd = -1;
  // Only a file opened by LoadSink is closed here; standard error is never closed.
  bool ownsFd = false;
};

Sink& TheSink() {
  static Sink sink;
  return sink;
}

void CloseSink(Sink& s) {
  if (s.ownsFd && s.fd >= 0) close(s.fd);
  s.fd = -1;
  s.ownsFd = false;
}

void LoadSink(Sink& s) {
  // Closing first keeps a reload from leaking the descriptor of a file opened earlier.
  CloseSink(s);
  s.loaded = true;
  const char* target = std::getenv("LUMORA_DEBUG_LOG");
  // An unset or empty variable leaves the sink off.
  if (!target || !*target) return;
  const std::string_view t(target);
  if (t == "stderr" || t == "-") {
    s.fd = STDERR_FILENO;
    return;
  }
  // O_NOFOLLOW: a planted symlink must not redirect the traces into another file.
  const int fd = open(target, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  // When open fails (a symlink at the path, a missing directory, no permission), fd stays -1 and
  // tracing stays silent.
  if (fd >= 0) {
    s.fd = fd;
    s.ownsFd = true;
  }
}

bool IsHex(unsigned char c) { return std::isxdigit(c) != 0; }
bool IsBase64(unsigned char c) { return std::isalnum(c) || c == '+' || c == '/' || c == '=' || c == '-' || c == '_'; }

int CharClass(unsigned char c) {
  if (std::isupper(c)) return 0;
  if (std::islower(c)) return 1;
  if (std::isdigit(c)) return 2;
  return 3;
}

// Random base64 or hex changes character class about every other character; names written in camel
// case (AESDecryptCBCPkcs5Padding) change it rarely.
bool LooksRandom(std::string_view run) {
  // The text counts as random when more than 40 percent of neighbouring pairs change class.
  // "AESDecryptCBCPkcs5Padding" has 25 characters and 6 changes; 60 is not above 100, so it is
  // kept as a name.
  size_t changes = 0;
  for (size_t i = 1; i < run.size(); ++i) {
    if (CharClass(static_cast<unsigned char>(run[i])) != CharClass(static_cast<unsigned char>(run[i - 1]))) {
      ++changes;
    }
  }
  return changes * 10 > run.size() * 4;
}

bool ContainsWord(std::string_view text, std::string_view word) {
  if (word.size() > text.size()) return false;
  // This matches anywhere in the text, not only whole words. Only the text is lowered, so every
  // word passed in must already be lower case.
  for (size_t i = 0; i + word.size() <= text.size(); ++i) {
    size_t j = 0;
    while (j < word.size() && std::tolower(static_cast<unsigned char>(text[i + j])) == word[j]) ++j;
    if (j == word.size()) return true;
  }
  return false;
}

// Valid UTF-8 without control characters (tab aside).
bool IsPlainText(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
      ++i;
      continue;
    }
    size_t extra;
    // The lead bytes 0xC0 and 0xC1 are refused, and 0xF4 is the highest four-byte lead accepted.
    if ((c & 0xE0) == 0xC0 && c >= 0xC2) {
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
    } else if ((c & 0xF8) == 0xF0 && c <= 0xF4) {
      extra = 3;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text fails.
    if (i + extra >= text.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

void WriteLine(Sink& s, int level, std::string_view text) {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  tm local{};
  localtime_r(&tv.tv_sec, &local);
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d %c ", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(tv.tv_usec / 1000),
                level == dlError ? 'E' : 'I');
  std::string line(stamp);
  line += RedactTrace(text);
  line += '\n';
  // One write per line keeps lines whole when several processes append to one file.
  const ssize_t ignored = write(s.fd, line.data(), line.size());
  (void)ignored;
}

}  // namespace

std::string RedactTrace(std::string_view msg) {
  static constexpr std::array<std::string_view, 8> kSecretWords = {"password", "passwd", "passcode", "passphrase",
                                                                   "secret",   "keybag", "wpky",     "private key"};
  // The secret-word and plain-text checks come first because they discard the whole message, not
  // just a run.
  for (std::string_view w : kSecretWords) {
    if (ContainsWord(msg, w)) return "[withheld]";
  }
  // Binary bytes in a trace are data, never a phrase.
  if (!IsPlainText(msg)) return "[withheld]";

  std::string out;
  out.reserve(msg.size());
  size_t i = 0;
  while (i < msg.size()) {
    const unsigned char c = static_cast<unsigned char>(msg[i]);
    if (!IsBase64(c)) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    size_t end = i;
    bool allHex = true;
    // A run is the longest stretch of base64 characters, and these include '-', '_' and '='.
    while (end < msg.size() && IsBase64(static_cast<unsigned char>(msg[end]))) {
      allHex = allHex && IsHex(static_cast<unsigned char>(msg[end]));
      ++end;
    }
    const std::string_view run = msg.substr(i, end - i);
    // A run under 16 characters is always kept. "0000-1111" is one 9-character run and stays,
    // while 32 hexadecimal digits become "[redacted]".
    if ((allHex && run.size() >= 16) || (run.size() >= 16 && LooksRandom(run))) {
      out += "[redacted]";
    } else {
      out += run;
    }
    i = end;
  }
  return out;
}

void DebugLog(std::string_view msg, int level) {
  Sink& s = TheSink();
  // The lock covers loading and the write, so lines from threads of this process do not
  // interleave.
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.loaded) LoadSink(s);
  if (s.fd < 0) return;
  WriteLine(s, level, msg);
}

// A null pointer traces an empty message.
void DebugLog(const char* msg, int level) { DebugLog(std::string_view(msg ? msg : ""), level); }
void DebugLog(const std::string& msg, int level) { DebugLog(std::string_view(msg), level); }
void DebugLog(int32_t value, int level) { DebugLog(std::to_string(value), level); }
void DebugLog(int64_t value, int level) { DebugLog(std::to_string(value), level); }

void OutputDebugString(std::string_view msg) { DebugLog(msg, dlInfo); }

bool DebugSinkEnabled() {
  Sink& s = TheSink();
  std::lock_guard<std::mutex> guard(s.lock);
  // The sink is loaded lazily here too, so the answer matches what the first DebugLog would do.
  if (!s.loaded) LoadSink(s);
  return s.fd >= 0;
}

void ReloadDebugSink() {
  Sink& s = TheSink();
  std::lock_guard<std::mutex> guard(s.lock);
  LoadSink(s);
}

}  // namespace lumora
