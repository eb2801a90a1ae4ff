// Started by the process-exit tests as a host that ends at once: starts the helper program argv[1] as Lumora
// starts its helpers (hidden, with its start token argv[2] and then this process as its host), writes the
// helper's process id to the file argv[3] and ends, before the helper can have begun to watch for it.
#include <cstdlib>
#include <string>

#include "platform/programs/helper_client.h"
#include "platform/rtl/file_io.h"
#include "platform/win/process.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const pid_t helper = win::StartProcess(argv[1], helper::StartArguments(argv[2]), "", win::SW_HIDE);
  if (helper <= 0) return 1;
  const bool written = rtl::ReplaceFileAtomically(argv[3], std::to_string(helper), rtl::TFileAccess::faPrivate,
                                                  rtl::TFileDurability::fdTransient);
  // No clean-up of any kind: the host is gone as a killed one would be.
  std::_Exit(written ? 0 : 1);
}
