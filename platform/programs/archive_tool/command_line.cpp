/*
 * Turns the tool's argument list into a TToolCommand. One pass sorts the arguments into switches
 * and plain words, then the plain words are checked against the command's rules. The two builders
 * make the archiver's argument lists from a parsed command and a volume path, and both put "--"
 * before the volume and filters.
 */
#include "platform/programs/archive_tool/command_line.h"

#include "platform/programs/archive_tool/drive_map.h"

namespace archive_tool {

namespace {

// A value that arrived wrapped in double quotes, as a Windows command line would carry it.
std::string Unquote(const std::string& s) {
  // Only a matching pair of surrounding quotes is removed: a quoted /d/mac/ becomes /d/mac/, while
  // a lone quote character stays.
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

}  // namespace

bool ParseToolCommandLine(const std::vector<std::string>& args, TToolCommand* command, std::string* error) {
  // Records the reason only when the caller passed somewhere to put it.
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  TToolCommand c;
  std::vector<std::string> plain;
  bool switchesEnded = false;
  for (const std::string& raw : args) {
    // Only the first "--" ends the switches; a later one is a plain word.
    if (!switchesEnded && raw == "--") {
      switchesEnded = true;
      continue;
    }
    // An empty argument counts as a plain word and is rejected later as a command or a filter.
    if (switchesEnded || raw.empty() || raw[0] != '-') {
      plain.push_back(Unquote(raw));
      continue;
    }
    // Accepted and dropped, since the extraction arguments always carry -y and -r.
    if (raw == "-r" || raw == "-y" || raw == "-bd") continue;  // what the tool always does
    // A bare -o gives an empty folder and fails; a repeated -o replaces the earlier folder.
    if (raw.compare(0, 2, "-o") == 0) {
      c.outputFolder = Unquote(raw.substr(2));
      if (c.outputFolder.empty()) return fail("empty output folder");
      continue;
    }
    return fail("unknown switch " + raw);
  }
  if (plain.size() < 2) return fail("a command and a drive are needed");
  if (plain[0] != "l" && plain[0] != "x" && plain[0] != "e") return fail("unknown command " + plain[0]);
  // At this point plain[0] is exactly l, x or e, so its first character is the command.
  c.command = plain[0][0];
  c.drive = plain[1];
  c.driveNumber = ParseDriveText(c.drive);
  if (c.driveNumber < 0) return fail("not a drive: " + c.drive);
  if (c.command == 'l') {
    if (plain.size() > 2 || !c.outputFolder.empty()) return fail("the list command takes the drive only");
  } else {
    if (c.outputFolder.empty()) return fail("the output folder (-o) is missing");
    for (size_t i = 2; i < plain.size(); ++i) {
      // Filters given after "--" are checked too, so one starting with @ is refused in any
      // position.
      if (plain[i].empty() || plain[i][0] == '@') return fail("not a filter: " + plain[i]);
      c.filters.push_back(plain[i]);
    }
  }
  *command = std::move(c);
  return true;
}

std::vector<std::string> SevenZipListArguments(const std::string& volume, const std::vector<std::string>& filters) {
  // Only the HFS+ reader is tried: a disk of another kind fails at once instead of being listed whole.
  std::vector<std::string> a{"l", "-slt", "-tHFS"};
  // -r is added only when there are filters; an unfiltered listing covers the whole volume.
  if (!filters.empty()) a.push_back("-r");
  a.push_back("--");
  a.push_back(volume);
  a.insert(a.end(), filters.begin(), filters.end());
  return a;
}

std::vector<std::string> SevenZipExtractArguments(const TToolCommand& command, const std::string& volume) {
  std::vector<std::string> a{std::string(1, command.command), "-tHFS", "-bsp1", "-bso1", "-bse2", "-y", "-r",
                             "-o" + command.outputFolder,     "--",    volume};
  a.insert(a.end(), command.filters.begin(), command.filters.end());
  return a;
}

}  // namespace archive_tool
