/*
 * Checks that an exception raised while an event is dispatched, whether from a click handler, a
 * timer handler or a paint override, is caught by the handler that InstallGuiExceptionHandler
 * installs, written to the error log once and shown once as a message box, and that the event loop
 * keeps running afterwards. The fixture saves the dispatch exception handler that was in place and
 * restores it in its destructor. It also captures the error log and records message boxes instead
 * of showing them. A second test pins down which messages ExceptionDisplayText ends with a full
 * stop.
 */
#include "foundation/gui/gui_errors.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <stdexcept>

#include <gtest/gtest.h>

#include "foundation/gui/gui_test_support.h"
#include "platform/rtl/exception_boundary.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/screen.h"
#include "platform/vcl/stdctrls.h"
#include "platform/vcl/timers.h"

namespace lumora {
namespace {

// Lets the event loop run for a while, as the program's loop would.
void RunLoop(int ms) {
  QEventLoop loop;
  // The timer quits the nested loop after ms milliseconds, and every event that falls due before
  // then is delivered.
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Its Paint raises only while fail is set, and paints counts every call, including the one that
// raised.
class FailingPaint : public vcl::TCustomControl {
 public:
  using vcl::TCustomControl::TCustomControl;
  bool fail = false;
  int paints = 0;

 protected:
  void Paint() override {
    ++paints;
    if (fail) {
      // The flag is cleared before the throw, so only one paint raises and the next repaint
      // succeeds; the log count of exactly 1 depends on this.
      fail = false;
      throw rtl::Exception("Cannot draw the thumbnail");
    }
  }
};

struct DispatchErrors : ::testing::Test {
  DispatchErrors() {
    // Setting null hands back the handler in place, so it can be put back in the destructor before
    // the GUI handler replaces it.
    previous = rtl::SetDispatchExceptionHandler(nullptr);
    InstallGuiExceptionHandler();
    // Every recorded message box must carry this title as its caption.
    vcl::Application().Title = "Lumora test";
    form.SetBounds(0, 0, 200, 200);
    form.Show();
  }
  ~DispatchErrors() override { rtl::SetDispatchExceptionHandler(previous); }
  rtl::TDispatchExceptionHandler previous;
  // Members are built before the constructor body runs, so the log capture and the dialog recorder
  // are active before the form is shown, and they are destroyed after it.
  testing::ErrorLogCapture log;
  testing::RecordedDialogs dialogs;
  vcl::TForm form{nullptr};
};

// Each kind of handler raises once; each time the loop goes on, the error is logged once and shown once
// (as the application object shows it: the message with a full stop, the program's title, an error icon).
TEST_F(DispatchErrors, RaisingHandlersLeaveTheLoopRunning) {
  int ticks = 0;
  QTimer heartbeat;
  QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++ticks; });
  // This counter only grows while the loop keeps dispatching, which is what the test measures.
  heartbeat.start(5);

  auto* panel = new vcl::TPanel(&form);
  panel->SetParent(&form);
  panel->SetBounds(0, 0, 100, 50);
  // The press and release posted below are only queued; the click, and so this throw, comes once
  // RunLoop delivers them.
  panel->OnClick = [](vcl::TObject*) { throw rtl::Exception("Damaged thumbnail file"); };
  QWidget* w = panel->Widget();
  const QPointF at(10, 10);
  QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton,
                                                 Qt::LeftButton, Qt::NoModifier));
  // After the release no button is held any more, hence NoButton in the buttons state.
  QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton,
                                                 Qt::NoButton, Qt::NoModifier));

  vcl::TTimer timer(&form, false);
  int timerTicks = 0;
  timer.SetInterval(10);
  timer.OnTimer = [&](vcl::TObject*) {
    // Only the first tick raises; later ticks still counting shows the timer stayed enabled after
    // its handler failed.
    if (++timerTicks == 1) throw std::runtime_error("Device went away");
  };
  timer.SetEnabled(true);

  auto* painted = new FailingPaint(&form);
  painted->SetParent(&form);
  painted->SetBounds(0, 100, 100, 50);
  painted->fail = true;
  painted->Invalidate();

  // The first run lets all three failures happen, and the heartbeat still growing during the
  // second run shows the loop went on after them.
  RunLoop(150);
  const int ticksThen = ticks;
  RunLoop(60);
  EXPECT_GT(ticks, ticksThen);  // the loop went on
  EXPECT_GT(timerTicks, 2);     // and so did the raising timer
  EXPECT_GE(painted->paints, 1);

  EXPECT_EQ(log.Count("Damaged thumbnail file"), 1);
  EXPECT_EQ(log.Count("Device went away"), 1);
  EXPECT_EQ(log.Count("Cannot draw the thumbnail"), 1);
  // The size is asserted so the loop below never reads a wrong number of boxes.
  ASSERT_EQ(dialogs.Boxes().size(), 3u);
  std::vector<std::string> texts;
  for (const auto& box : dialogs.Boxes()) {
    texts.push_back(box.text);
    EXPECT_EQ(box.caption, "Lumora test");
    EXPECT_EQ(box.flags, vcl::MB_OK | vcl::MB_ICONERROR);
  }
  // Sorted because the three failures can be delivered in either order.
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts,
            (std::vector<std::string>{"Cannot draw the thumbnail.", "Damaged thumbnail file.", "Device went away."}));
}

TEST(DispatchErrorText, FullStopAsTheApplicationAddsIt) {
  // As these cases expect, a full stop follows a letter or a digit, including a non-ASCII letter,
  // but not an existing '.', '!' or ')', and an empty message stays empty.
  const std::pair<const char*, const char*> cases[] = {{"Disk full", "Disk full."}, {"Disk full.", "Disk full."},
                                                       {"Failed!", "Failed!"},      {"Code 5", "Code 5."},
                                                       {"(none)", "(none)"},        {"", ""},
                                                       {"Fehler ä", "Fehler ä."}};
  for (const auto& [message, shown] : cases) EXPECT_EQ(ExceptionDisplayText(message), shown) << message;
}

}  // namespace
}  // namespace lumora
