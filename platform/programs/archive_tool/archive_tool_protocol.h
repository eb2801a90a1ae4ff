#pragma once
// The archive tool "v4/AppleMobileBackup" beside Lumora: its command lines, its reports to the main window
// and its exit codes. Both sides include this header.
//
// Command lines (an argument list; a value may also arrive wrapped in one pair of double quotes):
//   l <drive>                                       probe one drive; report 103 when it is a Mac-formatted iPod
//   x <drive> -r -y -bd -o<folder> <filter>...      extract the matching items with their paths below <folder>
//   e <drive> -r -y -bd -o<folder> <filter>...      the same without paths
// <drive> is "\\.\PhysicalDrive" followed by the drive's number in decimal. The main window passes
// kExtractFilter as the filter and data folder + "mac/" as the folder; the volume's own name is the first
// folder of every extracted path, so the copy lands in <folder>/<volume name>/Photos/.
//
// Reports: synchronous WM_COPYDATA to the window of class kMainWindowClass and caption kMainWindowCaption,
// wParam 0, dwData the code, lpData UTF-16LE text with its terminating zero counted in cbData:
//   103  the drive text as the tool was given it     the drive holds a Mac-formatted iPod
//   100  the extraction's total in bytes, decimal    sent once, before any 101
//   101  bytes extracted so far, decimal             rises to the total when the extraction succeeded
//   102  kExtractSucceeded, or a text holding "error" the extraction has ended
//
// Drives: "\\.\PhysicalDriveN" is the Nth whole disk in /sys/block, sorted by name, leaving out loop, ram and
// zram devices, read as /dev/<name>; when that disk is not itself an HFS+ volume its partitions are tried in
// order (/dev/<partition>), since an iPod formatted on a Mac carries a partition map.
//
// Tests only: the environment variable kDriveMapVariable names a text file that replaces /sys/block.
// Each line is one of
//   <N> <path>              drive N reads the file or device at <path> (the rest of the line); repeated
//                           lines for one N give the partitions to try after the first path
//   probe-timeout-ms <ms>   the time limit of each listing instead of kProbeTimeoutMs
// Empty lines and lines starting with "#" are skipped; drives not named do not exist.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/messages.h"

namespace archive_tool {

// The program, relative to the install folder.
inline constexpr const char* kArchiveToolProgram = "v4/AppleMobileBackup";
inline constexpr const char* kMainWindowClass = "TFormMain";
inline constexpr const char* kMainWindowCaption = "vorlanlumora";

inline constexpr const char* kDrivePrefix = "\\\\.\\PhysicalDrive";
inline constexpr const char* kExtractFilter = "*/Photos/*";
inline constexpr const char* kExtractSucceeded = "Everything is Ok";
inline constexpr const char* kDriveMapVariable = "LUMORA_ARCHIVE_TOOL_DRIVES";
inline constexpr int kProbeTimeoutMs = 30000;

inline constexpr win::ULONG_PTR kReportExtractTotal = 100;
inline constexpr win::ULONG_PTR kReportExtractDone = 101;
inline constexpr win::ULONG_PTR kReportExtractEnd = 102;
inline constexpr win::ULONG_PTR kReportMacIpod = 103;

// Exit codes. The main window needs only two distinctions: 0 against the rest, and kExitPermissionRefused,
// after which it tells the user that reading a Mac-formatted iPod needs read access to the disk.
enum TArchiveToolExit : int {
  kExitOk = 0,                 // l: the iPod was reported; x/e: the extraction succeeded
  kExitUsage = 1,              // the command line is not one of the above
  kExitNoDrive = 2,            // no such drive, or no medium in it
  kExitPermissionRefused = 3,  // the drive exists but may not be read by this user
  kExitNotHfs = 4,             // nothing on the drive reads as an HFS+ volume
  kExitNotIpod = 5,            // an HFS+ volume without iPod_Control and Photos/Photo Database
  kExitTimeout = 6,            // a listing did not end within its time limit and was stopped
  kExitNoMainWindow = 7,       // an iPod was found, but no main window took the report
  kExitExtractFailed = 8,      // x/e: the extraction ended with an error (102 said so)
  kExitNoSevenZip = 9,         // 7-Zip could not be started
  kExitTooLarge = 10,          // x/e: the selection announces more bytes than the volume holds or the
                               // output's file system has free, or 7-Zip wrote more than that (stopped)
};

inline constexpr const char* kSevenZipProgram = "7zz";

// Whether the program is an executable regular file in one of the folders of pathList (the form of PATH:
// folders separated by ":", an empty one standing for the current folder), as the tool's start of 7-Zip
// searches. The main window asks this before it offers anything that needs 7-Zip.
bool FindOnPath(std::string_view program, std::string_view pathList);

// Payloads: whole Unicode text, UTF-16LE with its terminating zero.
std::vector<std::uint8_t> EncodeReportText(std::string_view utf8);
// The text within cbData up to its terminating zero, as UTF-8; empty for an absent payload.
std::string DecodeReportText(const win::COPYDATASTRUCT& cds);
// A decimal 64-bit count of 100 and 101; false for anything else (signs, blanks, overflow).
bool DecodeReportNumber(const win::COPYDATASTRUCT& cds, std::uint64_t* value);
// The end text of 102 marks a failure when it contains "error" (exactly so: letter case counts).
bool IsExtractError(std::string_view endText);

}  // namespace archive_tool
