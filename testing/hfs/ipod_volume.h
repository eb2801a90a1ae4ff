#pragma once
// The contents of a Mac-formatted iPod's volume for tests: iPod_Control with a little of what a real one
// holds, and a Photos folder with a Photo Database whose thumbnails lie in an .ithmb file, both from the
// media catalogue's fixture builders, plus a larger full-resolution picture.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "testing/hfs/hfs_volume_writer.h"

namespace lumora::testing {

struct TIpodVolumeContent {
  bool ipodControl = true;
  bool photoDatabase = true;             // Photos/Photo Database (its thumbnails are written either way)
  size_t fullResolutionBytes = 3 << 20;  // one full-resolution file of this size; 0 for none
  int pictures = 3;                      // thumbnails in Photos/Thumbs/F1019_1.ithmb, all in one album
};

// Adds the content to the writer. Returns every file added, by its path inside the volume.
std::map<std::string, std::vector<uint8_t>> FillIpodVolume(THfsVolumeWriter& writer,
                                                           const TIpodVolumeContent& content = {});

// Bytes that look like nothing in particular, the same for the same seed.
std::vector<uint8_t> PseudoRandomBytes(size_t size, uint32_t seed);

}  // namespace lumora::testing
