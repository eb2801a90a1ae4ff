#include "foundation/gui/start_warm_up.h"

#include <dlfcn.h>

#include <QImageReader>

namespace lumora {

TStartWarmUp::TStartWarmUp() {
  // The font library is the one the toolkit already uses; where it has none, there is nothing to ready.
  using TFcInit = int (*)();
  auto fcInit = reinterpret_cast<TFcInit>(dlsym(RTLD_DEFAULT, "FcInit"));
  thread_ = std::thread([fcInit] {
    if (fcInit != nullptr) fcInit();
    QImageReader::supportedImageFormats();
  });
}

void TStartWarmUp::Wait() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace lumora
