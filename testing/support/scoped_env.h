#pragma once
// Tests only: environment variables set for a scope, and the message layer's per-user folders (windows'
// sockets and locks, settings hives) moved into a private temporary folder, so parallel test programs never
// meet. Child processes started meanwhile inherit whatever is set, as with setenv.
#include <optional>
#include <string>
#include <string_view>

#include "testing/support/temp_dir.h"

namespace testsupport {

// Sets a variable (or, without a value, unsets it) for the object's lifetime; then puts back the value it
// had, or unsets it again when it had none.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value);
  explicit ScopedEnv(std::string name);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string FName;
  std::optional<std::string> FPrevious;
};

// $XDG_RUNTIME_DIR and/or $LUMORA_REGISTRY_DIR pointed at fresh folders "runtime" and "registry" (both 0700)
// of one temporary folder for the object's lifetime; the previous values come back afterwards.
class RuntimeFolders {
 public:
  enum Which { kRuntime = 1, kRegistry = 2, kBoth = kRuntime | kRegistry };
  explicit RuntimeFolders(Which which = kBoth, std::string_view prefix = "lumora-rt");

  // The folders set; "" for one not asked for.
  const std::string& Runtime() const { return FRuntime; }
  const std::string& Registry() const { return FRegistry; }
  // The temporary folder holding both, free for a test's other files.
  const TempDir& Root() const { return FRoot; }

 private:
  TempDir FRoot;
  std::string FRuntime, FRegistry;
  std::optional<ScopedEnv> FRuntimeVariable, FRegistryVariable;
};

// A whole user of the program under test in one folder, for a test program or a benchmark from start to end:
// the runtime folder (0700), settings hives, data, config, state and home made under root (which ends with
// "/") and $XDG_RUNTIME_DIR, $LUMORA_REGISTRY_DIR, $XDG_DATA_HOME, $XDG_CONFIG_HOME, $XDG_STATE_HOME and $HOME
// pointed at them, for this process and the programs it starts. Throws std::runtime_error when a folder cannot
// be made.
void UseScratchUser(const std::string& root);

}  // namespace testsupport
