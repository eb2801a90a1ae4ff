// The sparse containers against dense models on random operations, their edge cases and stored form.
#include "controls/grid/sparse_list.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <vector>

#include "controls/grid/grid_filer.h"
#include "controls/grid/grid_types.h"
#include "platform/rtl/classes.h"

namespace lumora {
namespace {

// A dense list with the documented count rules: a write leaves no empty entries at the end, inserting
// and deleting shift the entries after the index.
template <typename T>
struct DenseList {
  // An empty optional models a null slot, and the vector size is the list's count.
  std::vector<std::optional<T>> v;
  // Trim mirrors Put's rule that the count is the high bound plus one.
  void Trim() {
    while (!v.empty() && !v.back()) v.pop_back();
  }
  // Reads past the end are empty, as Get past the count returns null.
  std::optional<T> Get(int i) const { return i < static_cast<int>(v.size()) ? v[i] : std::nullopt; }
  void Put(int i, std::optional<T> x) {
    if (i >= static_cast<int>(v.size())) v.resize(i + 1);
    v[i] = x;
    Trim();
  }
  void Insert(int i, std::optional<T> x) {
    // Inserting past the end pads with empty slots first, matching Insert's count of max(count,
    // index) + 1.
    if (i > static_cast<int>(v.size())) v.resize(i);
    v.insert(v.begin() + i, x);
  }
  void Delete(int i) {
    // Deleting past the end does nothing, as TSparseList::Delete ignores indexes outside the
    // count.
    if (i < static_cast<int>(v.size())) v.erase(v.begin() + i);
  }
};

TEST(SparseList, MatchesADenseListOnRandomOperations) {
  // A fixed seed makes every run take the same operations, so a failing step number can be
  // replayed.
  std::mt19937 rng(1234);
  // Both quantums run, so section boundaries at 16 and at 256 are crossed.
  for (TSPAQuantum q : {SPASmall, SPALarge}) {
    TSparseList list(q);
    DenseList<intptr_t> model;
    for (int step = 0; step < 4000; ++step) {
      // Ops 0 and 1 both write, so puts come twice as often as each other operation.
      const int op = rng() % 7, i = rng() % 300, j = rng() % 300;
      // A third of the values are 0, a null write, which clears slots and lowers the high bound.
      const intptr_t value = rng() % 3 == 0 ? 0 : static_cast<intptr_t>(rng() % 1000 + 1);
      auto item = [](intptr_t x) { return reinterpret_cast<void*>(x); };
      auto opt = [](intptr_t x) { return x ? std::optional<intptr_t>(x) : std::nullopt; };
      switch (op) {
        case 0:
        case 1:
          list.Put(i, item(value));
          model.Put(i, opt(value));
          break;
        case 2:
          list.Insert(i, item(value));
          model.Insert(i, opt(value));
          break;
        case 3:
          list.Delete(i);
          model.Delete(i);
          break;
        case 4: {
          list.Exchange(i, j);
          const auto a = model.Get(i), b = model.Get(j);
          // The model swaps through Put, which trims just as the list's Put recomputes its count.
          model.Put(i, b);
          model.Put(j, a);
          break;
        }
        case 5: {
          // Skipped because the list's Move returns early on equal indexes, while the model's
          // delete and insert would pad past the end.
          if (i == j) break;
          list.Move(i, j);
          const auto a = model.Get(i);
          model.Delete(i);
          model.Insert(j, a);
          break;
        }
        default:
          // Clearing on only one in fifty of these draws lets the list grow between clears.
          if (rng() % 50 == 0) {
            list.Clear();
            model.v.clear();
          }
          break;
      }
      ASSERT_EQ(list.Count(), static_cast<int>(model.v.size())) << "step " << step;
      // Full contents are compared every 97th step and on the last nine steps, not on every step.
      if (step % 97 == 0 || step > 3990) {
        int high = -1;
        // Reads go up to 619, past the 0..299 range the operations use, since inserts shift
        // entries above that range.
        for (int k = 0; k < 620; ++k) {
          const auto m = model.Get(k);
          ASSERT_EQ(reinterpret_cast<intptr_t>(list.Get(k)), m ? *m : 0) << "step " << step << " index " << k;
          if (m) high = k;
        }
        // high is the model's highest non-empty slot among those read, which must equal the
        // array's bound.
        ASSERT_EQ(list.Array().HighBound(), high);
      }
    }
  }
}

struct FakeObject : rtl::TObject {};

TEST(StringSparseList, MatchesADenseListOnRandomOperations) {
  struct Entry {
    std::string text;
    rtl::TObject* object;
    bool operator==(const Entry&) const = default;
  };
  FakeObject objects[3];
  // The empty text lets SetStrings free slots.
  const std::string texts[] = {"", "a", "bb", "ccc"};
  std::mt19937 rng(99);
  TStringSparseList list(SPASmall);
  int changes = 0;
  list.OnChange = [&](rtl::TObject*) { ++changes; };
  DenseList<Entry> model;
  for (int step = 0; step < 5000; ++step) {
    const int op = rng() % 8, i = rng() % 60, j = rng() % 60;
    const std::string& s = texts[rng() % 4];
    // Half the objects are null, which SetObjects stores on an occupied slot while keeping the
    // entry.
    rtl::TObject* o = rng() % 2 ? nullptr : &objects[rng() % 3];
    switch (op) {
      case 0:
      case 1: {
        list.SetStrings(i, s);
        const auto old = model.Get(i);
        rtl::TObject* keep = old ? old->object : nullptr;
        // Mirrors SetStrings: the old object is kept, and empty text without an object empties the
        // slot.
        model.Put(i, s.empty() && !keep ? std::nullopt : std::optional<Entry>(Entry{s, keep}));
        break;
      }
      case 2: {
        list.SetObjects(i, o);
        auto old = model.Get(i);
        // Mirrors SetObjects: an existing entry takes any object in place, an empty slot only a
        // non-null one.
        if (old)
          model.v[i]->object = o;
        else if (o)
          model.Put(i, Entry{"", o});
        break;
      }
      case 3:
        list.Insert(i, s);
        // Insert creates an entry even for empty text, so the model holds an Entry rather than an
        // empty slot.
        model.Insert(i, Entry{s, nullptr});
        break;
      case 4:
        list.Delete(i);
        model.Delete(i);
        break;
      case 5: {
        list.Exchange(i, j);
        const auto a = model.Get(i), b = model.Get(j);
        model.Put(i, b);
        model.Put(j, a);
        break;
      }
      case 6: {
        if (i == j) break;
        // Moving takes text and object out and inserts them again at the new place.
        const auto a = model.Get(i);
        list.Move(i, j);
        model.Delete(i);
        // The list's Move reinserts through InsertObject, which always creates an item, so even a
        // moved empty slot returns as an occupied empty entry.
        model.Insert(j, Entry{a ? a->text : "", nullptr});
        // A null object changes nothing on a fresh entry, so only a real object is copied.
        if (a && a->object) model.v[j]->object = a->object;
        break;
      }
      default:
        if (rng() % 40 == 0) {
          list.Clear();
          model.v.clear();
        }
        break;
    }
    ASSERT_EQ(list.Count(), static_cast<int>(model.v.size())) << "step " << step;
    // Slots up to 129 are compared, past the 0..59 range the operations use.
    for (int k = 0; k < 130; ++k) {
      const auto m = model.Get(k);
      ASSERT_EQ(list.Strings(k), m ? m->text : "") << "step " << step << " index " << k;
      ASSERT_EQ(list.Objects(k), m ? m->object : nullptr) << "step " << step << " index " << k;
    }
  }
  // OnChange must have fired at least once over the run.
  EXPECT_GT(changes, 0);
}

TEST(StringSparseList, EmptyTextFreesTheEntryAndNegativeIndexesFail) {
  TStringSparseList list(SPASmall);
  list.SetStrings(5, "x");
  list.SetStrings(9, "y");
  // The count is the highest written index plus one: 9 + 1.
  EXPECT_EQ(list.Count(), 10);
  list.SetStrings(9, "");
  EXPECT_EQ(list.Count(), 6);  // the highest entry went, the count follows the one below
  EXPECT_EQ(list.List().Get(9), nullptr);
  FakeObject o;
  list.SetObjects(5, &o);
  list.SetStrings(5, "");
  EXPECT_EQ(list.Objects(5), &o);  // an object keeps its entry
  try {
    // Get raises before anything changes, with the index in the message.
    list.SetStrings(-1, "x");
    FAIL() << "no error";
  } catch (const rtl::EListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (-1)");
  }
}

TEST(StringSparseList, StoredFormHoldsTheNonEmptyEntriesByIndex) {
  TStringSparseList list(SPASmall);
  list.SetStrings(2, "two");
  list.SetStrings(40, "forty");
  FakeObject o;
  list.SetObjects(7, &o);  // an entry with an object and no text is written with its empty text
  rtl::TMemoryStream stream;
  {
    TGridPropertyWriter writer(stream);
    list.DefineProperties(writer);
    writer.Finish();
  }
  stream.SetPosition(0);
  TStringSparseList copy(SPASmall);
  TGridPropertyReader reader(stream);
  copy.DefineProperties(reader);
  reader.Read();
  // The read inserts entries in ascending index order, so the highest, 40, sets the count to 41.
  EXPECT_EQ(copy.Count(), 41);
  EXPECT_EQ(copy.Strings(2), "two");
  EXPECT_EQ(copy.Strings(40), "forty");
  EXPECT_EQ(copy.Objects(7), nullptr);  // objects are not stored
  // Index 7 holds an item because the read inserts one even for empty text.
  EXPECT_NE(copy.List().Get(7), nullptr);
  // A truncated stream is a read error, not a partial list.
  rtl::TMemoryStream cut;
  // Dropping the last four bytes leaves a stream the reader cannot finish.
  cut.WriteBuffer(stream.Memory(), stream.Size() - 4);
  cut.SetPosition(0);
  TStringSparseList broken(SPASmall);
  TGridPropertyReader r2(cut);
  broken.DefineProperties(r2);
  EXPECT_THROW(r2.Read(), rtl::EReadError);
}

TEST(SparsePointerArray, SectionsOnlyWhereWrittenAndACachedRead) {
  TSparsePointerArray a(SPASmall);
  int x = 0;
  // With 16-slot sections, 100000 and 5 lie in sections 6250 and 0; only those two are allocated,
  // though the directory has 6251 entries.
  a.PutAt(100000, &x);
  a.PutAt(5, &x);
  EXPECT_EQ(a.SectionCount(), 2);
  EXPECT_EQ(a.HighBound(), 100000);
  EXPECT_EQ(a.GetAt(100000), &x);
  // 99999 lies in section 6249, never allocated, and reads as null.
  EXPECT_EQ(a.GetAt(99999), nullptr);
  a.PutAt(100000, nullptr);
  // ResetHighBound scans down from 100000, skipping absent sections whole, and stops at 5.
  EXPECT_EQ(a.HighBound(), 5);
  a.PutAt(5, nullptr);
  EXPECT_EQ(a.HighBound(), -1);
  EXPECT_EQ(a.GetAt(-3), nullptr);
  std::vector<int> visited;
  // Written out of order; the walk still visits 3 before 17, and 17 sits in the next section.
  a.PutAt(17, &x);
  a.PutAt(3, &x);
  a.ForAll([&](int index, void*) {
    visited.push_back(index);
    // The non-zero result at 17 stops the walk.
    return index == 17 ? 9 : 0;
  });
  EXPECT_EQ(visited, (std::vector<int>{3, 17}));
  EXPECT_EQ(TSparsePointerArray(SPALarge).SectionSize(), 256);
}

}  // namespace
}  // namespace lumora
