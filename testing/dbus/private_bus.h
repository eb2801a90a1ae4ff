#pragma once
// A private D-Bus bus for one test: its own dbus-daemon, with no services to start on demand, and the fake services
// of fake_dbus_service on it; its configuration and the fakes' log lie in a fresh folder. Everything it started
// ends with it.
//
// The bus listens on an abstract socket of a random name, not on a path: a path below the temporary folder passes
// the kernel's 107 bytes of a socket address when $TMPDIR is long, and an abstract name is as short whatever
// $TMPDIR is. Its random name keeps it apart from the user's session bus and from other tests' buses, and the
// daemon admits only connections of its own user (EXTERNAL authentication), as the folder's mode did.
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "testing/support/temp_dir.h"

namespace lumora::testing {

// A name in the abstract socket namespace that no other socket uses (the prefix, this process's id and 64 random
// bits), as short whatever $TMPDIR is: "unix:abstract=" + the name is an address where nothing listens until
// the test binds it.
std::string FreshAbstractName(std::string_view prefix);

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
  // Starts the daemon on the abstract socket `name`; sets address_ once the bus answers there.
  void Listen(const std::string& name);

  testsupport::TempDir folder_{"lumora-bus"};
  std::string address_;
  pid_t daemon_ = -1;
  std::vector<pid_t> fakes_;
  std::vector<std::string> names_;
};

}  // namespace lumora::testing
