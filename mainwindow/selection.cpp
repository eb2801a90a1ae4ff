// Which thumbnail tiles are selected: clicks, Shift clicks and dragged rectangles, Select All, Invert
// Select, Clear Select and the bottom bar's button, the selected count in the status line, and the walk the
// copy takes over the selection. The rules live in TSelectionModel (keys are the tiles' places in the box,
// kept in the order they were selected, so a copy visits the photos in that order); this file ties them to
// the box, its tiles and the busy state. Gesture points are taken from each event's own position, turned
// into the box's scrolled content.
#include "controls/control_common.h"
#include "controls/orb_popup_menu.h"
#include "foundation/process_messages.h"
#include "mainwindow/main_form.h"
#include "mainwindow/source_kinds.h"
#include "mainwindow/view_support.h"

namespace lumora {

struct TFormMain::TSelectionState : TTileSelectionSource {
  bool Quiet = false;                      // tiles change without painting (one paint follows)
  const TSelectionModel* Model = nullptr;  // the tiles show what it keeps

  bool TileSelected(int64_t index) const override { return Model && Model->IsSelected(index); }

  static vcl::TPoint ContentPoint(const TFormMain& F, vcl::TObject* Sender, int X, int Y);
  static void ActOnGesture(TFormMain& F, int Result);
  static void ShowThumbnailMenu(TFormMain& F, vcl::TObject* Sender, int X, int Y);
  static bool ViewTabTest(TFormMain& F);
  static void ShowSelectedCount(TFormMain& F);
};

// ---- The selection manager ---------------------------------------------------------------------------------
TiPhoneImageSelect* TFormMain::TileAt(int64_t Index) const {
  if (Index < 0 || Index >= static_cast<int64_t>(FThumbTiles.size())) return nullptr;
  return FThumbTiles[static_cast<size_t>(Index)];
}

void TFormMain::SyncSelectionWithTiles() {
  TSelectionModel& model = *FSelectManager_ObjectList;
  // The model follows the box: every tile of a finished view can be selected. A view is built with an
  // empty selection (its tiles are new), so starting the model afresh loses nothing.
  const int64_t tiles = static_cast<int64_t>(FThumbTiles.size());
  if (model.TileCount() != tiles) model.Reset(tiles, FThumbLayout);
  // The tiles read their selection from the model: a change only paints, and a change of many tiles paints
  // the box once (TBatchRepaint).
  model.SetChangeHook([this](int64_t key, bool) {
    if (!FSelection->Quiet) RepaintShownTile(TileAt(key));
  });
}

const TTileSelectionSource* TFormMain::TileSelection() {
  FSelection->Model = FSelectManager_ObjectList.get();
  return &*FSelection;
}

int TFormMain::SelectManager_GetCount() const { return static_cast<int>(FSelectManager_ObjectList->Count()); }

void TFormMain::SelectManager_ResetEnumerator() {
  SyncSelectionWithTiles();
  FSelectManager_ObjectList->ResetEnumerator();
}

bool TFormMain::SelectManager_MoveNext(TiPhoneImageSelect*& Tile) {
  int64_t key = -1;
  while (FSelectManager_ObjectList->MoveNext(key)) {
    if ((Tile = TileAt(key))) return true;
  }
  Tile = nullptr;
  return false;
}

void TFormMain::SelectManager_FreeEnumerator() { FSelectManager_ObjectList->FreeEnumerator(); }

// ---- Gestures ---------------------------------------------------------------------------------------------
vcl::TPoint TFormMain::TSelectionState::ContentPoint(const TFormMain& F, vcl::TObject* Sender, int X, int Y) {
  int x = X, y = Y;
  if (auto* tile = dynamic_cast<TiPhoneImageSelect*>(Sender)) {
    x += tile->Left();
    y += tile->Top();
  }
  return {x, y + F.ImagesBox->VertScrollBar.Position()};
}

void TFormMain::TSelectionState::ActOnGesture(TFormMain& F, int Result) {
  switch (Result) {
    case grToggled:
    case grRectSelected: ShowSelectedCount(F); break;
    case grClearRequested: F.ClearSelectClick(&F); break;
    default: break;
  }
}

void TFormMain::ImagesBoxMouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X,
                                   int Y) {
  SyncSelectionWithTiles();
  const vcl::TPoint p = TSelectionState::ContentPoint(*this, Sender, X, Y);
  const bool shift = (Shift & vcl::ssShift) != 0;
  TSelectionState::ActOnGesture(*this, FSelectManager_ObjectList->MouseDown({p.X, p.Y}, shift, Button == vcl::mbRight));
}

void TFormMain::ImagesBoxMouseUp(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState, int X, int Y) {
  if (Button == vcl::mbRight) TSelectionState::ShowThumbnailMenu(*this, Sender, X, Y);
  SyncSelectionWithTiles();
  const vcl::TPoint p = TSelectionState::ContentPoint(*this, Sender, X, Y);
  TSelectionState::ActOnGesture(*this, FSelectManager_ObjectList->MouseUp({p.X, p.Y}));
}

// A right click opens the File menu over a photo, the thumbnail area's own menu over the area and over the
// tiles of an iTunes photo cache.
void TFormMain::TSelectionState::ShowThumbnailMenu(TFormMain& F, vcl::TObject* Sender, int X, int Y) {
  auto* control = dynamic_cast<vcl::TControl*>(Sender);
  if (!control) return;
  TiDevice* device = nullptr;
  const bool fileMenu = !F.GetCurrentiDevice(device) || !device || SourceKindOf(device->iDeviceType()).tileFileMenu;
  TOrbPopupMenu* menu = dynamic_cast<TiPhoneImageSelect*>(Sender) && fileMenu ? F.PopupMenu : F.InnerPopupMenu;
  if (!menu) return;
  const vcl::TPoint at = control->ClientToScreen({X, Y});
  menu->Popup(at.X, at.Y);
}

void TFormMain::ImagesBoxClick(vcl::TObject*) {
  if (!TSelectionState::ViewTabTest(*this)) return;
  SyncSelectionWithTiles();
  if (FSelectManager_ObjectList->Count() == 0) return;
  {
    view::TBatchRepaint batch(ImagesBox, FSelection->Quiet);
    FSelectManager_ObjectList->SetChangeHook(nullptr);  // the box is painted once: nothing per tile
    FSelectManager_ObjectList->Clear();
  }
  TSelectionState::ShowSelectedCount(*this);
}

void TFormMain::PanelMediaClick(vcl::TObject* Sender) {
  if (FAppDisplayType == pdtThumbs)
    ImagesBoxClick(Sender);
  else if (FAppDisplayType == pdtPerson)
    PersonBoxClick(Sender);
}

// ---- Commands ---------------------------------------------------------------------------------------------
bool TFormMain::TSelectionState::ViewTabTest(TFormMain& F) {
  TiDevice* device = nullptr;
  if (!F.GetCurrentiDevice(device) || !device) return false;
  TiPhoneStyleCheckBoxTab tab;
  if (!F.MainTab->GetTab(F.MainTab->CheckIndex(), tab)) return false;
  return CheckTab(device->iDeviceType(), MainTabOf(tab.DataType)) == TTabCheck::tcOk;
}

void TFormMain::SelectAllClick(vcl::TObject*) {
  if (!TSelectionState::ViewTabTest(*this) || FActivity.Busy()) return;
  SyncSelectionWithTiles();
  // The selection is the model's and the tiles read it: selecting every tile of even a 100,000-tile view
  // takes a few milliseconds, so no loading panel is flashed over the view while it is done.
  {
    view::TBatchRepaint batch(ImagesBox, FSelection->Quiet);
    FSelectManager_ObjectList->SetChangeHook(nullptr);  // the box is painted once: nothing per tile
    FSelectManager_ObjectList->SelectAll();
  }
  TSelectionState::ShowSelectedCount(*this);
}

void TFormMain::InvertSelectClick(vcl::TObject*) {
  if (!TSelectionState::ViewTabTest(*this) || FActivity.Busy()) return;
  SyncSelectionWithTiles();
  {
    view::TBatchRepaint batch(ImagesBox, FSelection->Quiet);
    FSelectManager_ObjectList->SetChangeHook(nullptr);  // the box is painted once: nothing per tile
    FSelectManager_ObjectList->Invert();
  }
  TSelectionState::ShowSelectedCount(*this);
}

void TFormMain::ClearSelectClick(vcl::TObject*) {
  if (!TSelectionState::ViewTabTest(*this) || FActivity.Busy()) return;
  SyncSelectionWithTiles();
  {
    view::TBatchRepaint batch(ImagesBox, FSelection->Quiet);
    FSelectManager_ObjectList->SetChangeHook(nullptr);  // the box is painted once: nothing per tile
    FSelectManager_ObjectList->Clear();
  }
  TSelectionState::ShowSelectedCount(*this);
}

void TFormMain::ButtonSelectClick(vcl::TObject* Sender) {
  if (FActivity.Busy()) return;
  if (ButtonSelect->Tag == 1) {
    ButtonSelect->SetButtonText("Clear Select");
    ButtonSelect->Tag = 0;
    SelectAllClick(Sender);
  } else {
    ButtonSelect->SetButtonText("Select All");
    ButtonSelect->Tag = 1;
    ClearSelectClick(Sender);
  }
}

void TFormMain::TSelectionState::ShowSelectedCount(TFormMain& F) {
  F.ShowStatusText(SelectedCountText(F.FSelectManager_ObjectList->Count()));
}

}  // namespace lumora
