#pragma once
// Folder links for moving the backup root elsewhere. On this platform a symbolic link plays the part of
// the NTFS symbolic link or junction; the link state is read with lstat, so a link is never followed when
// it is examined or removed.
#include <string>

namespace lumora {

void InitializeNtfsLinks();
// Whether links can be made (always on this platform).
bool NtfsHasSymlinkPrivilege();
bool NtfsCreateSymbolicLink(const std::string& Target, const std::string& Link, unsigned Flags);
bool NtfsCreateJunction(const std::string& Target, const std::string& Junction);
// A relative Target is resolved against the folder of Link. False when the target does not exist.
bool NtfsCreateLink(const std::string& Target, const std::string& Link);
// The target of a symbolic link (trailing "/" of FileName ignored); false for anything that is no link.
bool NtfsReadLinkTarget(const std::string& FileName, std::string& Target);

}  // namespace lumora
