#pragma once
// The values the main window shares with the other parts of the program, each reached through one named
// accessor. The common controller keeps them as text under the names in shared_settings.cpp; every reader
// and writer goes through here, so a name and its default stand in one place and an include shows who
// depends on what. A getter stores its default when the value is missing, as the controller's getters do.
#include <cstdint>
#include <string>

namespace lumora::settings {

// Folders, each with a trailing "/": the program's install folder (its resources and helper programs),
// the data folder (logs, scratch copies) and the temporary folder. Empty until the main window sets them.
std::string InstalledDir();
void SetInstalledDir(const std::string& Dir);
std::string DataDir();
void SetDataDir(const std::string& Dir);
std::string TempDir();
void SetTempDir(const std::string& Dir);

// The main window's handle, which hears progress messages; 0 while there is none.
int32_t MainFormHandle();
void SetMainFormHandle(int32_t Handle);

// The monitor: its factor against 96 DPI (default 1), its DPI (default 96) and the width of a vertical
// scroll bar at that factor (default 28). The printer's factor is only ever the default 1.
double MonitorDpiAdjust();
void SetMonitorDpiAdjust(double Factor);
int32_t MonitorDpiX();
void SetMonitorDpiX(int32_t Dpi);
int32_t MonitorDpiY();
void SetMonitorDpiY(int32_t Dpi);
double PrinterDpiAdjustX();
int32_t VScrollBarWidth();
void SetVScrollBarWidth(int32_t Width);

// The Apple device found on USB while its support is missing ("Apple iPhone"; empty when none).
std::string PortableDeviceName();
void SetPortableDeviceName(const std::string& Name);
// The name the photo-library reader gives the camera-roll album (default "Recents").
std::string CameraRollName();
void SetCameraRollName(const std::string& Name);
// Times of day in 24 hours (default false).
bool TimeFormat24();
void SetTimeFormat24(bool Value);
// Where a debug build fetches the iCloud asset database key; empty in every release.
std::string iCloudDebugAssetDBDecryptKeyURL();
// The first section's percentage of the device read.
void SetSectionPercent0(int32_t Percent);
// The source tree folded away (default false).
bool ScrollBoxLeftHidden();
void SetScrollBoxLeftHidden(bool Hidden);
// Counters for diagnostics: cache pictures with an unreadable id, and with neither thumbnail nor picture.
void CountErrorInt();
void CountNotThumbNotFullRes();

}  // namespace lumora::settings
