/*
 * Checks the model table's size, its family counts and the uniqueness of its identifiers, along
 * with lookups that replace or clear earlier figures. Further tests cover picture selection with
 * exact colour comparison, family and major-number splitting, major iOS version parsing, and
 * disk-usage parsing from XML text. Each test builds its own TiDeviceCommon, so no state carries
 * between cases.
 */
#include "backups/idevice_common.h"

#include <gtest/gtest.h>

#include <set>

namespace lumora {
namespace {

// 49 + 7 + 75 = 131, so every identifier starts with one of the three families. The set's size
// equal to the count proves no identifier repeats.
TEST(iDeviceCommon, ModelTable) {
  size_t count = 0;
  const TiDeviceModel* models = iDeviceModels(count);
  int phones = 0, pods = 0, pads = 0;
  std::set<std::string> identifiers;
  for (size_t i = 0; i < count; ++i) {
    const std::string id = models[i].Identifier;
    identifiers.insert(id);
    // rfind(prefix, 0) == 0 is a prefix test, and the bool adds 0 or 1.
    phones += id.rfind("iPhone", 0) == 0;
    pods += id.rfind("iPod", 0) == 0;
    pads += id.rfind("iPad", 0) == 0;
  }
  EXPECT_EQ(count, 131u);
  EXPECT_EQ(identifiers.size(), 131u);  // no identifier twice
  EXPECT_EQ(phones, 49);
  EXPECT_EQ(pods, 7);
  EXPECT_EQ(pads, 75);

  struct Case {
    const char* id;
    const char* name;
    const char* first;
    const char* newest;
  };
  // The lowercase "iphone12,1" and the unknown "iPhone99,1" both expect empty figures even though
  // "iPhone12,1" was set first. This shows both the case-sensitive match and the clearing.
  for (const Case& c : std::vector<Case>{{"iPhone1,1", "iPhone ", "1.0", "3.1.3"},
                                         {"iPhone10,2", "iPhone 8 Plus", "11.0", "16.0"},
                                         {"iPhone10,5", "iPhone 8 Plus", "11.0", "16.1"},
                                         {"iPhone5,2", "iPhone (Global)", "6.0", "10.3.3"},
                                         {"iPhone15,3", "iPhone 14 Pro Max", "15.4", "16.1"},
                                         {"iPad11,1", "iPad mini(5th generation)", "12.2", "16.1"},
                                         {"iPad13,16", "iPad Air (5th generation)", "15.4", "16.1"},
                                         {"iPod9,1", "iPod Touch 7G", "12.3", "16.1"},
                                         {"iphone12,1", "", "", ""},
                                         {"iPhone99,1", "", "", ""}}) {
    TiDeviceCommon device;
    device.SetDeviceProductType("iPhone12,1");
    device.SetDeviceProductType(c.id);  // a second identifier replaces the first one's figures
    EXPECT_EQ(device.DeviceProductType(), c.id);
    EXPECT_EQ(device.FProductTypeFriendly, c.name) << c.id;
    EXPECT_EQ(device.FStartiOSVer, c.first) << c.id;
    EXPECT_EQ(device.FNewestiOSVer, c.newest) << c.id;
  }
}

TEST(iDeviceCommon, PictureNames) {
  struct Case {
    const char* id;
    const char* colour;
    const char* picture;
  };
  // For "iPhone1,2", "White" falls back to the default while "white" matches exactly. "iPhone1,1"
  // lists no colours, so any colour gives its default. "iPod5,1" maps two colours to 4530.
  // "iPhone12,1" has no row and gives an empty name.
  for (const Case& c : std::vector<Case>{{"iPhone1,2", "White", "iDevice4448"},
                                         {"iPhone1,2", "white", "iDevice4449"},
                                         {"iPhone1,1", "white", "iDevice4447"},
                                         {"iPhone5,3", "Green", "iDevice4555"},
                                         {"iPad2,5", "", "iDevice4555"},
                                         {"iPod5,1", "Silver", "iDevice4530"},
                                         {"iPod5,1", "White", "iDevice4530"},
                                         {"iPod5,1", "", "iDevice4534"},
                                         {"iPad4,2", "Silver", "iDevice4536"},
                                         {"iPhone12,1", "white", ""}}) {
    TiDeviceCommon device;
    device.SetDeviceProductType(c.id);
    device.SetDeviceColor(c.colour);
    EXPECT_EQ(device.iDeviceModelResourceName(), c.picture) << c.id << " " << c.colour;
  }
}

TEST(iDeviceCommon, FamilyAndVersionNumbers) {
  struct Case {
    const char* id;
    const char* family;
    int32_t number;
  };
  // Each failing case takes a different exit: no comma, a leading comma, a non-numeric major part,
  // no family, and empty text. The outputs start as "x" and 5, so an empty family and 0 prove they
  // were reset.
  for (const Case& c : std::vector<Case>{{"iPhone12,1", "iphone", 12},
                                         {"iPad13,16", "ipad", 13},
                                         {"iPod9,1", "ipod", 9},
                                         {"iPhone", "", 0},
                                         {"iPhone,1", "", 0},
                                         {"iPhonex,1", "", 0},
                                         {"Watch1,1", "", 0},
                                         {"", "", 0}}) {
    TiDeviceCommon device;
    device.SetDeviceProductType(c.id);
    std::string family = "x";
    int32_t number = 5;
    EXPECT_EQ(device.GetDeviceProductTypeDetails(family, number), "");
    EXPECT_EQ(family, c.family) << c.id;
    EXPECT_EQ(number, c.number) << c.id;
  }
  for (const auto& [text, major] :
       std::vector<std::pair<std::string, int32_t>>{{"16.1.2", 16}, {"17", 0}, {"x.1", 0}, {"", 0}, {"9.3", 9}}) {
    int32_t value = -1;
    TiDeviceCommon::GetiOSVersion(text, value);
    EXPECT_EQ(value, major) << text;
  }
  // The member overload reads FDeviceProductVersion.
  TiDeviceCommon device;
  device.FDeviceProductVersion = "15.4";
  int32_t value = 0;
  device.GetiOSVersion(value);
  EXPECT_EQ(value, 15);
}

TEST(iDeviceCommon, DiskUsage) {
  TiDeviceCommon device;
  // The document mixes key cases, a non-numeric value, an empty element between a key and its
  // value, and an unknown key.
  device.ParseDiskUsage(
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
      "<key>TotalDiskCapacity</key><integer>64000000000</integer>"
      "<key>amountdataavailable</key><integer>1000</integer>"
      "<key>CameraUsage</key><string>not a number</string>"
      "<key>PhotoUsage</key><true/><integer>77</integer>"
      "<key>Other</key><integer>5</integer></dict></plist>");
  EXPECT_EQ(device.TotalDiskCapacity, 64000000000);
  EXPECT_EQ(device.AmountDataAvailable, 1000);
  EXPECT_EQ(device.CameraUsage, 0);
  EXPECT_EQ(device.PhotoUsage, 77);  // an empty element is passed over
  // Text that does not load leaves the figures from the previous call in place.
  device.ParseDiskUsage("<not xml");
  EXPECT_EQ(device.TotalDiskCapacity, 64000000000);
}

}  // namespace
}  // namespace lumora
