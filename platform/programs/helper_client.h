#pragma once
// The main side of one helper program (Ostlink, Zentrix, Kelvex): its window found by class and title, the
// program started hidden with its start token and this process (win::HostArguments) as its arguments, stopped
// by ending the processes of its file name, and WM_COPYDATA requests sent to its window. Each program's own
// client (connector_client.h, converter_client.h, kelvex_client.h) adds its rules of when to look, when to
// start and what to send.
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/win/messages.h"

namespace helper {

// How the window is looked for after a start: `tries` looks, `pauseMs` apart (before each look when
// pauseFirst, else after each look that fails).
struct THelperLooks {
  int tries = 5;
  int pauseMs = 200;
  bool pauseFirst = false;
};

struct THelperProgram {
  std::string windowClass;
  std::string windowTitle;
  std::string programPath;  // the program file; processes of its file name are the ones stopped
  std::string workDir;      // "" = this process's folder
  std::string startToken;   // the first argument
  THelperLooks looks;
};

// The arguments a helper is started with: its start token, then this process as its host, so that the helper
// ends once this process is gone, even when that happens before the helper has begun to watch.
std::vector<std::string> StartArguments(const std::string& startToken);

// How long Stop keeps ending processes while the window is still there.
inline constexpr int kStopBoundMs = 2000;
// How long a start waits, in all, for the window of a program that is still starting once its looks are over
// (the default of Start's boundMs).
inline constexpr int kStartBoundMs = 15000;

class THelperClient {
 public:
  explicit THelperClient(THelperProgram program);
  // A program this client started, or whose window it knows, is stopped.
  ~THelperClient();
  THelperClient(const THelperClient&) = delete;
  THelperClient& operator=(const THelperClient&) = delete;

  const THelperProgram& Program() const { return FProgram; }
  // The window known now (0: none). The handle is a plain value: worker threads may send to it.
  win::HWND Window() const { return FWindow; }
  // Looks for the window and keeps what it found (0 when there is none).
  win::HWND Find();
  // Starts the program hidden, then looks for its window as Program().looks says. The window, or 0 when the
  // program could not be started (the reason in *error) or its window did not appear in time.
  // With stillWanted, the pauses between the looks are cut into short slices, each of which first asks
  // stillWanted(); a program that is still running when the looks are over (a loaded machine may take longer to
  // load it and its libraries) goes on being looked for the same way, within boundMs of its start.
  // stillWanted may process the caller's messages, and gives the start up by returning false (Stop, closing).
  // A program that ended is not waited for; one given up on (its window did not appear in time, or
  // stillWanted gave it up) is ended and reaped before Start returns, so that no start leaves a process
  // behind. Without stillWanted the looks only pause, and a program whose window is late is left running:
  // a later Find may still find it.
  win::HWND Start(std::string* error = nullptr, const std::function<bool()>& stillWanted = {},
                  int boundMs = kStartBoundMs);
  // While the window is there (the one known, or one found): ends every process of this user with the
  // program's file name, and looks again; gives up after kStopBoundMs (a window of that class may belong to
  // another program). The program this client started is also ended and waited for (within the same bound),
  // stalled or not. Then the window is forgotten.
  void Stop();

  // WM_COPYDATA with dwData code and the bytes (lpData null when there are none), sent synchronously. A
  // missing window sends nothing and gives 0.
  static win::LRESULT SendCopyData(win::HWND window, win::ULONG_PTR code, const void* data, std::size_t size);
  // The same, giving up after timeoutMs, or once *cancel becomes true (set by another thread): false when the
  // window is gone or did not answer in time.
  static bool SendCopyDataTimeout(win::HWND window, win::ULONG_PTR code, const void* data, std::size_t size,
                                  unsigned timeoutMs, win::LRESULT* result, const std::atomic<bool>* cancel = nullptr);

 private:
  THelperProgram FProgram;
  std::string FProgramName;
  win::HWND FWindow = 0;
  bool FStarted = false;
  pid_t FPid = -1;  // the program this client started last

  // Ends the program one start started and gave up on, and waits until it is reaped.
  void EndGivenUp(pid_t pid);
};

}  // namespace helper
