/*
 * Runs a dbus-daemon for one test on an abstract socket and starts fake services on it. The
 * constructor calls Listen with a fresh name up to three times, until `address_` is set. StartFake
 * needs that address and records each fake's pid and bus name. StopFakes ends the fakes and waits
 * for the bus to release their names. The destructor stops the fakes before the daemon. All fakes
 * append to calls.log in the bus folder, which Log reads back.
 */
#include "testing/dbus/private_bus.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <thread>

#include "platform/win/dbus_bus.h"
#include "platform/win/process.h"

namespace lumora::testing {

namespace {

// Pids of 0 or less are skipped, so the -1 left by a failed or finished start is harmless. A
// process is sent SIGTERM and given 5 s, then SIGKILL and another 5 s.
void End(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  if (!win::WaitForProcess(pid, 5000)) {
    ::kill(pid, SIGKILL);
    win::WaitForProcess(pid, 5000);
  }
}

}  // namespace

std::string FreshAbstractName(std::string_view prefix) {
  std::random_device random;
  const std::uint64_t bits = std::uint64_t{random()} << 32 | random();
  char hex[17];
  // Two 32-bit draws make 64 bits. "%016llx" always writes 16 hex digits, which `hex` holds with
  // its terminator.
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(bits));
  return std::string(prefix) + "-" + std::to_string(::getpid()) + "-" + hex;
}

TPrivateBus::TPrivateBus() {
  // A name some other bus took makes its daemon end at once: another name is tried.
  for (int attempt = 0; attempt < 3 && address_.empty(); ++attempt) Listen(FreshAbstractName("lumora-test-bus"));
}

void TPrivateBus::Listen(const std::string& name) {
  const std::string config = folder_ / "bus.conf";
  {
    std::ofstream out(config, std::ios::trunc);
    out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n  <type>session</type>\n  <listen>unix:abstract="
        << name
        << "</listen>\n  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
  }
  // With --nofork the started process stays the daemon itself, so `daemon_` is the pid that End
  // signals.
  daemon_ = win::StartProcess("dbus-daemon", {"--config-file=" + config, "--nofork", "--nopidfile"}, folder_.Path(),
                              win::SW_HIDE);
  if (daemon_ <= 0) return;
  const std::string address = "unix:abstract=" + name;
  // Polls for up to 500 × 10 ms. If the daemon exits first, `address_` stays empty and the
  // constructor tries another name.
  for (int i = 0; i < 500; ++i) {
    if (win::TDBusConnection::OpenAddress(address)) {
      address_ = address;
      return;
    }
    if (win::WaitForProcess(daemon_, 0)) {
      daemon_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  End(daemon_);
  daemon_ = -1;
}

TPrivateBus::~TPrivateBus() {
  StopFakes();
  End(daemon_);
}

bool TPrivateBus::StartFake(const std::vector<std::string>& args, const std::string& busName) {
  if (address_.empty()) return false;
  // The order is the bus address, the log path, then the caller's arguments, matching argv[1],
  // argv[2] and argv[3...] in the fake.
  std::vector<std::string> all = {address_, folder_ / "calls.log"};
  all.insert(all.end(), args.begin(), args.end());
  const pid_t pid = win::StartProcess(FAKE_DBUS_SERVICE, all, folder_.Path(), win::SW_HIDE);
  if (pid <= 0) return false;
  // The pid and name are recorded before waiting, so a fake that never owns its name is still
  // ended by StopFakes or the destructor.
  fakes_.push_back(pid);
  names_.push_back(busName);
  win::TDBusConnection bus = win::TDBusConnection::OpenAddress(address_);
  // Waits up to 1000 × 10 ms. It gives false at once when no connection to the bus could be
  // opened.
  for (int i = 0; i < 1000 && bus; ++i) {
    if (!bus.NameOwner(busName).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void TPrivateBus::StopFakes() {
  for (pid_t pid : fakes_) End(pid);
  fakes_.clear();
  // The bus frees their names when it notices them gone: the next fake must find them free.
  win::TDBusConnection bus = win::TDBusConnection::OpenAddress(address_);
  for (const std::string& name : names_) {
    for (int i = 0; i < 500 && bus && !bus.NameOwner(name).empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  names_.clear();
}

std::vector<std::string> TPrivateBus::Log() const {
  std::vector<std::string> lines;
  std::ifstream in(folder_ / "calls.log");
  // The list is empty while no fake has written the file yet.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace lumora::testing
