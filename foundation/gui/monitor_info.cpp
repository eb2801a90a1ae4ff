/*
 * Reports the DPI and the pixel size of the monitor that holds a control, as the screen object
 * measures them.
 */
#include "foundation/gui/monitor_info.h"

#include "platform/vcl/screen.h"

namespace lumora {

void GetMonitorDpi(const vcl::TWinControl* Handle, int& DpiX, int& DpiY) {
  // 96 stays the answer whenever the screen reports no positive DPI.
  DpiX = DpiY = 96;
  const int dpi = vcl::Screen().MonitorPixelsPerInch(Handle);
  if (dpi > 0) DpiX = DpiY = dpi;
}

void GetMonitorSize(const vcl::TWinControl* Handle, int& Width, int& Height) {
  const vcl::TRect r = vcl::Screen().MonitorRect(Handle);
  Width = r.Width();
  Height = r.Height();
}

}  // namespace lumora
