#pragma once
// The DPI side of every control of the library, as one mix-in and one adapter:
//
//   class TMyControl : public TDPIScaled<vcl::TCustomControl> {        // or TOrbControl, see orb_control.h
//    public:
//     const std::type_info& DPIClass() const override { return typeid(TMyControl); }
//     void ChangeDPI(int DPIX, int DPIY) override;                      // fonts at the new DPI
//     // optional: void ChangeOnParentDPI(int DPIX, int DPIY, double DPIAdjust) override;
//   };
//
//   A container (a panel-like control that lays its children out for a DPI) adds TDPIContainer:
//
//   class TMyPanel : public TDPIScaled<vcl::TCustomPanel>, public TDPIContainer {
//    public:
//     explicit TMyPanel(vcl::TComponent* AOwner) : TDPIScaled(AOwner) { InitDPISize(100, 100); }
//     const std::type_info& DPIClass() const override { return typeid(TMyPanel); }
//     void ChangeDPI(int DPIX, int DPIY) override;
//     void ChangeChildOnDPI(int DPIX, int DPIY, double DPIAdjust) override {
//       ChangeChildrenOnDPI(this, DPIX, DPIY, DPIAdjust);           // plus what the control adds
//     }
//     void ChangeOnParentDPI(int DPIX, int DPIY, double DPIAdjust) override {
//       if (AutosizeOnDPIChange()) ScaleToDPI(DPIAdjust);
//       ChangeDPI(DPIX, DPIY);
//       ChangeChildOnDPI(DPIX, DPIY, DPIAdjust);
//     }
//   };
//
//   A control that containers leave alone (it is in no row of the re-scaling table) returns typeid(void)
//   from DPIClass().
//
// - 96-DPI size: WidthDPIIndependent / HeightDPIIndependent. Writing one stores it and sets the size to
//   Round(value x "CONST_DPIADJUST_MONITOR"), halves to even. Until a dimension's 96-DPI value has been
//   written that way, a size set directly (SetBounds, SetWidth, SetHeight, alignment) that changes the
//   control's size is recorded as its 96-DPI value, as the form designer would record it; so a form built
//   in code keeps its sizes whether its controls are sized before or after their first DPI layout.
//   Containers record every SetWidth/SetHeight (StoreDirectWidth/Height), as the protocol has it for panels
//   and scroll boxes. Constructors give their default size with SetCreationSize (not recorded).
// - The DPI hook: a container's ChangeChildOnDPI (ChangeChildrenOnDPI below) calls ChangeOnParentDPI of each
//   direct child whose exact class is its DPIClass(). A class derived from a library control is therefore
//   left alone unless it names itself in DPIClass(). The default hook scales the control to its 96-DPI
//   size and calls ChangeDPI; containers and labels override it.
#include <typeinfo>
#include <utility>

#include "controls/control_common.h"

namespace lumora {

class TDPIControl {
 public:
  // The 96-DPI size starts at 0 x 0 (containers set theirs with InitDPISize).
  explicit TDPIControl(vcl::TControl* self) : FSelf(self) {}
  virtual ~TDPIControl() = default;
  TDPIControl(const TDPIControl&) = delete;
  TDPIControl& operator=(const TDPIControl&) = delete;

  int WidthDPIIndependent() const { return FWidthDPIIndependent; }
  int HeightDPIIndependent() const { return FHeightDPIIndependent; }
  void SetWidthDPIIndependent(int value);
  void SetHeightDPIIndependent(int value);

  // The class whose re-scaling rule this control follows (see above).
  virtual const std::type_info& DPIClass() const = 0;
  // Fonts at a new DPI (DPIY is the pixels per inch of every control font; DPIX is not used).
  virtual void ChangeDPI(int DPIX, int DPIY) = 0;
  // What a container does to this control, a direct child, when it lays itself out for a DPI.
  virtual void ChangeOnParentDPI(int DPIX, int DPIY, double DPIAdjust);

  vcl::TControl* Self() const { return FSelf; }

 protected:
  // The 96-DPI size a control starts with; still replaced by sizes set directly (see above).
  void InitDPISize(int width96, int height96) {
    FWidthDPIIndependent = width96;
    FHeightDPIIndependent = height96;
  }
  // The size a control is created with; not recorded as its 96-DPI size (which starts at 0 x 0).
  void SetCreationSize(int width, int height) { SetSize(width, height); }
  // Sets the size to Round(DPIAdjust x the 96-DPI size) without recording it again.
  void ScaleToDPI(double DPIAdjust);
  // Called with every size set directly; records it while the 96-DPI value is not known (see above).
  void NoteDirectSize(int width, int height);
  // Stores Round(value / factor) as the 96-DPI width (height): what a container's Width (Height) write does.
  void StoreDirectWidth(int value);
  void StoreDirectHeight(int value);

 private:
  // How a dimension's 96-DPI value came about: as at creation, recorded from a size set directly, or
  // written (WidthDPIIndependent, or a container's Width) and from then on only changed that way.
  enum TSource { dsInitial, dsRecorded, dsWritten };
  void SetSize(int width, int height);
  void Note(int value, int current, int& value96, TSource& source);
  vcl::TControl* FSelf;
  int FWidthDPIIndependent = 0;
  int FHeightDPIIndependent = 0;
  TSource FWidthSource = dsInitial;
  TSource FHeightSource = dsInitial;
  bool FScaling = false;
};

// Puts the DPI mix-in beside a VCL control class and routes every direct size write through it.
template <class Base>
class TDPIScaled : public Base, public TDPIControl {
 public:
  template <typename... Args>
  explicit TDPIScaled(vcl::TComponent* AOwner, Args&&... args)
      : Base(AOwner, std::forward<Args>(args)...), TDPIControl(this) {}

  void SetBounds(int left, int top, int width, int height) override {
    NoteDirectSize(width, height);
    Base::SetBounds(left, top, width, height);
  }
};

// The lazy flags of containers (panels, scroll boxes and the like): whether the container is laid out for
// the current DPI and whether its texts are those of the current language.
class TDPIContainer {
 public:
  int FPixelsPerInch = 0;
  int32_t FLanguageValue = 0;
  bool FAutosizeOnDPIChange = true;
  bool InitedControl = false;

  bool AutosizeOnDPIChange() const { return FAutosizeOnDPIChange; }
  void SetAutosizeOnDPIChange(bool value) { FAutosizeOnDPIChange = value; }
  // True when the container was laid out for the current "CONST_MONITOR_DPIY".
  bool InitedDPI() const;
  // True records the current DPI; either value then lays the children out for the current DPI.
  void SetInitedDPI(bool value);
  bool InitedLanguage() const;
  void SetInitedLanguage(bool value);
  virtual void ChangeChildOnDPI(int DPIX, int DPIY, double DPIAdjust) = 0;

 protected:
  ~TDPIContainer() = default;
};

// Calls the DPI hook of each direct child of the container whose exact class is its DPIClass().
void ChangeChildrenOnDPI(vcl::TWinControl* container, int DPIX, int DPIY, double DPIAdjust);

// The protocol's font change: the control font and the canvas font take DPIY pixels per inch and size.
void SetFontDPI(vcl::TFont& font, vcl::TFont& canvasFont, int DPIY, int size);

}  // namespace lumora
