#pragma once
// TiDeviceCommon: one iPhone, iPad or iPod touch as the program knows it from a backup or a connection,
// and the model table that turns Apple's model identifiers ("iPhone12,1") into names and iOS ranges.
#include <cstdint>
#include <string>

#include "platform/rtl/object.h"

namespace lumora {

enum TiDeviceConnectionStatus { idcsDisconnected, idcsConnected, idcsReading, idcsReaded };

class TiDeviceCommon;
using PiDeviceCommon = TiDeviceCommon*;

class TiDeviceCommon : public rtl::TObject {
 public:
  TiDeviceCommon() = default;

  const std::string& DeviceProductType() const { return FDeviceProductType; }
  // Stores the identifier and takes the model name and iOS range from the table (exact, case-sensitive);
  // an unknown identifier leaves them empty.
  void SetDeviceProductType(const std::string& value);
  const std::string& DeviceColor() const { return FDeviceColor; }
  void SetDeviceColor(const std::string& value) { FDeviceColor = value; }
  // "iDevice" and the picture number of the model and colour; empty for models without a picture.
  std::string iDeviceModelResourceName() const;

  // Family ("iphone", "ipad", "ipod") and major number of the identifier; the text result is always empty.
  std::string GetDeviceProductTypeDetails(std::string& part1, int32_t& part2) const;
  // The number before the first "." of a version text (0 when there is none).
  static void GetiOSVersion(const std::string& deviceProductVersion, int32_t& mainVersion);
  void GetiOSVersion(int32_t& mainVersion) const;
  // Fills the disk figures from the XML text of a disk-usage property list.
  void ParseDiskUsage(const std::string& xmlFile);

  TiDeviceConnectionStatus FConnectionStatus = idcsDisconnected;
  std::string FDeviceUniqueDeviceID;
  std::string FDeviceProductVersion;
  std::string FDeviceName;
  std::string FDevicePhoneNumber;
  std::string FProductTypeFriendly;
  std::string FStartiOSVer;
  std::string FNewestiOSVer;
  int64_t AmountDataAvailable = 0;
  int64_t AmountDataReserved = 0;
  int64_t AmountRestoreAvailable = 0;
  int64_t TotalDataAvailable = 0;
  int64_t TotalDataCapacity = 0;
  int64_t TotalDiskCapacity = 0;
  int64_t TotalSystemAvailable = 0;
  int64_t TotalSystemCapacity = 0;
  int64_t PhotoUsage = 0;
  int64_t CameraUsage = 0;
  int64_t MediaCacheUsage = 0;

 private:
  std::string FDeviceColor;
  std::string FDeviceProductType;
};

struct TiDeviceModel {
  const char* Identifier;
  const char* Name;
  const char* StartiOS;
  const char* NewestiOS;
};

// The whole model table, in its order.
const TiDeviceModel* iDeviceModels(size_t& count);

}  // namespace lumora
