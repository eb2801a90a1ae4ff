/*
 * Decodes a binary property list held in memory into records keyed by object index, and answers
 * look-ups on them, including the keyed-archive scheme of "$objects", "$top" and UIDs. The calls
 * must come in order: a constructor or LoadFromStream copies the bytes in, and BPListRead decodes
 * every object through bplist_format and then fills the key maps of the dictionaries reachable
 * from the top object. Only after that do look-ups find anything. ParseKeyedArchiver must succeed
 * before any GetKeyedArchiver method answers true, because they all start from the root record it
 * stores. Look-ups copy records out, but a copied dictionary shares its key map with the stored
 * one.
 */
#include "backups/bplist.h"

#include <cmath>
#include <utility>

#include "backups/plist_message_box.h"
#include "foundation/debug_log.h"
#include "foundation/new_encd_decd.h"
#include "platform/rtl/sys_utils.h"
#include "platform/rtl/text_encoding.h"

namespace lumora {

namespace bf = bplist_format;

// ---- TBPListRecord ----

void TBPListRecord::Init(int recordType) {
  BPListRecordType = recordType;
  FIndex = 0;
  FDataBytes.clear();
  FDataLen = 0;
  FDictKeysIndex.clear();
  FDictValuesIndex.clear();
  FArrayValuesIndex.clear();
  FDictDictionary.reset();
  // The map is created here but stays empty until IndexDictionaries visits this record, so a
  // dictionary that the walk from the top object never reaches answers no key.
  if (recordType == bf::kDict) FDictDictionary = std::make_shared<TKeyMap>();
}

// Dropping the pointer releases only this record's hold on the key map; copies handed out earlier
// keep theirs alive.
void TBPListRecord::UnInit() { FDictDictionary.reset(); }

bool TBPListRecord::GetBool(bool& value, bool defaultValue) const {
  value = defaultValue;
  if (BPListRecordType != bf::kFalse && BPListRecordType != bf::kTrue) {
    DebugLog("TBPListRecord.GetBool Error", dlError);
    return false;
  }
  // The kinds false and true are the marker values themselves, so the kind alone gives the answer.
  value = BPListRecordType == bf::kTrue;
  return true;
}

namespace {

// Accepts 1 to 8 bytes, reads them as one big-endian unsigned number and keeps the low 32 bits as
// signed. For the 8 bytes FF FF FF FF FF FF FF FE the number is 0xFFFFFFFFFFFFFFFE and the result
// is -2. For 00 00 00 01 00 00 00 05 the high part is lost and the result is 5. On failure value
// is not written, so the caller's default stays.
bool LowInteger(const TBPListRecord& record, int32_t& value) {
  if (record.FDataBytes.empty() || record.FDataBytes.size() > 8) return false;
  uint64_t number = 0;
  BytesToUIntBE(record.FDataBytes, 0, record.FDataBytes.size(), number);
  value = static_cast<int32_t>(static_cast<uint32_t>(number));
  return true;
}

}  // namespace

bool TBPListRecord::GetInteger(int32_t& value, int32_t defaultValue) const {
  value = defaultValue;
  if (BPListRecordType != bf::kInteger || !LowInteger(*this, value)) {
    DebugLog("TBPListRecord.GetInteger Error", dlError);
    return false;
  }
  return true;
}

bool TBPListRecord::GetUID(int32_t& value, int32_t defaultValue) const {
  value = defaultValue;
  if (BPListRecordType != bf::kUID || !LowInteger(*this, value)) {
    DebugLog("TBPListRecord.GetUID Error", dlError);
    return false;
  }
  return true;
}

bool TBPListRecord::GetString(std::string& value, const std::string& defaultValue) const {
  value = defaultValue;
  switch (BPListRecordType) {
    // An integer becomes decimal text through the same 32-bit truncation as GetInteger.
    case bf::kInteger: {
      int32_t number = 0;
      if (!GetInteger(number)) return false;
      value = rtl::IntToStr(number);
      return true;
    }
    case bf::kReal:
      // Only 8-byte reals are read here; a 4-byte real fails even though decoding kept its bytes.
      if (FDataBytes.size() != 8) {
        DebugLog("TBPListRecord Get Real Value Error", dlError);
        return false;
      }
      value = rtl::FloatToStr(bf::DoubleFromBE(FDataBytes));
      return true;
    case bf::kData:
      value = EncodeBase64Buffer(FDataBytes.data(), static_cast<int64_t>(FDataBytes.size()), true, false);
      return true;
    case bf::kAsciiString:
      value = rtl::AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(FDataBytes.data()), FDataBytes.size()));
      return true;
    case bf::kUtf16String: value = bf::Utf16BEToUtf8(FDataBytes); return true;
    // Dictionaries are traced at info level, while every other unhandled kind (booleans, dates,
    // UIDs, arrays) is traced as an error.
    case bf::kDict: DebugLog("TBPListRecord.GetString Error 3", dlInfo); return false;
    default: DebugLog("TBPListRecord.GetString Error 2", dlError); return false;
  }
}

// Works through text: an integer 42 becomes "42" and then 42.0, a string that spells a number is
// parsed, and a real makes a round trip through FloatToStr and TryStrToFloat.
bool TBPListRecord::GetFloat(double& value, double defaultValue) const {
  value = defaultValue;
  std::string text;
  if (!GetString(text)) return false;
  double number = 0;
  if (!rtl::TryStrToFloat(text, number)) return false;
  value = number;
  return true;
}

bool TBPListRecord::GetData(TBytes& value) const {
  value.clear();
  if (BPListRecordType != bf::kData) {
    DebugLog("TBPListRecord.GetData Error", dlError);
    return false;
  }
  value = FDataBytes;
  return true;
}

bool TBPListRecord::GetData(std::string& value) const {
  value.clear();
  TBytes bytes;
  if (!GetData(bytes)) return false;
  value = EncodeBase64Buffer(bytes.data(), static_cast<int64_t>(bytes.size()), false, false);
  return true;
}

bool TBPListRecord::GetUnixTime(int64_t& value) const {
  value = 0;
  if (BPListRecordType != bf::kDate) {
    DebugLog("TBPListRecord.GetUnixTime Error 2", dlError);
    return false;
  }
  if (FDataBytes.size() != 8) {
    DebugLog("TBPListRecord.GetUnixTime Error 1", dlError);
    return false;
  }
  int64_t unixTime = 0;
  // Flooring takes fractions toward earlier time, so -0.5 seconds becomes -1 and 1.9 becomes 1
  // before the epoch offset is added.
  if (!bf::AppleDateToUnixFloor(bf::DoubleFromBE(FDataBytes), unixTime)) {
    DebugLog("TBPListRecord.GetUnixTime Error 3", dlError);
    return false;
  }
  value = unixTime;
  return true;
}

bool TBPListRecord::GetDate(rtl::TDateTime& value) const {
  value = 0;
  int64_t unixTime = 0;
  // Besides GetUnixTime's checks, the moment must fall in years 1 to 9999 before it is turned into
  // a TDateTime.
  if (!GetUnixTime(unixTime) || !bf::UnixTimeInDateRange(unixTime)) return false;
  value = rtl::UnixToDateTime(unixTime);
  return true;
}

// ---- TBPList ----

TBPList::TBPList(const std::string& fileName) { FPlistStream.LoadFromFile(fileName); }

// Only copies the bytes; nothing is decoded until BPListRead.
TBPList::TBPList(rtl::TStream& stream) { FPlistStream.LoadFromStream(stream); }

TBPList::~TBPList() { Forget(); }

void TBPList::Forget() {
  for (auto& entry : FBPlistRecords) entry.second.UnInit();
  FBPlistRecords.clear();
  FBPlistRecordsOffset.clear();
  // Resetting both keyed-archive records and the flag makes every GetKeyedArchiver method answer
  // false until ParseKeyedArchiver runs again.
  FKeyedArchiverTopRecord = TBPListRecord();
  FKeyedArchiverObjectsRecord = TBPListRecord();
  FKeyedArchiverParsed = false;
}

void TBPList::LoadFromStream(rtl::TStream& stream) {
  // Forget leaves no records, so BPListRead must run again before any look-up finds something.
  Forget();
  FPlistStream.Clear();
  FPlistStream.LoadFromStream(stream);
}

namespace {

// These are the trailer widths accepted for offsets and object references; 3 is allowed alongside
// the powers of two.
bool ReaderWidth(unsigned width) { return width == 1 || width == 2 || width == 3 || width == 4 || width == 8; }

}  // namespace

bool TBPList::BPListRead() {
  Forget();
  const std::span<const uint8_t> data(static_cast<const uint8_t*>(FPlistStream.Memory()),
                                      static_cast<size_t>(FPlistStream.Size()));
  // The first six bytes must spell the magic in any letter case, and a document of six bytes or
  // fewer is refused before the trailer is read.
  if (data.size() <= 6 || rtl::LowerCase(std::string_view(reinterpret_cast<const char*>(data.data()), 6)) != "bplist") {
    return false;
  }
  bf::TTrailer trailer;
  if (!bf::ReadTrailer(data, trailer)) {
    DebugLog("BPListRead Error: no trailer", dlError);
    return false;
  }
  FTrailerOffsetSize = trailer.OffsetSize;
  FTrailerObjectRefSize = trailer.ObjectRefSize;
  FTrailerObjectCount = trailer.ObjectCount;
  FTrailerTopObjectIndex = trailer.TopObjectIndex;
  FTrailerOffsetTableOffset = trailer.OffsetTableOffset;
  if (data.size() < trailer.OffsetTableOffset) return true;  // nothing to decode, nothing found later
  if (!ReaderWidth(trailer.OffsetSize) || !ReaderWidth(trailer.ObjectRefSize)) {
    DebugLog("BPListRead Error: trailer widths", dlError);
    return false;
  }
  // An offset table that does not fit counts as an empty document, not as a failure: the answer is
  // true with no records.
  if (!bf::OffsetTableFits(data, trailer)) {
    DebugLog("BPListRead Error: offset table out of range", dlError);
    return true;
  }

  for (uint64_t i = 0; i < trailer.ObjectCount; ++i) {
    uint64_t offset = 0;
    // OffsetTableFits has proved that all ObjectCount entries of OffsetSize bytes lie before the
    // trailer, so these reads stay inside data.
    BytesToUIntBE(data, trailer.OffsetTableOffset + i * trailer.OffsetSize, trailer.OffsetSize, offset);
    FBPlistRecordsOffset[static_cast<int64_t>(i)] = offset;
  }

  // The budget caps the total bytes decoded, so an offset table that points many entries at one
  // large object cannot multiply the work. With the table at offset 100 the budget is 464; a
  // thousand entries naming one 10-byte string decode it 46 times, and the rest are skipped.
  uint64_t budget = bf::DecodeBudget(trailer);
  bf::TDecodedObject object;
  for (uint64_t i = 0; i < trailer.ObjectCount; ++i) {
    const uint64_t offset = FBPlistRecordsOffset[static_cast<int64_t>(i)];
    // Passing the table's offset as the end keeps every object inside the bytes before the offset
    // table.
    switch (bf::DecodeObject(data, offset, trailer.OffsetTableOffset, trailer.ObjectRefSize, object)) {
      case bf::TDecodeResult::Ok: break;
      case bf::TDecodeResult::Invalid:
        // A failed object is skipped, traced unless it was left undecoded, so its index has no
        // record and later look-ups of it answer false; decoding goes on with the next index.
        PListMessageBox("BPList Error 9: " + std::to_string(object.Marker & 0x0F));
        continue;
      case bf::TDecodeResult::Unknown: DebugLog("BPListTypeOfObject Error 6", dlError); continue;
      case bf::TDecodeResult::OutOfBounds: DebugLog("BPListRead Error: object out of range", dlError); continue;
      case bf::TDecodeResult::NotDecoded: continue;
    }
    if (object.EncodedSize > budget) {
      DebugLog("BPListRead Error: objects overlap", dlError);
      continue;
    }
    budget -= object.EncodedSize;
    TBPListRecord record;
    record.Init(object.Kind);
    record.FIndex = i;
    record.FDataBytes = std::move(object.Data);
    record.FDataLen = object.DataLen;
    // Arrays keep their element references, while dictionaries keep keys and values apart until
    // IndexDictionaries turns them into the key map.
    if (object.Kind == bf::kArray) {
      record.FArrayValuesIndex = std::move(object.Refs);
    } else if (object.Kind == bf::kDict) {
      record.FDictKeysIndex = std::move(object.Refs);
      record.FDictValuesIndex = std::move(object.ValueRefs);
    }
    FBPlistRecords.emplace(static_cast<int64_t>(i), std::move(record));
  }

  // A container that holds itself or a repeated key rejects the whole document and drops every
  // decoded record.
  if (!IndexDictionaries()) {
    Forget();
    return false;
  }
  return true;
}

bool TBPList::IndexDictionaries() {
  // Depth first from the top object without recursion. A container met again while it is still being
  // visited is a loop; one met again after its visit (shared by two parents) is indexed only once.
  enum : uint8_t { kNew = 0, kOpen = 1, kDone = 2 };
  // Marks are kept only for containers; an index with no entry reads as kNew through operator[].
  std::unordered_map<int64_t, uint8_t> state;
  struct Frame {
    int64_t index;
    size_t next;
  };
  std::vector<Frame> stack;

  auto enter = [&](uint64_t index) -> bool {
    // Out-of-range indexes, undecoded objects and non-containers are skipped rather than treated
    // as errors, so a dangling reference does not stop the walk.
    if (index >= FTrailerObjectCount) return true;
    auto found = FBPlistRecords.find(static_cast<int64_t>(index));
    if (found == FBPlistRecords.end()) return true;
    TBPListRecord& record = found->second;
    if (record.BPListRecordType != bf::kArray && record.BPListRecordType != bf::kDict) return true;
    uint8_t& mark = state[static_cast<int64_t>(index)];
    if (mark == kOpen) {
      DebugLog("BPListRead Error: a container holds itself", dlError);
      return false;
    }
    if (mark == kDone) return true;
    mark = kOpen;
    if (record.BPListRecordType == bf::kDict) {
      for (size_t i = 0; i < record.FDictKeysIndex.size(); ++i) {
        TBPListRecord key;
        std::string text;
        // References above INT64_MAX are clamped so that the signed look-up simply misses.
        if (!GetBPListRecord(static_cast<int64_t>(std::min<uint64_t>(record.FDictKeysIndex[i], INT64_MAX)), key)) {
          continue;
        }
        // Keys go through GetString, so an integer, real or data key is indexed by its text form,
        // and a key of another kind is skipped with a trace.
        if (!key.GetString(text)) {
          DebugLog("Diction Key Error!", dlError);
          continue;
        }
        // A key without a matching value maps to INT64_MAX, an index that no record can have,
        // because records exist only below ObjectCount.
        const uint64_t value = i < record.FDictValuesIndex.size() ? record.FDictValuesIndex[i] : UINT64_MAX;
        // Two keys with the same text, such as the integer 1 and the string "1", count as
        // duplicates and refuse the document.
        if (!record.FDictDictionary->emplace(text, static_cast<int64_t>(std::min<uint64_t>(value, INT64_MAX))).second) {
          DebugLog("BPListRead Error: the same key twice in one dictionary", dlError);
          return false;
        }
      }
    }
    // Only values are walked as children, so a container used as a key is not visited through that
    // key.
    stack.push_back({static_cast<int64_t>(index), 0});
    return true;
  };

  if (!enter(FTrailerTopObjectIndex)) return false;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    // at cannot throw here, because enter pushes only indexes it found in FBPlistRecords, and the
    // walk never changes that map.
    const TBPListRecord& record = FBPlistRecords.at(frame.index);
    // A dictionary's children are its values alone.
    const std::vector<uint64_t>& children =
        record.BPListRecordType == bf::kArray ? record.FArrayValuesIndex : record.FDictValuesIndex;
    if (frame.next >= children.size()) {
      state[frame.index] = kDone;
      stack.pop_back();
      continue;
    }
    // The cursor moves on before enter, because enter may push onto the stack, after which frame
    // no longer refers to a live entry.
    const uint64_t child = children[frame.next++];
    if (!enter(child)) return false;
  }
  return true;
}

bool TBPList::GetBPListRecord(int64_t index, TBPListRecord& record) const {
  auto found = FBPlistRecords.find(index);
  if (found == FBPlistRecords.end()) return false;
  record = found->second;
  return true;
}

bool TBPList::GetBPListRecordInArray(int64_t& index, const TBPListRecord& parent, TBPListRecord& record) const {
  // No kind check is needed: a non-array has an empty element list and always answers false.
  if (index < 0 || static_cast<uint64_t>(index) >= parent.FArrayValuesIndex.size()) return false;
  const uint64_t element = parent.FArrayValuesIndex[static_cast<size_t>(index)];
  // The index advances even when the element has no record, and the answer is then false. For an
  // array of objects [5, 9] and index 1, the record of object 9 is returned and index becomes 2.
  ++index;
  if (element > static_cast<uint64_t>(INT64_MAX)) return false;
  return GetBPListRecord(static_cast<int64_t>(element), record);
}

bool TBPList::GetBPListRecordInDictByKey(const std::string& key, const TBPListRecord& parent,
                                         TBPListRecord& record) const {
  // A dictionary never reached by IndexDictionaries has an empty map and answers false for every
  // key.
  if (parent.BPListRecordType != bf::kDict || !parent.FDictDictionary) return false;
  auto found = parent.FDictDictionary->find(key);
  if (found == parent.FDictDictionary->end()) return false;
  return GetBPListRecord(found->second, record);
}

bool TBPList::ParseKeyedArchiver() {
  FKeyedArchiverParsed = false;
  TBPListRecord top;
  // Clamping keeps a huge top index from turning into a negative key.
  if (!GetBPListRecord(static_cast<int64_t>(std::min<uint64_t>(FTrailerTopObjectIndex, INT64_MAX)), top)) {
    DebugLog("ParseKeyedArchiver Error 1", dlError);
    return false;
  }
  TBPListRecord entry;
  // "$archiver" is only traced; its value is never read.
  if (!GetBPListRecordInDictByKey("$archiver", top, entry)) DebugLog("ParseKeyedArchiver No $archiver", dlInfo);
  if (!GetBPListRecordInDictByKey("$objects", top, FKeyedArchiverObjectsRecord)) {
    DebugLog("ParseKeyedArchiver Error 4", dlError);
    return false;
  }
  TBPListRecord topEntry;
  if (!GetBPListRecordInDictByKey("$top", top, topEntry)) {
    DebugLog("ParseKeyedArchiver No $top", dlError);
    return false;
  }
  TBPListRecord root;
  if (!GetBPListRecordInDictByKey("root", topEntry, root)) {
    DebugLog("ParseKeyedArchiver No root", dlError);
    return false;
  }
  int32_t uid = 0;
  // The root must be a UID naming an element of "$objects". UID 0 is accepted here, while the
  // later UID look-ups refuse it.
  if (root.BPListRecordType == bf::kUID && root.GetUID(uid) && ObjectsElement(uid, FKeyedArchiverTopRecord)) {
    FKeyedArchiverParsed = true;
    return true;
  }
  DebugLog("ParseKeyedArchiver Error ", dlError);
  return false;
}

bool TBPList::ObjectsElement(int32_t uid, TBPListRecord& record) const {
  // A negative uid fails the range check in GetBPListRecordInArray.
  int64_t index = uid;
  return GetBPListRecordInArray(index, FKeyedArchiverObjectsRecord, record);
}

bool TBPList::GetKeyedArchiverRecordByKey(const std::string& key, TBPListRecord& record) const {
  if (!FKeyedArchiverParsed) return false;
  TBPListRecord value;
  if (!GetBPListRecordInDictByKey(key, FKeyedArchiverTopRecord, value)) return false;
  // Values stored inline, such as integers and strings, come back as they are; only a UID is
  // followed into "$objects".
  if (value.BPListRecordType != bf::kUID) {
    record = value;
    return true;
  }
  int32_t uid = 0;
  // UID 0 and negative UIDs are refused.
  return value.GetUID(uid) && uid > 0 && ObjectsElement(uid, record);
}

bool TBPList::GetKeyedArchiverRecordClassName(const TBPListRecord& record, std::string& className) const {
  if (!FKeyedArchiverParsed) return false;
  // The chain runs from the record's "$class" UID to that element of "$objects", and then to its
  // "$classname" string.
  TBPListRecord classUID;
  int32_t uid = 0;
  if (!GetBPListRecordInDictByKey("$class", record, classUID) || classUID.BPListRecordType != bf::kUID ||
      !classUID.GetUID(uid) || uid <= 0) {
    return false;
  }
  TBPListRecord classRecord;
  if (!ObjectsElement(uid, classRecord)) {
    DebugLog("GetKeyedArchiverRecordClassName Error ", dlError);
    return false;
  }
  TBPListRecord name;
  if (!GetBPListRecordInDictByKey("$classname", classRecord, name)) return false;
  return name.GetString(className);
}

bool TBPList::GetKeyedArchiverRecordByKeyedUID(const std::string& byKey, const TBPListRecord& dict,
                                               TBPListRecord& result) const {
  if (!FKeyedArchiverParsed) return false;
  TBPListRecord value;
  int32_t uid = 0;
  if (!GetBPListRecordInDictByKey(byKey, dict, value) || value.BPListRecordType != bf::kUID || !value.GetUID(uid) ||
      uid <= 0) {
    return false;
  }
  return ObjectsElement(uid, result);
}

bool TBPList::GetKeyedArchiverRecordStringByKeyedUID(const std::string& byKey, const TBPListRecord& dict,
                                                     std::string& text) const {
  // On failure text stays empty, since GetString also writes its empty default first.
  text.clear();
  TBPListRecord element;
  if (!GetKeyedArchiverRecordByKeyedUID(byKey, dict, element)) return false;
  return element.GetString(text);
}

}  // namespace lumora
