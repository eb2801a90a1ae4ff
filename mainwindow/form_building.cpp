// The form as stored: the frame, the source tree column, the content panels, the media panel and the info
// panel, each control created, named and placed at its 96-DPI bounds. The overlay panels of the other work
// are in form_building_overlays.cpp. Positions are provisional: the layouts place everything for the window's
// size and scale factor.
#include "mainwindow/form_building.h"

#include "foundation/gui/resources.h"
#include "mainwindow/product.h"

namespace lumora {

namespace build {

TBuilder::TBuilder(TFormMain* form) : F(DPIAdjust()), Dpi(MonitorDpiY()), Form(form) {}

TOrbPanel* TBuilder::Panel(vcl::TWinControl* parent, const char* name, int left, int top, int width, int height,
                           vcl::TColor color) {
  auto* p = Make<TOrbPanel>(parent, name, left, top, width, height);
  p->ShowCaption = false;
  p->ParentBackground = false;
  p->SetColor(color);
  return p;
}

TOrbPanel* TBuilder::Bar(vcl::TWinControl* parent, const char* name, const char* skin, vcl::TAlign align,
                         int height) {
  auto* p = Make<TOrbPanel>(parent, name, 0, 0, 100, height);
  p->ShowCaption = false;
  p->SetAlign(align);
  if (auto* bmp = GetResourceBMP(skin)) p->SetGlyph(*bmp);
  return p;
}

TOrbLabel* TBuilder::Label(vcl::TWinControl* parent, const char* name, const std::string& text, int size,
                           vcl::TColor color, vcl::TFontStyles style) {
  auto* l = new TOrbLabel(Form);
  l->SetName(name);
  l->SetParent(parent);
  l->Font().Name = "Arial";
  l->FontDI().SetSize(size);
  l->FontDI().SetColor(color);
  l->FontDI().SetStyle(style);
  l->SyncFontDI();
  l->ChangeDPI(Dpi, Dpi);
  l->SetCaption(text);
  return l;
}

TOrbLabel* TBuilder::TextBlock(vcl::TWinControl* parent, const char* name, const std::string& text, int size,
                               vcl::TColor color, int width, int height) {
  TOrbLabel* l = Label(parent, name, "", size, color);
  l->SetAutoSize(false);
  l->SetWordWrap(true);
  l->SetBounds(0, 0, S(width), S(height));
  l->SetCaption(text);
  return l;
}

TButton5* TBuilder::Button(vcl::TWinControl* parent, const char* name, const std::string& text, int width,
                           int height, bool primary, int fontSize) {
  auto* b = Make<TButton5>(parent, name, 0, 0, width, height);
  if (auto* strip = GetResourceBMP(primary ? "Button5_5" : "Button5_Manage")) b->SetGlyph(*strip);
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
  const std::string skin = ResourceVariantName("ORBCHECKBOX", F >= 2 ? 2 : F >= 1.5 ? 1.5 : 1);
  if (auto* g = GetResourceBMP(skin)) box->SetGlyph(*g);
  TFontDPIIndependent font;
  font.SetSize(9);
  font.SetColor(kInk);
  box->SetFontNormal(font);
  TFontDPIIndependent hover = font;
  hover.SetColor(kLink);
  box->SetFontMouseEnter(hover);
  box->ChangeDPI(Dpi, Dpi);
  box->SetBoxText(text);
  return box;
}

vcl::TImage* TBuilder::Image(vcl::TWinControl* parent, const char* name, int left, int top, int width,
                             int height) {
  auto* img = new vcl::TImage(Form);
  img->SetName(name);
  img->SetParent(parent);
  img->SetBounds(S(left), S(top), S(width), S(height));
  return img;
}

vcl::TImage* TBuilder::Icon(vcl::TWinControl* parent, const char* name, const std::string& svg, int size96) {
  vcl::TImage* img = Image(parent, name, 0, 0, size96, size96);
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
  image->SetBounds(image->Left(), image->Top(), width, height);
}

void SetImageSkin(vcl::TImage* image, const std::string& skin) {
  vcl::TBitmap* bmp = GetResourceBMP(skin, isptApp);
  image->Picture().Assign(bmp);
  image->PictureChanged();
}

void FitLabelHeight(TOrbLabel* label, int width) {
  label->SetWordWrap(true);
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
    font->SetColor(font == &strip->FontCheck() || font == &strip->FontMouseDown() ? vcl::clWhite : blue);
  }
}

void SetButtonFonts(TButton5* button, int size, vcl::TColor normal, vcl::TColor down, vcl::TColor hover,
                    vcl::TFontStyles style) {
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
  SetBounds(0, 0, ScaleByDPI(1024, DPIAdjust()), ScaleByDPI(800, DPIAdjust()));
  Position = vcl::poDesigned;
  BuildFrame();
  BuildTreeColumn();
  BuildContentPanels();
  BuildMediaPanel();
  BuildCachePanels();
  BuildBackupInfoPanel();
  BuildDeviceInfoPanel();
  BuildConnectionStatusPanel();
  BuildCopyPanel();
  BuildInfoPanel();
  BuildContactSupportPanel();
  BuildMenus();
}

void TFormMain::BuildFrame() {
  TBuilder b(this);
  OrbImage3 = b.Image(this, "OrbImage3", 0, 1, 1024, 32);
  ImageB2 = b.Image(this, "ImageB2", 0, 790, 1024, 10);
  OrbImage9 = b.Image(this, "OrbImage9", 0, 0, 1, 800);
  OrbImage10 = b.Image(this, "OrbImage10", 1023, 0, 1, 800);
  for (vcl::TImage* strip : {OrbImage3, ImageB2, OrbImage9, OrbImage10}) strip->Stretch = true;
  OrbImage4 = b.Image(this, "OrbImage4", 0, 1, 7, 26);
  OrbImage6 = b.Image(this, "OrbImage6", 0, 1, 572, 26);
  OrbImage5 = b.Image(this, "OrbImage5", 0, 1, 7, 26);
  OrbImage7 = b.Image(this, "OrbImage7", 0, 2, 13, 24);
  OrbImage8 = b.Image(this, "OrbImage8", 0, 2, 13, 24);
  for (vcl::TImage* part : {OrbImage4, OrbImage6, OrbImage5, OrbImage7, OrbImage8}) part->Stretch = true;

  ImageLogo = b.Image(this, "ImageLogo", 8, 1, 32, 32);
  ImageLogo->Center = true;
  Notifier = b.Make<TOrbNotifier>(this, "Notifier", 0, 2, 520, 24);
  TimerNotifier = new vcl::TTimer(this, false);
  TimerNotifier->SetName("TimerNotifier");

  ButtonMin = b.Make<TButton5>(this, "ButtonMin", 0, 1, 46, 32);
  ButtonMax = b.Make<TButton5>(this, "ButtonMax", 0, 1, 46, 32);
  ButtonClose = b.Make<TButton5>(this, "ButtonClose", 0, 1, 46, 32);
  for (TButton5* button : {ButtonMin, ButtonMax, ButtonClose}) button->SetGlyphStyle(gsStretch);

  LabelLink = b.Label(this, "LabelLink", "", 9, build::kLink);
  ButtonCopy = b.Button(this, "ButtonCopy", "Save", 120, 34, true, 10);
  ButtonDebug = b.Button(this, "ButtonDebug", "Debug", 60, 24, false);
  ButtonDebug->Hide();

  struct Grip {
    TSizeGrip*& field;
    const char* name;
    TSizeGripStyle style;
  } grips[] = {{SizeGripCorner, "SizeGripCorner", sgsCorner}, {SizeGripLeft, "SizeGripLeft", sgsLeft},
               {SizeGripRight, "SizeGripRight", sgsRight},    {SizeGripTop, "SizeGripTop", sgsTop},
               {SizeGripBottom, "SizeGripBottom", sgsBottom}};
  for (const Grip& g : grips) {
    g.field = new TSizeGrip(this);
    g.field->SetName(g.name);
    g.field->SetStyle(g.style);
    g.field->SetDPIAdjustExtended(b.F);
    g.field->SetTargetControl(this);
  }
}

void TFormMain::BuildTreeColumn() {
  TBuilder b(this);
  TreeViewPanelTopPanel = b.Make<TOrbPanel>(this, "TreeViewPanelTopPanel", 5, 37, 232, 40);
  TreeViewPanelTopPanel->ShowCaption = false;
  ButtonFile = b.Button(TreeViewPanelTopPanel, "ButtonFile", "File", 72, 28, false);
  ButtonHideTreeViewPanel = b.Button(TreeViewPanelTopPanel, "ButtonHideTreeViewPanel", "<<", 32, 28, false);
  ScrollBoxLeft = b.Make<TOrbScrollBox>(this, "ScrollBoxLeft", 5, 77, 232, 640);
  ScrollBoxLeft->ParentBackground = false;
  ScrollBoxLeft->SetColor(vcl::clWhite);
  ScrollBoxLeft->HorzScrollBar.SetVisible(false);
  TreeViewPanelBottomPanel = b.Make<TOrbPanel>(this, "TreeViewPanelBottomPanel", 5, 717, 232, 36);
  TreeViewPanelBottomPanel->ShowCaption = false;
  ButtonShowTreeViewPanel = b.Button(this, "ButtonShowTreeViewPanel", ">>", 32, 28, false);
  ButtonShowTreeViewPanel->Hide();
  PanelDontDrag = b.Panel(this, "PanelDontDrag", 227, 77, 20, 640);
  PanelDontDrag->ParentBackground = true;
  PanelDontDrag->SendToBack();

  TreeviewFolderPopup = b.Make<TiPhonePopupPanel>(this, "TreeviewFolderPopup", 0, 0, 160, 40);
  TreeviewiTunesPopup = b.Make<TiPhonePopupPanel>(this, "TreeviewiTunesPopup", 0, 0, 160, 40);
  TreeviewiTunesCachePopup = b.Make<TiPhonePopupPanel>(this, "TreeviewiTunesCachePopup", 0, 0, 160, 40);
  for (TiPhonePopupPanel* popup : {TreeviewFolderPopup, TreeviewiTunesPopup, TreeviewiTunesCachePopup})
    popup->Hide();
}

void TFormMain::BuildContentPanels() {
  TBuilder b(this);
  PanelLoading = b.Panel(this, "PanelLoading", 241, 37, 779, 695);
  ImageLoader = b.Image(PanelLoading, "ImageLoader", 0, 0, 40, 40);
  ImageLoader->Center = true;
  ImageLoader->Hide();
  LabelLoader = b.Label(PanelLoading, "LabelLoader", "", 10, build::kInkSoft);
  ButtonLoaderCancel = b.Button(PanelLoading, "ButtonLoaderCancel", "Cancel", 100, 30, false);
  ButtonLoaderCancel->Hide();
  PanelMedia = b.Panel(this, "PanelMedia", 241, 37, 779, 695);
  PanelFolder = b.Panel(this, "PanelFolder", 241, 37, 779, 695);
  PaneliDeviceInfo = b.Panel(this, "PaneliDeviceInfo", 241, 37, 779, 695);
  PanelBackupInfo = b.Panel(this, "PanelBackupInfo", 241, 37, 779, 695);
  PaneliTunesBackup = b.Panel(this, "PaneliTunesBackup", 241, 37, 779, 695);
  PaneliTunesCache = b.Panel(this, "PaneliTunesCache", 241, 37, 779, 695);
  for (TOrbPanel* p : {PanelMedia, PanelFolder, PaneliDeviceInfo, PanelBackupInfo, PaneliTunesBackup,
                       PaneliTunesCache})
    p->Hide();
}

void TFormMain::BuildMediaPanel() {
  TBuilder b(this);
  PanelTop = b.Bar(PanelMedia, "PanelTop", "BARTOP_IOS7", vcl::alTop, 44);
  MainTab = b.Make<TiPhoneStyleCheckBoxPanel>(PanelTop, "MainTab", 0, 8, 420, 28);
  ButtonBack = b.Button(PanelTop, "ButtonBack", "  <   Back    ", 80, 28, false);
  ButtonBack->Hide();
  LabelTopTitle = b.Label(PanelTop, "LabelTopTitle", "", 11, build::kInk, vcl::fsBold);
  LabelTopTitle->Hide();
  GridAlbum = b.Make<TOrbStringGrid>(PanelMedia, "GridAlbum", 0, 44, 180, 607);
  GridAlbum->Hide();
  ImagesBox = b.Make<TOrbScrollBox>(PanelMedia, "ImagesBox", 0, 44, 779, 607);
  PersonBox = b.Make<TOrbScrollBox>(PanelMedia, "PersonBox", 0, 44, 779, 607);
  for (TOrbScrollBox* box : {ImagesBox, PersonBox}) {
    box->ParentBackground = false;
    box->SetColor(vcl::clWhite);
    box->HorzScrollBar.SetVisible(false);
  }
  PersonBox->Hide();
  PanelBottom = b.Bar(PanelMedia, "PanelBottom", "BARBOTTOM_IOS7", vcl::alBottom, 44);
  ButtonSelect = b.Button(PanelBottom, "ButtonSelect", "Select All", 90, 28, false);
  ButtonSelect->Tag = 1;
  LabelMediaErrorMSG = b.Label(PanelMedia, "LabelMediaErrorMSG", "", 11, build::kInkSoft);
  LabelMediaErrorMSG->Hide();
  Image32MediaErrorMSG = b.Image(PanelMedia, "Image32MediaErrorMSG", 0, 0, 26, 26);
  Image32MediaErrorMSG->Hide();
}

void TFormMain::BuildInfoPanel() {
  TBuilder b(this);
  PanelInfo = b.Panel(this, "PanelInfo", 0, 0, 560, 320);
  PanelInfo->Hide();
  PanelInfoTop = b.Bar(PanelInfo, "PanelInfoTop", "BARTOP_IOS7", vcl::alTop, 40);
  ImageInfoLogo = b.Image(PanelInfoTop, "ImageInfoLogo", 4, 4, 32, 32);
  ImageInfoLogo->Center = true;
  ButtonInfoClose2 = b.Button(PanelInfoTop, "ButtonInfoClose2", "x", 24, 24, false, 10);
  Image32Info = b.Image(PanelInfo, "Image32Info", 0, 0, 22, 22);
  LabelInfoTitle = b.Label(PanelInfo, "LabelInfoTitle", "", 12, build::kInk, vcl::fsBold);
  LabelInfoTitle->SetAutoSize(false);
  LabelInfoTitle->Alignment = vcl::taCenter;
  LabelInfoTitle->Layout = vcl::tlCenter;
  LabelInfoContent = b.TextBlock(PanelInfo, "LabelInfoContent", "", 10, build::kInkSoft, 480, 180);
  PanelInfoBottom = b.Bar(PanelInfo, "PanelInfoBottom", "BARBOTTOM_IOS7", vcl::alBottom, 52);
  ButtonInfoOK = b.Button(PanelInfoBottom, "ButtonInfoOK", "    Ok    ", 120, 30);
  ButtonInfoClose = b.Button(PanelInfoBottom, "ButtonInfoClose", "  Close  ", 120, 30, false);
}

}  // namespace lumora
