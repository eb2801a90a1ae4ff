// How a helper learns its host from its command line, and what counts as the host being gone: only its
// absence, never a look that failed for want of a descriptor.
#include "platform/win/host_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/rtl/file_io.h"
#include "platform/rtl/on_exit.h"

namespace win {
namespace {

// Field 22 of /proc/<pid>/stat, read here on its own: the fields after the last ")" are blank-separated and
// the first of them is field 3.
std::string StartTimeOf(pid_t pid) {
  std::string stat;
  if (!rtl::ReadWholeFile("/proc/" + std::to_string(pid) + "/stat", stat)) return {};
  std::size_t at = stat.rfind(')') + 2;
  for (int field = 3; field < 22; ++field) at = stat.find(' ', at) + 1;
  return stat.substr(at, stat.find(' ', at) - at);
}

TEST(HostWatch, HostArgumentsAreAProcessIdAndAStartTimeOrNothing) {
  struct Case {
    const char* name;
    std::vector<const char*> args;
    bool ok;
    pid_t pid;  // 0: no host named
    const char* start;
  };
  const Case cases[] = {
      {"none: a starter that does not name itself", {}, true, 0, ""},
      {"a process and its start", {"4321", "987654"}, true, 4321, "987654"},
      {"a start led by zeros", {"4321", "00987654"}, true, 4321, "987654"},
      {"the process alone", {"4321"}, false, 0, ""},
      {"one more", {"4321", "987654", "1"}, false, 0, ""},
      {"no process", {"0", "987654"}, false, 0, ""},
      {"a process id beyond any", {"4294967297", "987654"}, false, 0, ""},
      {"a sign", {"-4321", "987654"}, false, 0, ""},
      {"a blank", {"4321 ", "987654"}, false, 0, ""},
      {"a start that is no number", {"4321", "98x"}, false, 0, ""},
      {"empty texts", {"", ""}, false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<THostProcess> host = THostProcess{1, "1"};
    ASSERT_EQ(ReadHostArguments(static_cast<int>(c.args.size()), c.args.data(), host), c.ok);
    if (!c.ok) continue;
    ASSERT_EQ(host.has_value(), c.pid != 0);
    if (!host) continue;
    EXPECT_EQ(host->pid, c.pid);
    EXPECT_EQ(host->start, c.start);
  }
  // What a host passes is what a helper reads back, naming this process.
  const std::vector<std::string> mine = HostArguments();
  ASSERT_EQ(mine.size(), 2u);
  const char* args[] = {mine[0].c_str(), mine[1].c_str()};
  std::optional<THostProcess> host;
  ASSERT_TRUE(ReadHostArguments(2, args, host));
  ASSERT_TRUE(host);
  EXPECT_EQ(host->pid, getpid());
  EXPECT_EQ(host->start, StartTimeOf(getpid()));
}

TEST(HostWatch, OnlyTheHostsAbsenceCountsAsGone) {
  const THostProcess self{getpid(), StartTimeOf(getpid())};
  ASSERT_FALSE(self.start.empty());
  EXPECT_FALSE(THostWatch::HostGone(0, self, 0));
  // A later process given the same id is another host.
  EXPECT_TRUE(THostWatch::HostGone(0, THostProcess{self.pid, self.start + "0"}, 0));

  // A host that has ended: first not yet reaped, then reaped.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  const THostProcess ended{child, StartTimeOf(child)};
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  EXPECT_TRUE(THostWatch::HostGone(0, ended, 0)) << "a host that ended but was not reaped yet";
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  EXPECT_TRUE(THostWatch::HostGone(0, ended, 0)) << "a host that ended and was reaped";

  // Without a descriptor to spare the host cannot be looked at: that is no sign that it has gone.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  {
    const rlimit none{0, saved.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    const rtl::TOnExit restore([&] { setrlimit(RLIMIT_NOFILE, &saved); });
    ASSERT_FALSE(rtl::OpenFile("/proc/self/stat", O_RDONLY)) << "a descriptor was still to be had";
    EXPECT_FALSE(THostWatch::HostGone(0, self, 0));
  }
  EXPECT_FALSE(THostWatch::HostGone(0, self, 0));
}

}  // namespace
}  // namespace win
