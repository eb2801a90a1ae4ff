#pragma once
// The DPI and size of the monitor that holds a window.
#include "platform/vcl/controls.h"

namespace lumora {

// The DPI of the monitor that holds the control's window (the screen's when it has none yet).
void GetMonitorDpi(const vcl::TWinControl* Handle, int& DpiX, int& DpiY);
void GetMonitorSize(const vcl::TWinControl* Handle, int& Width, int& Height);

}  // namespace lumora
