/*
 * Loads a property list in binary "bplist" or XML form, shows it as XML, edits it and writes it
 * back. For a binary document, ReadBinary decodes each offset-table entry into a TBPListObject,
 * and BuildLinks lays a tree of TBPListLink over them; an object shared by several parents gets
 * one link per place, and a UID is rewritten into the dictionary form XML uses. An edit through a
 * link clones a shared object first, and RegisterCopy appends the clone to the offset table and
 * repoints the parent's reference. An XML document becomes a TPListObject tree that the PList
 * setters change in place and PListWrite saves; PListRead must run first, and only once.
 */
#include "backups/plist.h"

#include <pugixml.hpp>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "backups/plist_message_box.h"
#include "foundation/buffered_file_stream.h"
#include "foundation/debug_log.h"
#include "foundation/new_encd_decd.h"
#include "platform/rtl/sys_utils.h"
#include "platform/rtl/text_encoding.h"

namespace lumora {

namespace bf = bplist_format;

namespace {

// Property-list dates as the XML text of a binary document shows them: month, day and hour without
// leading zeros, 24-hour clock, the locale's separators.
constexpr const char* kXmlDatePattern = "m/d/yyyy h:nn:ss";
// Apple's XML property-list dates.
constexpr const char* kIsoDatePattern = "yyyy-mm-dd\"T\"hh:nn:ss\"Z\"";

// SetAnsiString uses this to choose between ASCII storage and UTF-16 storage.
bool IsAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
}

// The size code of a power-of-two width (1 gives 0, 8 gives 3, 16 gives 4); other widths give 0.
unsigned WidthCode(uint64_t width) {
  for (unsigned n = 0; n < 16; ++n) {
    if (width == (uint64_t{1} << n)) return n;
  }
  return 0;
}

// The marker and the count of a counted object.
void AppendCount(TBytes& out, uint8_t marker, uint64_t count) {
  // A count below 15 fits in the marker's low nibble. Otherwise the nibble is 0x0F and an integer
  // object carrying the count follows: marker 0x10 with the size code of the count's bytes, then
  // those bytes.
  if (count < 15) {
    out.push_back(static_cast<uint8_t>(marker | count));
    return;
  }
  out.push_back(static_cast<uint8_t>(marker | 0x0F));
  const TBytes number = UIntToTBytesBE(count);
  out.push_back(static_cast<uint8_t>(0x10 | ByteSizeToLog2(static_cast<int64_t>(number.size()))));
  out.insert(out.end(), number.begin(), number.end());
}

// Each reference is written big-endian in refSize bytes: ref 0x0102 at refSize 2 gives 01 02. When
// the list length differs from count, the error is shown and count zero-filled references are
// written, so every later byte stays at the place the count implies. Shifts of 64 or more give
// zero bytes, which pads widths above 8.
void AppendRefs(TBytes& out, const std::vector<uint64_t>& refs, uint64_t count, unsigned refSize, const char* error) {
  if (refs.size() != count) {
    PListMessageBox(error);
    out.insert(out.end(), count * refSize, 0);
    return;
  }
  for (uint64_t ref : refs) {
    for (int shift = static_cast<int>(refSize - 1) * 8; shift >= 0; shift -= 8) {
      out.push_back(static_cast<uint8_t>(shift >= 64 ? 0 : (ref >> shift) & 0xFF));
    }
  }
}

// The UID marker carries length minus one in its low bits, so a 2-byte UID gives 0x81; a length of
// 0 is treated as 1.
uint8_t UIDMarker(uint64_t length) { return static_cast<uint8_t>(0x80 | ((length ? length : 1) - 1)); }

}  // namespace

// ---- TBPListObject ----

TBPListObject::TBPListObject(rtl::TObject* /*owner*/) {}

// FLinkers is not copied, so the clone starts with no links; the caller attaches it through
// SetBPListObject.
std::unique_ptr<TBPListObject> TBPListObject::Clone() const {
  auto copy = std::make_unique<TBPListObject>();
  copy->FArrayObjectsIndex = FArrayObjectsIndex;
  copy->FDictKeysIndex = FDictKeysIndex;
  copy->FDictValuesIndex = FDictValuesIndex;
  copy->FIndex = FIndex;
  copy->FDataBytes = FDataBytes;
  copy->FDataLen = FDataLen;
  copy->FType = FType;
  copy->FRefSize = FRefSize;
  copy->FIsUID = FIsUID;
  return copy;
}

// After BuildLinks rewrites a UID as a dictionary, FIsUID still identifies it.
bool TBPListObject::IsUIDObject() const { return FType == bf::kUID || (FType == bf::kDict && FIsUID); }

// Only the marker, any count and, for containers, the references are produced here;
// EncodeForWriting appends a leaf's data bytes itself. A UTF-16 string is counted in 2-byte units,
// so 10 bytes give a count of 5. A container's count is FDataLen, and its reference lists must
// match that length.
TBytes TBPListObject::GetInfoBytes(unsigned refSize) const {
  TBytes out;
  const uint64_t length = FDataBytes.size();
  switch (FType) {
    case bf::kInteger: out.push_back(static_cast<uint8_t>(0x10 | ByteSizeToLog2(static_cast<int64_t>(length)))); break;
    case bf::kReal: out.push_back(static_cast<uint8_t>(0x20 | WidthCode(length))); break;
    case bf::kDate: out.push_back(static_cast<uint8_t>(0x30 | ByteSizeToLog2(static_cast<int64_t>(length)))); break;
    case bf::kData: AppendCount(out, 0x40, length); break;
    case bf::kAsciiString: AppendCount(out, 0x50, length); break;
    case bf::kUtf16String: AppendCount(out, 0x60, length / 2); break;
    case bf::kUID: out.push_back(UIDMarker(length)); break;
    case bf::kArray:
      AppendCount(out, 0xA0, FDataLen);
      AppendRefs(out, FArrayObjectsIndex, FDataLen, refSize, "Error a");
      break;
    case bf::kDict:
      if (FIsUID) {
        out.push_back(UIDMarker(length));
        break;
      }
      AppendCount(out, 0xD0, FDataLen);
      AppendRefs(out, FDictKeysIndex, FDataLen, refSize, "Error b1");
      AppendRefs(out, FDictValuesIndex, FDataLen, refSize, "Error b2");
      break;
    default:  // null, false, true, fill: the data byte is the marker
      break;
  }
  return out;
}

// true and false have no entry here; GetXMLString writes them as complete self-closing elements
// instead.
std::string TBPListObject::GetObjectTypeString() const {
  switch (FType) {
    case bf::kInteger: return "<integer>";
    case bf::kReal: return "<real>";
    case bf::kDate: return "<date>";
    case bf::kData: return "<data>";
    case bf::kAsciiString:
    case bf::kUtf16String: return "<string>";
    case bf::kUID: return "<uid>";
    case bf::kArray: return "<array>";
    case bf::kDict: return "<dict>";
    default: return "";
  }
}

// ---- TBPListLink ----

TBPListLink::TBPListLink(rtl::TObject* /*owner*/) {}

// The document frees its links before its objects and never one link alone, so the link leaves the
// object's list of linkers as it is (removing itself would cost a scan per link of a shared object).
TBPListLink::~TBPListLink() = default;

// Keeps each object's FLinkers equal to the links that point at it, which Target relies on to
// decide whether an edit must clone the object.
void TBPListLink::SetBPListObject(TBPListObject* object) {
  if (FBPListObject) {
    auto& linkers = FBPListObject->FLinkers;
    auto found = std::find(linkers.begin(), linkers.end(), this);
    if (found != linkers.end()) linkers.erase(found);
  }
  FBPListObject = object;
  if (object) object->FLinkers.push_back(this);
}

namespace {

// The listed kinds are treated as leaves; every other kind, including any not listed, counts as a
// container.
bool KindIsContainer(int kind) {
  switch (kind) {
    case 0:
    case 8:
    case 9:
    case 15:
    case 16:
    case 32:
    case 48:
    case 64:
    case 80:
    case 96: return false;
    default: return true;
  }
}

}  // namespace

// A link with no object is not a container.
bool TBPListLink::IsContainer() const { return FBPListObject && KindIsContainer(FBPListObject->FType); }

bool TBPListLink::InDictValueIsContainer() const {
  return FInDictType == 1 && FInDictValue && FInDictValue->IsContainer();
}

// A key link always opens with <key>, whatever kind its key object has.
std::string TBPListLink::GetXMLStart() const {
  if (FInDictType == 1) return "<key>";
  return FBPListObject ? FBPListObject->GetObjectTypeString() : "";
}

// The closing tag comes from the opening one: "<dict>" gives "</dict>", and an empty start stays
// empty.
std::string TBPListLink::GetXMLEnd() const {
  if (FInDictType == 1) return "</key>";
  const std::string start = GetXMLStart();
  return start.empty() ? start : "</" + start.substr(1);
}

std::string TBPListLink::GetXMLString() const {
  if (!FBPListObject) return "";
  if (FBPListObject->FType == bf::kTrue) return "<true/>";
  if (FBPListObject->FType == bf::kFalse) return "<false/>";
  return GetString();
}

// Gives the value text that appears between the element's tags; a failed decode is logged and
// gives an empty string.
std::string TBPListLink::GetString() const {
  if (!FBPListObject) return "";
  const TBPListObject& o = *FBPListObject;
  const TBytes& b = o.FDataBytes;
  auto fail = [&o]() {
    DebugLog("TBPListLink.GetString: Error: " + std::to_string(o.FType), dlInfo);
    return std::string();
  };
  switch (o.FType) {
    case bf::kInteger: {
      // Integers of up to 4 bytes are unsigned, of 8 bytes signed, as the format defines them.
      if (b.empty() || b.size() > 8) return fail();
      uint64_t value = 0;
      // The bytes are read big-endian: 01 00 gives 256. Eight FF bytes read as signed give -1.
      BytesToUIntBE(b, 0, b.size(), value);
      if (b.size() == 8) return rtl::IntToStr(static_cast<int64_t>(value));
      return std::to_string(value);
    }
    case bf::kReal:
      if (b.size() == 4) return rtl::FloatToStr(static_cast<double>(bf::SingleFromBE(b)));
      if (b.size() == 8) return rtl::FloatToStr(bf::DoubleFromBE(b));
      return fail();
    case bf::kDate: {
      // The stored double counts seconds from the format's epoch. It is rounded to Unix seconds
      // and range-checked before it is formatted, so a value outside the range logs and gives "".
      int64_t unixTime = 0;
      if (b.size() != 8 || !bf::AppleDateToUnixRounded(bf::DoubleFromBE(b), unixTime) ||
          !bf::UnixTimeInDateRange(unixTime)) {
        return fail();
      }
      return rtl::FormatDateTime(kXmlDatePattern, rtl::UnixToDateTime(unixTime));
    }
    case bf::kData: return EncodeBase64Buffer(b.data(), static_cast<int64_t>(b.size()), true, false);
    case bf::kAsciiString: {
      const std::string_view raw(reinterpret_cast<const char*>(b.data()), b.size());
      // Bytes that are not valid UTF-8 pass through the library's UTF-16 round trip before
      // escaping.
      return bf::XmlEscape(rtl::IsValidUtf8(raw) ? std::string(raw) : rtl::Utf16ToUtf8(rtl::Utf8ToUtf16(raw)));
    }
    case bf::kUtf16String: return bf::XmlEscape(bf::Utf16BEToUtf8(b));
    case bf::kFalse: return "False";
    case bf::kTrue: return "True";
    default: return "";
  }
}

// Copy-on-write: an object seen by only this link is edited in place and copy stays null. A shared
// object is cloned, this link moves to the clone, and copy owns it; the caller must pass copy to
// RegisterCopy, or the clone dies while this link still points at it. FBPListObject must not be
// null.
TBPListObject* TBPListLink::Target(std::unique_ptr<TBPListObject>& copy) {
  if (FBPListObject->FLinkers.size() < 2) return FBPListObject;
  copy = FBPListObject->Clone();
  SetBPListObject(copy.get());
  return copy.get();
}

namespace {

// FDataLen is the byte count of the new value, which GetInfoBytes and EncodeForWriting read for
// leaves.
void SetValue(TBPListObject& object, uint8_t kind, TBytes bytes) {
  object.FType = kind;
  object.FDataLen = bytes.size();
  object.FDataBytes = std::move(bytes);
}

}  // namespace

std::unique_ptr<TBPListObject> TBPListLink::UpdateBool(bool value) {
  std::unique_ptr<TBPListObject> copy;
  if (!FBPListObject) return copy;
  // A boolean's single data byte is its own kind, which is also the marker the writer emits.
  const uint8_t kind = value ? bf::kTrue : bf::kFalse;
  SetValue(*Target(copy), kind, {kind});
  return copy;
}

std::unique_ptr<TBPListObject> TBPListLink::SetTrue() { return UpdateBool(true); }

std::unique_ptr<TBPListObject> TBPListLink::SetFalse() { return UpdateBool(false); }

std::unique_ptr<TBPListObject> TBPListLink::SetInt(int64_t value) {
  std::unique_ptr<TBPListObject> copy;
  if (!FBPListObject) return copy;
  // Negative values take all 8 bytes: the format reads only 8-byte integers as signed.
  TBytes bytes = UIntToTBytesBE(static_cast<uint64_t>(value));
  TBPListObject* target = Target(copy);
  SetValue(*target, bf::kInteger, bytes);
  // The integer of a "CF$UID" pair is the UID itself.
  if (FInDictType == 2 && target->FIsUID && FParentLink && FParentLink->BPListObject()) {
    TBPListObject& uid = *FParentLink->BPListObject();
    uid.FDataLen = bytes.size();
    uid.FDataBytes = bytes;
  }
  return copy;
}

std::unique_ptr<TBPListObject> TBPListLink::SetAnsiString(const std::string& value) {
  // Any byte of 0x80 or above moves the value into a UTF-16 string.
  if (!IsAscii(value)) return SetWideString(value);
  std::unique_ptr<TBPListObject> copy;
  if (!FBPListObject) return copy;
  SetValue(*Target(copy), bf::kAsciiString, TBytes(value.begin(), value.end()));
  return copy;
}

std::unique_ptr<TBPListObject> TBPListLink::SetWideString(const std::string& value) {
  std::unique_ptr<TBPListObject> copy;
  if (!FBPListObject) return copy;
  SetValue(*Target(copy), bf::kUtf16String, bf::Utf8ToUtf16BE(value));
  return copy;
}

std::unique_ptr<TBPListObject> TBPListLink::SetFloat(double value) {
  std::unique_ptr<TBPListObject> copy;
  if (!FBPListObject) return copy;
  SetValue(*Target(copy), bf::kReal, bf::DoubleToBE(value));
  return copy;
}

std::unique_ptr<TBPListObject> TBPListLink::SetDate(rtl::TDateTime value) {
  std::unique_ptr<TBPListObject> copy;
  if (!FBPListObject) return copy;
  // The difference is taken in whole Unix seconds and then stored as a big-endian double.
  const double seconds = static_cast<double>(rtl::DateTimeToUnix(value) - bf::kAppleEpochDelta);
  SetValue(*Target(copy), bf::kDate, bf::DoubleToBE(seconds));
  return copy;
}

std::unique_ptr<TBPListObject> TBPListLink::SetData(const TBytes& value) {
  std::unique_ptr<TBPListObject> copy;
  if (!FBPListObject) return copy;
  SetValue(*Target(copy), bf::kData, value);
  return copy;
}

// ---- TPListObject ----

TPListObject::TPListObject(rtl::TObject* /*owner*/) {}

// Names without angle brackets, for pugixml element names; -1 is the top object that ReadXML
// creates.
std::string TPListObject::GetObjectTypeString() const {
  switch (FType) {
    case bf::kInteger: return "integer";
    case bf::kReal: return "real";
    case bf::kDate: return "date";
    case bf::kData: return "data";
    case bf::kAsciiString:
    case bf::kUtf16String: return "string";
    case bf::kUID: return "uid";
    case bf::kArray: return "array";
    case bf::kDict: return "dict";
    case -1: return "plist";
    default: return "";
  }
}

bool TPListObject::IsContainer() const { return KindIsContainer(FType); }

// ---- TPList ----

TPList::TPList(const std::string& fileName) : FPlistStream(std::make_unique<rtl::TMemoryStream>()) {
  // The whole file is copied into memory here, and PListRead consumes that copy.
  TReadOnlyCachedFileStream file(fileName);
  FPlistStream->LoadFromStream(file);
}

TPList::TPList(rtl::TStream& stream) : FPlistStream(std::make_unique<rtl::TMemoryStream>()) {
  FPlistStream->LoadFromStream(stream);
}

TPList::~TPList() { FreeTrees(); }

// The order matters: links hold raw pointers into the table objects and into FAdditionalObjects.
void TPList::FreeTrees() {
  // Links first: they point at the objects.
  FTopBPListLink.reset();
  FTopPListObject.reset();
  FAdditionalObjects.clear();
  FBPListOffsetTableList.clear();
  FXMLStream.reset();
}

bool TPList::IsBPList(const std::string& fileName) {
  rtl::TFileStream file(fileName, rtl::fmOpenRead | rtl::fmShareDenyNone);
  char magic[6];
  // Only the first six bytes are compared, and the file must be longer than six bytes.
  return file.Size() > 6 && file.Read(magic, 6) == 6 && std::string_view(magic, 6) == "bplist";
}

bool TPList::PListRead() {
  if (!FPlistStream) return false;  // a document is read once
  // Moving the stream out makes a second call return false. data points into raw, which is freed
  // on return, so the readers copy everything they keep.
  const std::unique_ptr<rtl::TMemoryStream> raw = std::move(FPlistStream);
  const std::span<const uint8_t> data(static_cast<const uint8_t*>(raw->Memory()), static_cast<size_t>(raw->Size()));
  if (data.size() <= 6) return false;
  // The magic is compared case-insensitively. The XML magic includes the space, so a byte-order
  // mark or leading whitespace does not match.
  const std::string magic = rtl::LowerCase(std::string_view(reinterpret_cast<const char*>(data.data()), 6));
  if (magic == "bplist") return ReadBinary(data);
  if (magic == "<?xml ") return ReadXML(data);
  DebugLog("plist file unknown magic: " + magic, dlError);
  return false;
}

namespace {

// The only widths accepted in a trailer for offsets and references.
bool DocumentWidth(unsigned width) { return width == 1 || width == 2 || width == 4 || width == 8; }

}  // namespace

// Gives null for an index past the table and for an entry whose object was not decoded.
TBPListObject* TPList::EntryObject(uint64_t index) const {
  if (index >= FBPListOffsetTableList.size()) return nullptr;
  return FBPListOffsetTableList[index].FObject.get();
}

// The trailer fields are kept for display and for BPListWrite. Each object is then decoded on its
// own; a failure leaves that entry empty instead of failing the whole document. Only a missing top
// object or a failed link tree fails the whole read.
bool TPList::ReadBinary(std::span<const uint8_t> data) {
  FPListType = ptBPList;
  FDocumentSize = data.size();
  bf::TTrailer trailer;
  if (!bf::ReadTrailer(data, trailer)) {
    DebugLog("PListRead Error: no trailer", dlError);
    return false;
  }
  std::copy(trailer.Unused6, trailer.Unused6 + 6, FTrailerUnused6);
  FTrailerOffsetSize = trailer.OffsetSize;
  FTrailerObjectRefSize = trailer.ObjectRefSize;
  FTrailerObjectCount = trailer.ObjectCount;
  FTrailerTopObjectIndex = trailer.TopObjectIndex;
  FTrailerOffsetTableOffset = trailer.OffsetTableOffset;
  if (!DocumentWidth(trailer.OffsetSize) || !DocumentWidth(trailer.ObjectRefSize) ||
      !bf::OffsetTableFits(data, trailer)) {
    DebugLog("PListRead Error: trailer out of range", dlError);
    return false;
  }

  // Every index gets an entry even if decoding fails, so references stay aligned with table
  // positions.
  FBPListOffsetTableList.resize(trailer.ObjectCount);
  std::vector<uint64_t> offsets(trailer.ObjectCount);
  for (uint64_t i = 0; i < trailer.ObjectCount; ++i) {
    BytesToUIntBE(data, trailer.OffsetTableOffset + i * trailer.OffsetSize, trailer.OffsetSize, offsets[i]);
    FBPListOffsetTableList[i].FOffsetText = std::to_string(offsets[i]);
  }

  // Each decoded object spends its encoded size from a budget that DecodeBudget derives from the
  // trailer. An object that would overdraw it is skipped, which stops overlapping objects from
  // multiplying the data read.
  uint64_t budget = bf::DecodeBudget(trailer);
  bf::TDecodedObject decoded;
  for (uint64_t i = 0; i < trailer.ObjectCount; ++i) {
    // decoded is reused across iterations; its vectors are moved out below.
    switch (bf::DecodeObject(data, offsets[i], trailer.OffsetTableOffset, trailer.ObjectRefSize, decoded)) {
      case bf::TDecodeResult::Ok: break;
      case bf::TDecodeResult::Invalid: PListMessageBox("Error 9: " + std::to_string(decoded.Marker & 0x0F)); continue;
      case bf::TDecodeResult::Unknown: DebugLog("BPListTypeOfObject Error 6", dlInfo); continue;
      case bf::TDecodeResult::OutOfBounds: DebugLog("PListRead Error: object out of range", dlError); continue;
      case bf::TDecodeResult::NotDecoded: continue;
    }
    if (decoded.EncodedSize > budget) {
      DebugLog("PListRead Error: objects overlap", dlError);
      continue;
    }
    budget -= decoded.EncodedSize;
    auto object = std::make_unique<TBPListObject>();
    object->FIndex = i;
    object->FType = static_cast<uint8_t>(decoded.Kind);
    object->FDataLen = decoded.DataLen;
    object->FDataBytes = std::move(decoded.Data);
    // FRefSize is set only for arrays and dictionaries, the kinds that hold references.
    if (decoded.Kind == bf::kArray) {
      object->FArrayObjectsIndex = std::move(decoded.Refs);
      object->FRefSize = trailer.ObjectRefSize;
    } else if (decoded.Kind == bf::kDict) {
      object->FDictKeysIndex = std::move(decoded.Refs);
      object->FDictValuesIndex = std::move(decoded.ValueRefs);
      object->FRefSize = trailer.ObjectRefSize;
    }
    FBPListOffsetTableList[i].FObject = std::move(object);
  }

  TBPListObject* top = EntryObject(trailer.TopObjectIndex);
  if (!top) {
    DebugLog("PListRead Error: no top object", dlError);
    return false;
  }
  FTopBPListLink = std::make_unique<TBPListLink>();
  FTopBPListLink->SetBPListObject(top);
  // Links show the document as a tree; a container shared by several parents shows once under each, up
  // to a budget that a real document stays far below.
  uint64_t linkBudget = data.size() * 4 + 1024;
  // Marks the table containers on the current recursion path; a mark is cleared on the way back,
  // so a shared container may appear in separate branches but never inside itself.
  std::vector<uint8_t> onPath(FBPListOffsetTableList.size(), 0);
  if (!BuildLinks(FTopBPListLink.get(), 0, onPath, linkBudget)) {
    FTopBPListLink.reset();
    return false;
  }
  return true;
}

// Depth-first, and each link spends one unit of the shared budget. It returns false on a cycle, on
// excessive depth or on an exhausted budget, and ReadBinary then drops the whole tree.
bool TPList::BuildLinks(TBPListLink* link, int depth, std::vector<uint8_t>& onPath, uint64_t& budget) {
  if (budget == 0 || depth > bf::kMaxDepth) {
    DebugLog("PListRead Error: document too deep or too large", dlError);
    return false;
  }
  --budget;
  TBPListObject* object = link->BPListObject();
  const bool container = object->FType == bf::kArray || (object->FType == bf::kDict && !object->FIsUID);
  if (container) {
    // Only objects owned by the offset table are tracked; synthetic UID objects are not in it.
    if (object->FIndex < onPath.size() && EntryObject(object->FIndex) == object) {
      if (onPath[object->FIndex]) {
        DebugLog("PListRead Error: a container holds itself", dlError);
        return false;
      }
      onPath[object->FIndex] = 1;
    }
  }
  bool ok = true;
  if (object->FType == bf::kArray) {
    // The loop stops after the first failing child, though that child is still appended.
    // FIDInContainerIndex is 1-based; RegisterCopy subtracts 1 from it.
    for (size_t i = 0; i < object->FArrayObjectsIndex.size() && ok; ++i) {
      TBPListObject* element = EntryObject(object->FArrayObjectsIndex[i]);
      if (!element) continue;  // an element that was not decoded is left out
      auto child = std::make_unique<TBPListLink>();
      child->SetBPListObject(element);
      child->FParentLink = link;
      child->FIDInContainerIndex = static_cast<uint32_t>(i + 1);
      ok = BuildLinks(child.get(), depth + 1, onPath, budget);
      link->FChildObjects.push_back(std::move(child));
    }
  } else if (object->FType == bf::kDict && !object->FIsUID) {
    // A pair whose key or value is missing is skipped. The value link hangs off its key link, so
    // each pair is one child of the dictionary's link.
    for (size_t i = 0; i < object->FDictKeysIndex.size() && ok; ++i) {
      TBPListObject* keyObject = EntryObject(object->FDictKeysIndex[i]);
      TBPListObject* valueObject =
          i < object->FDictValuesIndex.size() ? EntryObject(object->FDictValuesIndex[i]) : nullptr;
      if (!keyObject || !valueObject) continue;
      auto value = std::make_unique<TBPListLink>();
      value->SetBPListObject(valueObject);
      value->FInDictType = 2;
      value->FParentLink = link;
      value->FIDInContainerIndex = static_cast<uint32_t>(i + 1);
      auto key = std::make_unique<TBPListLink>();
      key->SetBPListObject(keyObject);
      key->FInDictType = 1;
      key->FParentLink = link;
      key->FIDInContainerIndex = static_cast<uint32_t>(i + 1);
      ok = BuildLinks(value.get(), depth + 1, onPath, budget);
      key->FInDictValue = std::move(value);
      link->FChildObjects.push_back(std::move(key));
    }
  } else if (object->IsUIDObject()) {
    // Apple's XML form of a UID: a dictionary holding "CF$UID" and the number. The object stays marked,
    // so a UID shown by several links turns into the same form at each.
    object->FType = bf::kDict;
    object->FIsUID = true;
    // The synthetic key and number are owned by FAdditionalObjects and never get an offset-table
    // entry.
    auto name = std::make_unique<TBPListObject>();
    name->FType = bf::kAsciiString;
    name->FDataBytes = {'C', 'F', '$', 'U', 'I', 'D'};
    name->FDataLen = 6;
    name->FIsUID = true;
    auto number = std::make_unique<TBPListObject>();
    number->FType = bf::kInteger;
    number->FDataBytes = object->FDataBytes;
    number->FDataLen = object->FDataBytes.size();
    number->FIsUID = true;
    auto value = std::make_unique<TBPListLink>();
    value->SetBPListObject(number.get());
    value->FInDictType = 2;
    value->FParentLink = link;
    value->FIDInContainerIndex = 1;
    auto key = std::make_unique<TBPListLink>();
    key->SetBPListObject(name.get());
    key->FInDictType = 1;
    key->FParentLink = link;
    key->FIDInContainerIndex = 1;
    key->FInDictValue = std::move(value);
    link->FChildObjects.push_back(std::move(key));
    FAdditionalObjects.push_back(std::move(name));
    FAdditionalObjects.push_back(std::move(number));
    // Charges the two extra links to the budget, stopping at zero.
    budget = budget > 2 ? budget - 2 : 0;
  }
  if (container && object->FIndex < onPath.size() && EntryObject(object->FIndex) == object) {
    onPath[object->FIndex] = 0;
  }
  return ok;
}

// ---- XML ----

namespace {

// Joins the text and CDATA directly under node; text inside nested elements is ignored.
std::string ElementText(const pugi::xml_node& node) {
  std::string text;
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
  }
  return text;
}

// Thrown to unwind the whole recursion at once when nesting exceeds the limit.
struct TXmlDepthError {};

// Reads one element into object; false for an unknown name.
bool ReadXmlElement(const pugi::xml_node& node, TPListObject& object, int depth);

// In a dictionary, a <key> sets the key for the next non-key element. The key carries over, so two
// values in a row both get it. The child object is added before it is read, so an element of
// unknown name stays as a child with its type unchanged.
void ReadXmlChildren(const pugi::xml_node& node, TPListObject& container, bool asDictionary, int depth) {
  std::string key;
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    if (asDictionary && std::string_view(child.name()) == "key") {
      key = ElementText(child);
      continue;
    }
    container.FChildObjects.push_back(std::make_unique<TPListObject>());
    TPListObject& object = *container.FChildObjects.back();
    if (asDictionary) object.FKey = key;
    ReadXmlElement(child, object, depth + 1);
  }
}

bool ReadXmlElement(const pugi::xml_node& node, TPListObject& object, int depth) {
  if (depth > bf::kMaxDepth) throw TXmlDepthError();
  const std::string_view name = node.name();
  if (name == "dict") {
    object.FType = bf::kDict;
    ReadXmlChildren(node, object, true, depth);
  } else if (name == "array") {
    object.FType = bf::kArray;
    ReadXmlChildren(node, object, false, depth);
  } else if (name == "string") {
    // Every XML string becomes the UTF-16 kind; both string kinds are written back as "string".
    object.FType = bf::kUtf16String;
    object.FValue = ElementText(node);
  } else if (name == "true") {
    object.FType = bf::kTrue;
    object.FValue = "True";
  } else if (name == "false") {
    object.FType = bf::kFalse;
    object.FValue = "False";
  } else if (name == "integer" || name == "real" || name == "date" || name == "data" || name == "uid") {
    object.FType = name == "integer" ? bf::kInteger
                   : name == "real"  ? bf::kReal
                   : name == "date"  ? bf::kDate
                   : name == "data"  ? bf::kData
                                     : bf::kUID;
    object.FValue = ElementText(node);
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool TPList::ReadXML(std::span<const uint8_t> data) {
  // No document type is loaded and no entity is expanded: only the five predefined entities and
  // character references are resolved.
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(
      data.data(), data.size(), pugi::parse_default | pugi::parse_ws_pcdata_single, pugi::encoding_auto);
  if (!parsed) {
    DebugLog(std::string("PListRead XML error: ") + parsed.description(), dlError);
    return false;
  }
  const pugi::xml_node root = document.document_element();
  if (std::string_view(root.name()) != "plist") return false;
  auto top = std::make_unique<TPListObject>();
  // -1 marks the top object, which TPListObject names "plist".
  top->FType = -1;
  bool result = false;
  try {
    for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
      if (child.type() != pugi::node_element) continue;
      top->FChildObjects.push_back(std::make_unique<TPListObject>());
      // An unknown element keeps the outcome of the one before it, so an unknown first element fails.
      if (ReadXmlElement(child, *top->FChildObjects.back(), 1)) result = true;
      if (!result) break;
    }
  } catch (const TXmlDepthError&) {
    DebugLog("PListRead XML error: document too deep", dlError);
    return false;
  }
  if (!result) return false;
  FTopPListObject = std::move(top);
  FPListType = ptPList;
  FXMLStream = std::make_unique<rtl::TMemoryStream>();
  // The bytes are kept as read, so PlistToXML returns the file text; an edit reaches a file only
  // through PListWrite.
  FXMLStream->WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  FXMLStream->SetPosition(0);
  return true;
}

namespace {

// Thrown to stop AppendLinkXml once the text passes its limit.
struct TXmlTooLarge {};

// limit: an object shown at many places is written at each, so a small hostile document could ask for
// an enormous text; a real one stays far below the limit.
void AppendLinkXml(std::string& out, const TBPListLink& link, size_t limit) {
  // Writes the start tag, the value, the children, then the end tag. A key link then writes its
  // value link after "</key>": key "a" with 1 gives <key>a</key><integer>1</integer>.
  out += link.GetXMLStart();
  out += link.GetXMLString();
  if (out.size() > limit) throw TXmlTooLarge();
  for (const auto& child : link.FChildObjects) AppendLinkXml(out, *child, limit);
  out += link.GetXMLEnd();
  if (link.FInDictType == 1 && link.FInDictValue) AppendLinkXml(out, *link.FInDictValue, limit);
}

}  // namespace

// The XML is built at most once; later calls return the cached stream, saving it first when a file
// name is given.
rtl::TMemoryStream* TPList::PlistToXML(const std::string& xmlFileName) {
  if (!FXMLStream) {
    if (FPListType == ptNotPList) {
      DebugLog("PlistToXML error", dlInfo);
      return nullptr;
    }
    // A document read as XML already has FXMLStream from ReadXML, so only a binary one reaches the
    // build below.
    if (FPListType != ptBPList || !FTopBPListLink) return nullptr;
    try {
      std::string text =
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
          "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\"><plist version=\"1.0\">";
      // The cap grows with the input: a 10 KB document may give 640 KB plus 1 MiB of text.
      AppendLinkXml(text, *FTopBPListLink, FDocumentSize * 64 + (1 << 20));
      text += "</plist>";
      auto stream = std::make_unique<rtl::TMemoryStream>();
      stream->WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
      stream->SetPosition(0);
      FXMLStream = std::move(stream);
    } catch (const TXmlTooLarge&) {
      DebugLog("PlistToXML error: text too large", dlInfo);
      return nullptr;
    } catch (const std::exception& e) {
      DebugLog(std::string("PlistToXML error: ") + e.what(), dlInfo);
      return nullptr;
    }
  }
  // A failed save is only logged; the stream is still returned.
  if (!xmlFileName.empty()) {
    try {
      FXMLStream->SaveToFile(xmlFileName);
    } catch (const std::exception& e) {
      DebugLog(std::string("PlistToXML save error: ") + e.what(), dlError);
    }
  }
  // Rewound so each caller reads from the start.
  FXMLStream->SetPosition(0);
  return FXMLStream.get();
}

namespace {

// A child's key is written only when it is non-empty. A child whose type has no name is skipped,
// and containers recurse into their own children.
void WriteXmlChildren(pugi::xml_node parent, const TPListObject& container) {
  for (const auto& child : container.FChildObjects) {
    if (!child->FKey.empty()) parent.append_child("key").text().set(child->FKey.c_str());
    std::string name = child->GetObjectTypeString();
    if (child->FType == bf::kTrue) name = "true";
    if (child->FType == bf::kFalse) name = "false";
    if (name.empty()) continue;
    pugi::xml_node element = parent.append_child(name.c_str());
    // Booleans become empty elements, <true/> or <false/>, whatever FValue holds.
    if (!child->FValue.empty() && child->FType != bf::kTrue && child->FType != bf::kFalse) {
      element.text().set(child->FValue.c_str());
    }
    if (child->IsContainer()) WriteXmlChildren(element, *child);
  }
}

}  // namespace

bool TPList::PListWrite(const std::string& newPListFilename) {
  std::error_code error;
  if (std::filesystem::exists(newPListFilename, error)) {
    PListMessageBox("Same File Already Exist");
    return false;
  }
  // Only a document read as XML has this tree to write.
  if (!FTopPListObject) return false;
  pugi::xml_document document;
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  pugi::xml_node plist = document.append_child("plist");
  plist.append_attribute("version") = "1.0";
  WriteXmlChildren(plist, *FTopPListObject);
  // The file is indented with tabs and encoded as UTF-8.
  return document.save_file(newPListFilename.c_str(), "\t", pugi::format_default, pugi::encoding_utf8);
}

void TPList::PListPrint() {
  // Walks the whole tree; nothing is printed in this build.
  std::vector<const TBPListLink*> pending;
  if (FTopBPListLink) pending.push_back(FTopBPListLink.get());
  // Visits each link and its dictionary value through an explicit stack, so a deep tree cannot
  // exhaust the call stack.
  while (!pending.empty()) {
    const TBPListLink* link = pending.back();
    pending.pop_back();
    for (const auto& child : link->FChildObjects) pending.push_back(child.get());
    if (link->FInDictValue) pending.push_back(link->FInDictValue.get());
  }
}

// ---- Editing ----

void TPList::RegisterCopy(TBPListLink* link, std::unique_ptr<TBPListObject> copy) {
  // A null copy means the object was edited in place and nothing needs repointing. The clone goes
  // to the end of the table with the offset text "0" until BPListWrite lays out real offsets, and
  // the old object stays for its other parents.
  if (!copy) return;
  const uint64_t index = FBPListOffsetTableList.size();
  copy->FIndex = index;
  FBPListOffsetTableList.push_back({"0", std::move(copy)});
  FTrailerObjectCount = FBPListOffsetTableList.size();
  if (!link->FParentLink) {
    FTrailerTopObjectIndex = index;
    return;
  }
  TBPListObject* parent = link->FParentLink->BPListObject();
  // The parent's reference slot for this link is repointed: the third element, FIDInContainerIndex
  // 3, is slot 2. A key link changes the key list, and any other link changes the value list.
  const size_t position = link->FIDInContainerIndex - 1;
  std::vector<uint64_t>* refs = nullptr;
  if (parent && parent->FType == bf::kArray) {
    refs = &parent->FArrayObjectsIndex;
  } else if (parent && parent->FType == bf::kDict && !parent->FIsUID) {
    refs = link->FInDictType == 1 ? &parent->FDictKeysIndex : &parent->FDictValuesIndex;
  }
  if (!refs || position >= refs->size()) {
    PListMessageBox("Error 99");
    return;
  }
  (*refs)[position] = index;
}

namespace {

// Assumes the link has an object; every caller checks that first.
bool HasKind(const TBPListLink* link, int kind) { return link->BPListObject()->FType == kind; }

}  // namespace

bool TPList::BPListSetTrue(TBPListLink* link) {
  // false means nothing changed, including the case where the value already matches.
  if (!link || !link->BPListObject() || HasKind(link, bf::kTrue)) return false;
  RegisterCopy(link, link->SetTrue());
  return true;
}

bool TPList::BPListSetFalse(TBPListLink* link) {
  if (!link || !link->BPListObject() || HasKind(link, bf::kFalse)) return false;
  RegisterCopy(link, link->SetFalse());
  return true;
}

bool TPList::BPListSetInt(int64_t value, TBPListLink* link) {
  if (!link || !link->BPListObject()) return false;
  // The values are compared as text, the way GetString shows them.
  if (HasKind(link, bf::kInteger) && link->GetString() == rtl::IntToStr(value)) return false;
  RegisterCopy(link, link->SetInt(value));
  return true;
}

bool TPList::BPListSetFloat(double value, TBPListLink* link) {
  if (!link || !link->BPListObject()) return false;
  if (HasKind(link, bf::kReal) && link->GetString() == rtl::FloatToStr(value)) return false;
  RegisterCopy(link, link->SetFloat(value));
  return true;
}

bool TPList::BPListSetDate(rtl::TDateTime value, TBPListLink* link) {
  if (!link || !link->BPListObject()) return false;
  // Passing through Unix time and the same pattern gives the whole-second text that GetString
  // shows for the stored date.
  const std::string text = rtl::FormatDateTime(kXmlDatePattern, rtl::UnixToDateTime(rtl::DateTimeToUnix(value)));
  if (HasKind(link, bf::kDate) && link->GetString() == text) return false;
  RegisterCopy(link, link->SetDate(value));
  return true;
}

bool TPList::BPListSetAnsiString(const std::string& value, TBPListLink* link) {
  if (!link || !link->BPListObject()) return false;
  const bool isString = HasKind(link, bf::kAsciiString) || HasKind(link, bf::kUtf16String);
  // GetString returns escaped text, so the new value is escaped before the two are compared.
  if (isString && link->GetString() == bf::XmlEscape(value)) return false;
  RegisterCopy(link, link->SetAnsiString(value));
  return true;
}

bool TPList::BPListSetWideString(const std::string& value, TBPListLink* link) {
  if (!link || !link->BPListObject()) return false;
  if (HasKind(link, bf::kUtf16String) && link->GetString() == bf::XmlEscape(value)) return false;
  RegisterCopy(link, link->SetWideString(value));
  return true;
}

bool TPList::BPListSetData(const TBytes& value, TBPListLink* link) {
  if (!link || !link->BPListObject()) return false;
  if (HasKind(link, bf::kData) && link->BPListObject()->FDataBytes == value) return false;
  RegisterCopy(link, link->SetData(value));
  return true;
}

bool TPList::PListSetTrue(TPListObject* object) {
  if (!object || object->FType == bf::kTrue) return false;
  object->FType = bf::kTrue;
  object->FValue = "True";
  return true;
}

bool TPList::PListSetFalse(TPListObject* object) {
  if (!object || object->FType == bf::kFalse) return false;
  object->FType = bf::kFalse;
  object->FValue = "False";
  return true;
}

namespace {

// Only FValue changes; FType stays as it was, so the element keeps its tag when it is written.
bool SetXmlValue(TPListObject* object, const std::string& text) {
  if (!object || object->FValue == text) return false;
  object->FValue = text;
  return true;
}

}  // namespace

bool TPList::PListSetInt(int64_t value, TPListObject* object) { return SetXmlValue(object, rtl::IntToStr(value)); }

bool TPList::PListSetFloat(double value, TPListObject* object) {
  // Invariant settings give a "." decimal separator in any locale.
  return SetXmlValue(object, rtl::FloatToStr(value, rtl::InvariantFormatSettings()));
}

bool TPList::PListSetDate(rtl::TDateTime value, TPListObject* object) {
  // The date is written in the pattern of Apple's XML dates, with invariant separators.
  return SetXmlValue(object, rtl::FormatDateTime(kIsoDatePattern, value, rtl::InvariantFormatSettings()));
}

bool TPList::PlistSetString(const std::string& value, TPListObject* object) { return SetXmlValue(object, value); }

bool TPList::PlistSetData(const TBytes& value, TPListObject* object) {
  return SetXmlValue(object, EncodeBase64Buffer(value.data(), static_cast<int64_t>(value.size()), false, false));
}

// ---- Binary writer ----

namespace {

// The narrowest width of 1, 2, 4 or 8 bytes that holds value: 255 gives 1, 256 gives 2, 70000
// gives 4.
unsigned ShortestWidth(uint64_t value) {
  if (value < 0x100) return 1;
  if (value < 0x10000) return 2;
  if (value <= 0xFFFFFFFFULL) return 4;
  return 8;
}

// The object as it is written: reals as doubles, integers in a width the format has.
TBytes EncodeForWriting(const TBPListObject& object, unsigned refSize) {
  // Works on a copy, so normalising for output never changes the document.
  TBPListObject normal = object;
  normal.FLinkers.clear();
  if (normal.FType == bf::kReal && normal.FDataBytes.size() == 4) {
    normal.FDataBytes = bf::DoubleToBE(static_cast<double>(bf::SingleFromBE(normal.FDataBytes)));
  } else if (normal.FType == bf::kInteger && ByteSizeToLog2(static_cast<int64_t>(normal.FDataBytes.size())) == 0 &&
             normal.FDataBytes.size() != 1) {
    uint64_t value = 0;
    BytesToUIntBE(normal.FDataBytes, 0, std::min<size_t>(normal.FDataBytes.size(), 8), value);
    normal.FDataBytes = UIntToTBytesBE(value, 8);
  }
  // Containers keep their element count, and leaves take the byte count after any widening.
  normal.FDataLen = normal.FType == bf::kArray || (normal.FType == bf::kDict && !normal.FIsUID)
                        ? object.FDataLen
                        : normal.FDataBytes.size();
  TBytes out = normal.GetInfoBytes(refSize);
  const TBytes& data = normal.GetDataBytes();
  const bool container = normal.FType == bf::kArray || (normal.FType == bf::kDict && !normal.FIsUID);
  // A container's references are already in its info bytes; only a leaf appends its data.
  if (!container) out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace

// Writes a new binary file from the offset table: a "bplist00" header, the objects in table order,
// the offset table, then a trailer of six zero bytes, the offset width, the reference width, and
// the object count, top index and table offset as 8-byte big-endian numbers. It refuses an
// existing file and documents not read as binary.
bool TPList::BPListWrite(const std::string& newBPListFilename) {
  std::error_code error;
  if (std::filesystem::exists(newBPListFilename, error)) {
    PListMessageBox("Same File Already Exist");
    return false;
  }
  if (FPListType != ptBPList || FBPListOffsetTableList.empty()) return false;
  // Widths are chosen for the document as it is now: copies may have added objects.
  const unsigned refSize = ShortestWidth(FBPListOffsetTableList.size());
  TBytes out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  std::vector<uint64_t> offsets;
  offsets.reserve(FBPListOffsetTableList.size());
  for (TOffsetEntry& entry : FBPListOffsetTableList) {
    offsets.push_back(out.size());
    entry.FOffsetText = std::to_string(out.size());
    if (!entry.FObject) {
      // An object that was not decoded (null, fill, set) keeps its place as a null.
      PListMessageBox("Object Not Linked?");
      out.push_back(0x00);
      continue;
    }
    const TBytes bytes = EncodeForWriting(*entry.FObject, refSize);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  const uint64_t tableOffset = out.size();
  // The offset width is known only once every object has been placed.
  const unsigned offsetSize = ShortestWidth(tableOffset);
  for (uint64_t offset : offsets) {
    const TBytes bytes = UIntToTBytesBE(offset, offsetSize);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  out.insert(out.end(), 6, 0);
  out.push_back(static_cast<uint8_t>(offsetSize));
  out.push_back(static_cast<uint8_t>(refSize));
  for (uint64_t value : {static_cast<uint64_t>(FBPListOffsetTableList.size()), FTrailerTopObjectIndex, tableOffset}) {
    const TBytes bytes = UIntToTBytesBE(value, 8);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  try {
    rtl::TFileStream file(newBPListFilename, rtl::fmCreate);
    file.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
  } catch (const std::exception& e) {
    DebugLog(std::string("BPListWrite error: ") + e.what(), dlError);
    return false;
  }
  // The stored trailer fields change only after a successful write.
  FTrailerOffsetSize = static_cast<uint8_t>(offsetSize);
  FTrailerObjectRefSize = static_cast<uint8_t>(refSize);
  FTrailerObjectCount = FBPListOffsetTableList.size();
  FTrailerOffsetTableOffset = tableOffset;
  std::fill(FTrailerUnused6, FTrailerUnused6 + 6, 0);
  return true;
}

}  // namespace lumora
