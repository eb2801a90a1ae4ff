#pragma once
// Commands 1012 (the copy's folder), 201 and 211 (one media file with its fallback locations) and 200 (a byte
// range of a device file). Their local paths are Lumora's, but the requests carry names a device chose: a path
// is taken only when it lies inside the folder Lumora named for it (the copy's folder for 201 and 211, the data
// folder for 200), with no link on the way, and a file of the copy never replaces anything. The copy's folder
// is opened once, when 1012 names it, and taken only when it is the very folder Lumora holds open (the
// identity 1012 gives); the connector holds it from then on. A file of the copy is written in its folder as
// entered from that held folder by descriptor when the request runs (rtl::OpenTargetFolder), never by a path
// looked up again, so that the copy's folder, or a folder below it, swapped for a link meanwhile cannot lead
// it elsewhere.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/mobiledevice/mobile_device.h"
#include "platform/rtl/file_io.h"
#include "platform/win/messages.h"

namespace ostlink {

// The copy's folder as the connector holds it: the folder opened when 1012 named it, and the path it was named by
// (which the local paths of 201 and 211 begin with).
struct TCopyFolder {
  std::string path;
  rtl::TFileHandle folder;
};
// Shared: a command keeps the folder it started with while a command run inside it (between its chunks) names
// another.
using PCopyFolder = std::shared_ptr<const TCopyFolder>;

// Command 1012 with its payload (none: refused as malformed): what the connector holds from now on, and the
// send's result (kCopyFolderHeld, kCopyFolderReleased, or a refusal's kind: kCopyFolderRefused,
// kCopyFolderUnidentified, kCopyFolderNotOpened + errno). The folder is taken only when its path leads to the
// folder identified; a refusal holds nothing and prints its reason to standard error.
PCopyFolder TakeCopyFolder(const std::optional<std::string>& payload, win::LRESULT* result);

struct TCopyAttempt {
  std::string devicePath;
  std::string localPath;
};

// The attempts for device path D and local path L, in order: 16 for a shared-album file, else 12.
std::vector<TCopyAttempt> FallbackChain(const std::string& devicePath, const std::string& localPath);

// The device path and local path of a 201 or 211 payload D "|" L (split at the first "|"; L taken as it is,
// "\" being a plain byte of a name here), when L lies inside the folder held as copyFolder, its folders entered
// from there by descriptor (folder, when given, gets L's folder so entered); none otherwise, and without a folder
// held (nullptr).
std::optional<TCopyAttempt> ParseMediaRequest(const std::string& payload, const TCopyFolder* copyFolder,
                                              rtl::TFileHandle* folder = nullptr);

struct TRangeRequest {
  std::string devicePath;
  std::string localPath;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};
// A 200 payload D "<" offset ">" length "|" L, when L lies inside dataFolder; none otherwise. Numbers that
// are not numbers give an offset past the end of any file (the range is then outside the file).
std::optional<TRangeRequest> ParseByteRangeRequest(const std::string& payload,
                                                   const std::optional<std::string>& dataFolder);

// Runs the chain for a payload, every attempt in the local path's folder as entered once from the folder held
// as copyFolder; the local path written (a taken name gives way to the unique-name rule's next free one), or
// none when no folder is held, the payload or its folder is refused or every attempt failed.
std::optional<std::string> CopyMediaFile(const md::AFCConnectionRef& connection, const std::string& payload,
                                         const TCopyFolder* copyFolder);

// Command 201 or 211 with its payload (none: refused as malformed). 201 ends with report 206.
void HandleMediaFileRequest(const md::AFCConnectionRef& connection, unsigned code,
                            const std::optional<std::string>& payload, const TCopyFolder* copyFolder);

// Command 200. Ends with report 205 whatever happened.
void HandleByteRangeRequest(const md::AFCConnectionRef& connection, const std::optional<std::string>& payload,
                            const std::optional<std::string>& dataFolder);

}  // namespace ostlink
