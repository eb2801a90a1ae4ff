/*
 * Turns connector reports and device kinds into model state and window texts, without the toolkit.
 * Kinds come from substring tests on the product type. Names, captions and the second-device
 * notice all go through DeviceTypeName, which wraps iDeviceKindDisplayName, so the iTunes kinds
 * get no name. The two parsers keep no state between calls.
 */
#include "mainwindow/device_states.h"

#include "platform/rtl/sys_utils.h"

namespace lumora {

// Matching is case-sensitive and runs in this order, so "IPHONE" gives itNone, and a type holding
// two of the words takes the first.
TiDeviceType DeviceKindFromProductType(const std::string& productType) {
  if (productType.find("iPhone") != std::string::npos) return itiPhone;
  if (productType.find("iPad") != std::string::npos) return itiPad;
  if (productType.find("iPod") != std::string::npos) return itiPodTouch;
  return itNone;
}

bool DeviceTypeName(TiDeviceType kind, std::string& name) {
  const char* display = iDeviceKindDisplayName(kind);
  if (!display) return false;
  name = display;
  return true;
}

std::string DeviceGoneCaption(TiDeviceType kind) {
  std::string name;
  // A kind refused by either check gets an empty caption instead of a bare " Disconnected".
  if (!IsDeviceKind(kind) || !DeviceTypeName(kind, name)) return "";
  return name + " Disconnected";
}

std::string DeviceComesCaption(TiDeviceType kind) {
  std::string name;
  if (!IsDeviceKind(kind) || !DeviceTypeName(kind, name)) return "";
  return name + " Connected, Reading Data ...";
}

TStatusRow StatusRowOf(TiDeviceType kind) { return SourceKindOf(kind).statusRow; }

TConnectionTexts ConnectionStatusTexts(TiDeviceConnectType state) {
  switch (state) {
    case icConnected: return {"Connected", "Disconnect It"};
    case icDetecting: return {"Not Connected", "Skip Detect"};
    case icDisconnected: return {"Disconnected", "Redetect Now"};
    case icNone: break;
  }
  // icNone, and any value outside the enumerators, falls out of the switch to these idle texts.
  return {"Not Connected", "Detect Now"};
}

std::vector<std::string> MoreThanOneDeviceNote(TiDeviceType current, TiDeviceType newKind) {
  std::string oldName, newName;
  DeviceTypeName(current, oldName);
  DeviceTypeName(newKind, newName);
  // Two devices of one kind cannot be told apart by kind, so this wording asks for the old one to
  // be unplugged rather than disconnected.
  if (newKind == current)
    return {"More Than One iDevice Detected",
            "1. An " + newName + " detected while a connection with " + oldName + " already exists",
            "2. If you would like read this new " + newName, "3. Please unplug the old one from computer",
            "4. Then click 'Redetect Now' on " + newName};
  return {"More Than One iDevice Detected",
          "1. " + newName + " detected while a connection with " + oldName + " already exists",
          "2. If you would like read this " + newName, "3. Please click 'Disconnect It' on " + oldName,
          "4. Then click 'Redetect Now' on " + newName};
}

TArrival ParseDeviceArrival(const std::string& payload, TArrivedDevice& device) {
  ostlink::TDeviceIdentity identity;
  // A payload that does not split into the identity fields leaves device untouched.
  if (!ostlink::SplitDeviceIdentity(payload, &identity)) return TArrival::arIgnored;
  const TiDeviceType kind = DeviceKindFromProductType(identity.productType);
  if (kind == itNone) return TArrival::arUnknownType;
  device.Identity = std::move(identity);
  device.Kind = kind;
  device.DisplayName = device.Identity.deviceName;
  // A name that trims to empty, such as "  \t", is replaced by the kind's name, so "iPad8,1" with
  // no name shows "iPad".
  if (rtl::Trim(device.DisplayName).empty()) DeviceTypeName(kind, device.DisplayName);
  return TArrival::arDevice;
}

bool ApplyFileList(const std::string& payload, TiDevice& device) {
  // rfind at position 0 tests for the prefix at the start with exact letter case, so "FILELIST1#"
  // is refused.
  if (payload.rfind(ostlink::kFileListPrefix, 0) != 0) return false;
  // Every occurrence is removed, in any case, so "filelist1#FileList3#" leaves "1#3#".
  const std::string tokens =
      rtl::StringReplace(payload, ostlink::kFileListPrefix, "", rtl::rfReplaceAll | rtl::rfIgnoreCase);
  struct Flag {
    const char* token;
    bool TiDevice::*flag;
  };
  static const Flag kFlags[] = {
      {"1", &TiDevice::F_PhotossqliteCopied},
      {"2", &TiDevice::F_120x120ithmbCopied},
      {"8", &TiDevice::F_158x158ithmbCopied},
      {"11", &TiDevice::F_240x240ithmbCopied},
      {"3", &TiDevice::F_PhotoDatabaseCopied},
      {"5", &TiDevice::F_BTH_5Copied},
      {"7", &TiDevice::F_BTH_7Copied},
      {"9", &TiDevice::F_iOS7_4031ithmbCopied},
      {"12", &TiDevice::F_iOS15_4531ithmbCopied},
      {"10", &TiDevice::F_iOS7_4132ithmbCopied},
  };
  // The loop runs while start <= size so that a last token without a trailing '#' is still read:
  // "1#3#12#" gives "1", "3", "12" and a final empty token that matches no flag.
  size_t start = 0;
  while (start <= tokens.size()) {
    size_t end = tokens.find('#', start);
    if (end == std::string::npos) end = tokens.size();
    const std::string token = tokens.substr(start, end - start);
    for (const Flag& f : kFlags)
      if (token == f.token) device.*f.flag = true;
    start = end + 1;
  }
  return true;
}

}  // namespace lumora
