#pragma once
// Starting, waiting for and ending programs.
//
// A program is started with an argument list, never through a shell. Its show mode (SW_HIDE …) travels in
// the environment variable LUMORA_SHOWCMD; the child reads it with GetStartupShowMode, which also removes it
// so that the child's own children do not inherit it.
//
// Every child started here is reaped by a thread of this module as soon as it ends, whether or not anyone
// waits for it, so none is left as a zombie; WaitForProcess reads the exit code that thread recorded.
#include <sys/types.h>

#include <string>
#include <vector>

namespace win {

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_NORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_MAXIMIZE = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWMINNOACTIVE = 7;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;
inline constexpr int SW_SHOWDEFAULT = 10;
inline constexpr int SW_FORCEMINIMIZE = 11;

// The environment variable that carries the show mode to a child.
inline constexpr const char* kShowCmdVariable = "LUMORA_SHOWCMD";

// Starts program (a path; a bare name is looked up in PATH) with args as its arguments after argv[0],
// in workDir ("" = this process's folder), with the show mode. Returns the child's pid, or -1 with the
// reason in *error (missing program, missing folder …).
pid_t StartProcess(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
                   int showMode, std::string* error = nullptr);

// Waits up to timeoutMs (< 0: without limit) for a child started by StartProcess to end. True when it has
// ended, with *exitCode its exit status, or 128 + the signal number when a signal ended it. False on
// timeout and for a pid that StartProcess did not return.
bool WaitForProcess(pid_t pid, int timeoutMs, int* exitCode = nullptr);

// The show mode this process was started with (SW_SHOWDEFAULT when none was passed). The first call reads
// and removes LUMORA_SHOWCMD; later calls return the same value. Call it early, before other threads run,
// because it changes the environment.
int GetStartupShowMode();

// Ends with SIGKILL every process of this user (same real uid; root's own only, too) whose program file has
// the name given, other than this process. The name is compared with the file name of the process's
// executable (not the 15-character command name), exactly; a name ending in ".exe" in any case also matches
// without that ending; a name with "/" is compared with the whole executable path. Returns how many were
// signalled.
int KillProcessByName(const std::string& name);

// Ends (SIGKILL) one child that StartProcess started and that has not ended yet. False for any other pid, also
// for a child that has already ended: a pid is never signalled once it may belong to another process.
bool TerminateProcess(pid_t pid);

// True when a process that KillProcessByName would end exists.
bool IsProcessRunning(const std::string& name);

pid_t GetCurrentProcessId();

}  // namespace win
