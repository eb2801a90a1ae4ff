#pragma once
// The archive tool's own command line (archive_tool_protocol.h) and the 7-Zip command lines made from it.
#include <string>
#include <vector>

namespace archive_tool {

struct TToolCommand {
  char command = 0;   // 'l', 'x' or 'e'
  std::string drive;  // the drive text, quotes removed
  int driveNumber = -1;
  std::string outputFolder;          // x/e
  std::vector<std::string> filters;  // x/e; none means everything
};

// The arguments after the program's name. False with a reason for anything else than the accepted forms:
// l takes the drive only; x and e take the drive, the switches -r, -y, -bd and -o<folder> (required) in any
// order and filters. A filter may not start with "@" (7-Zip would read it as a list file) or be empty.
bool ParseToolCommandLine(const std::vector<std::string>& args, TToolCommand* command, std::string* error);

// 7-Zip's arguments (after its program name) for the technical listing of one HFS+ volume, all items or
// only those matching the filters. Switches end before the volume, so no name from outside can become one.
std::vector<std::string> SevenZipListArguments(const std::string& volume, const std::vector<std::string>& filters);
// 7-Zip's arguments for the extraction, with progress on the output ("-bsp1"), answering yes to everything.
std::vector<std::string> SevenZipExtractArguments(const TToolCommand& command, const std::string& volume);

}  // namespace archive_tool
