#pragma once
// Readers of what 7-Zip prints: the technical listing of "7zz l -slt", the progress of "7zz x -bsp1" and its
// error lines. What 7-Zip prints about a disk repeats names from that disk, so all of it is outside input:
// every reader takes any bytes in any pieces and keeps a bounded amount of them.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace archive_tool {

// One item of the listing.
struct TSltItem {
  std::string path;  // as 7-Zip gives it: "/" between names, the HFS+ volume's name first
  bool folder = false;
  bool hasSize = false;
  std::uint64_t size = 0;
};

// Splits bytes into lines (LF, a CR before it dropped). Lines longer than kMaxLine are cut to that length.
class TLineSplitter {
 public:
  static constexpr size_t kMaxLine = 16384;
  explicit TLineSplitter(std::function<void(std::string_view)> onLine) : FOnLine(std::move(onLine)) {}
  void Feed(std::string_view bytes);
  // Hands over a last line that had no LF.
  void Finish();

 private:
  std::function<void(std::string_view)> FOnLine;
  std::string FLine;
};

// The listing: archive blocks (each opened by "--", one per level 7-Zip opened, outermost first), the
// description of the item a level was opened from ("----", skipped), then the items after "----------",
// each a run of "Key = Value" lines ended by an empty line.
class TSltListingParser {
 public:
  explicit TSltListingParser(std::function<void(const TSltItem&)> onItem);
  TSltListingParser(const TSltListingParser&) = delete;
  TSltListingParser& operator=(const TSltListingParser&) = delete;
  void Feed(std::string_view bytes) { FLines.Feed(bytes); }
  void Finish();

  // "Type = " of each archive block, outermost first (at most kMaxLevels).
  const std::vector<std::string>& ArchiveTypes() const { return FTypes; }
  // The type of the innermost level that was opened, "" when none.
  std::string InnermostType() const { return FTypes.empty() ? std::string() : FTypes.back(); }
  static constexpr size_t kMaxLevels = 8;

 private:
  enum class TState { tsPreamble, tsArchive, tsParentItem, tsItems };
  void Line(std::string_view line);
  void EndItem();

  std::function<void(const TSltItem&)> FOnItem;
  TLineSplitter FLines;
  TState FState = TState::tsPreamble;
  std::vector<std::string> FTypes;
  TSltItem FItem;
  bool FInItem = false;
};

// Decides from the listing whether a drive is a Mac-formatted iPod: an HFS+ volume (the innermost level
// 7-Zip opened is HFS) holding the folder iPod_Control and the file Photos/Photo Database at its root.
// Names are compared ignoring letter case, as the volume does.
class TIpodListingCheck {
 public:
  TIpodListingCheck();
  TIpodListingCheck(const TIpodListingCheck&) = delete;
  TIpodListingCheck& operator=(const TIpodListingCheck&) = delete;
  void Feed(std::string_view bytes) { FParser.Feed(bytes); }
  void Finish() { FParser.Finish(); }
  bool IsHfs() const;
  bool IsIpod() const { return IsHfs() && FIpodControl && FPhotoDatabase; }
  // Bytes of every file listed (saturating): the total of a listing that was given the extraction's filter.
  std::uint64_t FileBytes() const { return FFileBytes; }
  size_t Files() const { return FFiles; }

 private:
  void Item(const TSltItem& item);
  TSltListingParser FParser;
  bool FIpodControl = false;
  bool FPhotoDatabase = false;
  std::uint64_t FFileBytes = 0;
  size_t FFiles = 0;
};

// The progress of an extraction with -bsp1: 7-Zip rewrites one status text ("  45% 3 - name") with
// backspaces, and ends with the line "Everything is Ok" when nothing failed.
class TProgressParser {
 public:
  void Feed(std::string_view bytes);
  void Finish();
  // The highest percentage seen so far (0 to 100), -1 before any.
  int Percent() const { return FPercent; }
  bool EverythingOk() const { return FOk; }

 private:
  void Segment();
  std::string FSegment;
  int FPercent = -1;
  bool FOk = false;
};

// The first few non-empty lines 7-Zip wrote to its error output, control characters replaced, for the end
// report and the log.
class TErrorLines {
 public:
  static constexpr size_t kMaxLines = 4;
  static constexpr size_t kMaxLineLength = 200;
  TErrorLines();
  TErrorLines(const TErrorLines&) = delete;
  TErrorLines& operator=(const TErrorLines&) = delete;
  void Feed(std::string_view bytes) { FLines.Feed(bytes); }
  void Finish() { FLines.Finish(); }
  const std::vector<std::string>& Lines() const { return FKept; }
  // The lines joined with "; ".
  std::string Text() const;

 private:
  TLineSplitter FLines;
  std::vector<std::string> FKept;
};

}  // namespace archive_tool
