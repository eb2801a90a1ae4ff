#pragma once
// Command 202: the files from which Lumora builds its view of a connected device, copied into its data folder
// under fixed names.
#include <string>
#include <string_view>

#include "platform/mobiledevice/mobile_device.h"

namespace ostlink {

// A name that came from the device is used as one file name inside a local folder only when the local-name
// rule leaves it as it is (rtl::IsPlainLocalName): one plain name, never one the rule would have to change.
bool IsConfinedLocalName(std::string_view name);

// Copies the photo library files into dataFolder (UTF-8, ending with "/") and returns the text of report 203:
// "filelist" followed by a token and "#" for each kind of file copied. Device names that would become local
// file names are checked with IsConfinedLocalName; an entry whose name fails is passed over as if absent.
std::string CopyPhotoLibrary(const md::AFCConnectionRef& connection, const std::string& dataFolder);

// The THM thumbnails under /DCIM/ (also inside MISC folders) into localFolder as folder + "SLASH" + file.
// True when at least one THM entry was found.
bool CopyDcimThms(const md::AFCConnectionRef& connection, const std::string& localFolder);
// The THM thumbnails under /PhotoData/*APPLE*/ whose picture or movie exists under /DCIM/. True when at least
// one copy was attempted.
bool CopyPhotoDataThms(const md::AFCConnectionRef& connection, const std::string& localFolder);
// The .ithmb files of /Photos/Thumbs/. True when at least one was found.
bool CopyThumbsDir(const md::AFCConnectionRef& connection, const std::string& localFolder);

}  // namespace ostlink
