#pragma once
// Long work that must not run on the GUI thread (the password key derivation) runs on a worker while the
// GUI thread keeps processing messages, so the window stays alive and the user can stop the work.
#include <atomic>
#include <functional>

#include "foundation/process_messages.h"

namespace lumora {

// Runs work on a worker thread and processes messages through hook (the installed pump when it is empty)
// every few milliseconds until the worker has ended. When the pump answers false, cancel is set for the
// work to see; the pumping goes on until the work has noticed it and returned, so a slow stop never
// freezes the window. False when the work was cancelled. An exception of the work reaches the caller.
bool RunWhilePumping(const std::function<void(const std::atomic<bool>& cancel)>& work,
                     const TProcessMessagesHook& hook = {});

}  // namespace lumora
