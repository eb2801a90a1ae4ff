#pragma once
// Which files "\\.\PhysicalDriveN" stands for: the Nth whole disk of /sys/block and then its partitions,
// or, in tests, what the drive map file given in the environment says (archive_tool_protocol.h).
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace archive_tool {

// The drive number of "\\.\PhysicalDriveN" (the prefix in any letter case, N decimal, at most 255);
// -1 for any other text.
int ParseDriveText(std::string_view text);

struct TDriveMap {
  std::map<int, std::vector<std::string>> drives;  // the paths to try, in order
  int probeTimeoutMs = -1;                         // -1: not set
};
// False, with the line in *error, when a line is none of the accepted forms.
bool ParseDriveMap(std::string_view text, TDriveMap* map, std::string* error = nullptr);

// The whole disks in a /sys/block folder, sorted by name, without loop, ram and zram devices.
std::vector<std::string> WholeDisks(const std::string& sysBlock);
// The partitions of one disk there (sub-folders holding a "partition" file), by partition number.
std::vector<std::string> PartitionsOf(const std::string& sysBlock, const std::string& disk);

// The device files to try for drive N: "/dev/<disk>" and then "/dev/<partition>" for each partition.
// Empty when there is no such disk.
std::vector<std::string> DriveCandidates(const std::string& sysBlock, int drive);

}  // namespace archive_tool
