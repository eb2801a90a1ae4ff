#pragma once
// Long work runs on the GUI thread and keeps the window responsive by processing pending messages now and
// then. It goes through one hook so that the program can also pump its toolkit's events and let the user
// stop the work: the hook returns false when the work should stop.
#include <functional>

namespace lumora {

using TProcessMessagesHook = std::function<bool()>;

// The process-wide hook; an empty one restores the default, which delivers the calling thread's pending
// window messages (win::ProcessPendingMessages) and never stops the work.
void SetProcessMessagesHook(TProcessMessagesHook hook);

// Runs the given hook, or the process-wide one when it is empty. False: stop the work.
bool ProcessMessages(const TProcessMessagesHook& hook = {});

// Waits that long while the window goes on answering (messages processed every 10 ms).
void PauseWithMessages(int milliseconds);

}  // namespace lumora
