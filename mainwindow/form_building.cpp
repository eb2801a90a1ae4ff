// The form as stored, in its building order: each concern's file creates its own controls (Build*), named and
// placed at their 96-DPI bounds; this file runs them in order and holds the builder they share. Positions are
// provisional: the layouts place everything for the window's size and scale factor.
#include "mainwindow/form_building.h"
#include "mainwindow/concern_parts.h"

#include "foundation/gui/resources.h"
#include "mainwindow/product.h"

namespace lumora {

namespace build {

// The scale factor and monitor DPI are read once, so every control made by one builder shares the
// same scale.
TBuilder::TBuilder(vcl::TComponent* owner) : F(DPIAdjust()), Dpi(MonitorDpiY()), Owner(owner) {}

TOrbPanel* TBuilder::Panel(vcl::TWinControl* parent, const char* name, int left, int top, int width, int height,
                           vcl::TColor color) {
  auto* p = Make<TOrbPanel>(parent, name, left, top, width, height);
  p->ShowCaption = false;
  // The panel's own background is turned off, so the given colour is painted instead of the
  // parent's.
  p->ParentBackground = false;
  p->SetColor(color);
  return p;
}

TOrbPanel* TBuilder::Bar(vcl::TWinControl* parent, const char* name, const char* skin, vcl::TAlign align, int height) {
  // The width of 100 is a placeholder, since the alignment sizes the bar. A missing skin resource
  // leaves the bar without a glyph.
  auto* p = Make<TOrbPanel>(parent, name, 0, 0, 100, height);
  p->ShowCaption = false;
  p->SetAlign(align);
  if (auto* bmp = GetResourceBMP(skin)) p->SetGlyph(*bmp);
  return p;
}

TOrbLabel* TBuilder::Label(vcl::TWinControl* parent, const char* name, const std::string& text, int size,
                           vcl::TColor color, vcl::TFontStyles style) {
  // Unlike Make, no bounds are set here; the label's size comes from its text and font.
  auto* l = new TOrbLabel(Owner);
  l->SetName(name);
  l->SetParent(parent);
  l->Font().Name = "Arial";
  l->FontDI().SetSize(size);
  l->FontDI().SetColor(color);
  l->FontDI().SetStyle(style);
  l->SyncFontDI();
  // Font size, colour and style go through the DPI-independent font and are copied to the real
  // font before scaling, so the scaled font keeps them.
  l->ChangeDPI(Dpi, Dpi);
  l->SetCaption(text);
  return l;
}

TOrbLabel* TBuilder::TextBlock(vcl::TWinControl* parent, const char* name, const std::string& text, int size,
                               vcl::TColor color, int width, int height) {
  TOrbLabel* l = Label(parent, name, "", size, color);
  // The caption is set only after auto-size is off and the box is fixed at S(width) by S(height),
  // so the text wraps inside that box instead of resizing it.
  l->SetAutoSize(false);
  l->SetWordWrap(true);
  l->SetBounds(0, 0, S(width), S(height));
  l->SetCaption(text);
  return l;
}

TButton5* TBuilder::Button(vcl::TWinControl* parent, const char* name, const std::string& text, int width, int height,
                           bool primary, int fontSize) {
  auto* b = Make<TButton5>(parent, name, 0, 0, width, height);
  if (auto* strip = GetResourceBMP(primary ? "Button5_5" : "Button5_Manage")) b->SetGlyph(*strip);
  // Primary buttons get white text that turns light blue on hover and bold. Neutral buttons get
  // ink text that turns to the link colour on hover.
  if (primary)
    SetButtonFonts(b, fontSize, vcl::clWhite, vcl::clWhite, vcl::RGB(236, 243, 255), vcl::fsBold);
  else
    SetButtonFonts(b, fontSize, kInk, kInk, kLink, 0);
  b->ChangeDPI(Dpi, Dpi);
  b->SetButtonText(text);
  return b;
}

TOrbBox* TBuilder::CheckBox(vcl::TWinControl* parent, const char* name, const std::string& text, int width) {
  auto* box = Make<TOrbBox>(parent, name, 0, 0, width, 24);
  // The skin variant is chosen from the scale factor. F = 1.75 gives the 1.5 variant, F = 2.5
  // gives 2, and anything below 1.5 gives 1.
  const std::string skin = ResourceVariantName("ORBCHECKBOX", F >= 2 ? 2 : F >= 1.5 ? 1.5 : 1);
  if (auto* g = GetResourceBMP(skin)) box->SetGlyph(*g);
  TFontDPIIndependent font;
  font.SetSize(9);
  font.SetColor(kInk);
  box->SetFontNormal(font);
  // The hover font starts as a copy of the normal font, so the two differ only in colour.
  TFontDPIIndependent hover = font;
  hover.SetColor(kLink);
  box->SetFontMouseEnter(hover);
  box->ChangeDPI(Dpi, Dpi);
  box->SetBoxText(text);
  return box;
}

vcl::TImage* TBuilder::Image(vcl::TWinControl* parent, const char* name, int left, int top, int width, int height) {
  auto* img = new vcl::TImage(Owner);
  img->SetName(name);
  img->SetParent(parent);
  img->SetBounds(S(left), S(top), S(width), S(height));
  return img;
}

vcl::TImage* TBuilder::Icon(vcl::TWinControl* parent, const char* name, const std::string& svg, int size96) {
  vcl::TImage* img = Image(parent, name, 0, 0, size96, size96);
  // The SVG is rendered at the scaled size, matching the bounds that Image has just set.
  SetImageSvg(img, svg, S(size96), S(size96));
  return img;
}

void SetImageSvg(vcl::TImage* image, const std::string& svg, int width, int height) {
  std::string key;
  vcl::TPngImage* png = nullptr;
  try {
    png = GetPngImageFromSVG(svg, width, height, key);
  } catch (const std::exception&) {
    png = nullptr;  // a missing icon leaves the place empty
  }
  image->Picture().Assign(png);
  image->PictureChanged();
  image->Center = true;
  // The image takes the rendered size but keeps its position, whether or not a picture was loaded.
  image->SetBounds(image->Left(), image->Top(), width, height);
}

void SetImageSkin(vcl::TImage* image, const std::string& skin) {
  vcl::TBitmap* bmp = GetResourceBMP(skin, isptApp);
  image->Picture().Assign(bmp);
  image->PictureChanged();
}

void FitLabelHeight(TOrbLabel* label, int width) {
  label->SetWordWrap(true);
  // Auto-size and a fixed width together make AdjustBounds recompute only the height. The width is
  // used as given, without scaling.
  label->SetAutoSize(true);
  label->SetWidth(width);
  label->AdjustBounds();
}

void StyleBlueStrip(TiPhoneStyleCheckBoxPanel* strip, int height96) {
  strip->SetHeightDPIIndependent(height96);
  strip->SetResourceName("CHECKBOX1");
  const vcl::TColor blue = vcl::RGB(48, 147, 255);
  for (TFontDPIIndependent* font : {&strip->FontNormal(), &strip->FontMouseEnter(), &strip->FontMouseDown(),
                                    &strip->FontCheck(), &strip->FontDisabled()}) {
    font->SetSize(9);
    // Fonts are told apart by address: the checked and pressed fonts get white, and the other
    // three get blue.
    font->SetColor(font == &strip->FontCheck() || font == &strip->FontMouseDown() ? vcl::clWhite : blue);
  }
}

void SetButtonFonts(TButton5* button, int size, vcl::TColor normal, vcl::TColor down, vcl::TColor hover,
                    vcl::TFontStyles style) {
  // The disabled state always gets the same grey, whatever colours the caller passes. All four
  // states share the size and style.
  const vcl::TColor colors[] = {normal, down, hover, vcl::RGB(170, 176, 186)};
  TFontDPIIndependent* fonts[] = {&button->FontNormal(), &button->FontMouseDown(), &button->FontMouseEnter(),
                                  &button->FontDisabled()};
  for (int i = 0; i < 4; ++i) {
    fonts[i]->SetSize(size);
    fonts[i]->SetColor(colors[i]);
    fonts[i]->SetStyle(style);
  }
}

}  // namespace build

using build::TBuilder;

void TFormMain::BuildForm() {
  SetName("FormMain");
  SetBorderStyle(vcl::bsNone);
  SetColor(build::kWindowBack);
  // The window is 1024 by 800 at 96 DPI, scaled by the current factor.
  SetBounds(0, 0, ScaleByDPI(1024, DPIAdjust()), ScaleByDPI(800, DPIAdjust()));
  Position = vcl::poDesigned;
  TConcernParts::BuildFrame(*this);
  TConcernParts::BuildTreeColumn(*this);
  TConcernParts::BuildContentPanels(*this);
  TConcernParts::BuildMediaPanel(*this);
  TConcernParts::BuildCachePanels(*this);
  TConcernParts::BuildBackupInfoPanel(*this);
  TConcernParts::BuildDeviceInfoPanel(*this);
  TConcernParts::BuildConnectionStatusPanel(*this);
  TConcernParts::BuildCopyPanel(*this);
  TConcernParts::BuildInfoPanel(*this);
  TConcernParts::BuildContactSupportPanel(*this);
  TConcernParts::BuildMenus(*this);
}

}  // namespace lumora
