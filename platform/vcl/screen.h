#pragma once
// The screen and the application object of the VCL stand-in. The program scales by its own factor, so the
// DPI here is the screen's logical DPI (LUMORA_SCREEN_DPI overrides it, for tests and odd setups).
#include <string>
#include <vector>

#include "platform/vcl/types.h"

class QWidget;
class QScreen;

namespace vcl {

class TForm;
class TWinControl;

class TScreen {
 public:
  // Logical DPI of the primary screen, or the override.
  int PixelsPerInch() const;
  // DPI of the monitor that holds the control's window (the primary one when it has none yet).
  int MonitorPixelsPerInch(const TWinControl* control) const;
  // Size of the monitor that holds the control's window; the primary screen without one.
  TRect MonitorRect(const TWinControl* control) const;
  // The part of that monitor that windows may take (without panels and docks).
  TRect MonitorWorkArea(const TWinControl* control) const;
  TRect WorkAreaRect() const;
  int Width() const;
  int Height() const;

  // Replaces the DPI every query answers (0 removes the replacement) and lets every form see the change as
  // a DPI change of its monitor.
  void SetPixelsPerInchOverride(int dpi);

  const std::vector<TForm*>& Forms() const { return forms_; }
  void AddForm(TForm* form);
  void RemoveForm(TForm* form);

  // Called by the screen's own change notifications: forms compare and report.
  void CheckDpiChanges();

 private:
  int DpiOf(const QScreen* screen) const;
  std::vector<TForm*> forms_;
  int override_ = -1;  // -1: not read from the environment yet
};

TScreen& Screen();

// GetSystemMetrics for the few metrics the program asks for.
constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3;
int GetSystemMetrics(int index);

class TApplication {
 public:
  // Runs pending events (window messages of other programs included: they arrive through the Qt loop).
  void ProcessMessages();
  void Minimize();
  void Terminate();
  std::string Title;
};

TApplication& Application();

}  // namespace vcl
