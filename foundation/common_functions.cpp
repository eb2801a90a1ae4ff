/*
 * Helpers of the main program for "/"-separated paths, file-system checks and unique names, text
 * replacement and byte-size formatting, conversion between UTC and local time, and placing
 * controls relative to their parent or to another control. The path helpers work on the text alone
 * and share the trailing-separator handling of the helpers in the anonymous namespace, while the
 * file helpers ask the file system through lstat and stat. Time conversion turns a runtime
 * date-time into seconds, gets the zone's offset from the C library and adds it back in seconds.
 * The XML loader keeps its parsed document in the shared controller under a key and reuses it on
 * the next load.
 */
#include "foundation/common_functions.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <ctime>

#include "foundation/common_controller.h"
#include "foundation/debug_log.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/sys_utils.h"
#include "platform/win/file_version.h"
#include "platform/win/process.h"

namespace lumora {

namespace {

std::string DropOneTrailing(const std::string& path, char separator) {
  // Drops at most one separator: "a//" becomes "a/".
  if (!path.empty() && path.back() == separator) return path.substr(0, path.size() - 1);
  return path;
}

// After one trailing separator is dropped: the text after the last separator, or the whole text when
// that separator is the first character or there is none.
std::string LastName(const std::string& path, char separator) {
  const std::string p = DropOneTrailing(path, separator);
  const size_t at = p.rfind(separator);
  // "/a/b/" loses its trailing "/", the last "/" is then at 2, and the result is "b"; for "/a" the
  // only "/" is at 0, so "/a" is returned whole.
  if (at == std::string::npos || at == 0) return p;
  return p.substr(at + 1);
}

// Runs of "/" become one.
std::string CollapseSlashes(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    // A "/" is skipped when the last character written is already one: "a//b///" becomes "a/b/".
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  return out;
}

// An entry that is not a folder exists there; links count as themselves.
bool FileEntryExists(const std::string& path) {
  struct stat st {};
  // lstat judges a link by itself, not by its target, so a dangling link still counts as an entry.
  return lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// ASCII only; every byte outside A to Z, UTF-8 bytes included, is returned unchanged.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsAsciiNoCase(const std::string& text, size_t at, const std::string& what) {
  for (size_t i = 0; i < what.size(); ++i) {
    // The caller keeps at + what.size() within text; nothing is bounds-checked here.
    if (AsciiLower(text[at + i]) != AsciiLower(what[i])) return false;
  }
  return true;
}

// ---- Time zone ----

bool DateTimeToSeconds(rtl::TDateTime value, time_t& seconds) {
  // Years 1 to 9999 only.
  if (!std::isfinite(value) || value < -693593.0 || value >= 2958466.0) return false;
  // Decoded as the runtime rounds it (to the millisecond), so an exact hour never reads as the second
  // before it.
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  rtl::DecodeDateTime(value, year, month, day, hour, minute, second, msec);
  // Years above 3000 make the callers return their input unchanged.
  if (year > 3000) return false;
  struct tm parts {};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // timegm reads the fields as UTC, so no zone enters the seconds.
  seconds = timegm(&parts);
  return true;
}

// The zone's offset from UTC in seconds at the instant, by the rules in force then.
bool ZoneOffsetAt(time_t instant, bool ignoreDaylight, long& offset) {
  // tzset loads the zone settings first, because POSIX does not require localtime_r to do so.
  tzset();
  struct tm local {};
  if (localtime_r(&instant, &local) == nullptr) return false;
  offset = local.tm_gmtoff;
  // The current offset is the answer when the caller keeps daylight saving or none is in force;
  // tm_isdst below zero (unknown) counts as none.
  if (!ignoreDaylight || local.tm_isdst <= 0) return true;
  // Daylight saving in force: the standard offset is the one of the same year's half without it.
  struct tm probe {};
  probe.tm_year = local.tm_year;
  probe.tm_mday = 1;
  probe.tm_hour = 12;
  // Probes noon UTC on 1 January and on 1 July of that year; the first probe found in standard
  // time gives the offset.
  for (int month : {0, 6}) {
    probe.tm_mon = month;
    struct tm copy = probe;
    const time_t at = timegm(&copy);
    struct tm there {};
    if (localtime_r(&at, &there) != nullptr && there.tm_isdst == 0) {
      offset = there.tm_gmtoff;
      return true;
    }
  }
  // When neither probe is in standard time, one hour is taken off as the daylight shift.
  offset -= 3600;
  return true;
}

}  // namespace

// ---- Paths with "/" ----

std::string ExtractUrlFileName(const std::string& Path) {
  const size_t at = Path.find_last_of("/:");
  return at == std::string::npos ? Path : Path.substr(at + 1);
}

std::string ExtractUnixFileDir(const std::string& Path) {
  const size_t at = Path.rfind('/');
  if (at == std::string::npos) return std::string();
  // A root slash or a doubled slash stays: "/a" gives "/", "a//b" gives "a//", and "a/b" gives
  // "a".
  if (at == 0 || Path[at - 1] == '/') return Path.substr(0, at + 1);
  return Path.substr(0, at);
}

std::string RemoveTrailingSlash(const std::string& Path) { return DropOneTrailing(Path, '/'); }

std::string ExtractUnixLastName(const std::string& Path) { return LastName(Path, '/'); }

std::string ExtractUnixParentDir(const std::string& Path) {
  const std::string p = DropOneTrailing(Path, '/');
  const size_t at = p.rfind('/');
  // "/a/b/" becomes "/a/b", the last "/" is at 2, and the result is "/a"; "/x" and a name with no
  // slash give an empty text.
  if (at == std::string::npos || at == 0) return std::string();
  return p.substr(0, at);
}

std::string RemoveTrailingBackslash(const std::string& Path) { return DropOneTrailing(Path, '/'); }

std::string ExtractLastFolderName(const std::string& Path) { return LastName(Path, '/'); }

std::string GetActualPath(const std::string& Path) { return Path; }

// ---- File system ----

bool PathExists(const std::string& Path) {
  struct stat st {};
  // An empty path is false without asking the file system; a dangling link counts as present.
  return !Path.empty() && lstat(Path.c_str(), &st) == 0;
}

bool DirectoryExistsEx(const std::string& Directory, bool FollowLink) {
  struct stat st {};
  if (lstat(Directory.c_str(), &st) != 0) {
    // Only these errors mean no folder; any other failure, such as a denied permission, is
    // reported as a folder that exists.
    switch (errno) {
      case ENOENT:        // not found
      case ENOTDIR:       // a part of the path is no folder
      case ENOMEDIUM:     // drive without a medium
      case ENAMETOOLONG:  // invalid name
      case EINVAL:
      case ENODEV:  // unrecognized volume
      case ENXIO:
      case EHOSTDOWN:  // network path gone
      case EHOSTUNREACH: return false;
      default: return true;
    }
  }
  if (!S_ISLNK(st.st_mode)) return S_ISDIR(st.st_mode);
  struct stat target {};
  const bool opens = stat(Directory.c_str(), &target) == 0;
  if (FollowLink) return opens && S_ISDIR(target.st_mode);
  // When the link is not followed, a link whose target cannot be opened still counts as a folder,
  // and one that opens counts only when its target is a folder.
  return opens ? S_ISDIR(target.st_mode) : true;
}

std::string DeleteInvalidCharInFileName(const std::string& FileName) {
  static const std::string invalid = ";=+<>/\"[]\\'*?|:";
  std::string out;
  out.reserve(FileName.size());
  for (char c : FileName) {
    const auto u = static_cast<unsigned char>(c);
    // Control bytes and DEL are dropped as well; bytes above 0x7F, such as UTF-8, are kept.
    if (u < 0x20 || u == 0x7f || invalid.find(c) != std::string::npos) continue;
    out += c;
  }
  // A name that is only "." or ".." is emptied.
  if (out == "." || out == "..") out.clear();
  return out;
}

std::string GetUniqueFileName(const std::string& Dir, const std::string& Name, const std::string& Ext) {
  std::string name = DeleteInvalidCharInFileName(Name);
  // A name left empty becomes a single blank, so the candidate still has a name part.
  if (name.empty()) name = " ";
  // Dir plus "/" with runs collapsed, so "d" and "d/" both give "d/".
  const std::string folder = CollapseSlashes(Dir + "/");
  std::string candidate = folder + name + Ext;
  // Takes the first free one of "name.ext", "name(1).ext", "name(2).ext" and so on; only entries
  // that are not folders block a name.
  for (int n = 1; FileEntryExists(candidate) && n < INT_MAX; ++n) {
    candidate = folder + name + "(" + std::to_string(n) + ")" + Ext;
  }
  return candidate;
}

std::string GetUniqueFolderName(const std::string& Folder) {
  const std::string base = RemoveTrailingSlash(Folder);
  std::string candidate;
  // Numbering starts at (1) and the bare name is never returned: "f/" gives "f(1)/" when that path
  // is free.
  for (int n = 1; n < INT_MAX; ++n) {
    candidate = base + "(" + std::to_string(n) + ")";
    if (!PathExists(candidate)) break;
  }
  return candidate + "/";
}

// True when the platform call reports at least one process killed.
bool KillProcessByName(const std::string& ExeName) { return win::KillProcessByName(ExeName) > 0; }

bool GetFileVersionNumbers(const std::string& FileName, unsigned& Major, unsigned& Minor, unsigned& Release,
                           unsigned& Build) {
  return win::GetFileVersionNumbers(FileName, Major, Minor, Release, Build);
}

std::string SelectFolderDialog(IControl* Owner, const std::string& InitialFolder, const std::string& Title) {
  std::string folder;
  // With no SelectFolder hook set, the result is empty.
  if (GuiHooks().SelectFolder) folder = GuiHooks().SelectFolder(Owner, InitialFolder, Title);
  if (folder.empty()) return folder;
  // A chosen folder ends in exactly one "/".
  return CollapseSlashes(folder + "/");
}

// ---- Text ----

std::string ReplaceStringEx(const std::string& Text, const std::string& Old, const std::string& New, int Flags) {
  // An empty Old, or one longer than Text, returns Text unchanged.
  if (Old.empty() || Old.size() > Text.size()) return Text;
  // Occurrences in letter case of A to Z ignored, left to right, not overlapping.
  std::vector<size_t> found;
  // Matches ignore ASCII case and never overlap: in "aaa", "aa" matches only at 0.
  for (size_t at = 0; at + Old.size() <= Text.size();) {
    if (EqualsAsciiNoCase(Text, at, Old)) {
      found.push_back(at);
      at += Old.size();
    } else {
      ++at;
    }
  }
  const bool anyCase = (Flags & 8) != 0;
  std::vector<bool> replace(found.size(), false);
  // Without bit 8 only exact-case matches can be replaced, but the other matches still use up
  // their text, so they block overlapping exact ones.
  auto qualifies = [&](size_t i) { return anyCase || Text.compare(found[i], Old.size(), Old) == 0; };
  // Bit 1 replaces every qualifying match; otherwise bit 4 picks the last one, and with neither
  // bit the first one is picked. Example with Flags 0: "Ab ab" with "ab" finds 0 and 3; only 3
  // matches exactly, so the result is "Ab x".
  if ((Flags & 1) != 0) {
    for (size_t i = 0; i < found.size(); ++i) replace[i] = qualifies(i);
  } else if ((Flags & 4) != 0) {
    for (size_t i = found.size(); i-- > 0;) {
      if (qualifies(i)) {
        replace[i] = true;
        break;
      }
    }
  } else {
    for (size_t i = 0; i < found.size(); ++i) {
      if (qualifies(i)) {
        replace[i] = true;
        break;
      }
    }
  }
  std::string out;
  size_t from = 0;
  for (size_t i = 0; i < found.size(); ++i) {
    out.append(Text, from, found[i] - from);
    // Matches that are not replaced are copied back as they stood.
    out += replace[i] ? New : Text.substr(found[i], Old.size());
    from = found[i] + Old.size();
  }
  out.append(Text, from, std::string::npos);
  return out;
}

std::string IfThenStr(bool Flag, const std::string& TrueText, const std::string& FalseText) {
  return Flag ? TrueText : FalseText;
}

std::string FormatByteSize(int64_t Base, const std::string& Format, bool Blank, int64_t Size) {
  const double base = static_cast<double>(Base);
  const double size = static_cast<double>(Size);
  const std::string gap = Blank ? " " : "";
  // Below one Base the value is a fraction of a KB written with FloatToStr rather than Format: 512
  // with Base 1024 gives 0.5 followed by "KB".
  if (size < base) return rtl::FloatToStr(size / base) + gap + "KB";
  // With Base 1024 and Size 1536 the quotient is 1.5, formatted with Format and followed by "KB".
  if (size < base * base) return rtl::FormatFloat(Format, size / base) + gap + "KB";
  if (size < base * base * base) return rtl::FormatFloat(Format, size / (base * base)) + gap + "MB";
  return rtl::FormatFloat(Format, size / (base * base * base)) + gap + "GB";
}

// ---- Dates ----

rtl::TDateTime UtcToLocalTime(bool IgnoreDaylight, rtl::TDateTime DateTime) {
  time_t seconds = 0;
  long offset = 0;
  // A date outside the supported years, or a zone query that fails, returns the input unchanged.
  if (!DateTimeToSeconds(DateTime, seconds) || !ZoneOffsetAt(seconds, IgnoreDaylight, offset)) {
    return DateTime;
  }
  // Example: UTC 12:00 in a zone at +3600 s gives 13:00.
  return rtl::IncSecond(DateTime, offset);
}

rtl::TDateTime LocalToUtcTime(rtl::TDateTime DateTime) {
  time_t seconds = 0;
  if (!DateTimeToSeconds(DateTime, seconds)) return DateTime;
  // The local wall-clock reading, resolved by the zone's rules (mktime picks daylight saving itself).
  struct tm wall {};
  // gmtime_r turns the seconds back into the same fields, which mktime then reads as local wall
  // time.
  if (gmtime_r(&seconds, &wall) == nullptr) return DateTime;
  // -1 lets mktime decide whether daylight saving applies.
  wall.tm_isdst = -1;
  tzset();
  errno = 0;
  const time_t utc = mktime(&wall);
  // -1 is also a valid time, one second before the epoch, so it counts as a failure only when
  // errno is set.
  if (utc == static_cast<time_t>(-1) && errno != 0) return DateTime;
  // utc - seconds is minus the zone offset: local 13:00 in a +3600 zone maps to 3600 fewer
  // seconds, so one hour is subtracted.
  return rtl::IncSecond(DateTime, static_cast<int64_t>(utc) - static_cast<int64_t>(seconds));
}

std::string FormatUtcDateTime(const std::string& Format, bool IsLocal, rtl::TDateTime DateTime) {
  // A UTC value is converted with daylight saving included before it is formatted.
  const rtl::TDateTime value = IsLocal ? DateTime : UtcToLocalTime(false, DateTime);
  return rtl::FormatDateTime(Format, value);
}

// ---- Controls ----

void SetControlInParentControl(IControl* Control, int HorzKind, int VertKind, int HorzOffset, int VertOffset) {
  if (Control == nullptr) return;
  const IControl* parent = Control->Parent();
  // Without a parent, the parent's size counts as 0.
  const int parentWidth = parent != nullptr ? parent->Width() : 0;
  const int parentHeight = parent != nullptr ? parent->Height() : 0;
  // Vertical kinds: 1 centres, 4 puts the top at the offset, 5 aligns the bottom with the
  // parent's, and 0 leaves the top alone.
  switch (VertKind) {
    case 0: break;
    // Integer division: a parent of 101 and a control of 50 give 51 / 2 = 25, plus the offset.
    case 1: Control->SetTop((parentHeight - Control->Height()) / 2 + VertOffset); break;
    case 4: Control->SetTop(VertOffset); break;
    case 5: Control->SetTop(parentHeight - Control->Height() + VertOffset); break;
    default: DebugLog("SetControlInParentControl unfinish 1"); break;
  }
  switch (HorzKind) {
    case 0: break;
    case 1: Control->SetLeft((parentWidth - Control->Width()) / 2 + HorzOffset); break;
    case 2: Control->SetLeft(HorzOffset); break;
    case 3: Control->SetLeft(parentWidth - Control->Width() + HorzOffset); break;
    default: DebugLog("SetControlInParentControl unfinish 2"); break;
  }
  // Clamped only after both axes are set, so a negative offset cannot push the control past the
  // parent's top or left edge.
  if (Control->Top() < 0) Control->SetTop(0);
  if (Control->Left() < 0) Control->SetLeft(0);
}

void SetControlAtControl(IControl* Control, int HorzKind, IControl* HorzControl, int VertKind, IControl* VertControl,
                         int HorzOffset, int VertOffset) {
  if (Control == nullptr) return;
  if (VertControl != nullptr) {
    const int top = VertControl->Top();
    // Relative to VertControl: 4 places Control above it, 5 below it, 1 centred on it and 7
    // top-aligned with it.
    switch (VertKind) {
      case 4: Control->SetTop(top + VertOffset - Control->Height()); break;
      case 5: Control->SetTop(top + VertControl->Height() + VertOffset); break;
      case 1:
        // The half difference rounds to even: heights 21 and 20 give 0.5, which rounds to 0, and 3
        // and 0 give 1.5, which rounds to 2.
        Control->SetTop(static_cast<int>(rtl::RoundHalfEven((VertControl->Height() - Control->Height()) / 2.0)) + top +
                        VertOffset);
        break;
      case 7: Control->SetTop(top + VertOffset); break;
      default: break;
    }
    if (Control->Top() < 0) Control->SetTop(0);
  } else if (VertKind == 1 || VertKind == 4 || VertKind == 5) {
    // Without a reference control, kinds 1, 4 and 5 are placed within the parent instead.
    SetControlInParentControl(Control, 0, VertKind, 0, VertOffset);
  } else if (VertKind != 0) {
    DebugLog("SetControlAtControl 1");
  }

  if (HorzControl != nullptr) {
    const int left = HorzControl->Left();
    // Relative to HorzControl: 1 centred on it, 2 to its left, 3 to its right, 6 left-aligned, 8
    // right-aligned.
    switch (HorzKind) {
      case 1:
        Control->SetLeft(static_cast<int>(rtl::RoundHalfEven((HorzControl->Width() - Control->Width()) / 2.0)) + left +
                         HorzOffset);
        break;
      // HorzOffset is subtracted here, so a positive offset widens the gap on the left.
      case 2: Control->SetLeft(left - Control->Width() - HorzOffset); break;
      case 3: Control->SetLeft(left + HorzControl->Width() + HorzOffset); break;
      case 6: Control->SetLeft(left + HorzOffset); break;
      case 8: Control->SetLeft(left + HorzControl->Width() + HorzOffset - Control->Width()); break;
      default: break;
    }
    if (Control->Left() < 0) Control->SetLeft(0);
  } else if (HorzKind >= 1 && HorzKind <= 3) {
    SetControlInParentControl(Control, HorzKind, 0, HorzOffset, 0);
  } else if (HorzKind != 0) {
    DebugLog("SetControlAtControl 2");
  }
}

bool IsMouseOverControl(IControl* Control) {
  if (Control == nullptr || !GuiHooks().GetCursorPos) return false;
  int x = 0, y = 0;
  if (!GuiHooks().GetCursorPos(x, y)) return false;
  int left = Control->Left();
  int top = Control->Top();
  // Adds the positions of the control and all its parents, then compares them with the cursor
  // position from the hook; the edges count as inside.
  for (const IControl* p = Control->Parent(); p != nullptr; p = p->Parent()) {
    left += p->Left();
    top += p->Top();
  }
  return x >= left && x <= left + Control->Width() && y >= top && y <= top + Control->Height();
}

void FreeObjectArray(std::vector<rtl::TObject*>& Objects, int High) {
  // Frees indices 0 to High, bounded by the vector size, and sets each slot to null; the vector
  // keeps its length.
  for (int i = 0; i <= High && i < static_cast<int>(Objects.size()); ++i) rtl::FreeAndNil(Objects[i]);
}

// ---- XML ----

bool LoadXmlVerySimple(const std::string& Key, const std::string& Text, TXmlVerySimple*& Xml) {
  // An empty text returns false and touches neither the controller nor Xml.
  if (Text.empty()) return false;
  TCommonController* controller = TCommonController::GetInstance();
  // The document is kept in the controller under Key and reused on every call, so a pointer from
  // an earlier call sees the new content.
  auto* doc = dynamic_cast<TXmlVerySimple*>(controller->GetObject(Key, nullptr));
  if (doc == nullptr) {
    doc = new TXmlVerySimple();
    controller->SetObject(Key, doc);
  }
  doc->Document.reset();
  // Xml is set even when the parse then fails.
  Xml = doc;
  const pugi::xml_parse_result parsed = doc->Document.load_buffer(Text.data(), Text.size());
  if (!parsed) {
    DebugLog("LoadXmlVerySimple", 1);
    return false;
  }
  // A parse that succeeds but gives no root element still returns false.
  return static_cast<bool>(doc->Document.document_element());
}

}  // namespace lumora
