// Started by the process and lock tests. What it does is chosen by LUMORA_TEST_CHILD_MODE (so that the
// argument list stays the test's own), and it writes what it saw as JSON to the file LUMORA_TEST_REPORT:
//   report  its arguments, working folder and show mode; exits with LUMORA_TEST_EXIT
//   sleep   writes {} and waits until it is killed
//   lock    takes the instance lock LUMORA_TEST_LOCK, writes its state and waits until it is killed
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/win/instance_lock.h"
#include "platform/win/process.h"

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

void WriteReport(const nlohmann::json& report) {
  std::string file = Env("LUMORA_TEST_REPORT");
  if (file.empty()) return;
  std::string tmp = file + ".tmp";
  {
    std::ofstream out(tmp);
    out << report.dump();
  }
  std::rename(tmp.c_str(), file.c_str());  // the test polls for the file: it must appear whole
}

}  // namespace

int main(int argc, char** argv) {
  const int show = win::GetStartupShowMode();
  const std::string mode = Env("LUMORA_TEST_CHILD_MODE");
  if (mode == "sleep") {
    WriteReport(nlohmann::json::object());
    for (;;) pause();
  }
  if (mode == "lock") {
    win::TInstanceLock lock(Env("LUMORA_TEST_LOCK"));
    WriteReport({{"state", static_cast<int>(lock.State())}});
    for (;;) pause();
  }
  nlohmann::json args = nlohmann::json::array();
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  char cwd[4096];
  WriteReport({{"args", args},
               {"cwd", getcwd(cwd, sizeof cwd) != nullptr ? cwd : ""},
               {"show", show},
               {"showVariableLeft", std::getenv(win::kShowCmdVariable) != nullptr}});
  return std::atoi(Env("LUMORA_TEST_EXIT").c_str());
}
