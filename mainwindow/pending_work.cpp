// Entry points of the copy that the form already calls: the device copy's replies and the menus' Copy and Stop
// items. Each is an empty shell here and moves to device_copy.cpp when the copy is built.
#include "mainwindow/main_form.h"

namespace lumora {

// ---- The device copy's replies
void TFormMain::iPhoneCopyReply(win::DWORD, const std::string&) {}

// ---- Copy (the menus' Copy and Stop items call them)
void TFormMain::CopyOutPhotoClick(vcl::TObject*) {}
void TFormMain::StopCopyPhotoClick(vcl::TObject*) {}

}  // namespace lumora
