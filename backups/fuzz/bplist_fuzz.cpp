// libFuzzer target: both readers of binary property lists on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "backups/bplist.h"
#include "backups/plist.h"
#include "foundation/process_messages.h"

// Installed once before any input, so every run of the readers below already has a messages hook
// in place, and the hook always answers true.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  lumora::SetProcessMessagesHook([] { return true; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumora;
  // The input is copied into a memory stream only when it is non-empty, then rewound so the reader
  // starts at its first byte.
  rtl::TMemoryStream stream;
  if (size) stream.WriteBuffer(data, static_cast<int64_t>(size));
  stream.SetPosition(0);

  TBPList reader;
  reader.LoadFromStream(stream);
  // Records exist only after a successful read; each record is asked for every value type, so each
  // getter also meets records of other types.
  if (reader.BPListRead()) {
    for (const auto& [index, record] : reader.FBPlistRecords) {
      std::string text;
      int32_t number;
      double real;
      int64_t unixTime;
      rtl::TDateTime when;
      TBytes bytes;
      bool flag;
      record.GetString(text);
      record.GetInteger(number);
      record.GetUID(number);
      record.GetFloat(real);
      record.GetUnixTime(unixTime);
      record.GetDate(when);
      record.GetData(bytes);
      record.GetData(text);
      record.GetBool(flag);
      TBPListRecord element;
      int64_t at = 0;
      while (reader.GetBPListRecordInArray(at, record, element)) {
      }
    }
    // The keyed-archiver parse is tried only on input that already read as a binary property list.
    if (reader.ParseKeyedArchiver()) {
      TBPListRecord record;
      std::string text;
      if (reader.GetKeyedArchiverRecordByKey("EncryptionKey", record)) {
        reader.GetKeyedArchiverRecordClassName(record, text);
      }
      reader.GetKeyedArchiverRecordStringByKeyedUID("RelativePath", reader.FKeyedArchiverTopRecord, text);
    }
  }

  // Rewound so the second reader sees the same bytes from the start.
  stream.SetPosition(0);
  TPList document(stream);
  if (document.PListRead()) document.PlistToXML();
  return 0;
}
