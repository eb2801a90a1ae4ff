#pragma once
// TOrbImage: the platform's picture control with two fields free for its user (what the picture stands for).
#include <string>

#include "platform/vcl/stdctrls.h"

namespace lumora {

class TOrbImage : public vcl::TImage {
 public:
  explicit TOrbImage(vcl::TComponent* AOwner) : vcl::TImage(AOwner) {}
  void* FData = nullptr;
  std::string FDataString;
};

}  // namespace lumora
