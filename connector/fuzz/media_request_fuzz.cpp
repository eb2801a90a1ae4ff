// A request to the connector carries names a device chose. Any payload bytes: a request the connector
// accepts keeps every byte of its text, and a 201 or 200 it accepts writes only inside the folder named for
// it (no "..", no link on the way). A text taken as 1012's (a folder and its identity) joins back to the same
// folder and identity. The same bytes made a local name by the one rule give one plain name that the
// connector accepts inside the copy's folder.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "connector/connector_protocol.h"
#include "connector/media_file_requests.h"
#include "platform/rtl/file_io.h"
#include "platform/rtl/local_name.h"
#include "platform/rtl/text_encoding.h"

namespace {

char gRoot[] = "/tmp/lumora-requestfuzz-XXXXXX";

// save/ with a link to the file system's root inside it, made once and removed when the fuzzer ends (the
// link itself, never what it leads to).
const std::string& SaveFolder() {
  static const std::string folder = [] {
    if (!mkdtemp(gRoot)) abort();
    const std::string save = std::string(gRoot) + "/save/";
    if (mkdir(save.c_str(), 0700) != 0 || symlink("/", (save + "Linked").c_str()) != 0) abort();
    std::atexit([] { std::filesystem::remove_all(gRoot); });
    return save;
  }();
  return folder;
}

// save/ as the connector holds it once 1012 named it.
const ostlink::TCopyFolder& HeldSaveFolder() {
  static const ostlink::TCopyFolder* held = [] {
    auto* f = new ostlink::TCopyFolder{SaveFolder(), rtl::OpenFile(SaveFolder(), O_RDONLY | O_DIRECTORY)};
    if (!f->folder) abort();
    return f;
  }();
  return *held;
}

bool NoClimb(const std::string& path) {
  return path.find("/../") == std::string::npos && path.find("/./") == std::string::npos &&
         path.find("//") == std::string::npos && path.find('\0') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& save = SaveFolder();
  win::COPYDATASTRUCT cds;
  cds.dwData = ostlink::OSTLINK_COPY_MEDIA_FILE;
  cds.cbData = static_cast<win::DWORD>(size);
  cds.lpData = const_cast<uint8_t*>(data);
  std::string text;
  if (ostlink::DecodeRequestText(cds, &text)) {
    std::string back;
    if (!rtl::Utf16EscapedToBytes(rtl::BytesToUtf16Escaped(text), &back) || back != text) abort();
    std::string folder, joined, again;
    rtl::TFolderIdentity identity, identityAgain;
    if (ostlink::SplitCopyFolder(text, &folder, &identity) &&
        (!ostlink::JoinCopyFolder(folder, identity, &joined) ||
         !ostlink::SplitCopyFolder(joined, &again, &identityAgain) || again != folder || identityAgain != identity))
      abort();
    for (const std::string& payload : {text, text + "|" + save + text}) {
      if (const auto m = ostlink::ParseMediaRequest(payload, &HeldSaveFolder())) {
        if (m->localPath.rfind(save, 0) != 0 || !NoClimb(m->localPath) ||
            m->localPath.find("/Linked/") != std::string::npos || m->devicePath.find('|') != std::string::npos)
          abort();
      }
      if (const auto r = ostlink::ParseByteRangeRequest(payload, save)) {
        if (r->localPath.rfind(save, 0) != 0 || !NoClimb(r->localPath)) abort();
      }
    }
  }
  const std::string name = rtl::LocalFileName(std::string(reinterpret_cast<const char*>(data), size));
  if (name.empty() || name.size() > rtl::kLocalNameMax || !rtl::IsPlainLocalName(name) || !rtl::IsValidUtf8(name))
    abort();
  std::string request;
  if (!ostlink::JoinMediaRequest("DCIM/IMG.JPG", save + name, &request) ||
      !ostlink::ParseMediaRequest(request, &HeldSaveFolder()))
    abort();
  return 0;
}
