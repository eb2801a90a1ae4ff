#pragma once
// The data object of a source-tree node for a drive.
#include <cstdint>
#include <string>

#include "platform/rtl/object.h"

namespace lumora {

enum TDriverInfoStatus { disNormal, disMiss };

class TDriverInfo : public rtl::TObject {
 public:
  std::string FID;        // identifier of the drive
  int32_t FV = 0;         // version number
  std::string FLocation;  // its path
  uint64_t FSize = 0;     // size in bytes
  uint32_t FCreateTime = 0;
  TDriverInfoStatus FStatus = disNormal;
};

}  // namespace lumora
