#pragma once
// Helpers of the form's building: every control is created with the form as owner, named, given its
// parent and placed at its 96-DPI bounds scaled by the current factor (its 96-DPI size kept where the
// control keeps one), as the stored form would create it.
#include <string>

#include "controls/button5.h"
#include "controls/control_common.h"
#include "controls/iphone_style_check_box_panel.h"
#include "controls/orb_box.h"
#include "controls/orb_label.h"
#include "controls/orb_panel.h"
#include "foundation/common_functions.h"
#include "foundation/gui/gui_bridge.h"
#include "platform/vcl/stdctrls.h"

namespace lumora::build {

// Colours of the window.
inline constexpr vcl::TColor kInk = vcl::RGB(58, 63, 71);
inline constexpr vcl::TColor kInkSoft = vcl::RGB(95, 102, 112);
inline constexpr vcl::TColor kMuted = vcl::RGB(139, 139, 139);
inline constexpr vcl::TColor kWindowBack = vcl::RGB(246, 247, 249);
inline constexpr vcl::TColor kLink = vcl::RGB(28, 102, 214);

class TBuilder {
 public:
  explicit TBuilder(vcl::TComponent* owner);
  int S(int v96) const { return ScaleByDPI(v96, F); }
  double F;
  int Dpi;

  template <class C>
  C* Make(vcl::TWinControl* parent, const char* name, int left, int top, int width, int height) {
    auto* c = new C(Owner);
    c->SetName(name);
    c->SetParent(parent);
    c->SetBounds(S(left), S(top), S(width), S(height));
    if constexpr (requires { c->SetWidthDPIIndependent(1); }) {
      c->SetWidthDPIIndependent(width);
      c->SetHeightDPIIndependent(height);
    }
    return c;
  }

  // A skinless white (or coloured) panel.
  TOrbPanel* Panel(vcl::TWinControl* parent, const char* name, int left, int top, int width, int height,
                   vcl::TColor color = vcl::clWhite);
  // A bar with a skin bitmap stretched over it.
  TOrbPanel* Bar(vcl::TWinControl* parent, const char* name, const char* skin, vcl::TAlign align, int height);
  TOrbLabel* Label(vcl::TWinControl* parent, const char* name, const std::string& text, int size, vcl::TColor color,
                   vcl::TFontStyles style = 0);
  // A label that wraps its text in the given 96-DPI width.
  TOrbLabel* TextBlock(vcl::TWinControl* parent, const char* name, const std::string& text, int size, vcl::TColor color,
                       int width, int height);
  // A push button: the blue skin with white bold text, or the neutral skin with dark text.
  TButton5* Button(vcl::TWinControl* parent, const char* name, const std::string& text, int width, int height,
                   bool primary = true, int fontSize = 9);
  // A check box with its caption.
  TOrbBox* CheckBox(vcl::TWinControl* parent, const char* name, const std::string& text, int width);
  vcl::TImage* Image(vcl::TWinControl* parent, const char* name, int left, int top, int width, int height);
  // An SVG icon of Resource/ rendered at size96 x size96 (scaled).
  vcl::TImage* Icon(vcl::TWinControl* parent, const char* name, const std::string& svg, int size96);

 private:
  vcl::TComponent* Owner;  // the form
};

// Loads Resource/<svg> rendered at w x h into the image, which takes that size.
void SetImageSvg(vcl::TImage* image, const std::string& svg, int width, int height);
// Puts a copy of a skin bitmap into the image (nothing when the resource is missing).
void SetImageSkin(vcl::TImage* image, const std::string& skin);
// A wrapping label keeps the width and takes the height of its lines.
void FitLabelHeight(TOrbLabel* label, int width);
// A segmented strip in the window's blue: the CHECKBOX1 skin at height96, 9-point captions, blue on the plain
// segments and white on the checked (and pressed) one.
void StyleBlueStrip(TiPhoneStyleCheckBoxPanel* strip, int height96);
// Sets the four state fonts of a button at once.
void SetButtonFonts(TButton5* button, int size, vcl::TColor normal, vcl::TColor down, vcl::TColor hover,
                    vcl::TFontStyles style);

// Placing controls in a layout: sizes are 96-DPI values scaled by the current factor (S of the control
// library).
inline int Bottom(const vcl::TControl* c) { return c->Top() + c->Height(); }
inline int Right(const vcl::TControl* c) { return c->Left() + c->Width(); }
inline void Move(vcl::TControl* c, int left, int top) { c->SetBounds(left, top, c->Width(), c->Height()); }
inline void CentreH(vcl::TControl* c) { SetControlInParentControl(AsIControl(c), 1, 0, 0, 0); }
inline void CentreV(vcl::TControl* c) { SetControlInParentControl(AsIControl(c), 0, 1, 0, 0); }
// Vertically centred on another control of the same parent.
inline void CentreOn(vcl::TControl* c, const vcl::TControl* on) {
  c->SetTop(on->Top() + (on->Height() - c->Height()) / 2);
}

}  // namespace lumora::build
