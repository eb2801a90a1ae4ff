/*
 * Stores pointers by integer index in fixed-size sections that are allocated only when a non-null
 * value is first written, and builds two lists on top. TSparseList keeps a count over the array:
 * its writes set the count to the highest non-null index plus one, while insert and delete shift
 * the entries above an index one slot at a time through GetAt and PutAt. TGridStrings implements
 * adding, moving, exchanging and assigning through the virtual accessors, and brackets bulk
 * changes with a nested update counter. TStringSparseList owns one heap TStrItem per occupied
 * slot, frees items when their slots are replaced, deleted or cleared, reports changes through
 * OnChange, and streams its texts by index.
 */
#include "controls/grid/sparse_list.h"

#include <algorithm>

#include "controls/grid/grid_filer.h"

namespace lumora {

// ---- TSparsePointerArray -------------------------------------------------------------------------------
TSparsePointerArray::TSparsePointerArray(TSPAQuantum quantum)
    : indexMask(quantum == SPALarge ? 255 : 15),
      secShift(quantum == SPALarge ? 8 : 4),
      FSectionSize(quantum == SPALarge ? 256 : 16) {}

void* TSparsePointerArray::GetAt(int index) const {
  if (index < 0) return nullptr;
  // The cache holds the last index looked up with its value, nulls included; PutAt clears it
  // before any write, so a hit never returns a value that was since overwritten.
  if (index == cachedIndex) return cachedValue;
  // Example with the small quantum: index 37 is section 37 >> 4 = 2, slot 37 & 15 = 5.
  const size_t section = static_cast<size_t>(index) >> secShift;
  void* value = nullptr;
  // Indexes past the directory or in a section never allocated read as null without allocating
  // anything.
  if (section < secDir.size() && secDir[section]) value = secDir[section][index & indexMask];
  cachedIndex = index;
  cachedValue = value;
  return value;
}

void TSparsePointerArray::PutAt(int index, void* item) {
  if (index < 0) return;
  // Writing null over an empty slot returns before the directory grows, so clearing far indexes
  // allocates no sections.
  if (!item && !GetAt(index)) return;
  const size_t section = static_cast<size_t>(index) >> secShift;
  if (section >= secDir.size()) secDir.resize(section + 1);
  // make_unique of an array value-initializes it, so a new section starts with every slot null.
  if (!secDir[section]) secDir[section] = std::make_unique<void*[]>(FSectionSize);
  if (index > FHighBound) FHighBound = index;
  cachedIndex = -1;
  cachedValue = nullptr;
  secDir[section][index & indexMask] = item;
  // Only a null write can lower the bound, and the rescan starts from the current bound.
  if (!item) ResetHighBound();
}

int TSparsePointerArray::ForAll(const TSPAApply& apply) const {
  for (size_t section = 0; section < secDir.size(); ++section) {
    for (int i = 0; i < FSectionSize; ++i) {
      // The section is looked up again each time: the callback may change the array.
      if (section >= secDir.size() || !secDir[section]) break;
      void* item = secDir[section][i];
      if (!item) continue;
      // The index is rebuilt from section and slot: section 1, slot 1 with shift 4 gives 17.
      const int result = apply(static_cast<int>((section << secShift) | static_cast<size_t>(i)), item);
      if (result != 0) return result;
    }
  }
  return 0;
}

void TSparsePointerArray::ResetHighBound() {
  // The highest non-null entry: searched down from the old bound, which no entry lies above.
  for (int index = FHighBound; index >= 0; --index) {
    const size_t section = static_cast<size_t>(index) >> secShift;
    if (section >= secDir.size() || !secDir[section]) {
      // Setting index to the section's first slot lets the loop's decrement land on the last slot
      // of the section below: at 37 with section 2 missing, index becomes 32, then 31.
      index = static_cast<int>(section << secShift);  // skip the whole missing section
      continue;
    }
    if (secDir[section][index & indexMask]) {
      FHighBound = index;
      return;
    }
  }
  // Reached when no non-null entry is left, including an empty array where the loop does not run
  // at all.
  FHighBound = -1;
}

int TSparsePointerArray::SectionCount() const {
  // Directory entries stay null for sections in gaps, so the directory size is not the section
  // count.
  return static_cast<int>(std::count_if(secDir.begin(), secDir.end(), [](const auto& s) { return s != nullptr; }));
}

// ---- TSparseList ---------------------------------------------------------------------------------------
namespace {
[[noreturn]] void ListIndexError(int index) {
  throw rtl::EListError("List index out of bounds (" + std::to_string(index) + ")");
}
}  // namespace

TSparseList::TSparseList(TSPAQuantum quantum)
    : FList(std::make_unique<TSparsePointerArray>(quantum)), FQuantum(quantum) {}

void* TSparseList::Get(int index) const {
  // Negative indexes raise; indexes at or past the count are allowed and read as null.
  if (index < 0) ListIndexError(index);
  return FList->GetAt(index);
}

void TSparseList::Put(int index, void* item) {
  if (index < 0) ListIndexError(index);
  FList->PutAt(index, item);
  // Writing null at the top drops the count to just above the next entry below; a write inside the
  // range leaves it, and a write past it raises it.
  FCount = FList->HighBound() + 1;
}

void TSparseList::Insert(int index, void* item) {
  if (index < 0) ListIndexError(index);
  // Copies from the top down so each entry is moved before the one below overwrites it; the slot
  // at the old count receives the last entry.
  for (int i = FCount; i > index; --i) FList->PutAt(i, FList->GetAt(i - 1));
  FList->PutAt(index, item);
  // Inserting past the end pads with empty slots: count 3, insert at 5 gives count 6. The count
  // rises even for a null item, so it can exceed the high bound plus one.
  FCount = std::max(FCount, index) + 1;
}

void TSparseList::Delete(int index) {
  if (index < 0 || index >= FCount) return;
  // Each entry above the index moves down one slot; the read at FCount is of the empty slot past
  // the end, so the old last slot ends up null.
  for (int i = index; i < FCount; ++i) FList->PutAt(i, FList->GetAt(i + 1));
  FList->PutAt(FCount, nullptr);
  --FCount;
}

void TSparseList::Exchange(int index1, int index2) {
  // Goes through Get and Put, so a negative index raises and the count is recomputed from the high
  // bound, dropping trailing empty slots.
  void* temp = Get(index1);
  Put(index1, Get(index2));
  Put(index2, temp);
}

void TSparseList::Move(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  // The item is read before Delete shifts it away; when curIndex is at or past the count, Delete
  // does nothing and a null is inserted at newIndex.
  void* item = Get(curIndex);
  Delete(curIndex);
  Insert(newIndex, item);
}

void TSparseList::Clear() {
  // Replacing the array drops every section at once; the stored pointers themselves are not
  // deleted here.
  FList = std::make_unique<TSparsePointerArray>(FQuantum);
  FCount = 0;
}

// ---- TGridStrings --------------------------------------------------------------------------------------
int TGridStrings::Add(const std::string& text) {
  // Appending is Insert at the current count, so the returned index is the old count.
  const int index = Count();
  Insert(index, text);
  return index;
}

int TGridStrings::AddObject(const std::string& text, rtl::TObject* object) {
  const int index = Add(text);
  if (index >= 0) SetObjects(index, object);
  return index;
}

void TGridStrings::InsertObject(int index, const std::string& text, rtl::TObject* object) {
  Insert(index, text);
  SetObjects(index, object);
}

void TGridStrings::Exchange(int index1, int index2) {
  // Text and object of the first entry are copied before their slots are overwritten.
  const std::string s = Strings(index1);
  rtl::TObject* o = Objects(index1);
  SetStrings(index1, Strings(index2));
  SetObjects(index1, Objects(index2));
  SetStrings(index2, s);
  SetObjects(index2, o);
}

void TGridStrings::Move(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  BeginUpdate();
  // Text and object are copied before Delete, which in TStringSparseList frees the item; the
  // update bracket makes the delete and the insert one outermost update.
  const std::string s = Strings(curIndex);
  rtl::TObject* o = Objects(curIndex);
  Delete(curIndex);
  InsertObject(newIndex, s, o);
  EndUpdate();
}

void TGridStrings::Assign(const TGridStrings& source) {
  // Without this check Clear would empty the source before its entries are read.
  if (&source == this) return;
  BeginUpdate();
  Clear();
  for (int i = 0; i < source.Count(); ++i) AddObject(source.Strings(i), source.Objects(i));
  EndUpdate();
}

void TGridStrings::Assign(const rtl::TStringList& source) {
  BeginUpdate();
  Clear();
  for (int i = 0; i < source.Count(); ++i) AddObject(source.Strings(i), source.Objects(i));
  EndUpdate();
}

void TGridStrings::BeginUpdate() {
  // Only the step from 0 to 1 enters the update state; nested calls just count.
  if (FUpdateCount++ == 0) SetUpdateState(true);
}

void TGridStrings::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate is ignored, so the counter never goes negative.
  if (FUpdateCount > 0 && --FUpdateCount == 0) SetUpdateState(false);
}

// ---- TStringSparseList ---------------------------------------------------------------------------------
TStringSparseList::TStringSparseList(TSPAQuantum quantum) : FList(quantum) {}

TStringSparseList::~TStringSparseList() {
  // Each occupied slot owns one TStrItem, so the destructor frees them all through the walk.
  FList.ForAll([](int, void* item) {
    delete static_cast<TStrItem*>(item);
    return 0;
  });
}

const TStrItem* TStringSparseList::Item(int index) const { return static_cast<const TStrItem*>(FList.Get(index)); }

std::string TStringSparseList::Strings(int index) const {
  const TStrItem* p = Item(index);
  return p ? p->FString : std::string();
}

rtl::TObject* TStringSparseList::Objects(int index) const {
  const TStrItem* p = Item(index);
  return p ? p->FObject : nullptr;
}

void TStringSparseList::SetStrings(int index, const std::string& text) {
  // Get raises on a negative index before anything is allocated or freed.
  auto* old = static_cast<TStrItem*>(FList.Get(index));
  rtl::TObject* object = old ? old->FObject : nullptr;
  if (text.empty() && !object)
    FList.Put(index, nullptr);
  else
    FList.Put(index, new TStrItem{object, text});
  // The old item is freed only after its object was read and its slot holds the new item or null.
  delete old;
  Changed();
}

void TStringSparseList::SetObjects(int index, rtl::TObject* object) {
  auto* p = static_cast<TStrItem*>(FList.Get(index));
  // An existing item takes the object in place, even a null one, so the slot stays occupied; a
  // null object on an empty slot creates nothing.
  if (p)
    p->FObject = object;
  else if (object)
    FList.Put(index, new TStrItem{object, std::string()});
  Changed();
}

void TStringSparseList::Insert(int index, const std::string& text) {
  auto* item = new TStrItem{nullptr, text};
  // A negative index makes FList.Insert raise; the item is freed so it does not leak, and no
  // change is reported.
  try {
    FList.Insert(index, item);
  } catch (...) {
    delete item;
    throw;
  }
  Changed();
}

void TStringSparseList::Delete(int index) {
  auto* item = static_cast<TStrItem*>(FList.Get(index));
  delete item;
  // Inside the count the entries above shift down over the freed slot.
  if (index < FList.Count())
    FList.Delete(index);
  else if (item)
    FList.Put(index, nullptr);  // never keep a freed item in a slot the list leaves alone
  Changed();
}

// Only the pointers swap, so each item keeps its text and object together.
void TStringSparseList::Exchange(int index1, int index2) { FList.Exchange(index1, index2); }

void TStringSparseList::Clear() {
  // Items are freed before FList.Clear discards the pointers to them.
  FList.ForAll([](int, void* item) {
    delete static_cast<TStrItem*>(item);
    return 0;
  });
  FList.Clear();
  Changed();
}

void TStringSparseList::Changed() {
  if (OnChange) OnChange(this);
}

void TStringSparseList::DefineProperties(TGridFiler& filer) {
  filer.DefineProperty(
      "List", [this](TGridReader& r) { ReadData(r); }, [this](TGridWriter& w) { WriteData(w); }, true);
}

void TStringSparseList::ReadData(TGridReader& reader) {
  // Stored form: an entry count, then an index and a text per entry. WriteData emits indexes in
  // ascending order, so on an empty list each insert lands at or past the count, at its stored
  // index: entries 2, 7 and 40 give count 41. InsertObject with a null object also clears any
  // object.
  for (int i = reader.ReadInteger(); i > 0; --i) {
    const int index = reader.ReadInteger();
    InsertObject(index, reader.ReadString(), nullptr);
  }
}

void TStringSparseList::WriteData(TGridWriter& writer) const {
  // The number of entries has to come first, so one walk counts them before the walk that writes
  // them.
  int count = 0;
  FList.ForAll([&](int, void*) {
    ++count;
    return 0;
  });
  writer.WriteInteger(count);
  FList.ForAll([&](int index, void* item) {
    writer.WriteInteger(index);
    // Only the text is written; an entry holding just an object is written with empty text.
    writer.WriteString(static_cast<TStrItem*>(item)->FString);
    return 0;
  });
}

}  // namespace lumora
