// libFuzzer target: the older binary-to-XML property-list converter (on no path of the program) on arbitrary
// bytes, read from a file and written to another, as it works.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "backups/bplist_old.h"
#include "platform/rtl/file_io.h"

namespace {
std::string gDir;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The converter reports a refused input on the standard output; libFuzzer reports on the standard error.
  if (!std::freopen("/dev/null", "w", stdout)) return 0;
  gDir = "/tmp/lumora-fuzz-bplist-old-" + std::to_string(getpid()) + "/";
  std::filesystem::create_directories(gDir);
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(gDir, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input = gDir + "in.plist";
  const std::string output = gDir + "out.xml";
  {
    rtl::TFileHandle f = rtl::OpenFile(input, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!f || !rtl::WriteFull(f.Get(), data, size) || !f.Close()) return 0;
  }
  ::unlink(output.c_str());
  lumora::ConvertBinaryPlistToXml(input, output);
  return 0;
}
