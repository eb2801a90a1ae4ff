/*
 * Saves and restores single environment variables, and builds on that to point the message layer's
 * variables at private folders. RuntimeFolders does it per object, and its ScopedEnv members put
 * the old values back when it goes; UseScratchUser does it for the rest of the process and
 * restores nothing.
 */
#include "testing/support/scoped_env.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace testsupport {

// Delegating first records and unsets the old value, so the destructor restores that value even
// though this constructor then overwrites it.
ScopedEnv::ScopedEnv(std::string name, const std::string& value) : ScopedEnv(std::move(name)) {
  setenv(FName.c_str(), value.c_str(), 1);
}

ScopedEnv::ScopedEnv(std::string name) : FName(std::move(name)) {
  if (const char* old = std::getenv(FName.c_str())) FPrevious = old;
  unsetenv(FName.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (FPrevious) {
    setenv(FName.c_str(), FPrevious->c_str(), 1);
  } else {
    unsetenv(FName.c_str());
  }
}

namespace {

// mkdir fails when the path already exists, so each folder returned here is a fresh one with mode
// at most 0700.
std::string MakePrivateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0) throw std::runtime_error("cannot make " + path + ": " + std::strerror(errno));
  return path;
}

}  // namespace

void UseScratchUser(const std::string& root) {
  // Each pair is a folder name appended to root (so root must end with "/") and the variable set
  // to it; e.g. root "/tmp/u/" gives XDG_RUNTIME_DIR=/tmp/u/run.
  static constexpr const char* kFolders[][2] = {{"run", "XDG_RUNTIME_DIR"},  {"registry", "LUMORA_REGISTRY_DIR"},
                                                {"share", "XDG_DATA_HOME"},  {"config", "XDG_CONFIG_HOME"},
                                                {"state", "XDG_STATE_HOME"}, {"home", "HOME"}};
  for (const auto& [folder, variable] : kFolders) {
    const std::string path = root + folder;
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) throw std::runtime_error("cannot make " + path + ": " + ec.message());
    setenv(variable, path.c_str(), 1);
  }
  // The message layer refuses a runtime folder that others could enter.
  if (chmod((root + "run").c_str(), 0700) != 0)
    throw std::runtime_error("cannot make " + root + "run private: " + std::strerror(errno));
}

RuntimeFolders::RuntimeFolders(Which which, std::string_view prefix) : FRoot(prefix) {
  if (which & kRuntime) {
    FRuntime = MakePrivateFolder(FRoot / "runtime");
    FRuntimeVariable.emplace("XDG_RUNTIME_DIR", FRuntime);
  }
  if (which & kRegistry) {
    FRegistry = MakePrivateFolder(FRoot / "registry");
    FRegistryVariable.emplace("LUMORA_REGISTRY_DIR", FRegistry);
  }
}

}  // namespace testsupport
