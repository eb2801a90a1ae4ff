#pragma once
// Starting the browser without waiting for it. A program running as root starts it as the user who
// started the program, through the system's `setpriv` given an argument list: this threaded process never
// forks to change its identity itself (user and group look-ups between fork and exec can deadlock), and
// the caller never waits for the helper or the browser.
#include <sys/types.h>

#include <string>
#include <vector>

namespace lumora {

struct TUserIdentity {
  uid_t Uid = 0;
  gid_t Gid = 0;
  std::string Name;
  std::string Home;
};

// The user database's entry for uid; false when there is none.
bool LookUpUser(uid_t uid, TUserIdentity& user);

// The command that runs `command` as `user`, with the user's groups and HOME, USER and LOGNAME set to the
// user's. `setpriv`, `env` and command[0] are absolute paths.
std::vector<std::string> CommandAsUser(const TUserIdentity& user, const std::string& setpriv, const std::string& env,
                                       const std::vector<std::string>& command);

// The absolute path of a program of the system (/usr/local/bin, /usr/bin, /bin, /usr/sbin, /sbin), "" when
// none is there. A program running as root does not search its PATH.
std::string SystemProgram(const std::string& name);

// Starts argv (argv[0] searched in PATH when it holds no "/") in a session of its own and returns at once;
// a small thread of its own reaps the child when it ends. False when it could not be started.
bool SpawnDetached(const std::vector<std::string>& argv, pid_t* pid = nullptr);

// Starts argv as the user uid (uid < 0: as this program) without waiting for it.
bool StartProcessAsUser(const std::vector<std::string>& argv, int uid, pid_t* pid = nullptr);

}  // namespace lumora
