// libFuzzer target: the XML reading of property-list documents and their XML text.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "backups/plist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumora;
  // Every input is tried as it is and behind an XML declaration, so the fuzzer need not find one.
  static const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  for (int round = 0; round < 2; ++round) {
    rtl::TMemoryStream stream;
    if (round == 1) stream.WriteBuffer(kDeclaration, static_cast<int64_t>(std::strlen(kDeclaration)));
    if (size) stream.WriteBuffer(data, static_cast<int64_t>(size));
    stream.SetPosition(0);
    TPList document(stream);
    if (document.PListRead()) {
      document.PlistToXML();
      std::vector<const TPListObject*> pending{document.FTopPListObject.get()};
      while (!pending.empty()) {
        const TPListObject* object = pending.back();
        pending.pop_back();
        if (!object) continue;
        object->GetObjectTypeString();
        for (const auto& child : object->FChildObjects) pending.push_back(child.get());
      }
    }
  }
  return 0;
}
