#include "foundation/gui/font_warm_up.h"

#include <dlfcn.h>

namespace lumora {

TFontWarmUp::TFontWarmUp() {
  // fontconfig's set-up is safe from any thread, and the toolkit then finds it done.
  using TFcInit = int (*)();
  auto init = reinterpret_cast<TFcInit>(dlsym(RTLD_DEFAULT, "FcInit"));
  if (init != nullptr) thread_ = std::thread([init] { init(); });
}

void TFontWarmUp::Wait() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace lumora
