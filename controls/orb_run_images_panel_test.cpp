// The picture step guide: steps and their dots, the named timer, the buttons, layout at each factor, the
// pictures for high DPI, and no tick once the guide is gone.
#include <QTest>
#include <utility>

#include "controls/controls_test_support.h"
#include "controls/orb_label.h"
#include "controls/orb_run_images_panel.h"
#include "foundation/gui/resources.h"

namespace lumora {
namespace {

using testing::ControlFixture;
using testing::SetFactor;

std::string Picture(int n, bool large = false) {
  return ResourceFolder() + "iDeviceWaiting" + std::to_string(n) + (large ? "_15x" : "") + ".png";
}

const vcl::TColor kCaption = vcl::RGB(139, 139, 139);

struct GuideFixture : ControlFixture {
  GuideFixture() { form->SetBounds(0, 0, 700, 600); }
  // The main window's guide: three steps of 2, 6 and 8 pictures.
  TOrbRunImagesPanel* Make() {
    AddResourceConfig("stepdot", {1, 1.5, 2}, false);
    auto* g = new TOrbRunImagesPanel(form);
    g->SetParent(form);
    g->SetColor(vcl::RGB(243, 243, 243));
    g->SetWidthDPIIndependent(660);
    g->SetHeightDPIIndependent(560);
    g->AddControls();
    const char* captions[] = {"Step 1: Plug iDevice to computer using USB cable", "Step 2: Unlock Your iDevice",
                              "Step 3: 'Trust' your computer"};
    for (int n = 1; n <= 16; ++n) {
      const int step = n <= 2 ? 1 : n <= 8 ? 2 : 3, image = n <= 2 ? n : n <= 8 ? n - 2 : n - 8;
      g->AddImage(step, image, Interval(n), Picture(n), Picture(n, true), captions[step - 1], vcl::fsBold, kCaption,
                  nullptr);
    }
    return g;
  }
  static int Interval(int n) { return n == 1 || n == 9 ? 2000 : n == 2 ? 3000 : n == 16 ? 5000 : 500; }
  static int Dots(vcl::TWinControl* g) {
    int dots = 0;
    for (int i = 0; i < g->ControlCount(); ++i) dots += typeid(*g->Controls(i)) == typeid(TOrbBox);
    return dots;
  }
  static std::vector<TOrbBox*> DotList(TOrbRunImagesPanel* g) {
    std::vector<TOrbBox*> out;
    for (int s = 1; s <= g->StepCount(); ++s) out.push_back(g->Step(s)->RadioBox);
    return out;
  }
  static ITimer* Timer(TOrbRunImagesPanel* g) {
    return TCommonController::GetInstance()->GetTimer("TIMER_TOrbRunImagesPanel" + std::to_string(g->GetHashCode()) +
                                                      "_ImageTimer");
  }
};

TEST_F(GuideFixture, RestartingFreesTheDotsOfTheEarlierRun) {
  TOrbRunImagesPanel* g = Make();
  EXPECT_EQ(g->StepCount(), 3);
  EXPECT_EQ(Dots(g), 3);
  EXPECT_EQ(g->Step(2)->Images.size(), 6u);
  g->AddImage(2, 3, 700, Picture(5), "", "", 0, 0, nullptr);  // a step's picture count follows the last added
  EXPECT_EQ(g->Step(2)->Images.size(), 3u);
  EXPECT_EQ(g->Step(2)->Images[2].TimerInterval, 700);
  EXPECT_TRUE(g->Step(2)->Images[2].Elements.empty());
  g->AddImage(1, 1, 2000, Picture(1), "", "", 0, 0, nullptr);  // picture 1 of step 1: a new guide
  EXPECT_EQ(g->StepCount(), 1);
  EXPECT_EQ(Dots(g), 1);
  g->AddImage(2, 1, 500, Picture(3), "", "", 0, 0, nullptr);
  EXPECT_EQ(Dots(g), 2);
  g->AddImageDisplayText(2, 1, "more", 0, vcl::clBlack, nullptr);
  g->AddImageDisplaySVG(2, 1, "info-circle.svg", nullptr);
  g->AddImageDisplaySVG(2, 2, "info-circle.svg", nullptr);  // no such picture: nothing
  g->AddImageDisplayText(5, 1, "x", 0, 0, nullptr);         // no such step: nothing
  ASSERT_EQ(g->Step(2)->Images[0].Elements.size(), 2u);
  EXPECT_EQ(g->Step(2)->Images[0].Elements[1].ElementType, rirtSVG);
  g->StartRun();
  g->StopRun();
  EXPECT_EQ(g->StepCount(), 0);
  EXPECT_EQ(Dots(g), 0);
  EXPECT_FALSE(Timer(g)->Enabled());
}

// A caption that takes a click shows the hand over it; one that does not, and an icon, keep the arrow.
TEST_F(GuideFixture, CaptionsThatTakeAClickShowTheHand) {
  AddResourceConfig("stepdot", {1, 1.5, 2}, false);
  auto* g = new TOrbRunImagesPanel(form);
  g->SetParent(form);
  g->SetWidthDPIIndependent(660);
  g->SetHeightDPIIndependent(560);
  g->AddControls();
  int clicks = 0;
  g->AddImage(1, 1, 2000, Picture(1), "", "Step 1: Plug iDevice to computer using USB cable", vcl::fsBold, kCaption,
              nullptr);
  g->AddImageDisplayText(1, 1, "How?", 0, kCaption, [&](vcl::TObject*) { ++clicks; });
  g->AddImageDisplaySVG(1, 1, "info-circle.svg", [&](vcl::TObject*) { ++clicks; });
  g->StartRun();
  ASSERT_EQ(g->FControls.size(), 3u);
  EXPECT_EQ(g->FControls[0]->Cursor(), vcl::crDefault);
  EXPECT_EQ(g->FControls[1]->Cursor(), vcl::crHandPoint);
  EXPECT_EQ(g->FControls[2]->Cursor(), vcl::crDefault);
  // Over the caption the guide's window shows the hand, and the click reaches the caption's event.
  QWidget* w = g->ClientWidget();
  const vcl::TControl* link = g->FControls[1];
  const QPoint over(link->Left() + link->Width() / 2, link->Top() + link->Height() / 2);
  QTest::mouseMove(w, over);
  EXPECT_TRUE(w->testAttribute(Qt::WA_SetCursor));
  EXPECT_EQ(w->cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, over);
  EXPECT_EQ(clicks, 1);
  const vcl::TControl* caption = g->FControls[0];
  QTest::mouseMove(w, QPoint(caption->Left() + 2, caption->Top() + caption->Height() / 2));
  EXPECT_FALSE(w->testAttribute(Qt::WA_SetCursor) && w->cursor().shape() == Qt::PointingHandCursor);
  g->StopRun();
}

TEST_F(GuideFixture, TheTimerWalksEveryPictureWithItsOwnTimeAndWraps) {
  TOrbRunImagesPanel* g = Make();
  g->StartRun();
  ITimer* timer = Timer(g);
  EXPECT_TRUE(g->IsPlaying());
  EXPECT_TRUE(timer->Enabled());
  EXPECT_EQ(timer->Interval(), 2000u);
  EXPECT_EQ(g->CurrentStepIndex(), 1);
  EXPECT_EQ(g->CurrentImageIndex(), 2);  // the next picture to show
  for (int n = 2; n <= 17; ++n) {
    timer->OnTimer(timer);
    const int shown = n == 17 ? 1 : n;
    EXPECT_EQ(timer->Interval(), static_cast<uint32_t>(Interval(shown))) << n;
    EXPECT_EQ(g->CurrentStepIndex(), shown <= 2 ? 1 : shown <= 8 ? 2 : 3) << n;
    EXPECT_TRUE(timer->Enabled());
  }
  EXPECT_TRUE(DotList(g)[0]->Select());  // the current step's dot
  EXPECT_FALSE(DotList(g)[2]->Select());
}

TEST_F(GuideFixture, ArrowsDotsAndPlayPause) {
  TOrbRunImagesPanel* g = Make();
  g->StartRun();
  ITimer* timer = Timer(g);
  ASSERT_TRUE(g->FButtonForward->Visible());
  // A dot shows its step and pauses: the timer goes on cycling that step's pictures.
  QTest::mouseClick(DotList(g)[2]->Widget(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(g->CurrentStepIndex(), 3);
  EXPECT_FALSE(g->IsPlaying());
  EXPECT_EQ(g->TimeLoopMode(), 2);
  EXPECT_TRUE(DotList(g)[2]->Select());
  EXPECT_FALSE(DotList(g)[0]->Select());
  for (int i = 0; i < 8; ++i) timer->OnTimer(timer);
  EXPECT_EQ(g->CurrentStepIndex(), 3);
  EXPECT_EQ(g->CurrentImageIndex(), 2);                                                // wrapped to its first picture
  QTest::mouseClick(g->FButtonForward->Widget(), Qt::LeftButton, {}, QPoint(10, 10));  // ">" on the last step
  EXPECT_EQ(g->CurrentStepIndex(), 1);
  QTest::mouseClick(g->FButtonBackward->Widget(), Qt::LeftButton, {}, QPoint(10, 10));  // "<" on the first
  EXPECT_EQ(g->CurrentStepIndex(), 3);
  EXPECT_FALSE(g->IsPlaying());
  QTest::mouseClick(g->FButtonPlay->Widget(), Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_TRUE(g->IsPlaying());
  EXPECT_EQ(g->TimeLoopMode(), 1);
  EXPECT_TRUE(timer->Enabled());
  EXPECT_EQ(timer->Interval(), 1u);  // the next picture follows at once
  g->PlayPauseClick();
  EXPECT_FALSE(g->IsPlaying());
  EXPECT_FALSE(timer->Enabled());
  // After a pause in one step, starting again plays through all the steps.
  g->BackwardClick();
  g->StartRun();
  EXPECT_EQ(g->TimeLoopMode(), 1);
  for (int i = 0; i < 2; ++i) timer->OnTimer(timer);
  EXPECT_EQ(g->CurrentStepIndex(), 2);
}

TEST_F(GuideFixture, OneStepHidesArrowsDotsAndForOnePictureThePlayButton) {
  auto* g = new TOrbRunImagesPanel(form);
  g->SetParent(form);
  g->SetBounds(0, 0, 660, 560);
  g->AddControls();
  g->AddImage(1, 1, 100, Picture(1), "", "", 0, 0, nullptr);
  g->StartRun();
  EXPECT_FALSE(g->FButtonPlay->Visible());
  EXPECT_FALSE(g->FButtonForward->Visible());
  EXPECT_FALSE(g->Step(1)->RadioBox->Visible());
  g->AddImage(1, 2, 100, Picture(2), "", "", 0, 0, nullptr);
  g->StartRun();
  EXPECT_TRUE(g->FButtonPlay->Visible());
  EXPECT_FALSE(g->FButtonBackward->Visible());
}

TEST_F(GuideFixture, LayoutAtEachFactor) {
  const struct {
    double f;
    int picW, picH, dotW;  // the 1.5x pictures from a factor of 1.5; dots 3 x 8 px at 96 DPI
  } cases[] = {{1, 173, 420, 24}, {1.25, 173, 420, 30}, {1.5, 260, 630, 36}, {2, 260, 630, 48}};
  for (const auto& c : cases) {
    SetFactor(c.f);
    auto S = [&](int v) { return ScaleByDPI(v, c.f); };
    TOrbRunImagesPanel* g = Make();
    g->StartRun();
    EXPECT_EQ(g->Width(), S(660));
    const TOrbImage* pic = g->FImage;
    EXPECT_EQ(pic->Width(), c.picW) << c.f;
    EXPECT_EQ(pic->Height(), c.picH) << c.f;
    EXPECT_EQ(pic->Left(), (S(660) - c.picW) / 2);
    EXPECT_EQ(pic->Top(), S(58));  // with a caption above it
    ASSERT_EQ(g->FControls.size(), 1u);
    const vcl::TControl* caption = g->FControls[0];
    EXPECT_EQ(caption->Top() + caption->Height(), pic->Top() - S(26)) << c.f;
    EXPECT_NEAR(caption->Left() + caption->Width() / 2.0, S(660) / 2.0, 1);
    EXPECT_EQ(g->FButtonBackward->Left() + g->FButtonBackward->Width(), pic->Left() - S(20));
    EXPECT_EQ(g->FButtonForward->Left(), pic->Left() + pic->Width() + S(20));
    EXPECT_EQ(g->FButtonForward->Width(), S(36));
    EXPECT_NEAR(g->FButtonForward->Top() + g->FButtonForward->Height() / 2.0, pic->Top() + pic->Height() / 2.0, 1);
    EXPECT_EQ(g->FButtonPlay->Top(), pic->Top() + pic->Height() + S(16));
    EXPECT_EQ(g->FButtonPlay->Width(), S(28));
    const std::vector<TOrbBox*> dots = DotList(g);
    const int d = S(4) + vcl::RoundHalfEven(c.dotW / 2.0), centre = (S(660) - c.dotW) / 2;
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(dots[j]->Width(), c.dotW) << c.f;
      EXPECT_EQ(dots[j]->Left(), centre + (j - 1) * 2 * d) << c.f << " dot " << j;  // -2d, 0, +2d
      EXPECT_EQ(dots[j]->Top(), g->FButtonPlay->Top() + g->FButtonPlay->Height() + S(10));
      EXPECT_TRUE(dots[j]->Visible());
    }
    EXPECT_LE(dots[0]->Top() + dots[0]->Height(), g->Height()) << c.f;
    delete g;
    TCommonController::FreeInstance();
  }
}

TEST_F(GuideFixture, APanelTooSmallShowsThePictureSmallerAndEverythingInside) {
  SetFactor(2);
  TOrbRunImagesPanel* g = Make();
  g->StartRun();
  const TOrbImage* pic = g->FImage;
  ASSERT_EQ(pic->Height(), 630);
  for (const auto& [w, h] : {std::pair{1148, 700}, {1320, 900}, {1000, 560}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    g->SetBounds(0, 0, w, h);
    EXPECT_TRUE(pic->Stretch);
    EXPECT_LT(pic->Height(), 630);
    EXPECT_NEAR(pic->Width() * 630.0 / pic->Height(), 260, 3) << "the picture keeps its proportions";
    for (int i = 0; i < g->ControlCount(); ++i) {
      const vcl::TControl* c = g->Controls(i);
      if (!c->Visible()) continue;
      EXPECT_GE(c->Left(), 0);
      EXPECT_GE(c->Top(), 0);
      EXPECT_LE(c->Left() + c->Width(), w) << typeid(*c).name();
      EXPECT_LE(c->Top() + c->Height(), h) << typeid(*c).name();
    }
  }
  g->SetBounds(0, 0, 1320, 1120);  // room again: the picture at its own size
  EXPECT_EQ(pic->Height(), 630);
  EXPECT_FALSE(pic->Stretch);
  delete g;
  SetFactor(1);
}

TEST_F(GuideFixture, HighDpiPicturesOnlyWhereTheirFileExists) {
  const struct {
    double f;
    bool largeExists;
    int width;
  } cases[] = {{1.5, true, 260}, {1.5, false, 173}, {2, true, 260}, {1.25, true, 173}, {1, true, 173}};
  for (const auto& c : cases) {
    SetFactor(c.f);
    auto* g = new TOrbRunImagesPanel(form);
    g->SetParent(form);
    g->AddControls();
    g->AddImage(1, 1, 100, Picture(3), c.largeExists ? Picture(3, true) : Picture(3) + ".missing", "", 0, 0, nullptr);
    g->StartRun();
    EXPECT_EQ(g->FImage->Picture().Width(), c.width) << c.f << " " << c.largeExists;
    delete g;
  }
  // Neither file: the previous picture and its overlay stay.
  SetFactor(1);
  auto* g = new TOrbRunImagesPanel(form);
  g->SetParent(form);
  g->SetBounds(0, 0, 660, 560);
  g->AddControls();
  g->AddImage(1, 1, 100, Picture(4), "", "shown", 0, 0, nullptr);
  g->AddImage(1, 2, 100, "/nonexistent/a.png", "/nonexistent/b.png", "never", 0, 0, nullptr);
  g->StartRun();
  ASSERT_EQ(g->FControls.size(), 1u);
  vcl::TControl* label = g->FControls[0];
  Timer(g)->OnTimer(nullptr);
  EXPECT_EQ(g->FImage->Width(), 173);
  ASSERT_EQ(g->FControls.size(), 1u);
  EXPECT_EQ(g->FControls[0], label);
  EXPECT_EQ(static_cast<TOrbLabel*>(label)->Caption(), "shown");
}

TEST_F(GuideFixture, PaintsThePictureItsCaptionButtonAndDots) {
  TOrbRunImagesPanel* g = Make();
  g->StartRun();
  const QImage img = Grab();
  const TOrbImage* pic = g->FImage;
  // The phone's frame at its left edge, 32 px into the picture, beside the screen.
  const QColor body = img.pixelColor(pic->Left() + 32, pic->Top() + 120);
  EXPECT_LT(body.lightness(), 70) << body.name().toStdString();
  EXPECT_EQ(img.pixelColor(pic->Left() - 60, pic->Top() + 5), QColor(243, 243, 243));  // the panel
  auto inkIn = [&](const vcl::TControl* c, auto match) {
    int hits = 0;
    for (int y = c->Top(); y < c->Top() + c->Height(); ++y)
      for (int x = c->Left(); x < c->Left() + c->Width(); ++x) hits += match(img.pixelColor(x, y));
    return hits;
  };
  auto grey = [](QColor c) { return std::abs(c.red() - 139) < 30 && std::abs(c.blue() - 139) < 30 && c.red() < 200; };
  EXPECT_GT(inkIn(g->FControls[0], grey), 30);  // the caption in its grey
  EXPECT_GT(inkIn(g->FButtonPlay, grey), 30);   // the pause symbol while playing
  auto accent = [](QColor c) { return c.blue() > 200 && c.red() < 120; };
  const std::vector<TOrbBox*> dots = DotList(g);
  EXPECT_GT(inkIn(dots[0], accent), 10);  // the current step's dot
  EXPECT_EQ(inkIn(dots[1], accent), 0);
  EXPECT_GT(inkIn(g->FButtonForward, [](QColor c) { return c.lightness() < 225; }), 5);  // ">"
}

TEST_F(GuideFixture, DpiChangeRescalesTheChildrenAndReloadsThePicture) {
  TOrbRunImagesPanel* g = Make();
  g->StartRun();
  SetFactor(1.5);
  g->ChangeOnParentDPI(144, 144, 1.5);  // what its container does
  EXPECT_EQ(g->Width(), 990);
  EXPECT_EQ(g->Height(), 840);
  EXPECT_EQ(g->FButtonPlay->Width(), 42);
  EXPECT_EQ(g->FButtonForward->Height(), 90);
  EXPECT_EQ(g->FImage->Width(), 260);
  EXPECT_EQ(DotList(g)[0]->Width(), 36);
  EXPECT_EQ(DotList(g)[0]->Glyph().Width(), 12);  // the dot picture of the 1.5 variant
  EXPECT_EQ(g->FButtonPlay->Glyph().Height(), 4 * 42);
  EXPECT_EQ(static_cast<TOrbLabel*>(g->FControls[0])->Font().PixelsPerInch, 144);
}

TEST_F(GuideFixture, NoTickOnceTheGuideIsFreed) {
  auto* g = new TOrbRunImagesPanel(form);
  g->SetParent(form);
  g->SetBounds(0, 0, 660, 560);
  g->AddControls();
  for (int n = 1; n <= 3; ++n) g->AddImage(1, n, 1, Picture(n), "", "", 0, 0, nullptr);
  g->StartRun();
  ITimer* timer = Timer(g);
  // It runs on its own: three pictures follow each other, however long a loaded machine takes to turn the loop.
  int seen = g->CurrentImageIndex(), changes = 0;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        if (g->CurrentImageIndex() != seen) ++changes, seen = g->CurrentImageIndex();
        return changes >= 3;
      },
      60000))
      << changes << " pictures followed";
  delete g;
  EXPECT_FALSE(timer->Enabled());
  EXPECT_FALSE(timer->OnTimer);
  // Nothing is left to run (a tick would touch the freed guide): once the loop has turned for 50 ms, the 1 ms
  // of a timer still running has passed, and its tick would have come. A slow loop can only miss a tick here,
  // never make one up.
  int late = 0;
  timer->OnTimer = [&late](rtl::TObject*) { ++late; };
  QTest::qWait(50);
  timer->OnTimer = nullptr;
  EXPECT_EQ(late, 0);
}

}  // namespace
}  // namespace lumora
