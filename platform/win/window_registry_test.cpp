// The parser of window description files: other programs of the user can write into the runtime folder, so
// anything but a whole description is refused.
#include "platform/win/window_registry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using win::detail::ParseWindowInfo;
using win::detail::TSocketTable;
using win::detail::WindowInfo;

TEST(WindowDescriptions, ParserTakesOnlyWholeDescriptions) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    const char* className;
    const char* caption;
    bool captionLong;
    std::uint64_t socketInode = 0;
  };
  const Case cases[] = {
      {"short caption", "LMWINFO1 1234 5678 99 6 7\nTClassCaption", true, "TClass", "Caption", false},
      {"empty caption", "LMWINFO1 1234 5678 99 6 0\nTClass", true, "TClass", "", false},
      {"long caption kept by its owner", "LMWINFO1 1234 5678 99 6 -1\nTClass", true, "TClass", "", true},
      {"class cut short", "LMWINFO1 1234 5678 99 9 0\nTClass", false, "", "", false},
      {"caption cut short", "LMWINFO1 1234 5678 99 6 9\nTClassCap", false, "", "", false},
      {"caption length at the integer limit", "LMWINFO1 1234 5678 99 1 9223372036854775807\nA", false, "", "", false},
      {"class length at the integer limit", "LMWINFO1 1234 5678 99 9223372036854775807 1\nA", false, "", "", false},
      {"negative class length", "LMWINFO1 1234 5678 99 -1 0\nA", false, "", "", false},
      {"no process", "LMWINFO1 0 5678 99 1 0\nA", false, "", "", false},
      {"process id beyond any process", "LMWINFO1 4294967297 5678 99 1 0\nA", false, "", "", false},
      {"another format", "LMWINFO2 1234 5678 99 1 0\nA", false, "", "", false},
      {"no end of line", "LMWINFO1 1234 5678 99 1 0", false, "", "", false},
      {"fields missing", "LMWINFO1 1234 5678\nA", false, "", "", false},
      {"with its socket's inode", "LMWINFO1 1234 5678 99 6 7 4242\nTClassCaption", true, "TClass", "Caption", false,
       4242},
      {"a socket inode that is no number", "LMWINFO1 1234 5678 99 6 7 -4242\nTClassCaption", false, "", "", false},
      {"a field too many", "LMWINFO1 1234 5678 99 6 7 4242 1\nTClassCaption", false, "", "", false},
      {"a number taken from the names", "LMWINFO1 1234 5678 99 6\n0TClass", false, "", "", false},
  };
  for (const Case& c : cases) {
    WindowInfo info;
    ASSERT_EQ(ParseWindowInfo(c.text, info), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(info.pid, 1234) << c.name;
    EXPECT_EQ(info.start, "5678") << c.name;
    EXPECT_EQ(info.created, 99) << c.name;
    EXPECT_EQ(info.className, c.className) << c.name;
    EXPECT_EQ(info.caption, c.caption) << c.name;
    EXPECT_EQ(info.captionLong, c.captionLong) << c.name;
    EXPECT_EQ(info.socketInode, c.socketInode) << c.name;
  }
}

// The kernel's table as af_unix.c writes it: "%pK: %08X %08X %08X %04X %02X %5lu", then a blank and the name
// for a bound socket (an abstract one's with "@" first and for each zero byte), then a line end. Flags 00010000
// is __SO_ACCEPTCON, set by listen(); St is the socket's state (01 unconnected, 03 connected).
TEST(WindowDescriptions, SocketTableTellsListeningSocketsByInodeAlone) {
  const std::string heading = "Num       RefCount Protocol Flags    Type St Inode Path\n";
  const std::string listening = "0000000000000000: 00000002 00000000 00010000 0001 01 52455 /run/user/1000/w1.sock\n";
  const std::string bound = "0000000000000000: 00000002 00000000 00000000 0001 01 52456 /run/user/1000/w2.sock\n";
  const std::string connected = "0000000000000000: 00000003 00000000 00000000 0001 03 52457\n";
  // A name that ends its own line and writes one that says socket 52456 listens.
  const std::string forger =
      "0000000000000000: 00000002 00000000 00000000 0001 01 60001 @f\n"
      "0000000000000000: 00000002 00000000 00010000 0001 01 52456 /run/user/1000/w2.sock\n";
  // The same, saying that socket 52455 does not.
  const std::string denier =
      "0000000000000000: 00000002 00000000 00000000 0001 01 60002 @g\n"
      "0000000000000000: 00000002 00000000 00000000 0001 01 52455 /run/user/1000/w1.sock\n";
  struct Case {
    const char* name;
    std::string table;
    std::uint64_t inode;
    bool listens;
  };
  const Case cases[] = {
      {"a listening socket", heading + bound + listening + connected, 52455, true},
      {"a bound socket that does not listen", heading + bound + listening + connected, 52456, false},
      {"a connected socket", heading + bound + listening + connected, 52457, false},
      {"a socket the table does not show", heading + bound + listening + connected, 52458, false},
      {"the last line without its line end", heading + listening.substr(0, listening.size() - 1), 52455, true},
      {"a forged line saying a socket listens", heading + bound + forger + listening, 52456, false},
      {"a forged line saying a socket does not", heading + denier + listening, 52455, false},
      {"the forger's own socket", heading + bound + forger, 60001, false},
      {"the heading alone", heading, 52455, false},
      {"nothing", "", 52455, false},
      {"a line cut before its inode", heading + "0000000000000000: 00000002 00000000 00010000 0001 01\n", 1, false},
      {"an inode that is no number", heading + "0000000000000000: 00000002 00000000 00010000 0001 01 x52455\n", 52455,
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TSocketTable(c.table).Listens(c.inode), c.listens) << c.name;
  }
}

}  // namespace
