/*
 * Holds one process-wide hook under a mutex; PListMessageBox hands text to it, or traces the text
 * as an error when no hook is set.
 */
#include "backups/plist_message_box.h"

#include <mutex>
#include <utility>

#include "foundation/debug_log.h"

namespace lumora {

namespace {

std::mutex gLock;
TPListMessageBoxHook gHook;

}  // namespace

void SetPListMessageBoxHook(TPListMessageBoxHook hook) {
  std::lock_guard<std::mutex> guard(gLock);
  gHook = std::move(hook);
}

void PListMessageBox(const std::string& text) {
  TPListMessageBoxHook hook;
  {
    std::lock_guard<std::mutex> guard(gLock);
    // Copied under the lock so the hook runs after the lock is released.
    hook = gHook;
  }
  if (hook) {
    hook(text);
    return;
  }
  DebugLog("Message box: " + text, dlError);
}

}  // namespace lumora
