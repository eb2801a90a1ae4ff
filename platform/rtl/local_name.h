#pragma once
// The one rule by which a name that a source chose (a device file's name, a backup's or an iPod's file
// name, an album or person name) becomes the name of a local file or folder. A source is outside input:
// whatever bytes it holds, the result is one plain name that stays in the folder it is put in.
#include <climits>
#include <cstddef>
#include <string>
#include <string_view>

namespace rtl {

// The longest name the rule gives, in bytes: NAME_MAX less room for what a copy adds to a name later (the
// unique-name rule's "(n)" and a JPEG copy's ".jpg"), so that those forms fit NAME_MAX too.
inline constexpr std::size_t kLocalNameMax = NAME_MAX - 16;

// The name given for a source name that leaves nothing usable.
inline constexpr const char* kUntitledName = "Untitled";

// One plain name of valid UTF-8, at most kLocalNameMax bytes, from any bytes:
// - every byte of a malformed UTF-8 sequence becomes U+FFFD;
// - "/", "\" and control characters (C0, DEL, C1) become "_", and so do the code points that reorder text
//   or show nothing (bidirectional marks, embeddings, overrides and isolates, zero-width spaces, line and
//   paragraph separators);
// - a leading "." becomes "_" (never ".", "..", a hidden name or one of the file layer's temporary names);
// - a longer name is cut at a character boundary, keeping an extension of up to 16 bytes after the cut stem;
// - an empty name becomes "Untitled".
std::string LocalFileName(std::string_view sourceName);

// True for a name that the rule leaves as it is.
bool IsPlainLocalName(std::string_view name);

}  // namespace rtl
