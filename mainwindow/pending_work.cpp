// Entry points of the device copy that the form already calls: the connector's replies and the hand-out of
// the next item. Each is an empty shell here and moves to device_copy.cpp when the device copy is built.
#include "mainwindow/main_form.h"

namespace lumora {

// ---- The device copy's replies
void TFormMain::iPhoneCopyReply(win::DWORD, const std::string&) {}

// ---- The device copy's next item (a copy started on a device ends at once while this is a shell)
void TFormMain::CopyNextiPhoneFile() { FinishCopy(false, true); }

}  // namespace lumora
