/*
 * Turns model identifiers into display names and iOS ranges from a fixed table, and chooses a
 * picture resource from a second table by identifier and colour. It also splits an identifier into
 * family and major number, takes the major number of an iOS version text, and fills disk figures
 * from a property-list XML text. TiDeviceCommon keeps the identifier and colour that its setters
 * store, and the picture lookup reads both, so both setters must run before it. Every lookup is a
 * linear scan with exact, case-sensitive comparison, and the first matching row wins.
 */
#include "backups/idevice_common.h"

#include <initializer_list>
#include <utility>

#include "foundation/common_functions.h"
#include "foundation/debug_log.h"
#include "platform/rtl/sys_utils.h"

namespace lumora {

namespace {

// Kept exactly as the product's model list has it, names and versions alike.
const TiDeviceModel kModels[] = {
    {"iPhone1,1", "iPhone ", "1.0", "3.1.3"},
    {"iPhone1,2", "iPhone 3G", "2.0", "4.2.1"},
    {"iPhone2,1", "iPhone 3GS", "3.0", "6.1.3"},
    {"iPhone3,1", "iPhone 4 (GSM)", "4.0", "7.1.2"},
    {"iPhone3,2", "iPhone 4 (GSM Rev A)", "6.0", "7.1.2"},
    {"iPhone3,3", "iPhone 4 (CDMA)", "4.2.5", "7.1.2"},
    {"iPhone4,1", "iPhone 4S", "5.0", "9.3.5"},
    {"iPhone5,1", "iPhone 5 (GSM)", "6.0", "10.3.3"},
    {"iPhone5,2", "iPhone (Global)", "6.0", "10.3.3"},
    {"iPhone5,3", "iPhone 5c", "7.0", "10.3.3"},
    {"iPhone5,4", "iPhone 5c", "7.0", "10.3.3"},
    {"iPhone6,1", "iPhone 5s", "7.0", "12.5.6"},
    {"iPhone6,2", "iPhone 5s", "7.0", "12.5.6"},
    {"iPhone7,2", "iPhone 6", "8.0", "12.5.6"},
    {"iPhone7,1", "iPhone 6 Plus", "8.0", "12.5.6"},
    {"iPhone8,1", "iPhone 6s", "9.0", "16.0"},
    {"iPhone8,2", "iPhone 6s Plus", "9.0", "16.0"},
    {"iPhone8,4", "iPhone SE", "9.3", "16.0"},
    {"iPhone9,1", "iPhone 7", "10.0", "16.0"},
    {"iPhone9,3", "iPhone 7", "10.0", "16.0"},
    {"iPhone9,2", "iPhone 7 Plus", "10.0", "16.0"},
    {"iPhone9,4", "iPhone 7 Plus", "10.0", "16.0"},
    {"iPhone10,1", "iPhone 8", "11.0", "16.0"},
    {"iPhone10,4", "iPhone 8", "11.0", "16.0"},
    {"iPhone10,2", "iPhone 8 Plus", "11.0", "16.0"},
    {"iPhone10,5", "iPhone 8 Plus", "11.0", "16.1"},
    {"iPhone10,3", "iPhone X", "11.0.1", "16.1"},
    {"iPhone10,6", "iPhone X", "11.0.1", "16.1"},
    {"iPhone11,8", "iPhone XR", "12.0", "16.1"},
    {"iPhone11,2", "iPhone XS", "12.0", "16.1"},
    {"iPhone11,4", "iPhone XS Max", "12.0", "16.1"},
    {"iPhone11,6", "iPhone XS Max", "12.0", "16.1"},
    {"iPhone12,1", "iPhone 11", "13.0", "16.1"},
    {"iPhone12,3", "iPhone 11 Pro", "13.0", "16.1"},
    {"iPhone12,5", "iPhone 11 Pro Max", "13.0", "16.1"},
    {"iPhone12,8", "iPhone SE", "13.4", "16.1"},
    {"iPhone13,1", "iPhone 12 mini", "14.1", "16.1"},
    {"iPhone13,2", "iPhone 12", "14.1", "16.1"},
    {"iPhone13,3", "iPhone 12 Pro", "14.1", "16.1"},
    {"iPhone13,4", "iPhone 12 Pro Max", "14.1", "16.1"},
    {"iPhone14,4", "iPhone 13 mini", "15.0", "16.1"},
    {"iPhone14,5", "iPhone 13", "15.0", "16.1"},
    {"iPhone14,2", "iPhone 13 Pro", "15.0", "16.1"},
    {"iPhone14,3", "iPhone 13 Pro Max", "15.0", "16.1"},
    {"iPhone14,6", "iPhone SE", "15.4", "16.1"},
    {"iPhone14,7", "iPhone 14", "15.4", "16.1"},
    {"iPhone14,8", "iPhone 14 Plus", "15.4", "16.1"},
    {"iPhone15,2", "iPhone 14 Pro", "15.4", "16.1"},
    {"iPhone15,3", "iPhone 14 Pro Max", "15.4", "16.1"},
    {"iPod1,1", "iPod Touch 1G", "1.1", "3.1.3"},
    {"iPod2,1", "iPod Touch 2G", "2.1.1", "4.2.1"},
    {"iPod3,1", "iPod Touch 3G", "3.1.1", "5.1.1"},
    {"iPod4,1", "iPod Touch 4G", "4.1", "6.1.6"},
    {"iPod5,1", "iPod Touch 5G", "6.0", "9.3.5"},
    {"iPod7,1", "iPod Touch 6G", "8.4", "12.5.5"},
    {"iPod9,1", "iPod Touch 7G", "12.3", "16.1"},
    {"iPad1,1", "iPad 1G (3G)", "3.2", "5.1.1"},
    {"iPad2,1", "iPad 2G (WiFi)", "4.3", "9.3.5"},
    {"iPad2,2", "iPad 2G (GSM)", "4.3", "9.3.5"},
    {"iPad2,3", "iPad 2G (CDMA)", "4.3", "9.3.5"},
    {"iPad2,4", "iPad 2G (WiFi Rev A)", "5.1", "9.3.5"},
    {"iPad3,1", "iPad 3G (WiFi)", "5.1", "9.3.5"},
    {"iPad3,2", "iPad 3G (CDMA)", "5.1", "9.3.5"},
    {"iPad3,3", "iPad 3G (Global)", "5.1", "9.3.5"},
    {"iPad3,4", "iPad 4G (WiFi)", "6.0", "10.3.3"},
    {"iPad3,5", "iPad 4G (GSM)", "6.0.1", "10.3.3"},
    {"iPad3,6", "iPad 4G (Global)", "6.0.1", "10.3.3"},
    {"iPad6,11", "iPad 5G", "10.3", "16.1"},
    {"iPad6,12", "iPad 5G", "10.3", "16.1"},
    {"iPad7,5", "iPad 6G", "11.3", "16.1"},
    {"iPad7,6", "iPad 6G", "11.3", "16.1"},
    {"iPad7,11", "iPad (7th generation)", "13.1", "16.1"},
    {"iPad7,12", "iPad (7th generation)", "13.1", "16.1"},
    {"iPad11,6", "iPad (8th generation)", "14.0", "16.1"},
    {"iPad11,7", "iPad (8th generation)", "14.0", "16.1"},
    {"iPad12,1", "iPad (9th generation)", "15.0", "16.1"},
    {"iPad12,2", "iPad (9th generation)", "15.0", "16.1"},
    {"iPad4,1", "iPad Air", "7.0.3", "12.5.5"},
    {"iPad4,2", "iPad Air", "7.0.3", "12.5.5"},
    {"iPad4,3", "iPad Air", "7.0.3", "12.5.5"},
    {"iPad5,3", "iPad Air 2", "8.1", "15.6.1"},
    {"iPad5,4", "iPad Air 2", "8.1", "15.6.1"},
    {"iPad11,3", "iPad Air (3rd generation)", "12.2", "16.1"},
    {"iPad11,4", "iPad Air (3rd generation)", "12.2", "16.1"},
    {"iPad13,1", "iPad Air (4th generation)", "14.0", "16.1"},
    {"iPad13,2", "iPad Air (4th generation)", "14.0", "16.1"},
    {"iPad13,16", "iPad Air (5th generation)", "15.4", "16.1"},
    {"iPad13,17", "iPad Air (5th generation)", "15.4", "16.1"},
    {"iPad6,7", "iPad Pro (12.9-inch)", "9.1", "16.1"},
    {"iPad6,8", "iPad Pro (12.9-inch)", "9.1", "16.1"},
    {"iPad6,3", "iPad Pro (9.7-inch)", "9.3", "16.1"},
    {"iPad6,4", "iPad Pro (9.7-inch)", "9.3", "16.1"},
    {"iPad7,1", "iPad Pro (12.9-inch) 2nd", "10.3.2", "16.1"},
    {"iPad7,2", "iPad Pro (12.9-inch) 2nd", "10.3.2", "16.1"},
    {"iPad7,3", "iPad Pro (10.5-inch)", "10.3.2", "16.1"},
    {"iPad7,4", "iPad Pro (10.5-inch)", "10.3.2", "16.1"},
    {"iPad8,1", "iPad Pro (11-inch)", "12.1", "16.1"},
    {"iPad8,2", "iPad Pro (11-inch)", "12.1", "16.1"},
    {"iPad8,3", "iPad Pro (11-inch)", "12.1", "16.1"},
    {"iPad8,4", "iPad Pro (11-inch)", "12.1", "16.1"},
    {"iPad8,5", "iPad Pro (12.9-inch)", "12.1", "16.1"},
    {"iPad8,6", "iPad Pro (12.9-inch)", "12.1", "16.1"},
    {"iPad8,7", "iPad Pro (12.9-inch)", "12.1", "16.1"},
    {"iPad8,8", "iPad Pro (12.9-inch)", "12.1", "16.1"},
    {"iPad8,9", "iPad Pro (11-inch)", "13.4", "16.1"},
    {"iPad8,10", "iPad Pro (11-inch)", "13.4", "16.1"},
    {"iPad8,11", "iPad Pro (12.9-inch)", "13.4", "16.1"},
    {"iPad8,12", "iPad Pro (12.9-inch)", "13.4", "16.1"},
    {"iPad13,4", "iPad Pro (11-inch)", "14.5", "16.1"},
    {"iPad13,5", "iPad Pro (11-inch)", "14.5", "16.1"},
    {"iPad13,6", "iPad Pro (11-inch)", "14.5", "16.1"},
    {"iPad13,7", "iPad Pro (11-inch)", "14.5", "16.1"},
    {"iPad13,8", "iPad Pro (12.9-inch)", "14.5", "16.1"},
    {"iPad13,9", "iPad Pro (12.9-inch)", "14.5", "16.1"},
    {"iPad13,10", "iPad Pro (12.9-inch)", "14.5", "16.1"},
    {"iPad13,11", "iPad Pro (12.9-inch)", "14.5", "16.1"},
    {"iPad2,5", "iPad Mini (WiFi)", "6.0", "9.3.5"},
    {"iPad2,6", "iPad Mini (GSM)", "6.0.1", "9.3.5"},
    {"iPad2,7", "iPad Mini (CDMA)", "6.0.1", "9.3.5"},
    {"iPad4,4", "iPad mini 2", "7.0.3", "12.5.5"},
    {"iPad4,5", "iPad mini 2", "7.0.3", "12.5.5"},
    {"iPad4,6", "iPad mini 2", "7.1", "12.5.5"},
    {"iPad4,7", "iPad mini 3", "8.0", "12.5.5"},
    {"iPad4,8", "iPad mini 3", "8.1", "12.5.5"},
    {"iPad4,9", "iPad mini 3", "8.1", "12.5.5"},
    {"iPad5,1", "iPad mini 4", "9.0", "15.6.1"},
    {"iPad5,2", "iPad mini 4", "9.0", "15.6.1"},
    {"iPad11,1", "iPad mini(5th generation)", "12.2", "16.1"},
    {"iPad11,2", "iPad mini(5th generation)", "12.2", "16.1"},
    {"iPad14,1", "iPad mini(6th generation)", "15.0", "16.1"},
    {"iPad14,2", "iPad mini(6th generation)", "15.0", "16.1"},
};

// One row serves several identifiers that share pictures. Its colours are tried in order, and
// otherwise is the number used when no colour matches, including an empty colour.
struct TPictureRow {
  std::initializer_list<const char*> identifiers;
  std::initializer_list<std::pair<const char*, int>> colours;
  int otherwise;
};

// Picture numbers by model and colour (colours compared exactly). Some numbers are shared between
// unrelated models; they are kept as the product's resources number them.
const TPictureRow kPictures[] = {
    {{"iPhone1,1"}, {}, 4447},
    {{"iPhone1,2"}, {{"white", 4449}}, 4448},
    {{"iPhone2,1"}, {{"white", 4482}}, 4481},
    {{"iPhone3,1", "iPhone3,2", "iPhone3,3"}, {{"white", 4486}}, 4485},
    {{"iPhone4,1"}, {{"white", 4503}}, 4502},
    {{"iPhone5,1"}, {{"white", 4507}}, 4506},
    {{"iPhone5,2"}, {{"white", 4529}}, 4528},
    {{"iPhone5,3", "iPhone5,4"}, {{"Blue", 4554}, {"Green", 4555}, {"Red", 4556}, {"White", 4557}}, 4548},
    {{"iPhone6,1", "iPhone6,2"}, {{"Gold", 4549}, {"Silver", 4550}}, 4551},
    {{"iPod1,1"}, {}, 4464},
    {{"iPod2,1", "iPod3,1"}, {}, 4483},
    {{"iPod4,1"}, {{"white", 4500}}, 4499},
    {{"iPod5,1"},
     {{"Blue", 4533}, {"Pink", 4531}, {"Red", 4535}, {"Silver", 4530}, {"White", 4530}, {"Yellow", 4532}},
     4534},
    {{"iPad1,1"}, {}, 4484},
    {{"iPad2,1", "iPad2,2", "iPad2,3", "iPad2,4"}, {{"white", 4505}}, 4504},
    {{"iPad2,5", "iPad2,6", "iPad2,7"}, {{"Black", 4556}, {"Silver", 4557}}, 4555},
    {{"iPad3,1", "iPad3,2", "iPad3,3"}, {{"white", 4509}}, 4508},
    {{"iPad3,4", "iPad3,5", "iPad3,6"}, {{"white", 4511}}, 4510},
    {{"iPad4,1", "iPad4,2"}, {{"Silver", 4536}}, 4537},
    {{"iPad4,4", "iPad4,5"}, {{"Silver", 4559}}, 4558},
};

}  // namespace

// The count is the number of rows in kModels (131, as the test checks). The pointer is to static
// storage, so it stays valid for the life of the program.
const TiDeviceModel* iDeviceModels(size_t& count) {
  count = sizeof(kModels) / sizeof(kModels[0]);
  return kModels;
}

// The previous figures are cleared first, so an unknown identifier does not keep the old model's
// name and range. The identifier itself is stored either way; for example, "iPhone12,1" followed
// by "iPhone99,1" leaves the name empty.
void TiDeviceCommon::SetDeviceProductType(const std::string& value) {
  FDeviceProductType = value;
  FProductTypeFriendly.clear();
  FStartiOSVer.clear();
  FNewestiOSVer.clear();
  // std::string == const char* compares exactly, so "iphone12,1" matches no row. The scan returns
  // at the first match.
  for (const TiDeviceModel& model : kModels) {
    if (value == model.Identifier) {
      FProductTypeFriendly = model.Name;
      FStartiOSVer = model.StartiOS;
      FNewestiOSVer = model.NewestiOS;
      return;
    }
  }
  // An unknown identifier is only logged; the name and both versions stay empty.
  DebugLog("Unknown iDevice", dlError);
}

// Only identifiers listed in kPictures have a picture. For example, "iPhone5,3" with "Green" gives
// 4555, while "green" does not match exactly and falls back to 4548.
std::string TiDeviceCommon::iDeviceModelResourceName() const {
  for (const TPictureRow& row : kPictures) {
    for (const char* identifier : row.identifiers) {
      if (FDeviceProductType != identifier) continue;
      // The row's default applies unless the loop below finds an exact colour match.
      int number = row.otherwise;
      for (const auto& [colour, picture] : row.colours) {
        if (FDeviceColor == colour) {
          number = picture;
          break;
        }
      }
      return "iDevice" + std::to_string(number);
    }
  }
  // Any identifier absent from kPictures, such as every newer model, yields an empty name.
  return "";
}

// Works on a lowercased copy of the identifier. The family is the first of the three names found
// anywhere in the text. Every path returns an empty string, and both outputs are reset before any
// test.
std::string TiDeviceCommon::GetDeviceProductTypeDetails(std::string& part1, int32_t& part2) const {
  part1.clear();
  part2 = 0;
  if (FDeviceProductType.empty()) return "";
  std::string text = rtl::LowerCase(FDeviceProductType);
  for (const char* family : {"iphone", "ipad", "ipod"}) {
    if (text.find(family) != std::string::npos) {
      part1 = family;
      break;
    }
  }
  // Without a family, both outputs stay at their cleared values.
  if (part1.empty()) return "";
  // Every occurrence of the family is erased. For example, "iPad13,16" becomes "13,16", so the
  // comma is at index 2 and "13" is parsed as 13.
  for (size_t at; (at = text.find(part1)) != std::string::npos;) text.erase(at, part1.size());
  const size_t comma = text.find(',');
  // No comma ("iPhone" leaves "") or a comma with nothing before it ("iPhone,1" leaves ",1")
  // clears the family found earlier.
  if (comma == std::string::npos || comma == 0) {
    part1.clear();
    return "";
  }
  // A non-numeric major part, such as "x" from "iPhonex,1", clears both outputs.
  if (!rtl::TryStrToInt(text.substr(0, comma), part2)) {
    part1.clear();
    part2 = 0;
  }
  return "";
}

// Only text before the first dot counts: "16.1.2" gives 16 and "9.3" gives 9. "17" has no dot and
// "x.1" does not parse, so both give 0.
void TiDeviceCommon::GetiOSVersion(const std::string& deviceProductVersion, int32_t& mainVersion) {
  mainVersion = 0;
  const size_t dot = deviceProductVersion.find('.');
  if (dot == std::string::npos) return;
  int32_t value = 0;
  if (rtl::TryStrToInt(deviceProductVersion.substr(0, dot), value)) mainVersion = value;
}

// Reads FDeviceProductVersion, which callers set directly.
void TiDeviceCommon::GetiOSVersion(int32_t& mainVersion) const { GetiOSVersion(FDeviceProductVersion, mainVersion); }

// Pairs each lowercase key name with a pointer to the member it fills, so one loop can assign any
// of the eleven figures. Keys from the document are lowercased before comparison, so
// "TotalDiskCapacity" matches.
void TiDeviceCommon::ParseDiskUsage(const std::string& xmlFile) {
  const std::pair<const char*, int64_t TiDeviceCommon::*> fields[] = {
      {"amountdataavailable", &TiDeviceCommon::AmountDataAvailable},
      {"amountdatareserved", &TiDeviceCommon::AmountDataReserved},
      {"amountrestoreavailable", &TiDeviceCommon::AmountRestoreAvailable},
      {"totaldataavailable", &TiDeviceCommon::TotalDataAvailable},
      {"totaldatacapacity", &TiDeviceCommon::TotalDataCapacity},
      {"totaldiskcapacity", &TiDeviceCommon::TotalDiskCapacity},
      {"totalsystemavailable", &TiDeviceCommon::TotalSystemAvailable},
      {"totalsystemcapacity", &TiDeviceCommon::TotalSystemCapacity},
      {"photousage", &TiDeviceCommon::PhotoUsage},
      {"mediacacheusage", &TiDeviceCommon::MediaCacheUsage},
      {"camerausage", &TiDeviceCommon::CameraUsage},
  };
  TXmlVerySimple* xml = nullptr;
  // The argument is the XML text itself, as the test passes it. On a load failure the call logs
  // and returns with every figure unchanged.
  if (!LoadXmlVerySimple("OBJECT_VerySimpleXML", xmlFile, xml)) {
    DebugLog("ParseDiskUsage", dlError);
    return;
  }
  // The dictionaries at the top of the document: the property list's own, or a bare one.
  const pugi::xml_node top = xml->Document.document_element();
  // Collects the top element if it is itself a dict (a bare dictionary), plus any direct child
  // dict, as under a plist element. Names are compared lowercased.
  std::vector<pugi::xml_node> dictionaries;
  if (rtl::LowerCase(top.name()) == "dict") dictionaries.push_back(top);
  for (pugi::xml_node node = top.first_child(); node; node = node.next_sibling()) {
    if (rtl::LowerCase(node.name()) == "dict") dictionaries.push_back(node);
  }
  for (const pugi::xml_node& dict : dictionaries) {
    std::string key;
    // A key element sets the pending key, and the next element with content is its value. The key
    // is cleared after that value, so a later value cannot reuse it.
    for (pugi::xml_node child = dict.first_child(); child; child = child.next_sibling()) {
      if (child.type() != pugi::node_element) continue;
      const std::string text = child.text().get();
      // Elements with no text and no children, such as <true/>, are skipped without clearing the
      // key. This is how "PhotoUsage" pairs with the following <integer>77</integer>.
      if (text.empty() && !child.first_child()) continue;
      if (rtl::LowerCase(child.name()) == "key") {
        key = rtl::LowerCase(text);
        continue;
      }
      for (const auto& [name, field] : fields) {
        int64_t value = 0;
        // A value that does not parse as int64 ("not a number") leaves the field as it was, and an
        // unknown key matches no field. The key is still cleared after either.
        if (key == name && rtl::TryStrToInt64(text, value)) this->*field = value;
      }
      key.clear();
    }
  }
  // Logs two used-space figures from whatever the fields now hold, including values left by
  // earlier calls or zeros. Sizes are formatted in units of 1000.
  DebugLog("Disk used: " + FormatByteSize(1000, "#.##", false, TotalDataCapacity - TotalDataAvailable) + ", " +
               FormatByteSize(1000, "#.##", false, TotalDataCapacity - AmountDataAvailable),
           dlInfo);
}

}  // namespace lumora
