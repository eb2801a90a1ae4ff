// Entry points of the copy that the form already calls: the menus' Copy and Stop items. Each is an empty
// shell here and moves to its concern's file when the copy is built.
#include "mainwindow/main_form.h"

namespace lumora {

// ---- Copy (the menus' Copy and Stop items call them)
void TFormMain::CopyOutPhotoClick(vcl::TObject*) {}
void TFormMain::StopCopyPhotoClick(vcl::TObject*) {}

}  // namespace lumora
