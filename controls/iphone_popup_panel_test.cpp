// The speech-bubble popup: where it goes (a table over factors and monitor edges), its items' geometry, its
// skin pieces, separators and arrow on screen, the press that a drag cancels, and that it never takes the
// focus from the main window and closes on a press outside and on Escape.
#include <QApplication>
#include <QGuiApplication>
#include <QShortcut>
#include <QTest>
#include <QWindow>

#include "controls/controls_test_support.h"
#include "controls/iphone_popup_panel.h"
#include "controls/orb_panel.h"
#include "foundation/gui/resources.h"

namespace lumora {
namespace {

using testing::ControlFixture;
using testing::SetFactor;

TEST(PlaceBubble, KeepsArrowAndBodyOnTheMonitor) {
  const vcl::TRect screen{0, 0, 1000, 800}, second{1920, 0, 3200, 1024}, shortScreen{0, 0, 1000, 1000};
  // Expectations worked out by hand: k = Round(17f) div 2, e = Round(8f) + k, bar Round(31f), arrow Round(6f).
  const struct {
    const char* what;
    double f;
    vcl::TPoint tip;
    int width;
    vcl::TRect monitor;
    vcl::TPoint topLeft, left, right, point;
  } cases[] = {
      {"middle", 1, {500, 300}, 100, screen, {450, 263}, {42, 30}, {58, 30}, {50, 37}},
      {"left edge", 1, {3, 300}, 100, screen, {1, 263}, {12, 30}, {28, 30}, {20, 37}},
      {"right edge", 1, {995, 300}, 100, screen, {899, 263}, {72, 30}, {88, 30}, {80, 37}},
      {"second monitor's left edge", 1.25, {1925, 500}, 120, second, {1921, 453}, {14, 38}, {34, 38}, {24, 47}},
      {"above the top", 2, {2000, 40}, 100, second, {1950, 0}, {33, 61}, {67, 61}, {50, 74}},
      {"below the bottom", 1.5, {500, 1020}, 100, shortScreen, {450, 944}, {37, 45}, {63, 45}, {50, 55}},
      {"wider than the monitor", 1, {50, 300}, 200, {0, 0, 150, 800}, {-51, 263}, {93, 30}, {109, 30}, {101, 37}},
  };
  for (const auto& c : cases) {
    const TBubblePlacement p = PlaceBubble(c.tip, c.width, c.f, c.monitor);
    EXPECT_EQ(p.TopLeft, c.topLeft) << c.what;
    EXPECT_EQ(p.Arrow[0], c.left) << c.what;
    EXPECT_EQ(p.Arrow[1], c.right) << c.what;
    EXPECT_EQ(p.Arrow[2], c.point) << c.what;
  }
}

// Arial at the monitor's DPI, as the popup measures its items.
int TextWidth(const std::string& text, int size) {
  vcl::TCanvas c;
  c.Font.Name = "Arial";
  c.Font.Size = size;
  c.Font.Style = vcl::fsBold;
  c.Font.PixelsPerInch = MonitorDpiY();
  vcl::TRect r{0, 0, 0, 0};
  c.DrawText(text, r, vcl::DT_CALCRECT | vcl::DT_SINGLELINE);
  return r.Width();
}

TEST_F(ControlFixture, PopupItemsLieSideBySideAtEachFactor) {
  for (double f : {1.0, 1.25, 1.5, 2.0}) {
    SetFactor(f);
    const int pad = vcl::RoundHalfEven(8 * f), bar = vcl::RoundHalfEven(31 * f);
    TiPhonePopupPanel popup(nullptr);
    popup.SetTexts({"Remove", "Open Directory"});
    popup.AddActionRecord({"More", ipatOpenDir, "/tmp", ""});
    ASSERT_EQ(popup.ItemCount(), 3);
    ASSERT_EQ(popup.Actions.size(), 3u);
    EXPECT_TRUE(popup.Actions[0].ActionName.empty());  // SetTexts resets the records
    const int widths[] = {TextWidth("Remove", 10), TextWidth("Open Directory", 10), TextWidth("More", 9)};
    int x = 0;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(popup.ItemRect(i), (vcl::TRect{x, 0, x + 2 * pad + widths[i], bar})) << f << " item " << i;
      EXPECT_EQ(popup.ItemTextRect(i).Left, x + pad);
      x += 2 * pad + widths[i];
    }
    EXPECT_EQ(popup.Width(), x) << f;
    EXPECT_EQ(popup.Height(), vcl::RoundHalfEven(37 * f)) << f;
    popup.Clear();
    popup.AddActionRecord({"Open Directory", ipatOpenDir, "", ""});
    EXPECT_EQ(popup.ItemCount(), 1);
    EXPECT_EQ(popup.Width(), 2 * pad + TextWidth("Open Directory", 9));
  }
}

struct PopupFixture : ControlFixture {
  PopupFixture() {
    AddResourceConfig("POPUP_IOS7", {1, 1.5, 2}, false);
    popup = new TiPhonePopupPanel(form);
    popup->SetParent(form);
    popup->ResourceName = "POPUP_IOS7";
  }
  QImage GrabPopup() {
    QApplication::processEvents();
    return popup->Widget()->grab().toImage();
  }
  // The skin's bubble colour of a state, where the arrow takes it from.
  QColor SkinColour(bool pressed) {
    const QImage& skin = GetResourcePNG("POPUP_IOS7", isptApp)->Image();
    return skin.pixelColor(skin.width() / 2, (pressed ? skin.height() / 2 : 0) + skin.height() / 2 - 13);
  }
  TiPhonePopupPanel* popup;
};

TEST_F(PopupFixture, DrawsCapsSeparatorsAndArrowInTheItemsColour) {
  for (double f : {1.0, 2.0}) {
    SetFactor(f);
    const int bar = vcl::RoundHalfEven(31 * f), arrow = vcl::RoundHalfEven(6 * f);
    popup->SetTexts({"Remove", "Open Directory", "More"});
    popup->SetPos(200, 150);
    popup->ShowWindow();
    vcl::TMouseMsg down{vcl::ssLeft, popup->ItemRect(1).Left + 5, 10};
    popup->WMLButtonDown(down);  // the middle item pressed, over the arrow
    ASSERT_EQ(popup->PressIndex(), 2);
    const QImage img = GrabPopup();
    const int mid = bar / 2;
    const vcl::TRect a = popup->ItemRect(0), b = popup->ItemRect(1), c = popup->ItemRect(2);
    EXPECT_EQ(img.pixelColor(a.Right - 3, mid), SkinColour(false)) << f;
    EXPECT_EQ(img.pixelColor(b.Left + 3, mid), SkinColour(true)) << f;
    EXPECT_EQ(img.pixelColor(c.Left + 3, mid), SkinColour(false)) << f;
    EXPECT_EQ(img.pixelColor(a.Right - 1, mid), QColor(91, 91, 91)) << f;
    EXPECT_EQ(img.pixelColor(b.Left, mid), QColor(151, 151, 151)) << f;
    EXPECT_EQ(img.pixelColor(b.Right - 1, mid), QColor(91, 91, 91)) << f;
    EXPECT_EQ(img.pixelColor(c.Left, mid), QColor(151, 151, 151)) << f;
    // The arrow leaves from the pressed item, in its colour, and the window's shape is bar and arrow.
    const vcl::TPoint tip = popup->ArrowPoints()[2];
    ASSERT_TRUE(b.Left < tip.X && tip.X < b.Right);
    EXPECT_EQ(img.pixelColor(tip.X, bar + arrow / 2), SkinColour(true)) << f;
    EXPECT_EQ(tip, (vcl::TPoint{form->ClientToScreen({200, 150}).X - popup->Left(), bar + arrow}));
    const QRegion shape = popup->Widget()->mask();
    EXPECT_TRUE(shape.contains(QPoint(tip.X, bar + 1)));
    EXPECT_TRUE(shape.contains(QPoint(popup->Width() / 2, mid)));
    EXPECT_FALSE(shape.contains(QPoint(0, 0)));                 // a rounded corner
    EXPECT_FALSE(shape.contains(QPoint(a.Left + 2, bar + 2)));  // below the bar, away from the arrow
    vcl::TMouseMsg up{0, down.X, down.Y};
    popup->WMLButtonUp(up);
  }
}

TEST_F(PopupFixture, OneItemHasBothCapsAndNoSeparator) {
  popup->SetTexts({"Open Directory"});
  popup->SetPos(200, 150);
  popup->ShowWindow();
  const QImage img = GrabPopup();
  const vcl::TRect r = popup->ItemRect(0);
  const QColor bubble = SkinColour(false);
  for (int x : {r.Left + 8, r.Left + 10, r.Right - 9, r.Right - 1 - 8}) EXPECT_EQ(img.pixelColor(x, 3), bubble) << x;
  EXPECT_TRUE(popup->Widget()->mask().contains(QPoint(r.Right - 3, 15)));
  // The caps are round: the window's shape leaves the corners out.
  EXPECT_FALSE(popup->Widget()->mask().contains(QPoint(r.Left, 0)));
  EXPECT_FALSE(popup->Widget()->mask().contains(QPoint(r.Right - 1, 0)));
}

TEST_F(PopupFixture, WithoutSkinNothingOfItsOwnIsDrawn) {
  popup->ResourceName.clear();
  popup->SetTexts({"Open Directory"});
  popup->SetPos(200, 150);
  popup->ShowWindow();
  EXPECT_TRUE(popup->Visible());
  EXPECT_FALSE(popup->Widget()->mask().isEmpty());
  const QImage img = GrabPopup();
  for (int x = 0; x < img.width(); x += 3)
    for (int y = 0; y < img.height(); y += 3) ASSERT_NE(img.pixelColor(x, y), SkinColour(false)) << x << "," << y;
}

TEST_F(PopupFixture, ClickReportsTheItemUnlessTheButtonMovedAway) {
  popup->SetTexts({"Remove", "Open Directory"});
  popup->SetPos(200, 150);
  popup->ShowWindow();
  int seen = -1;
  popup->OnClick = [&](vcl::TObject*) { seen = popup->PressIndex(); };
  QWidget* w = popup->Widget();
  const QPoint start(popup->ItemRect(1).Left + 20, 12);
  const struct {
    int dx, dy, index;
  } cases[] = {{0, 0, 2}, {3, 0, 2}, {-3, 3, 2}, {4, 0, 0}, {-4, 0, 0}, {0, 4, 0}, {0, -4, 0}};
  for (const auto& c : cases) {
    seen = -1;
    QTest::mousePress(w, Qt::LeftButton, {}, start);
    EXPECT_EQ(popup->PressIndex(), 2);
    QTest::mouseMove(w, start + QPoint(c.dx, c.dy));
    QTest::mouseRelease(w, Qt::LeftButton, {}, start + QPoint(c.dx, c.dy));
    EXPECT_EQ(seen, c.index) << c.dx << "," << c.dy;
    EXPECT_EQ(popup->PressIndex(), 0);
  }
  // A release far from the press, with no move reported before it, is no press of the item either.
  seen = -1;
  QTest::mousePress(w, Qt::LeftButton, {}, start);
  QTest::mouseRelease(w, Qt::LeftButton, {}, start + QPoint(12, 0));
  EXPECT_EQ(seen, 0);
}

TEST_F(PopupFixture, PointsAtTheSendersTopCentre) {
  auto* holder = new TOrbPanel(form);
  holder->SetParent(form);
  holder->SetBounds(100, 120, 200, 100);
  auto* sender = new TOrbPanel(holder);
  sender->SetParent(holder);
  sender->SetBounds(30, 40, 51, 20);  // three levels below the form
  popup->SetTexts({"Open Directory"});
  popup->SetPos(sender);
  const vcl::TPoint expected = sender->ClientToScreen({26, 0});  // Round(51 / 2) is 26 (halves to even)
  const vcl::TPoint tip = popup->ArrowPoints()[2];
  EXPECT_EQ((vcl::TPoint{popup->Left() + tip.X, popup->Top() + tip.Y}), expected);
  popup->SetPos(10, 200);  // the form's client coordinates
  const vcl::TPoint formPoint = form->ClientToScreen({10, 200});
  EXPECT_EQ(popup->Top() + popup->ArrowPoints()[2].Y, formPoint.Y);
  EXPECT_GE(popup->Left() + popup->ArrowPoints()[2].X, formPoint.X);  // kept off the monitor's edge
}

TEST_F(PopupFixture, NeverTakesTheFocusAndClosesOnEscapeAndOutsidePress) {
  QApplication::processEvents();
  QWindow* mainWindow = form->Widget()->windowHandle();
  ASSERT_EQ(QGuiApplication::focusWindow(), mainWindow);
  popup->SetTexts({"Open Directory"});
  popup->SetPos(200, 150);
  popup->ShowWindow();
  QApplication::processEvents();
  EXPECT_TRUE(popup->Widget()->isVisible());
  EXPECT_EQ(QGuiApplication::focusWindow(), mainWindow);
  EXPECT_NE(QApplication::activeWindow(), popup->Widget());

  QTest::mouseClick(popup->Widget(), Qt::LeftButton, {}, QPoint(20, 10));  // inside: stays
  EXPECT_TRUE(popup->Visible());
  int escapesSeen = 0;
  form->OnKeyDown = [&](vcl::TObject*, uint16_t& key, vcl::TShiftState) { escapesSeen += key == 0x1B; };
  QTest::keyClick(form->Widget(), Qt::Key_Escape);
  EXPECT_FALSE(popup->Visible());
  EXPECT_FALSE(popup->Widget()->isVisible());
  EXPECT_EQ(escapesSeen, 0);  // the Escape closed the popup and went no further
  QTest::keyClick(form->Widget(), Qt::Key_Escape);
  EXPECT_EQ(escapesSeen, 1);  // without a popup it reaches the window as before
  // Nor does a shortcut of the main window take the Escape while the popup shows.
  int shortcuts = 0;
  QShortcut shortcut(QKeySequence(Qt::Key_Escape), form->Widget());
  QObject::connect(&shortcut, &QShortcut::activated, [&] { ++shortcuts; });
  popup->ShowWindow();
  QTest::keyClick(form->Widget(), Qt::Key_Escape);
  EXPECT_FALSE(popup->Visible());
  EXPECT_EQ(shortcuts, 0);
  QTest::keyClick(form->Widget(), Qt::Key_Escape);
  EXPECT_EQ(shortcuts, 1);

  popup->ShowWindow();
  EXPECT_TRUE(popup->Widget()->isVisible());
  QTest::mouseClick(form->Widget(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(popup->Visible());
  popup->HideWindow();  // hiding a hidden popup changes nothing
  EXPECT_FALSE(popup->Visible());
  popup->ShowWindow();
  form->SetLeft(form->Left() + 30);  // the window it points into moves away
  QApplication::processEvents();
  EXPECT_FALSE(popup->Visible());
}

TEST_F(PopupFixture, MayBeFreedByItsOwnClick) {
  popup->SetTexts({"Open Directory"});
  popup->SetPos(200, 150);
  popup->ShowWindow();
  int index = -1;
  popup->OnClick = [&](vcl::TObject*) {
    index = popup->PressIndex();
    delete popup;
  };
  QTest::mouseClick(popup->Widget(), Qt::LeftButton, {}, QPoint(20, 10));
  QApplication::processEvents();
  EXPECT_EQ(index, 1);
  QTest::mouseClick(form->Widget(), Qt::LeftButton, {}, QPoint(5, 5));  // no closer left behind
}

}  // namespace
}  // namespace lumora
