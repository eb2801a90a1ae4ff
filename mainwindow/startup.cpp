// The program body: one running Lumora per user (a second one hands over to the first and ends), the main
// form created and shown, the command line read, the window messages of the main window dispatched, and the
// message loop.
#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

#include "foundation/debug_log.h"
#include "foundation/gui/first_paint_report.h"
#include "foundation/gui/gui_bridge.h"
#include "foundation/gui/gui_errors.h"
#include "foundation/gui/gui_pump.h"
#include "foundation/gui/monitor_info.h"
#include "foundation/gui/start_warm_up.h"
#include "mainwindow/command_line.h"
#include "mainwindow/helper_limits.h"
#include "mainwindow/main_form.h"
#include "mainwindow/main_window_messages.h"
#include "mainwindow/product.h"
#include "mainwindow/startup.h"
#include "platform/rtl/exception_boundary.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/screen.h"
#include "platform/win/instance_lock.h"
#include "platform/win/qt/message_pump.h"

namespace lumora {

struct TFormMain::TStartupState {
  // 0x504: raise and activate; a minimised window stays minimised.
  static void BringMainWindowToFront(TFormMain& F);
  // Runs what was kept while the window was busy (posted to itself when it becomes idle).
  static void RunDeferredEvents(TFormMain& F);
};

static_assert(WM_MAIN_PROGRESSMAX == WM_CATALOGUE_PROGRESS_MAX && WM_MAIN_PROGRESSSTEP == WM_CATALOGUE_PROGRESS_STEP,
              "the catalogue reports its progress with the main window's own numbers");

// Handles one command-line argument list (the program's argv): "-p", "-h", "-a".
void TFormMain::ApplyStartArguments(const std::vector<std::string>& argv) {
  for (const TStartArgument& arg : ParseStartArguments(argv)) {
    switch (arg.Kind) {
      case TStartArgumentKind::Place: {
        int monitorWidth = 0, monitorHeight = 0;
        GetMonitorSize(this, monitorWidth, monitorHeight);
        const TWindowPlace p = PlaceFromArgument(arg.Left, arg.Top, Width(), Height(), monitorWidth, monitorHeight);
        SetBounds(p.Left, p.Top, Width(), Height());
        break;
      }
      case TStartArgumentKind::Parent:
        FCommandHParentFormHandle = static_cast<win::HWND>(arg.Handle);
        NoticeParent(kNoticeStarted);
        break;
      case TStartArgumentKind::Admin:
        FRunAsAdmin = true;
        // The restart was asked for to find a Mac formatted iPod: the scan's end is told either way.
        FMacScanAsked = true;
        LookingForiDevices({itiPodMAC});
        break;
      case TStartArgumentKind::None: break;
    }
  }
}

// Tells the "-h" parent (0x504 with Notice and Position) within kWindowNoticeMs; a parent that does not answer
// is told nothing more.
void TFormMain::NoticeParent(win::WPARAM Notice, win::LPARAM Position) {
  if (FCommandHParentFormHandle == 0) return;
  if (win::SendMessageTimeout(FCommandHParentFormHandle, WM_MAIN_BRINGTOFRONT, Notice, Position, kWindowNoticeMs,
                              nullptr))
    return;
  // A parent that is stopped or gone would cost every later notice the same wait.
  const std::string why = "the window named by -h" + std::to_string(FCommandHParentFormHandle) +
                          " did not answer within " + std::to_string(kWindowNoticeMs) + " ms: it is told nothing more";
  DebugLog(why, 1);
  std::fprintf(stderr, "Lumora: %s\n", why.c_str());
  FCommandHParentFormHandle = 0;
}

void TFormMain::TStartupState::BringMainWindowToFront(TFormMain& F) {
  QWidget* w = F.Widget();
  // A minimised window stays minimised; the window manager decides whether the request may take the focus.
  if (!w->isVisible() || w->isMinimized()) return;
  w->raise();
  w->activateWindow();
}

win::LRESULT TFormMain::WndProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  return rtl::CallGuardedOr<win::LRESULT>(0, "main window message", [&]() -> win::LRESULT {
    switch (msg) {
      case WM_MAIN_BRINGTOFRONT: TStartupState::BringMainWindowToFront(*this); return 0;
      case win::WM_COPYDATA: return WMCopyData(wParam, lParam);
      case WM_MAIN_UPDATECHECKREPLY: WMUpdateCheckReply(wParam); return 0;
      case WM_MAIN_HFSSCANDONE: WMHFSScanDone(wParam); return 0;
      case WM_MAIN_PROGRESSPOSITION: WMProgressPosition(wParam); return 0;
      case WM_MAIN_PROGRESSMAX: WMProgressMax(wParam); return 0;
      case WM_MAIN_PROGRESSSTEP: WMProgressStep(); return 0;
      case WM_MAIN_MESSAGETHREADEND: WMMessageThreadEnd(wParam); return 0;
      case WM_MAIN_RUNDEFERRED: TStartupState::RunDeferredEvents(*this); return 0;
      case win::WM_DEVICECHANGE: WMDeviceChange(wParam); return 0;
      case win::WM_DPICHANGED: WMDpiChanged(wParam); return 0;
      // The window closes as a person's click on its close button would close it.
      case win::WM_CLOSE: Close(); return 0;
      default: return win::DefWindowProc(hwnd, msg, wParam, lParam);
    }
  });
}

// Closing asks about a running copy (FormCloseQuery) and ends any other work with the window.
void TFormMain::ButtonCloseClick(vcl::TObject*) { Close(); }

void TFormMain::TStartupState::RunDeferredEvents(TFormMain& F) {
  if (F.FClosed) return;
  // Events kept during a copy run once it has ended, while the status line says how it ended: what they show
  // there of their own does not take its place.
  const std::string shown = F.Notifier->Caption();
  const std::string hint = F.Notifier->Hint();
  const bool copyResult = !shown.empty() && shown == F.FCopy.ResultText;
  F.FActivity.RunDeferred();
  if (copyResult && !F.FClosed && F.Notifier->Caption() != shown) {
    F.Notifier->SetCaption(shown);
    F.Notifier->SetHint(hint);
    F.Notifier->SetShowHint(!hint.empty());
  }
}

int RunLumoraProgram(int argc, char** argv) {
  // The program scales by its own factor, as its pixel arithmetic expects.
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  win::TInstanceLock instance(kProductName);
  if (instance.AlreadyExists()) {
    // The running Lumora is asked within a limit: one that is stopped (or swamped) does not hold this start.
    // Whoever started this one is told what became of it: nothing else of it shows.
    const win::HWND running = win::FindWindow(kMainWindowClass, kMainWindowCaption);
    if (running == 0) {
      std::fprintf(stderr,
                   "Lumora: Lumora is already running (its window is not open yet or closing); this start "
                   "ends\n");
      return 0;
    }
    if (!win::SendMessageTimeout(running, WM_MAIN_BRINGTOFRONT, kNoticeBringToFront, 0, kWindowNoticeMs, nullptr)) {
      std::fprintf(stderr,
                   "Lumora: another Lumora runs and did not answer within %d ms; it was not brought to the front\n",
                   kWindowNoticeMs);
      return 1;
    }
    std::fprintf(stderr,
                 "Lumora: Lumora is already running; its window was asked to come to the front, and this "
                 "start ends\n");
    return 0;
  }
  if (!instance.Acquired()) {
    std::fprintf(stderr, "Lumora: cannot make sure it runs only once: %s\n", instance.Error().c_str());
    return 1;
  }
  // Fonts and picture readers are readied on a thread of their own while the toolkit starts.
  TStartWarmUp warmUp;
  QApplication app(argc, argv);
  InstallGuiHooks();
  // Errors at dispatch are logged and shown, the loop goes on; long work on the GUI thread pumps Qt's events
  // and the window messages alike.
  InstallGuiExceptionHandler();
  InstallGuiProcessMessagesHook();
  win::QtMessagePump pump;
  int code = 0;
  warmUp.Wait();
  {
    std::unique_ptr<TFormMain> form = TFormMain::Create();
    form->ApplyStartArguments(std::vector<std::string>(argv, argv + argc));
    vcl::Application().Title = kProductDisplayName;
    // Other programs find the window by its caption; people see the product's name.
    form->Widget()->setWindowTitle(QString::fromUtf8(kProductDisplayName));
    std::unique_ptr<TFirstPaintReport> report;
    if (const char* file = std::getenv("LUMORA_REPORT_FIRST_PAINT"); file && *file)
      report = std::make_unique<TFirstPaintReport>(form->Widget(), file);
    // A close that came while the window started (a WM_CLOSE handled within the start's own pumping) hid the
    // window before the loop ran, where the toolkit's quit does nothing: the program ends without entering it.
    if (!form->Closed()) code = QApplication::exec();
  }
  instance.Release();
  return code;
}

}  // namespace lumora
