// The control library where it meets the program and the platform: a control freed by its own click, the
// size grip's cursor, captions and password text painted where they were measured, skins of any size,
// missing skins while painting, and sizes set in code before or after the first DPI layout.
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QTest>

#include "controls/button5.h"
#include "controls/controls_test_support.h"
#include "controls/iphone_image.h"
#include "controls/orb_box.h"
#include "controls/orb_edits.h"
#include "controls/orb_panel.h"
#include "controls/size_grip.h"
#include "foundation/gui/gui_bridge.h"
#include "foundation/gui/gui_test_support.h"
#include "foundation/shared_settings.h"

namespace lumora {
namespace {

using testing::ControlFixture;
using testing::SetFactor;

// A handler may free the control whose click it handles (the main window rebuilds panels from clicks):
// nothing may touch the control afterwards.
TEST_F(ControlFixture, ControlsFreedInTheirOwnClickAreLeftAlone) {
  std::vector<std::string> events;
  auto check = [&](vcl::TControl* c, QWidget* w, QPoint at) {
    bool freed = false;
    c->OnClick = [&, c](vcl::TObject*) {
      events.push_back("click");
      delete c;
      freed = true;
    };
    c->OnMouseUp = [&](vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) { events.push_back("up"); };
    QTest::mousePress(w, Qt::LeftButton, {}, at);
    QTest::mouseRelease(w, Qt::LeftButton, {}, at);
    QApplication::processEvents();
    EXPECT_TRUE(freed);
  };
  auto* button = new TButton5(form);
  button->SetParent(form);
  button->SetBounds(10, 10, 80, 30);
  check(button, button->Widget(), QPoint(20, 10));
  auto* box = new TOrbBox(form);
  box->SetParent(form);
  box->SetBounds(10, 60, 120, 20);
  check(box, box->Widget(), QPoint(5, 5));
  auto* panel = new TOrbPanel(form);
  panel->SetParent(form);
  panel->SetBounds(10, 100, 120, 40);
  check(panel, panel->Widget(), QPoint(5, 5));
  auto* face = new TiPhoneImagePerson(form);  // windowless: its host delivers the click
  face->SetParent(form);
  face->SetBounds(200, 10, 100, 100);
  check(face, form->Widget(), QPoint(250, 60));
  EXPECT_EQ(events, (std::vector<std::string>{"click", "click", "click", "click"}));
  EXPECT_EQ(form->ControlCount(), 0);
}

// The pointer moves as the system delivers it: through the target's event filters.
void MovePointer(QWidget* w, QPoint p) {
  QMouseEvent e(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}

TEST_F(ControlFixture, GripCursorGoesWhenThePointerLeavesTheGrip) {
  form->SetBounds(0, 0, 400, 300);
  TSizeGrip corner(form);
  TSizeGrip right(form);
  right.SetStyle(sgsRight);
  form->SetBounds(0, 0, 400, 301);
  form->SetBounds(0, 0, 400, 300);
  QWidget* client = form->ClientWidget();
  auto cursor = [&] { return client->testAttribute(Qt::WA_SetCursor) ? client->cursor().shape() : Qt::ArrowCursor; };
  MovePointer(client, {395, 295});
  EXPECT_EQ(cursor(), Qt::SizeFDiagCursor);
  MovePointer(client, {200, 150});
  EXPECT_EQ(cursor(), Qt::ArrowCursor);
  MovePointer(client, {397, 100});
  EXPECT_EQ(cursor(), Qt::SizeHorCursor);
  MovePointer(client, {396, 290});  // from one grip straight into the other
  EXPECT_EQ(cursor(), Qt::SizeFDiagCursor);
  MovePointer(client, {397, 100});
  EXPECT_EQ(cursor(), Qt::SizeHorCursor);
  MovePointer(client, {10, 10});
  EXPECT_EQ(cursor(), Qt::ArrowCursor);
}

// The rows and columns of dark pixels inside r.
QRect InkBox(const QImage& img, QRect r, int threshold = 128) {
  QRect box;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (qGray(img.pixel(x, y)) < threshold) box |= QRect(x, y, 1, 1);
  return box;
}

TEST_F(ControlFixture, AutoSizedPanelPaintsTheCaptionItMeasured) {
  form->SetBounds(0, 0, 400, 300);
  auto* panel = new TOrbPanel(form);
  panel->SetParent(form);
  panel->SetColor(vcl::clWhite);
  panel->AutoSizeOnText = true;
  panel->FontNormal.Init(10, vcl::clBlack, 0, 0);
  panel->ChangeDPI(96, 96);
  panel->SetCaption("A notice long enough to need more than one line within half of the width of its parent");
  EXPECT_LE(panel->Width(), 200 + 30);
  const QRect bounds(panel->Left(), panel->Top(), panel->Width(), panel->Height());
  const QRect ink = InkBox(Grab(), bounds);
  const int line = QFontMetrics(panel->Font().ToQFont()).height();
  EXPECT_GT(ink.height(), line * 3 / 2);  // several lines, not one clipped line
  EXPECT_GE(ink.left(), bounds.left() + 10);
  EXPECT_LE(ink.right(), bounds.right() - 10);
  EXPECT_NEAR(ink.center().y(), bounds.center().y(), line / 2);
}

TEST(NineSlice, FillsEveryPixelOfEvenAndOddSkins) {
  for (int size : {4, 5}) {
    QImage skin(size, size, QImage::Format_ARGB32);
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) skin.setPixelColor(x, y, QColor(20 + 40 * x, 20 + 40 * y, 0));
    QImage dest(20, 20, QImage::Format_ARGB32);
    dest.fill(Qt::white);
    {
      QPainter p(&dest);
      vcl::TCanvas c;
      c.Bind(&p);
      DrawNineSlice(c, skin, {0, 0, size, size}, {0, 0, 20, 20});
      c.Unbind();
    }
    int blank = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) blank += dest.pixelColor(x, y) == QColor(Qt::white);
    EXPECT_EQ(blank, 0) << size;
    EXPECT_EQ(dest.pixelColor(0, 0), skin.pixelColor(0, 0)) << size;
    EXPECT_EQ(dest.pixelColor(19, 19), skin.pixelColor(size - 1, size - 1)) << size;
    EXPECT_EQ(dest.pixelColor(19, 0), skin.pixelColor(size - 1, 0)) << size;
    EXPECT_EQ(dest.pixelColor(10, 10), skin.pixelColor(size / 2, size / 2)) << size;
  }
}

// Forms are built in code: a size set directly must survive the first DPI layout, whichever comes first.
TEST_F(ControlFixture, SizesSetDirectlySurviveTheDpiLayoutInEitherOrder) {
  for (bool layoutFirst : {false, true}) {
    SetFactor(1);
    auto* outer = new TOrbPanel(form);
    outer->SetParent(form);
    auto* button = new TButton5(form);
    button->SetParent(outer);
    auto* box = new TOrbBox(form);
    box->SetParent(outer);
    auto* edit = new TOrbSafeEdit(form);
    edit->SetParent(outer);
    auto* inner = new TOrbPanel(form);
    inner->SetParent(outer);
    if (layoutFirst) outer->SetInitedDPI(true);
    button->SetBounds(0, 0, 120, 30);
    box->SetBounds(0, 40, 150, 22);
    edit->SetBounds(0, 70, 160, 24);
    inner->SetBounds(0, 100, 80, 50);
    SetFactor(2);
    outer->SetInitedDPI(true);
    EXPECT_EQ(button->Width(), 240) << layoutFirst;
    EXPECT_EQ(button->Height(), 60) << layoutFirst;
    EXPECT_EQ(box->Width(), 300) << layoutFirst;
    EXPECT_EQ(box->Height(), 44) << layoutFirst;
    EXPECT_EQ(edit->Width(), 320) << layoutFirst;
    EXPECT_EQ(edit->Height(), 48) << layoutFirst;
    EXPECT_EQ(inner->Width(), 160) << layoutFirst;
    EXPECT_EQ(inner->Height(), 100) << layoutFirst;
    delete outer;
  }
  SetFactor(1.5);
  auto* button = new TButton5(form);
  button->SetWidthDPIIndependent(100);  // written: later direct sizes no longer change it
  button->SetBounds(0, 0, 90, 20);
  EXPECT_EQ(button->WidthDPIIndependent(), 100);
  EXPECT_EQ(button->HeightDPIIndependent(), 13);  // 20 / 1.5 = 13.3
}

// Where the text of an edit should land: its echo characters drawn with its font on a line whose box
// starts at row top, as the edit's layout places the line.
QRect ExpectedInk(TOrbSafeEdit* e, int top) {
  auto* editor = static_cast<QLineEdit*>(e->Editor());
  const QChar echo(editor->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, editor));
  const QFont font = e->Font().ToQFont();
  QImage img(e->Width(), e->Height(), QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setFont(font);
  p.setPen(Qt::black);
  p.drawText(8, top + QFontMetrics(font).ascent(), QString(editor->text().size(), echo));
  p.end();
  return InkBox(img, img.rect().adjusted(1, 1, -1, -1), 100);
}

// The line's top as the layout gives it: centred with the font's height and a 6-pixel margin.
int LineTop(TOrbSafeEdit* e) { return (e->Height() - QFontMetrics(e->Font().ToQFont()).height() - 6) / 2; }

// How the edit comes to its layout: laid out for the factor, then parented; parented at 1x, then laid out
// by its container for the factor; or that, then moved into another container.
enum class TEditOrder { DpiThenParent, ParentThenDpi, Reparented };

TEST_F(ControlFixture, PasswordTextLandsOnTheLineOfItsLayout) {
  for (TEditOrder order : {TEditOrder::DpiThenParent, TEditOrder::ParentThenDpi, TEditOrder::Reparented}) {
    for (double f : {1.0, 1.5, 2.0}) {
      const std::string what = std::to_string(f) + " order " + std::to_string(static_cast<int>(order));
      SetFactor(order == TEditOrder::DpiThenParent ? f : 1);
      auto* holder = new TOrbPanel(form);
      holder->SetParent(form);
      holder->SetBounds(0, 0, 400, 200);
      holder->SetColor(vcl::clWhite);
      auto* e = new TOrbSafeEdit(form);
      e->SetWidthDPIIndependent(200);
      e->SetHeightDPIIndependent(28);
      TFontDPIIndependent font;
      font.SetSize(10);
      font.SetColor(vcl::clBlack);
      e->SetFontNormal(font);
      if (order == TEditOrder::DpiThenParent) {
        const int dpi = vcl::RoundHalfEven(96 * f);
        e->ChangeDPI(dpi, dpi);
        e->SetParent(holder);
      } else {
        auto* first = new TOrbPanel(form);
        first->SetParent(holder);
        e->SetParent(first);
        SetFactor(f);
        first->SetInitedDPI(true);
        e->SetParent(order == TEditOrder::Reparented ? holder : first);
        first->SetBounds(0, 0, 400, 200);
      }
      e->SetPasswordChar(U'*');
      e->SetEditText("secret");
      ASSERT_EQ(e->Height(), vcl::RoundHalfEven(28 * f)) << what;
      const QImage img = Grab().copy(e->Left(), e->Top(), e->Width(), e->Height());  // containers at (0, 0)
      const QRect got = InkBox(img, img.rect().adjusted(1, 1, -1, -1), 100);
      const QRect want = ExpectedInk(e, LineTop(e));
      ASSERT_FALSE(got.isEmpty()) << what;
      EXPECT_NEAR(got.top(), want.top(), 1) << what;
      EXPECT_NEAR(got.bottom(), want.bottom(), 1) << what;
      EXPECT_GE(e->Editor()->width(), e->Width() - 2 - 8) << what;
      delete holder;  // and the edit with it
    }
  }
}

TEST_F(ControlFixture, AMissingSkinInPaintDrawsNothingAndIsLogged) {
  testing::ErrorLogCapture log;
  settings::SetInstalledDir(log.Folder() + "/");  // no resources there
  QImage red(68, 68, QImage::Format_RGB32);
  red.fill(Qt::red);
  QImage blue = red;
  blue.fill(Qt::blue);
  auto* selected = new TiPhoneImageSelect(form);  // paints the missing selection skin
  selected->SetParent(form);
  selected->SetSourceImage(red);
  selected->SetSelected(true);
  auto* next = new TiPhoneImageSelect(form);
  next->SetParent(form);
  next->SetLeft(100);
  next->SetSourceImage(blue);
  auto* panel = new TOrbPanel(form);  // paints the missing mask
  panel->SetName("PanelMasked");
  panel->SetParent(form);
  panel->SetBounds(200, 0, 50, 50);
  panel->SetColor(vcl::clGreen);
  TCommonController::GetInstance()->AddControlNeedMask("PanelMasked", AsIControl(panel));
  TCommonController::GetInstance()->SetControlsIsAvailable(true);
  for (int i = 0; i < 2; ++i) {
    const QImage img = Grab();
    EXPECT_EQ(img.pixelColor(30, 30), QColor(Qt::red));         // the picture, no skin over it
    EXPECT_EQ(img.pixelColor(100 + 30, 30), QColor(Qt::blue));  // the next tile in its place
    EXPECT_EQ(img.pixelColor(100 + 67, 67), QColor(Qt::blue));
    EXPECT_EQ(img.pixelColor(225, 25), QColor(0, 128, 0));  // the panel without its mask
  }
  EXPECT_EQ(log.Count("MASKBACKIMAGEPNG"), 1);
  EXPECT_EQ(log.Count("MASKBACKPNG"), 1);
  TCommonController::GetInstance()->SetControlsIsAvailable(false);
}

}  // namespace
}  // namespace lumora
