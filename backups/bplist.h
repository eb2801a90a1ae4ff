#pragma once
// TBPList: a stand-alone reader of binary property lists. It decodes every object into a TBPListRecord,
// indexes dictionaries by key text and resolves keyed archives ("$archiver", "$objects", "$top" with
// objects that refer to each other by UID). The backup code reads Manifest.plist, Status.plist, the
// iTunes preferences and the per-file metadata blobs of Manifest.db with it; one reader serves all blobs.
//
// The document comes from a backup or a device and is treated as hostile: offsets, counts and references
// are checked against the data, a document that refers to itself in a loop is refused, and every getter
// answers false (leaving the caller's default) instead of raising.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "backups/bplist_format.h"
#include "foundation/byte_helpers.h"
#include "platform/rtl/classes.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/object.h"

namespace lumora {

// One decoded object. Look-ups hand out copies; the key map of a dictionary is shared with the reader.
struct TBPListRecord {
  using TKeyMap = std::unordered_map<std::string, int64_t>;

  int BPListRecordType = 0;  // the kind value (bplist_format::kInteger, ...)
  uint64_t FIndex = 0;
  TBytes FDataBytes;      // integer, real, date and UID bytes big-endian as stored; data and string bytes;
                          // the marker byte for false and true
  uint64_t FDataLen = 0;  // payload bytes (twice the count for UTF-16), or the element count
  std::shared_ptr<TKeyMap> FDictDictionary;  // dictionaries only: key text -> value object index
  std::vector<uint64_t> FArrayValuesIndex;

  // Sets the kind and empties the rest; a dictionary gets a new key map.
  void Init(int recordType);
  void UnInit();

  // Each getter first stores its default (or an empty value) in its output and leaves it there when it
  // fails; a record of another kind traces why.
  bool GetBool(bool& value, bool defaultValue = false) const;
  // The bytes as an unsigned number, cut to its low 32 bits and read as signed.
  bool GetInteger(int32_t& value, int32_t defaultValue = 0) const;
  bool GetUID(int32_t& value, int32_t defaultValue = 0) const;
  bool GetString(std::string& value, const std::string& defaultValue = "") const;
  // The GetString text read as a number with the program's format settings.
  bool GetFloat(double& value, double defaultValue = 0) const;
  bool GetData(TBytes& value) const;
  // Base64 without line breaks.
  bool GetData(std::string& value) const;
  // Whole seconds since 1970-01-01 UTC (negative before), from a date of 8 bytes.
  bool GetUnixTime(int64_t& value) const;
  // The same as a date-time in UTC; only dates of the years 1 to 9999.
  bool GetDate(rtl::TDateTime& value) const;

 private:
  friend class TBPList;
  std::vector<uint64_t> FDictKeysIndex;
  std::vector<uint64_t> FDictValuesIndex;
};

class TBPList : public rtl::TObject {
 public:
  TBPList() = default;
  // Raises rtl::EFOpenError when the file cannot be opened.
  explicit TBPList(const std::string& fileName);
  explicit TBPList(rtl::TStream& stream);
  ~TBPList() override;

  // Forgets the previous document (records, key maps, keyed-archive state) and copies the stream in.
  void LoadFromStream(rtl::TStream& stream);
  // Decodes the document: false for a document that is not a binary property list or that is corrupt
  // in a way that makes it unreadable; true otherwise, even when some objects could not be decoded.
  bool BPListRead();

  bool GetBPListRecord(int64_t index, TBPListRecord& record) const;
  // Walks an array: false with index unchanged when index is outside the array; otherwise the element's
  // record (false when it has none) and index moves on by one.
  bool GetBPListRecordInArray(int64_t& index, const TBPListRecord& parent, TBPListRecord& record) const;
  // Exact, case-sensitive key.
  bool GetBPListRecordInDictByKey(const std::string& key, const TBPListRecord& parent, TBPListRecord& record) const;

  bool ParseKeyedArchiver();
  bool GetKeyedArchiverRecordByKey(const std::string& key, TBPListRecord& record) const;
  bool GetKeyedArchiverRecordClassName(const TBPListRecord& record, std::string& className) const;
  bool GetKeyedArchiverRecordByKeyedUID(const std::string& byKey, const TBPListRecord& dict,
                                        TBPListRecord& result) const;
  bool GetKeyedArchiverRecordStringByKeyedUID(const std::string& byKey, const TBPListRecord& dict,
                                              std::string& text) const;

  uint64_t FTrailerTopObjectIndex = 0;
  // Object index -> byte offset, and object index -> record (decoded objects only).
  std::unordered_map<int64_t, uint64_t> FBPlistRecordsOffset;
  std::unordered_map<int64_t, TBPListRecord> FBPlistRecords;
  TBPListRecord FKeyedArchiverTopRecord;
  TBPListRecord FKeyedArchiverObjectsRecord;

 private:
  void Forget();
  bool IndexDictionaries();
  // The "$objects" element a UID names.
  bool ObjectsElement(int32_t uid, TBPListRecord& record) const;

  uint8_t FTrailerOffsetSize = 0;
  uint8_t FTrailerObjectRefSize = 0;
  uint64_t FTrailerObjectCount = 0;
  uint64_t FTrailerOffsetTableOffset = 0;
  rtl::TMemoryStream FPlistStream;
  bool FKeyedArchiverParsed = false;
};

}  // namespace lumora
