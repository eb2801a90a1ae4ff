#pragma once
// A lock by name, held by one process at a time, as a named mutex is used to keep a program single.
//
// The lock is an flock on a file in RuntimeDir(), named after the lock's name (characters other than
// letters, digits, ".", "_" and "-" become "_", and a hash of the whole name keeps different names apart).
// The kernel releases it when the holder ends in any way. Programs started by the holder do not inherit it.
// A second TInstanceLock of the same name, in this process or another, finds it taken.
#include <string>

namespace win {

enum TInstanceLockState { ilsAcquired, ilsAlreadyExists, ilsFailed, ilsReleased };

class TInstanceLock {
 public:
  explicit TInstanceLock(const std::string& name);
  ~TInstanceLock();
  TInstanceLock(const TInstanceLock&) = delete;
  TInstanceLock& operator=(const TInstanceLock&) = delete;

  TInstanceLockState State() const { return FState; }
  bool Acquired() const { return FState == ilsAcquired; }
  // Another holder has the lock (ERROR_ALREADY_EXISTS).
  bool AlreadyExists() const { return FState == ilsAlreadyExists; }
  // Why the lock could not be tried at all (ilsFailed).
  const std::string& Error() const { return FError; }
  // Gives the lock up before destruction.
  void Release();

  // The lock file's name for a lock name, without the folder.
  static std::string FileNameFor(const std::string& name);

 private:
  int FFd = -1;
  TInstanceLockState FState = ilsFailed;
  std::string FError;
};

}  // namespace win
