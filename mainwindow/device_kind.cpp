/*
 * Gives each device kind its display text through a single switch.
 */
#include "mainwindow/device_kind.h"

namespace lumora {

const char* iDeviceKindDisplayName(TiDeviceType Kind) {
  switch (Kind) {
    case itiPodTouch: return "iPod Touch";
    case itiPhone: return "iPhone";
    case itiPad: return "iPad";
    case itiPodMAC: return "Mac Formatted iPod";
    case itiPodWindows: return "iPod";
    case itNone: return "";
    case itiTunesCache:
    case itiTunes: break;
  }
  // The two iTunes kinds break out of the switch to here, so they yield null rather than a name.
  return nullptr;
}

}  // namespace lumora
