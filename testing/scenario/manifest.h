#pragma once
// The manifest of a written scenario: JSON that tells an end-to-end test (or a person) what each source
// holds without asking the code under test. Per asset: id, device path, file name, the name a copy from the
// device gives it, type, Live Photo flag and movie path, taken time (seconds since 1970 UTC and as text),
// size, albums and persons by name, thumbnail record and seed, and the size and SHA-256 of its file (and of
// its movie); then the albums and persons with their assets, the pictures of the older photo databases, and
// where each source was written.
#include <string>

#include "testing/scenario/scenario.h"
#include "testing/scenario/sources.h"

namespace lumora::scenario {

// Where the sources were written; an empty path: not written.
struct TManifestSources {
  std::string devices;  // the folder to name in LUMORA_SIMULATED_DEVICES
  TDeviceOptions device;
  std::string backup;
  std::string encryptedBackup;  // its password is not recorded
  TDeviceOptions encryptedDevice;
  std::string windowsIpod;
  std::string macIpodImage;
  std::string photoCache;
};

std::string ManifestJson(const TScenario& scenario, const TManifestSources& sources);

}  // namespace lumora::scenario
