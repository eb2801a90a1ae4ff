/*
 * Starts the Zentrix converter by handing the command line to HelperWinMain.
 */
#include "converter/converter.h"

int main(int argc, char** argv) { return zentrix::HelperWinMain(argc, argv); }
