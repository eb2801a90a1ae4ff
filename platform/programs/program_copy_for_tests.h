#pragma once
// Tests only: a built program (from $LUMORA_BIN_DIR) copied into a temporary folder under a name of its own.
// A client stops its helper by ending every process of the program's file name; with the copy's name that
// can only ever reach the processes this test started, never those of tests running beside it.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/support/temp_dir.h"

namespace helper::testing {

class TProgramCopy {
 public:
  explicit TProgramCopy(const std::string& programName) {
    const char* bin = std::getenv("LUMORA_BIN_DIR");
    static int serial = 0;
    FName = programName + "-t" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    std::filesystem::copy_file(std::string(bin ? bin : ".") + "/" + programName, FFolder + FName);
  }
  TProgramCopy(const TProgramCopy&) = delete;
  TProgramCopy& operator=(const TProgramCopy&) = delete;

  const std::string& Folder() const { return FFolder; }  // ends with "/"
  const std::string& Name() const { return FName; }
  std::string Path() const { return FFolder + FName; }

 private:
  testsupport::TempDir FDir{"lumora-progcopy"};
  std::string FFolder = FDir.Path() + "/";
  std::string FName;
};

}  // namespace helper::testing
