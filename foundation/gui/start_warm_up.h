#pragma once
// Readies, on a thread of its own while the toolkit starts, what the window's first pictures and texts would
// otherwise wait for on the GUI thread: the system's font configuration (about 3 ms) and the toolkit's picture
// readers (about 1 ms, a look through its plugins). Both are safe from any thread and then found ready.
#include <thread>

namespace lumora {

class TStartWarmUp {
 public:
  TStartWarmUp();
  // Waits for the work to end; done before the first text is measured, so that nothing is readied twice.
  void Wait();
  ~TStartWarmUp() { Wait(); }
  TStartWarmUp(const TStartWarmUp&) = delete;
  TStartWarmUp& operator=(const TStartWarmUp&) = delete;

 private:
  std::thread thread_;
};

}  // namespace lumora
