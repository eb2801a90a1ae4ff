#pragma once
// The sparse containers of the string grid: a pointer array stored in sections that exist only where entries
// were written (with a one-entry read cache), a list over it, and a string list of text-and-object items.
// TGridStrings is the string-list surface shared by the sparse string list and the grid's row and column
// views.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/object.h"
#include "platform/rtl/string_list.h"

namespace lumora {

class TGridFiler;
class TGridReader;
class TGridWriter;

// Section size 16 (index mask 15, shift 4) or 256 (mask 255, shift 8).
enum TSPAQuantum { SPASmall, SPALarge };

// Visits (index, item); a non-zero result stops the walk and is returned.
using TSPAApply = std::function<int(int index, void* item)>;

class TSparsePointerArray {
 public:
  explicit TSparsePointerArray(TSPAQuantum quantum);
  TSparsePointerArray(const TSparsePointerArray&) = delete;
  TSparsePointerArray& operator=(const TSparsePointerArray&) = delete;

  // Null where nothing is stored (negative indexes included).
  void* GetAt(int index) const;
  void PutAt(int index, void* item);
  // Every non-null entry in ascending index order; entries may be changed from inside the walk.
  int ForAll(const TSPAApply& apply) const;
  void ResetHighBound();
  int HighBound() const { return FHighBound; }
  int SectionSize() const { return FSectionSize; }
  // Sections allocated so far (for tests of the storage cost).
  int SectionCount() const;

 private:
  std::vector<std::unique_ptr<void*[]>> secDir;
  uint16_t indexMask;
  uint16_t secShift;
  int FHighBound = -1;
  uint16_t FSectionSize;
  mutable int cachedIndex = -1;
  mutable void* cachedValue = nullptr;
};

class TSparseList {
 public:
  explicit TSparseList(TSPAQuantum quantum);
  // A negative index raises rtl::EListError "List index out of bounds (%d)".
  void* Get(int index) const;
  // Count becomes the high bound + 1.
  void Put(int index, void* item);
  void Insert(int index, void* item);
  // Ignored outside 0 .. Count - 1.
  void Delete(int index);
  void Exchange(int index1, int index2);
  void Move(int curIndex, int newIndex);
  void Clear();
  int ForAll(const TSPAApply& apply) const { return FList->ForAll(apply); }
  int Count() const { return FCount; }
  TSPAQuantum Quantum() const { return FQuantum; }
  const TSparsePointerArray& Array() const { return *FList; }

 private:
  std::unique_ptr<TSparsePointerArray> FList;
  int FCount = 0;
  TSPAQuantum FQuantum;
};

// The string-list surface of the grid's lists.
class TGridStrings : public rtl::TObject {
 public:
  virtual int Count() const = 0;
  virtual std::string Strings(int index) const = 0;
  virtual void SetStrings(int index, const std::string& text) = 0;
  virtual rtl::TObject* Objects(int index) const = 0;
  virtual void SetObjects(int index, rtl::TObject* object) = 0;
  // Appends at the end (Insert at Count) unless a descendant decides otherwise; returns the index.
  virtual int Add(const std::string& text);
  int AddObject(const std::string& text, rtl::TObject* object);
  virtual void Insert(int index, const std::string& text) = 0;
  void InsertObject(int index, const std::string& text, rtl::TObject* object);
  virtual void Delete(int index) = 0;
  virtual void Clear() = 0;
  virtual void Exchange(int index1, int index2);
  // Takes the entry with its object to another place.
  virtual void Move(int curIndex, int newIndex);
  // Empties the list and adds the source's entries with their objects, inside one update.
  virtual void Assign(const TGridStrings& source);
  virtual void Assign(const rtl::TStringList& source);
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return FUpdateCount; }

 protected:
  // Entering (true) and leaving (false) the outermost update.
  virtual void SetUpdateState(bool updating) { (void)updating; }

 private:
  int FUpdateCount = 0;
};

struct TStrItem {
  rtl::TObject* FObject = nullptr;
  std::string FString;
};

class TStringSparseList : public TGridStrings {
 public:
  explicit TStringSparseList(TSPAQuantum quantum);
  ~TStringSparseList() override;

  int Count() const override { return FList.Count(); }
  std::string Strings(int index) const override;
  // A new item keeps the old item's object; empty text without object frees the slot.
  void SetStrings(int index, const std::string& text) override;
  rtl::TObject* Objects(int index) const override;
  void SetObjects(int index, rtl::TObject* object) override;
  void Insert(int index, const std::string& text) override;
  void Delete(int index) override;
  // Swaps the two entries without a change notification.
  void Exchange(int index1, int index2) override;
  void Clear() override;
  const TSparseList& List() const { return FList; }

  // Stored form: the property "List", always written.
  void DefineProperties(TGridFiler& filer);
  void ReadData(TGridReader& reader);
  void WriteData(TGridWriter& writer) const;

  std::function<void(rtl::TObject* Sender)> OnChange;

 private:
  const TStrItem* Item(int index) const;
  void Changed();
  TSparseList FList;
};

}  // namespace lumora
