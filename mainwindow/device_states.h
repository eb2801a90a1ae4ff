#pragma once
// The rules of device detection without the toolkit: which kind a connected device is, the texts of the
// connection status panel's rows and of the status line when a device comes or goes, the notice shown when
// a second device turns up, the connector's arrival report and the list of library files it copied.
#include <string>
#include <vector>

#include "catalogue/idevice.h"
#include "connector/connector_protocol.h"
#include "mainwindow/source_kinds.h"

namespace lumora {

// The kind a product type names ("iPhone14,2" an iPhone; "iPad", then "iPod" looked for in that order);
// itNone for anything else.
TiDeviceType DeviceKindFromProductType(const std::string& productType);

// The display name of a kind ("iPhone", "iPod Touch", "Mac Formatted iPod" ...), "" for itNone. False for
// the kinds that have none (iTunes backups and caches): then name keeps what it held.
bool DeviceTypeName(TiDeviceType kind, std::string& name);

// The status line when a device of that kind goes or comes; "" for the other kinds.
std::string DeviceGoneCaption(TiDeviceType kind);
std::string DeviceComesCaption(TiDeviceType kind);

// The row of the connection status panel that shows a kind.
TStatusRow StatusRowOf(TiDeviceType kind);

struct TConnectionTexts {
  std::string Status;
  std::string Action;
};
TConnectionTexts ConnectionStatusTexts(TiDeviceConnectType state);

// The notice's lines when a device of newKind turns up while one of current is read.
std::vector<std::string> MoreThanOneDeviceNote(TiDeviceType current, TiDeviceType newKind);

// The connector's arrival report (1001).
enum class TArrival {
  arIgnored,      // not a report of four fields joined by the separator
  arUnknownType,  // a product type of no kind Lumora reads
  arDevice        // a device to read
};
struct TArrivedDevice {
  ostlink::TDeviceIdentity Identity;
  TiDeviceType Kind = itNone;
  std::string DisplayName;  // the device name, or the kind's name when it is blank
};
TArrival ParseDeviceArrival(const std::string& payload, TArrivedDevice& device);

// The connector's list of copied library files (203): "filelist" (any letter case, wherever it stands)
// removed, then one token per "#". Each known token sets its file-copied flag of the model; flags are
// never cleared. False when the text does not start with "filelist".
bool ApplyFileList(const std::string& payload, TiDevice& device);

}  // namespace lumora
