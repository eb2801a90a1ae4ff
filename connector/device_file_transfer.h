#pragma once
// Moving bytes from the device to local files over the AFC file service.
#include <cstdint>
#include <string>

#include "platform/mobiledevice/mobile_device.h"
#include "platform/rtl/file_io.h"

namespace ostlink {

inline constexpr std::uint32_t kCopyChunkSize = 1048576;

// Copies a whole device file to a scratch copy of the data folder (replacing the one before it) in chunks of
// 1 MiB, reporting 207 with the size the device gives and 208 with the bytes written after every read,
// including the last one that returns nothing. Between chunks, messages sent to the connector's window are
// handled, so another command can run inside the copy. True when the whole file arrived and at least one
// byte was written. The bytes go to a temporary file beside the local one that takes its name only then: a
// failed copy leaves no partial file, and an older file under that name as it was.
bool CopyDeviceFile(const md::AFCConnectionRef& connection, const std::string& devicePath,
                    const std::string& localPath);
// The same for a new file of the user's copy: localPath's last name in `folder`, localPath's own folder as
// the caller opened it below the copy's folder (rtl::OpenTargetFolder); the file is made, named and removed
// relative to that descriptor only. It never replaces anything: a name that is taken gives way to the
// unique-name rule's next free one (rtl::TReplacingFile::CommitUnderFreeName). `written` names the file.
bool CopyDeviceFileToNew(const md::AFCConnectionRef& connection, const std::string& devicePath,
                         const rtl::TFileHandle& folder, const std::string& localPath, std::string* written);

// Copies length bytes from offset of a device file into a local file with one read, without reports.
// A device file that cannot be opened leaves no local file (an old one is deleted). A range that does not lie
// within the file, or a read that fails, leaves an empty local file.
void CopyFileRange(const md::AFCConnectionRef& connection, const std::string& devicePath, const std::string& localPath,
                   std::uint64_t offset, std::uint64_t length);

// The "st_size" of a device file; 0 when its information cannot be read, has no such key or no number.
std::uint64_t GetDeviceFileSize(const md::AFCConnectionRef& connection, const std::string& devicePath);

}  // namespace ostlink
