// The Orb string grid: its row-selection model under mouse and code, header check states, row skins and check
// pictures, fonts per cell, column and row, clearing and deleting rows, the loader, the add-on panel, the wheel
// and its 96-DPI size.
#include <gtest/gtest.h>
#include <QPaintEvent>

#include "controls/grid/grid_test_support.h"
#include "controls/grid/orb_string_grid.h"
#include "controls/orb_label.h"
#include "controls/orb_panel.h"
#include "foundation/common_controller.h"
#include "foundation/gui/gui_bridge.h"
#include "foundation/gui/resources.h"
#include "platform/vcl/stdctrls.h"

namespace lumora {
namespace {

using testing::GridFixture;

// The album list as the main window sets it up: one fixed row, three columns, no fixed column, a check
// column 0 with the select-all box in its header, rows of 24 (25 with the line).
TOrbStringGrid* AlbumGrid(GridFixture& fx, int rows) {
  auto* g = fx.Make<TOrbStringGrid>(300, 200);
  g->SetBorderStyle(bsNoBorder);
  g->SetScrollBars(ssNone);
  g->SetFixedCols(0);
  g->SetColCount(3);
  g->SetColWidths(0, 24);
  g->SetColWidths(1, 200);
  g->SetRowCount(rows + 1);
  g->SetSelectStyle(ssSelectMulti);
  g->FResourceName_SelectRowsAllCheck.Add("0=GRIDSELECTROWSALLCHECK");
  g->FResourceName_SelectRowCheck.Add("0=GRIDSELECTROWCHECK2");
  g->SetResourceName_RowBackOdd("GRIDBACK1");
  g->SetResourceName_RowBackEven("GRIDBACK2");
  g->SetCells(1, 0, "Album");
  for (int r = 1; r <= rows; ++r) g->SetCells(1, r, "Album " + std::to_string(r));
  g->SetFocus();
  QApplication::processEvents();
  return g;
}

int RowY(int row) { return row * 25 + 12; }

std::vector<int> Selected(TOrbStringGrid* g) {
  std::vector<int> rows;
  for (int i = 0; i < g->SelectedRows().Count(); ++i) rows.push_back(std::stoi(g->SelectedRows().Strings(i)));
  return rows;
}

bool Bluish(vcl::TColor c) { return vcl::GetBValue(c) > 200 && vcl::GetRValue(c) < 120; }

// Whether the check picture in a cell is a checked one: a filled box shows mostly the accent colour.
bool Checked(const QImage& img, const vcl::TRect& cell) {
  int blue = 0;
  for (int x = cell.Left; x < cell.Left + 24; ++x)
    for (int y = cell.Top; y < cell.Top + 24; ++y) blue += Bluish(vcl::FromQColor(img.pixelColor(x, y)));
  return blue > 60;
}

TEST_F(GridFixture, HeaderCheckFollowsTheSelection) {
  auto* g = AlbumGrid(*this, 3);
  std::vector<std::pair<int, bool>> events;
  g->OnSelectRow = [&](rtl::TObject*, int row, bool select) { events.emplace_back(row, select); };
  const vcl::TRect head = g->CellRect(0, 0);
  auto headerChecked = [&] { return Checked(Shot(g), head); };
  EXPECT_FALSE(headerChecked());
  g->SelectRow(1, true, true);
  g->SelectRow(3, true, true);
  EXPECT_EQ(g->SelectRowsAllCheckStatus(), "2");
  EXPECT_FALSE(headerChecked());  // frame 0 while only some rows are selected
  g->SelectRow(2, true, false);
  EXPECT_EQ(g->SelectRowsAllCheckStatus(), "1");
  EXPECT_TRUE(headerChecked());
  g->SelectRow(2, false, true);
  EXPECT_EQ(g->SelectRowsAllCheckStatus(), "2");
  g->SelectRowsClear();
  EXPECT_EQ(g->SelectRowsAllCheckStatus(), "");
  EXPECT_EQ(events, (std::vector<std::pair<int, bool>>{{1, true}, {3, true}, {2, false}}));
  // A click on the header box selects all, a second one none.
  int all = 0, cleared = 0;
  g->OnSelectRowsAll = [&](rtl::TObject*) { ++all; };
  g->OnSelectRowsClear = [&](rtl::TObject*) { ++cleared; };
  Press(g, 12, 12);
  Release(g, 12, 12);
  EXPECT_EQ(Selected(g), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(headerChecked());
  Press(g, 12, 12);
  Release(g, 12, 12);
  EXPECT_TRUE(Selected(g).empty());
  EXPECT_EQ(all, 1);
  EXPECT_EQ(cleared, 1);
  // Rows beyond the grid or above the last fixed row are ignored; the last fixed row only reports.
  events.clear();
  g->SelectRow(7, true, true);
  g->SelectRow(-1, true, true);
  g->SelectRow(0, true, true);
  EXPECT_TRUE(Selected(g).empty());
  EXPECT_EQ(events, (std::vector<std::pair<int, bool>>{{0, true}}));
}

TEST_F(GridFixture, MouseSelectionModel) {
  auto* g = AlbumGrid(*this, 8);
  g->SetHeight(300);  // rows end at 225: room below them
  std::vector<std::pair<int, bool>> events;
  int selectRows = 0, cleared = 0;
  g->OnSelectRow = [&](rtl::TObject*, int row, bool select) { events.emplace_back(row, select); };
  g->OnSelectRows = [&](rtl::TObject*) { ++selectRows; };
  g->OnSelectRowsClear = [&](rtl::TObject*) { ++cleared; };
  // Multi: a click toggles; Ctrl+click on a selected row deselects it.
  Press(g, 100, RowY(2));
  Release(g, 100, RowY(2));
  EXPECT_EQ(Selected(g), (std::vector<int>{2}));
  Press(g, 100, RowY(2), vcl::ssCtrl);
  Release(g, 100, RowY(2));
  EXPECT_TRUE(Selected(g).empty());
  EXPECT_EQ(events.back(), std::make_pair(2, false));
  EXPECT_EQ(selectRows, 2);
  // Dragging from row 3 down to row 6 toggles 4, 5 and 6 (3 by the press); back to 5 toggles 6 back.
  Press(g, 100, RowY(3));
  Move(g, 100, RowY(4));
  Move(g, 100, RowY(6));
  EXPECT_EQ(Selected(g), (std::vector<int>{3, 4, 5, 6}));
  Move(g, 100, RowY(5));
  EXPECT_EQ(Selected(g), (std::vector<int>{3, 4, 5}));
  Move(g, 100, RowY(3));  // back on the press row
  EXPECT_EQ(Selected(g), (std::vector<int>{3}));
  Release(g, 100, RowY(3));
  // Shift selects from the row of the previous press.
  Press(g, 100, RowY(7), vcl::ssShift);
  Release(g, 100, RowY(7));
  EXPECT_EQ(Selected(g), (std::vector<int>{3, 4, 5, 6, 7}));
  // A press and release in the empty area below the rows empties the selection.
  Press(g, 100, 280);
  Release(g, 100, 280);
  EXPECT_TRUE(Selected(g).empty());
  EXPECT_EQ(cleared, 1);
  // A press on column 0 of the last row that is released below the rows is not a press outside.
  Press(g, 12, RowY(8));
  Release(g, 12, 280);
  EXPECT_EQ(Selected(g), (std::vector<int>{8}));
  // Single: a click selects that row alone; switching to single empties the selection silently.
  g->SelectRow(2, true, false);
  events.clear();
  g->SetSelectStyle(ssSelectSingle);
  EXPECT_TRUE(Selected(g).empty());
  EXPECT_TRUE(events.empty());
  Press(g, 100, RowY(4));
  Release(g, 100, RowY(4));
  Press(g, 100, RowY(5));
  Release(g, 100, RowY(5));
  EXPECT_EQ(Selected(g), (std::vector<int>{5}));
  // None: clicks select nothing and nothing counts as selected.
  g->SetSelectStyle(ssSelectNone);
  EXPECT_FALSE(g->IsRowSelected(5));
  // While selection is ignored, clicks change nothing.
  g->SetSelectStyle(ssSelectMulti);
  g->SetSelectIgnore(true);
  const int before = selectRows;
  Press(g, 100, RowY(1));
  Release(g, 100, RowY(1));
  EXPECT_FALSE(g->IsRowSelected(1));
  EXPECT_EQ(selectRows, before);
  // A refusal of OnCanSelectRow keeps the row unselected but still reports it.
  g->SetSelectIgnore(false);
  g->OnCanSelectRow = [](rtl::TObject*, int row, bool& can) { can = row != 6; };
  events.clear();
  g->SelectRow(6, true, true);
  EXPECT_FALSE(g->IsRowSelected(6));
  EXPECT_EQ(events, (std::vector<std::pair<int, bool>>{{6, true}}));
}

// Records the area each paint of the grid's client covers.
struct PaintSpy : QObject {
  QRegion painted;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(e)->region();
    return false;
  }
};

TEST_F(GridFixture, ClearingManySelectedRowsRepaintsTheWholeGrid) {
  for (int selected : {10, 11}) {
    auto* g = AlbumGrid(*this, 30);
    g->SetHeight(400);
    for (int r = 1; r <= selected; ++r) g->SelectRow(r, true, false);
    g->ClientWidget()->repaint();
    PaintSpy spy;
    g->ClientWidget()->installEventFilter(&spy);
    g->SelectRowsClear();
    QApplication::processEvents();
    g->ClientWidget()->removeEventFilter(&spy);
    const QRect all(0, 0, g->ClientWidth(), g->ClientHeight());
    if (selected == 10) {
      EXPECT_FALSE(spy.painted.contains(QPoint(150, RowY(13)))) << "rows 1 .. 10 only";
      EXPECT_TRUE(spy.painted.contains(QPoint(150, RowY(10))));
    } else {
      EXPECT_EQ(spy.painted.boundingRect(), all);
    }
    delete g;
  }
}

TEST_F(GridFixture, RowSkinsChecksAndFonts) {
  auto* g = AlbumGrid(*this, 4);
  vcl::TBitmap* odd = GetResourceBMP("GRIDBACK1");
  vcl::TBitmap* even = GetResourceBMP("GRIDBACK2");
  ASSERT_TRUE(odd && even);
  const int fh = odd->Height() / 3;
  auto frameColour = [&](vcl::TBitmap* b, int frame) {
    return vcl::FromQColor(b->Image().pixelColor(b->Width() / 2, frame * fh + fh / 2));
  };
  const vcl::TRect r1 = g->CellRect(2, 1), r2 = g->CellRect(2, 2);
  QImage img = Shot(g);
  EXPECT_EQ(At(img, r1.Left + 20, r1.Top + 8), frameColour(odd, 0));
  EXPECT_EQ(At(img, r2.Left + 20, r2.Top + 8), frameColour(even, 0));
  g->SelectRow(1, true, false);
  Move(g, 150, RowY(2), 0);  // the pointer over row 2
  EXPECT_EQ(g->MouseEnterCell(), (TGridCoord{1, 2}));
  img = Shot(g);
  EXPECT_EQ(At(img, r1.Left + 20, r1.Top + 8), frameColour(odd, 2));   // selected
  EXPECT_EQ(At(img, r2.Left + 20, r2.Top + 8), frameColour(even, 1));  // under the pointer
  // The row's check box is checked (blue), the others are not.
  const vcl::TRect c1 = g->CellRect(0, 1), c3 = g->CellRect(0, 3);
  EXPECT_TRUE(Checked(img, c1));
  EXPECT_FALSE(Checked(img, c3));
  // A cell font wins over its column's; the column's over the state fonts.
  TFontSimple red, blue;
  red.Init(9, vcl::clRed, vcl::fsBold, 0);
  blue.Init(9, vcl::clBlue, vcl::fsBold, 0);
  g->AddFontAtCol(1, blue);
  g->AddFontAtCell(1, 2, red);
  img = Shot(g);
  auto inkOf = [&](int row) {
    const vcl::TRect r = g->CellRect(1, row);
    for (int x = r.Left; x < r.Right; ++x)
      for (int y = r.Top; y < r.Bottom; ++y) {
        const QColor c = img.pixelColor(x, y);
        if (c.saturation() > 150 && c.value() > 150) return c.red() > c.blue() ? 'r' : 'b';
      }
    return '-';
  };
  EXPECT_EQ(inkOf(2), 'r');
  EXPECT_EQ(inkOf(3), 'b');
  // Without data nothing is skinned: the cells take the grid's colour.
  g->SetNoData(true);
  img = Shot(g);
  EXPECT_EQ(At(img, r2.Left + 20, r2.Top + 8), vcl::ColorToRGB(g->Color()));
  EXPECT_FALSE(Checked(img, c1));
}

TEST_F(GridFixture, ClearDeleteAttributesAndTheWheel) {
  auto* g = AlbumGrid(*this, 6);
  for (int r = 1; r <= 6; ++r) g->SetAttributes(1, r, "/backups/" + std::to_string(r));
  g->SelectRow(4, true, false);
  g->SelectRow(5, true, false);
  // Deleting row 2 moves the rows below it up, with their attributes and selection.
  g->DeleteRowAt(2);
  EXPECT_EQ(g->RowCount(), 6);
  EXPECT_EQ(g->Cells(1, 2), "Album 3");
  EXPECT_EQ(g->GetAttributes(1, 2), "/backups/3");
  EXPECT_EQ(g->GetAttributes(1, 5), "/backups/6");
  EXPECT_EQ(g->GetAttributes(1, 6), "");
  EXPECT_EQ(Selected(g), (std::vector<int>{3, 4}));
  EXPECT_THROW(g->DeleteRowAt(9), EInvalidGridOperation);
  // The wheel scrolls one line per message, whatever its delta.
  auto* big = AlbumGrid(*this, 40);
  big->DoMouseWheel(0, -360, {});
  EXPECT_EQ(big->TopRow(), 2);
  big->DoMouseWheel(0, -1, {});
  EXPECT_EQ(big->TopRow(), 3);
  big->DoMouseWheel(0, 120, {});
  EXPECT_EQ(big->TopRow(), 2);
  // Right clicks report the row under the pointer, -1 outside the cells.
  std::vector<int> right;
  g->OnRightClickRow = [&](rtl::TObject*, int row) { right.push_back(row); };
  for (int y : {RowY(3), 190}) {
    vcl::TMouseMsg m{0, 100, y};
    g->WMRButtonDown(m);
    g->WMRButtonUp(m);
  }
  EXPECT_EQ(right, (std::vector<int>{3, -1}));
  // Clear: attributes, per-row skins, selection and cells go; one empty data row stays.
  int before = 0;
  g->OnBeforeClear = [&](rtl::TObject*) { ++before; };
  g->FResourceName_RowBack.Add("2=ROWBACKCOMMON");
  g->Clear();
  EXPECT_EQ(before, 1);
  EXPECT_EQ(g->RowCount(), 2);
  EXPECT_EQ(g->Cells(1, 1), "");
  EXPECT_EQ(g->Cells(1, 0), "Album");
  EXPECT_EQ(g->GetAttributes(1, 2), "");
  EXPECT_TRUE(Selected(g).empty());
  EXPECT_EQ(g->FResourceName_RowBack.Count(), 0);
  g->SetHeight(110);
  g->UpdateHeightFitRowHeight();
  EXPECT_EQ(g->Height(), 96);
}

TEST_F(GridFixture, LoaderAndAddOnPanel) {
  auto* g = AlbumGrid(*this, 3);
  g->SetBounds(40, 20, 300, 200);
  g->SetResourceName_Loader("GRIDLOADERGIF");
  g->SetResourceName_Loader("OTHER");  // taken only while none is set
  EXPECT_EQ(g->ResourceName_Loader(), "GRIDLOADERGIF");
  g->LoadStart("Loading albums...");
  EXPECT_FALSE(g->Visible());
  ASSERT_TRUE(g->ImageLoader && g->LabelLoader);
  auto* gif = dynamic_cast<vcl::TGIFImage*>(g->ImageLoader->Picture().Graphic());
  ASSERT_TRUE(gif);
  EXPECT_GT(gif->FrameCount(), 1);
  EXPECT_TRUE(g->ImageLoader->Animate());
  EXPECT_EQ(g->ImageLoader->Left(), 40 + (300 - g->ImageLoader->Width()) / 2);
  EXPECT_EQ(g->ImageLoader->Top(), 20 + (200 - g->ImageLoader->Height()) / 2);
  EXPECT_TRUE(g->LabelLoader->Visible());
  EXPECT_EQ(g->LabelLoader->Top(), g->ImageLoader->Top() + g->ImageLoader->Height());
  g->LoadFinish();
  EXPECT_TRUE(g->Visible());
  EXPECT_FALSE(g->ImageLoader->Visible());
  EXPECT_FALSE(g->LabelLoader->Visible());
  // The add-on panel: made on first use inside the grid, hidden; controls registered by name.
  TOrbPanel* panel = g->PanelAddon();
  EXPECT_EQ(panel->BoundsRect(), (vcl::TRect{10, 30, 270, 170}));
  EXPECT_FALSE(panel->Visible());
  auto* label = new vcl::TLabel(nullptr);
  g->AddControlToPanelAddon("note", label);
  EXPECT_EQ(label->Parent(), panel);
  EXPECT_EQ(g->GetControlOnPanelAddon("note"), label);
  EXPECT_EQ(g->GetControlOnPanelAddon("none"), nullptr);
  // The loader's controls may go with the grid's parent first.
  delete g->ImageLoader;
  EXPECT_EQ(g->ImageLoader, nullptr);
}

TEST_F(GridFixture, SizeAtNinetySixDpiAndTheMask) {
  testing::SetFactor(1.5);
  auto* panel = new TOrbPanel(form);
  panel->SetParent(form);
  auto* g = new TOrbStringGrid(panel);
  g->SetParent(panel);
  g->SetWidthDPIIndependent(180);
  g->SetHeightDPIIndependent(101);
  EXPECT_EQ(g->Width(), 270);
  EXPECT_EQ(g->Height(), 152);  // 151.5 rounds to the even neighbour
  testing::SetFactor(2);
  panel->ChangeChildOnDPI(192, 192, 2);
  EXPECT_EQ(g->Width(), 360);
  g->SetAutosizeOnDPIChange(false);
  testing::SetFactor(1);
  panel->ChangeChildOnDPI(96, 96, 1);
  EXPECT_EQ(g->Width(), 360);
  // With the overlay on for its name, the grid is dimmed.
  g->SetAutosizeOnDPIChange(true);
  panel->ChangeChildOnDPI(96, 96, 1);
  g->SetName("GridAlbum");
  g->SetBorderStyle(bsNoBorder);
  g->SetScrollBars(ssNone);
  const QColor plain = g->ClientWidget()->grab().toImage().pixelColor(100, 60);
  TCommonController* c = TCommonController::GetInstance();
  c->AddControlNeedMask("GridAlbum", AsIControl(g));
  c->SetControlsIsAvailable(true);
  const QColor dimmed = g->ClientWidget()->grab().toImage().pixelColor(100, 60);
  EXPECT_LT(dimmed.lightness(), plain.lightness() - 40);
  c->SetControlsIsAvailable(false);
}

}  // namespace
}  // namespace lumora
