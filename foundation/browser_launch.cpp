/*
 * Starts programs without waiting, optionally under another user's identity. StartProcessAsUser
 * looks the user up, resolves setpriv, env and a bare program name to absolute system paths, and
 * wraps the command with CommandAsUser. It then hands the result to SpawnDetached, which starts
 * the child in a new session and reaps it on a detached thread. A negative uid skips the user
 * steps and spawns argv directly.
 */
#include "foundation/browser_launch.h"

#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

// Passed to the spawn calls so the child inherits this process's environment.
extern char** environ;

namespace lumora {

bool LookUpUser(uid_t uid, TUserIdentity& user) {
  // sysconf gives -1 when it knows no limit; 16384 bytes are used then.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 16384));
  passwd entry{};
  passwd* found = nullptr;
  int rc;
  // ERANGE means the buffer is too small, so it doubles up to 1 MiB: from 16384 that takes six
  // doublings to 1048576, after which the error stands.
  while ((rc = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (size_t{1} << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  // rc 0 with `found` null means the database has no entry for uid.
  if (rc != 0 || found == nullptr) return false;
  user.Uid = entry.pw_uid;
  user.Gid = entry.pw_gid;
  // The strings are copied out because they point into `buffer`, which is freed on return.
  user.Name = entry.pw_name ? entry.pw_name : "";
  user.Home = entry.pw_dir ? entry.pw_dir : "";
  // An entry with an empty name is treated as not found.
  return !user.Name.empty();
}

std::vector<std::string> CommandAsUser(const TUserIdentity& user, const std::string& setpriv, const std::string& env,
                                       const std::vector<std::string>& command) {
  // Each piece is its own argv element, so spaces or shell characters in names, home or command
  // reach the program unchanged with no shell involved. "--" ends setpriv's options.
  std::vector<std::string> argv = {setpriv,
                                   "--reuid=" + std::to_string(user.Uid),
                                   "--regid=" + std::to_string(user.Gid),
                                   "--init-groups",
                                   "--",
                                   env,
                                   "HOME=" + user.Home,
                                   "USER=" + user.Name,
                                   "LOGNAME=" + user.Name};
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

std::string SystemProgram(const std::string& name) {
  // A name with "/" is refused, so "../bin/env" cannot reach outside the listed folders.
  if (name.empty() || name.find('/') != std::string::npos) return {};
  // The folders are tried in order; the first regular, executable file wins.
  for (const char* folder : {"/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
    const std::string path = std::string(folder) + "/" + name;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

bool SpawnDetached(const std::vector<std::string>& argv, pid_t* pid) {
  if (argv.empty() || argv[0].empty()) return false;
  std::vector<char*> args;
  // The pointers refer into argv's strings, which outlive the spawn call.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return false;
  // A session of its own, so that the browser outlives us and our terminal; signals as a fresh program
  // expects them, whatever this thread blocks or ignores.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // The child gets these signals at their default action and an empty mask, so nothing stays
  // blocked.
  for (int s : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t child = -1;
  // Without "/", posix_spawnp searches PATH; with one, the path is used as it stands.
  const int rc = argv[0].find('/') == std::string::npos
                     ? posix_spawnp(&child, args[0], nullptr, &attr, args.data(), environ)
                     : posix_spawn(&child, args[0], nullptr, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    // The spawn calls return the error number rather than setting errno, so it is copied there for
    // callers.
    errno = rc;
    return false;
  }
  if (pid) *pid = child;
  // Nobody waits here: the child is reaped off this thread whenever it ends.
  try {
    std::thread([child] {
      // waitpid is retried on EINTR; any other failure ends the thread.
      while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the started program runs all the same and stays a zombie once it ends.
  }
  return true;
}

bool StartProcessAsUser(const std::vector<std::string>& argv, int uid, pid_t* pid) {
  if (argv.empty()) return false;
  if (uid < 0) return SpawnDetached(argv, pid);
  TUserIdentity user;
  if (!LookUpUser(static_cast<uid_t>(uid), user)) return false;
  const std::string setpriv = SystemProgram("setpriv");
  const std::string env = SystemProgram("env");
  std::vector<std::string> command = argv;
  // A bare name becomes its system-folder path, or "" when it is in none of those folders, which
  // stops the start below.
  if (command[0].find('/') == std::string::npos) command[0] = SystemProgram(command[0]);
  // Any missing piece returns false before anything is spawned.
  if (setpriv.empty() || env.empty() || command[0].empty()) return false;
  return SpawnDetached(CommandAsUser(user, setpriv, env, command), pid);
}

}  // namespace lumora
