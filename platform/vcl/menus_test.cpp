/*
 * Tests owner-drawn popup menus through a fixture of four items whose handlers record what the
 * menu asks of them. Each item's height comes from its index, its paint fills its rectangle in a
 * colour chosen by its state, and its clicks are logged by index. The tests check layout through
 * ItemRect, painting by grabbing the shown menu's pixels, and lifetime by freeing items and menu
 * in either order.
 */
#include "platform/vcl/menus.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vcl {
namespace {

// One call of an item's paint handler: which caption, where, and in which state.
struct Drawn {
  std::string caption;
  TRect rect;
  TOwnerDrawState state;
};

// A menu whose items are as high as their number says and paint themselves in one colour.
class OwnerMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    menu = std::make_unique<TPopupMenu>(nullptr);
    menu->OwnerDraw = true;
    menu->Font.Size = 9;
    // The trailing blanks make item 2's caption the widest, and item 3's caption is empty.
    const char* captions[] = {"Copy", "Stop", "Select All   ", ""};
    for (int i = 0; i < 4; ++i) {
      auto* item = new TMenuItem(menu.get());
      item->SetCaption(captions[i]);
      // Items 0 to 3 measure 20, 24, 28 and 32 pixels high.
      item->OnMeasureItem = [i](TObject*, TCanvas&, int&, int& h) { h = 20 + 4 * i; };
      item->OnAdvancedDrawItem = [this](TObject* s, TCanvas& c, const TRect& r, TOwnerDrawState st) {
        drawn.push_back({static_cast<TMenuItem*>(s)->Caption(), r, st});
        // Blue means selected, light grey disabled and green otherwise, so the pixel at each
        // rectangle's middle shows which state was painted.
        c.Brush.Color = (st & odSelected) ? RGB(0, 0, 255) : (st & odDisabled) ? RGB(200, 200, 200) : RGB(0, 255, 0);
        c.FillRect(r);
      };
      item->OnClick = [this, i](TObject*) { clicked.push_back(i); };
      menu->Add(item);
      items.push_back(item);
    }
  }
  std::unique_ptr<TPopupMenu> menu;
  std::vector<TMenuItem*> items;
  std::vector<Drawn> drawn;
  std::vector<int> clicked;
};

TEST_F(OwnerMenu, ItemsTakeTheirMeasuredHeightsOneBelowTheOther) {
  int top = -1;
  int width = -1;
  for (int i = 0; i < 4; ++i) {
    const TRect r = menu->ItemRect(i);
    EXPECT_EQ(r.Height(), 20 + 4 * i) << i;
    if (top >= 0) EXPECT_EQ(r.Top, top) << i;
    if (width >= 0) EXPECT_EQ(r.Width(), width) << "one column, one width";
    top = r.Bottom;
    width = r.Width();
  }
  // The widest caption (its trailing blanks count) sets the width.
  TCanvas canvas;
  canvas.Font = menu->Font;
  EXPECT_GE(width, canvas.TextWidth("Select All   "));
  // A hidden item gets an empty rectangle and takes no room, so item 2 starts where item 0 ends.
  items[1]->SetVisible(false);
  EXPECT_TRUE(menu->ItemRect(1).IsEmpty());
  EXPECT_EQ(menu->ItemRect(2).Top, menu->ItemRect(0).Bottom);
}

TEST_F(OwnerMenu, EachItemPaintsItselfWithItsState) {
  items[3]->SetEnabled(false);
  bool shownBefore = true;
  // OnPopup must find the menu not yet shown, and the font size it sets must reach the widget's
  // font.
  menu->OnPopup = [&](TObject*) {
    shownBefore = menu->IsShown();
    menu->Font.Size = 10;  // still in time for this showing
  };
  menu->Popup(100, 100);
  EXPECT_FALSE(shownBefore);
  EXPECT_EQ(menu->MenuWidget()->font().pixelSize(), menu->Font.PixelSize());
  QMenu* w = menu->MenuWidget();
  ASSERT_TRUE(menu->IsShown());
  // Item 2 becomes the active action and so is painted as selected. The grab paints the menu,
  // calling each visible item's handler once.
  w->setActiveAction(items[2]->Action());
  const QImage img = w->grab().toImage();
  ASSERT_EQ(drawn.size(), 4u);
  for (const Drawn& d : drawn) {
    const QPoint mid((d.rect.Left + d.rect.Right) / 2, (d.rect.Top + d.rect.Bottom) / 2);
    const QColor c = img.pixelColor(mid);
    if (d.caption == "Select All   ") {
      EXPECT_TRUE(d.state & odSelected);
      EXPECT_EQ(c, QColor(0, 0, 255));
    } else if (d.caption.empty()) {
      EXPECT_TRUE(d.state & odDisabled);
      EXPECT_EQ(c, QColor(200, 200, 200));
    } else {
      EXPECT_EQ(d.state, 0u) << d.caption;
      EXPECT_EQ(c, QColor(0, 255, 0)) << d.caption;
    }
  }
  // Choosing an item runs its click and closes the menu; a disabled one cannot be chosen.
  items[1]->Action()->trigger();
  // Item 3 is disabled, so only item 1's click is logged.
  items[3]->Action()->trigger();
  EXPECT_EQ(clicked, std::vector<int>{1});
  menu->CloseMenu();
  EXPECT_FALSE(menu->IsShown());
}

TEST_F(OwnerMenu, ItemsFreedBeforeOrAfterTheirMenu) {
  // Freeing an item removes both the item and its QAction from the menu.
  delete items[0];
  EXPECT_EQ(menu->Count(), 3);
  EXPECT_EQ(menu->MenuWidget()->actions().size(), 3);
  auto* lateOwner = new TComponent(nullptr);
  auto* item = new TMenuItem(lateOwner);
  menu->Add(item);
  // Resetting the menu first unlinks the remaining item, so its later SetCaption and the freeing
  // of lateOwner run with no menu behind them.
  menu.reset();
  item->SetCaption("still fine");  // its menu is gone; nothing dangles
  delete lateOwner;
}

}  // namespace
}  // namespace vcl
