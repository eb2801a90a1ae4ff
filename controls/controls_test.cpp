/*
 * Tests of the control library on the fixture's white form: DPI scaling with half-to-even
 * rounding, rescaling of children by exact class, swipes, glyph rows chosen by button and box
 * state, click tolerance on release, radio grouping, edit colours and line placement, size-grip
 * geometry and hit codes, picture tiles, mask overlays and label fonts. Each test builds controls
 * on the form, drives them with synthetic mouse events or setters, then reads properties or grabs
 * the form's pixels. SetFactor writes global monitor settings, so controls built after it take
 * that factor. Tests that change the factor or add resource configs set them back at the end.
 */
#include <QPainter>
#include <QTest>

#include "controls/button5.h"
#include "controls/controls_test_support.h"
#include "controls/iphone_image.h"
#include "controls/orb_box.h"
#include "controls/orb_edits.h"
#include "controls/orb_label.h"
#include "controls/orb_panel.h"
#include "controls/size_grip.h"
#include "foundation/common_controller.h"
#include "foundation/gui/resources.h"
#include "foundation/language_manager.h"

namespace lumora {
namespace {

using testing::ControlFixture;
using testing::SetFactor;

// A strip of n rows of w x h, row i filled with colours[i].
std::unique_ptr<vcl::TBitmap> Strip(int w, int h, std::initializer_list<QColor> colours) {
  // The image is h times the number of colours high, and each row is painted below the one before.
  // For example, Strip(5, 10, {red, green, blue, gray}) is 5 x 40, with red in rows 0 to 9 and
  // gray in rows 30 to 39.
  QImage img(w, h * static_cast<int>(colours.size()), QImage::Format_ARGB32_Premultiplied);
  QPainter p(&img);
  int i = 0;
  // The post-increment starts the first colour at y = 0; every row is filled, so no pixel of the
  // new image is left unset.
  for (const QColor& c : colours) p.fillRect(0, h * i++, w, h, c);
  p.end();
  auto b = std::make_unique<vcl::TBitmap>();
  b->Assign(img);
  return b;
}

// Each expected size is the 1x size times the factor, rounded half to even. For example, 101 x
// 1.25 = 126.25 gives 126, and 101 x 1.5 = 151.5 gives 152, the even neighbour. The tiles start
// from 68 and the person from 100 at 1x.
TEST_F(ControlFixture, SizesScaleWithHalvesToEven) {
  const struct {
    double f;
    int panel101, tile, person;
  } cases[] = {{1, 101, 68, 100}, {1.25, 126, 85, 125}, {1.5, 152, 102, 150}, {2, 202, 136, 200}};
  for (const auto& c : cases) {
    SetFactor(c.f);
    auto* panel = new TOrbPanel(form);
    panel->SetWidthDPIIndependent(101);
    EXPECT_EQ(panel->Width(), c.panel101) << c.f;
    // Built with no owner, these controls take their default size for whatever factor SetFactor
    // last set.
    TiPhoneImageSelect tile(nullptr);
    EXPECT_EQ(tile.Width(), c.tile);
    EXPECT_EQ(tile.Height(), c.tile);
    TiPhoneImagePerson person(nullptr);
    EXPECT_EQ(person.Width(), c.person);
    delete panel;
  }
  SetFactor(1.5);
  TOrbPanel panel(nullptr);
  // The other way round: a pixel width written at 1.5 is stored as 151 / 1.5 = 100.67, which
  // rounds to a DPI-independent 101.
  panel.SetWidth(151);  // 100.67 rounds to 101
  EXPECT_EQ(panel.WidthDPIIndependent(), 101);
}

// Adds nothing to TOrbPanel; it only shows that a layout pass picks controls by exact class, so a
// subclass is not rescaled.
class DerivedPanel : public TOrbPanel {
 public:
  using TOrbPanel::TOrbPanel;
};

// Every control is built at 1x, and the factor becomes 2 before SetInitedDPI(true) runs the
// layout. A panel with autosize on DPI change turned off keeps its 40-pixel width, yet its font
// and children are still scaled.
TEST_F(ControlFixture, ChildrenAreRescaledByTheirExactClass) {
  auto* outer = new TOrbPanel(form);
  outer->SetParent(form);
  auto* fixed = new TOrbPanel(form);
  fixed->SetParent(outer);
  fixed->SetWidthDPIIndependent(40);
  fixed->SetAutosizeOnDPIChange(false);
  auto* button = new TButton5(form);
  button->SetParent(fixed);
  button->SetWidthDPIIndependent(50);
  button->SetHeightDPIIndependent(20);
  auto* derived = new DerivedPanel(form);
  derived->SetParent(outer);
  derived->SetWidthDPIIndependent(40);
  auto* label = new TOrbLabel(form);
  label->SetParent(outer);
  SetFactor(2);
  EXPECT_FALSE(outer->InitedDPI());
  outer->SetInitedDPI(true);
  EXPECT_TRUE(outer->InitedDPI());
  EXPECT_EQ(fixed->Width(), 40);                // keeps its size ...
  EXPECT_EQ(fixed->Font().PixelsPerInch, 192);  // ... but takes the new DPI
  EXPECT_EQ(button->Width(), 100);              // and its children are re-scaled
  EXPECT_EQ(button->Height(), 40);
  EXPECT_EQ(derived->Width(), 40);  // a derived class is left alone
  EXPECT_EQ(derived->Font().PixelsPerInch, 96);
  EXPECT_EQ(label->Font().PixelsPerInch, 192);

  // The language flag is separate from the DPI flag and can be cleared again after it is set.
  EXPECT_FALSE(outer->InitedLanguage());
  outer->SetInitedLanguage(true);
  EXPECT_TRUE(outer->InitedLanguage());
  outer->SetInitedLanguage(false);
  EXPECT_FALSE(outer->InitedLanguage());
}

// A swipe needs more than 50 pixels of horizontal travel from the press. From 200, a move to 150
// is 50 and fires nothing, while 149 is 51 and fires OnDragLeft. The further move to 20 does not
// fire a second time within the same press.
TEST_F(ControlFixture, PanelReportsSwipesOnceFromFiftyOnePixels) {
  auto* panel = new TOrbPanel(form);
  panel->SetParent(form);
  panel->SetBounds(0, 0, 400, 100);
  int left = 0, right = 0;
  panel->OnDragLeft = [&](vcl::TObject*) { ++left; };
  panel->OnDragRight = [&](vcl::TObject*) { ++right; };
  QWidget* w = panel->Widget();
  QTest::mousePress(w, Qt::LeftButton, {}, QPoint(200, 50));
  QTest::mouseMove(w, QPoint(150, 50));  // 50 to the left: nothing
  EXPECT_EQ(left, 0);
  QTest::mouseMove(w, QPoint(149, 50));
  QTest::mouseMove(w, QPoint(20, 50));
  EXPECT_EQ(left, 1);
  QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(20, 50));
  QTest::mousePress(w, Qt::LeftButton, {}, QPoint(100, 50));
  // A new press resets the origin: 100 to 151 is 51 to the right, which fires OnDragRight once.
  QTest::mouseMove(w, QPoint(151, 50));
  EXPECT_EQ(right, 1);
  QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(151, 50));
}

TEST_F(ControlFixture, PanelPaintsGlyphOrCaptionOrColour) {
  auto* panel = new TOrbPanel(form);
  panel->SetParent(form);
  panel->SetBounds(0, 0, 60, 60);
  panel->SetColor(vcl::clRed);
  panel->SetGlyphStyle(gsStretchKeepProportion);
  // The pixel at (30, 30) is the panel's centre, because the panel sits at the form's origin.
  EXPECT_EQ(Grab().pixelColor(30, 30), QColor(255, 0, 0));  // no glyph: the colour
  panel->SetGlyph(*Strip(3, 3, {Qt::blue}));
  panel->Invalidate();
  // White is the form's own background, so with a 3 x 3 glyph in this style the panel paints
  // neither the glyph nor its colour at the centre.
  EXPECT_EQ(Grab().pixelColor(30, 30), QColor(255, 255, 255));  // a glyph in this style: nothing at all
  panel->SetGlyph(*Strip(3, 3, {Qt::blue}));
  panel->SetGlyphStyle(gsSplit);
  panel->Invalidate();
  EXPECT_EQ(Grab().pixelColor(30, 30), QColor(0, 0, 255));
}

// The 40-high strip gives four rows of 10. By these expectations, red is normal, green pressed,
// blue hover and gray disabled. Form point (50, 25) is button-local (40, 15), inside the 80 x 30
// button.
TEST_F(ControlFixture, ButtonRowsFollowTheState) {
  auto* b = new TButton5(form);
  b->SetParent(form);
  b->SetBounds(10, 10, 80, 30);
  b->SetGlyph(*Strip(5, 10, {Qt::red, Qt::green, Qt::blue, Qt::gray}));  // 40 high: rows of 10
  b->SetGlyphStyle(gsStretch);
  auto colourAt = [&] { return Grab().pixelColor(50, 25); };
  EXPECT_EQ(colourAt(), QColor(Qt::red));
  // Moving over the form first lets the next move enter the button from outside, which puts it in
  // bsMouseEnter.
  QTest::mouseMove(form->Widget(), QPoint(5, 5));
  QTest::mouseMove(b->Widget(), QPoint(20, 10));
  EXPECT_EQ(b->ButtonStatus(), bsMouseEnter);
  EXPECT_EQ(colourAt(), QColor(Qt::blue));
  QTest::mousePress(b->Widget(), Qt::LeftButton, {}, QPoint(20, 10));
  EXPECT_EQ(colourAt(), QColor(Qt::green));
  QTest::mouseRelease(b->Widget(), Qt::LeftButton, {}, QPoint(20, 10));
  b->SetEnabled(false);
  EXPECT_EQ(colourAt(), QColor(Qt::gray));
  b->SetEnabled(true);
  EXPECT_EQ(colourAt(), QColor(Qt::red));
}

// The press is at local x 40, and the release at 80 + dx lands dx pixels past the button's right
// edge. Releases up to 19 past still click, while 25 past does not.
TEST_F(ControlFixture, ButtonClicksWhenReleasedNear) {
  auto* b = new TButton5(form);
  b->SetParent(form);
  b->SetBounds(100, 100, 80, 30);
  int clicks = 0;
  std::vector<std::string> order;
  b->OnClick = [&](vcl::TObject*) {
    ++clicks;
    order.push_back("click");
  };
  b->OnMouseUp = [&](vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) { order.push_back("up"); };
  const struct {
    int dx;
    bool clicks;
  } cases[] = {{0, true}, {15, true}, {19, true}, {25, false}};
  for (const auto& c : cases) {
    clicks = 0;
    QTest::mousePress(b->Widget(), Qt::LeftButton, {}, QPoint(40, 15));
    QTest::mouseRelease(b->Widget(), Qt::LeftButton, {}, QPoint(80 + c.dx, 15));
    EXPECT_EQ(clicks == 1, c.clicks) << c.dx;
  }
  // In the first case OnClick runs before OnMouseUp.
  EXPECT_EQ(order[0], "click");
  EXPECT_EQ(order[1], "up");
  b->SetEnabled(false);
  clicks = 0;
  QTest::mouseClick(b->Widget(), Qt::LeftButton, {}, QPoint(40, 15));
  EXPECT_EQ(clicks, 0);
}

// SetButtonText doubles the ampersand so that it shows literally. The text rectangle is measured
// at the FontNormal size, which the separate canvas reproduces. AutoSize then makes the width that
// text width plus 60.
TEST_F(ControlFixture, ButtonTextAmpersandsAutoSizeAndIcon) {
  auto* b = new TButton5(form);
  b->SetParent(form);
  b->SetBounds(0, 0, 200, 40);
  b->SetButtonText("Copy & Paste");
  EXPECT_EQ(b->GetText(), "Copy && Paste");
  vcl::TCanvas m;
  m.Font = b->Font();
  m.Font.Size = b->FontNormal().Size();
  EXPECT_EQ(b->TextRectOri().Width(), m.TextWidth("Copy & Paste"));
  b->SetAutoSize(true);
  EXPECT_EQ(b->Width(), b->TextRectOri().Width() + 60);

  b->SetAutoSize(false);
  b->SetBounds(0, 0, 200, 40);
  b->SetSVGIconRecord("heart-fill.svg", "", "", "", -9, 2, 24, 24);
  b->FontNormal().SetColor(vcl::clBlack);
  QImage img = Grab();
  // This is where centred text starts in the 200-wide button, rounded half to even. The scan below
  // looks only left of textLeft + 12, where the icon lies.
  const int textLeft = vcl::RoundHalfEven((200 - b->TextRectOri().Width()) / 2.0);
  // The heart is white: look for its right edge against the form's white by drawing on black.
  form->SetColor(vcl::clBlack);
  img = Grab();
  int right = -1;
  for (int x = 0; x < 200; ++x)
    for (int y = 8; y < 32; ++y)
      if (qGray(img.pixel(x, y)) > 200 && x < textLeft + 12) right = std::max(right, x);
  EXPECT_NEAR(right + 1, textLeft + 9, 2);  // the heart's drawing stops short of its view box
}

// The glyph has six 20 x 20 frames. Form point (20, 20) is box-local (10, 10), inside the frame at
// the box's left. A press toggles the selection, and the click is counted on release.
TEST_F(ControlFixture, CheckBoxFramesToggleAndClick) {
  auto* box = new TOrbBox(form);
  box->SetParent(form);
  box->SetBounds(10, 10, 120, 20);
  // Frames: unselected normal, hover, disabled; selected normal, hover, disabled.
  box->SetGlyph(*Strip(20, 20, {Qt::red, Qt::green, Qt::blue, Qt::cyan, Qt::magenta, Qt::yellow}));
  box->SetBoxText("Copy Live Photo if Exist");
  auto frameColour = [&] { return Grab().pixelColor(20, 20); };
  EXPECT_EQ(frameColour(), QColor(Qt::red));
  int clicks = 0;
  box->OnClick = [&](vcl::TObject*) { ++clicks; };
  QTest::mouseMove(box->Widget(), QPoint(5, 5));
  QTest::mousePress(box->Widget(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(box->Select());  // toggled on the press
  QTest::mouseRelease(box->Widget(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(frameColour(), QColor(Qt::cyan));
  // A double click as the system delivers it: press, release, double click, release.
  QTest::mouseClick(box->Widget(), Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseDClick(box->Widget(), Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseRelease(box->Widget(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(box->Select());  // a double click toggles once ...
  EXPECT_EQ(clicks, 3);         // ... and clicks twice
  QTest::mousePress(box->Widget(), Qt::LeftButton, {}, QPoint(5, 5));
  // Release tolerance matches the button's: 15 past the 120-wide box still clicks, 25 past does
  // not. Each press still toggles.
  QTest::mouseRelease(box->Widget(), Qt::LeftButton, {}, QPoint(120 + 15, 5));
  EXPECT_EQ(clicks, 4);
  QTest::mousePress(box->Widget(), Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseRelease(box->Widget(), Qt::LeftButton, {}, QPoint(120 + 25, 5));
  EXPECT_EQ(clicks, 4);
  box->SetEnabled(false);
  EXPECT_EQ(frameColour(), QColor(Qt::blue));  // unselected (the last press toggled it off), disabled
  box->SetSelect(true);
  EXPECT_EQ(frameColour(), QColor(Qt::yellow));
}

// Selecting a radio box clears only those of its group among the boxes that share its parent. The
// nested box is a child of the panel, so it keeps its selection despite sharing group 1.
TEST_F(ControlFixture, RadioBoxesGroupAmongDirectSiblings) {
  auto make = [&](vcl::TWinControl* parent, int group) {
    auto* r = new TOrbBox(form);
    r->SetParent(parent);
    r->SetBoxType(TOrbRadioBox);
    r->SetGroupID(group);
    return r;
  };
  auto* a = make(form, 1);
  auto* b = make(form, 1);
  auto* other = make(form, 2);
  auto* panel = new TOrbPanel(form);
  panel->SetParent(form);
  auto* nested = make(panel, 1);
  a->SetSelect(true);
  other->SetSelect(true);
  nested->SetSelect(true);
  b->SetSelect(true);
  EXPECT_FALSE(a->Select());
  EXPECT_TRUE(b->Select());
  EXPECT_TRUE(other->Select());
  EXPECT_TRUE(nested->Select());
  QTest::mouseClick(a->Widget(), Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_TRUE(a->Select());
  EXPECT_FALSE(b->Select());
  // A click on a radio box that is already selected leaves it selected.
  QTest::mouseClick(a->Widget(), Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_TRUE(a->Select());  // a radio box stays on
}

TEST_F(ControlFixture, BoxWithoutGlyphDrawsOnlyItsCaption) {
  auto* box = new TOrbBox(form);
  box->SetParent(form);
  box->SetBounds(10, 10, 120, 20);
  box->SetColor(vcl::clRed);
  // Form point (118, 12) is box-local (108, 2). It stays white, so a box with no glyph does not
  // fill its background with its colour.
  EXPECT_EQ(Grab().pixelColor(118, 12), QColor(255, 255, 255));
}

TEST_F(ControlFixture, EditColourStates) {
  auto* e = new TOrbSafeEdit(form);
  e->SetParent(form);
  // Color follows BackColor while enabled.
  e->SetBackColor(vcl::RGB(200, 220, 240));
  EXPECT_EQ(e->Color(), vcl::RGB(200, 220, 240));
  e->SetDisabledColor(vcl::RGB(90, 90, 90));
  e->SetEnabled(false);
  EXPECT_EQ(e->Color(), vcl::RGB(90, 90, 90));
  // The disabled colour is painted, not only reported. Point (5, 3) lies inside the edit.
  EXPECT_EQ(Grab().pixelColor(e->Left() + 5, e->Top() + 3), QColor(90, 90, 90));
  e->SetEnabled(true);
  EXPECT_EQ(e->Color(), vcl::clWhite);  // white until BackColor is written again
  e->SetBorderColor(vcl::clRed);
  // The border is painted on the edit's leftmost column.
  EXPECT_EQ(Grab().pixelColor(e->Left(), e->Top() + 5), QColor(255, 0, 0));

  auto* memo = new TOrbMemo(form);
  memo->SetParent(form);
  memo->SetBounds(10, 100, 150, 80);
  memo->SetColorMouseOver(vcl::RGB(240, 240, 255));
  memo->SetColorMouseLeave(vcl::clWhite);
  // The hover colour applies on mouse enter only while the memo is not focused. After DoEnter, a
  // second enter keeps the rest colour.
  memo->CMMouseEnter();
  EXPECT_EQ(memo->Color(), vcl::RGB(240, 240, 255));
  memo->DoEnter();
  memo->CMMouseEnter();
  EXPECT_EQ(memo->Color(), vcl::clWhite);  // focused: stays at rest colour
  memo->SetEnabled(false);
  EXPECT_EQ(memo->Color(), memo->ColorDisabled());
}

// The line's top is (height - font height - 6) / 2, set when the edit is parented. With a font 14
// high, (24 - 14 - 6) / 2 = 2. Making the edit 60 high afterwards leaves that top unchanged.
TEST_F(ControlFixture, SafeEditCentresItsLineOnlyWhenParented) {
  auto* e = new TOrbSafeEdit(form);
  e->SetBounds(0, 0, 120, 24);
  TFontDPIIndependent f;
  f.SetSize(14);
  e->SetFontNormal(f);
  e->SetParent(form);
  const int textHeight = QFontMetrics(e->Font().ToQFont()).height();
  EXPECT_EQ(e->EditRect().Top, (24 - textHeight - 6) / 2);
  const int top = e->EditRect().Top;
  e->SetBounds(0, 0, 120, 60);
  EXPECT_EQ(e->EditRect().Top, top);
}

TEST_F(ControlFixture, SizeGripRectanglesAndHitCodes) {
  form->SetBounds(0, 0, 1000, 700);
  TSizeGrip corner(form);
  // At 1.5 the corner grip is 27 square (973 to 1000), which is 18 scaled. The right grip is 12
  // wide and stops at 673, where the corner begins.
  corner.SetDPIAdjustExtended(1.5);
  EXPECT_EQ(corner.GripRect(), vcl::Rect(973, 673, 1000, 700));
  EXPECT_EQ(corner.HitTest(980, 690), HTBOTTOMRIGHT);
  EXPECT_EQ(corner.HitTest(900, 690), HTNOWHERE);
  TSizeGrip right(form);
  right.SetStyle(sgsRight);
  right.SetDPIAdjustExtended(1.5);
  EXPECT_EQ(right.GripRect(), vcl::Rect(988, 0, 1000, 673));
  EXPECT_EQ(right.HitTest(990, 10), HTRIGHT);
  const struct {
    TSizeGripStyle style;
    int x, y, code;
  } cases[] = {{sgsLeft, 3, 300, HTLEFT}, {sgsTop, 500, 3, HTTOP}, {sgsBottom, 500, 697, HTBOTTOM}};
  // Each grip in the loop is built after the earlier ones. The resize to 701 and back triggers the
  // size change that applies its style.
  for (const auto& c : cases) {
    TSizeGrip g(form);
    g.SetStyle(c.style);  // takes effect at the next size change
    form->SetBounds(0, 0, 1000, 701);
    form->SetBounds(0, 0, 1000, 700);
    EXPECT_EQ(g.HitTest(c.x, c.y), c.code);
  }
  // A disabled grip is unhooked and reports HTNOWHERE even inside its rectangle.
  corner.SetEnabled(false);
  EXPECT_FALSE(corner.Hooked());
  EXPECT_EQ(corner.HitTest(980, 690), HTNOWHERE);
  corner.SetEnabled(true);
  EXPECT_TRUE(corner.Hooked());
  // Only the corner paints: its ridges are not the form's white.
  const QImage img = Grab();
  bool ridge = false;
  // The scan covers the 17 pixels left of the bottom-right corner on the last row, where the
  // corner grip paints ridges. Column 994 at row 300 is inside the right grip, which paints
  // nothing.
  for (int k = 1; k < 18; ++k) ridge |= img.pixelColor(999 - k, 699) != QColor(255, 255, 255);
  EXPECT_TRUE(ridge);
  EXPECT_EQ(img.pixelColor(994, 300), QColor(255, 255, 255));
}

TEST_F(ControlFixture, GripLetsGoOfAFreedTarget) {
  // Neither the grip nor the panel has an owner, so deleting the panel alone is what must clear
  // the grip's target and unhook it.
  TSizeGrip grip(nullptr);
  auto* panel = new TOrbPanel(nullptr);
  grip.SetTargetControl(panel);
  EXPECT_TRUE(grip.Hooked());
  delete panel;
  EXPECT_EQ(grip.TargetControl(), nullptr);
  EXPECT_FALSE(grip.Hooked());
}

TEST_F(ControlFixture, TileCropsAndStretches) {
  QImage src(200, 100, QImage::Format_RGB32);
  src.fill(Qt::red);
  QPainter(&src).fillRect(100, 0, 100, 100, Qt::blue);
  vcl::TBitmap bmp;
  bmp.Assign(src);
  auto* stretched = new TiPhoneImageSelect(form);
  stretched->SetParent(form);
  // SetSourceBitmap reduces the 200 x 100 source to the 68-wide tile bitmap. Writing Bitmap
  // directly, as below, shows the crop instead.
  stretched->SetSourceBitmap(bmp);
  EXPECT_EQ(stretched->Bitmap.Width(), 68);
  auto* cropped = new TiPhoneImageSelect(form);
  cropped->SetParent(form);
  cropped->SetLeft(100);
  cropped->Bitmap.Assign(src);
  const QImage img = Grab();
  EXPECT_EQ(img.pixelColor(60, 30), QColor(Qt::blue));       // right half stretched into the square
  EXPECT_EQ(img.pixelColor(100 + 60, 30), QColor(Qt::red));  // left 100 x 100 square only
  cropped->SetSelected(true);
  const QImage sel = Grab();
  EXPECT_NE(sel.pixelColor(100 + 30, 30), QColor(Qt::red));                                  // tinted
  // The 22-pixel badge ends 3 inside the 68 tile, so it starts at 68 - 3 - 22 = 43. The sample is
  // 11 pixels in and 5 down from there: x 154 on the form, y 48.
  EXPECT_EQ(sel.pixelColor(100 + 68 - 3 - 22 + 11, 68 - 3 - 22 + 5), QColor(45, 127, 249));  // the check badge
}

TEST_F(ControlFixture, SelectedTileBadgeGrowsWithTheFactor) {
  // Registers both mask resources for factors 1, 1.5 and 2; the erase calls at the end remove them
  // again.
  for (const char* name : {"MASKBACKIMAGEPNG", "MASKPNG"}) AddResourceConfig(name, {1, 1.5, 2}, false);
  struct Case {
    double f;
    int side, badge;
  } cases[] = {{1, 68, 22}, {1.5, 102, 33}, {2, 136, 44}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f);
    SetFactor(c.f);
    auto* tile = new TiPhoneImageSelect(form);
    tile->SetParent(form);
    QImage red(c.side, c.side, QImage::Format_RGB32);
    red.fill(Qt::red);
    tile->Bitmap.Assign(red);
    tile->SetSelected(true);
    const QImage img = Grab();
    // The badge ends 3 inside the tile's corner; its blue disc fills most of its square.
    const int left = c.side - 3 - c.badge, middle = c.side - 3 - c.badge / 2;
    EXPECT_EQ(img.pixelColor(left + c.badge * 35 / 100, middle - c.badge * 30 / 100), QColor(45, 127, 249));
    EXPECT_NE(img.pixelColor(left - 2, middle), QColor(45, 127, 249));
    delete tile;
  }
  SetFactor(1);
  TCommonController::GetInstance()->MutableResourceConfigs().erase("MASKPNG");
  TCommonController::GetInstance()->MutableResourceConfigs().erase("MASKBACKIMAGEPNG");
}

// Counts every Paint call before passing it on, so a test can see how often the tile repaints.
class CountingTile : public TiPhoneImageSelect {
 public:
  using TiPhoneImageSelect::TiPhoneImageSelect;
  int paints = 0;

 protected:
  void Paint() override {
    ++paints;
    TiPhoneImageSelect::Paint();
  }
};

TEST_F(ControlFixture, SelectingTwiceRepaintsOnce) {
  auto* tile = new CountingTile(form);
  tile->SetParent(form);
  // This flushes the paint that comes from showing the tile, so the count measures only the
  // SetSelected calls.
  QApplication::processEvents();
  tile->paints = 0;
  tile->SetSelected(true);
  tile->SetSelected(true);
  // The first call must repaint without any event processing. The second call, with an unchanged
  // value, must not repaint.
  EXPECT_EQ(tile->paints, 1);
}

TEST_F(ControlFixture, FaceTileNameBoxAndPressedInset) {
  auto* person = new TiPhoneImagePerson(form);
  person->SetParent(form);
  QImage face(100, 100, QImage::Format_RGB32);
  face.fill(Qt::darkGreen);
  vcl::TBitmap holder;
  holder.Assign(face);
  std::string png;
  vcl::TPngImage p;
  p.Assign(face);
  p.SaveToBytes(png);
  rtl::TMemoryStream stream;
  stream.WriteBuffer(png.data(), static_cast<int64_t>(png.size()));
  // The face goes in as PNG bytes through a memory stream, the form SetBitmap reads.
  person->SetBitmap(stream);
  person->SetDisplayName("A name long enough to need three lines of text here");
  vcl::TCanvas c;
  c.Font = person->Canvas().Font;
  vcl::TRect two{0, 0, 100 - 16, 0};
  const int twoLines = c.DrawText("Two\r\nLines", two, vcl::DT_CALCRECT | vcl::DT_WORDBREAK | vcl::DT_NOPREFIX);
  // The long name is cut to the height of two lines, measured with word breaking in the tile's
  // width less 16 (84). Its rectangle ends 6 above the 100-high tile's bottom, at 94.
  EXPECT_EQ(person->DisplayNameRect.Height(), twoLines);
  EXPECT_EQ(person->DisplayNameRect.Bottom, 100 - 6);
  EXPECT_EQ(Grab().pixelColor(1 + 12, 1), QColor(Qt::darkGreen));
  // The person is windowless, so the press goes to the form at a point inside the person's 100 x
  // 100 area at the origin.
  QTest::mousePress(form->Widget(), Qt::LeftButton, {}, QPoint(50, 30));
  EXPECT_TRUE(person->MouseIsDown());
  EXPECT_EQ(Grab().pixelColor(50, 1), QColor(255, 255, 255));  // inset by 2 px
  QTest::mouseRelease(form->Widget(), Qt::LeftButton, {}, QPoint(50, 30));
  EXPECT_EQ(Grab().pixelColor(50, 1), QColor(Qt::darkGreen));
}

TEST_F(ControlFixture, MaskOverlayOnlyOverRegisteredControls) {
  auto* a = new TOrbPanel(form);
  a->SetName("PanelTop");
  a->SetParent(form);
  a->SetBounds(0, 0, 50, 50);
  a->SetColor(vcl::clWhite);
  auto* b = new TOrbPanel(form);
  b->SetName("PanelOther");
  b->SetParent(form);
  b->SetBounds(60, 0, 50, 50);
  b->SetColor(vcl::clWhite);
  TCommonController* c = TCommonController::GetInstance();
  c->AddControlNeedMask("PanelTop", AsIControl(a));
  c->SetControlsIsAvailable(true);
  c->RepaintControlsNeedMask();
  const QImage img = Grab();
  // Only the panel registered under its name gets the overlay, which pulls its red channel below
  // 200. The unregistered panel stays pure white.
  EXPECT_LT(img.pixelColor(25, 25).red(), 200);
  EXPECT_EQ(img.pixelColor(85, 25), QColor(255, 255, 255));
  // With masks turned off and the name removed, the registered panel paints plain white again.
  c->SetControlsIsAvailable(false);
  c->DelControlNeedMask("PanelTop");
  EXPECT_EQ(Grab().pixelColor(25, 25), QColor(255, 255, 255));
}

TEST_F(ControlFixture, LabelKeepsItsFontAt96Dpi) {
  auto* label = new TOrbLabel(form);
  label->SetParent(form);
  label->FontDI().SetSize(12);
  // Writing the DPI-independent font does not reach Font until SyncFontDI or a paint copies it.
  EXPECT_NE(label->Font().Size, 12);  // not until painted or synchronised
  label->SyncFontDI();
  EXPECT_EQ(label->Font().Size, 12);
  label->SetAutoSize(true);
  label->SetWordWrap(true);
  label->SetCaption("one two three four five six seven eight");
  // Width is fixed at 200 and height comes from the wrapped caption; 0 leaves the height to the
  // text.
  label->SetAutoSizeWidthAndHeight(200, 0);
  EXPECT_EQ(label->Width(), 200);
  EXPECT_GT(label->Height(), 0);
}

}  // namespace
}  // namespace lumora
