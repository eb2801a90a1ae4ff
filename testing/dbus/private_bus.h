#pragma once
// A private D-Bus bus for one test: its own dbus-daemon on a socket in a fresh folder, with no services to
// start on demand, and the fake services of fake_dbus_service on it. Everything it started ends with it.
#include <sys/types.h>

#include <string>
#include <vector>

#include "testing/support/temp_dir.h"

namespace lumora::testing {

class TPrivateBus {
 public:
  // Starts the daemon; Address() is empty when that failed.
  TPrivateBus();
  ~TPrivateBus();
  TPrivateBus(const TPrivateBus&) = delete;
  TPrivateBus& operator=(const TPrivateBus&) = delete;

  const std::string& Address() const { return address_; }
  const std::string& Folder() const { return folder_.Path(); }
  // The daemon's process (a test may stop it).
  pid_t DaemonPid() const { return daemon_; }

  // Starts fake_dbus_service with the bus address, the log file and the arguments, and waits until it owns
  // `busName`. False when it did not come up.
  bool StartFake(const std::vector<std::string>& args, const std::string& busName);
  // Ends every fake started so far.
  void StopFakes();
  // The lines the fakes logged so far.
  std::vector<std::string> Log() const;

 private:
  testsupport::TempDir folder_{"lumora-bus"};
  std::string address_;
  pid_t daemon_ = -1;
  std::vector<pid_t> fakes_;
  std::vector<std::string> names_;
};

}  // namespace lumora::testing
