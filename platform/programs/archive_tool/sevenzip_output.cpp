/*
 * Turns 7-Zip's output, fed in pieces of any size, into bounded state. TLineSplitter gathers lines
 * for a callback, and TSltListingParser runs a state machine over them, handing each finished item
 * to TIpodListingCheck, which tallies folders, files and bytes. TProgressParser splits at
 * backspace, CR and LF itself, and TErrorLines keeps a few cleaned lines. Every reader needs
 * Finish after its last Feed, or a last unterminated line or item is lost.
 */
#include "platform/programs/archive_tool/sevenzip_output.h"

#include <limits>

#include "platform/rtl/decimal.h"

namespace archive_tool {

namespace {

// Folds only ASCII A to Z, so "IPOD_CONTROL" matches "iPod_Control", but any other byte must be
// equal.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The path at the volume's root: 7-Zip puts the volume's name first; a listing without it is taken as is.
bool IsRootPath(std::string_view path, std::string_view name) {
  if (EqualNoCase(path, name)) return true;
  // For "V/photos/photo database" the first slash is at 1 and the rest matches. "v/x/Photos/Photo
  // Database" leaves "x/..." and fails, and so does a path starting with '/'.
  const size_t slash = path.find('/');
  return slash != std::string_view::npos && slash > 0 && EqualNoCase(path.substr(slash + 1), name);
}

// A size of more digits than any 64-bit number has is refused, leading zeros or not.
bool ParseSize(std::string_view text, std::uint64_t* value) {
  return text.size() <= rtl::kMaxDecimalDigits && rtl::ParseDecimal(text, value);
}

}  // namespace

// ---- lines

void TLineSplitter::Feed(std::string_view bytes) {
  // Bytes past kMaxLine are dropped until the next LF, so a long line is cut, never split in two.
  for (char c : bytes) {
    if (c == '\n') {
      if (!FLine.empty() && FLine.back() == '\r') FLine.pop_back();
      FOnLine(FLine);
      FLine.clear();
    } else if (FLine.size() < kMaxLine) {
      FLine.push_back(c);
    }
  }
}

void TLineSplitter::Finish() {
  // Clearing keeps a second Finish from handing the same line over again.
  if (!FLine.empty()) FOnLine(FLine);
  FLine.clear();
}

// ---- listing

TSltListingParser::TSltListingParser(std::function<void(const TSltItem&)> onItem)
    : FOnItem(std::move(onItem)), FLines([this](std::string_view line) { Line(line); }) {}

void TSltListingParser::Finish() {
  FLines.Finish();
  EndItem();
}

void TSltListingParser::EndItem() {
  if (FInItem && !FItem.path.empty()) FOnItem(FItem);
  FItem = TSltItem();
  FInItem = false;
}

void TSltListingParser::Line(std::string_view line) {
  if (FState != TState::tsItems) {
    if (line == "--") {
      FState = TState::tsArchive;
      // Past kMaxLevels no type is added, so a deeper block's Type line overwrites the last one
      // kept.
      if (FTypes.size() < kMaxLevels) FTypes.emplace_back();
      return;
    }
    if (line == "----") {
      FState = TState::tsParentItem;
      return;
    }
  }
  // This marker is ignored in the preamble, so a listing without a "--" block gives no items.
  if (line == "----------" && FState != TState::tsPreamble) {
    EndItem();
    FState = TState::tsItems;
    return;
  }
  if (FState == TState::tsPreamble || FState == TState::tsParentItem) return;

  // The line is split at the first " =", so "Path = a = b" gives "a = b". A line starting with "
  // =" has no key.
  const size_t eq = line.find(" =");
  if (eq == std::string_view::npos || eq == 0) {
    // An empty line ends an item; so does anything that is no property (the summary after the list).
    if (FState == TState::tsItems) EndItem();
    return;
  }
  const std::string_view key = line.substr(0, eq);
  std::string_view value = line.substr(eq + 2);
  if (!value.empty() && value.front() == ' ') value.remove_prefix(1);

  if (FState == TState::tsArchive) {
    if (key == "Type" && FTypes.size() <= kMaxLevels && !FTypes.empty()) FTypes.back() = std::string(value);
    return;
  }
  if (key == "Path") {
    // A new item without the empty line between: the previous one ends here.
    if (FInItem) EndItem();
    FInItem = true;
    FItem.path = std::string(value);
  } else if (!FInItem) {
    return;
  } else if (key == "Folder") {
    FItem.folder = value == "+";
  } else if (key == "Size") {
    // A value that fails to parse leaves hasSize false, and FileBytes then skips the item.
    FItem.hasSize = ParseSize(value, &FItem.size);
  }
}

// ---- the iPod test

TIpodListingCheck::TIpodListingCheck() : FParser([this](const TSltItem& item) { Item(item); }) {}

// Only the innermost level counts: HFS inside an MBR passes, but an APM that was not opened
// further does not.
bool TIpodListingCheck::IsHfs() const { return FParser.InnermostType() == "HFS"; }

void TIpodListingCheck::Item(const TSltItem& item) {
  if (item.folder) {
    if (IsRootPath(item.path, "iPod_Control")) FIpodControl = true;
    return;
  }
  if (IsRootPath(item.path, "Photos/Photo Database")) FPhotoDatabase = true;
  ++FFiles;
  if (item.hasSize) {
    // The total saturates: the maximum plus 2 stays at the maximum instead of wrapping to 1.
    FFileBytes = item.size > std::numeric_limits<std::uint64_t>::max() - FFileBytes
                     ? std::numeric_limits<std::uint64_t>::max()
                     : FFileBytes + item.size;
  }
}

// ---- progress

void TProgressParser::Feed(std::string_view bytes) {
  for (char c : bytes) {
    if (c == '\b' || c == '\r' || c == '\n') {
      Segment();
      FSegment.clear();
    } else if (FSegment.size() < 64) {
      // The percentage and the end line are at a segment's start; the file name after them is not needed.
      FSegment.push_back(c);
    }
  }
}

void TProgressParser::Finish() {
  Segment();
  FSegment.clear();
}

void TProgressParser::Segment() {
  std::string_view s = FSegment;
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (s == "Everything is Ok") {
    FOk = true;
    return;
  }
  size_t digits = 0;
  int value = 0;
  // At most four digits are read, so value cannot overflow, and a fourth digit is then refused
  // below.
  while (digits < s.size() && digits < 4 && s[digits] >= '0' && s[digits] <= '9') {
    value = value * 10 + (s[digits] - '0');
    ++digits;
  }
  // The digits need '%' right after them and then a space or the segment's end. " 45% 2 - name"
  // gives 45, while "12 %", "5%x" and "1000%" give nothing.
  if (digits == 0 || digits > 3 || digits >= s.size() || s[digits] != '%') return;
  if (digits + 1 < s.size() && s[digits + 1] != ' ') return;
  // Keeping only higher values means 80 followed by 20 leaves 80.
  if (value <= 100 && value > FPercent) FPercent = value;
}

// ---- error lines

TErrorLines::TErrorLines()
    : FLines([this](std::string_view line) {
        if (FKept.size() >= kMaxLines) return;
        std::string clean;
        for (char c : line.substr(0, kMaxLineLength)) {
          const unsigned char u = static_cast<unsigned char>(c);
          clean.push_back(u < 0x20 || u == 0x7F ? '?' : c);
        }
        while (!clean.empty() && clean.back() == ' ') clean.pop_back();
        // The line is trimmed of spaces. A line of spaces alone is not kept and takes none of the
        // kMaxLines places.
        size_t start = 0;
        while (start < clean.size() && clean[start] == ' ') ++start;
        if (start < clean.size()) FKept.push_back(clean.substr(start));
      }) {}

std::string TErrorLines::Text() const {
  std::string out;
  for (const std::string& line : FKept) {
    if (!out.empty()) out += "; ";
    out += line;
  }
  return out;
}

}  // namespace archive_tool
