// The progress notifier: bar lengths of sections, the paint throttle, section counters, the caption, the
// painted bar and the track bar.
#include <QEvent>
#include <QPainter>
#include <QTest>

#include "controls/controls_test_support.h"
#include "controls/orb_notifier.h"
#include "foundation/gui/resources.h"

namespace lumora {
namespace {

using testing::ControlFixture;
using testing::SetFactor;

TOrbNotifierSection Section(int percent, int64_t max, TOrbNotifierSectionType type = onstFixed) {
  TOrbNotifierSection s;
  s.Percent = percent;
  s.MaxValue = max;
  s.SectionType = type;
  return s;
}

// Worked by hand: each finished section adds its rounded share of the bar, the current one its value's part.
TEST(NotifierBarPosition, WorkedExamples) {
  const struct {
    std::vector<TOrbNotifierSection> sections;
    int current;
    int64_t value;
    int barW;
    int64_t expected;
  } cases[] = {
      {{Section(30, 100), Section(70, 100)}, 1, 50, 500, 325},  // 150 + 175
      {{Section(30, 100), Section(70, 100)}, 0, 50, 500, 75},
      {{Section(30, 100), Section(70, 100)}, 0, 100, 500, 150},
      {{Section(30, 100), Section(70, 100)}, 1, 100, 500, 500},
      {{Section(30, 100), Section(70, 0, onstVariable)}, 1, 0, 500, 500},  // a variable section counts as full
      {{Section(30, 100), Section(20, 0, onstVariable), Section(50, 10)}, 2, 3, 500, 325},  // 150 + 100 + 75
      {{Section(50, 100)}, 0, 100, 5, 2},                 // 2.5: halves go to the even neighbour
      {{Section(50, 100)}, 0, 100, 7, 4},                 // 3.5
      {{Section(33, 3), Section(67, 3)}, 1, 1, 100, 55},  // 33 + 22.33
      {{Section(100, 3)}, 0, 1, 100, 33},
      {{Section(100, 3)}, 0, 2, 100, 67},
      {{Section(100, 0)}, 0, 5, 100, 0},                         // no maximum: nothing
      {{Section(100, 10)}, 3, 5, 100, 0},                        // no such section
      {{Section(100, INT64_MAX)}, 0, INT64_MAX / 2, 1000, 500},  // no overflow on huge counts
  };
  for (const auto& c : cases)
    EXPECT_EQ(NotifierBarPosition(c.sections, c.current, c.value, c.barW), c.expected)
        << c.current << " " << c.value << " " << c.barW;
}

struct NotifierFixture : ControlFixture {
  NotifierFixture() { form->SetBounds(0, 0, 640, 300); }
  TOrbNotifier* Make(int width, int height = 24) {
    auto* n = new TOrbNotifier(form);
    n->SetParent(form);
    n->SetBounds(0, 0, width, height);
    n->SetClock([this] { return now; });
    return n;
  }
  void Skin(TOrbNotifier* n) {
    n->ResourceName_PROGRESSBMP = "NOTIFIER_PROGRESSBMP";
    n->ResourceName_PROGRESSPNG = "NOTIFIER_PROGRESSPNG";
    n->ResourceName_PROGRESSBack = "NOTIFIER_PROGRESSBACK";
  }
  int64_t now = 0;
};

bool Blue(QColor c) { return c.blue() > 200 && c.red() < 140; }
bool TrackGrey(QColor c) { return std::abs(c.red() - 225) < 12 && std::abs(c.blue() - 235) < 12 && c.green() > 210; }

TEST_F(NotifierFixture, SectionsFillOneBarAndShowIt) {
  TOrbNotifier* n = Make(500);  // no caption: the bar is the whole width
  Skin(n);
  ASSERT_EQ(n->BarWidth(), 500);
  int8_t section = 0;
  n->SetupSection(section, 30);
  EXPECT_EQ(section, 1);
  EXPECT_TRUE(n->ShowProgress());
  n->SetSectionMaxValue(100);
  n->SetSectionCurrentValue(100);
  EXPECT_EQ(n->CurrentPos(), 150);
  n->SetupSection(section, 70);
  n->SetSectionMaxValue(100);
  n->SetSectionCurrentValue(50);
  EXPECT_EQ(n->CurrentPos(), 325);
  EXPECT_EQ(n->Percent(), 65);
  // The bar ends at 325: the end cap is drawn 5 px before the length and is 5 px wide at this scale.
  const QImage img = Grab();
  EXPECT_TRUE(Blue(img.pixelColor(10, 12)));
  EXPECT_TRUE(Blue(img.pixelColor(300, 12)));
  EXPECT_TRUE(Blue(img.pixelColor(322, 12)));
  EXPECT_TRUE(TrackGrey(img.pixelColor(330, 12))) << img.pixelColor(330, 12).name().toStdString();
  EXPECT_TRUE(TrackGrey(img.pixelColor(490, 12)));
  EXPECT_EQ(img.pixelColor(250, 2), QColor(Qt::white));  // the skins are 9 px high, centred
  n->ClearProgress();
  EXPECT_FALSE(n->ShowProgress());
  EXPECT_EQ(n->SectionCount(), 0);
  EXPECT_EQ(n->SectionIndex(), -1);
  EXPECT_EQ(Grab().pixelColor(300, 12), QColor(Qt::white));
}

TEST_F(NotifierFixture, SectionCountersAndSetupOverloads) {
  TOrbNotifier* n = Make(300);
  int8_t section = 0;
  n->SetupSection(section, 0);  // no share: nothing
  EXPECT_EQ(section, 0);
  EXPECT_FALSE(n->ShowProgress());
  n->SetupSection(section, 20);
  n->SetupSection(section, 30, 40);
  EXPECT_EQ(section, 2);
  EXPECT_EQ(n->SectionIndex(), 1);
  EXPECT_EQ(n->SectionPercent(), 30);
  EXPECT_EQ(n->SectionMaxValue(), 40);
  n->SetupSection(section, onstVariable);
  EXPECT_EQ(section, 3);
  EXPECT_EQ(n->SectionCount(), 3);
  EXPECT_EQ(n->SectionType(), onstVariable);
  EXPECT_EQ(n->SectionPercent(), 0);
  EXPECT_EQ(n->SectionMaxValue(), 0);
  n->SetupSection(50, 8);  // a one-section progress takes section 0
  EXPECT_EQ(n->SectionIndex(), 0);
  EXPECT_EQ(n->SectionPercent(), 50);
  EXPECT_EQ(n->SectionMaxValue(), 8);
  EXPECT_EQ(n->IncSectionCurrentValue(), 1);
  EXPECT_EQ(n->IncSectionCurrentValue(), 2);
  EXPECT_EQ(n->Percent(), 12);  // 2 / 8 of 50 is 12.5: halves to even
  n->SetSectionIndex(5);        // a jump grows the sections with default ones
  EXPECT_EQ(n->SectionCount(), 6);
  EXPECT_EQ(n->SectionPercent(), 100);
  n->SetSectionIndex(-1);
  EXPECT_EQ(n->SectionPercent(), 0);
  EXPECT_EQ(n->Percent(), 0);
  n->SetSectionMaxValue(10);  // no current section: nothing
  EXPECT_EQ(n->SectionMaxValue(), 0);
}

TEST_F(NotifierFixture, ValuesThatCannotBeDrawnChangeNothing) {
  TOrbNotifier* n = Make(200);
  int8_t section = 0;
  n->SetupSection(section, 100, 0);
  n->SetSectionCurrentValue(5);  // maximum 0
  EXPECT_EQ(n->SectionCurrentValue(), 0);
  EXPECT_EQ(n->CurrentPos(), 0);
  EXPECT_EQ(n->Percent(), 0);
  n->SetSectionMaxValue(-3);
  n->SetSectionCurrentValue(1);
  EXPECT_EQ(n->SectionCurrentValue(), 0);
  n->SetSectionMaxValue(10);
  n->SetSectionCurrentValue(-4);  // negative
  EXPECT_EQ(n->SectionCurrentValue(), 0);
  n->SetSectionCurrentValue(5);
  EXPECT_EQ(n->CurrentPos(), 100);
  n->SetSectionCurrentValue(25);  // beyond the maximum: the bar stops at its end
  EXPECT_EQ(n->CurrentPos(), 200);
  EXPECT_EQ(n->Percent(), 100);
  n->SetBounds(0, 0, 0, 24);  // no room for a bar
  n->SetSectionCurrentValue(3);
  EXPECT_EQ(n->SectionCurrentValue(), 25);
  EXPECT_EQ(n->CurrentPos(), 200);
  n->SetSectionIndex(-1);
  n->SetSectionCurrentValue(1);  // no current section
  EXPECT_EQ(n->SectionCurrentValue(), 0);
}

// Paint events of the notifier's window.
struct PaintCounter : QObject {
  int count = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++count;
    return false;
  }
};

TEST_F(NotifierFixture, BarRepaintsAreThrottledButNeverTheCaptionOrAFullBar) {
  TOrbNotifier* n = Make(400);
  Skin(n);
  PaintCounter paints;
  n->Widget()->installEventFilter(&paints);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Widget()));
  int8_t section = 0;
  n->SetupSection(section, 100, 1000);
  const int shown = paints.count;
  EXPECT_GE(shown, 1);
  const struct {
    int64_t at;
    int64_t value;
    bool paints;
  } steps[] = {
      {1000, 100, true},                        // the first bar paint
      {1050, 200, false},                       // 50 ms later
      {1100, 300, false},                       // 100 ms: still not more than 100
      {1101, 400, true},  {1102, 1000, false},  // fills the bar: drawn at the interval's end (below)
      {1103, 500, false}, {1202, 600, true},   {1203, 700, false},
  };
  int expected = shown;
  for (const auto& s : steps) {
    now = s.at;
    n->SetSectionCurrentValue(s.value);
    expected += s.paints ? 1 : 0;
    EXPECT_EQ(paints.count, expected) << s.at;
    EXPECT_EQ(n->CurrentPos(), s.value * 400 / 1000) << s.at;  // the length is kept even when not drawn
  }
  // A skipped length shows with the next paint.
  const QImage img = Grab();
  EXPECT_TRUE(Blue(img.pixelColor(280 - 12, 12)));
  EXPECT_TRUE(TrackGrey(img.pixelColor(280 + 6, 12)));
  const int before = paints.count;
  n->SetCaption("Reading");  // the caption is never throttled
  EXPECT_EQ(paints.count, before + 1);
  // A copy starts a section for every file; where no caption shows, that costs no paint of its own: only
  // the bar's throttled one.
  n->SetCaption("");
  const int captionless = paints.count;
  for (int file = 0; file < 3; ++file) {
    now = 2000 + file;
    n->SetupSection(100, 1000);
    n->SetSectionCurrentValue(0);
  }
  EXPECT_EQ(paints.count, captionless + 1);
  // A full bar that comes within the interval is not lost: it is painted at the interval's end.
  now = 3000;
  n->SetSectionCurrentValue(500);
  const int half = paints.count;
  now = 3010;
  n->SetSectionCurrentValue(1000);
  EXPECT_EQ(paints.count, half);
  QTest::qWait(400);
  EXPECT_EQ(paints.count, half + 1);
  EXPECT_TRUE(Blue(Grab().pixelColor(400 - 12, 12)));
  n->Widget()->removeEventFilter(&paints);
}

TEST_F(NotifierFixture, CaptionGeometryAtEachFactor) {
  const struct {
    double f;
    int margin;
  } cases[] = {{1, 4}, {1.25, 5}, {1.5, 6}, {2, 8}};
  int previousText = 0;
  for (const auto& c : cases) {
    SetFactor(c.f);
    TOrbNotifier* n = Make(ScaleByDPI(520, c.f), ScaleByDPI(24, c.f));
    n->FontNormal.Size = 9;
    n->SetCaption("Reading photos");
    const TSimpleRect r = n->CaptionRect();
    EXPECT_EQ(r.Left, c.margin) << c.f;
    EXPECT_EQ(r.Height, n->Height());
    const int text = r.Width - c.margin;
    EXPECT_GT(text, previousText) << c.f;  // the font follows the DPI
    previousText = text;
    EXPECT_EQ(n->BarStart(), 2 * c.margin + text);
    EXPECT_EQ(n->BarWidth(), n->Width() - n->BarStart() - c.margin);
    delete n;
  }
}

TEST_F(NotifierFixture, CaptionTextsAndTheirMeasure) {
  TOrbNotifier* n = Make(400);
  n->SetCaption("Tom && Jerry");
  EXPECT_EQ(n->Caption(), "Tom & Jerry");
  n->SetCaption("Loading");
  const int width96 = n->CaptionRect().Width;
  ASSERT_GT(width96, 0);
  int8_t section = 0;
  n->SetupSection(section, 50);  // section 0 starts without text
  EXPECT_EQ(n->Caption(), "");
  EXPECT_EQ(n->CaptionRect().Width, 0);
  n->SetCaption("Loading");
  n->SetupSection(section, 50);
  SetFactor(2);  // measured anew when the progress is cleared
  n->ClearProgress();
  EXPECT_EQ(n->CaptionRect().Left, 8);
  EXPECT_GT(n->CaptionRect().Width, width96);
  EXPECT_EQ(n->Caption(), "Loading");
}

TEST_F(NotifierFixture, CaptionIsCentredWithoutABarAndLeftOfIt) {
  TOrbNotifier* n = Make(400);
  n->FontNormal.Color = vcl::clBlack;
  n->FontNormal.Size = 10;
  n->SetCaption("IIIIIIII");
  auto inkColumns = [&](const QImage& img) {
    int left = -1, right = -1;
    for (int x = 0; x < 400; ++x)
      for (int y = 0; y < 24; ++y)
        if (qGray(img.pixel(x, y)) < 128) {
          if (left < 0) left = x;
          right = x;
        }
    return std::pair(left, right);
  };
  const auto [l1, r1] = inkColumns(Grab());
  EXPECT_NEAR((l1 + r1) / 2.0, 200, 4);
  int8_t section = 1;
  n->SetupSection(section, 50);  // keeps the caption (only section 0 clears it)
  const auto [l2, r2] = inkColumns(Grab());
  EXPECT_LT(r2, n->BarStart());
  EXPECT_GE(l2, n->CaptionRect().Left);
}

TEST_F(NotifierFixture, BarSkinsFollowTheRegisteredVariant) {
  for (double f : {1.0, 2.0}) {
    SetFactor(f);
    AddResourceConfig("NOTIFIER_PROGRESSBMP", {1, 1.5, 2}, true);
    AddResourceConfig("NOTIFIER_PROGRESSPNG", {1, 1.5, 2}, false);
    AddResourceConfig("NOTIFIER_PROGRESSBACK", {1, 1.5, 2}, true);
    TOrbNotifier* n = Make(ScaleByDPI(300, f), ScaleByDPI(24, f));
    Skin(n);
    int8_t section = 0;
    n->SetupSection(section, 100, 2);
    n->SetSectionCurrentValue(1);
    const QImage img = Grab();
    const int h = f == 1 ? 9 : 17, top = (n->Height() - h) / 2, x = n->BarWidth() / 4;
    EXPECT_TRUE(Blue(img.pixelColor(x, top + h / 2))) << f;
    EXPECT_TRUE(Blue(img.pixelColor(x, top + 2))) << f;
    EXPECT_EQ(img.pixelColor(x, top - 2), QColor(Qt::white)) << f;
    EXPECT_EQ(img.pixelColor(x, top + h + 1), QColor(Qt::white)) << f;
    delete n;
    TCommonController::FreeInstance();
  }
}

TEST_F(NotifierFixture, TicksMarkTheValuesWhereTheyFit) {
  TOrbNotifier* n = Make(400);
  Skin(n);
  n->ResourceName_PROGRESSBMP.clear();  // only the track and the ticks
  n->ResourceName_PROGRESSBackPos = "NOTIFIER_PROGRESSBACKPOS";
  int8_t section = 0;
  n->SetupSection(section, 100, 4);
  QImage img = Grab();
  for (int x : {100, 200, 300}) EXPECT_LT(qGray(img.pixel(x, 5)), 220) << x;  // above the track
  EXPECT_EQ(img.pixelColor(150, 5), QColor(Qt::white));
  n->SetSectionMaxValue(INT64_C(1) << 40);  // far more ticks than pixels: none, and no endless loop
  img = Grab();
  EXPECT_EQ(img.pixelColor(200, 5), QColor(Qt::white));
}

TEST_F(NotifierFixture, TrackBarFollowsClicksAndDragsWithHysteresis) {
  TOrbNotifier* n = Make(400, 24);
  n->SetNotifierType(ontTrackBar);
  Skin(n);
  n->ResourceName_PROGRESSBMP = "NOTIFIER_TRACKTHUMB";
  n->SetupSection(100, 10);
  std::vector<int64_t> events;
  n->OnProgressChange = [&](vcl::TObject*, int64_t v) { events.push_back(v); };
  vcl::TMouseMsg down{vcl::ssLeft, 200, 12};
  n->WMLButtonDown(down);
  EXPECT_EQ(n->SectionCurrentValue(), 5);  // Round(10 x 200 / 400)
  // 40 px a value; a move counts once it passes a third of that (13 px, rounded) beyond the effective point.
  const struct {
    int x;
    int64_t value;
  } drag[] = {
      {210, -1},  // 10 right of the click: within 13
      {215, 6},   // Ceil(5.375); the effective point moves to 215 + 40 - 13 = 242
      {250, -1},  // 8 beyond it
      {256, 7},   // Ceil(6.4); effective 283
      {250, 6},   // moving left: Floor(6.25); effective 250 + 13 - 40 = 223
      {215, -1},  // 8 before it
      {205, 5},   // Floor(5.125)
      {399, 10},  // Ceil(9.975)
      {500, -1},  // beyond the end: kept at the maximum, no change
  };
  for (const auto& d : drag) {
    events.clear();
    vcl::TMouseMsg move{vcl::ssLeft, d.x, 12};
    n->WMMouseMove(move);
    if (d.value < 0) {
      EXPECT_TRUE(events.empty()) << d.x;
    } else {
      EXPECT_EQ(events, std::vector<int64_t>{d.value}) << d.x;
      EXPECT_EQ(n->SectionCurrentValue(), d.value);
    }
  }
  vcl::TMouseMsg hover{0, 50, 12};  // without the button: nothing
  events.clear();
  n->WMMouseMove(hover);
  EXPECT_TRUE(events.empty());
  // The thumb (15 px) is centred on the value's position between the ends and flush with them at the ends.
  n->SetSectionCurrentValue(5);
  QImage img = Grab();
  EXPECT_EQ(img.pixelColor(196, 12), QColor(Qt::white));
  EXPECT_TRUE(TrackGrey(img.pixelColor(180, 12)));
  n->SetSectionCurrentValue(0);
  img = Grab();
  EXPECT_EQ(img.pixelColor(3, 12), QColor(Qt::white));
  EXPECT_TRUE(TrackGrey(img.pixelColor(20, 12)));
}

}  // namespace
}  // namespace lumora
