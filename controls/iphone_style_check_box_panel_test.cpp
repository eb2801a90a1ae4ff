// The segmented tab strip: skin geometry, layout in each display, hit tests through mapped coordinates,
// clicks, folding, partial repaints, icons and the DPI protocol.
#include <QDir>
#include <QPaintEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include "controls/controls_test_support.h"
#include "controls/iphone_style_check_box_panel.h"
#include "controls/orb_panel.h"
#include "foundation/gui/resources.h"
#include "foundation/shared_settings.h"
#include "platform/rtl/sys_utils.h"

namespace lumora {
namespace {

using testing::ControlFixture;
using testing::SetFactor;

// Faces of the five state cells of the generated skin.
const QColor kChecked(45, 127, 249), kNormal(255, 255, 255), kOver(214, 230, 254), kPressed(190, 214, 253),
    kUnavailable(243, 244, 246);

// Compares only red, green and blue, each within the tolerance, and ignores alpha. Blended edge
// pixels a few steps off a face colour still match.
bool Near(QColor a, QColor b, int tolerance = 6) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// Every strip test gets a 640 by 300 form. Make places a strip at 20,20 on the form or on the
// given parent, with the CHECKBOX_IOS7 skin and an empty short text. Its starting width of 100 is
// replaced by the strip's own layout, as the long-display test checks.
struct StripFixture : ControlFixture {
  StripFixture() { form->SetBounds(0, 0, 640, 300); }
  TiPhoneStyleCheckBoxPanel* Make(const std::vector<std::string>& texts, vcl::TWinControl* parent = nullptr) {
    auto* s = new TiPhoneStyleCheckBoxPanel(form);
    s->SetParent(parent ? parent : form);
    s->SetBounds(20, 20, 100, 28);
    s->SetResourceName("CHECKBOX_IOS7");
    s->SetTexts(texts, "");
    return s;
  }
  // Measures on a separate canvas with the strip's font at FontNormal's size, the text width to
  // which the expected segment widths add their borders.
  static int TextWidth(TiPhoneStyleCheckBoxPanel* s, const std::string& text) {
    vcl::TCanvas m;
    m.Font = s->Font();
    m.Font.Size = s->FontNormal().Size();
    return m.TextWidth(text);
  }
  // Reads the grab in form client coordinates: the strip point goes to the screen, then the form's
  // screen origin is subtracted. For a strip at 20,20 on the form, 5,14 becomes pixel 25,34.
  QColor At(TiPhoneStyleCheckBoxPanel* s, int x, int y) {
    const vcl::TPoint p = s->ClientToScreen({x, y}), origin = form->ClientToScreen({0, 0});
    return Grab().pixelColor(p.X - origin.X, p.Y - origin.Y);
  }
  // These helpers call the handlers directly rather than through Qt event delivery, so the strip's
  // state can be checked right after each call. Only Down carries the left-button flag.
  static void Down(TiPhoneStyleCheckBoxPanel* s, int x, int y) {
    vcl::TMouseMsg m{vcl::ssLeft, x, y};
    s->WMLButtonDown(m);
  }
  static void Up(TiPhoneStyleCheckBoxPanel* s, int x, int y) {
    vcl::TMouseMsg m{0, x, y};
    s->WMLButtonUp(m);
  }
  static void Move(TiPhoneStyleCheckBoxPanel* s, int x, int y) {
    vcl::TMouseMsg m{0, x, y};
    s->WMMouseMove(m);
  }
};

// The skins are built in a temporary install directory so their sizes are known. Each cell is a
// fifth of the image height (155 / 5 = 31, 150 / 5 = 30), and each border is half the cell side
// rounded down (21 / 2 = 10, 31 / 2 = 15).
TEST_F(ControlFixture, TabSkinGeometryCutsNinePiecesWithAOnePixelMiddle) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir().mkpath(dir.path() + "/Resource/skin"));
  QImage odd(21, 155, QImage::Format_ARGB32), even(20, 150, QImage::Format_ARGB32);
  odd.fill(Qt::blue);
  even.fill(Qt::blue);
  ASSERT_TRUE(odd.save(dir.path() + "/Resource/skin/TABODD.png"));
  ASSERT_TRUE(even.save(dir.path() + "/Resource/skin/TABEVEN.png"));
  // SetResourceName now finds the two PNGs under Resource/skin of the temporary directory.
  settings::SetInstalledDir(dir.path().toStdString() + "/");
  TiPhoneStyleCheckBoxPanel s(nullptr);
  s.SetResourceName("TABODD");
  EXPECT_EQ(s.BmpWidth(), 21);
  EXPECT_EQ(s.BmpHeight(), 31);
  EXPECT_EQ(s.LeftBorder(), 10);
  EXPECT_EQ(s.TopBorder(), 15);
  EXPECT_EQ(s.BubbleRect(0), vcl::Rect(0, 0, 10, 15));
  EXPECT_EQ(s.BubbleRect(4), vcl::Rect(10, 15, 11, 16));  // the 1-px middle
  EXPECT_EQ(s.BubbleRect(2), vcl::Rect(11, 0, 21, 15));
  EXPECT_EQ(s.BubbleRect(8), vcl::Rect(11, 16, 21, 31));
  // An even cell has no spare centre row, so the 1-pixel middle row is taken from row 14, the last
  // row of the top border.
  s.SetResourceName("TABEVEN");
  EXPECT_EQ(s.BmpWidth(), 20);
  EXPECT_EQ(s.BmpHeight(), 30);
  EXPECT_EQ(s.LeftBorder(), 10);
  EXPECT_EQ(s.TopBorder(), 15);
  EXPECT_EQ(s.BubbleRect(3), vcl::Rect(0, 14, 10, 15));  // the middle row moved up to be 1 px high
  EXPECT_EQ(s.BubbleRect(5), vcl::Rect(10, 14, 20, 15));
  EXPECT_EQ(s.BubbleRect(6), vcl::Rect(0, 15, 10, 30));
  s.SetResourceName("NOSUCHSKIN");  // nothing changes
  EXPECT_EQ(s.BmpWidth(), 20);
}

TEST_F(StripFixture, LongDisplayPaintsEachStateEdgeToEdge) {
  TiPhoneStyleCheckBoxPanel* s = Make({"  One  ", "  Two  ", "  Three  ", "  Four  "});
  TiPhoneStyleCheckBoxTab tab;
  ASSERT_TRUE(s->GetTab(4, tab));
  // Segment 4 is read back, marked unavailable and written back, so that it shows the unavailable
  // face.
  tab.Available = false;
  s->AddTab(tab, false, true);
  int x = 0;
  // Segments sit edge to edge from 0. Each is its text width plus 2 × 10 of border, and each
  // starts where the previous one ended.
  for (int n = 1; n <= 4; ++n) {
    const vcl::TRect r = s->SegmentRect(n);
    EXPECT_EQ(r.Left, x) << n;
    EXPECT_EQ(r.Width(), TextWidth(s, s->GetText(n)) + 20) << n;  // text and both borders of 10
    EXPECT_EQ(r.Height(), 28);
    x = r.Right;
  }
  // The 100 pixels set by Make give way to the sum of the segment widths.
  EXPECT_EQ(s->Width(), x);
  EXPECT_EQ(s->WidthTotal(), x);
  EXPECT_EQ(s->CheckIndex(), 1);
  // Hovering segment 2 and pressing segment 3 leaves the four segments in four different states:
  // checked, over, pressed and unavailable.
  Move(s, s->SegmentRect(2).Left + 8, 14);
  EXPECT_EQ(s->MouseEnterIndex(), 2);
  Down(s, s->SegmentRect(3).Left + 8, 14);
  EXPECT_EQ(s->PressIndex(), 3);
  const QColor expected[] = {kChecked, kOver, kPressed, kUnavailable};
  for (int n = 1; n <= 4; ++n) {
    // Sampling at 5 pixels in from each segment's left edge keeps the sample off the separator on
    // that edge.
    const QColor c = At(s, s->SegmentRect(n).Left + 5, 14);
    EXPECT_TRUE(Near(c, expected[n - 1])) << n << " " << c.name().toStdString();
  }
  // Separators in the skin's border colour between the segments, none at the strip's ends.
  const QColor sep = At(s, s->SegmentRect(3).Left, 14);
  // The pixel at segment 3's left edge must be blue-dominant, with blue more than 40 above red,
  // and not the white of the neighbouring faces.
  EXPECT_GT(sep.blue(), sep.red() + 40) << sep.name().toStdString();
}

TEST_F(StripFixture, ClicksCheckOnlyAvailableSegmentsReleasedOnThemselves) {
  TiPhoneStyleCheckBoxPanel* s = Make({"  One  ", "  Two  ", "  Three  "});
  std::vector<int> changes;
  s->OnChange = [&](vcl::TObject*, int index) { changes.push_back(index); };
  QWidget* w = s->Widget();
  // The centre of a segment: its horizontal midpoint at half of the 28-pixel height.
  auto centre = [&](int n) {
    const vcl::TRect r = s->SegmentRect(n);
    return QPoint((r.Left + r.Right) / 2, 14);
  };
  s->SetCheckIndexAvailable(2, false);  // all available already: nothing changes
  TiPhoneStyleCheckBoxTab tab;
  s->GetTab(3, tab);
  tab.Available = false;
  s->AddTab(tab);
  QTest::mouseClick(w, Qt::LeftButton, {}, centre(3));  // unavailable: neither pressed nor checked
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(s->CheckIndex(), 1);
  QTest::mouseClick(w, Qt::LeftButton, {}, centre(2));
  EXPECT_EQ(changes, std::vector<int>{2});
  QTest::mouseClick(w, Qt::LeftButton, {}, centre(2));  // the checked one: OnChange again
  EXPECT_EQ(changes, (std::vector<int>{2, 2}));
  // Pressing on 1 and releasing on 3 clears the press without checking either segment or
  // notifying.
  QTest::mousePress(w, Qt::LeftButton, {}, centre(1));
  EXPECT_EQ(s->PressIndex(), 1);
  QTest::mouseRelease(w, Qt::LeftButton, {}, centre(3));  // released elsewhere: nothing checked
  EXPECT_EQ(s->PressIndex(), 0);
  EXPECT_EQ(s->CheckIndex(), 2);
  EXPECT_EQ(changes.size(), 2u);
  // While FIgnoreClick is set, a click neither presses nor checks a segment.
  s->FIgnoreClick = true;
  QTest::mouseClick(w, Qt::LeftButton, {}, centre(1));
  EXPECT_EQ(s->CheckIndex(), 2);
  EXPECT_EQ(s->PressIndex(), 0);
  s->FIgnoreClick = false;
  s->SetCheckIndexAvailable(1, true);  // only segment 1 stays available
  EXPECT_FALSE(s->GetCheckIndexAvailable(2));
  EXPECT_TRUE(s->GetCheckIndexAvailable(1));
  EXPECT_TRUE(s->GetCheckIndexAvailable(9));  // no such segment
  // The quiet change adds nothing to the list. Setting the index in code then notifies even for
  // segment 3, which a click could not check.
  s->SetCheckIndexWithoutNotification(1);
  s->SetCheckIndex(3);
  EXPECT_EQ(changes.back(), 3);
  EXPECT_EQ(changes.size(), 3u);
  // A handler may free the strip it handles.
  s->SetCheckIndexAvailable(2, false);
  s->OnChange = [&](vcl::TObject*, int) { delete s; };
  // A control count of 0 shows the strip is gone. The click path must not touch the strip after a
  // handler that freed it.
  QTest::mouseClick(w, Qt::LeftButton, {}, centre(2));
  EXPECT_EQ(form->ControlCount(), 0);
}

TEST_F(StripFixture, HitTestInEachDisplayMapsScreenPointsThroughItsParents) {
  // Nesting the strip in a panel at 40,30 makes its screen position differ from its form-relative
  // bounds, so IndexAtScreen must map through both parents.
  auto* holder = new TOrbPanel(form);
  holder->SetParent(form);
  holder->SetBounds(40, 30, 560, 200);
  TiPhoneStyleCheckBoxPanel* s = Make({"  One  ", "  Second  ", "  Third one  "}, holder);
  const int w1 = s->SegmentRect(1).Width(), w2 = s->SegmentRect(2).Width(), w3 = s->SegmentRect(3).Width();
  const int HM = s->HeightMin();
  // A screen point of the strip, worked out through the form rather than the strip itself.
  auto screen = [&](int x, int y) {
    return form->ClientToScreen({holder->Left() + s->Left() + x, holder->Top() + s->Top() + y});
  };
  struct Case {
    TiPhoneStyleCheckBoxDisplayMode mode;
    TiPhoneStyleCheckBoxFoldType fold;
    int x, y, index;
  };
  const int wmax = std::max({w1, w2, w3});
  const Case cases[] = {
      {icbDisplayLong, icftNone, 0, 10, 1},
      {icbDisplayLong, icftNone, w1, 10, 1},  // a shared edge belongs to the first segment
      {icbDisplayLong, icftNone, w1 + 1, 10, 2},
      {icbDisplayLong, icftNone, w1 + w2 + w3, HM, 3},  // edges are inside
      {icbDisplayLong, icftNone, w1 + w2 + w3 + 1, 10, 0},
      {icbDisplayLong, icftNone, 5, HM + 1, 0},
      {icbDisplayShortShort, icftHorizon, 3, 3, 1},  // every segment at the origin: the first wins
      {icbDisplayShortLong, icftHorizon, w1 + 1, 10, 2},
      {icbDisplayShortLong, icftHorizon, w1 + w2 + 2, 10, 3},
      {icbDisplayShortLong, icftVertical, 5, 5, 1},
      {icbDisplayShortLong, icftVertical, wmax, HM + 3, 2},  // as wide as the widest segment
      {icbDisplayShortLong, icftVertical, 5, 2 * HM + 3, 3},
      {icbDisplayShortLong, icftVertical, wmax + 1, 5, 0},
      {icbDisplayShortLong, icftNone, 3, 3, 1},
      {icbDisplayShortShort, icftVertical, 3, 3, 1},
  };
  // Each case starts from the long display. A short-long target is reached through
  // icbDisplayShort, because that target cannot be set straight from the long display.
  for (const Case& c : cases) {
    s->SetDisplayMode(icbDisplayLong);
    s->SetFoldType(c.fold);
    if (c.mode != icbDisplayLong) s->SetDisplayMode(icbDisplayShort);
    s->SetDisplayMode(c.mode);
    EXPECT_EQ(s->IndexAtScreen(screen(c.x, c.y)), c.index) << c.mode << " " << c.fold << " " << c.x << "," << c.y;
  }
}

TEST_F(StripFixture, DisplayModeWrites) {
  TiPhoneStyleCheckBoxPanel* s = Make({"A", "B"});
  s->SetDisplayMode(icbDisplayShortLong);  // not from the long display
  EXPECT_EQ(s->CurrentDisplay(), icbDisplayLong);
  EXPECT_EQ(s->DisplayMode(), icbDisplayLong);
  // From the long display, icbDisplayShort folds to ShortShort. DisplayMode reports the requested
  // mode, while CurrentDisplay tracks folded or unfolded.
  s->SetDisplayMode(icbDisplayShort);
  EXPECT_EQ(s->CurrentDisplay(), icbDisplayShortShort);
  EXPECT_EQ(s->DisplayMode(), icbDisplayShort);
  s->SetDisplayMode(icbDisplayShortLong);
  EXPECT_EQ(s->CurrentDisplay(), icbDisplayShortLong);
  EXPECT_EQ(s->DisplayMode(), icbDisplayShort);
  s->SetDisplayMode(icbDisplayShort);  // folds again
  EXPECT_EQ(s->CurrentDisplay(), icbDisplayShortShort);
  s->SetDisplayMode(icbDisplayLong);
  EXPECT_EQ(s->CurrentDisplay(), icbDisplayLong);
}

TEST_F(StripFixture, ShortDisplaysSizeTheStripFromTheAnchoredEdge) {
  TiPhoneStyleCheckBoxPanel* s = Make({"  One  ", "  Second  ", "  Third one  "});
  const int w1 = s->SegmentRect(1).Width(), w2 = s->SegmentRect(2).Width(), w3 = s->SegmentRect(3).Width();
  const int total = w1 + w2 + w3, wmax = std::max({w1, w2, w3});
  int sizeChanges = 0;
  s->OnSizeChange = [&](vcl::TObject*) { ++sizeChanges; };
  s->SetBounds(400, 20, total, 28);
  // In the long display the size already fits, so OnSizeChange stays silent.
  s->SetLeftAndWidth();  // the long display keeps its size
  EXPECT_EQ(sizeChanges, 0);
  // With segment 2 checked, the folded display shows w2 and not w1.
  s->SetCheckIndexWithoutNotification(2);
  struct Step {
    TiPhoneStyleCheckBoxFoldType fold;
    TAnchorKind anchor;
    TiPhoneStyleCheckBoxDisplayMode mode;
    int left, width, height;
  };
  // An akRight strip keeps this right edge, so its left edge is right minus its width. akLeft
  // keeps the left edge of the step before.
  const int right = 400 + total;
  const Step steps[] = {
      {icftHorizon, akRight, icbDisplayShortShort, right - w2, w2, 28},  // only the checked one
      {icftHorizon, akRight, icbDisplayShortLong, right - total, total, 28},
      {icftVertical, akRight, icbDisplayShortLong, right - wmax, wmax, 3 * 28},  // a column
      {icftVertical, akRight, icbDisplayShortShort, right - w2, w2, 28},
      {icftVertical, akLeft, icbDisplayShortLong, right - w2, wmax, 3 * 28},  // the left edge stays
      {icftVertical, akLeft, icbDisplayShortShort, right - w2, w2, 28},
      {icftNone, akRight, icbDisplayShortLong, right - w2, w2, 28},  // no fold: the width stays
  };
  s->SetDisplayMode(icbDisplayShort);
  int expectedChanges = 0;
  for (const Step& st : steps) {
    s->SetFoldType(st.fold);
    s->SetAlignAnchor(st.anchor);
    s->SetDisplayMode(st.mode);
    // The expected count rises only when SetLeftAndWidth must move or resize the strip; an
    // unchanged size fires no OnSizeChange.
    const bool changes = s->Left() != st.left || s->Width() != st.width || s->Height() != st.height;
    s->SetLeftAndWidth();
    expectedChanges += changes ? 1 : 0;
    EXPECT_EQ(s->Left(), st.left) << st.fold << st.anchor << st.mode;
    EXPECT_EQ(s->Width(), st.width) << st.fold << st.anchor << st.mode;
    EXPECT_EQ(s->Height(), st.height) << st.fold << st.anchor << st.mode;
    EXPECT_EQ(sizeChanges, expectedChanges);
  }
  // A short text replaces the checked segment's text (and width) in the folded display.
  s->SetTexts({"  One  ", "  Second  ", "  Third one  "}, "  Show  ");
  s->SetDisplayMode(icbDisplayShortShort);
  s->SetLeftAndWidth();
  EXPECT_EQ(s->Width(), TextWidth(s, "  Show  ") + 20);
  EXPECT_EQ(s->ShortTextRect().Height(), 31);
}

TEST_F(StripFixture, AutoFoldUnfoldsOnEntryAndFoldsASecondAfterTheLeave) {
  TiPhoneStyleCheckBoxPanel* s = Make({"  One  ", "  Second  ", "  Third one  "});
  // The strip's name becomes part of the timer's key, as the lookup below shows.
  s->SetName("MainTab");
  const int total = s->WidthTotal(), w1 = s->SegmentRect(1).Width();
  s->SetFoldType(icftHorizon);
  s->SetAlignAnchor(akLeft);
  s->SetDisplayMode(icbDisplayShort);
  s->SetLeftAndWidth();
  // Folded, left-anchored and with segment 1 checked, only w1 is shown.
  EXPECT_EQ(s->Width(), w1);
  s->CMMouseEnter();
  EXPECT_EQ(s->CurrentDisplay(), icbDisplayShortLong);
  EXPECT_EQ(s->Width(), total);
  ITimer* timer = TCommonController::GetInstance()->GetTimer("TiPhoneStyleCheckBoxPanel.MainTabToShortTimer");
  s->CMMouseLeave();
  // Leaving arms a one-second timer rather than folding at once.
  EXPECT_TRUE(timer->Enabled());
  EXPECT_EQ(timer->Interval(), 1000u);
  s->CMMouseEnter();  // back within the second: stays unfolded
  EXPECT_FALSE(timer->Enabled());
  s->CMMouseLeave();
  // Calling OnTimer directly stands for the second passing: the timer stops and the strip folds
  // back to w1.
  timer->OnTimer(timer);  // the second has passed
  EXPECT_FALSE(timer->Enabled());
  EXPECT_EQ(s->CurrentDisplay(), icbDisplayShortShort);
  EXPECT_EQ(s->Width(), w1);
  // With AutoFold off, entering no longer unfolds.
  s->AutoFold = false;
  s->CMMouseEnter();
  EXPECT_EQ(s->CurrentDisplay(), icbDisplayShortShort);
  s->AutoFold = true;
  s->CMMouseEnter();
  s->CMMouseLeave();
  delete s;  // freed while the fold is pending: the timer stops and runs nothing of it
  EXPECT_FALSE(timer->Enabled());
  EXPECT_FALSE(timer->OnTimer);
}

// The rectangles of the paint events of a window.
struct PaintRegions : QObject {
  std::vector<QRect> rects;
  // Returns false so every paint still reaches the widget; the filter only records the rectangles.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) rects.push_back(static_cast<QPaintEvent*>(e)->rect());
    return false;
  }
};

TEST_F(StripFixture, StateChangesRepaintTheirSegmentsWhenMoreThanTwo) {
  // The form must be on screen, or no paint events would arrive.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Widget()));
  for (int count : {2, 3}) {
    std::vector<std::string> texts(count, "  Segment  ");
    TiPhoneStyleCheckBoxPanel* s = Make(texts);
    QApplication::processEvents();  // its first, whole paint
    PaintRegions paints;
    s->Widget()->installEventFilter(&paints);
    const vcl::TRect r2 = s->SegmentRect(2);
    Move(s, r2.Left + 8, 10);
    // The single paint is recorded right after Move, without processing events, so the state
    // change repaints at once rather than queuing.
    ASSERT_EQ(paints.rects.size(), 1u) << count;
    if (count == 2) {
      EXPECT_EQ(paints.rects[0], QRect(0, 0, s->Width(), s->Height()));
    } else {
      // With more than two segments, only segment 2 repaints, widened by one pixel on each side. A
      // segment at 50 that is 60 wide repaints QRect(49, 0, 62, height).
      EXPECT_EQ(paints.rects[0], QRect(r2.Left - 1, 0, r2.Width() + 2, s->Height()));
    }
    s->Widget()->removeEventFilter(&paints);
    delete s;
  }
}

TEST_F(StripFixture, IconsSitLeftOfTheTextAndFollowTheCheck) {
  TiPhoneStyleCheckBoxPanel* s = Make({"        Library        ", "        Albums        "});
  s->AddSVGName(1, "librarynormal.svg", "libraryselect.svg", 18, 0, 22, 22);
  s->AddSVGName(2, "albumnormal.svg", "albumselect.svg", 18, 0, 22, 22);
  s->AddSVGName(7, "x.svg", "y.svg", 0, 0, 1, 1);  // no such segment: ignored
  // AddTabFinish applies the icons and lays out again. With an icon, a segment is the icon's 22
  // pixels plus its text plus 40 of border.
  s->AddTabFinish();
  EXPECT_EQ(s->SegmentRect(1).Width(), 22 + TextWidth(s, s->GetText(1)) + 40);
  // The icon square: 3 + 18 from the segment's left, 3 from its top, 22 wide.
  const QImage img = Grab();
  auto count = [&](int n, auto match) {
    const vcl::TRect r = s->SegmentRect(n);
    // The sampled square starts 3 + 18 = 21 pixels right of the segment's left edge and 3 down.
    const vcl::TPoint o = s->ClientToScreen({r.Left + 21, 3}), f = form->ClientToScreen({0, 0});
    int hits = 0;
    for (int y = 0; y < 22; ++y)
      for (int x = 0; x < 22; ++x) hits += match(img.pixelColor(o.X - f.X + x, o.Y - f.Y + y));
    return hits;
  };
  auto white = [](QColor c) { return c.red() > 235 && c.green() > 235 && c.blue() > 235; };
  auto iconBlue = [](QColor c) { return Near(c, QColor(48, 147, 255), 20); };
  EXPECT_GT(count(1, white), 20);     // the checked one: the white icon on the checked face
  EXPECT_GT(count(2, iconBlue), 20);  // the other one: the blue icon on white
}

TEST_F(StripFixture, AWidthLimitTakesTheBlanksAroundTheTextsButNotTheirRoom) {
  TiPhoneStyleCheckBoxPanel* s = Make({"        Recents        ", "        Library        ", "        Albums        "});
  for (int n = 1; n <= 3; ++n) s->AddSVGName(n, "librarynormal.svg", "libraryselect.svg", 18, 0, 22, 22);
  s->AddTabFinish();
  const int full = s->WidthTotal();
  std::vector<int> widths;
  for (int n = 1; n <= 3; ++n) widths.push_back(s->SegmentRect(n).Width());
  s->SetMaxWidth(full + 10);  // room enough: nothing changes
  EXPECT_EQ(s->Width(), full);
  // Sixty pixels under the full width, the limit is met exactly: every segment narrows and the
  // widths sum to the limit.
  const int limit = full - 60;
  s->SetMaxWidth(limit);
  EXPECT_EQ(s->Width(), limit);
  EXPECT_EQ(s->WidthTotal(), limit);
  int sum = 0;
  for (int n = 1; n <= 3; ++n) {
    const vcl::TRect r = s->SegmentRect(n);
    sum += r.Width();
    EXPECT_LT(r.Width(), widths[n - 1]) << n;
    // The text is centred right of the icon (3 + 18 + 22 from the segment's left) and fits there.
    const vcl::TRect t = s->TextRect(n);
    // The text still starts past the icon's right edge, 3 + 18 + 22 = 43 pixels from the segment's
    // left, and keeps at least its trimmed width.
    EXPECT_GE(t.Left, r.Left + 3 + 18 + 22) << n;
    EXPECT_LE(t.Right, r.Right) << n;
    EXPECT_GE(t.Width(), TextWidth(s, rtl::Trim(s->GetText(n)))) << n;
  }
  EXPECT_EQ(sum, limit);
  // Far too little room: every segment keeps its narrowest width, and the strip is as wide as they are.
  s->SetMaxWidth(100);
  EXPECT_GT(s->Width(), 100);
  // A limit of 0 removes the limit and restores the full width.
  s->SetMaxWidth(0);
  EXPECT_EQ(s->Width(), full);
}

TEST_F(StripFixture, DpiChangeScalesTheStripAndTakesTheSkinVariant) {
  const struct {
    double f;
    int height, border;
  } cases[] = {{1, 28, 10}, {1.25, 35, 10}, {1.5, 42, 15}, {2, 56, 21}};
  for (const auto& c : cases) {
    SetFactor(c.f);
    // Each pass sets the factor and the skin variants afresh; the controller is freed at the end
    // of the pass.
    AddResourceConfig("CHECKBOX_IOS7", {1, 1.5, 2}, true);
    TiPhoneStyleCheckBoxPanel* s = Make({"  One  ", "  Second  "});
    s->SetHeightDPIIndependent(28);
    s->FontNormal().SetSize(9);
    // The DPI passed on: 120, 144 and 192 for the three scaled cases.
    const int dpi = vcl::RoundHalfEven(96 * c.f);
    s->ChangeOnParentDPI(dpi, dpi, c.f);  // what a container does with it
    EXPECT_EQ(s->Height(), c.height) << c.f;
    EXPECT_EQ(s->LeftBorder(), c.border) << c.f;
    EXPECT_EQ(s->Font().PixelsPerInch, dpi);
    EXPECT_EQ(s->SegmentRect(1).Width(), TextWidth(s, "  One  ") + 2 * c.border) << c.f;
    EXPECT_EQ(s->SegmentRect(2).Left, s->SegmentRect(1).Right);
    EXPECT_EQ(s->Width(), s->SegmentRect(2).Right);
    // Points 5 pixels in are scaled by the same factor, so the sample lands inside the checked
    // segment at every DPI.
    EXPECT_TRUE(Near(At(s, ScaleByDPI(5, c.f), c.height / 2), kChecked)) << c.f;
    EXPECT_TRUE(Near(At(s, s->SegmentRect(2).Left + ScaleByDPI(5, c.f), c.height / 2), kNormal)) << c.f;
    delete s;
    TCommonController::FreeInstance();
  }
}

}  // namespace
}  // namespace lumora
