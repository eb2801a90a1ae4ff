/*
 * Lays out thumbnail tiles in rows and tracks which of them are selected, in the order they were
 * chosen. TTileLayout turns the box width and scale factor into a gap, a tile size, a row start
 * and a tiles-per-row count. TileAt and TilesInRect use floor division to map content-frame points
 * back to tile indices. TSelectionModel stores keys in FOrder, with -1 holes where keys left, and
 * FSlot maps each key back to its place. Every change passes through Changed, which sets FChanged
 * and calls the hook, so bulk operations raise FVersion at most once. A gesture stores its anchor
 * on press and acts through Act on release.
 */
#include "mainwindow/selection_model.h"

#include <algorithm>

#include "platform/rtl/rounding.h"

namespace lumora {

namespace {

// Division rounding toward minus infinity (b > 0).
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
// Ceiling by negation, e.g. CeilDiv(7, 3) = -FloorDiv(-7, 3) = -(-3) = 3.
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

}  // namespace

// ---- Layout ----

TTileLayout::TTileLayout(int64_t boxWidth, double factor, int tileSize96) {
  FGap = rtl::RoundHalfEven(4 * factor);
  const int64_t margin = rtl::RoundHalfEven(50 * factor);
  const int64_t cell = rtl::RoundHalfEven(72 * factor);
  const int64_t tile68 = rtl::RoundHalfEven(68 * factor);
  // Keeping the tile at least 1 px keeps the stride at 1 or more, so the divisions by stride in
  // the other methods never divide by zero.
  FTile = std::max<int64_t>(1, rtl::RoundHalfEven(tileSize96 * factor));
  // A box narrower than one tile still shows one column, from its left edge.
  FColumns = cell > 0 ? std::max<int64_t>(1, FloorDiv(FGap + boxWidth - margin, cell)) : 1;
  // Centres n tiles of the 68-px width whatever tileSize96 is, so face tiles share the photo row
  // start: 800 px gives (800 - 680 - 36) / 2 = 42.
  FRowStart = std::max<int64_t>(
      0, rtl::RoundHalfEven(static_cast<double>(boxWidth - FColumns * tile68 - (FColumns - 1) * FGap) / 2));
  const int64_t stride = FTile + FGap;
  // The first tile always stays; each further tile needs a whole stride of room, e.g. 800 - 6 - 68
  // - 42 = 684, 684 / 72 = 9, so 10 per row.
  const int64_t room = boxWidth - 6 - FTile - FRowStart;
  FPerRow = 1 + (room >= stride ? room / stride : 0);
}

TTileRect TTileLayout::TileRect(int64_t index) const {
  const int64_t stride = FTile + FGap;
  // Column is index % FPerRow, row is index / FPerRow; rows start one gap below the top.
  return {FRowStart + (index % FPerRow) * stride, FGap + (index / FPerRow) * stride, FTile, FTile};
}

int64_t TTileLayout::ContentHeight(int64_t count) const {
  if (count <= 0) return 0;
  const TTileRect last = TileRect(count - 1);
  return last.top + last.height + FGap;
}

int64_t TTileLayout::TileAt(TTilePoint point, int64_t count) const {
  const int64_t stride = FTile + FGap;
  // Floor division makes points left of or above the first tile negative, so the check below
  // rejects them instead of rounding them into tile 0.
  const int64_t column = FloorDiv(point.x - FRowStart, stride);
  const int64_t row = FloorDiv(point.y - FGap, stride);
  if (column < 0 || column >= FPerRow || row < 0) return -1;
  const TTileRect r = TileRect(row * FPerRow + column);
  // Strict comparisons leave edges out: at 800 px, x = 110 falls in column 0, but tile 0 ends at
  // 110, so the result is -1.
  const bool inside = r.left < point.x && point.x < r.left + r.width && r.top < point.y && point.y < r.top + r.height;
  const int64_t index = row * FPerRow + column;
  return inside && index < count ? index : -1;
}

bool TTileLayout::Overlap(int64_t lo, int64_t hi, int64_t start, int64_t stride, int64_t size, int64_t limit,
                          int64_t& first, int64_t& last) const {
  // Span k is (start + k * stride, start + k * stride + size); it overlaps (lo, hi) when
  // lo < its end and its start < hi (for lo == hi: the point lies strictly inside it).
  first = std::max<int64_t>(0, FloorDiv(lo - start - size, stride) + 1);
  // Largest k whose span start start + k*stride is below hi, clamped to limit - 1.
  last = std::min<int64_t>(limit - 1, CeilDiv(hi - start, stride) - 1);
  return first <= last;
}

std::vector<int64_t> TTileLayout::TilesInRect(TTilePoint a, TTilePoint b, int64_t count) const {
  std::vector<int64_t> tiles;
  if (count <= 0) return tiles;
  const int64_t stride = FTile + FGap;
  // Rounded up so a partial last row counts; its missing tiles are dropped by the index < count
  // check.
  const int64_t rows = CeilDiv(count, FPerRow);
  int64_t c0 = 0, c1 = 0, r0 = 0, r1 = 0;
  if (!Overlap(std::min(a.x, b.x), std::max(a.x, b.x), FRowStart, stride, FTile, FPerRow, c0, c1)) return tiles;
  if (!Overlap(std::min(a.y, b.y), std::max(a.y, b.y), FGap, stride, FTile, rows, r0, r1)) return tiles;
  for (int64_t row = r0; row <= r1; ++row) {
    for (int64_t column = c0; column <= c1; ++column) {
      const int64_t index = row * FPerRow + column;
      if (index < count) tiles.push_back(index);
    }
  }
  return tiles;
}

TFreeTilesSection FreeTilesSection(int64_t count, int percent) {
  if (count <= 10 || percent <= 0) return {};
  // For 100000 tiles and 30 percent: CeilDiv(100000, 600) = 167, CeilDiv(167, 30) = 6.
  const int64_t share = CeilDiv(CeilDiv(count, 600), percent);
  return {true, static_cast<int>(std::min<int64_t>(percent, share))};
}

std::string SelectedCountText(int64_t count) {
  if (count <= 0) return "No Photo Selected";
  if (count == 1) return "One Photo Selected";
  return std::to_string(count) + " Photos Selected";
}

// ---- Selection ----

void TSelectionModel::Reset(int64_t tileCount, const TTileLayout& layout) {
  FLayout = layout;
  FTileCount = std::max<int64_t>(0, tileCount);
  FOrder.clear();
  // One slot per tile, where -1 means unselected.
  FSlot.assign(static_cast<size_t>(FTileCount), -1);
  FCount = 0;
  ++FVersion;
  FreeEnumerator();
  FDown = {};
  FStartSelect = false;
}

void TSelectionModel::Changed(int64_t key, bool selected) {
  FChanged = true;
  if (FHook) FHook(key, selected);
}

void TSelectionModel::Append(int64_t key) {
  // The slot is taken before the push, so it is the key's new position.
  FSlot[static_cast<size_t>(key)] = static_cast<int64_t>(FOrder.size());
  FOrder.push_back(key);
  ++FCount;
  Changed(key, true);
}

void TSelectionModel::Remove(int64_t key) {
  int64_t& slot = FSlot[static_cast<size_t>(key)];
  // Leaving a hole keeps every other key's slot valid without shifting FOrder.
  FOrder[static_cast<size_t>(slot)] = -1;
  slot = -1;
  --FCount;
  // Compacts once holes outnumber live keys by more than 64, which keeps FOrder within about twice
  // the count.
  if (static_cast<int64_t>(FOrder.size()) > 2 * FCount + 64) Compact();
  Changed(key, false);
}

// A stable pass that keeps selection order and rewrites each survivor's slot.
void TSelectionModel::Compact() {
  size_t out = 0;
  for (int64_t key : FOrder) {
    if (key < 0) continue;
    FSlot[static_cast<size_t>(key)] = static_cast<int64_t>(out);
    FOrder[out++] = key;
  }
  FOrder.resize(out);
}

bool TSelectionModel::IsSelected(int64_t key) const {
  // Bounds are checked before FSlot is indexed, so any key value is accepted.
  return key >= 0 && key < FTileCount && FSlot[static_cast<size_t>(key)] >= 0;
}

bool TSelectionModel::Select(int64_t key) {
  if (key < 0 || key >= FTileCount || IsSelected(key)) return false;
  Append(key);
  ++FVersion;
  return true;
}

bool TSelectionModel::Deselect(int64_t key) {
  if (!IsSelected(key)) return false;
  Remove(key);
  ++FVersion;
  return true;
}

bool TSelectionModel::Toggle(int64_t key) { return IsSelected(key) ? Deselect(key) : Select(key); }

void TSelectionModel::SelectAll() {
  FChanged = false;
  // Only with no hook and nothing selected can the order be written straight as index order.
  if (!FHook && FCount == 0) {
    // Nothing to tell: every key in index order at once.
    FOrder.resize(static_cast<size_t>(FTileCount));
    for (int64_t key = 0; key < FTileCount; ++key)
      FOrder[static_cast<size_t>(key)] = FSlot[static_cast<size_t>(key)] = key;
    FCount = FTileCount;
    if (FCount > 0) ++FVersion;
    return;
  }
  for (int64_t key = 0; key < FTileCount; ++key)
    if (!IsSelected(key)) Append(key);
  if (FChanged) ++FVersion;
}

void TSelectionModel::Invert() {
  // Inverting a full selection empties it, and with no hook Clear's fast path does that.
  if (!FHook && FCount == FTileCount) {
    Clear();
    return;
  }
  FChanged = false;
  for (int64_t key = 0; key < FTileCount; ++key) {
    if (IsSelected(key)) {
      Remove(key);
    } else {
      Append(key);
    }
  }
  if (FChanged) ++FVersion;
}

void TSelectionModel::Clear() {
  FChanged = false;
  if (!FHook) {
    if (FCount == 0) return;
    FOrder.clear();
    FSlot.assign(static_cast<size_t>(FTileCount), -1);
    FCount = 0;
    ++FVersion;
    return;
  }
  // Stops scanning once the last selected key is removed.
  for (int64_t key = 0; key < FTileCount && FCount > 0; ++key)
    if (IsSelected(key)) Remove(key);
  if (FChanged) ++FVersion;
}

std::vector<int64_t> TSelectionModel::SelectedKeys() const {
  std::vector<int64_t> keys;
  keys.reserve(static_cast<size_t>(FCount));
  for (int64_t key : FOrder)
    if (key >= 0) keys.push_back(key);
  return keys;
}

// ---- Enumerator ----

void TSelectionModel::ResetEnumerator() {
  FEnumKeys = SelectedKeys();
  FEnumNext = 0;
  FEnumVersion = FVersion;
  FEnumerating = true;
}

bool TSelectionModel::MoveNext(int64_t& key) {
  if (!FEnumerating || FEnumNext >= FEnumKeys.size()) {
    // Moving past the size makes GetCurrent report no current key after the end.
    if (FEnumerating) FEnumNext = FEnumKeys.size() + 1;  // past the end: no current key
    return false;
  }
  key = FEnumKeys[FEnumNext++];
  return true;
}

bool TSelectionModel::GetCurrent(int64_t& key) const {
  if (!FEnumerating || FEnumNext == 0 || FEnumNext > FEnumKeys.size()) return false;
  // FEnumNext - 1 is the key MoveNext returned last.
  key = FEnumKeys[FEnumNext - 1];
  return true;
}

void TSelectionModel::FreeEnumerator() {
  FEnumerating = false;
  FEnumKeys.clear();
  FEnumNext = 0;
}

// ---- Gestures ----

TGestureResult TSelectionModel::MouseDown(TTilePoint point, bool shift, bool rightButton) {
  // Shift acts against the current FDown, which is the last plain left press or (0, 0) before any,
  // and leaves FStartSelect as it was.
  if (shift) return Act(point);
  if (!rightButton) {
    FDown = point;
    FStartSelect = true;
  }
  return grNone;
}

TGestureResult TSelectionModel::MouseUp(TTilePoint point) {
  if (!FStartSelect) return grNone;
  FStartSelect = false;
  return Act(point);
}

TGestureResult TSelectionModel::Act(TTilePoint release) {
  // A miss does not clear here; the caller gets grClearRequested and decides.
  if (release.x == FDown.x && release.y == FDown.y) return ToggleAtPoint(release) ? grToggled : grClearRequested;
  SelectInRect(FDown, release);
  return grRectSelected;
}

bool TSelectionModel::ToggleAtPoint(TTilePoint point) {
  const int64_t key = FLayout.TileAt(point, FTileCount);
  if (key < 0) return false;
  Toggle(key);
  return true;
}

void TSelectionModel::SelectInRect(TTilePoint a, TTilePoint b) {
  FChanged = false;
  for (int64_t key : FLayout.TilesInRect(a, b, FTileCount))
    if (!IsSelected(key)) Append(key);
  // The version rises only when at least one tile was appended.
  if (FChanged) ++FVersion;
}

}  // namespace lumora
