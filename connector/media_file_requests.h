#pragma once
// Commands 201 and 211 (one media file with its fallback locations) and 200 (a byte range of a device file).
#include <optional>
#include <string>
#include <vector>

#include "platform/mobiledevice/mobile_device.h"

namespace connector {

struct TCopyAttempt {
  std::string devicePath;
  std::string localPath;
};

// The attempts for device path D and local path L, in order: 16 for a shared-album file, else 12.
std::vector<TCopyAttempt> FallbackChain(const std::string& devicePath, const std::string& localPath);

// Runs the chain for a payload D "|" L ("\" in L becomes "/"); the local path written, or none when every
// attempt failed or the payload has no "|".
std::optional<std::string> CopyMediaFile(const md::AFCConnectionRef& connection, const std::string& payload);

// Command 201 or 211 with its payload (none: refused as malformed). 201 ends with report 206.
void HandleMediaFileRequest(const md::AFCConnectionRef& connection, unsigned code,
                            const std::optional<std::string>& payload);

// Command 200: D "<" offset ">" length "|" L. Ends with report 205 whatever happened.
void HandleByteRangeRequest(const md::AFCConnectionRef& connection,
                            const std::optional<std::string>& payload);

}  // namespace connector
