#include "backups/pumped_worker.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace lumora {

bool RunWhilePumping(const std::function<void(const std::atomic<bool>& cancel)>& work,
                     const TProcessMessagesHook& hook) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::atomic<bool> cancel{false};
  std::exception_ptr error;
  std::exception_ptr pumpError;
  std::thread worker([&] {
    try {
      work(cancel);
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(m);
    done = true;
    cv.notify_all();
  });
  {
    std::unique_lock<std::mutex> lock(m);
    while (!done) {
      cv.wait_for(lock, std::chrono::milliseconds(15));
      if (done) break;
      lock.unlock();
      // After a cancel the pump still runs: the worker may need a moment to notice, and the window must
      // not freeze meanwhile.
      try {
        if (!ProcessMessages(hook)) cancel = true;
      } catch (...) {
        // The worker must end before this frame goes: stop it, wait, then pass the error on.
        if (!pumpError) pumpError = std::current_exception();
        cancel = true;
      }
      lock.lock();
    }
  }
  worker.join();
  if (pumpError) std::rethrow_exception(pumpError);
  if (error) std::rethrow_exception(error);
  return !cancel;
}

}  // namespace lumora
