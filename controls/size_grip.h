#pragma once
// TSizeGrip gives a borderless window its resize handles: inside a small rectangle of the target's client
// area it answers the hit test with the system's border codes and lets the window system resize the window
// when the user drags there. The corner grip also paints the familiar diagonal ridges.
#include <memory>

#include "controls/control_common.h"

class QObject;

namespace lumora {

enum TSizeGripStyle { sgsLeft, sgsRight, sgsTop, sgsBottom, sgsCorner };

constexpr int HTNOWHERE = 0, HTLEFT = 10, HTRIGHT = 11, HTTOP = 12, HTBOTTOM = 15, HTBOTTOMLEFT = 16,
              HTBOTTOMRIGHT = 17;

class TSizeGrip : public vcl::TComponent {
 public:
  explicit TSizeGrip(vcl::TComponent* AOwner);
  ~TSizeGrip() override;

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value);
  vcl::TWinControl* TargetControl() const { return FTargetControl; }
  void SetTargetControl(vcl::TWinControl* target);
  TSizeGripStyle Style() const { return FStyle; }
  void SetStyle(TSizeGripStyle style);
  double DPIAdjustExtended() const { return FDPIAdjustExtended; }
  void SetDPIAdjustExtended(double value);
  bool RightToLeft = false;

  bool Hooked() const { return FHooked; }
  vcl::TRect GripRect() const { return FSizeGripRect; }
  // The hit code for a point in the target's client coordinates: a border code inside the grip, else
  // HTNOWHERE (the target handles the point itself).
  int HitTest(int x, int y) const;

  void Notification(vcl::TComponent* component, vcl::TOperation operation) override;
  virtual void CalcGripRect(vcl::TRect& rect);
  virtual void PaintGrip(vcl::TCanvas& canvas, const vcl::TRect& rect);

 private:
  friend class TSizeGripFilter;
  void Hook();
  void Unhook();
  void InvalidateGrip();
  bool HandleEvent(QObject* watched, void* event);
  vcl::TWinControl* FTargetControl = nullptr;
  bool FEnabled = true;
  TSizeGripStyle FStyle = sgsCorner;
  vcl::TRect FSizeGripRect;
  bool FHooked = false;
  double FDPIAdjustExtended = 1.0;
  std::unique_ptr<QObject> FFilter;
};

}  // namespace lumora
