// Ostlink: the device connector that Lumora starts hidden.
#include "connector/connector_program.h"
#include "platform/win/process.h"

int main(int argc, char** argv) {
  const int showMode = win::GetStartupShowMode();
  return ostlink::ConnectorWinMain(argc, argv, showMode);
}
