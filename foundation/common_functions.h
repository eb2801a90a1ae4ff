#pragma once
// Free helpers shared by the main program: paths, file names, folder tests, text, byte sizes, UTC and
// local time, control placement, the mouse-over test, file versions and a cached XML parser.
// Paths use "/" throughout; the helpers named after the backslash work on "/" paths too.
#include <cstdint>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "foundation/gui_hooks.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/object.h"

namespace lumora {

// The target a picture is chosen for (see the controller's resource configurations).
enum TPanelPaintTarget { isptApp, isptPrinter, isptPrinterPreview, isptBitmap, isptPDF };

// ---- Paths with "/" (device paths, URLs) ----
// The text after the last '/' or ':' (all of it when there is neither).
std::string ExtractUrlFileName(const std::string& Path);
// The text before the last '/'; that '/' is kept when it is the first character or follows another '/'.
std::string ExtractUnixFileDir(const std::string& Path);
std::string RemoveTrailingSlash(const std::string& Path);
// After one trailing '/' is dropped: the text after the last '/', or the whole text when that '/' is the
// first character or there is none.
std::string ExtractUnixLastName(const std::string& Path);
// After one trailing '/' is dropped: the text before the last '/'; empty when there is none or it is first.
std::string ExtractUnixParentDir(const std::string& Path);

// ---- Folder paths of the local file system ----
std::string RemoveTrailingBackslash(const std::string& Path);
std::string ExtractLastFolderName(const std::string& Path);
std::string GetActualPath(const std::string& Path);

// ---- File system ----
// True when an entry (file, folder or link) of that path exists.
bool PathExists(const std::string& Path);
// Whether the path is a folder. A path that cannot be examined is false when it is missing, not a folder
// on the way, too long or on a drive without a medium, and true for every other error. A link: with
// FollowLink, true when its target is a folder; without, false when its target opens and is no folder.
bool DirectoryExistsEx(const std::string& Directory, bool FollowLink);
// Removes ; = + < > / " [ ] \ ' * ? | : and control characters; "." and ".." become empty.
std::string DeleteInvalidCharInFileName(const std::string& FileName);
// Dir + "/" + the cleaned Name (a blank when empty) + Ext, else with "(1)", "(2)" … before Ext: the first
// for which no file exists (links are not followed; folders do not count).
std::string GetUniqueFileName(const std::string& Dir, const std::string& Name, const std::string& Ext);
// Folder without one trailing '/' + "(1)", "(2)" …: the first that does not exist, with "/" appended.
std::string GetUniqueFolderName(const std::string& Folder);
// Ends every process of this user running the program of that name; true when one was ended.
bool KillProcessByName(const std::string& ExeName);
// Zeroes the numbers, then reads the file's version; true when it has one.
bool GetFileVersionNumbers(const std::string& FileName, unsigned& Major, unsigned& Minor, unsigned& Release,
                           unsigned& Build);
// The folder the user picks, with "/" appended; empty when cancelled.
std::string SelectFolderDialog(IControl* Owner, const std::string& InitialFolder, const std::string& Title);

// ---- Text ----
// Occurrences of Old are found ignoring the case of A to Z. Flags: 1 replaces every occurrence, 4 the last,
// otherwise the first; without 8 only an occurrence that equals Old exactly is replaced.
std::string ReplaceStringEx(const std::string& Text, const std::string& Old, const std::string& New, int Flags);
std::string IfThenStr(bool Flag, const std::string& TrueText, const std::string& FalseText);
// A size with its unit: below Base in the general format as KB, then Format (FormatFloat) as KB, MB or GB.
std::string FormatByteSize(int64_t Base, const std::string& Format, bool Blank, int64_t Size);

// ---- Dates (the runtime's day counts) ----
// UTC to the local time of the current zone with its rules for that date, daylight saving included unless
// IgnoreDaylight (then the zone's standard offset). Years above 3000 and dates that cannot be converted
// come back unchanged.
rtl::TDateTime UtcToLocalTime(bool IgnoreDaylight, rtl::TDateTime DateTime);
// Local time to UTC by the zone's rules for that date.
rtl::TDateTime LocalToUtcTime(rtl::TDateTime DateTime);
// FormatDateTime of the value, converted from UTC to local time first unless IsLocal.
std::string FormatUtcDateTime(const std::string& Format, bool IsLocal, rtl::TDateTime DateTime);

// ---- Controls (positions in the parent's coordinates; negative results become 0) ----
// Vertical kinds: 0 unchanged, 1 centred, 4 at the top, 5 at the bottom. Horizontal: 0 unchanged,
// 1 centred, 2 at the left, 3 at the right.
void SetControlInParentControl(IControl* Control, int HorzKind, int VertKind, int HorzOffset, int VertOffset);
// Vertical relative to VertControl: 4 above, 5 below, 1 centred on it, 7 top-aligned. Horizontal relative
// to HorzControl: 1 centred, 2 left of it, 3 right of it, 6 left-aligned, 8 right-aligned. Without the
// other control the kinds of SetControlInParentControl apply.
void SetControlAtControl(IControl* Control, int HorzKind, IControl* HorzControl, int VertKind, IControl* VertControl,
                         int HorzOffset, int VertOffset);
// True when the mouse cursor lies on the control's screen rectangle, edges included.
bool IsMouseOverControl(IControl* Control);
// Frees the objects at indexes 0 to High and clears their slots.
void FreeObjectArray(std::vector<rtl::TObject*>& Objects, int High);

// ---- XML ----
// An XML document kept in the controller's object map.
class TXmlVerySimple : public rtl::TObject {
 public:
  pugi::xml_document Document;
};
// False for an empty Text. Otherwise the document cached in the controller under Key (made on first use)
// is reloaded from Text and handed out in Xml; true when the text gave a document element. The document
// belongs to the controller.
bool LoadXmlVerySimple(const std::string& Key, const std::string& Text, TXmlVerySimple*& Xml);

}  // namespace lumora
