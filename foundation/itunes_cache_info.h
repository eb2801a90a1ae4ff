#pragma once
// The data object of a source-tree node for one iTunes "iPod Photo Cache" folder; the node frees it.
#include <string>

#include "platform/rtl/object.h"

namespace lumora {

class TiTunesCacheInfo : public rtl::TObject {
 public:
  // The full path of the cache folder.
  std::string Path;
};

}  // namespace lumora
