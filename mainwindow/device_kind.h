#pragma once
// The display names of the device kinds read into the connected-device model, as the status line, the
// connection notes and the support memo show them. Toolkit-free.
#include "catalogue/idevice.h"

namespace lumora {

// "iPod Touch", "iPhone", "iPad", "Mac Formatted iPod", "iPod"; "" for itNone; null for the kinds that are no
// device (itiTunes, itiTunesCache), whose name a caller leaves as it was.
const char* iDeviceKindDisplayName(TiDeviceType Kind);

}  // namespace lumora
