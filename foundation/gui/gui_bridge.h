#pragma once
// Connects the toolkit-free foundation to the VCL stand-in: the timers, cursor position and folder dialog
// the foundation asks for, and the view of a VCL control that its helpers and the mask registry take.
#include "foundation/gui_hooks.h"
#include "platform/vcl/controls.h"

namespace lumora {

// Fills GuiHooks() with the VCL's timer, the cursor position and the folder picker. Called once at start-up
// (and by GUI tests) after the application object exists.
void InstallGuiHooks();

// The IControl view of a VCL control; it lives as long as the control. Null for null.
IControl* AsIControl(vcl::TControl* control);
// The VCL control behind a view made by AsIControl, else null.
vcl::TControl* VclControlOf(IControl* control);

// Replaces the cursor position the hooks report (tests); an empty function puts the real one back.
void SetCursorPosProvider(std::function<bool(int& x, int& y)> provider);

}  // namespace lumora
