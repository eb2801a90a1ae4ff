/*
 * Takes an exclusive, non-blocking flock on one file per name in the runtime folder. The
 * constructor settles the state once; Release, or the destructor through it, closes the
 * descriptor, and closing it drops the lock.
 */
#include "platform/win/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/win/runtime_dir.h"

namespace win {

std::string TInstanceLock::FileNameFor(const std::string& name) {
  std::string safe;
  for (char c : name.substr(0, 100)) {
    bool keep =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    safe.push_back(keep ? c : '_');
  }
  std::uint32_t hash = 2166136261u;  // FNV-1a of the whole name
  // The hash covers the whole name, so "a b" and "a_b", which share the safe text a_b, or names
  // that differ only after 100 characters, get different suffixes.
  for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "%08x", hash);
  return "instance-" + safe + "-" + suffix + ".lock";
}

TInstanceLock::TInstanceLock(const std::string& name) {
  std::string dir = RuntimeDir(&FError);
  if (dir.empty()) return;
  const std::string path = dir + "/" + FileNameFor(name);
  // O_NOFOLLOW makes the open fail on a symbolic link left at this path.
  FFd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (FFd < 0) {
    FError = path + ": " + std::strerror(errno);
    return;
  }
  int rc;
  do {
    rc = flock(FFd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    FState = ilsAcquired;
    return;
  }
  // EWOULDBLOCK means another descriptor holds the lock; any other errno means it could not be
  // tried, and the error text is kept.
  FState = errno == EWOULDBLOCK ? ilsAlreadyExists : ilsFailed;
  if (FState == ilsFailed) FError = path + ": " + std::strerror(errno);
  close(FFd);
  FFd = -1;
}

TInstanceLock::~TInstanceLock() { Release(); }

void TInstanceLock::Release() {
  // The file stays: removing it would let a newcomer lock a fresh file while another waits on the old one.
  if (FFd >= 0) close(FFd);
  FFd = -1;
  // Only an acquired lock becomes ilsReleased. Every other state stays, so a second Release
  // changes nothing.
  if (FState == ilsAcquired) FState = ilsReleased;
}

}  // namespace win
