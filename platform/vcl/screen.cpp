/*
 * Holds the process-wide screen and application objects and answers DPI and geometry questions
 * from Qt's screens. DPI comes from an override when one is set, read once from the environment
 * and otherwise set by SetPixelsPerInchOverride. Queries name a control, and ScreenOf maps it to
 * the screen of its top-level window, falling back to the primary screen. Without a GUI
 * application every query falls back to fixed values: 96 DPI and 1024 by 768. Forms register
 * through AddForm and RemoveForm, and CheckDpiChanges walks them so each one compares its
 * monitor's DPI.
 */
#include "platform/vcl/screen.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>

#include "platform/vcl/forms.h"

namespace vcl {

// Function-local static: built on the first call and shared by every caller afterwards.
TScreen& Screen() {
  static TScreen screen;
  return screen;
}

TApplication& Application() {
  static TApplication app;
  return app;
}

int TScreen::DpiOf(const QScreen* screen) const {
  // override_ starts at -1, so the environment is read only on the first query. Text that is not a
  // number gives 0 and negatives are clamped to 0, and both mean no override. The const_cast lets
  // a const query store this cached result.
  if (override_ < 0) {
    const char* env = std::getenv("LUMORA_SCREEN_DPI");
    const_cast<TScreen*>(this)->override_ = env ? std::max(0, std::atoi(env)) : 0;
  }
  if (override_ > 0) return override_;
  if (!screen) return 96;
  // Logical DPI rounded half to even, so 120.5 gives 120; a zero or negative answer falls back to
  // 96.
  const int dpi = RoundHalfEven(screen->logicalDotsPerInchY());
  return dpi > 0 ? dpi : 96;
}

int TScreen::PixelsPerInch() const {
  // Qt's screen functions need a QGuiApplication; without one, DpiOf gets a null screen and
  // answers 96.
  return DpiOf(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::primaryScreen()
                                                                            : nullptr);
}

namespace {
QScreen* ScreenOf(const TWinControl* control) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
  if (control && control->Widget()) {
    QWidget* top = control->Widget()->window();
    // The native window's screen is asked first; the widget's own screen is used when the window
    // has no handle or that handle reports no screen.
    if (top->windowHandle() && top->windowHandle()->screen()) return top->windowHandle()->screen();
    if (top->screen()) return top->screen();
  }
  return QGuiApplication::primaryScreen();
}
}  // namespace

int TScreen::MonitorPixelsPerInch(const TWinControl* control) const { return DpiOf(ScreenOf(control)); }

TRect TScreen::MonitorRect(const TWinControl* control) const {
  QScreen* s = ScreenOf(control);
  if (!s) return {0, 0, 1024, 768};
  const QRect g = s->geometry();
  // Qt's width and height turn into exclusive right and bottom edges: left 0 and width 1920 give
  // Right 1920.
  return {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

TRect TScreen::MonitorWorkArea(const TWinControl* control) const {
  QScreen* s = ScreenOf(control);
  if (!s) return {0, 0, 1024, 768};
  const QRect g = s->availableGeometry();
  return {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

TRect TScreen::WorkAreaRect() const { return MonitorWorkArea(nullptr); }

int TScreen::Width() const { return MonitorRect(nullptr).Width(); }
int TScreen::Height() const { return MonitorRect(nullptr).Height(); }

void TScreen::SetPixelsPerInchOverride(int dpi) {
  // Negative values become 0, meaning no override. Because override_ is then no longer -1, the
  // environment is never consulted afterwards.
  override_ = std::max(0, dpi);
  CheckDpiChanges();
}

void TScreen::AddForm(TForm* form) { forms_.push_back(form); }

void TScreen::RemoveForm(TForm* form) { std::erase(forms_, form); }

void TScreen::CheckDpiChanges() {
  // The loop runs over a copy, so forms added or removed during the calls do not disturb it.
  const std::vector<TForm*> forms = forms_;
  for (TForm* f : forms) f->CheckMonitorDpi();
}

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN: return Screen().Width();
    case SM_CYSCREEN: return Screen().Height();
    case SM_CXVSCROLL:
    // A scroll bar is 12 pixels at 96 DPI, scaled: at 144 DPI this gives MulDiv(12, 144, 96) = 18.
    case SM_CYHSCROLL: return MulDiv(12, Screen().PixelsPerInch(), 96);
    default: return 0;
  }
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TApplication::Minimize() {
  // Only forms whose widget is visible are minimized; hidden ones stay hidden.
  for (TForm* f : Screen().Forms())
    if (f->Widget()->isVisible()) f->Widget()->showMinimized();
}

void TApplication::Terminate() { QCoreApplication::quit(); }

}  // namespace vcl
