/*
 * Slot 0 holds the count ahead of the values, so every index is offset by 1 and slot 0 is
 * rewritten after each resize. Every bad argument is reported through InvalidGridOp before data_
 * changes.
 */
#include "controls/grid/grid_extents.h"

#include <algorithm>

#include "controls/grid/grid_types.h"

namespace lumora {

void TGridExtents::Create(int count, int32_t def) {
  if (count < 0) InvalidGridOp(STooManyDeleted);
  if (count > kMaxEntries) InvalidGridOp(SGridTooLarge);
  // Create(3, 64) gives {3, 64, 64, 64}.
  data_.assign(static_cast<size_t>(count) + 1, def);
  data_[0] = count;
}

void TGridExtents::Modify(int index, int amount, int32_t def) {
  if (amount == 0) return;
  const int old = Count();
  if (index < 0 || index > old) InvalidGridOp(SIndexOutOfRange);
  const int64_t wanted = static_cast<int64_t>(old) + amount;
  // With 3 entries, deleting 2 from index 2 fails because 2 + 2 > 3.
  if (wanted < 0 || (amount < 0 && static_cast<int64_t>(index) - amount > old)) InvalidGridOp(STooManyDeleted);
  if (wanted > kMaxEntries) InvalidGridOp(SGridTooLarge);
  // An absent table becomes {0}, so there is a count slot to insert after.
  if (data_.empty()) data_.assign(1, 0);
  const auto at = data_.begin() + 1 + index;
  if (amount > 0)
    data_.insert(at, static_cast<size_t>(amount), def);
  else
    data_.erase(at, at + (-amount));
  data_[0] = static_cast<int32_t>(wanted);
}

void TGridExtents::Move(int from, int to) {
  if (from == to || !Present()) return;
  const auto base = data_.begin() + 1;
  // Moving 0 to 2 turns {10, 20, 30} into {20, 30, 10}, and moving 2 to 0 restores it.
  if (from < to)
    std::rotate(base + from, base + from + 1, base + to + 1);
  else
    std::rotate(base + to, base + from, base + from + 1);
}

}  // namespace lumora
