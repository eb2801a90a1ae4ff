// What can run without a device: usbmuxd is absent on build machines.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/mobiledevice/mobile_device.h"

using namespace md;

namespace {

bool UsbmuxdRunning() {
  // usbmuxd counts as running when its socket path exists.
  struct stat st {};
  return stat("/var/run/usbmuxd", &st) == 0;
}

// Without usbmuxd no arrivals may be reported, and a second backend is refused while the first
// holds the slot. Unsubscribe must return within five seconds, and subscribing again must work
// after it.
TEST(ImobileDeviceBackend, NoDeviceNoArrivalAndCleanShutdown) {
  if (UsbmuxdRunning()) GTEST_SKIP() << "usbmuxd runs here: devices may be attached";
  std::atomic<int> events{0};
  auto backend = CreateImobileDeviceBackend();
  ASSERT_EQ(backend->Subscribe([&](const am_device_notification_callback_info&) { ++events; }), 0);
  // The temporary backend is destroyed at once; since its Subscribe failed, its destructor leaves
  // the first backend's callback in place.
  EXPECT_NE(CreateImobileDeviceBackend()->Subscribe([](const am_device_notification_callback_info&) {}), 0)
      << "the library allows one subscription per process";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto start = std::chrono::steady_clock::now();
  backend->Unsubscribe();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(events.load(), 0);
  // A second subscription after the first has ended works again.
  ASSERT_EQ(backend->Subscribe([&](const am_device_notification_callback_info&) { ++events; }), 0);
  // The destructor ends the second subscription.
  backend.reset();
  EXPECT_EQ(events.load(), 0);
}

TEST(ImobileDeviceBackend, AbsentDeviceFailsEveryStep) {
  // The identifier belongs to no attached device; making the handle contacts nothing.
  AMDeviceRef dev = OpenImobileDevice("00008030-000000000000DEAD", kInterfaceUsb);
  EXPECT_EQ(AMDeviceCopyDeviceIdentifier(dev), "00008030-000000000000DEAD");
  EXPECT_EQ(AMDeviceGetInterfaceType(dev), kInterfaceUsb);
  EXPECT_NE(AMDeviceConnect(dev), 0);
  // 0, because there is no pairing record and no lockdown client to send a pair request through.
  EXPECT_EQ(AMDeviceIsPaired(dev), 0);
  EXPECT_NE(AMDeviceValidatePairing(dev), 0);
  EXPECT_NE(AMDeviceStartSession(dev), 0);
  EXPECT_EQ(AMDeviceCopyValue(dev, "DeviceName"), std::nullopt);
  AMServiceRef service;
  EXPECT_NE(AMDeviceStartService(dev, "com.apple.afc", &service), 0);
  // Disconnect gives 0 even for a handle that never connected.
  EXPECT_EQ(AMDeviceDisconnect(dev), 0);
}

}  // namespace
