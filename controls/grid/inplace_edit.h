#pragma once
// TInplaceEdit, the grid's in-place editor: a native line editor without border placed over the current
// cell's rectangle, loaded from the grid's edit text, mask and limit, committing every change to the grid.
// Navigation keys go to the grid; Enter selects all text (or puts the caret at its end when all is
// selected); Tab and Escape are not typed into the text.
#include <cstdint>
#include <string>

#include "platform/vcl/stdctrls.h"

class QObject;

namespace lumora {

class TCustomGrid;

class TInplaceEdit : public vcl::TCustomEdit {
 public:
  explicit TInplaceEdit(TCustomGrid* grid);
  ~TInplaceEdit() override;
  TCustomGrid* Grid() const { return FGrid; }

  // Loads mask, text and length limit for the grid's current cell (a limit of -1: read-only), all selected.
  void UpdateContents();
  // Shows the editor over the rectangle (hides it for an empty one), with the text inset 2 pixels left and
  // right, and focuses it when the grid has the focus.
  void Move(const vcl::TRect& loc);
  void UpdateLoc(const vcl::TRect& loc);
  // Hides the editor; the grid takes the focus back when the editor had it.
  void Hide();
  // The caret to the end, nothing selected.
  void Deselect();
  bool IsShown() const;
  const std::string& EditMask() const { return FEditMask; }
  int TextLimit() const { return FMaxLength; }
  // The time of the grid's last left click (double clicks that reach the editor).
  int64_t FClickTime = 0;
  // While the editor handles an event of its own; a grid freed meanwhile leaves the editor to be freed
  // after the event (Orphan).
  bool Busy() const { return FBusy > 0; }
  void Orphan();

 protected:
  // True when the key event is consumed.
  bool HandleKeyDown(uint16_t& key, vcl::TShiftState shift);
  bool HandleChar(char32_t& ch);

 private:
  friend class TInplaceEditFilter;
  void InternalMove(const vcl::TRect& loc, bool redraw);
  void Changed();

  TCustomGrid* FGrid;
  QObject* FFilter = nullptr;
  int FBusy = 0;
  std::string FEditMask;
  int FMaxLength = 0;
  bool FLoading = false;
};

}  // namespace lumora
