#include "platform/win/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <unordered_map>

extern char** environ;

namespace win {

namespace {

// Exit codes of the children started here, filled by one waiting thread per child.
struct Children {
  struct Entry {
    std::uint64_t serial = 0;  // tells a reused pid's entry from its predecessor's
    bool done = false;
    int exitCode = 0;
  };
  std::uint64_t nextSerial = 1;
  std::mutex mutex;
  std::condition_variable ended;
  std::unordered_map<pid_t, Entry> entries;
};

// Never destroyed: waiting threads may still run while the process exits.
Children& TheChildren() {
  static Children* children = new Children;
  return *children;
}

void ReapChild(pid_t pid, std::uint64_t serial) {
  // Wait for the end without reaping, so that while the table says "running" the pid still names this child
  // (a zombie keeps its pid): TerminateProcess relies on that.
  siginfo_t info{};
  int w;
  do {
    w = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  } while (w < 0 && errno == EINTR);
  Children& c = TheChildren();
  std::unique_lock<std::mutex> lock(c.mutex);
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  int code = -1;  // somebody else reaped it (SIGCHLD ignored, a waitpid(-1) elsewhere)
  if (r == pid) {
    if (WIFEXITED(status))
      code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
      code = 128 + WTERMSIG(status);
  }
  {
    auto it = c.entries.find(pid);
    if (it != c.entries.end() && it->second.serial == serial) {
      it->second.done = true;
      it->second.exitCode = code;
    }
  }
  lock.unlock();
  c.ended.notify_all();
}

std::string ErrorText(const std::string& what, int err) { return what + ": " + std::strerror(err); }

bool EndsWithNoCase(const std::string& text, const std::string& tail) {
  if (text.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char a = text[text.size() - tail.size() + i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != tail[i]) return false;
  }
  return true;
}

// The real uid from /proc/<pid>/status, or -1.
long RealUid(const std::string& procDir) {
  std::ifstream in(procDir + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 4, "Uid:") == 0) return std::strtol(line.c_str() + 4, nullptr, 10);
  }
  return -1;
}

// The executable's path, without the " (deleted)" the kernel appends for a replaced file; "" when unknown
// (kernel threads, zombies, other users' processes without the right to look).
std::string ExePath(const std::string& procDir) {
  char buffer[PATH_MAX];
  ssize_t n = readlink((procDir + "/exe").c_str(), buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  std::string path(buffer, static_cast<std::size_t>(n));
  const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
    path.resize(path.size() - deleted.size());
  }
  return path;
}

bool ExeMatches(const std::string& exe, const std::string& name) {
  if (exe.empty() || name.empty()) return false;
  if (name.find('/') != std::string::npos) return exe == name;
  std::string base = exe.substr(exe.rfind('/') + 1);
  if (base == name) return true;
  return EndsWithNoCase(name, ".exe") && name.size() > 4 && base == name.substr(0, name.size() - 4);
}

bool IsOurMatchingProcess(const std::string& procDir, const std::string& name) {
  return RealUid(procDir) == static_cast<long>(getuid()) && ExeMatches(ExePath(procDir), name);
}

// Calls found(pid, "/proc/<pid>") for every process other than this one; stops when found returns false.
template <typename Found>
void ForEachOtherProcess(Found found) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return;
  const pid_t self = getpid();
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0' || pid == self) continue;
    if (!found(static_cast<pid_t>(pid), "/proc/" + std::string(entry->d_name))) break;
  }
  closedir(proc);
}

}  // namespace

pid_t StartProcess(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
                   int showMode, std::string* error) {
  if (!workDir.empty()) {
    struct stat st {};
    if (stat(workDir.c_str(), &st) != 0) {
      if (error) *error = ErrorText(workDir, errno);
      return -1;
    }
    if (!S_ISDIR(st.st_mode)) {
      if (error) *error = workDir + ": not a folder";
      return -1;
    }
  }

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const std::string showVar = std::string(kShowCmdVariable) + "=" + std::to_string(showMode);
  const std::string prefix = std::string(kShowCmdVariable) + "=";
  std::vector<char*> envp;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) envp.push_back(*e);
  }
  envp.push_back(const_cast<char*>(showVar.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  // The child starts with no blocked signals and default handling, whatever this process set for itself.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGCHLD, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM}) {
    sigaddset(&defaults, sig);
  }
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // Hold the table while spawning so that the waiting thread's entry cannot be overtaken by a stale one.
  Children& c = TheChildren();
  std::unique_lock<std::mutex> lock(c.mutex);
  pid_t pid = -1;
  const bool searchPath = program.find('/') == std::string::npos;
  int rc = searchPath ? posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data())
                      : posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    if (error) *error = ErrorText(program, rc);
    return -1;
  }
  const std::uint64_t serial = c.nextSerial++;
  c.entries[pid] = Children::Entry{serial, false, 0};
  lock.unlock();
  try {
    std::thread(ReapChild, pid, serial).detach();
  } catch (const std::system_error&) {
    // No thread: the child stays a zombie until a WaitForProcess; unlikely enough not to plan around.
  }
  return pid;
}

bool WaitForProcess(pid_t pid, int timeoutMs, int* exitCode) {
  Children& c = TheChildren();
  std::unique_lock<std::mutex> lock(c.mutex);
  auto known = [&] { return c.entries.find(pid) != c.entries.end(); };
  auto done = [&] { return !known() || c.entries[pid].done; };
  if (!known()) return false;
  if (timeoutMs < 0) {
    c.ended.wait(lock, done);
  } else if (!c.ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), done)) {
    return false;
  }
  if (!known()) return false;
  if (exitCode) *exitCode = c.entries[pid].exitCode;
  return true;
}

int GetStartupShowMode() {
  static std::once_flag once;
  static int mode = SW_SHOWDEFAULT;
  std::call_once(once, [] {
    const char* value = std::getenv(kShowCmdVariable);
    if (value == nullptr) return;
    char* end = nullptr;
    long n = std::strtol(value, &end, 10);
    if (end != value && *end == '\0' && n >= SW_HIDE && n <= SW_FORCEMINIMIZE) mode = static_cast<int>(n);
    unsetenv(kShowCmdVariable);
  });
  return mode;
}

int KillProcessByName(const std::string& name) {
  int count = 0;
  ForEachOtherProcess([&](pid_t pid, const std::string& procDir) {
    // Take hold of the process before looking at it, so that the signal cannot reach a newcomer that
    // inherited the pid in between.
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0 && errno != ENOSYS) return true;  // gone already
    if (IsOurMatchingProcess(procDir, name)) {
      int rc = pidfd >= 0 ? static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0))
                          : kill(pid, SIGKILL);
      if (rc == 0) ++count;
    }
    if (pidfd >= 0) close(pidfd);
    return true;
  });
  return count;
}

bool TerminateProcess(pid_t pid) {
  Children& c = TheChildren();
  std::lock_guard<std::mutex> lock(c.mutex);
  auto it = c.entries.find(pid);
  if (it == c.entries.end() || it->second.done) return false;
  // Not reaped yet (the reaper takes the table's lock before it reaps): the pid is still this child's.
  return kill(pid, SIGKILL) == 0;
}

bool IsProcessRunning(const std::string& name) {
  bool found = false;
  ForEachOtherProcess([&](pid_t, const std::string& procDir) {
    found = IsOurMatchingProcess(procDir, name);
    return !found;
  });
  return found;
}

pid_t GetCurrentProcessId() { return getpid(); }

}  // namespace win
