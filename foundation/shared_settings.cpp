/*
 * Maps each shared setting to a fixed name in the common controller's store. Each getter reads the
 * value with its default, and each setter writes it back. Every accessor reaches the store through
 * C(), which asks the controller for its instance on each call. A freed and recreated instance, as
 * the tests make, is therefore picked up. Counters read the stored value, add one and write it
 * back.
 */
#include "foundation/shared_settings.h"

#include "foundation/common_controller.h"

namespace lumora::settings {

namespace {
TCommonController& C() { return *TCommonController::GetInstance(); }

// These names are what the controller keeps and lists for diagnostics. Renaming one loses the
// values stored under the old name, and the test that reads them by name fails.
constexpr char kInstalledDir[] = "InstalledDir";
constexpr char kDataDir[] = "DataDir";
constexpr char kTempDir[] = "TempDir";
constexpr char kMainFormHandle[] = "TFormMain_Handle";
constexpr char kMonitorDpiAdjust[] = "CONST_DPIADJUST_MONITOR";
constexpr char kMonitorDpiX[] = "CONST_MONITOR_DPIX";
constexpr char kMonitorDpiY[] = "CONST_MONITOR_DPIY";
constexpr char kPrinterDpiAdjustX[] = "CONST_DPIADJUST_PRINTER_X";
constexpr char kVScrollBarWidth[] = "CONST_VSCROLLBARWIDTH";
constexpr char kPortableDeviceName[] = "CONST_iDevice_Portablename";
constexpr char kCameraRollName[] = "CONST_CameraRollName";
constexpr char kTimeFormat24[] = "TimeFormat24";
constexpr char kICloudKeyURL[] = "iCloudDebugAssetDBDecryptKeyURL";
constexpr char kSectionPercent0[] = "VAR_SectionPercent0";
constexpr char kScrollBoxLeftHidden[] = "VAR_ScrollBoxLeft_HIDE";
constexpr char kErrorInt[] = "ErrorInt";
constexpr char kNotThumbNotFullRes[] = "NotThumbNotFullRes";

// A missing counter reads as 0, so the first call stores 1; two calls to CountErrorInt leave
// ErrorInt at 2.
void Count(const char* name) { C().SetInteger(name, C().GetInteger(name, 0) + 1); }
}  // namespace

std::string InstalledDir() { return C().GetString(kInstalledDir, ""); }
void SetInstalledDir(const std::string& Dir) { C().SetString(kInstalledDir, Dir); }
std::string DataDir() { return C().GetString(kDataDir, ""); }
void SetDataDir(const std::string& Dir) { C().SetString(kDataDir, Dir); }
std::string TempDir() { return C().GetString(kTempDir, ""); }
void SetTempDir(const std::string& Dir) { C().SetString(kTempDir, Dir); }

int32_t MainFormHandle() { return C().GetInteger(kMainFormHandle, 0); }
void SetMainFormHandle(int32_t Handle) { C().SetInteger(kMainFormHandle, Handle); }

// The factors use the controller's extended (floating-point) accessors; the default 1 means no
// scaling against 96 DPI.
double MonitorDpiAdjust() { return C().GetExtended(kMonitorDpiAdjust, 1); }
void SetMonitorDpiAdjust(double Factor) { C().SetExtended(kMonitorDpiAdjust, Factor); }
int32_t MonitorDpiX() { return C().GetInteger(kMonitorDpiX, 96); }
void SetMonitorDpiX(int32_t Dpi) { C().SetInteger(kMonitorDpiX, Dpi); }
int32_t MonitorDpiY() { return C().GetInteger(kMonitorDpiY, 96); }
void SetMonitorDpiY(int32_t Dpi) { C().SetInteger(kMonitorDpiY, Dpi); }
double PrinterDpiAdjustX() { return C().GetExtended(kPrinterDpiAdjustX, 1); }
// 28 is returned only until SetVScrollBarWidth stores another width.
int32_t VScrollBarWidth() { return C().GetInteger(kVScrollBarWidth, 28); }
void SetVScrollBarWidth(int32_t Width) { C().SetInteger(kVScrollBarWidth, Width); }

std::string PortableDeviceName() { return C().GetString(kPortableDeviceName, ""); }
void SetPortableDeviceName(const std::string& Name) { C().SetString(kPortableDeviceName, Name); }
// "Recents" is returned whenever no name has been set.
std::string CameraRollName() { return C().GetString(kCameraRollName, "Recents"); }
void SetCameraRollName(const std::string& Name) { C().SetString(kCameraRollName, Name); }
bool TimeFormat24() { return C().GetBool(kTimeFormat24, false); }
void SetTimeFormat24(bool Value) { C().SetBool(kTimeFormat24, Value); }
// There is no setter here, so the address can only be written through the controller under
// kICloudKeyURL.
std::string iCloudDebugAssetDBDecryptKeyURL() { return C().GetString(kICloudKeyURL, ""); }
// Write-only: no accessor reads the percentage back.
void SetSectionPercent0(int32_t Percent) { C().SetInteger(kSectionPercent0, Percent); }
bool ScrollBoxLeftHidden() { return C().GetBool(kScrollBoxLeftHidden, false); }
void SetScrollBoxLeftHidden(bool Hidden) { C().SetBool(kScrollBoxLeftHidden, Hidden); }
void CountErrorInt() { Count(kErrorInt); }
void CountNotThumbNotFullRes() { Count(kNotThumbNotFullRes); }

}  // namespace lumora::settings
