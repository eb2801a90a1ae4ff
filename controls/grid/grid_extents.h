#pragma once
// One extents table of the grid (column widths, row heights or tab stops): absent until first written, then
// count + 1 entries of which entry 0 holds the count and entry i + 1 the value of column or row i.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumora {

class TGridExtents {
 public:
  // The largest number of entries a table may hold.
  static constexpr int kMaxEntries = 134217725;

  bool Present() const { return !data_.empty(); }
  int Count() const { return data_.empty() ? 0 : data_[0]; }
  // Entry i (0-based); the caller checks 0 <= i < Count().
  int32_t Get(int i) const { return data_[static_cast<size_t>(i) + 1]; }
  void Set(int i, int32_t value) { data_[static_cast<size_t>(i) + 1] = value; }
  void Reset() { data_.clear(); }
  // Makes the table present with count entries of the default value.
  void Create(int count, int32_t def);
  // Grows the table by amount entries at index (amount > 0, the new ones take def) or shrinks it by
  // -amount entries from index on. The index must lie in 0 .. Count() ("Grid index out of range"), the new
  // count must not be negative ("Too many rows or columns deleted") nor exceed kMaxEntries ("Grid too large
  // for operation"). An absent table counts as one of 0 entries.
  void Modify(int index, int amount, int32_t def);
  // Brings a present table to newCount entries, new ones at the end taking def.
  void Resize(int newCount, int32_t def) {
    if (Present()) Modify(std::min(newCount, Count()), newCount - Count(), def);
  }
  // Moves entry from to position to; the entries between shift by one toward from.
  void Move(int from, int to);
  // Both absent, or both present with equal entries including the count.
  bool operator==(const TGridExtents& other) const { return data_ == other.data_; }

 private:
  std::vector<int32_t> data_;
};

}  // namespace lumora
