#pragma once
// A scratch folder per test, removed with everything in it afterwards.
#include <sys/stat.h>

#include <string>

#include "testing/support/temp_dir.h"

namespace lumora::testing {

// The folder ends with "/", as the form's own folders do.
class TScratchFolder {
 public:
  TScratchFolder() : dir_("lumora-mw"), path_(dir_.Path() + "/") {}
  const std::string& Path() const { return path_; }

 private:
  testsupport::TempDir dir_;
  std::string path_;
};

inline void WriteText(const std::string& path, const std::string& text) { testsupport::WriteFile(path, text); }
inline std::string ReadText(const std::string& path) { return testsupport::ReadFile(path); }

inline bool Exists(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace lumora::testing
