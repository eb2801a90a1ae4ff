#pragma once
// Tests only: a built program (from $LUMORA_BIN_DIR, or a folder given) copied into a temporary folder under a
// name of its own.
// A client stops its helper by ending every process of the program's file name; with the copy's name that
// can only ever reach the processes this test started, never those of tests running beside it.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/support/temp_dir.h"

namespace helper::testing {

class TProgramCopy {
 public:
  // fromFolder: where the program is ("": $LUMORA_BIN_DIR, the programs' folder).
  explicit TProgramCopy(const std::string& programName, std::string fromFolder = {}) {
    if (fromFolder.empty()) {
      const char* bin = std::getenv("LUMORA_BIN_DIR");
      fromFolder = bin ? bin : ".";
    }
    static int serial = 0;
    FName = programName + "-t" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    std::filesystem::copy_file(fromFolder + "/" + programName, FFolder + FName);
  }
  TProgramCopy(const TProgramCopy&) = delete;
  TProgramCopy& operator=(const TProgramCopy&) = delete;

  const std::string& Folder() const { return FFolder; }  // ends with "/"
  const std::string& Name() const { return FName; }
  std::string Path() const { return FFolder + FName; }
  // A running process of the copy (0 when none): tests stop it (SIGSTOP) to stand in for a helper that stalls.
  pid_t RunningPid() const {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
      const std::string pid = entry.path().filename().string();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code unreadable;
      const auto exe = std::filesystem::read_symlink(entry.path() / "exe", unreadable);
      if (!unreadable && exe.filename() == FName) return static_cast<pid_t>(std::stol(pid));
    }
    return 0;
  }

 private:
  testsupport::TempDir FDir{"lumora-progcopy"};
  std::string FFolder = FDir.Path() + "/";
  std::string FName;
};

// A helper that starts and never shows its window (helper_client_test_windowless.cpp, built beside the test
// programs), copied as above: each of its starts, by the process's id.
class TWindowlessHelper : public TProgramCopy {
 public:
  TWindowlessHelper() : TProgramCopy("helper_client_test_windowless", TestsFolder()) {}

  std::vector<pid_t> Starts() const {
    const std::string mark = Name() + ".started-";
    std::vector<pid_t> pids;
    for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(mark, 0) == 0) pids.push_back(static_cast<pid_t>(std::stol(name.substr(mark.size()))));
    }
    return pids;
  }

 private:
  static std::string TestsFolder() {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).parent_path().string();
  }
};

}  // namespace helper::testing
