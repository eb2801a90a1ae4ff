#pragma once
// The thumbnail views' geometry and selection, without the toolkit.
//
// TTileLayout places the tiles of a view in rows, as they are placed when the view is built and again when
// the box's width changes, and answers which tile lies under a point or inside a
// rectangle. All coordinates are in the box's content frame: a point of a mouse event is the event's own
// position in the box's visible area plus the box's vertical scroll position, so a gesture that scrolls
// between press and release still spans the tiles between the two points as they lie in the content.
//
// TSelectionModel keeps which tiles are selected, by their index in the box (64-bit keys), in the order they
// were selected: a copy visits the selected photos in that order. Every change is reported through the
// change hook (the form sets the tile's Selected flag there) and raises Version().
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lumora {

struct TTilePoint {
  int64_t x = 0;
  int64_t y = 0;
};

struct TTileRect {
  int64_t left = 0;
  int64_t top = 0;
  int64_t width = 0;
  int64_t height = 0;
};

class TTileLayout {
 public:
  TTileLayout() = default;
  // boxWidth: the box's width in pixels when the view is built; factor: "CONST_DPIADJUST_MONITOR";
  // tileSize96: 68 for photo tiles, 100 for face tiles (which keep the columns and row start of 68-px tiles).
  // gap Round(4f), margin Round(50f), cell Round(72f), tile Round(68f) (or Round(100f) for faces), rounded
  // halves to even. Columns n = Floor((gap + width - margin) / cell), at least 1; row start =
  // Round((width - n x tile68 - (n - 1) x gap) / 2), never below 0. A row goes on while the next tile ends at
  // least 6 px before the box's right edge: tile k (from 0) of a row stays when row start + k x (tile + gap)
  // + tile <= width - 6; the first tile of a row always stays.
  TTileLayout(int64_t boxWidth, double factor, int tileSize96 = 68);

  int64_t Gap() const { return FGap; }
  int64_t TileSize() const { return FTile; }
  int64_t Columns() const { return FColumns; }  // by the column formula
  int64_t RowStart() const { return FRowStart; }
  int64_t PerRow() const { return FPerRow; }  // tiles a row holds by the wrap rule
  // The rectangle of tile index (0-based) in the content frame; the first tile's top is the gap.
  TTileRect TileRect(int64_t index) const;
  // Bottom of the last of count tiles plus the gap (the content height); 0 for no tiles.
  int64_t ContentHeight(int64_t count) const;
  // The tile of count whose rectangle holds the point strictly inside (edges and gaps belong to no
  // tile); -1 when there is none.
  int64_t TileAt(TTilePoint point, int64_t count) const;
  // The tiles of count that the rectangle spanned by two points overlaps in both axes (open spans: a
  // rectangle touching a tile's edge only does not overlap it), in index order.
  std::vector<int64_t> TilesInRect(TTilePoint a, TTilePoint b, int64_t count) const;

 private:
  // Range of rows or columns whose open span overlaps (lo, hi); false when none.
  bool Overlap(int64_t lo, int64_t hi, int64_t start, int64_t stride, int64_t size, int64_t limit, int64_t& first,
               int64_t& last) const;
  int64_t FGap = 4;
  int64_t FTile = 68;
  int64_t FColumns = 1;
  int64_t FRowStart = 0;
  int64_t FPerRow = 1;
};

// The share of a progress section that freeing count tiles takes from percent: 10 tiles or fewer use no
// section (share 0); otherwise the smaller of percent and Ceil(Ceil(count / 600) / percent). A percent of 0
// (or below) never divides: no section is used.
struct TFreeTilesSection {
  bool used = false;
  int percent = 0;
};
TFreeTilesSection FreeTilesSection(int64_t count, int percent);

// The status text of the selected count: "No Photo Selected", "One Photo Selected", n + " Photos Selected".
std::string SelectedCountText(int64_t count);

// What a mouse gesture did.
enum TGestureResult {
  grNone,           // nothing (a press that waits for its release, a right press, a release without press)
  grToggled,        // a click on a tile toggled it
  grRectSelected,   // the tiles the rectangle touches were selected (none deselected)
  grClearRequested  // a click on no tile: the form runs "Clear Select" (with its own checks)
};

class TSelectionModel {
 public:
  // Called for every tile whose selection changed; it must not change the selection itself.
  using TChangeHook = std::function<void(int64_t key, bool selected)>;

  // Without a hook, a change of every tile is made at once.
  void SetChangeHook(TChangeHook hook) { FHook = std::move(hook); }
  // A new view of count tiles with this layout: the selection is emptied without calling the hook (the
  // tiles are new), the enumerator freed and the gesture state reset.
  void Reset(int64_t tileCount, const TTileLayout& layout);
  int64_t TileCount() const { return FTileCount; }
  const TTileLayout& Layout() const { return FLayout; }
  // The same tiles placed again (the box's width changed): the selection stays, by the tiles' order.
  void SetLayout(const TTileLayout& layout) { FLayout = layout; }

  // One tile. Keys outside 0 .. TileCount() - 1 are ignored. True when the selection changed.
  bool Select(int64_t key);
  bool Deselect(int64_t key);
  bool Toggle(int64_t key);
  bool IsSelected(int64_t key) const;
  int64_t Count() const { return FCount; }

  // Every tile not yet selected is selected, in index order.
  void SelectAll();
  // Every tile toggled in index order: the selected leave, the others are appended.
  void Invert();
  // Every selected tile deselected (the hook in index order).
  void Clear();

  // Raised once by every operation that changed the selection.
  uint64_t Version() const { return FVersion; }
  // The selected keys in selection order.
  std::vector<int64_t> SelectedKeys() const;

  // The copy's walk over the selection: a snapshot taken by ResetEnumerator, so the walk stays well defined
  // even if the selection changes meanwhile (EnumeratorStale() then tells).
  void ResetEnumerator();
  // Advances; false at the end or without an enumerator.
  bool MoveNext(int64_t& key);
  // The key the walk stands on; false before the first MoveNext, after the end or without an enumerator.
  bool GetCurrent(int64_t& key) const;
  void FreeEnumerator();
  bool EnumeratorStale() const { return FEnumerating && FEnumVersion != FVersion; }

  // Gestures (content-frame points). A press without Shift and without the right button takes the anchor
  // and waits for its release; a press with Shift (any button) acts at once on the rectangle from the anchor
  // to its point. The release of an awaited press acts on the rectangle from the anchor to its point. Acting:
  // equal points toggle the tile under them (grClearRequested when there is none); different points select
  // every tile the rectangle touches. The box's own click (a left press on no tile, released inside the box)
  // is the form's: it runs Clear() before the release reaches MouseUp.
  TGestureResult MouseDown(TTilePoint point, bool shift, bool rightButton);
  TGestureResult MouseUp(TTilePoint point);
  // Toggles the tile strictly under the point; false when there is none.
  bool ToggleAtPoint(TTilePoint point);
  // Selects (never deselects) every tile the rectangle spanned by the two points touches.
  void SelectInRect(TTilePoint a, TTilePoint b);

 private:
  TGestureResult Act(TTilePoint release);
  void Append(int64_t key);
  void Remove(int64_t key);
  void Compact();
  void Changed(int64_t key, bool selected);

  TChangeHook FHook;
  TTileLayout FLayout;
  int64_t FTileCount = 0;
  // Selection order: keys, with -1 where a key left; FSlot[key] is its place in FOrder, or -1.
  std::vector<int64_t> FOrder;
  std::vector<int64_t> FSlot;
  int64_t FCount = 0;
  uint64_t FVersion = 0;
  bool FChanged = false;

  bool FEnumerating = false;
  std::vector<int64_t> FEnumKeys;
  size_t FEnumNext = 0;
  uint64_t FEnumVersion = 0;

  TTilePoint FDown;
  bool FStartSelect = false;
};

}  // namespace lumora
