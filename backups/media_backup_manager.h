#pragma once
// A placeholder for a reader of media backups: the main window makes one with its form and frees it.
#include <string>

#include "platform/rtl/object.h"

namespace lumora {

class TMediaBackupManager : public rtl::TObject {
 public:
  TMediaBackupManager() = default;
  void LoadMediaDB(const std::string&) {}
};

}  // namespace lumora
