#pragma once
// The program body of Lumora, which is all the program's main needs of the window: the single instance, the
// form, its arguments and title, and the message loop.

namespace lumora {

// Runs Lumora; returns the exit code.
int RunLumoraProgram(int argc, char** argv);

}  // namespace lumora
