/*
 * Pumps messages through a per-call hook when one is given, otherwise through the process-wide
 * hook, otherwise through the platform's pending-message delivery, which never asks to stop.
 */
#include "foundation/process_messages.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/win/messages.h"

namespace lumora {

namespace {

std::mutex gHookLock;
TProcessMessagesHook gHook;

}  // namespace

void SetProcessMessagesHook(TProcessMessagesHook hook) {
  std::lock_guard<std::mutex> guard(gHookLock);
  gHook = std::move(hook);
}

bool ProcessMessages(const TProcessMessagesHook& hook) {
  if (hook) return hook();
  // The global hook is copied under the lock and called outside it, so a hook that calls
  // SetProcessMessagesHook itself cannot deadlock.
  TProcessMessagesHook global;
  {
    std::lock_guard<std::mutex> guard(gHookLock);
    global = gHook;
  }
  if (global) return global();
  win::ProcessPendingMessages();
  return true;
}

void PauseWithMessages(int milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // A zero or negative duration returns at once without processing any message.
  while (std::chrono::steady_clock::now() < end) {
    ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace lumora
