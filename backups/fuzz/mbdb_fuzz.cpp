// libFuzzer target: the Manifest.mbdb reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "backups/backup_mbdb.h"
#include "foundation/process_messages.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  lumora::SetProcessMessagesHook([] { return true; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumora;
  rtl::TMemoryStream stream;
  // The magic is given, so the fuzzer spends its time on records.
  stream.WriteBuffer("mbdb\x05\x00", 6);
  if (size) stream.WriteBuffer(data, static_cast<int64_t>(size));
  TBackupMBDB mbdb;
  TBackupExistFlags flags;
  mbdb.BackupInfo = &flags;
  if (mbdb.ReadMBDBStream(stream, size % 2 == 1)) {
    PBackupMBDBAtom atom = nullptr;
    mbdb.GetAtom("CameraRollDomain/Media/PhotoData/Photos.sqlite", atFile, atom);
    rtl::THashedStringList names;
    names.Add("Photos.sqlite");
    names.Add("DCIM");
    mbdb.Search(names, nullptr, msoFiles | msoDirs);
  }
  return 0;
}
