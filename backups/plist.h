#pragma once
// TPList: a property-list document that reads either form. A binary document becomes an object table
// (TBPListObject, one per offset-table entry) and a tree of links over it (TBPListLink) from which the XML
// text is made; an XML document becomes a tree of TPListObject and keeps its own text. Values can be
// changed and a binary document written back to a new file.
//
// The backup code reads Info.plist, the keybag property list and the Manifest.plist and Status.plist
// fallbacks through PListRead and PlistToXML. Documents come from backups and are treated as hostile:
// offsets, counts and references are checked, a container that holds itself is refused, and XML is read
// without loading a document type or expanding entities.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "backups/bplist_format.h"
#include "foundation/byte_helpers.h"
#include "platform/rtl/classes.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/object.h"

namespace lumora {

class TBPListLink;

// One object of a binary document's offset table.
class TBPListObject : public rtl::TObject {
 public:
  explicit TBPListObject(rtl::TObject* owner = nullptr);

  std::vector<uint64_t> FArrayObjectsIndex;
  std::vector<uint64_t> FDictKeysIndex;
  std::vector<uint64_t> FDictValuesIndex;
  std::vector<TBPListLink*> FLinkers;  // the links that show this object (not owned)
  uint64_t FIndex = 0;
  TBytes FDataBytes;
  uint64_t FDataLen = 0;
  uint8_t FType = 0;
  uint8_t FRefSize = 0;
  bool FIsUID = false;

  // A copy of everything but the links: shown by no link yet.
  std::unique_ptr<TBPListObject> Clone() const;
  // The marker bytes of the object as written, with references of refSize bytes.
  TBytes GetInfoBytes(unsigned refSize) const;
  TBytes GetInfoBytes() const { return GetInfoBytes(FRefSize); }
  const TBytes& GetDataBytes() const { return FDataBytes; }
  // "<integer>", "<string>", ... ; empty for null, false, true and fill.
  std::string GetObjectTypeString() const;
  // A UID (or a UID shown as a "CF$UID" dictionary).
  bool IsUIDObject() const;
};

// One place where an object shows in the tree of a binary document.
class TBPListLink : public rtl::TObject {
 public:
  explicit TBPListLink(rtl::TObject* owner = nullptr);
  ~TBPListLink() override;

  TBPListObject* BPListObject() const { return FBPListObject; }
  // Moves the link from its object's linkers to the new object's.
  void SetBPListObject(TBPListObject* object);

  uint8_t FInDictType = 0;                    // 0 root or array element, 1 dictionary key, 2 dictionary value
  std::unique_ptr<TBPListLink> FInDictValue;  // a key link's value link
  std::vector<std::unique_ptr<TBPListLink>> FChildObjects;  // array elements, or dictionary key links
  TBPListLink* FParentLink = nullptr;
  uint32_t FIDInContainerIndex = 0;  // 1-based position in the parent container

  bool IsContainer() const;
  bool InDictValueIsContainer() const;
  std::string GetXMLStart() const;
  std::string GetXMLString() const;
  std::string GetXMLEnd() const;
  // The value as UTF-8 text, escaped for XML; empty for containers, null, fill and UIDs.
  std::string GetString() const;

  // Value setters: each changes the object's data and kind. When other links show the same object, the
  // link moves to a copy, which is returned and must be registered with the document (TPList does that
  // in its BPListSet operations); otherwise the object changes in place and nothing is returned.
  std::unique_ptr<TBPListObject> SetTrue();
  std::unique_ptr<TBPListObject> SetFalse();
  std::unique_ptr<TBPListObject> UpdateBool(bool value);
  std::unique_ptr<TBPListObject> SetInt(int64_t value);
  // ASCII text is stored as an ASCII string, any other text as UTF-16.
  std::unique_ptr<TBPListObject> SetAnsiString(const std::string& value);
  std::unique_ptr<TBPListObject> SetWideString(const std::string& value);
  std::unique_ptr<TBPListObject> SetFloat(double value);
  std::unique_ptr<TBPListObject> SetDate(rtl::TDateTime value);
  std::unique_ptr<TBPListObject> SetData(const TBytes& value);

 private:
  // The object to change: the link's own, or a copy the link has moved to.
  TBPListObject* Target(std::unique_ptr<TBPListObject>& copy);
  TBPListObject* FBPListObject = nullptr;
};

// One element of an XML document.
class TPListObject : public rtl::TObject {
 public:
  explicit TPListObject(rtl::TObject* owner = nullptr);

  int FType = 0;  // the kind value; -1 for the "plist" root, 0 for an element of unknown name
  std::vector<std::unique_ptr<TPListObject>> FChildObjects;
  std::string FKey;
  std::string FValue;

  std::string GetObjectTypeString() const;
  bool IsContainer() const;
  const std::string& GetString() const { return FValue; }
};

enum TPListType { ptNotPList, ptPList, ptBPList };

class TPList : public rtl::TObject {
 public:
  struct TOffsetEntry {
    std::string FOffsetText;                 // the object's byte offset in decimal
    std::unique_ptr<TBPListObject> FObject;  // none for objects that are not decoded
  };

  // Reads the file through a read-only cached stream (raises the stream's error when it cannot).
  explicit TPList(const std::string& fileName);
  explicit TPList(rtl::TStream& stream);
  ~TPList() override;

  // Tells the two forms apart and reads the document; the raw bytes are released in every case.
  bool PListRead();
  // True when the file is longer than 6 bytes and begins with "bplist" exactly (raises rtl::EFOpenError
  // when the file cannot be opened).
  static bool IsBPList(const std::string& fileName);

  // The document as XML text (owned by the document), also saved to xmlFileName when that is not empty;
  // nullptr when there is nothing to give.
  rtl::TMemoryStream* PlistToXML(const std::string& xmlFileName = "");
  // Writes the XML tree to a new file (false when the file exists).
  bool PListWrite(const std::string& newPListFilename);
  void PListPrint();

  // Binary documents. Each gives false when the value is already there; the BPListSet operations register
  // the copy a link setter made.
  bool BPListSetTrue(TBPListLink* link);
  bool BPListSetFalse(TBPListLink* link);
  bool BPListSetInt(int64_t value, TBPListLink* link);
  bool BPListSetFloat(double value, TBPListLink* link);
  bool BPListSetDate(rtl::TDateTime value, TBPListLink* link);
  bool BPListSetAnsiString(const std::string& value, TBPListLink* link);
  bool BPListSetWideString(const std::string& value, TBPListLink* link);
  bool BPListSetData(const TBytes& value, TBPListLink* link);
  // Writes the binary document to a new file (false when the file exists).
  bool BPListWrite(const std::string& newBPListFilename);

  // XML documents.
  bool PListSetTrue(TPListObject* object);
  bool PListSetFalse(TPListObject* object);
  bool PListSetInt(int64_t value, TPListObject* object);
  bool PListSetFloat(double value, TPListObject* object);
  bool PListSetDate(rtl::TDateTime value, TPListObject* object);
  bool PlistSetString(const std::string& value, TPListObject* object);
  bool PlistSetData(const TBytes& value, TPListObject* object);

  TPListType FPListType = ptNotPList;
  uint8_t FTrailerUnused6[6] = {0, 0, 0, 0, 0, 0};
  uint8_t FTrailerOffsetSize = 0;
  uint8_t FTrailerObjectRefSize = 0;
  uint64_t FTrailerObjectCount = 0;
  uint64_t FTrailerTopObjectIndex = 0;
  uint64_t FTrailerOffsetTableOffset = 0;
  std::vector<TOffsetEntry> FBPListOffsetTableList;
  std::unique_ptr<TBPListLink> FTopBPListLink;
  std::unique_ptr<TPListObject> FTopPListObject;
  std::vector<std::unique_ptr<TBPListObject>> FAdditionalObjects;

 private:
  bool ReadBinary(std::span<const uint8_t> data);
  bool ReadXML(std::span<const uint8_t> data);
  bool BuildLinks(TBPListLink* link, int depth, std::vector<uint8_t>& onPath, uint64_t& budget);
  TBPListObject* EntryObject(uint64_t index) const;
  void RegisterCopy(TBPListLink* link, std::unique_ptr<TBPListObject> copy);
  void FreeTrees();

  std::unique_ptr<rtl::TMemoryStream> FPlistStream;
  std::unique_ptr<rtl::TMemoryStream> FXMLStream;
  size_t FDocumentSize = 0;
};

}  // namespace lumora
