#pragma once
// Loads the system's font configuration on a thread of its own while the toolkit starts: the first text the
// window measures would otherwise wait about 3 ms for it on the GUI thread. The font library is the one the
// toolkit already uses; where the toolkit has none, nothing is done.
#include <thread>

namespace lumora {

class TFontWarmUp {
 public:
  TFontWarmUp();
  // Waits for the loading to end; done before the first text is measured, so that it is never loaded twice.
  void Wait();
  ~TFontWarmUp() { Wait(); }
  TFontWarmUp(const TFontWarmUp&) = delete;
  TFontWarmUp& operator=(const TFontWarmUp&) = delete;

 private:
  std::thread thread_;
};

}  // namespace lumora
