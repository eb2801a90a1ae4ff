/*
 * Tests for the control layer over Qt: each test builds controls on a form, drives them with
 * setters or synthetic mouse and help events through QTest, and checks the form's grabbed pixels,
 * recorded logs, geometry or event callbacks. Most tests use FormFixture, a shown borderless
 * 200x150 white form that owns the controls they create and frees them when the test ends. Box is
 * a graphic control that paints one colour and can log its clicks and mouse releases. Filled is a
 * windowed control that paints its Color. Tests that need other setups build their own form or
 * service.
 */
#include "platform/vcl/controls.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QWidget>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/rtl/exception_boundary.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/screen.h"
#include "platform/vcl/stdctrls.h"
#include "platform/vcl/timers.h"

namespace vcl {
namespace {

// A graphic control that fills itself and records its mouse messages.
class Box : public TGraphicControl {
 public:
  Box(TComponent* owner, TColor color) : TGraphicControl(owner), color_(color) {}
  // Not owned and null by default, in which case nothing is logged; tests point it at a local
  // vector that outlives the events they send.
  std::vector<std::string>* log = nullptr;

 protected:
  void Paint() override {
    Canvas().Brush.Color = color_;
    Canvas().FillRect(ClientRect());
  }
  // Logs before calling the base, so the log shows the order in which the framework calls Click
  // and MouseUp.
  void Click() override {
    if (log) log->push_back("click");
    TGraphicControl::Click();
  }
  void MouseUp(TMouseButton b, TShiftState s, int x, int y) override {
    // x and y are relative to the box: a release at form point 26,27 on a box placed at 20,20 logs
    // "up 6,7".
    if (log) log->push_back("up " + std::to_string(x) + "," + std::to_string(y));
    TGraphicControl::MouseUp(b, s, x, y);
  }

 private:
  TColor color_;
};

// A windowed control that paints its own Color, plus a small gray mark at its top-left corner only
// while disabled, so a pixel check can tell whether it painted as disabled.
class Filled : public TCustomControl {
 public:
  Filled(TComponent* owner, TColor color) : TCustomControl(owner) { SetColor(color); }

 protected:
  void Paint() override {
    Canvas().Brush.Color = Color();
    Canvas().FillRect(ClientRect());
    if (!Enabled()) {
      Canvas().Brush.Color = clGray;
      Canvas().FillRect({0, 0, 2, 2});
    }
  }
};

struct FormFixture : ::testing::Test {
  // No border, so the pixels of the grabbed image line up with the form coordinates the tests use.
  FormFixture() {
    form.SetBorderStyle(bsNone);
    form.SetBounds(0, 0, 200, 150);
    form.SetColor(clWhite);
    form.Show();
  }
  // Renders the form's widget and its children into an image, so colours can be checked without
  // reading the screen.
  QImage Grab() { return form.Widget()->grab().toImage(); }
  TForm form{nullptr};
};

// The box spans 30..70 and the panel spans 50..90. The pixel at 35,35 is covered only by the box,
// so it is red. The pixel at 60,60 is covered by both and is blue, so the windowed panel is drawn
// on top. The pixel at 150,120 is plain form, so it is white.
TEST_F(FormFixture, GraphicControlsPaintBeneathWindowedSiblings) {
  auto* panel = new Filled(&form, clBlue);
  panel->SetBounds(50, 50, 40, 40);
  panel->SetParent(&form);
  auto* box = new Box(&form, clRed);
  box->SetBounds(30, 30, 40, 40);
  box->SetParent(&form);  // added after the panel, still beneath it
  const QImage img = Grab();
  EXPECT_EQ(img.pixelColor(35, 35), QColor(255, 0, 0));
  EXPECT_EQ(img.pixelColor(60, 60), QColor(0, 0, 255));
  EXPECT_EQ(img.pixelColor(150, 120), QColor(255, 255, 255));
}

// A control's own Enabled and Visible flags stay as set, while InputAllowed and Showing also take
// its ancestors into account.
TEST_F(FormFixture, VisibleAndEnabledAreOwnFlags) {
  auto* outer = new Filled(&form, clBlue);
  outer->SetBounds(0, 0, 100, 100);
  outer->SetParent(&form);
  auto* inner = new Filled(&form, clGreen);
  inner->SetBounds(10, 10, 50, 50);
  inner->SetParent(outer);
  auto* box = new Box(&form, clRed);
  box->SetBounds(70, 70, 20, 20);
  box->SetParent(outer);
  std::vector<std::string> log;
  box->log = &log;

  outer->SetEnabled(false);
  EXPECT_TRUE(inner->Enabled());
  EXPECT_FALSE(inner->InputAllowed());
  const QImage img = Grab();
  EXPECT_EQ(img.pixelColor(12, 12), QColor(0, 128, 0));  // the child does not paint as disabled
  // outer sits at 0,0, so 75,75 in its widget falls inside the box at 70..90, which must not
  // receive the click while outer is disabled.
  QTest::mouseClick(outer->Widget(), Qt::LeftButton, {}, QPoint(75, 75));
  EXPECT_TRUE(log.empty());  // input is blocked
  outer->SetEnabled(true);
  QTest::mouseClick(outer->Widget(), Qt::LeftButton, {}, QPoint(75, 75));
  EXPECT_FALSE(log.empty());

  // Hiding the parent leaves the child's own flag set but takes it off screen; showing the parent
  // brings it back.
  outer->Hide();
  EXPECT_TRUE(inner->Visible());
  EXPECT_FALSE(inner->Showing());
  outer->Show();
  EXPECT_TRUE(inner->Showing());
}

// The first press and release both fall inside the box at 20..50, which gives a click and then a
// release. In the second, the pointer is released at 120,120, outside the box. The box still gets
// the release, because the press captured the mouse, and it is logged at 100,100 relative to the
// box's origin.
TEST_F(FormFixture, ClickComesBeforeMouseUpAndNeedsAReleaseInside) {
  auto* box = new Box(&form, clRed);
  box->SetBounds(20, 20, 30, 30);
  box->SetParent(&form);
  std::vector<std::string> log;
  box->log = &log;
  QTest::mousePress(form.Widget(), Qt::LeftButton, {}, QPoint(25, 25));
  QTest::mouseRelease(form.Widget(), Qt::LeftButton, {}, QPoint(26, 27));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "click");
  EXPECT_EQ(log[1], "up 6,7");
  log.clear();
  QTest::mousePress(form.Widget(), Qt::LeftButton, {}, QPoint(25, 25));
  QTest::mouseMove(form.Widget(), QPoint(120, 120));
  QTest::mouseRelease(form.Widget(), Qt::LeftButton, {}, QPoint(120, 120));
  ASSERT_EQ(log.size(), 1u);  // the captured control hears the release, without a click
  EXPECT_EQ(log[0], "up 100,100");
}

// The pointer goes from outside the box, to inside it, to outside again, which must give exactly
// one enter and one leave.
TEST_F(FormFixture, MouseEnterAndLeaveReachGraphicControls) {
  auto* box = new Box(&form, clRed);
  box->SetBounds(20, 20, 30, 30);
  box->SetParent(&form);
  std::vector<std::string> log;
  box->OnMouseEnter = [&](TObject*) { log.push_back("enter"); };
  box->OnMouseLeave = [&](TObject*) { log.push_back("leave"); };
  QTest::mouseMove(form.Widget(), QPoint(5, 5));
  QTest::mouseMove(form.Widget(), QPoint(30, 30));
  QTest::mouseMove(form.Widget(), QPoint(100, 100));
  EXPECT_EQ(log, (std::vector<std::string>{"enter", "leave"}));
}

// The pointer takes the shape of the control under it: a graphic control's through the window that holds it,
// for as long as the pointer is over it (and no longer once it is gone); a windowed control's on its own.
TEST_F(FormFixture, ThePointerTakesTheShapeOfTheControlUnderIt) {
  auto* hand = new Box(&form, clRed);
  hand->SetBounds(20, 20, 30, 30);
  hand->SetParent(&form);
  hand->SetCursor(crHandPoint);
  auto* plain = new Box(&form, clBlue);
  plain->SetBounds(60, 20, 30, 30);
  plain->SetParent(&form);
  QWidget* host = form.ClientWidget();
  // A graphic control has no widget of its own, so its cursor is applied to the form's client
  // widget. When that widget has no cursor set (WA_SetCursor is clear), the arrow shows.
  auto shape = [&] { return host->testAttribute(Qt::WA_SetCursor) ? host->cursor().shape() : Qt::ArrowCursor; };
  QTest::mouseMove(form.Widget(), QPoint(5, 5));
  EXPECT_EQ(shape(), Qt::ArrowCursor);
  QTest::mouseMove(form.Widget(), QPoint(30, 30));
  EXPECT_EQ(shape(), Qt::PointingHandCursor);
  QTest::mouseMove(form.Widget(), QPoint(70, 30));
  EXPECT_EQ(shape(), Qt::ArrowCursor) << "a control without a shape of its own shows the window's";
  QTest::mouseMove(form.Widget(), QPoint(30, 30));
  ASSERT_EQ(shape(), Qt::PointingHandCursor);
  // The cursor is changed while the pointer rests over the control, with no mouse move in between,
  // so the client widget must update at once.
  hand->SetCursor(crDefault);
  EXPECT_EQ(shape(), Qt::ArrowCursor) << "a change shows while the pointer rests";
  hand->SetCursor(crHandPoint);
  EXPECT_EQ(shape(), Qt::PointingHandCursor);
  // Deleting the control under the pointer must clear the shape it left on the client widget.
  delete hand;
  EXPECT_EQ(shape(), Qt::ArrowCursor) << "the control under the pointer is gone";

  // A windowed control sets the cursor on its own widget, and crDefault unsets that cursor
  // entirely rather than setting an arrow.
  auto* windowed = new Filled(&form, clGreen);
  windowed->SetBounds(100, 20, 30, 30);
  windowed->SetParent(&form);
  windowed->SetCursor(crHandPoint);
  EXPECT_EQ(windowed->Cursor(), crHandPoint);
  EXPECT_EQ(windowed->Widget()->cursor().shape(), Qt::PointingHandCursor);
  windowed->SetCursor(crDefault);
  EXPECT_FALSE(windowed->Widget()->testAttribute(Qt::WA_SetCursor));
}

TEST_F(FormFixture, HintsOfGraphicControlsShowWhenAskedFor) {
  auto* box = new Box(&form, clRed);
  box->SetBounds(20, 20, 30, 30);
  box->SetParent(&form);
  box->SetHint("/a/long/path/that/the/caption/cuts");
  // Hides any earlier tooltip first so a stale text is not read, then sends the tooltip help event
  // a resting pointer would send at a form point, and returns what is shown.
  auto rest = [&](QPoint at) {
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, at, form.Widget()->mapToGlobal(at));
    QApplication::sendEvent(form.Widget(), &help);
    return QToolTip::text().toStdString();
  };
  EXPECT_EQ(rest({30, 30}), "") << "not without ShowHint";
  box->SetShowHint(true);
  EXPECT_EQ(rest({100, 100}), "") << "the form has no hint";
  EXPECT_EQ(rest({30, 30}), "/a/long/path/that/the/caption/cuts");
  QToolTip::hideText();
}

// alTop keeps the height of 30 but stretches the control to the full width. alClient then takes
// what is left below it. Rects read left, top, right, bottom. Resizing the form to 300x200 aligns
// the controls again.
TEST_F(FormFixture, AlignFillsTheClientAreaInOrder) {
  auto* top = new Filled(&form, clRed);
  top->SetBounds(0, 0, 10, 30);
  top->SetParent(&form);
  top->SetAlign(alTop);
  auto* client = new Filled(&form, clBlue);
  client->SetParent(&form);
  client->SetAlign(alClient);
  EXPECT_EQ(top->BoundsRect(), Rect(0, 0, 200, 30));
  EXPECT_EQ(client->BoundsRect(), Rect(0, 30, 200, 150));
  form.SetBounds(0, 0, 300, 200);
  EXPECT_EQ(client->BoundsRect(), Rect(0, 30, 300, 200));
}

// Records the positions that reach WMVScroll instead of scrolling, which tells user scrolls apart
// from positions set in code.
class ScrollProbe : public TScrollBox {
 public:
  using TScrollBox::TScrollBox;
  std::vector<int> scrolled;
  void WMVScroll(int position) override { scrolled.push_back(position); }
};

// Ten stacked 50-pixel tiles make a range of 500, and the visible vertical bar takes its width
// from the client width. At position 120, tile 3 at content 150 shows at 30. Positions are clamped
// to the range minus the 100-pixel view, so 100000 becomes 400.
TEST_F(FormFixture, ScrollBoxPlacesChildrenRelativeToTheVisibleArea) {
  auto* box = new ScrollProbe(&form);
  box->SetBounds(0, 0, 100, 100);
  box->SetParent(&form);
  std::vector<Box*> tiles;
  for (int i = 0; i < 10; ++i) {
    auto* t = new Box(box, i % 2 ? clRed : clBlue);
    t->SetBounds(0, i * 50, 50, 50);
    t->SetParent(box);
    tiles.push_back(t);
  }
  EXPECT_EQ(box->VertScrollBar.Range(), 500);
  EXPECT_TRUE(box->VertScrollBar.IsScrollBarVisible());
  EXPECT_EQ(box->ClientWidth(), 100 - GetSystemMetrics(SM_CXVSCROLL));
  box->VertScrollBar.SetPosition(120);
  EXPECT_EQ(box->VertScrollBar.Position(), 120);
  EXPECT_EQ(tiles[3]->Top(), 30);      // 150 - 120
  EXPECT_TRUE(box->scrolled.empty());  // set by the program, not by the user
  const QImage img = Grab();
  EXPECT_EQ(img.pixelColor(10, 35), QColor(255, 0, 0));  // tile 3 (odd: red) at 30..80
  // Tops are read and set relative to the visible area. At position 120, a top of 10 is content
  // 130, which shows as 130 once scrolled back to 0.
  tiles[0]->SetTop(10);                                  // relative to the visible area: content position 130
  EXPECT_EQ(tiles[0]->Top(), 10);
  box->VertScrollBar.SetPosition(0);
  EXPECT_EQ(tiles[0]->Top(), 130);
  box->VertScrollBar.SetPosition(100000);
  EXPECT_EQ(box->VertScrollBar.Position(), 500 - 100);
  // Setting the Qt bar's value is what a drag does, and it must reach WMVScroll, unlike the
  // SetPosition calls above.
  box->VerticalBarWidget()->setValue(50);  // the user drags the bar
  EXPECT_EQ(box->scrolled, std::vector<int>{50});
}

// A box of children in rows with its ranges set paints and hit-tests only the rows it reaches; children keep
// their place in the content while it scrolls, a windowed child moves with them, and a child taken out keeps
// its place on screen.
TEST_F(FormFixture, ScrollBoxOfRowsScrollsAndPaintsWhatItShows) {
  // Two 50-wide tiles per row, 10000 rows, 50 pixels high, with no horizontal range and the
  // vertical range set by hand to 500000.
  auto* box = new ScrollProbe(&form);
  box->SetBounds(0, 0, 120, 100);
  box->SetParent(&form);
  box->ChildrenInRows = true;
  box->HorzScrollBar.SetRange(0);
  const int rows = 10000;
  std::vector<Box*> tiles;
  for (int i = 0; i < 2 * rows; ++i) {
    auto* t = new Box(box, (i / 2) % 2 ? clRed : clBlue);
    t->SetBounds((i % 2) * 50, (i / 2) * 50, 50, 50);
    t->SetParent(box);
    tiles.push_back(t);
  }
  box->VertScrollBar.SetRange(rows * 50);
  auto* panel = new TPanel(box);
  panel->SetParent(box);  // a windowed child at the end: below every row
  panel->SetBounds(0, rows * 50 + 10, 20, 20);
  // Position 350170 is 20 pixels into row 7003. That row's tiles show at -20 and row 7004's tiles
  // show at 30, with the second column at x 50.
  box->VertScrollBar.SetPosition(7003 * 50 + 20);
  EXPECT_EQ(tiles[2 * 7003]->Top(), -20);
  EXPECT_EQ(tiles[2 * 7004 + 1]->Top(), 30);
  EXPECT_EQ(tiles[2 * 7004 + 1]->Left(), 50);
  EXPECT_EQ(box->ControlAtPos({60, 40}), tiles[2 * 7004 + 1]);
  EXPECT_EQ(box->ControlAtPos({10, 5}), tiles[2 * 7003]);
  // The two columns cover 0..100, so 110,5 hits no tile.
  EXPECT_EQ(box->ControlAtPos({110, 5}), nullptr);
  const QImage img = Grab();
  EXPECT_EQ(img.pixelColor(10, 5), QColor(255, 0, 0));   // row 7003: red
  EXPECT_EQ(img.pixelColor(60, 45), QColor(0, 0, 255));  // row 7004: blue
  box->VertScrollBar.SetPosition(rows * 50);
  // The windowed panel at content 500010 moves with the scroll: its Top is its content place minus
  // the position, and its Qt widget sits at that same y.
  EXPECT_EQ(panel->Top(), rows * 50 + 10 - box->VertScrollBar.Position());
  EXPECT_EQ(panel->Widget()->y(), panel->Top());
  // Taken out of the box, a tile keeps its place on screen.
  Box* last = tiles.back();
  // Read relative to the visible area; moving the tile to the form and back must not change it.
  const int top = last->Top();
  last->SetParent(&form);
  EXPECT_EQ(last->Top(), top);
  last->SetParent(box);
  EXPECT_EQ(last->Top(), top);
}

// Setting the override changes PixelsPerInch and the form's CurrentPPI. Setting the same 144 again
// fires no event, so only 144 and 96 are seen. The override lives on the shared Screen(), so the
// test sets it back to 0 before it ends.
TEST_F(FormFixture, DpiOverrideReachesFormsAsADpiChange) {
  std::vector<int> seen;
  form.OnDpiChanged = [&](TObject*, int, int y) { seen.push_back(y); };
  Screen().SetPixelsPerInchOverride(144);
  EXPECT_EQ(Screen().PixelsPerInch(), 144);
  EXPECT_EQ(form.CurrentPPI(), 144);
  Screen().SetPixelsPerInchOverride(144);
  Screen().SetPixelsPerInchOverride(96);
  EXPECT_EQ(seen, (std::vector<int>{144, 96}));
  Screen().SetPixelsPerInchOverride(0);
}

// OnShow runs before the window appears, as on Windows, so that nothing it builds is painted half done; a form
// that OnShow hides again does not appear.
TEST(VclForm, OnShowRunsBeforeTheWindowAppears) {
  // OnShow must see the widget still hidden. A form whose OnShow hides it again must stay hidden.
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(0, 0, 120, 80);
  bool shownDuringOnShow = true;
  form.OnShow = [&](TObject*) { shownDuringOnShow = form.Widget()->isVisible(); };
  form.Show();
  EXPECT_FALSE(shownDuringOnShow);
  EXPECT_TRUE(form.Widget()->isVisible());

  TForm hidden(nullptr);
  hidden.OnShow = [&](TObject*) { hidden.SetVisible(false); };
  hidden.Show();
  EXPECT_FALSE(hidden.Widget()->isVisible());
}

TEST(VclComponents, OwnersFreeTheirComponentsAndParentsTheirControls) {
  int notified = 0;
  // Counts the opRemove notifications it is sent.
  struct Watcher : TComponent {
    using TComponent::TComponent;
    int* count = nullptr;
    void Notification(TComponent*, TOperation op) override {
      if (op == opRemove) ++*count;
    }
  };
  Watcher watcher(nullptr);
  watcher.count = &notified;
  {
    // When the form goes out of scope it frees the panel it owns. The panel, as parent, frees the
    // label, which has no owner. The watcher registered through FreeNotification hears the panel's
    // removal exactly once. ComponentCount is 1 because only the panel has the form as its owner.
    TForm form(nullptr);
    auto* panel = new TPanel(&form);
    panel->SetParent(&form);
    auto* label = new TLabel(nullptr);  // not owned: the parent still frees it
    label->SetParent(panel);
    panel->FreeNotification(&watcher);
    EXPECT_EQ(form.ComponentCount(), 1);
    EXPECT_EQ(panel->ControlCount(), 1);
  }
  EXPECT_EQ(notified, 1);
}

TEST(VclTimer, TickRunsTheEventAndRealTimersFire) {
  TTimer timer(nullptr, false);
  int fired = 0;
  timer.OnTimer = [&](TObject*) { ++fired; };
  // Tick runs OnTimer directly, with no wait.
  timer.Tick();
  EXPECT_EQ(fired, 1);
  timer.SetInterval(5);
  timer.SetEnabled(true);
  (void)QTest::qWaitFor([&] { return fired >= 3; }, 2000);
  timer.SetEnabled(false);
  EXPECT_GE(fired, 3);
}

TEST(VclDialogs, TestsReplaceTheService) {
  struct Answers : IDialogService {
    int MessageBox(TWinControl*, const std::string& text, const std::string&, unsigned) override {
      last = text;
      return IDYES;
    }
    std::string SelectFolder(TWinControl*, const std::string& initial, const std::string&, bool) override {
      return initial + "/picked";
    }
    std::string last;
  };
  // SetDialogService returns the service it replaces, which is put back at the end so later code
  // gets the previous dialogs.
  auto old = SetDialogService(std::make_unique<Answers>());
  // The free MessageBox goes through the installed service, so the fake answers IDYES without
  // showing a window.
  EXPECT_EQ(MessageBox(nullptr, "Sure?", "Lumora", MB_YESNO), IDYES);
  EXPECT_EQ(Dialogs().SelectFolder(nullptr, "/tmp", "Pick", true), "/tmp/picked");
  SetDialogService(std::move(old));
}

TEST(VclLabel, AutoSizeFollowsTheText) {
  TForm form(nullptr);
  auto* label = new TLabel(&form);
  label->SetParent(&form);
  label->Font().Size = 10;
  label->SetCaption("Hello");
  const int w1 = label->Width();
  label->SetCaption("Hello, world");
  // With AutoSize on, the label widens to fit the longer caption.
  EXPECT_GT(label->Width(), w1);
  label->SetAutoSize(false);
  label->SetWordWrap(true);
  label->SetBounds(0, 0, 40, 10);
  // With word wrap on, turning AutoSize back on keeps the width of 40 and grows the height, so the
  // wrapped text takes more than two 10-point lines.
  label->SetAutoSize(true);
  label->SetCaption("one two three four");
  EXPECT_EQ(label->Width(), 40);
  EXPECT_GT(label->Height(), 2 * 10);
}

// A graphic control whose painting raises halfway, after moving the painter.
class RaisingBox : public TGraphicControl {
 public:
  using TGraphicControl::TGraphicControl;

 protected:
  // Moves and clips the painter, then throws, so the test can check that neither change leaks to
  // siblings painted afterwards.
  void Paint() override {
    Canvas().Painter()->translate(37, 11);
    Canvas().Painter()->setClipRect(0, 0, 1, 1);
    throw std::runtime_error("paint failed");
  }
};

// A paint that raises stops at the event boundary: the painter, the canvas and the siblings painted after
// it are as if it had not run.
TEST_F(FormFixture, RaisingPaintLeavesThePainterAndSiblingsAlone) {
  std::vector<std::string> reports;
  // Collects the reports from the event boundary. The handler it replaces is returned and restored
  // once the image is grabbed.
  auto previous = rtl::SetDispatchExceptionHandler(
      [&](const std::string& where, const std::string& message) { reports.push_back(where + ": " + message); });
  auto* raising = new RaisingBox(&form);
  raising->SetBounds(0, 0, 40, 40);
  raising->SetParent(&form);
  auto* after = new Box(&form, clRed);
  after->SetBounds(50, 50, 40, 40);
  after->SetParent(&form);
  form.Repaint();
  const QImage img = Grab();
  rtl::SetDispatchExceptionHandler(previous);
  // The red box still fills 50..90 at its own place, not shifted by 37,11 or clipped to one pixel,
  // and the pixel at 95,95 stays white form. The raising control is left without a painter.
  EXPECT_EQ(img.pixelColor(50, 50), QColor(255, 0, 0));
  EXPECT_EQ(img.pixelColor(89, 89), QColor(255, 0, 0));
  EXPECT_EQ(img.pixelColor(95, 95), QColor(255, 255, 255));
  EXPECT_EQ(raising->Canvas().Painter(), nullptr);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front(), "paint: paint failed");
}

}  // namespace
}  // namespace vcl
