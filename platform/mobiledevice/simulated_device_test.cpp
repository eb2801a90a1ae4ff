/*
 * Tests the simulated device through the public device and AFC calls. It covers identity and
 * configured results, file info, reads, seeks and listings kept inside afc/, injected faults,
 * extra listing names, notifications from the folder scan and the control file, and the choice of
 * backend by environment variable. OpenAfc, List, Size and ReadAll wrap the call sequences the
 * tests repeat.
 */
#include "platform/mobiledevice/simulated_device.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/mobiledevice/simulated_device_test_support.h"

using namespace md;

namespace {

// A device handle that went through connect and session, and its AFC connection.
AFCConnectionRef OpenAfc(const TSimulatedDeviceFolder& f, const std::string& udid) {
  AMDeviceRef dev = OpenSimulatedDevice(f.Root(), udid);
  EXPECT_EQ(AMDeviceConnect(dev), 0);
  EXPECT_EQ(AMDeviceStartSession(dev), 0);
  AMServiceRef service;
  EXPECT_EQ(AMDeviceStartService(dev, "com.apple.afc", &service), 0);
  AFCConnectionRef conn;
  EXPECT_EQ(AFCConnectionOpen(service, &conn), 0);
  return conn;
}

// *result holds the open result. Reading is skipped when the open failed and stops at the first
// failing or null read.
std::vector<std::string> List(const AFCConnectionRef& conn, const std::string& path, int* result) {
  AFCDirectoryRef dir;
  *result = AFCDirectoryOpen(conn, path, &dir);
  std::vector<std::string> names;
  const char* name = nullptr;
  while (*result == 0 && AFCDirectoryRead(conn, dir, &name) == 0 && name != nullptr) names.emplace_back(name);
  AFCDirectoryClose(conn, dir);
  return names;
}

std::string Size(const AFCConnectionRef& conn, const std::string& path) {
  AFCDictionaryRef info;
  if (AFCFileInfoOpen(conn, path, &info) != 0) return "<fails>";
  std::string size = "<none>";
  const char* k = nullptr;
  const char* v = nullptr;
  while (AFCKeyValueRead(info, &k, &v) == 0 && k != nullptr && v != nullptr)
    if (std::string(k) == "st_size") size = v;
  AFCKeyValueClose(info);
  return size;
}

// Reads a whole file in chunks; returns the read result that ended it.
int ReadAll(const AFCConnectionRef& conn, const std::string& path, std::string* out, std::uint32_t chunk = 4) {
  AFCFileRef ref = 0;
  int r = AFCFileRefOpen(conn, path, kAfcModeReadOnly, &ref);
  if (r != 0) return r;
  for (;;) {
    std::string buf(chunk, '\0');
    std::uint32_t n = chunk;
    r = AFCFileRefRead(conn, ref, buf.data(), &n);
    // A read of zero bytes means end of file.
    if (r != 0 || n == 0) break;
    out->append(buf.data(), n);
  }
  AFCFileRefClose(conn, ref);
  return r;
}

TEST(SimulatedDevice, IdentityOutcomesAndValues) {
  TSimulatedDeviceFolder f;
  f.AddDevice("net", R"({"values": {"DeviceName": "Name’s iPhone", "ProductVersion": 17},
                         "interface": 2, "paired": 0, "validate": 3, "session": 5})");
  AMDeviceRef dev = OpenSimulatedDevice(f.Root(), "net");
  EXPECT_EQ(AMDeviceCopyDeviceIdentifier(dev), "net");
  EXPECT_EQ(AMDeviceConnect(dev), 0);
  EXPECT_EQ(AMDeviceIsPaired(dev), 0);
  EXPECT_EQ(AMDeviceValidatePairing(dev), 3);
  EXPECT_EQ(AMDeviceStartSession(dev), 5);
  EXPECT_EQ(AMDeviceGetInterfaceType(dev), kInterfaceNetwork);
  EXPECT_EQ(AMDeviceCopyValue(dev, "DeviceName"), std::optional<std::string>("Name’s iPhone"));
  EXPECT_EQ(AMDeviceCopyValue(dev, "ProductType"), std::nullopt);
  // The device's other values come back as given, while 17 is a number, not a string.
  EXPECT_EQ(AMDeviceCopyValue(dev, "ProductVersion"), std::nullopt);  // not a text
  AMServiceRef service;
  // StartSession returned 5, so there is no session.
  EXPECT_NE(AMDeviceStartService(dev, "com.apple.afc", &service), 0) << "no session, no service";

  f.AddDevice("broken", R"({"connect": 7})");
  EXPECT_EQ(AMDeviceConnect(OpenSimulatedDevice(f.Root(), "broken")), 7);
  // Without a device.json, Connect fails.
  EXPECT_NE(AMDeviceConnect(OpenSimulatedDevice(f.Root(), "missing")), 0);
}

TEST(SimulatedDevice, FilesListingsAndConfinement) {
  TSimulatedDeviceFolder f;
  f.AddPlainDevice("d");
  f.WriteFile("d", "DCIM/100APPLE/IMG_0001.JPG", "abcdefghij");
  f.MakeFolder("d", "DCIM/.MISC");
  std::filesystem::create_directories(f.Root() + "/outside");
  std::ofstream(f.Root() + "/outside/secret") << "secret";
  // afc/escape is a link to an absolute folder beside afc/.
  std::filesystem::create_directory_symlink(f.Root() + "/outside", f.AfcPath("d", "escape"));
  AFCConnectionRef conn = OpenAfc(f, "d");

  int r = -1;
  EXPECT_EQ(List(conn, "/DCIM/", &r), (std::vector<std::string>{".", "..", ".MISC", "100APPLE"}));
  EXPECT_EQ(r, 0);
  List(conn, "/nothing", &r);
  EXPECT_NE(r, 0);

  EXPECT_EQ(Size(conn, "/DCIM/100APPLE/IMG_0001.JPG"), "10");
  EXPECT_EQ(Size(conn, "DCIM/100APPLE/IMG_0001.JPG"), "10") << "relative paths start at the root";
  std::string bytes;
  EXPECT_EQ(ReadAll(conn, "/DCIM/100APPLE/IMG_0001.JPG", &bytes), 0);
  EXPECT_EQ(bytes, "abcdefghij");

  // Neither ".." nor a link leads out of afc/.
  EXPECT_EQ(Size(conn, "/../device.json"), "<fails>");
  // This canonicalizes to /outside/secret, which does not exist inside afc/.
  EXPECT_EQ(Size(conn, "/../../outside/secret"), "<fails>");
  // openat2 refuses the absolute link, and realpath in Resolve lands outside FRealRoot.
  EXPECT_EQ(Size(conn, "/escape/secret"), "<fails>");
  // The ".." parts stop at the root, so this names the real file.
  EXPECT_EQ(Size(conn, "/DCIM/../../DCIM/100APPLE/IMG_0001.JPG"), "10");
  List(conn, "/escape", &r);
  EXPECT_NE(r, 0);

  // Seeking, and the read-only mode being the only one.
  AFCFileRef ref = 0;
  // Mode 2 is not the read-only mode, so the open is rejected.
  EXPECT_NE(AFCFileRefOpen(conn, "/DCIM/100APPLE/IMG_0001.JPG", 2, &ref), 0);
  ASSERT_EQ(AFCFileRefOpen(conn, "/DCIM/100APPLE/IMG_0001.JPG", kAfcModeReadOnly, &ref), 0);
  ASSERT_EQ(AFCFileRefSeek(conn, ref, 7, kAfcSeekSet), 0);
  char buf[8] = {};
  std::uint32_t n = sizeof buf;
  ASSERT_EQ(AFCFileRefRead(conn, ref, buf, &n), 0);
  // Seeking to 7 in the 10-byte file leaves "hij".
  EXPECT_EQ(std::string(buf, n), "hij");
  EXPECT_EQ(AFCFileRefClose(conn, ref), 0);
  EXPECT_NE(AFCFileRefRead(conn, ref, buf, &n), 0) << "a closed reference reads nothing";
}

TEST(SimulatedDevice, InjectedFaults) {
  TSimulatedDeviceFolder f;
  // Keys in mixed forms check canonicalization: "b" and "/x/../c" apply to "/b" and "/c".
  f.AddDevice("d", R"({"faults": {
      "/a": {"info_fails": true}, "b": {"size_zero": true}, "/x/../c": {"open_fails": true},
      "/d": {"read_fails_after": 6}}})");
  for (const char* name : {"a", "b", "c", "d"}) f.WriteFile("d", name, "0123456789");
  AFCConnectionRef conn = OpenAfc(f, "d");

  EXPECT_EQ(Size(conn, "/a"), "<fails>");
  EXPECT_EQ(Size(conn, "/b"), "0");
  // open_fails leaves info requests untouched.
  EXPECT_EQ(Size(conn, "/c"), "10");
  std::string bytes;
  EXPECT_NE(ReadAll(conn, "/c", &bytes), 0);
  EXPECT_EQ(ReadAll(conn, "/b", &bytes), 0) << "a size fault does not stop the reads";
  bytes.clear();
  // With a limit of 6 and 4-byte reads, the reads give 4, then 2, then an error.
  EXPECT_NE(ReadAll(conn, "/d", &bytes), 0);
  EXPECT_EQ(bytes, "012345");
  // "/d" is absent because ReadAll never asks for info.
  EXPECT_EQ(SimulatedInfoRequests(conn), (std::vector<std::string>{"/a", "/b", "/c"}));
}

// A hostile device's listing: names no folder on disk could hold, served like any other path.
TEST(SimulatedDevice, ExtraNamesInListings) {
  TSimulatedDeviceFolder f;
  // "Photos/Thumbs/" canonicalizes to "/Photos/Thumbs"; "/none" has no folder on disk.
  f.AddDevice("d", R"({"extra_names": {"Photos/Thumbs/": ["../../x.ithmb", "a/b"], "/none": ["y"]}})");
  f.WriteFile("d", "Photos/Thumbs/F1.ithmb", "1");
  f.WriteFile("d", "x.ithmb", "served");
  AFCConnectionRef conn = OpenAfc(f, "d");
  int r = -1;
  EXPECT_EQ(List(conn, "/Photos/Thumbs", &r),
            (std::vector<std::string>{".", "..", "../../x.ithmb", "F1.ithmb", "a/b"}));
  List(conn, "/none", &r);
  EXPECT_NE(r, 0) << "a folder that does not exist stays missing";
  std::string bytes;
  // This canonicalizes to "/x.ithmb" inside afc/.
  EXPECT_EQ(ReadAll(conn, "/Photos/Thumbs/../../x.ithmb", &bytes), 0);
  EXPECT_EQ(bytes, "served");
}

// Collects (message, identifier) pairs from the backend thread and lets the test wait up to 5 s
// for a given count.
struct TEventLog {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<int, std::string>> events;

  void Add(const am_device_notification_callback_info& info) {
    std::lock_guard<std::mutex> lock(mu);
    events.emplace_back(info.msg, AMDeviceCopyDeviceIdentifier(info.dev));
    cv.notify_all();
  }
  bool WaitFor(std::size_t count) {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(5), [&] { return events.size() >= count; });
  }
};

TEST(SimulatedDevice, NotificationsFromFolderAndControlFile) {
  TSimulatedDeviceFolder f;
  f.AddPlainDevice("b");
  f.AddPlainDevice("a");
  f.Control("remove a");  // before the subscription: not replayed
  TEventLog log;
  auto backend = CreateSimulatedDeviceBackend(f.Root());
  ASSERT_EQ(backend->Subscribe([&](const am_device_notification_callback_info& i) { log.Add(i); }), 0);
  // The initial scan reports "a" before "b" even though "b" was added first.
  ASSERT_TRUE(log.WaitFor(2));
  f.Control("add c");
  f.Control("paired c");
  f.Control("remove a");
  ASSERT_TRUE(log.WaitFor(5));
  backend->Unsubscribe();
  // After Unsubscribe this line must not be reported; the sleep leaves time for several 20 ms
  // polls.
  f.Control("remove b");
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  std::lock_guard<std::mutex> lock(log.mu);
  EXPECT_EQ(log.events, (std::vector<std::pair<int, std::string>>{{ADNCI_MSG_CONNECTED, "a"},
                                                                  {ADNCI_MSG_CONNECTED, "b"},
                                                                  {ADNCI_MSG_CONNECTED, "c"},
                                                                  {ADNCI_MSG_PAIRED, "c"},
                                                                  {ADNCI_MSG_DISCONNECTED, "a"}}));
}

TEST(SimulatedDevice, BackendChosenByEnvironment) {
  TSimulatedDeviceFolder f;
  f.AddPlainDevice("only");
  setenv(kSimulatedDevicesVariable, f.Root().c_str(), 1);
  TEventLog log;
  // With the variable pointing at the folder, subscribing reports its one device.
  ASSERT_EQ(AMDeviceNotificationSubscribe([&](const am_device_notification_callback_info& i) { log.Add(i); }), 0);
  EXPECT_NE(AMDeviceNotificationSubscribe([](const am_device_notification_callback_info&) {}), 0)
      << "one subscription per process";
  EXPECT_TRUE(log.WaitFor(1));
  AMDeviceNotificationUnsubscribe();
  unsetenv(kSimulatedDevicesVariable);
  // The subscription has ended, so the log no longer changes while it is read here.
  EXPECT_EQ(log.events.size(), 1u);
}

}  // namespace
