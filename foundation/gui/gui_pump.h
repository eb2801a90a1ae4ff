#pragma once
// The GUI program's "process pending messages": long work on the GUI thread (key derivation, manifest
// reads, copy loops) that pumps keeps the window alive, because the pump runs Qt's pending events (paint,
// input, timers) and then the window messages waiting for this thread. Programs without Qt keep the
// default pump of foundation/process_messages.h.
namespace lumora {

// One pass. Re-entrant: a handler run by the pump may pump again (as the VCL's ProcessMessages allows),
// down to a depth of kMaxPumpDepth, below which a call returns at once and leaves the delivery to the
// pumps above it. Off the GUI thread only the thread's window messages are delivered. Always true: the
// GUI pump never asks the work to stop.
bool ProcessGuiMessages();
constexpr int kMaxPumpDepth = 16;

// Makes ProcessGuiMessages the process-wide hook (lumora::SetProcessMessagesHook).
void InstallGuiProcessMessagesHook();

}  // namespace lumora
