#pragma once
// What the benchmarks that drive the real main window read and set beyond its public face, as the window's
// tests do through the class of the same name.
#include "mainwindow/main_form.h"

namespace lumora {

class TFormMainTestAccess {
 public:
  static TFormControls& Controls(TFormMain& f) { return f; }
  static const TActivityState& Activity(TFormMain& f) { return f.FActivity; }
  static win::HWND Handle(TFormMain& f) { return f.FHandle; }
  static const std::string& DataDir(TFormMain& f) { return f.FDataDir; }
  static void OverrideInstalledDir(const std::string& folder) { TFormMain::OverrideInstalledDir(folder); }
  static void OverrideHelperPrograms(const TFormMain::THelperProgramPaths& paths) {
    TFormMain::OverrideHelperPrograms(paths);
  }
  static TThumbPictureStore* ThumbPictures(TFormMain& f) { return f.ThumbPictures(); }
  // The device read: the model filled, then the device node clicked.
  static TiDevice& Phone(TFormMain& f) { return *f.iDevicePhone; }
  static PTreeViewPanel DeviceNode(TFormMain& f) { return f.FindTreeChildNode(f.FiDeviceTreeViewPanel); }
  static TiPhoneImageSelect* Tile(TFormMain& f, int64_t index) { return f.TileAt(index); }
  static void InvertSelectClick(TFormMain& f) { f.InvertSelectClick(nullptr); }
  static void SetDevice(TFormMain& f) {
    f.FDeviceName = "Anna's iPhone";
    f.FDeviceProductVersion = "17.2";
  }
};

// The window's controls: Ctl(*form).ImagesBox.
inline TFormControls& Ctl(TFormMain& f) { return TFormMainTestAccess::Controls(f); }

}  // namespace lumora
