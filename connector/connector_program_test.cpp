/*
 * Tests the connector's handling of device notifications and of commands on a TConnectorBench,
 * reading its reports and the state getters after each notification or command. The cases are the
 * identity report, failures of pairing and session, which device stays active through arrivals and
 * removals, and a data folder set without any device.
 */
#include "connector/connector_program.h"

#include <gtest/gtest.h>

#include "connector/connector_protocol.h"
#include "connector/connector_test_support.h"
#include "connector/device_file_transfer.h"

using namespace ostlink;
using ostlink::testing::TConnectorBench;

namespace {

TEST(DeviceNotification, ArrivalReportsIdentityInFullUnicode) {
  TConnectorBench b;
  // The curly apostrophe in the name shows that 1001's fields travel as whole Unicode text rather
  // than widened byte by byte.
  b.devices.AddDevice("dev1", R"({"values": {"UniqueDeviceID": "dev1", "ProductType": "iPhone14,2",
                                              "ProductVersion": "17.1", "DeviceName": "Name’s iPhone"}})");
  b.Notify("dev1", md::ADNCI_MSG_CONNECTED);
  ASSERT_EQ(b.reports.size(), 1u);
  EXPECT_EQ(b.reports[0].code, OSTLINK_DEVICE_ARRIVED);
  EXPECT_EQ(b.reports[0].text, "dev1-#*##*#-iPhone14,2-#*##*#-17.1-#*##*#-Name’s iPhone");
  EXPECT_NE(CurrentAfcConnection(), nullptr);
  EXPECT_EQ(ActiveDeviceIdentifier(), "dev1");
}

TEST(DeviceNotification, PairingAndSessionOutcomes) {
  struct Case {
    const char* config;
    const char* reports;  // "1001" stands for the identity report
    bool fileService;
  } cases[] = {
      {R"({"connect": 3})", "", false},
      {R"({"paired": 0})", "1005-", false},
      {R"({"validate": 1})", "1005-1", false},
      {R"({"session": 1})", "1009-", false},
      {R"({"interface": 2})", "", false},
      {R"({"interface": 2, "paired": 0})", "1005-", false},
      {R"({"interface": 2, "session": 9})", "1009-", false},
      {R"({"values": {"UniqueDeviceID": "dev1", "ProductType": "iPad8,1"}})",
       "1001:dev1-#*##*#-iPad8,1-#*##*#--#*##*#-", true},
  };
  // The rows with interface 2 show that the interface is checked only after ConnectDevice: a
  // failure of pairing or session is still reported, and past those checks nothing is. In the last
  // row the missing ProductVersion becomes an empty field through value_or("").
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    TConnectorBench b;
    b.devices.AddDevice("dev1", c.config);
    b.Notify("dev1", md::ADNCI_MSG_CONNECTED);
    EXPECT_EQ(b.TakeReports(), c.reports);
    // Only a full arrival opens the file service.
    EXPECT_EQ(CurrentAfcConnection() != nullptr, c.fileService);
  }
}

TEST(DeviceNotification, TheActiveDeviceStaysUntilItsRemoval) {
  TConnectorBench b;
  b.devices.AddPlainDevice("dev2", "Second");
  b.devices.WriteFile("dev1", "f", "first device");
  b.devices.WriteFile("dev2", "f", "second device");
  b.Command(OSTLINK_DATA_FOLDER, b.local);
  b.Notify("dev1", md::ADNCI_MSG_CONNECTED);
  const md::AFCConnectionRef first = CurrentAfcConnection();

  // A second device is reported, but the commands keep working on the first one.
  b.Notify("dev2", md::ADNCI_MSG_CONNECTED);
  EXPECT_EQ(b.reports.back().text, "dev2-#*##*#-iPhone14,2-#*##*#-17.1-#*##*#-Second");
  EXPECT_EQ(CurrentAfcConnection(), first);
  // Removing a device that is not active sends only 1002.
  b.Notify("dev2", md::ADNCI_MSG_DISCONNECTED);
  EXPECT_EQ(b.reports.back().code, OSTLINK_DEVICE_REMOVED);
  EXPECT_EQ(b.reports.back().bytes, "dev2");
  EXPECT_EQ(CurrentAfcConnection(), first);

  // The same device again (after pairing, say) renews its connection.
  b.Notify("dev1", md::ADNCI_MSG_PAIRED);
  // PAIRED goes to DeviceArrived just as CONNECTED does. The same UDID and interface take over
  // again and open a fresh connection.
  EXPECT_EQ(b.reports.back().code, OSTLINK_DEVICE_ARRIVED);
  const md::AFCConnectionRef renewed = CurrentAfcConnection();
  EXPECT_NE(renewed, first);

  // Its removal ends it; a copy that still holds the connection finishes on it.
  b.TakeReports();
  // DeviceRemoved drops the global reference, but renewed still holds its own, so the copy below
  // still reads dev1's file.
  b.Notify("dev1", md::ADNCI_MSG_DISCONNECTED);
  EXPECT_EQ(b.TakeReports(), "1002:dev1");
  EXPECT_EQ(CurrentAfcConnection(), nullptr);
  EXPECT_EQ(ActiveDeviceIdentifier(), "");
  EXPECT_TRUE(CopyDeviceFile(renewed, "/f", b.local + "held"));
  EXPECT_EQ(b.ReadLocal("held"), "first device");
  // DeviceRemoved does not touch DataFolder.
  EXPECT_EQ(CurrentDataFolder(), std::optional<std::string>(b.local)) << "the data folder stays";

  // Now the second device can become the active one.
  b.Notify("dev2", md::ADNCI_MSG_CONNECTED);
  // With ActiveDevice empty, a different device takes over.
  EXPECT_EQ(ActiveDeviceIdentifier(), "dev2");
}

TEST(DeviceNotification, DataFolderNeedsNoDevice) {
  TConnectorBench b;
  b.Command(OSTLINK_DATA_FOLDER, "/data/folder/");
  EXPECT_EQ(CurrentDataFolder(), std::optional<std::string>("/data/folder/"));
  // The decode fails, so the payload is nullopt and the 1011 case leaves DataFolder unchanged.
  b.Command(OSTLINK_DATA_FOLDER, std::string(kMaxRequestBytes + 1, 'x'));
  EXPECT_EQ(CurrentDataFolder(), std::optional<std::string>("/data/folder/")) << "an overlong text is refused";
  // An unknown code falls through to the default case: there is no report, and the result is 0.
  b.Command(999, "anything");
  EXPECT_EQ(b.TakeReports(), "");
}

}  // namespace
