#pragma once
// Runs one program with an argument list (never a shell) and hands its output and error output to callers
// as they arrive, within an optional time limit after which it is killed. The child dies with this process
// (so a stopped tool leaves no 7-Zip behind) and runs with a UTF-8 locale, so names reach us as UTF-8.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace archive_tool {

struct TCapturedRun {
  bool started = false;
  bool timedOut = false;  // killed at the time limit
  bool stopped = false;   // killed because keepGoing said so
  int exitCode = -1;      // the exit status, or 128 + the signal that ended it
  std::string error;      // why it could not be started
};

// program is looked up in PATH when it has no "/". timeoutMs < 0: no limit. keepGoing, when given, is asked at
// least every kKeepGoingCheckMs while the program runs; false kills it.
inline constexpr int kKeepGoingCheckMs = 100;
TCapturedRun RunCaptured(const std::string& program, const std::vector<std::string>& args, int timeoutMs,
                         const std::function<void(std::string_view)>& onOutput,
                         const std::function<void(std::string_view)>& onErrorOutput,
                         const std::function<bool()>& keepGoing = {});

}  // namespace archive_tool
